// oxil_view's harness: the engine's start-up and frame loop with a stand-in client that fills the
// renderer's service table, starts and registers the renderer, and draws one renderer frame per
// client frame. Two console commands put test pictures into every frame:
//   vw_hyper x y w h time          a hyperspace view over that rectangle (window coordinates,
//                                  origin bottom left) at that scene time
//   vw_fill x y w h r g b a state [z]   a quad drawn through the GL call pointers after the
//                                  queue has run, its state word applied by GL_State (colour
//                                  0..1, depth z 0..1, default 0)
// and vw_reset (forget them), vw_mode N (a live mode change), vw_restart (the client's video
// restart: the renderer is shut down with its window and started again).
// A world scene is drawn each frame once a camera is set:
//   vw_map <name>                  loads maps/<name>.bsp as the client does (collision map,
//                                  its visibility handed to the renderer, the world load, in a
//                                  registration)
//   vw_camera x y z pitch yaw roll [fov]   the camera (without a map a view with no world)
//   vw_portal <area> <area> <0|1>  opens or closes an area portal
//   vw_entity <model> x y z yaw [anim frame flags]   adds an entity to every scene
//   vw_clear                       forgets the camera and the entities
// Scene time is the summed frame time.
#pragma once

#include "renderer/r_public.h"

#include <cstdint>
#include <string>
#include <vector>

namespace view {

// Starts the engine once per process with these command-line words (e.g. "+set", "r_mode",
// "3"); the base directory is a fresh scratch folder with the demo game's default.cfg.
void Start(const std::vector<std::string> &arguments);
// Runs n frames of the engine's loop.
void Frames(int n);
// Runs console text and then one frame.
void Exec(const std::string &text);
// Console text printed since the last call.
std::string TakeOutput();
// The base directory (fs_basepath) and the game directory's folder under it.
std::string BasePath();
std::string GamePath();
// The renderer's current configuration.
const GLDriverInfo &Config();

// A Targa file as the renderer writes it: 24-bit, rows from the bottom.
struct Image {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
    // Red, green, blue of a pixel, with y counted from the bottom.
    void Pixel(int x, int y, int rgb[3]) const;
};
Image ReadTga(const std::string &path);

// The stand-in client's hooks (the executable and the suites use the same ones).
void InstallClient();

}  // namespace view

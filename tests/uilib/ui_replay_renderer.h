// The replay tool's real renderer: the renderer started on a game directory (fonts, pictures,
// shader scripts, loose or in .pk3 archives), the widget library's twelve renderer slots routed to its exports
// (each call still logged as the harness logs it), frames begun over a flat colour, and
// screenshots through the renderer's own "screenshot" command into an output directory.
#pragma once

#include "uilib/ui_imports.h"

#include <string>

namespace uilib_test {

struct ReplayRendererSettings {
    // Files the renderer reads (fonts/, gfx/, scripts/, textures/): loose ones first, then the
    // members of the directory's .pk3 archives, the last in name order first.
    std::string gameDir;
    std::string outDir;   // where screenshots are written
    int width = 640;
    int height = 480;
};

// Starts the renderer headless (software GL unless SDL_VIDEODRIVER names a display) at the given
// size; false when it would not start.
bool ReplayRenderer_Start(const ReplayRendererSettings &settings);
// Points slots 0-11 of the import table at the renderer (the harness's recorders are replaced).
void ReplayRenderer_RouteImports(UIImports &imports);
// Begins a frame: the whole screen filled with the colour, as the world would be drawn below.
void ReplayRenderer_BeginFrame(const float rgb[3]);
// Ends the open frame (swaps buffers); nothing when none is open.
void ReplayRenderer_EndFrame();
// Writes the open frame's pixels as "screenshots/<name>.tga" (or the path given, ending in .tga)
// in the output directory; false when no frame is open.
bool ReplayRenderer_Shot(const std::string &name);
void ReplayRenderer_Stop();

}  // namespace uilib_test

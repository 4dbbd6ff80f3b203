// Writer of `.tik` text definitions: the setup, init and animations sections.
#pragma once

#include <string>
#include <vector>

namespace tools {

namespace tik {
constexpr int MAX_ANIMATIONS = 511;
constexpr int MAX_SETUP_SURFACES = 24;
constexpr int MAX_SKINS = 4;
constexpr int MAX_INIT_COMMANDS = 160;
constexpr int MAX_SERVER_FRAME_COMMANDS = 32;
constexpr int MAX_CLIENT_FRAME_COMMANDS = 96;
constexpr int MAX_ARGS = 10;
constexpr size_t MAX_ALIAS = 47;        // the alias field holds 48 characters with its end
constexpr size_t MAX_FILE_NAME = 127;   // file names, path prefix included
constexpr size_t MAX_SURFACE_NAME = 31;
constexpr size_t MAX_SKIN_NAME = 63;
constexpr size_t MAX_WORD = 255;        // the token reader cuts longer words
}  // namespace tik

struct TikSurface {
    std::string name;                  // exact, "all", or a prefix ending in '*'
    std::vector<std::string> shaders;  // at most 4
    std::vector<std::string> flags;    // skin1 skin2 skin3 nodraw crossfade nodamage nomipmaps nopicmip
    float damage = -1;                 // written when 0 or more
};

struct TikFrameCommand {
    std::string frame;  // start first end last every exit entry enter, or a frame number
    std::vector<std::string> args;
};

struct TikAnimation {
    std::string alias;
    std::string file;  // relative to the path
    int frameCount = 0;  // when known, frame numbers are checked against it
    float weight = 1;
    int crossblend = -1;  // milliseconds; -1 keeps the default
    std::vector<std::string> flags;  // deltadriven default_angles notimecheck
    std::vector<TikFrameCommand> server, client;
};

struct TikDefinition {
    std::string path;       // the directory every file name is joined to
    std::string skelmodel;  // empty for a vertex-animated model
    float scale = 1;
    float lodScale = -1;  // written when 0 or more
    float radius = 0;     // written when above 0
    std::vector<TikSurface> surfaces;
    std::vector<std::vector<std::string>> serverInit, clientInit;
    std::vector<TikAnimation> animations;
};

// The definition's text; refuses what the reader would drop, cut or replace (too many animations,
// surfaces, skins, commands or arguments, long names, unknown flags or frame keys, words the
// reader would split, a scale not above 0).
std::string WriteTik(const TikDefinition &def);

}  // namespace tools

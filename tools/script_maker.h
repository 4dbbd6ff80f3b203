// Makers of text scripts: shader scripts with their stage kinds, and the default.cfg of a game.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tools {

namespace shaderscript {
constexpr int MAX_STAGES = 8;
constexpr int MAX_TCMODS = 4;       // per texture bundle
constexpr int MAX_ANIM_FRAMES = 64;
constexpr int MAX_DEFORMS = 3;
constexpr size_t MAX_NAME = 63;
}  // namespace shaderscript

// One stage: its keyword lines in order ("map textures/a.tga", "blendfunc add", ...).
struct ShaderStage {
    std::vector<std::string> lines;
};

struct ShaderDef {
    std::string name;
    std::vector<std::string> general;  // general keyword lines ("surfaceparm nolightmap", ...)
    std::vector<ShaderStage> stages;
};

// Ready-made kinds.
ShaderDef LightmappedShader(const std::string &name, const std::string &texture);
ShaderDef BlendedShader(const std::string &name, const std::string &texture, const std::string &blend);
ShaderDef AlphaTestedShader(const std::string &name, const std::string &texture);
ShaderDef AnimatedShader(const std::string &name, float fps, const std::vector<std::string> &frames);
// A sky: the far box "<box>_rt.tga" ... "<box>_dn.tga" and a scrolling cloud layer.
ShaderDef SkyShader(const std::string &name, const std::string &box, float cloudHeight, const std::string &clouds);
ShaderDef FogShader(const std::string &name, float r, float g, float b, float depthForOpaque);

// The script text; refuses more than 8 stages, 4 tcMods in a stage, 64 animation frames,
// 3 deforms, long names, and lines holding braces or line breaks.
std::string WriteShaderScript(const std::vector<ShaderDef> &shaders);

// A configuration script: bindings (key name, command) and settings (cvar, value).
struct ConfigScript {
    std::vector<std::pair<std::string, std::string>> binds;
    std::vector<std::pair<std::string, std::string>> settings;
};

// "unbindall", one "bind" line per binding and one "seta" line per setting; refuses unknown key
// names and commands or values holding quotes, semicolons or line breaks.
std::string WriteConfigScript(const ConfigScript &config);

}  // namespace tools

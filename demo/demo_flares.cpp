// The demo's lens flares: the flare script with its sun, entity and dynamic-light sections, the
// element and glare textures with their shaders, and the corona sprite.
#include "demo/demo_assets.h"

#include "tools/script_maker.h"
#include "tools/tga_writer.h"

#include <string>

namespace demo {

namespace {

// Builds the flare images, their shaders and the script that places them. AddFlares paints a
// sprite, gives it a shader of the same path without .tga, and the script's sections name those
// shaders. The three are tied only by matching text, so a rename must reach all of them. The
// corona has an image and a shader but no line in the script.
void AddImage(std::vector<tools::PakMember> &pak, const std::string &name, const tools::Image &img) {
    pak.push_back({name, tools::WriteTga(img), true});
}

// An element drawn over the view: additive, coloured and faded per vertex, never depth-tested.
tools::ShaderDef FlareElementShader(const std::string &name, const std::string &texture) {
    // The blend adds the source colour times its alpha to what is already drawn, so fading the
    // vertex alpha to 0 makes the element vanish, and half alpha turns a 200 into 100 added.
    return {name,
            {"surfaceparm trans", "surfaceparm nolightmap", "cull none", "nomipmaps", "nopicmip"},
            {{{"map " + texture, "blendfunc GL_SRC_ALPHA GL_ONE", "rgbGen vertex", "alphaGen vertex", "noDepthTest"}}}};
}

const char *FLARE_SCRIPT =
    "// Lens flares of the demo: one section per flare object.\n"
    "begin sun\n"
    "dot_min 0.8\n"
    "flare 0.25 0 textures/sprites/sunflare1\n"
    "flare 0.08 0.5 textures/sprites/sunflare2 0.6\n"
    "flare 0.12 0.8 textures/sprites/sunflare2 0.4\n"
    "fullscale 0.7\n"
    "fullscreen textures/sprites/sunglare\n"
    "fullfade 500\n"
    "end\n"
    "\n"
    "begin entity\n"
    "dot_min 0.85\n"
    "flare 0.1 0 textures/sprites/sunflare1\n"
    "end\n"
    "\n"
    "begin dlight\n"
    "dot_min 0.9\n"
    "flare 0.05 0 textures/sprites/sunflare2 0.5\n"
    "end\n";

}  // namespace

void AddFlares(std::vector<tools::PakMember> &pak) {
    AddImage(pak, "textures/sprites/sunflare1.tga", tools::SpotImage(64, {255, 240, 200, 255}));
    AddImage(pak, "textures/sprites/sunflare2.tga", tools::SpotImage(32, {200, 220, 255, 255}));
    // The glare is one flat colour, so 8 by 8 pixels are enough however far it is stretched.
    AddImage(pak, "textures/sprites/sunglare.tga", tools::SolidImage(8, 8, {255, 250, 230, 255}));
    AddImage(pak, "textures/sprites/corona.tga", tools::SpotImage(64, {255, 255, 255, 255}));
    std::vector<tools::ShaderDef> shaders = {
        FlareElementShader("textures/sprites/sunflare1", "textures/sprites/sunflare1.tga"),
        FlareElementShader("textures/sprites/sunflare2", "textures/sprites/sunflare2.tga"),
        FlareElementShader("textures/sprites/sunglare", "textures/sprites/sunglare.tga"),
        FlareElementShader("textures/sprites/corona", "textures/sprites/corona.tga"),
    };
    std::string text = tools::WriteShaderScript(shaders);
    pak.push_back({"scripts/flares.shader", std::vector<uint8_t>(text.begin(), text.end()), true});
    // Going through a std::string gives the literal a length, so its bytes are copied without the
    // terminating zero.
    std::string script = FLARE_SCRIPT;
    pak.push_back({"scripts/lensflare2.txt", std::vector<uint8_t>(script.begin(), script.end()), true});
}

}  // namespace demo

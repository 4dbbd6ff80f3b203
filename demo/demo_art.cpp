// The demo's textures, shader scripts and default.cfg.
#include "demo/demo_assets.h"
#include "tools/fixtures.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

namespace demo {

namespace {

using tools::Rgba;

// Paints the demo's images in code and writes the shader scripts that use them, appending both to
// the caller's pack. AddArt sends its images through AddImage, keeps the lava frames' names for
// the animated shader, then turns two shader lists into text, one for the map and one for the
// models. Images, shaders and models find one another only by matching strings, so a renamed
// texture must change wherever its path is written. DefaultConfig stands apart and touches no
// pack.
void AddImage(std::vector<tools::PakMember> &pak, const std::string &name, const tools::Image &img, bool rle = false) {
    // Targa files already compressed by run length are stored; the rest are deflated.
    pak.push_back({name, tools::WriteTga(img, rle), !rle});
}

// A digit of the HUD as seven segments, white on transparent, 16 x 24 pixels.
tools::Image DigitImage(int digit) {
    // Segments a (top), b (top right), c (bottom right), d (bottom), e (bottom left), f (top
    // left), g (middle), one bit each.
    static const int SEGMENTS[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const int w = 16, h = 24, t = 3;
    tools::Image img;
    img.width = w;
    img.height = h;
    img.alpha = true;
    img.pixels.assign(w * h, {0, 0, 0, 0});
    // The far edges x1 and y1 are left out. Nothing is clipped, so a box must lie inside the
    // image; strokes that share pixels are harmless, as both write the same opaque white.
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                img.pixels[y * w + x] = {255, 255, 255, 255};
    };
    // The digit indexes the ten-entry table directly, so it must be 0 to 9, which AddArt's loop
    // ensures. Digit 1 is 0x06: bits 1 and 2 are set, so only the two right strokes are drawn,
    // columns 12 to 14 over rows 1 to 22.
    int s = SEGMENTS[digit];
    if (s & 0x01) fill(t, 1, w - t, 1 + t);
    if (s & 0x02) fill(w - 1 - t, 1, w - 1, h / 2);
    if (s & 0x04) fill(w - 1 - t, h / 2, w - 1, h - 1);
    if (s & 0x08) fill(t, h - 1 - t, w - t, h - 1);
    if (s & 0x10) fill(1, h / 2, 1 + t, h - 1);
    if (s & 0x20) fill(1, 1, 1 + t, h / 2);
    // The middle stroke starts one row above half height and fills rows 11 to 13, bridging the
    // place where the upper strokes end at row 11 and the lower ones begin at row 12.
    if (s & 0x40) fill(t, h / 2 - 1, w - t, h / 2 - 1 + t);
    return img;
}

}  // namespace

void AddArt(std::vector<tools::PakMember> &pak) {
    for (int d = 0; d < 10; ++d)
        AddImage(pak, "gfx/hud/num_" + std::to_string(d) + ".tga", DigitImage(d));
    // True picks run-length Targa, which suits a flat colour because whole rows collapse into a
    // few runs. The solid images here all ask for it.
    AddImage(pak, "gfx/hud/bar.tga", tools::SolidImage(8, 8, {255, 255, 255, 255}), true);
    AddImage(pak, "textures/demo/wall.tga", tools::BrickImage(128, 128, {150, 80, 60, 255}, {190, 185, 170, 255}));
    AddImage(pak, "textures/demo/floor.tga", tools::CheckerImage(128, 128, 16, {90, 90, 95, 255}, {130, 128, 120, 255}), true);
    AddImage(pak, "textures/demo/ceiling.tga", tools::CheckerImage(64, 64, 32, {70, 70, 80, 255}, {80, 80, 92, 255}), true);
    AddImage(pak, "textures/demo/door.tga", tools::CheckerImage(64, 128, 8, {120, 80, 40, 255}, {100, 66, 30, 255}));
    AddImage(pak, "textures/demo/arch.tga", tools::BrickImage(64, 64, {170, 160, 140, 255}, {90, 85, 80, 255}));
    AddImage(pak, "textures/demo/ramp.tga", tools::SolidImage(32, 32, {110, 120, 90, 255}), true);
    AddImage(pak, "textures/demo/pyramid.tga", tools::CheckerImage(32, 32, 4, {200, 180, 60, 255}, {160, 140, 40, 255}));
    AddImage(pak, "textures/demo/clouds.tga", tools::CheckerImage(64, 64, 16, {40, 40, 50, 255}, {90, 90, 110, 255}));
    AddImage(pak, "textures/demo/flare.tga", tools::SpotImage(64, {255, 240, 200, 255}));
    AddImage(pak, "textures/demo/grille.tga", tools::GrilleImage(64, 4, {60, 60, 60, 255}));
    const char *sides[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    const Rgba skyColours[6] = {{90, 130, 200, 255}, {85, 125, 195, 255}, {90, 130, 200, 255},
                                {85, 125, 195, 255}, {110, 150, 220, 255}, {40, 50, 60, 255}};
    // One index picks both suffix and colour, so the two lists must keep the same order. The first
    // pass writes env/demo_sky_rt.tga; the sky shader below is given only the shared start,
    // env/demo_sky.
    for (int i = 0; i < 6; ++i)
        AddImage(pak, std::string("env/demo_sky_") + sides[i] + ".tga", tools::SolidImage(32, 32, skyColours[i]), true);
    std::vector<std::string> lava;
    // The checker size runs 8, 16, 24, 32, so the four frames differ. Their names are gathered in
    // the order made, lava1 to lava4, and that list goes to the animated shader as its frames.
    for (int i = 0; i < 4; ++i) {
        std::string name = "textures/demo/lava" + std::to_string(i + 1) + ".tga";
        AddImage(pak, name, tools::CheckerImage(64, 64, 8 + 8 * i, {220, 80, 20, 255}, {250, 160, 40, 255}));
        lava.push_back(name);
    }
    AddImage(pak, "models/demo/actor.tga", tools::CheckerImage(64, 64, 8, {60, 90, 140, 255}, {180, 150, 120, 255}));
    AddImage(pak, "models/demo/banner.tga", tools::CheckerImage(64, 64, 16, {160, 20, 20, 255}, {220, 200, 40, 255}));
    AddImage(pak, "models/demo/pole.tga", tools::SolidImage(16, 16, {90, 70, 40, 255}), true);
    AddImage(pak, "models/items/pistol.tga", tools::CheckerImage(32, 32, 8, {70, 80, 100, 255}, {110, 120, 140, 255}));
    AddImage(pak, "models/items/medkit.tga", tools::CheckerImage(32, 32, 8, {235, 235, 235, 255}, {210, 40, 40, 255}));

    std::vector<tools::ShaderDef> world = {
        tools::LightmappedShader("textures/demo/wall", "textures/demo/wall.tga"),
        tools::LightmappedShader("textures/demo/floor", "textures/demo/floor.tga"),
        tools::LightmappedShader("textures/demo/ceiling", "textures/demo/ceiling.tga"),
        tools::LightmappedShader("textures/demo/door", "textures/demo/door.tga"),
        tools::LightmappedShader("textures/demo/ramp", "textures/demo/ramp.tga"),
        tools::SkyShader("textures/demo/sky", "env/demo_sky", 512, "textures/demo/clouds.tga"),
        tools::FogShader("textures/demo/fog", 0.35f, 0.3f, 0.4f, 320),
        tools::AlphaTestedShader("textures/demo/grille", "textures/demo/grille.tga"),
        tools::AnimatedShader("textures/demo/lava", 4, lava),
        tools::BlendedShader("flareshader", "textures/demo/flare.tga", "add"),
        tools::BlendedShader("flare", "textures/demo/flare.tga", "add"),
        // Projected entity shadows (cg_shadows 3) flatten and darken through this one.
        tools::fixtures::ProjectionShadowShader(),
    };
    // The arch is seen from both sides; the pyramid is lit per vertex.
    tools::ShaderDef arch = tools::LightmappedShader("textures/demo/arch", "textures/demo/arch.tga");
    arch.general.push_back("cull none");
    world.push_back(arch);
    // The braces give name, general lines and stages: no general lines here, and one stage of two
    // lines. With no lightmap stage, the vertex colours are its only light.
    world.push_back({"textures/demo/pyramid", {}, {{{"map textures/demo/pyramid.tga", "rgbGen vertex"}}}});
    std::string worldText = tools::WriteShaderScript(world);
    pak.push_back({"scripts/demo.shader", std::vector<uint8_t>(worldText.begin(), worldText.end()), true});

    // The banner's deform adds motion on top of its own vertex frames: a sine of base 0, amplitude
    // 1 and frequency 0.5, so a push of up to one unit either way along the normal, repeating
    // every 2 seconds.
    std::vector<tools::ShaderDef> models = {
        {"models/demo/actor", {}, {{{"map models/demo/actor.tga", "rgbGen lightingDiffuse"}}}},
        {"models/demo/banner", {"cull none", "deformVertexes wave 64 sin 0 1 0 0.5"},
         {{{"map models/demo/banner.tga", "rgbGen lightingDiffuse"}}}},
        {"models/demo/pole", {}, {{{"map models/demo/pole.tga", "rgbGen lightingDiffuse"}}}},
        // Item models are drawn in the inventory and the HUD, where no world lights them.
        {"models/items/pistol", {}, {{{"map models/items/pistol.tga"}}}},
        {"models/items/medkit", {}, {{{"map models/items/medkit.tga"}}}},
    };
    std::string modelText = tools::WriteShaderScript(models);
    pak.push_back({"scripts/demo_models.shader", std::vector<uint8_t>(modelText.begin(), modelText.end()), true});
}

// AddArt does not pack this text; the build's main writes it as a loose default.cfg beside
// pak0.pk3, so it can be edited without rebuilding the pack.
std::string DefaultConfig() {
    tools::ConfigScript cfg;
    cfg.binds = {
        {"w", "+forward"},        {"s", "+back"},          {"a", "+moveleft"},      {"d", "+moveright"},
        {"UPARROW", "+forward"},  {"DOWNARROW", "+back"},  {"LEFTARROW", "+left"},  {"RIGHTARROW", "+right"},
        {"SPACE", "+moveup"},     {"c", "+movedown"},      {"SHIFT", "+speed"},     {"e", "+use"},
        {"MOUSE1", "+attackright"}, {"MOUSE2", "+attackleft"}, {"q", "+sneak"},     {"PGUP", "+lookup"},
        {"PGDN", "+lookdown"},    {"F12", "screenshot"},
        // The inventory: browse it, step through the held items, jump to a type.
        {"i", "inventory"},       {"MWHEELDOWN", "nextinv"}, {"MWHEELUP", "previnv"},
        {"1", "warpinv weapons"}, {"2", "warpinv items"},
    };
    cfg.settings = {
        {"name", "Player"},       {"sensitivity", "5"},   {"m_pitch", "0.022"},   {"cl_run", "1"},
        {"s_volume", "0.8"},      {"s_musicvolume", "0.5"}, {"com_maxfps", "85"}, {"r_mode", "3"},
        {"r_fullscreen", "0"},    {"r_gamma", "1"},       {"r_picmip", "0"},
        // The console window opens with the console key out of the box; while it is closed, the
        // newest console lines (chat, prints) slide in at the top right of the screen.
        {"ui_console", "1"},      {"ui_minicon", "1"},
    };
    // The heading goes in front of the generated script and ends in its own newline; without that,
    // the first command would become part of the comment.
    return "// default settings of the oxil demo game\n" + tools::WriteConfigScript(cfg);
}

}  // namespace demo

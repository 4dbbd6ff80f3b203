// The demo's UI data, made with the font maker and the Targa writer.
#include "demo/ui/demo_ui.h"

#include <algorithm>
#include <filesystem>

#include "tools/file_util.h"
#include "tools/font_maker.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

namespace demo {

namespace {

std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

// A 16 by 16 arrow, hot spot at the top left: white with a black outline on transparent ground.
tools::Image MouseArrow() {
    tools::Image image;
    image.width = image.height = 16;
    image.alpha = true;
    image.pixels.assign(256, tools::Rgba{0, 0, 0, 0});
    for (int y = 0; y < 16; y++) {
        int right = y < 11 ? y : (y < 15 ? 14 - y : 0);
        for (int x = 0; x <= right && x < 16; x++) {
            bool edge = x == 0 || x == right || y == 11 || y == 15;
            image.pixels[static_cast<size_t>(y * 16 + x)] = edge ? tools::Rgba{0, 0, 0, 255} : tools::Rgba{255, 255, 255, 255};
        }
    }
    return image;
}

// A 16 by 16 solid triangle pointing left or right, white on transparent ground: the value
// selector's arrows (drawn stretched and tinted into its arrow boxes).
tools::Image SelectorArrow(bool right) {
    tools::Image image;
    image.width = image.height = 16;
    image.alpha = true;
    image.pixels.assign(256, tools::Rgba{0, 0, 0, 0});
    for (int y = 2; y < 14; y++) {
        int reach = y < 8 ? y - 2 : 13 - y;  // 0 at the top and bottom rows, 5 in the middle
        for (int d = 0; d <= reach * 2; d++) {
            int x = right ? 3 + d : 12 - d;
            image.pixels[static_cast<size_t>(y * 16 + x)] = tools::Rgba{255, 255, 255, 255};
        }
    }
    return image;
}

// A flat picture with a one-pixel frame, for the slider, bind, press-key and hover pictures.
tools::Image FramedPicture(int width, int height, tools::Rgba fill, tools::Rgba frame) {
    tools::Image image;
    image.width = width;
    image.height = height;
    image.alpha = true;
    image.pixels.assign(static_cast<size_t>(width * height), fill);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                image.pixels[static_cast<size_t>(y * width + x)] = frame;
    return image;
}

void AddFont(std::vector<tools::PakMember> &pak, const std::string &name, const tools::FontStyle &style) {
    tools::MadeFont font = tools::MakeFont(style);
    pak.push_back({"fonts/" + name + ".zelvarfont", Bytes(font.fontText), true});
    pak.push_back({"gfx/fonts/" + name + ".tga", tools::WriteTga(font.atlas, true), true});
}

}  // namespace

void AddUi(std::vector<tools::PakMember> &pak, const std::string &uiSourceDir) {
    std::vector<std::string> layouts;
    for (const auto &entry : std::filesystem::directory_iterator(uiSourceDir))
        if (entry.path().extension() == ".urc" || entry.path().extension() == ".txt")
            layouts.push_back(entry.path().filename().string());
    std::sort(layouts.begin(), layouts.end());
    for (const std::string &name : layouts)
        pak.push_back({"ui/" + name, Bytes(tools::ReadTextFile(uiSourceDir + "/" + name)), true});
    AddFont(pak, "verdana-12", {12, false, false});
    AddFont(pak, "verdana-14", {14, true, false});
    AddFont(pak, "marlett", {14, false, true});
    // The game view's font: a 20-pixel line.
    AddFont(pak, "oxilfont-20", {20, false, false});
    // Font pictures are drawn blended over what lies below, without mip levels.
    std::vector<tools::ShaderDef> fontShaders;
    for (const char *name : {"verdana-12", "verdana-14", "marlett", "oxilfont-20"}) {
        std::string picture = std::string("gfx/fonts/") + name;
        fontShaders.push_back({picture, {"nopicmip", "nomipmaps"}, {{{"clampmap " + picture + ".tga", "blendFunc blend"}}}});
    }
    std::string fontText = tools::WriteShaderScript(fontShaders);
    pak.push_back({"scripts/fonts.shader", Bytes(fontText), true});
    // The bind list's fill columns are tiled: their picture repeats, where an unscripted 2-D
    // picture would be clamped at its edge.
    tools::ShaderDef fill{"textures/bind/fill", {"nopicmip", "nomipmaps"}, {{{"map textures/bind/fill.tga", "blendFunc blend"}}}};
    pak.push_back({"scripts/ui.shader", Bytes(tools::WriteShaderScript({fill})), true});
    pak.push_back({"gfx/2d/mouse_arrow.tga", tools::WriteTga(MouseArrow(), true), true});
    pak.push_back({"gfx/2d/arrow_left.tga", tools::WriteTga(SelectorArrow(false), true), true});
    pak.push_back({"gfx/2d/arrow_right.tga", tools::WriteTga(SelectorArrow(true), true), true});
    const tools::Rgba grey{90, 100, 115, 255}, light{200, 205, 215, 255}, gold{230, 200, 80, 255}, dark{20, 24, 30, 255};
    // An empty key cell is a frame over whatever the cell fills: the widget tints the picture.
    const tools::Rgba clear{0, 0, 0, 0};
    const struct {
        const char *name;
        int width, height;
        tools::Rgba fill, frame;
    } pictures[] = {
        {"textures/menu/arrow_left", 15, 24, grey, light},      {"textures/menu/arrow_left_sel", 15, 24, light, grey},
        {"textures/menu/arrow_right", 15, 24, grey, light},     {"textures/menu/arrow_right_sel", 15, 24, light, grey},
        {"textures/menu/slider_thumb", 10, 24, light, dark},    {"textures/menu/slider_thumb_sel", 10, 24, gold, dark},
        {"textures/bind/emptykey", 64, 24, clear, grey},         {"textures/bind/fill", 16, 16, dark, dark},
        {"textures/menu/presskey", 256, 64, dark, gold},
        // Drawn over a menu widget while it holds the focus or a button is under the pointer: a
        // gold frame round whatever the widget shows. It is drawn in the colour the widget's
        // drawing left, which is its foreground colour (white) only after a background picture:
        // the widgets that show it have the clear face as theirs.
        {"textures/menu/hover", 80, 16, clear, gold},  {"textures/menu/face", 8, 8, clear, clear},
    };
    for (const auto &p : pictures) {
        tools::Image image = FramedPicture(p.width, p.height, p.fill, p.frame);
        // The prompt of the controls menu's key cell says what it waits for.
        if (std::string(p.name) == "textures/menu/presskey") StampLabel(image, "Press a key", 20, gold);
        pak.push_back({std::string(p.name) + ".tga", tools::WriteTga(image, true), true});
    }
}

}  // namespace demo

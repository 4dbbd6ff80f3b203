// The demo's UI data, made with the font maker and the Targa writer.
#include "demo/ui/demo_ui.h"

#include <algorithm>
#include <filesystem>

#include "tools/file_util.h"
#include "tools/font_maker.h"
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

void AddFont(std::vector<tools::PakMember> &pak, const std::string &name, const tools::FontStyle &style) {
    tools::MadeFont font = tools::MakeFont(style);
    pak.push_back({"fonts/" + name + ".zelvarfont", Bytes(font.fontText), true});
    pak.push_back({"gfx/fonts/" + name + ".tga", tools::WriteTga(font.atlas, true), true});
}

}  // namespace

void AddUi(std::vector<tools::PakMember> &pak, const std::string &uiSourceDir) {
    std::vector<std::string> layouts;
    for (const auto &entry : std::filesystem::directory_iterator(uiSourceDir))
        if (entry.path().extension() == ".urc") layouts.push_back(entry.path().filename().string());
    std::sort(layouts.begin(), layouts.end());
    for (const std::string &name : layouts)
        pak.push_back({"ui/" + name, Bytes(tools::ReadTextFile(uiSourceDir + "/" + name)), true});
    AddFont(pak, "verdana-12", {12, 7, false, false});
    AddFont(pak, "verdana-14", {14, 8, true, false});
    AddFont(pak, "marlett", {14, 14, false, true});
    pak.push_back({"gfx/2d/mouse_arrow.tga", tools::WriteTga(MouseArrow(), true), true});
}

}  // namespace demo

// The game UI's demo data: the loading and intro pictures, the empty save-shot picture, the HUD
// and inventory pictures and the inventory script.
#include "demo/ui/demo_ui.h"

#include "tools/file_util.h"
#include "tools/fixtures.h"
#include "tools/tga_writer.h"

namespace demo {

namespace {

using tools::Rgba;

// A flat picture with a frame of the given width, for buttons, boxes and frames.
tools::Image Framed(int width, int height, Rgba fill, Rgba frame, int border) {
    tools::Image image;
    image.width = width;
    image.height = height;
    image.alpha = true;
    image.pixels.assign(static_cast<size_t>(width * height), fill);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (x < border || y < border || x >= width - border || y >= height - border)
                image.pixels[static_cast<size_t>(y * width + x)] = frame;
    return image;
}

void AddPicture(std::vector<tools::PakMember> &pak, const std::string &name, const tools::Image &image) {
    pak.push_back({name + ".tga", tools::WriteTga(image, true), false});
}

}  // namespace

void AddGameUi(std::vector<tools::PakMember> &pak, const std::string &sourceDir) {
    // The loading picture and the two intro pictures are flat colours of their own, so that a
    // screenshot tells which one is drawn and where its edges are.
    AddPicture(pak, "textures/menu/loading", tools::SolidImage(256, 128, kLoadingColour));
    AddPicture(pak, "textures/menu/zelvar", tools::SolidImage(256, 128, kFirstIntroColour));
    AddPicture(pak, "textures/menu/gathering", tools::SolidImage(256, 128, kSecondIntroColour));
    AddPicture(pak, "textures/menu/no_saved_games", Framed(128, 96, {70, 70, 75, 255}, {150, 150, 160, 255}, 2));

    // The dialog a damaged save opens (260 by 150, title and text empty): its question fills the
    // client area of 256 by 128 (the buttons stand over its lower part) and its buttons are
    // 64 by 32; the pictures carry the words, which the dialog then leaves out.
    const Rgba ink{230, 200, 80, 255}, ground{40, 44, 54, 255}, edge{150, 150, 160, 255};
    tools::Image question = Framed(256, 128, ground, edge, 1);
    StampLabel(question, "This saved game is damaged.", 14, ink, 22);
    StampLabel(question, "Load it anyway?", 14, ink, 48);
    AddPicture(pak, "textures/menu/invalid", question);
    for (const auto &[name, label] : {std::pair{"okbutton", "Ok"}, std::pair{"cancelbutton", "Cancel"}}) {
        tools::Image button = Framed(64, 32, {70, 80, 100, 255}, edge, 2);
        StampLabel(button, label, 14, ink);
        AddPicture(pak, std::string("textures/menu/") + name, button);
    }

    // The HUD: the health bar fills green and flashes white after a change; the boss bar is red.
    // The bars are pictures stretched over their run, clamped at their edges: a texel is to be
    // under a pixel wide there, or the run's ends fade over half a texel.
    AddPicture(pak, "textures/hud/healthbar", tools::SolidImage(256, 4, kHealthBarColour));
    AddPicture(pak, "textures/hud/healthflash", tools::SolidImage(256, 4, {255, 255, 255, 160}));
    AddPicture(pak, "textures/hud/bossbar", tools::SolidImage(256, 4, {200, 40, 40, 255}));

    // The inventory: a button per type in three looks (closed, open, open under the mouse), the
    // item column's ground, each item's frame and highlight, and the ammo bar.
    const Rgba clear{0, 0, 0, 0};
    const struct {
        const char *type;
        const char *label;
        Rgba colour;
    } types[] = {{"weapons", "Weapons", {60, 90, 150, 220}}, {"items", "Items", {60, 140, 80, 220}}};
    const Rgba white{255, 255, 255, 255};
    for (const auto &t : types) {
        std::string base = std::string("textures/inv/") + t.type;
        // Each look says its type's name.
        auto labelled = [&](tools::Image image) {
            StampLabel(image, t.label, 12, white);
            return image;
        };
        AddPicture(pak, base + "_btn", labelled(Framed(64, 64, t.colour, {20, 20, 24, 255}, 2)));
        AddPicture(pak, base + "_sel", labelled(Framed(64, 64, t.colour, {230, 200, 80, 255}, 3)));
        AddPicture(pak, base + "_hov", labelled(Framed(64, 64, t.colour, {255, 255, 255, 255}, 3)));
    }
    AddPicture(pak, "textures/inv/bg", tools::SolidImage(16, 16, {20, 24, 30, 160}));
    AddPicture(pak, "textures/inv/itembg", Framed(64, 64, clear, {120, 130, 150, 255}, 1));
    AddPicture(pak, "textures/inv/itemsel", Framed(64, 64, clear, {230, 200, 80, 255}, 3));
    AddPicture(pak, "textures/inv/ammobar", tools::SolidImage(8, 8, {220, 200, 60, 200}));

    std::string script = tools::ReadTextFile(sourceDir + "/global/inventory.scr");
    pak.push_back({"global/inventory.scr", std::vector<uint8_t>(script.begin(), script.end()), true});
}

}  // namespace demo

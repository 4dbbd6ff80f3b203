// The demo's UI data: the layout files of demo/ui, the three UI fonts and the mouse cursor.
#pragma once

#include <string>
#include <vector>

#include "tools/pak_writer.h"
#include "tools/tga_writer.h"

namespace demo {

// Adds ui/*.urc from the source folder, fonts "verdana-12", "verdana-14" and "marlett"
// (fonts/<name>.ZelvarFont and gfx/fonts/<name>.tga), the cursor gfx/2d/mouse_arrow.tga, the
// value selector's gfx/2d/arrow_left.tga and arrow_right.tga, and the menu and bind pictures.
void AddUi(std::vector<tools::PakMember> &pak, const std::string &uiSourceDir);

// Colours the whole-program tests look for in screenshots.
inline constexpr tools::Rgba kLoadingColour{200, 120, 40, 255};
inline constexpr tools::Rgba kFirstIntroColour{40, 170, 90, 255};
inline constexpr tools::Rgba kSecondIntroColour{140, 60, 200, 255};
inline constexpr tools::Rgba kHealthBarColour{40, 200, 60, 255};

// Adds the game UI's pictures (textures/menu/loading, zelvar and gathering, 256 by 128 each,
// no_saved_games, the damaged-save dialog's question and buttons, the HUD's bars and the
// inventory's buttons, frames and ammo bar) and global/inventory.scr from the source folder.
void AddGameUi(std::vector<tools::PakMember> &pak, const std::string &sourceDir);
// Writes a line of text centred on the picture, each glyph's ink in the colour (demo_label.cpp);
// with top given, the line starts that many pixels from the picture's top.
void StampLabel(tools::Image &image, const std::string &text, int height, tools::Rgba colour, int top = -1);

}  // namespace demo

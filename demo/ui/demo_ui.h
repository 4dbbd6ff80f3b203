// The demo's UI data: the layout files of demo/ui, the three UI fonts and the mouse cursor.
#pragma once

#include <string>
#include <vector>

#include "tools/pak_writer.h"

namespace demo {

// Adds ui/*.urc from the source folder, fonts "verdana-12", "verdana-14" and "marlett"
// (fonts/<name>.ZelvarFont and gfx/fonts/<name>.tga), the cursor gfx/2d/mouse_arrow.tga, the
// value selector's gfx/2d/arrow_left.tga and arrow_right.tga, and the menu and bind pictures.
void AddUi(std::vector<tools::PakMember> &pak, const std::string &uiSourceDir);

}  // namespace demo

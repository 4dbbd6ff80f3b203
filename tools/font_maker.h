// Bitmap fonts for the UI and the renderer: a .ZelvarFont text file (height, aspect, glyph index
// per character and glyph rectangles) and its Targa atlas. Text faces are drawn from the maker's
// own 5 by 8 pixel glyph set (printable ASCII), each glyph pixel scale by scale atlas pixels; the glyph face "marlett" draws the window and scroll symbols its users ask for
// ("0" minimize, "1" maximize, "4" right, "5" up, "6" down, "r" close, "o" and "p" the light and
// dark halves of a bevelled frame).
#pragma once

#include <string>

#include "tools/tga_writer.h"

namespace tools {

struct FontStyle {
    int height = 12;   // line height in pixels
    int advance = 7;   // pixels per character of the text faces
    bool bold = false; // columns drawn twice, one pixel apart
    bool symbols = false;  // the marlett symbol face
    int scale = 1;     // atlas pixels per glyph pixel (1 or 2: a glyph fits its 16-pixel cell)
};

struct MadeFont {
    std::string fontText;  // fonts/<name>.ZelvarFont
    Image atlas;           // gfx/fonts/<name>.tga: 256 by 256, 16 by 16 cells of 16 pixels
};

MadeFont MakeFont(const FontStyle &style);

}  // namespace tools

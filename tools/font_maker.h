// Bitmap fonts for the UI and the renderer: a .ZelvarFont text file (height, aspect, glyph index
// per character and glyph rectangles) and its Targa atlas. Text faces are DejaVu Sans (Bold for
// bold faces) rasterised with one-bit pixels at the largest size whose line fits the height;
// each printable ASCII glyph is as wide as its advance, packed in rows one line high. The glyph
// face "marlett" is drawn by the maker: the window and scroll symbols its users ask for ("0"
// minimize, "1" maximize, "4" right, "5" up, "6" down, "r" close, "o" and "p" the light and
// dark halves of a bevelled frame), each in its own 16-pixel cell.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/tga_writer.h"

namespace tools {

struct FontStyle {
    int height = 12;       // line height in pixels
    bool bold = false;     // DejaVu Sans Bold
    bool symbols = false;  // the marlett symbol face
};

struct MadeFont {
    std::string fontText;  // fonts/<name>.ZelvarFont
    Image atlas;           // gfx/fonts/<name>.tga: 256 by 256
    // Each character's glyph rectangle in the atlas (x, y, width, height); width 0 where the
    // character has no glyph. A text glyph's width is its advance.
    std::array<std::array<int, 4>, 256> rects{};
    int pixelSize = 0;     // the text face's size; 0 for the symbol face
};

MadeFont MakeFont(const FontStyle &style);

// The columns, counted from the pen's start, where the text face of a style shows ink when
// SDL_ttf renders the text whole; in increasing order.
std::vector<int> InkColumns(const FontStyle &style, const std::string &text);

}  // namespace tools

// The font maker: glyph cells drawn into a 256 by 256 atlas (one pixel per font unit, so the
// aspect is 1) and the font text that indexes them.
#include "tools/font_maker.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace tools {

namespace {

constexpr int CELL = 16;   // atlas cell size in pixels
constexpr int ATLAS = 256; // atlas width and height

// The printable characters 32..126 in this engine's own square-cornered face: eight rows of five
// columns each ('#' drawn), rows 0..6 above the base line, row 7 for descenders.
const char *const GLYPHS[95] = {
    "..... ..... ..... ..... ..... ..... ..... .....",  // space
    "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.. .....",  // !
    ".#.#. .#.#. ..... ..... ..... ..... ..... .....",  // "
    ".#.#. ##### .#.#. .#.#. ##### .#.#. ..... .....",  // #
    "..#.. ##### #.#.. ##### ..#.# ##### ..#.. .....",  // $
    "##... ##..# ...#. ..#.. .#... #..## ...## .....",  // %
    ".##.. #..#. .##.. #.#.# #..#. #..#. .##.# .....",  // &
    "..#.. ..#.. ..... ..... ..... ..... ..... .....",  // quote
    "...#. ..#.. ..#.. ..#.. ..#.. ..#.. ...#. .....",  // (
    ".#... ..#.. ..#.. ..#.. ..#.. ..#.. .#... .....",  // )
    "..... #.#.# .###. ##### .###. #.#.# ..... .....",  // *
    "..... ..#.. ..#.. ##### ..#.. ..#.. ..... .....",  // +
    "..... ..... ..... ..... ..... ..#.. ..#.. .#...",  // ,
    "..... ..... ..... ##### ..... ..... ..... .....",  // -
    "..... ..... ..... ..... ..... ..... ..#.. .....",  // .
    "....# ...#. ...#. ..#.. .#... .#... #.... .....",  // /
    "##### #...# #..## #.#.# ##..# #...# ##### .....",  // 0
    "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###. .....",  // 1
    "##### ....# ....# ##### #.... #.... ##### .....",  // 2
    "##### ....# ....# .#### ....# ....# ##### .....",  // 3
    "#...# #...# #...# ##### ....# ....# ....# .....",  // 4
    "##### #.... #.... ##### ....# ....# ##### .....",  // 5
    "##### #.... #.... ##### #...# #...# ##### .....",  // 6
    "##### ....# ...#. ..#.. ..#.. ..#.. ..#.. .....",  // 7
    "##### #...# #...# ##### #...# #...# ##### .....",  // 8
    "##### #...# #...# ##### ....# ....# ##### .....",  // 9
    "..... ..... ..#.. ..... ..... ..#.. ..... .....",  // :
    "..... ..... ..#.. ..... ..... ..#.. ..#.. .#...",  // ;
    "...#. ..#.. .#... #.... .#... ..#.. ...#. .....",  // <
    "..... ..... ##### ..... ##### ..... ..... .....",  // =
    ".#... ..#.. ...#. ....# ...#. ..#.. .#... .....",  // >
    "##### ....# ....# ..### ..#.. ..... ..#.. .....",  // ?
    "##### #...# #.### #.#.# #.### #.... ##### .....",  // @
    "##### #...# #...# ##### #...# #...# #...# .....",  // A
    "####. #...# #...# ####. #...# #...# ####. .....",  // B
    "##### #.... #.... #.... #.... #.... ##### .....",  // C
    "###.. #..#. #...# #...# #...# #..#. ###.. .....",  // D
    "##### #.... #.... ####. #.... #.... ##### .....",  // E
    "##### #.... #.... ####. #.... #.... #.... .....",  // F
    "##### #.... #.... #.### #...# #...# ##### .....",  // G
    "#...# #...# #...# ##### #...# #...# #...# .....",  // H
    "##### ..#.. ..#.. ..#.. ..#.. ..#.. ##### .....",  // I
    "..### ....# ....# ....# ....# #...# ##### .....",  // J
    "#...# #..#. #.#.. ##... #.#.. #..#. #...# .....",  // K
    "#.... #.... #.... #.... #.... #.... ##### .....",  // L
    "#...# ##.## #.#.# #.#.# #...# #...# #...# .....",  // M
    "#...# ##..# #.#.# #..## #...# #...# #...# .....",  // N
    "##### #...# #...# #...# #...# #...# ##### .....",  // O
    "##### #...# #...# ##### #.... #.... #.... .....",  // P
    "##### #...# #...# #...# #.#.# #..#. ###.# .....",  // Q
    "##### #...# #...# ##### #.#.. #..#. #...# .....",  // R
    ".#### #.... #.... .###. ....# ....# ####. .....",  // S
    "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. .....",  // T
    "#...# #...# #...# #...# #...# #...# ##### .....",  // U
    "#...# #...# #...# #...# .#.#. .#.#. ..#.. .....",  // V
    "#...# #...# #...# #.#.# #.#.# ##.## #...# .....",  // W
    "#...# #...# .#.#. ..#.. .#.#. #...# #...# .....",  // X
    "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. .....",  // Y
    "##### ....# ...#. ..#.. .#... #.... ##### .....",  // Z
    ".###. .#... .#... .#... .#... .#... .###. .....",  // [
    "#.... .#... .#... ..#.. ...#. ...#. ....# .....",  // backslash
    ".###. ...#. ...#. ...#. ...#. ...#. .###. .....",  // ]
    "..#.. .#.#. #...# ..... ..... ..... ..... .....",  // ^
    "..... ..... ..... ..... ..... ..... ..... #####",  // _
    ".#... ..#.. ..... ..... ..... ..... ..... .....",  // `
    "..... ..... ####. ....# ##### #...# ##### .....",  // a
    "#.... #.... ####. #...# #...# #...# ####. .....",  // b
    "..... ..... ##### #.... #.... #.... ##### .....",  // c
    "....# ....# .#### #...# #...# #...# .#### .....",  // d
    "..... ..... ##### #...# ##### #.... ##### .....",  // e
    "..### ..#.. ##### ..#.. ..#.. ..#.. ..#.. .....",  // f
    "..... ..... ##### #...# #...# ##### ....# #####",  // g
    "#.... #.... ####. #...# #...# #...# #...# .....",  // h
    "..#.. ..... .##.. ..#.. ..#.. ..#.. .###. .....",  // i
    "...#. ..... ..##. ...#. ...#. ...#. #..#. .##..",  // j
    "#.... #.... #..#. #.#.. ##... #.#.. #..#. .....",  // k
    ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. ..##. .....",  // l
    "..... ..... ####. #.#.# #.#.# #.#.# #.#.# .....",  // m
    "..... ..... ####. #...# #...# #...# #...# .....",  // n
    "..... ..... ##### #...# #...# #...# ##### .....",  // o
    "..... ..... ##### #...# #...# ##### #.... #....",  // p
    "..... ..... ##### #...# #...# ##### ....# ....#",  // q
    "..... ..... #.### ##... #.... #.... #.... .....",  // r
    "..... ..... ##### #.... ##### ....# ##### .....",  // s
    "..#.. ..#.. ##### ..#.. ..#.. ..#.. ..### .....",  // t
    "..... ..... #...# #...# #...# #...# ##### .....",  // u
    "..... ..... #...# #...# .#.#. .#.#. ..#.. .....",  // v
    "..... ..... #...# #...# #.#.# #.#.# .#.#. .....",  // w
    "..... ..... #...# .#.#. ..#.. .#.#. #...# .....",  // x
    "..... ..... #...# #...# #...# ##### ....# #####",  // y
    "..... ..... ##### ...#. ..#.. .#... ##### .....",  // z
    "...## ..#.. ..#.. ##... ..#.. ..#.. ...## .....",  // {
    "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",  // |
    "##... ..#.. ..#.. ...## ..#.. ..#.. ##... .....",  // }
    "..... ..... .#... #.#.# ...#. ..... ..... .....",  // ~
};

void Plot(Image &image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    image.pixels[static_cast<size_t>(y * image.width + x)] = {255, 255, 255, 255};
}

// A symbol drawn in a size by size box at (x0, y0); true when the character has one.
bool DrawSymbol(Image &image, int x0, int y0, int size, char c) {
    int n = size - 1;
    switch (c) {
    case '0':  // minimize: a bar along the bottom
        for (int x = 2; x < n - 2; x++)
            for (int y = n - 3; y < n - 1; y++) Plot(image, x0 + x, y0 + y);
        return true;
    case '1':  // maximize: a box with a thick top
        for (int x = 1; x < n; x++) {
            Plot(image, x0 + x, y0 + 1), Plot(image, x0 + x, y0 + 2), Plot(image, x0 + x, y0 + n - 1);
        }
        for (int y = 1; y < n; y++) Plot(image, x0 + 1, y0 + y), Plot(image, x0 + n - 1, y0 + y);
        return true;
    case 'r':  // close: a cross
        for (int i = 2; i < n - 1; i++) {
            Plot(image, x0 + i, y0 + i), Plot(image, x0 + i + 1, y0 + i);
            Plot(image, x0 + n - i, y0 + i), Plot(image, x0 + n - i - 1, y0 + i);
        }
        return true;
    case '4':  // a triangle pointing right
        for (int x = 0; x < size / 2; x++)
            for (int y = x; y < n - x; y++) Plot(image, x0 + size / 4 + x, y0 + y);
        return true;
    case '5':  // up
        for (int y = 0; y < size / 2; y++)
            for (int x = size / 2 - y - 1; x <= size / 2 + y - 1; x++) Plot(image, x0 + x, y0 + size / 4 + y);
        return true;
    case '6':  // down
        for (int y = 0; y < size / 2; y++)
            for (int x = y; x < n - y; x++) Plot(image, x0 + x, y0 + size / 4 + y);
        return true;
    case 'o':  // the light half of a bevelled frame: top and left edges
        for (int i = 0; i < n; i++) Plot(image, x0 + i, y0), Plot(image, x0, y0 + i);
        return true;
    case 'p':  // the dark half: bottom and right edges
        for (int i = 0; i <= n; i++) Plot(image, x0 + i, y0 + n), Plot(image, x0 + n, y0 + i);
        return true;
    default:
        return false;
    }
}

void DrawGlyph(Image &image, int x0, int y0, int c, bool bold, int scale) {
    const char *rows = GLYPHS[c - 32];  // "row row ...", six characters a row with its separator
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 5; col++)
            if (rows[row * 6 + col] == '#') {
                for (int dy = 0; dy < scale; dy++)
                    for (int dx = 0; dx < scale; dx++) {
                        Plot(image, x0 + col * scale + dx, y0 + row * scale + dy);
                        if (bold) Plot(image, x0 + col * scale + dx + scale, y0 + row * scale + dy);
                    }
            }
}

}  // namespace

MadeFont MakeFont(const FontStyle &style) {
    MadeFont made;
    made.atlas.width = made.atlas.height = ATLAS;
    made.atlas.alpha = true;
    made.atlas.pixels.assign(ATLAS * ATLAS, Rgba{255, 255, 255, 0});
    int height = std::min(style.height, CELL);
    int indirections[256];
    int rects[256][4] = {};
    for (int c = 0; c < 256; c++) {
        indirections[c] = -1;
        int x0 = (c % 16) * CELL, y0 = (c / 16) * CELL;
        bool has = false;
        int width = style.advance;
        if (style.symbols) {
            width = std::min(style.height, CELL);
            has = DrawSymbol(made.atlas, x0, y0, width, static_cast<char>(c)) || c == ' ';
        } else if (c >= 32 && c <= 126) {
            // The glyph stands on the line's middle: blank rows share out above and below.
            int scale = std::clamp(style.scale, 1, 2);
            DrawGlyph(made.atlas, x0 + 1, y0 + std::max(0, (height - 8 * scale) / 2), c, style.bold, scale);
            has = true;
        }
        if (!has) continue;
        indirections[c] = c;
        rects[c][0] = x0, rects[c][1] = y0, rects[c][2] = std::min(width, CELL), rects[c][3] = height;
    }
    std::ostringstream out;
    out << "ZelFont\nheight " << style.height << "\naspect 1\nindirections {\n";
    for (int c = 0; c < 256; c++) out << indirections[c] << ((c % 16 == 15) ? "\n" : " ");
    out << "}\nlocations {\n";
    for (int c = 0; c < 256; c++)
        out << "{ " << rects[c][0] << " " << rects[c][1] << " " << rects[c][2] << " " << rects[c][3] << " }\n";
    out << "}\n";
    made.fontText = out.str();
    return made;
}

}  // namespace tools

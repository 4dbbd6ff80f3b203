// The font maker: glyphs drawn into a 256 by 256 atlas (one pixel per font unit, so the aspect
// is 1) and the font text that indexes them.
#include "tools/font_maker.h"

#include "tools/tool_error.h"
#include "tools/ttf_face.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace tools {

namespace {

constexpr int CELL = 16;   // a symbol's atlas cell in pixels
constexpr int ATLAS = 256; // atlas width and height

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

const char *FaceFile(bool bold) { return bold ? OXIL_DEJAVU_SANS_BOLD : OXIL_DEJAVU_SANS; }

// The largest size whose printable glyphs fit the height from their highest ink to their
// lowest (at least 1), so that no descender is cut.
int PixelSizeFor(const FontStyle &style) {
    for (int size = style.height; size > 1; size--) {
        TtfFace face(FaceFile(style.bold), size);
        if (face.InkBottom() - face.InkTop() <= style.height)
            return size;
    }
    return 1;
}

// A glyph's pixels into its rectangle at (x0, y0), the line dropped by lineTop. Ink outside the
// advance (a J reaching back past the pen, a K's leg past the next pen) is cut: the font file
// has no bearings, and the next glyph's rectangle starts there.
void DrawGlyph(Image &image, int x0, int y0, int height, int lineTop, const GlyphRaster &glyph) {
    for (int gy = 0; gy < glyph.height; gy++)
        for (int gx = 0; gx < glyph.width; gx++) {
            int x = glyph.left + gx, y = lineTop + glyph.top + gy;
            if (glyph.ink[static_cast<size_t>(gy * glyph.width + gx)] && x >= 0 && x < glyph.advance && y >= 0 &&
                y < height)
                Plot(image, x0 + x, y0 + y);
        }
}

}  // namespace

MadeFont MakeFont(const FontStyle &style) {
    MadeFont made;
    made.atlas.width = made.atlas.height = ATLAS;
    made.atlas.alpha = true;
    made.atlas.pixels.assign(ATLAS * ATLAS, Rgba{255, 255, 255, 0});
    int indirections[256];
    std::fill(std::begin(indirections), std::end(indirections), -1);
    auto &rects = made.rects;
    if (style.symbols) {
        int size = std::min(style.height, CELL);
        for (int c = 0; c < 256; c++) {
            int x0 = (c % 16) * CELL, y0 = (c / 16) * CELL;
            if (!DrawSymbol(made.atlas, x0, y0, size, static_cast<char>(c)) && c != ' ')
                continue;
            indirections[c] = c;
            rects[c] = {x0, y0, size, size};
        }
    } else {
        made.pixelSize = PixelSizeFor(style);
        TtfFace face(FaceFile(style.bold), made.pixelSize);
        // The glyphs' ink stands in the middle of the rectangle's height.
        int inkHeight = face.InkBottom() - face.InkTop();
        int lineTop = (style.height - inkHeight) / 2 - face.InkTop();
        // Glyphs packed left to right, a blank column and row between them so that filtering at
        // a rectangle's edge never reads the neighbour.
        int x0 = 0, y0 = 0;
        for (int c = 32; c <= 126; c++) {
            GlyphRaster glyph = face.Glyph(static_cast<char>(c));
            if (glyph.advance <= 0 || glyph.advance > ATLAS)
                continue;
            if (x0 + glyph.advance > ATLAS)
                x0 = 0, y0 += style.height + 1;
            if (y0 + style.height > ATLAS)
                Refuse("font maker: the glyphs of a %i-pixel line do not fit the atlas", style.height);
            DrawGlyph(made.atlas, x0, y0, style.height, lineTop, glyph);
            indirections[c] = c;
            rects[c] = {x0, y0, glyph.advance, style.height};
            x0 += glyph.advance + 1;
        }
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

std::vector<int> InkColumns(const FontStyle &style, const std::string &text) {
    return TtfFace(FaceFile(style.bold), PixelSizeFor(style)).LineInkColumns(text);
}

}  // namespace tools

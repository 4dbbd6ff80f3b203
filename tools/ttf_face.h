// TtfFace: a TrueType face opened at one pixel size through SDL_ttf, hinted for one-bit pixels
// and without kerning (the engine's fonts place every glyph at the sum of the advances before
// it). The only file of the asset builders that sees SDL_ttf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// One glyph's pixels in line coordinates: x from the pen position, y from the top of the line
// (the face's ascent above the base line). The box may start left of the pen or above the line.
struct GlyphRaster {
    int advance = 0;
    int left = 0, top = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> ink;  // width * height, top row first: 1 where the glyph is drawn
};

class TtfFace {
public:
    // Throws ToolError naming the file when it cannot be opened.
    TtfFace(const std::string &file, int pixelSize);
    ~TtfFace();
    TtfFace(const TtfFace &) = delete;
    TtfFace &operator=(const TtfFace &) = delete;

    int LineHeight() const;
    // The rows, in line coordinates, that the ink of printable ASCII spans: from InkTop (0, or
    // above the line where a glyph rises past the ascent) to before InkBottom (the line height,
    // or below it where a descender reaches past the descent).
    int InkTop() const;
    int InkBottom() const;
    GlyphRaster Glyph(char c) const;
    // The columns, counted from the first pen position, where SDL_ttf draws ink when it renders
    // the whole text in one line; in increasing order.
    std::vector<int> LineInkColumns(const std::string &text) const;

private:
    void *font_ = nullptr;  // TTF_Font
};

}  // namespace tools

// TtfFace on SDL_ttf: one-bit ("solid") rendering, whose palette index 0 is the background.
// SDL_ttf widens a surface to the left of the pen for a glyph that reaches back past it and
// upwards for one that rises above the ascent; the metrics say by how much, which puts the
// surface's pixels back into line coordinates.
#include "tools/ttf_face.h"

#include "tools/tool_error.h"

#include <SDL_ttf.h>

#include <algorithm>

namespace tools {

namespace {

// Turns one character or a line of text into ink positions measured from the pen and the top of
// the line. The constructor opens the font that the other methods query, and the destructor
// releases it. Glyph metrics bound the ink rows and tell how far a rendered surface was widened,
// so that its pixels can be shifted back.
TTF_Font *Font(void *font) { return static_cast<TTF_Font *>(font); }

struct Metrics {
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
};

// The cast keeps a negative char from becoming a huge code point: byte 0xE9 is asked for as 233.
Metrics MetricsOf(TTF_Font *font, char c) {
    Metrics m;
    TTF_GlyphMetrics32(font, static_cast<unsigned char>(c), &m.minx, &m.maxx, &m.miny, &m.maxy, &m.advance);
    return m;
}

// Rows are pitch bytes apart, which can be more than the width, so the row offset must not use
// surface->w.
bool Inked(const SDL_Surface *surface, int x, int y) {
    return static_cast<const uint8_t *>(surface->pixels)[y * surface->pitch + x] != 0;
}

}  // namespace

TtfFace::TtfFace(const std::string &file, int pixelSize) {
    if (TTF_Init() != 0)
        Refuse("font maker: SDL_ttf does not start: %s", TTF_GetError());
    font_ = TTF_OpenFont(file.c_str(), pixelSize);
    if (!font_) {
        // The destructor does not run when the constructor throws, so the TTF_Init above is undone
        // here.
        TTF_Quit();
        Refuse("font maker: cannot open %s: %s", file.c_str(), TTF_GetError());
    }
    TTF_SetFontHinting(Font(font_), TTF_HINTING_MONO);
    TTF_SetFontKerning(Font(font_), 0);
}

TtfFace::~TtfFace() {
    TTF_CloseFont(Font(font_));
    TTF_Quit();
}

int TtfFace::LineHeight() const { return TTF_FontHeight(Font(font_)); }

// With ascent 12, a glyph whose maxy is 14 starts at row -2; beginning at 0 keeps the result from
// going positive.
int TtfFace::InkTop() const {
    int top = 0;
    for (char c = 32; c <= 126; c++)
        top = std::min(top, TTF_FontAscent(Font(font_)) - MetricsOf(Font(font_), c).maxy);
    return top;
}

int TtfFace::InkBottom() const {
    int bottom = LineHeight();
    for (char c = 32; c <= 126; c++)
        bottom = std::max(bottom, TTF_FontAscent(Font(font_)) - MetricsOf(Font(font_), c).miny);
    return bottom;
}

GlyphRaster TtfFace::Glyph(char c) const {
    GlyphRaster glyph;
    Metrics m = MetricsOf(Font(font_), c);
    glyph.advance = m.advance;
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface *surface = TTF_RenderGlyph32_Solid(Font(font_), static_cast<unsigned char>(c), white);
    if (!surface)
        return glyph;  // a blank glyph (the space) renders nothing
    // Only a reach past the pen moves the box: minx -2 gives left -2, while minx 3 gives 0 because
    // the surface still begins at the pen.
    glyph.left = std::min(0, m.minx);
    glyph.top = std::min(0, TTF_FontAscent(Font(font_)) - m.maxy);
    glyph.width = surface->w;
    glyph.height = surface->h;
    glyph.ink.assign(static_cast<size_t>(surface->w * surface->h), 0);
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; y++)
        for (int x = 0; x < surface->w; x++)
            glyph.ink[static_cast<size_t>(y * surface->w + x)] = Inked(surface, x, y) ? 1 : 0;
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return glyph;
}

std::vector<int> TtfFace::LineInkColumns(const std::string &text) const {
    std::vector<int> columns;
    if (text.empty())
        return columns;
    int pen = 0, left = 0;
    for (char c : text) {
        Metrics m = MetricsOf(Font(font_), c);
        // Any glyph can set the left edge, not just the first: after an advance of 8, minx -10
        // reaches column -2.
        left = std::min(left, pen + m.minx);
        pen += m.advance;
    }
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface *surface = TTF_RenderText_Solid(Font(font_), text.c_str(), white);
    if (!surface)
        return columns;
    SDL_LockSurface(surface);
    for (int x = 0; x < surface->w; x++)
        for (int y = 0; y < surface->h; y++)
            if (Inked(surface, x, y)) {
                // One inked pixel settles a column, so it is listed once.
                columns.push_back(x + left);
                break;
            }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return columns;
}

}  // namespace tools

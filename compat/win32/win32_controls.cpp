// The top-level window and painting stand-in on SDL2's 2-D renderer and SDL_ttf (see
// win32_controls.h).
#include "compat/win32/win32_controls.h"
#include "compat/win32/win32_testing.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keeps one record per created window, holding its SDL window, software renderer, font and cached
// font sizes. The handle given out is the SDL_Window pointer itself, and the other window calls
// look the record up by it in w32TopLevels. Painting goes from W32_BeginPaint through the drawing
// calls to W32_EndPaint; the painter only borrows the record, so the window must not be destroyed
// in between. Each window also holds one reference to SDL's video subsystem, taken at creation and
// given back when it is destroyed.
struct W32TopLevel {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    TTF_Font *font = nullptr;
    std::string className;
    int lineHeight = 0;
    int charWidth = 0;
};

std::vector<W32TopLevel *> w32TopLevels;

// Returns null for an unknown or null handle, since only windows that were fully created enter the
// list. Callers turn that into a no-op or a default value.
W32TopLevel *W32_TopLevelOf(W32WindowHandle window) {
    for (W32TopLevel *top : w32TopLevels) {
        if (reinterpret_cast<W32WindowHandle>(top->window) == window)
            return top;
    }
    return nullptr;
}

// Files that serve a face name; the first that exists is used.
const char *const W32_FIXED_FONT_FILES[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
};

// Starts SDL_ttf on first use and leaves it running, so later windows skip the start. The caller
// owns the returned font and has to close it.
TTF_Font *W32_OpenFixedFont(int points) {
    if (!TTF_WasInit() && TTF_Init() != 0)
        return nullptr;
    for (const char *file : W32_FIXED_FONT_FILES) {
        // Points at the 96 dots per inch of the desktop the layout was made for.
        if (TTF_Font *font = TTF_OpenFontDPI(file, points, 96, 96))
            return font;
    }
    return nullptr;
}

}  // namespace

struct W32Painter {
    W32TopLevel *top;
};

W32WindowHandle W32_CreateTopLevelWindow(const char *className, const char *title, int centreAsWidth,
                                         int centreAsHeight, int clientWidth, int clientHeight, const char *,
                                         int fontPoints) {
    // Has to be set before SDL starts its events; otherwise SDL catches SIGINT and SIGTERM and
    // turns them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // X11 reads the class hint from the environment when the video starts.
    setenv("SDL_VIDEO_X11_WMCLASS", className, 0);
    // SDL counts these starts, so each failure path below has to give its own one back.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    TTF_Font *font = W32_OpenFixedFont(fontPoints);
    if (!font) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_DisplayMode mode{};
    int x = 0, y = 0;
    // If the desktop size is unknown the window goes to 0, 0. On a 1024 wide desktop a
    // centreAsWidth of 540 gives x = 242, whatever the client width is.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        x = (mode.w - centreAsWidth) / 2;
        y = (mode.h - centreAsHeight) / 2;
    }
    SDL_Window *window = SDL_CreateWindow(title, x, y, clientWidth, clientHeight, SDL_WINDOW_SHOWN);
    // The software renderer paints the window's own surface; a GL-backed stand-in surface would
    // only add a GL context to a window of text and rectangles.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    // Reached when either the window or its renderer failed, so the window is destroyed only if it
    // exists.
    if (!renderer) {
        if (window)
            SDL_DestroyWindow(window);
        TTF_CloseFont(font);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    auto *top = new W32TopLevel;
    top->window = window;
    top->renderer = renderer;
    top->font = font;
    top->className = className;
    top->lineHeight = TTF_FontLineSkip(font);
    int advance = 0;
    // The pitch is fixed, so the advance of one letter serves for all. The 7 used on failure is
    // the same width W32_FontCharWidth gives for an unknown window.
    if (TTF_GlyphMetrics32(font, 'M', nullptr, nullptr, nullptr, nullptr, &advance) != 0 || advance <= 0)
        advance = 7;
    top->charWidth = advance;
    w32TopLevels.push_back(top);
    return reinterpret_cast<W32WindowHandle>(window);
}

// Unknown handles are ignored, so destroying a window twice does not release the video subsystem
// twice. The record leaves the list first, and the renderer goes before the window it draws into.
void W32_DestroyTopLevelWindow(W32WindowHandle window) {
    W32TopLevel *top = W32_TopLevelOf(window);
    if (!top)
        return;
    std::erase(w32TopLevels, top);
    TTF_CloseFont(top->font);
    SDL_DestroyRenderer(top->renderer);
    SDL_DestroyWindow(top->window);
    delete top;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void W32_ShowWindow(W32WindowHandle window, W32ShowCommand command) {
    W32TopLevel *top = W32_TopLevelOf(window);
    if (!top)
        return;
    switch (command) {
    case W32_SW_HIDE: SDL_HideWindow(top->window); break;
    // Showing also restores, so this command brings back a minimised window as well as a hidden
    // one.
    case W32_SW_SHOW:
        SDL_ShowWindow(top->window);
        SDL_RestoreWindow(top->window);
        SDL_RaiseWindow(top->window);
        break;
    case W32_SW_MINIMIZE: SDL_MinimizeWindow(top->window); break;
    }
}

const char *W32_WindowTitle(W32WindowHandle window) {
    W32TopLevel *top = W32_TopLevelOf(window);
    return top ? SDL_GetWindowTitle(top->window) : "";
}

// The string belongs to the window's record and is valid only until the window is destroyed.
const char *W32_WindowClassName(W32WindowHandle window) {
    W32TopLevel *top = W32_TopLevelOf(window);
    return top ? top->className.c_str() : "";
}

// The painter is allocated here and freed by W32_EndPaint. An unknown window gives null, which
// W32_EndPaint accepts but the drawing calls do not, so test it before drawing.
W32Painter *W32_BeginPaint(W32WindowHandle window) {
    W32TopLevel *top = W32_TopLevelOf(window);
    if (!top)
        return nullptr;
    // Starts each paint with the whole window open to drawing.
    SDL_RenderSetClipRect(top->renderer, nullptr);
    return new W32Painter{top};
}

void W32_FillRect(W32Painter *painter, const W32Rect &rect, W32Colour colour) {
    SDL_SetRenderDrawColor(painter->top->renderer, colour.r, colour.g, colour.b, 255);
    SDL_Rect r{rect.x, rect.y, rect.w, rect.h};
    SDL_RenderFillRect(painter->top->renderer, &r);
}

void W32_FrameRect(W32Painter *painter, const W32Rect &rect, W32Colour colour) {
    SDL_SetRenderDrawColor(painter->top->renderer, colour.r, colour.g, colour.b, 255);
    SDL_Rect r{rect.x, rect.y, rect.w, rect.h};
    SDL_RenderDrawRect(painter->top->renderer, &r);
}

void W32_DrawText(W32Painter *painter, int x, int y, const char *text, int length, W32Colour colour,
                  const W32Rect &clip) {
    if (length <= 0)
        return;
    // SDL_ttf wants a terminated string while the caller gives a length, so the characters are
    // copied. A zero byte among them ends the drawn text early.
    std::string line(text, static_cast<size_t>(length));
    // The font renders 8-bit text as Latin-1, the engine's own 8-bit text.
    SDL_Surface *surface = TTF_RenderText_Blended(painter->top->font, line.c_str(), SDL_Color{colour.r, colour.g, colour.b, 255});
    if (!surface)
        return;
    SDL_Texture *texture = SDL_CreateTextureFromSurface(painter->top->renderer, surface);
    if (texture) {
        SDL_Rect clipRect{clip.x, clip.y, clip.w, clip.h};
        SDL_RenderSetClipRect(painter->top->renderer, &clipRect);
        // The text keeps its rendered size; whatever does not fit is cut by the clip rectangle,
        // not scaled.
        SDL_Rect target{x, y, surface->w, surface->h};
        SDL_RenderCopy(painter->top->renderer, texture, nullptr, &target);
        // Lifts the clip again, or later fills and frames in the same paint would be cut to this
        // text's rectangle.
        SDL_RenderSetClipRect(painter->top->renderer, nullptr);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(surface);
}

void W32_EndPaint(W32Painter *painter) {
    if (!painter)
        return;
    // Drawing goes to the renderer's back buffer and becomes visible only here.
    SDL_RenderPresent(painter->top->renderer);
    delete painter;
}

// An unknown window gets 12, so layout code can divide by the result without a test.
int W32_FontLineHeight(W32WindowHandle window) {
    W32TopLevel *top = W32_TopLevelOf(window);
    return top ? top->lineHeight : 12;
}

int W32_FontCharWidth(W32WindowHandle window) {
    W32TopLevel *top = W32_TopLevelOf(window);
    return top ? top->charWidth : 7;
}

// The buffer needs rect.w * rect.h entries, in rows without padding, each pixel as 0xAARRGGBB.
bool W32_ReadPixels(W32WindowHandle window, const W32Rect &rect, std::uint32_t *pixels) {
    W32TopLevel *top = W32_TopLevelOf(window);
    if (!top)
        return false;
    SDL_Rect r{rect.x, rect.y, rect.w, rect.h};
    return SDL_RenderReadPixels(top->renderer, &r, SDL_PIXELFORMAT_ARGB8888, pixels, rect.w * 4) == 0;
}

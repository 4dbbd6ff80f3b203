// Top-level window and 2-D painting stand-in for plain system windows with child controls (the
// system console): a host window with a software 2-D renderer and one fixed-pitch font, and the
// painting calls that draw edit fields, buttons and static text into it.
//
// Implemented: creating, showing, hiding, minimising and destroying a top-level window with a
//   class name and a title; a fixed-pitch font asked for by face name and point size (the
//   "Courier New" face is served by DejaVu Sans Mono of fonts-dejavu-core); painting of filled
//   and framed rectangles and of 8-bit text clipped to a rectangle; reading pixels back.
// Missing: real child windows (controls are painted by their owner, which also hit-tests them),
//   bitmaps and resources, other fonts, text selection painting. The class name is given to the
//   host as the window's class hint where the host has one (X11); elsewhere it is only kept.
#pragma once

#include "compat/win32/win32_messages.h"

#include <cstdint>

struct W32Rect {
    int x, y, w, h;
};
struct W32Colour {
    std::uint8_t r, g, b;
};

inline bool W32_RectContains(const W32Rect &rect, int x, int y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.w && y < rect.y + rect.h;
}

enum W32ShowCommand { W32_SW_HIDE = 0, W32_SW_SHOW = 1, W32_SW_MINIMIZE = 2 };

// Creates a shown window whose client area has the size given, placed where a window of
// centreAsWidth x centreAsHeight would be centred on the screen, with its font. Null when the
// host has no video or the font cannot be found.
W32WindowHandle W32_CreateTopLevelWindow(const char *className, const char *title, int centreAsWidth,
                                         int centreAsHeight, int clientWidth, int clientHeight, const char *fontFace,
                                         int fontPoints);
void W32_DestroyTopLevelWindow(W32WindowHandle window);
void W32_ShowWindow(W32WindowHandle window, W32ShowCommand command);

// Painting: between begin and end every call draws into the window; end shows the result.
struct W32Painter;
W32Painter *W32_BeginPaint(W32WindowHandle window);
void W32_FillRect(W32Painter *painter, const W32Rect &rect, W32Colour colour);
void W32_FrameRect(W32Painter *painter, const W32Rect &rect, W32Colour colour);
// Draws length characters (8-bit text) with their top-left corner at (x, y), clipped to clip.
void W32_DrawText(W32Painter *painter, int x, int y, const char *text, int length, W32Colour colour,
                  const W32Rect &clip);
void W32_EndPaint(W32Painter *painter);

// The font's line height and the width of one character (the font has a fixed pitch).
int W32_FontLineHeight(W32WindowHandle window);
int W32_FontCharWidth(W32WindowHandle window);

// For tests: what a window shows (its title, class, pixels) and whether the cursor is shown.
#pragma once

#include "compat/win32/win32_controls.h"

const char *W32_WindowTitle(W32WindowHandle window);
const char *W32_WindowClassName(W32WindowHandle window);
// Reads the pixels of a rectangle of the client area as 0xAARRGGBB words, row by row.
bool W32_ReadPixels(W32WindowHandle window, const W32Rect &rect, std::uint32_t *pixels);

bool W32_CursorShown();

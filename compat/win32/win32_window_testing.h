// For tests: the placement and state of a game window. Apart from win32_testing.h because the
// message pump keeps a record of its own under the same name.
#pragma once

#include "compat/win32/win32_window.h"

struct W32WindowState {
    int x, y, width, height;
    uint32_t style, exStyle;
    bool visible;
    bool focused;
    const char *title;
};
W32WindowState W32_GetWindowState(const W32GameWindow *window);

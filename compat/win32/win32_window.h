// Window stand-in: the few USER32 window calls the renderer's window layer makes (a window class,
// one game window with its styles, position and size, show and focus, live resizing and
// destruction), kept as plain records. The SDL window that shows the picture is made only when
// a pixel format is set on the window (compat/wgl), since SDL needs the GL attributes before it
// creates a window; until then a window is a record of its placement.
//
// Implemented: class registration, creation, styles, placement, show/update/foreground/focus,
//   resizing (SetWindowPos), style changes (SetWindowLong), destruction; message delivery to a
//   typed hook (window created, resized, destroyed).
// Missing: menus, parent windows, painting; the offscreen video driver never resizes a surface,
//   so a resize there makes a new SDL window and moves the GL context to it.
#pragma once

#include <cstdint>

struct SDL_Window;
struct W32GameWindow;

// Window styles the renderer uses (the Win32 values).
constexpr uint32_t W32_WS_POPUP = 0x80000000u;
constexpr uint32_t W32_WS_VISIBLE = 0x10000000u;
constexpr uint32_t W32_WS_CAPTION = 0x00C00000u;
constexpr uint32_t W32_WS_SYSMENU = 0x00080000u;
constexpr uint32_t W32_WS_EX_TOPMOST = 0x00000008u;

// Messages delivered to the hook. The game window procedure's own messages come from the host
// window (W32_WindowSurface) through the platform's message pump; this hook only tells the
// platform when that window appears, changes size or goes away.
constexpr unsigned W32_GAMEWINDOW_CREATED = 0x0001;
constexpr unsigned W32_GAMEWINDOW_DESTROYED = 0x0002;
constexpr unsigned W32_GAMEWINDOW_RESIZED = 0x0005;
// The host window was made, or a new one replaced it (W32_WindowSurface gives it from now on).
// Sent before any of its events can be pumped, so that none is dropped for want of a procedure.
constexpr unsigned W32_GAMEWINDOW_SURFACE = 0x0400;

// The window procedure's typed seam: the program's wiring installs its procedure here; the
// default ignores every message and answers 0.
using W32MessageHook = intptr_t (*)(W32GameWindow *window, unsigned message, uintptr_t wParam, intptr_t lParam);
struct W32MessageSeam {
    W32MessageHook Hook;  // for windows made without a procedure of their own
};
extern W32MessageSeam w32MessageSeam;
void W32MessageSeam_Reset();

struct W32WindowClass {
    const char *className;
    W32MessageHook procedure;  // null: the installed hook
    int iconResource;
    int backgroundBrush;
};

// Registers a class once per name; false when the name is empty.
bool W32_RegisterClass(const W32WindowClass &windowClass);
bool W32_IsClassRegistered(const char *className);

// A window of a registered class, null when the class is unknown. The size is the outer size;
// the frame is 0 pixels wide here (no window manager decorations are counted).
W32GameWindow *W32_CreateWindowEx(uint32_t exStyle, const char *className, const char *title, uint32_t style, int x, int y,
                              int width, int height);
bool W32_DestroyWindow(W32GameWindow *window);
bool W32_ShowGameWindow(W32GameWindow *window, bool show);
bool W32_UpdateWindow(W32GameWindow *window);
bool W32_SetForegroundWindow(W32GameWindow *window);
bool W32_FocusGameWindow(W32GameWindow *window);
// Grows a client rectangle by the frame of a style (0 here); returns true.
bool W32_AdjustWindowRect(int *left, int *top, int *right, int *bottom, uint32_t style);
// Resizes (and, unless keepPosition, moves) the window; an SDL surface follows the size.
bool W32_SetWindowPos(W32GameWindow *window, bool topMost, int x, int y, int width, int height, bool keepPosition);
void W32_SetWindowStyle(W32GameWindow *window, uint32_t style, uint32_t exStyle);
// The window's SDL window, null until a pixel format made one.
SDL_Window *W32_WindowSurface(const W32GameWindow *window);
// Makes the window's SDL window with the GL attributes already set; false with SDL's reason
// printed. A window that already has one keeps it.
bool W32_CreateWindowSurface(W32GameWindow *window);
// The number of windows alive (tests).
int W32_WindowCount();

// Starts SDL's video subsystem once for the life of the process: the software GL driver and EGL
// it loads are never unloaded, since they leak on unload.
bool W32_StartVideo();

// Window stand-in on SDL2: window records, their placement, and the SDL window made for GL.
#include "compat/win32/win32_window.h"

#include "compat/win32/win32_window_testing.h"
#include "core/text/report.h"
#include "core/text/shared_string.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

// Keeps a record of each window's title, style, placement and visibility, with or without an SDL
// window behind it. A class has to be registered before a window can be created from it, and the
// window takes over that class's procedure. The SDL window is made later by
// W32_CreateWindowSurface, which starts SDL video first and builds it from the record. From then
// on, changes go to the record and to the SDL window. Deliver reports creation, a new surface,
// resizing and destruction to the window's procedure.
struct W32GameWindow {
    std::string className;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool focused = false;
    W32MessageHook procedure = nullptr;
    SDL_Window *surface = nullptr;
};

namespace {

intptr_t IgnoreMessage(W32GameWindow *, unsigned, uintptr_t, intptr_t) { return 0; }

constexpr W32MessageSeam kW32MessageSeamDefaults = {
    .Hook = IgnoreMessage,
};

// classes and classNames run in parallel: index i in one belongs to index i in the other, so both
// must be extended together. Lookups compare the copied names and do not depend on the caller's
// string.
struct WindowState {
    std::vector<W32WindowClass> classes;
    std::vector<std::string> classNames;
    int windowCount = 0;
    bool videoStarted = false;
} w32;

// A window whose class gave no procedure falls back to the replaceable hook, which by default
// answers 0 to everything.
intptr_t Deliver(W32GameWindow *window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    W32MessageHook procedure = window->procedure ? window->procedure : w32MessageSeam.Hook;
    return procedure(window, message, wParam, lParam);
}

// Derives the flags from the record, so a window hidden or restyled before its surface exists, or
// whose surface is remade, comes out matching.
uint32_t SurfaceFlags(const W32GameWindow *window) {
    uint32_t flags = SDL_WINDOW_OPENGL;
    if (!window->visible)
        flags |= SDL_WINDOW_HIDDEN;
    if (window->style & W32_WS_POPUP)
        flags |= SDL_WINDOW_BORDERLESS;
    return flags;
}

}  // namespace

W32MessageSeam w32MessageSeam = kW32MessageSeamDefaults;

void W32MessageSeam_Reset() { w32MessageSeam = kW32MessageSeamDefaults; }

bool W32_StartVideo() {
    if (w32.videoStarted)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Com_Print("W32_StartVideo: %s\n", SDL_GetError());
        return false;
    }
    // SDL unloads the GL library with the last GL window; one reference of our own keeps EGL and
    // the software driver loaded for the life of the process (they leak when unloaded).
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        Com_Print("W32_StartVideo: %s\n", SDL_GetError());
    w32.videoStarted = true;
    return true;
}

bool W32_RegisterClass(const W32WindowClass &windowClass) {
    if (!windowClass.className || !windowClass.className[0])
        return false;
    // Registering a name twice succeeds but keeps the first registration, including its procedure.
    if (W32_IsClassRegistered(windowClass.className))
        return true;
    w32.classNames.emplace_back(windowClass.className);
    w32.classes.push_back(windowClass);
    return true;
}

bool W32_IsClassRegistered(const char *className) {
    for (const std::string &name : w32.classNames) {
        if (name == className)
            return true;
    }
    return false;
}

// Makes the record only; no SDL window exists yet. An unregistered class name gives null.
W32GameWindow *W32_CreateWindowEx(uint32_t exStyle, const char *className, const char *title, uint32_t style, int x, int y,
                              int width, int height) {
    for (size_t i = 0; i < w32.classNames.size(); i++) {
        if (w32.classNames[i] != className)
            continue;
        auto *window = new W32GameWindow;
        window->className = className;
        window->title = title ? title : "";
        window->style = style;
        window->exStyle = exStyle;
        window->x = x;
        window->y = y;
        window->width = width;
        window->height = height;
        window->visible = (style & W32_WS_VISIBLE) != 0;
        window->procedure = w32.classes[i].procedure;
        w32.windowCount++;
        // Sent once the record is complete and counted, but before the caller has the pointer, so
        // the procedure sees the window first.
        Deliver(window, W32_GAMEWINDOW_CREATED, 0, 0);
        return window;
    }
    return nullptr;
}

bool W32_DestroyWindow(W32GameWindow *window) {
    if (!window)
        return false;
    // Sent first, while the surface and the record are still valid for the procedure to use. The
    // pointer is dead once this function returns.
    Deliver(window, W32_GAMEWINDOW_DESTROYED, 0, 0);
    if (window->surface)
        SDL_DestroyWindow(window->surface);
    delete window;
    w32.windowCount--;
    return true;
}

// Answers whether the window was visible before, not whether the call worked, so false is also the
// normal result of showing a hidden window.
bool W32_ShowGameWindow(W32GameWindow *window, bool show) {
    if (!window)
        return false;
    bool was = window->visible;
    window->visible = show;
    if (window->surface) {
        if (show)
            SDL_ShowWindow(window->surface);
        else
            SDL_HideWindow(window->surface);
    }
    return was;
}

bool W32_UpdateWindow(W32GameWindow *window) { return window != nullptr; }

bool W32_SetForegroundWindow(W32GameWindow *window) {
    if (!window)
        return false;
    if (window->surface)
        SDL_RaiseWindow(window->surface);
    return true;
}

// Only notes the focus in the record; SDL is not asked to move it.
bool W32_FocusGameWindow(W32GameWindow *window) {
    if (!window)
        return false;
    window->focused = true;
    return true;
}

// Leaves the rectangle as it is, so the size a caller passes in is also the size it gets back.
bool W32_AdjustWindowRect(int *, int *, int *, int *, uint32_t) { return true; }

bool W32_SetWindowPos(W32GameWindow *window, bool topMost, int x, int y, int width, int height, bool keepPosition) {
    if (!window)
        return false;
    // topMost only adds the style bit; passing false does not take it away.
    if (topMost)
        window->exStyle |= W32_WS_EX_TOPMOST;
    if (!keepPosition) {
        window->x = x;
        window->y = y;
    }
    // Has to be worked out before the record takes the new size, or the two would always match.
    bool resized = width != window->width || height != window->height;
    window->width = width;
    window->height = height;
    if (window->surface && resized) {
        const char *driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "offscreen") == 0) {
            // The offscreen driver keeps a surface's size for ever: make a new window and move the
            // context that was current on the old one.
            SDL_Window *old = window->surface;
            SDL_GLContext context = SDL_GL_GetCurrentContext();
            // The context is moved only if it is current on this very window; one that belongs to
            // another window stays where it is.
            bool moveContext = context && SDL_GL_GetCurrentWindow() == old;
            SDL_Window *made = SDL_CreateWindow(window->title.c_str(), window->x, window->y, width, height,
                                                SurfaceFlags(window));
            if (!made) {
                Com_Print("W32_SetWindowPos: %s\n", SDL_GetError());
                return false;
            }
            if (moveContext && SDL_GL_MakeCurrent(made, context) != 0) {
                Com_Print("W32_SetWindowPos: %s\n", SDL_GetError());
                SDL_DestroyWindow(made);
                return false;
            }
            // The record points at the new window before the notice goes out, so a procedure that
            // asks for the surface gets the new one. The old window is destroyed only after that,
            // when neither the record nor the moved context uses it.
            window->surface = made;
            Deliver(window, W32_GAMEWINDOW_SURFACE, 0, 0);
            SDL_DestroyWindow(old);
        } else {
            SDL_SetWindowSize(window->surface, width, height);
        }
    }
    if (window->surface && !keepPosition)
        SDL_SetWindowPosition(window->surface, x, y);
    // Sent with or without a surface, and after the surface has been dealt with; a move alone
    // sends nothing. Width goes in the low 16 bits and height above it: 640 by 480 gives
    // 0x01E00280.
    if (resized)
        Deliver(window, W32_GAMEWINDOW_RESIZED, 0, static_cast<intptr_t>((height << 16) | (width & 0xffff)));
    return true;
}

void W32_SetWindowStyle(W32GameWindow *window, uint32_t style, uint32_t exStyle) {
    if (!window)
        return;
    window->style = style;
    window->exStyle = exStyle;
    // A popup style means no border, the same rule SurfaceFlags applies when the window is made.
    if (window->surface)
        SDL_SetWindowBordered(window->surface, (style & W32_WS_POPUP) ? SDL_FALSE : SDL_TRUE);
}

W32WindowState W32_GetWindowState(const W32GameWindow *window) {
    W32WindowState state{};
    if (!window)
        return state;
    state.x = window->x;
    state.y = window->y;
    state.width = window->width;
    state.height = window->height;
    state.style = window->style;
    state.exStyle = window->exStyle;
    state.visible = window->visible;
    state.focused = window->focused;
    state.title = window->title.c_str();
    return state;
}

SDL_Window *W32_WindowSurface(const W32GameWindow *window) { return window ? window->surface : nullptr; }

// Can be called again at no cost: an existing surface is kept and no second notice is sent.
bool W32_CreateWindowSurface(W32GameWindow *window) {
    if (!window)
        return false;
    if (window->surface)
        return true;
    if (!W32_StartVideo())
        return false;
    window->surface = SDL_CreateWindow(window->title.c_str(), window->x, window->y, window->width, window->height,
                                       SurfaceFlags(window));
    if (!window->surface) {
        Com_Print("W32_CreateWindowSurface: %s\n", SDL_GetError());
        return false;
    }
    // Sent after the surface is stored, so the procedure can already fetch it through
    // W32_WindowSurface.
    Deliver(window, W32_GAMEWINDOW_SURFACE, 0, 0);
    return true;
}

int W32_WindowCount() { return w32.windowCount; }

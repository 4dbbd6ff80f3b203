// GDI stand-in: device contexts, the pixel formats SDL can make, buffer swaps, display settings.
#include "compat/wgl/wgl.h"

#include "compat/wgl/wgl_testing.h"
#include "compat/win32/win32_window.h"
#include "core/console/common.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

// Models GDI device contexts, pixel formats and display modes over SDL, with all state in one
// global record. A window has one reference-counted DC, which stores the chosen format. Setting
// that format creates the SDL window and a probe context, whose real bits are read back before it
// waits for wglCreateContext to take it. Display queries load SDL's mode list on first use, and a
// mode change only updates the recorded current mode.
struct WglDeviceContext {
    W32GameWindow *window = nullptr;
    int pixelFormat = 0;
    int references = 0;
};

// Shared with wgl_context.cpp: the context made when the format was set, handed to the first
// wglCreateContext of that DC.
SDL_GLContext Wgl_TakeProbeContext(WglDC dc);
// Shared with wgl_gamma.cpp: whether dc is a live device context.
bool Wgl_IsDeviceContext(WglDC dc);
// Shared with wgl_gamma.cpp: a window with a DC and an SDL window, null when none.
W32GameWindow *Wgl_AnyShownWindow();

namespace {

struct FormatRow {
    int colorBits, depthBits, stencilBits;
};
// What SDL and Mesa's software driver make.
constexpr FormatRow FORMAT_ROWS[] = {
    {16, 16, 0},
    {16, 24, 0},
    {16, 24, 8},
    {32, 16, 0},
    {32, 24, 0},
    {32, 24, 8},
};
// Callers use one-based format indices: 1 is the first row, 6 the last, and 0 means no format.
constexpr int FORMAT_COUNT = static_cast<int>(sizeof(FORMAT_ROWS) / sizeof(FORMAT_ROWS[0]));

// One set of real bits is kept for the whole process, that of the format set last.
struct GdiState {
    std::vector<WglDeviceContext *> contexts;
    // Real bits of a set format, read back from the made window: index, colour, depth, stencil.
    int realIndex = 0;
    int realColor = 0, realDepth = 0, realStencil = 0;
    // Owned here until Wgl_TakeProbeContext hands it over; at most one waits at a time, and
    // probeDC names the DC it is for.
    SDL_GLContext probe = nullptr;
    WglDC probeDC = nullptr;
    int swaps = 0;
    bool displayKnown = false;
    std::vector<WglDisplayMode> modes;
    WglDisplayMode desktop{};
    WglDisplayMode current{};
} gdi;

// Clears the whole description first, so the fields not set here, such as channel shifts and
// accumulation bits, read as zero.
void FillFormat(WglPixelFormat *out, int colorBits, int depthBits, int stencilBits) {
    *out = {};
    out->size = sizeof(WglPixelFormat);
    out->version = 1;
    out->flags = WGL_PFD_DRAW_TO_WINDOW | WGL_PFD_SUPPORT_OPENGL | WGL_PFD_DOUBLEBUFFER;
    out->pixelType = WGL_PFD_TYPE_RGBA;
    out->colorBits = static_cast<uint8_t>(colorBits);
    out->depthBits = static_cast<uint8_t>(depthBits);
    out->stencilBits = static_cast<uint8_t>(stencilBits);
    out->layerType = WGL_PFD_MAIN_PLANE;
}

void LearnDisplay() {
    if (gdi.displayKnown)
        return;
    // Set before video is started, so a failed start is not retried on each query;
    // Wgl_ResetDisplay allows another try.
    gdi.displayKnown = true;
    gdi.modes.clear();
    gdi.desktop = {640, 480, 32, 0};
    if (!W32_StartVideo())
        return;
    SDL_DisplayMode mode;
    // Depth counts storage bytes, not used bits: an XRGB mode with 24 colour bits takes 4 bytes
    // per pixel and is reported as 32.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        gdi.desktop = {mode.w, mode.h, static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8, mode.refresh_rate};
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; i++) {
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
            continue;
        gdi.modes.push_back({mode.w, mode.h, static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8, mode.refresh_rate});
    }
    // With nothing listed, the desktop becomes the only mode, so enumeration still gives index 0.
    if (gdi.modes.empty())
        gdi.modes.push_back(gdi.desktop);
    // SDL lists the largest first; the walk for the next higher mode needs the smallest first.
    std::stable_sort(gdi.modes.begin(), gdi.modes.end(), [](const WglDisplayMode &a, const WglDisplayMode &b) {
        // Width decides, then height, so 640x480 comes before 800x600. Modes of equal size keep
        // SDL's order, because the sort is stable.
        if (a.width != b.width)
            return a.width < b.width;
        return a.height < b.height;
    });
    gdi.current = gdi.desktop;
}

}  // namespace

// Clearing both fields makes this a one-time hand-over: the caller owns the context, and a second
// call for the same DC gets null.
SDL_GLContext Wgl_TakeProbeContext(WglDC dc) {
    if (gdi.probeDC != dc)
        return nullptr;
    SDL_GLContext context = gdi.probe;
    gdi.probe = nullptr;
    gdi.probeDC = nullptr;
    return context;
}

WglDC Wgl_GetDC(W32GameWindow *window) {
    if (!window)
        return nullptr;
    // The same window gives the same DC, so a format set through one reference is seen through all
    // of them. Each call needs its own release.
    for (WglDeviceContext *dc : gdi.contexts) {
        if (dc->window == window) {
            dc->references++;
            return dc;
        }
    }
    auto *dc = new WglDeviceContext;
    dc->window = window;
    dc->references = 1;
    gdi.contexts.push_back(dc);
    return dc;
}

bool Wgl_ReleaseDC(W32GameWindow *window, WglDC dc) {
    // dc is looked up by pointer before it is dereferenced, so an already freed DC is refused
    // rather than read. The window must also match; the desktop's DC matches null.
    auto found = std::find(gdi.contexts.begin(), gdi.contexts.end(), dc);
    if (found == gdi.contexts.end() || dc->window != window)
        return false;
    if (--dc->references > 0)
        return true;
    // A probe that no wglCreateContext took would leak here, and probeDC would point at the freed
    // DC.
    if (gdi.probeDC == dc) {
        SDL_GL_DeleteContext(gdi.probe);
        gdi.probe = nullptr;
        gdi.probeDC = nullptr;
    }
    gdi.contexts.erase(found);
    delete dc;
    return true;
}

W32GameWindow *Wgl_WindowOfDC(WglDC dc) { return dc ? dc->window : nullptr; }

WglDC Wgl_GetDesktopDC() {
    // The desktop's context is the one record without a window.
    for (WglDeviceContext *dc : gdi.contexts) {
        if (!dc->window) {
            dc->references++;
            return dc;
        }
    }
    auto *dc = new WglDeviceContext;
    dc->references = 1;
    gdi.contexts.push_back(dc);
    return dc;
}

// Takes the first in order of DC creation; the desktop's record has no window and is skipped.
W32GameWindow *Wgl_AnyShownWindow() {
    for (WglDeviceContext *dc : gdi.contexts)
        if (dc->window && W32_WindowSurface(dc->window))
            return dc->window;
    return nullptr;
}

// Compares pointers without dereferencing dc, so it can be asked about a DC that has been
// released.
bool Wgl_IsDeviceContext(WglDC dc) {
    return dc && std::find(gdi.contexts.begin(), gdi.contexts.end(), dc) != gdi.contexts.end();
}

// Returns the number of formats even when it fills nothing, so a caller can pass a null format to
// learn the count. Only a null dc gives 0.
int Wgl_DescribePixelFormat(WglDC dc, int index, unsigned size, WglPixelFormat *format) {
    if (!dc)
        return 0;
    if (index < 1 || index > FORMAT_COUNT || !format || size < sizeof(WglPixelFormat))
        return FORMAT_COUNT;
    const FormatRow &row = FORMAT_ROWS[index - 1];
    // The bits read back are used only if this DC has the format and it is also the one they were
    // last read for; otherwise the table's nominal bits are given.
    if (dc->pixelFormat == index && gdi.realIndex == index)
        FillFormat(format, gdi.realColor, gdi.realDepth, gdi.realStencil);
    else
        FillFormat(format, row.colorBits, row.depthBits, row.stencilBits);
    return FORMAT_COUNT;
}

// The index alone selects the format; the description is ignored. As in Win32, a format can be set
// only once per DC. A failure leaves pixelFormat at 0, so another index can be tried.
bool Wgl_SetPixelFormat(WglDC dc, int index, const WglPixelFormat *) {
    if (!dc || index < 1 || index > FORMAT_COUNT || dc->pixelFormat != 0)
        return false;
    if (!W32_StartVideo())
        return false;
    const FormatRow &row = FORMAT_ROWS[index - 1];
    // SDL attributes are global and persist, so values from an earlier attempt are dropped. They
    // must be set before the window is created, because SDL chooses the window's visual from them.
    SDL_GL_ResetAttributes();
    if (row.colorBits <= 16) {
        // 5 + 6 + 5 gives the 16-bit formats; the other branch asks for four channels of 8, which
        // makes 32.
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    } else {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    }
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, row.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, row.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The compatibility profile keeps the fixed-function GL calls available.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    if (!W32_CreateWindowSurface(dc->window))
        return false;
    // The real bits are only known from a context: make it now and hand it to wglCreateContext.
    SDL_GLContext probe = SDL_GL_CreateContext(W32_WindowSurface(dc->window));
    if (!probe) {
        Com_Print("Wgl_SetPixelFormat: %s\n", SDL_GetError());
        return false;
    }
    // The sizes requested above are minimums, so the driver may give more. The queries need the
    // probe current, which its creation made it, and so they come before the unbinding.
    int r = 0, g = 0, b = 0, a = 0, depth = 0, stencil = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    SDL_GL_MakeCurrent(nullptr, nullptr);
    // A probe still waiting for another DC is dropped; wglCreateContext then makes a new context
    // for that DC.
    if (gdi.probe)
        SDL_GL_DeleteContext(gdi.probe);
    gdi.probe = probe;
    gdi.probeDC = dc;
    gdi.realIndex = index;
    // Alpha is counted in the colour depth: 8 + 8 + 8 + 8 is reported as 32, and 5 + 6 + 5 + 0 as
    // 16.
    gdi.realColor = r + g + b + a;
    gdi.realDepth = depth;
    gdi.realStencil = stencil;
    dc->pixelFormat = index;
    return true;
}

int Wgl_GetPixelFormat(WglDC dc) { return dc ? dc->pixelFormat : 0; }

// Returns the first row that meets all three minimums, or 0 if none does. Asking for 16 colour, 24
// depth and 8 stencil bits passes over rows 1 and 2 and gives 3; asking for 24 colour and 16 depth
// gives 4. The rows ascend, so the first match is the smallest, and reordering them would change
// the choice. The request's flags are not looked at.
int Wgl_ChoosePixelFormat(WglDC dc, const WglPixelFormat *request) {
    if (!dc || !request)
        return 0;
    int best = 0;
    for (int i = 0; i < FORMAT_COUNT; i++) {
        const FormatRow &row = FORMAT_ROWS[i];
        if (row.colorBits >= request->colorBits && row.depthBits >= request->depthBits &&
            row.stencilBits >= request->stencilBits) {
            best = i + 1;
            break;
        }
    }
    return best;
}

bool Wgl_SwapBuffers(WglDC dc) {
    SDL_Window *surface = W32_WindowSurface(Wgl_WindowOfDC(dc));
    if (!surface)
        return false;
    SDL_GL_SwapWindow(surface);
    // Counts only swaps that reached SDL; a DC whose window has no surface returns before this.
    gdi.swaps++;
    return true;
}

int Wgl_SwapCount() { return gdi.swaps; }

int Wgl_DesktopBitsPerPixel() {
    LearnDisplay();
    return gdi.desktop.bitsPerPixel;
}

int Wgl_DesktopWidth() {
    LearnDisplay();
    return gdi.desktop.width;
}

int Wgl_DesktopHeight() {
    LearnDisplay();
    return gdi.desktop.height;
}

bool Wgl_EnumDisplaySettings(int index, WglDisplayMode *mode) {
    LearnDisplay();
    if (!mode)
        return false;
    if (index == WGL_ENUM_CURRENT_SETTINGS) {
        *mode = gdi.current;
        return true;
    }
    // A caller walks the modes from 0 upwards until this returns false.
    if (index < 0 || index >= static_cast<int>(gdi.modes.size()))
        return false;
    *mode = gdi.modes[index];
    return true;
}

// No real mode switch happens: the matching mode becomes the one reported for
// WGL_ENUM_CURRENT_SETTINGS. Without a match, the current mode stays as it was.
int Wgl_ChangeDisplaySettings(const WglDisplayMode *mode) {
    LearnDisplay();
    if (!mode) {
        gdi.current = gdi.desktop;
        return WGL_DISP_CHANGE_SUCCESSFUL;
    }
    if (mode->width <= 0 || mode->height <= 0)
        return WGL_DISP_CHANGE_BADPARAM;
    for (const WglDisplayMode &listed : gdi.modes) {
        if (listed.width != mode->width || listed.height != mode->height)
            continue;
        // The depth asked for is a minimum: 16 accepts a listed 32-bit mode, and the recorded mode
        // then says 32. Zero accepts any depth.
        if (mode->bitsPerPixel && mode->bitsPerPixel > listed.bitsPerPixel)
            continue;
        // A frequency of 0 on either side is unknown and matches; two known values must be equal.
        if (mode->frequency && listed.frequency && mode->frequency != listed.frequency)
            continue;
        gdi.current = listed;
        return WGL_DISP_CHANGE_SUCCESSFUL;
    }
    return WGL_DISP_CHANGE_BADMODE;
}

// Marking the display as known keeps LearnDisplay from replacing these modes with SDL's. The list
// is stored unsorted, so the caller must give it in ascending order.
void Wgl_SetDisplayModes(const WglDisplayMode *modes, int count, const WglDisplayMode &desktop) {
    gdi.displayKnown = true;
    gdi.modes.assign(modes, modes + count);
    gdi.desktop = desktop;
    gdi.current = desktop;
}

// The old values stay in place until the next display query loads them again from SDL.
void Wgl_ResetDisplay() { gdi.displayKnown = false; }

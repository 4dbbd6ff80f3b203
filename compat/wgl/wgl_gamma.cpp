// Device gamma ramps: the ramp provider (SDL's window gamma by default), the GDI-style get and set
// calls on device contexts, and the record of replaced ramps that is written back at exit.
#include "compat/wgl/wgl.h"

#include "compat/win32/win32_window.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

bool Wgl_IsDeviceContext(WglDC dc);
W32GameWindow *Wgl_AnyShownWindow();

namespace {

SDL_Window *SurfaceOf(W32GameWindow *window) {
    if (!window)
        window = Wgl_AnyShownWindow();
    return window ? W32_WindowSurface(window) : nullptr;
}

bool SdlRead(W32GameWindow *window, uint16_t *ramp) {
    SDL_Window *surface = SurfaceOf(window);
    return surface && SDL_GetWindowGammaRamp(surface, ramp, ramp + 256, ramp + 512) == 0;
}

bool SdlWrite(W32GameWindow *window, const uint16_t *ramp) {
    SDL_Window *surface = SurfaceOf(window);
    return surface && SDL_SetWindowGammaRamp(surface, ramp, ramp + 256, ramp + 512) == 0;
}

constexpr WglGammaSeam kWglGammaSeamDefaults = {
    .Read = SdlRead,
    .Write = SdlWrite,
};

// The display's ramp from before the first write through a window's DC, written back by
// Wgl_RestoreGammaRamps (also at exit). A write through the desktop's DC sets the desktop ramp
// itself, so nothing is left to restore after it.
std::mutex savedLock;
bool saved = false;
uint16_t savedRamp[WGL_GAMMA_RAMP_ENTRIES];
bool exitHookSet = false;

void RestoreAtExit() { Wgl_RestoreGammaRamps(); }

void NoteWrite(W32GameWindow *window) {
    std::lock_guard<std::mutex> hold(savedLock);
    if (!window) {
        saved = false;
        return;
    }
    if (saved || !wglGammaSeam.Read(window, savedRamp))
        return;
    saved = true;
    if (!exitHookSet) {
        exitHookSet = true;
        std::atexit(RestoreAtExit);
    }
}

}  // namespace

WglGammaSeam wglGammaSeam = kWglGammaSeamDefaults;

void WglGammaSeam_Reset() {
    wglGammaSeam = kWglGammaSeamDefaults;
    std::lock_guard<std::mutex> hold(savedLock);
    saved = false;
}

bool Wgl_GetDeviceGammaRamp(WglDC dc, uint16_t *ramp) {
    if (!Wgl_IsDeviceContext(dc) || !ramp)
        return false;
    return wglGammaSeam.Read(Wgl_WindowOfDC(dc), ramp);
}

bool Wgl_SetDeviceGammaRamp(WglDC dc, const uint16_t *ramp) {
    if (!Wgl_IsDeviceContext(dc) || !ramp)
        return false;
    W32GameWindow *window = Wgl_WindowOfDC(dc);
    NoteWrite(window);
    return wglGammaSeam.Write(window, ramp);
}

void Wgl_RestoreGammaRamps() {
    uint16_t ramp[WGL_GAMMA_RAMP_ENTRIES];
    {
        std::lock_guard<std::mutex> hold(savedLock);
        if (!saved)
            return;
        saved = false;
        std::memcpy(ramp, savedRamp, sizeof(ramp));
    }
    wglGammaSeam.Write(nullptr, ramp);
}

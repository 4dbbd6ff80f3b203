// WGL and GDI stand-in: GL driver libraries by name, the WGL context calls, pixel formats, buffer
// swaps and display settings, on SDL2 and the system's GL library.
//
// Implemented:
//   - driver libraries from an allow-list: "opengl32" is the system's libGL.so.1, "3dfxvgl" and
//     "glide3x" name nothing on this platform; tests add their own drivers by a call
//     (Wgl_AddDriver, wgl_testing.h), never through a setting; no path is ever loaded from a name;
//   - the system driver's WGL calls: one compatibility-profile context per window, made current
//     on the calling thread; swaps are counted; the swap interval through WGL_EXT_swap_control;
//     wglGetProcAddress answers only for functions of extensions the driver lists;
//   - GDI pixel formats: what SDL can make (colour 16 or 32, depth 16 or 24, stencil 0 or 8);
//     setting a format makes the window's SDL window and reads its real bits back into the
//     format;
//   - display settings: the modes SDL lists, in ascending order; the desktop depth as bytes per
//     pixel times 8; a change to a listed mode is recorded, since the window is a borderless
//     popup of the mode's size rather than a real mode switch.
//   - device gamma ramps (uint16[3][256], rows red, green, blue) through a replaceable ramp
//     provider; the default one is SDL_Get/SetWindowGammaRamp on the SDL window of the DC (the
//     desktop's DC uses any window that has one). The first write to a device remembers the ramp
//     it replaces; Wgl_RestoreGammaRamps writes those back, and it runs at process exit, so a
//     fatal error never leaves the desktop with the game's ramp.
// Missing: layer planes and palettes, font lists, shared lists, changing the colour depth of the
//   desktop.
#pragma once

#include <cstdint>

struct W32GameWindow;
struct WglDeviceContext;
struct WglContextRecord;
using WglDC = WglDeviceContext *;
using WglContext = WglContextRecord *;

// A pixel format description, 40 bytes in the Win32 layout.
struct WglPixelFormat {
    uint16_t size;
    uint16_t version;
    uint32_t flags;
    uint8_t pixelType;
    uint8_t colorBits;
    uint8_t redBits, redShift, greenBits, greenShift, blueBits, blueShift;
    uint8_t alphaBits, alphaShift;
    uint8_t accumBits, accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    uint8_t depthBits;
    uint8_t stencilBits;
    uint8_t auxBuffers;
    uint8_t layerType;
    uint8_t reserved;
    uint32_t layerMask;
    uint32_t visibleMask;
    uint32_t damageMask;
};
static_assert(sizeof(WglPixelFormat) == 40, "pixel format description is 40 bytes");
static_assert(__builtin_offsetof(WglPixelFormat, depthBits) == 23, "depth bits at 23");
static_assert(__builtin_offsetof(WglPixelFormat, layerMask) == 28, "layer mask at 28");

constexpr uint32_t WGL_PFD_DOUBLEBUFFER = 0x1;
constexpr uint32_t WGL_PFD_STEREO = 0x2;
constexpr uint32_t WGL_PFD_DRAW_TO_WINDOW = 0x4;
constexpr uint32_t WGL_PFD_SUPPORT_OPENGL = 0x20;
constexpr uint32_t WGL_PFD_GENERIC_FORMAT = 0x40;
constexpr uint32_t WGL_PFD_GENERIC_ACCELERATED = 0x1000;
constexpr uint8_t WGL_PFD_TYPE_RGBA = 0;
constexpr uint8_t WGL_PFD_MAIN_PLANE = 0;

// [SECTION] driver libraries
void *Wgl_LoadLibrary(const char *name);
// The address of a name in a loaded library; for the system driver the WGL names give this
// stand-in's functions.
void *Wgl_GetProcAddress(void *library, const char *name);
bool Wgl_FreeLibrary(void *library);
// The text shown as the system directory in messages.
const char *Wgl_SystemDirectory();

// [SECTION] device contexts, pixel formats, swaps
WglDC Wgl_GetDC(W32GameWindow *window);
bool Wgl_ReleaseDC(W32GameWindow *window, WglDC dc);
W32GameWindow *Wgl_WindowOfDC(WglDC dc);
int Wgl_DescribePixelFormat(WglDC dc, int index, unsigned size, WglPixelFormat *format);
bool Wgl_SetPixelFormat(WglDC dc, int index, const WglPixelFormat *format);
int Wgl_GetPixelFormat(WglDC dc);
int Wgl_ChoosePixelFormat(WglDC dc, const WglPixelFormat *request);
bool Wgl_SwapBuffers(WglDC dc);
// Swaps made through Wgl_SwapBuffers since the start (tests and benchmarks).
int Wgl_SwapCount();

// The desktop window's device context (released with Wgl_ReleaseDC(nullptr, dc)).
WglDC Wgl_GetDesktopDC();

// [SECTION] device gamma ramps
constexpr int WGL_GAMMA_RAMP_ENTRIES = 3 * 256;
// The ramp provider: reads and writes the ramp of the display a window shows on (null window:
// the desktop). Tests put fake ramps here; offscreen SDL has none.
struct WglGammaSeam {
    bool (*Read)(W32GameWindow *window, uint16_t *ramp);
    bool (*Write)(W32GameWindow *window, const uint16_t *ramp);
};
extern WglGammaSeam wglGammaSeam;
void WglGammaSeam_Reset();
// GetDeviceGammaRamp / SetDeviceGammaRamp: ramp points at uint16[3][256].
bool Wgl_GetDeviceGammaRamp(WglDC dc, uint16_t *ramp);
bool Wgl_SetDeviceGammaRamp(WglDC dc, const uint16_t *ramp);
// Writes back the ramp each device had before its first write here; devices written later start
// again from what they then hold.
void Wgl_RestoreGammaRamps();

// [SECTION] the system driver's WGL functions
#define WGL_FUNC(ret, name, params) ret Wgl_##name params;
#include "compat/wgl/wgl_functions.def"
#undef WGL_FUNC
bool Wgl_wglSwapIntervalEXT(int interval);
// The swap interval last set (tests).
int Wgl_SwapInterval();

// [SECTION] display settings
struct WglDisplayMode {
    int width;
    int height;
    int bitsPerPixel;
    int frequency;  // 0: unknown
};
constexpr int WGL_DISP_CHANGE_SUCCESSFUL = 0;
constexpr int WGL_DISP_CHANGE_RESTART = 1;
constexpr int WGL_DISP_CHANGE_FAILED = -1;
constexpr int WGL_DISP_CHANGE_BADMODE = -2;
constexpr int WGL_DISP_CHANGE_NOTUPDATED = -3;
constexpr int WGL_DISP_CHANGE_BADFLAGS = -4;
constexpr int WGL_DISP_CHANGE_BADPARAM = -5;
constexpr int WGL_ENUM_CURRENT_SETTINGS = -1;
// The desktop's depth (bytes per pixel times 8), width and height.
int Wgl_DesktopBitsPerPixel();
int Wgl_DesktopWidth();
int Wgl_DesktopHeight();
// Modes in ascending order of size; index WGL_ENUM_CURRENT_SETTINGS gives the current settings.
bool Wgl_EnumDisplaySettings(int index, WglDisplayMode *mode);
// Changes to a listed mode (bits per pixel and frequency are matched when non-zero); a null mode
// restores the desktop. Returns one of the WGL_DISP_CHANGE codes.
int Wgl_ChangeDisplaySettings(const WglDisplayMode *mode);

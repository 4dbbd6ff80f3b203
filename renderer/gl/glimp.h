// GL window layer: driver start with its fallbacks, the game window, the display mode, the pixel
// format and the context, the GL configuration record, the end of a frame, live mode and
// fullscreen changes, shutdown, and the render thread's hand-over of the GL context. Also the
// per-card defaults and the extension detection that run while the window starts, and the
// video-mode table.
//
// Console variables read: r_glDriver, r_maskMinidriver, r_allowSoftwareGL, r_lastValidRenderer,
// r_mode and the custom three, r_fullscreen, r_colorbits, r_depthbits, r_stencilbits, r_stereo,
// r_displayRefresh, r_swapInterval, r_drawBuffer, r_verbose, r_logFile, vid_xpos, vid_ypos and the
// extension switches.
#pragma once

#include "abi/r_public.h"

#include "compat/wgl/wgl.h"

#include <cstdint>

struct W32GameWindow;

// The window's title and class name.
constexpr const char *WINDOW_TITLE = "Ombrevolt: OXIL2";
constexpr int MAX_PFDS = 256;
constexpr int VIDEO_MODE_COUNT = 12;

extern GLDriverInfo glConfig;
// 1 when GL_EXT_texture_env_combine is in use.
extern int textureEnvCombine;

// [SECTION] video modes
struct VideoModeEntry {
    const char *description;
    int width;
    int height;
    float pixelAspect;
};
extern const VideoModeEntry VIDEO_MODES[VIDEO_MODE_COUNT];
// 1 with the mode's size and window aspect, 0 (outputs untouched) for an unknown mode.
int R_LookupVideoMode(int *width, int *height, float *windowAspect, int mode);

// [SECTION] card rules and extensions
// Card defaults on a change of graphics card, and the card type, from the renderer string.
void R_ApplyCardRules(const char *rendererString);
// The extension detection of a window start (the "Initializing OpenGL extensions" line is the
// caller's).
void GLW_InitExtensions();

// [SECTION] the window
void GLimp_Init();
void GLimp_EndFrame();
void GLimp_CloseWindow();
void GLimp_WriteLog(const char *text);
int GLimp_ApplyVideoMode(int mode);
int GLimp_ApplyFullscreen(int on);
bool GLW_OpenDriver(const char *driverName);
int GLW_ApplyMode(const char *driverName, int mode, int colorBits, bool fullscreen);
bool GLW_CreateWindow(const char *driverName, int width, int height, int colorBits, bool fullscreen);
void GLW_FillPixelFormat(WglPixelFormat *request, int colorBits, int depthBits, int stencilBits, bool stereo);
int GLW_ChoosePFD(WglPixelFormat *request);

// Window state the tests and the screenshot code read.
struct GLWindowState {
    W32GameWindow *window;
    WglDC dc;
    WglContext context;
    bool classRegistered;
    bool pixelFormatSet;
    bool displayChanged;
    int desktopBitsPerPixel;
    int desktopWidth;
    int desktopHeight;
    bool depthChangeAllowed;
    int failedContextMoves;
};
extern GLWindowState glw;

// What the window layer asks of the input layer above it: the mouse recaptured after a live mode
// change. The default does nothing; the program's wiring (main/) installs the platform's
// IN_RecaptureMouse (the window layer does not link the platform).
struct GlimpInputSeam {
    void (*RecaptureMouse)();
};
extern GlimpInputSeam glimpInputSeam;
void GlimpInputSeam_Reset();

// [SECTION] the render thread
using RenderThreadBody = void (*)();
bool GLimp_StartRenderThread(RenderThreadBody body);
// Hands a command list (null ends the thread) to the render thread.
void GLimp_HandOffCommands(void *list);
// Main thread: waits until the back end is idle and takes the context back.
void GLimp_FrontEndWait();
// Render thread: gives the context back, sleeps until a list arrives, takes the context.
void *GLimp_RenderThreadWait();
// Main thread, after a null list: waits for the thread's end and takes the context back.
void GLimp_JoinRenderThread();
bool GLimp_RenderThreadRunning();
// Set when a context move between the threads failed: the thread is to be stopped.
bool GLimp_ContextMoveFailed();

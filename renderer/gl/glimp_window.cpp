// GL window layer: driver start and fallbacks, window, display mode, pixel format, context,
// frame end, live changes and shutdown, on the Win32 stand-ins of compat/win32 and compat/wgl.
#include "renderer/gl/glimp.h"
#include "renderer/gl/glimp_handback.h"
#include "renderer/gl/glw_gamma.h"

#include "renderer/gl/gl_state.h"
#include "renderer/gl/kgl.h"
#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include "compat/win32/win32_dialog.h"
#include "compat/win32/win32_window.h"
#include "core/text/shared_string.h"

#include <cstdlib>
#include <cstring>

// Brings up a GL window in nested steps: GLimp_Init picks a driver through StartOpenGL,
// GLW_OpenDriver loads it and asks GLW_ApplyMode for a display mode, and that calls
// GLW_CreateWindow, which ends in GLW_ChoosePFD with a current context. Failures travel back up as
// codes, and each level tries its own fallback before giving up. The steps share glw, which
// records what already exists so that a repeated call skips it, and glConfig, which holds the
// resulting size, bits and driver kind. GLimp_CloseWindow undoes the work in reverse, while the
// two GLimp_Apply functions change a live window without touching the context.
GLDriverInfo glConfig;
GLStateCache glState;
GLWindowState glw;

namespace {
void NoRecapture() {}
constexpr GlimpInputSeam kGlimpInputSeamDefaults = {
    .RecaptureMouse = NoRecapture,
};
}  // namespace

// Starts with the empty function, so the live-change functions can call through it without a null
// test.
GlimpInputSeam glimpInputSeam = kGlimpInputSeamDefaults;

void GlimpInputSeam_Reset() { glimpInputSeam = kGlimpInputSeamDefaults; }

namespace {

constexpr const char *LOW_DEPTH_TEXT =
    "It is highly unlikely that a correct\nwindowed display can be initialized with\nthe current desktop display "
    "depth.  Select\n'OK' to try anyway.  Press 'Cancel' if you\nhave a 3Dfx Voodoo, Voodoo-2, or Voodoo Rush\n3D "
    "accelerator installed, or if you otherwise\nwish to quit.";

// Decides whether pixel-format and swap calls go to the driver's own kwgl functions or to the
// system's Wgl ones. It reads the driver type, so GLW_OpenDriver must have set that first.
bool Standalone() { return glConfig.driverType != DRVKIND_ICD; }

// The return value is used as the number of formats; a standalone driver without the function
// gives 0, and GLW_ChoosePFD then finds nothing.
int DescribeFormat(int index, WglPixelFormat *format) {
    if (Standalone())
        return kwglDescribePixelFormat ? kwglDescribePixelFormat(glw.dc, index, sizeof(WglPixelFormat), format) : 0;
    return Wgl_DescribePixelFormat(glw.dc, index, sizeof(WglPixelFormat), format);
}

// When the query fails the old frequency stays in glConfig.
void UpdateDisplayFrequency() {
    WglDisplayMode current{};
    if (Wgl_EnumDisplaySettings(WGL_ENUM_CURRENT_SETTINGS, &current))
        glConfig.displayFrequency = current.frequency;
}

// Does not touch glw.displayChanged; that is left to the callers.
void RestoreDesktop() {
    Wgl_ChangeDisplaySettings(nullptr);
}

void DestroyWindow() {
    if (glw.window) {
        W32_ShowGameWindow(glw.window, false);
        W32_DestroyWindow(glw.window);
        glw.window = nullptr;
    }
    // The pixel format belongs to the window, so a new window has to choose one again.
    glw.pixelFormatSet = false;
}

// Codes without a text of their own are formatted into one static buffer, which the next such code
// overwrites.
const char *DisplayChangeReason(int code) {
    static char unknown[32];
    switch (code) {
    case WGL_DISP_CHANGE_RESTART: return "restart required\n";
    case WGL_DISP_CHANGE_BADPARAM: return "bad param\n";
    case WGL_DISP_CHANGE_BADFLAGS: return "bad flags\n";
    case WGL_DISP_CHANGE_NOTUPDATED: return "not updated\n";
    case WGL_DISP_CHANGE_BADMODE: return "bad mode\n";
    case WGL_DISP_CHANGE_FAILED: return "DISP_CHANGE_FAILED\n";
    default:
        Com_sprintf(unknown, sizeof(unknown), "unknown error %d\n", code);
        return unknown;
    }
}

// Reads one driver string into its field, cut to the field's size.
void ReadDriverString(char *field, int size, GLenum name, const char *nullMessage) {
    // glGetString answers null without a current context, so this may run only after StartOpenGL.
    const GLubyte *text = kglGetString(name);
    if (!text) {
        ri.Error(SEVERITY_FATAL, "%s", nullMessage);
        return;
    }
    K_strncpyz(field, reinterpret_cast<const char *>(text), size);
}

// Tries the driver named by r_glDriver, then the known alternatives. "opengl32" and "3dfxvgl" fall
// back to each other; another name, say "foo", leads to foo, then 3dfxvgl, then opengl32. When the
// last one fails too, the error is fatal.
void StartOpenGL() {
    const char *asked = r_glDriver->string;
    if (GLW_OpenDriver(asked))
        return;
    // Writes the name that worked back to the variable, so the next start begins with it, and
    // clears the mark so this does not look like a requested driver change.
    auto use = [](const char *name) {
        ri.Cvar_SetForced("r_glDriver", name);
        r_glDriver->modified = 0;
    };
    if (!K_strcasecmp(asked, "opengl32")) {
        if (!GLW_OpenDriver("3dfxvgl"))
            ri.Error(SEVERITY_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
        use("3dfxvgl");
    } else if (!K_strcasecmp(asked, "3dfxvgl")) {
        if (!GLW_OpenDriver("opengl32"))
            ri.Error(SEVERITY_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
        use("opengl32");
    } else if (GLW_OpenDriver("3dfxvgl")) {
        use("3dfxvgl");
    } else {
        if (!GLW_OpenDriver("opengl32"))
            ri.Error(SEVERITY_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
        use("opengl32");
    }
}

}  // namespace

void GLimp_Init() {
    r_lastValidRenderer = ri.Cvar_Get("r_lastValidRenderer", "(uninitialized)", CVF_SAVED);
    ri.Printf(RPRINT_ALWAYS, "Initializing OpenGL subsystem\n");

    W32VersionInfo version{};
    if (!W32_GetVersionEx(&version)) {
        ri.Printf(RPRINT_ALWAYS, "GLW_CheckOSVersion() - GetVersionEx failed\n");
        ri.Error(SEVERITY_FATAL, "GLimp_Init() - incorrect operating system\n");
    }
    // Tells GLW_ApplyMode whether it may ask for another colour depth. A non-NT system of version
    // 4 with build 950 gets false, one with build 1111 gets true, and version 5 or later gets true
    // on either platform.
    glw.depthChangeAllowed = version.majorVersion >= 5 ||
                             (version.platformId == W32_PLATFORM_NT && version.majorVersion == 4) ||
                             (version.platformId != W32_PLATFORM_NT && version.buildNumber >= 1111);

    // The window procedure comes through the typed message hook of compat/win32, never through
    // an integer console variable.
    r_allowSoftwareGL = ri.Cvar_Get("r_allowSoftwareGL", "0", CVF_LATCHED);
    r_maskMinidriver = ri.Cvar_Get("r_maskMinidriver", "0", CVF_LATCHED);

    // The two variables above must exist by now: GLW_OpenDriver reads r_maskMinidriver and
    // GLW_ChoosePFD reads r_allowSoftwareGL.
    StartOpenGL();

    ReadDriverString(glConfig.vendorString, sizeof(glConfig.vendorString), GL_VENDOR,
                     "GLimp_Init() - OPENGL Vendor string is NULL\n");
    ReadDriverString(glConfig.rendererString, sizeof(glConfig.rendererString), GL_RENDERER,
                     "GLimp_Init() - OPENGL Renderer string is NULL\n");
    ReadDriverString(glConfig.versionString, sizeof(glConfig.versionString), GL_VERSION,
                     "GLimp_Init() - OPENGL Version string is NULL\n");
    ReadDriverString(glConfig.extensionsString, sizeof(glConfig.extensionsString), GL_EXTENSIONS,
                     "GLimp_Init() - OPENGL Extensions string is NULL\n");

    // Runs before the extension detection because it sets the hardware type and may force
    // extension switches that the detection reads.
    R_ApplyCardRules(glConfig.rendererString);
    GLW_InitExtensions();
    GLW_SaveDesktopGamma();
}

// Loads one driver and opens its window. False means the driver has been unloaded again, so
// StartOpenGL can go on to another name.
bool GLW_OpenDriver(const char *driverName) {
    char lower[256];
    K_strncpyz(lower, driverName, sizeof(lower));
    K_strlower(lower);
    // With r_maskMinidriver set, a driver of whatever name is handled as an ICD, so its pixel
    // format and buffer swaps go through the system functions.
    if (std::strstr(lower, "opengl32") || r_maskMinidriver->integer) {
        glConfig.driverType = DRVKIND_ICD;
    } else {
        ri.Printf(RPRINT_ALWAYS, "...assuming '%s' is a standalone driver\n", driverName);
        glConfig.driverType = std::strstr(lower, "3dfxvgl") ? DRVKIND_VOODOO : DRVKIND_STANDALONE;
    }
    setenv("FX_GLIDE_NO_SPLASH", "0", 1);

    if (!KGL_Load(lower)) {
        KGL_Unload();
        return false;
    }

    // The answer is 0 for success, 1 when fullscreen was refused and a plain window was opened
    // instead, and 2 when there is no usable window.
    int result = GLW_ApplyMode(lower, r_mode->integer, r_colorbits->integer, r_fullscreen->integer != 0);
    if (result != 0) {
        if (result == 1)
            ri.Printf(RPRINT_ALWAYS, "...WARNING: fullscreen unavailable in this mode\n");
        else
            ri.Printf(RPRINT_ALWAYS, "...WARNING: could not set the given mode (%d)\n", r_mode->integer);
        // A standalone driver gets no second try, and neither does a request that was already mode
        // 3, 16 bits and fullscreen, since the retry below would only repeat it. An ICD that
        // failed in mode 6 with 32 bits does go on to that retry.
        if (Standalone() || (r_colorbits->integer == 16 && r_fullscreen->integer && r_mode->integer == 3)) {
            KGL_Unload();
            return false;
        }
        result = GLW_ApplyMode(lower, 3, 16, true);
        if (result != 0) {
            if (result == 1)
                ri.Printf(RPRINT_ALWAYS, "...WARNING: fullscreen unavailable in this mode\n");
            else
                ri.Printf(RPRINT_ALWAYS, "...WARNING: could not set the given mode (%d)\n", 3);
            KGL_Unload();
            return false;
        }
    }
    // This driver kind counts as fullscreen even when r_fullscreen asked for a window.
    if (glConfig.driverType == DRVKIND_VOODOO)
        glConfig.fullscreen = 1;
    return true;
}

namespace {

// The fullscreen window on the display as it now is; when it cannot be made the desktop's
// settings come back.
bool CreateFullscreenWindow(const char *driverName, int colorBits) {
    if (GLW_CreateWindow(driverName, glConfig.width, glConfig.height, colorBits, true))
        return true;
    ri.Printf(RPRINT_ALWAYS, "...restoring display settings\n");
    RestoreDesktop();
    return false;
}

// The first display mode at least as large as the window, in 15 bits or more, that the display
// takes; answers the last change's code (a bad mode when none fits).
int ChangeToNextHigherMode() {
    // Takes modes in the order the system lists them, not sorted by size. For an 856x480 window,
    // 800x600 is passed over because it is too narrow, while 1024x768 is tried. glConfig keeps the
    // size asked for, so the window may end up smaller than the display.
    WglDisplayMode candidate{};
    int code = WGL_DISP_CHANGE_BADMODE;
    for (int i = 0; Wgl_EnumDisplaySettings(i, &candidate); i++) {
        if (candidate.width >= glConfig.width && candidate.height >= glConfig.height && candidate.bitsPerPixel >= 15) {
            code = Wgl_ChangeDisplaySettings(&candidate);
            if (code == WGL_DISP_CHANGE_SUCCESSFUL)
                break;
        }
    }
    return code;
}

}  // namespace

// Sets the display mode, then has the window made to match. Returns 0 when the request was met, 1
// when fullscreen became a window, and 2 when no window could be made or the user cancelled.
int GLW_ApplyMode(const char *driverName, int mode, int colorBits, bool fullscreen) {
    ri.Printf(RPRINT_ALWAYS, "...setting mode %d:", mode);
    // Writes straight into glConfig, from which the window and mode helpers below take their size.
    if (!R_LookupVideoMode(&glConfig.width, &glConfig.height, &glConfig.aspect, mode)) {
        ri.Printf(RPRINT_ALWAYS, " invalid mode\n");
        return 2;
    }
    ri.Printf(RPRINT_ALWAYS, " %d %d %s\n", glConfig.width, glConfig.height, fullscreen ? "FS" : "W");

    // Read before the display change below; GLW_CreateWindow uses them to place the window and as
    // the default colour depth.
    glw.desktopBitsPerPixel = Wgl_DesktopBitsPerPixel();
    glw.desktopWidth = Wgl_DesktopWidth();
    glw.desktopHeight = Wgl_DesktopHeight();

    if (glConfig.driverType == DRVKIND_VOODOO) {
        ri.Cvar_SetForced("r_stipplelines", "0");
        r_stipplelines->modified = 0;
    } else if ((glw.desktopBitsPerPixel < 15 || glw.desktopBitsPerPixel == 24) &&
               (colorBits == 0 || (!fullscreen && colorBits >= 15))) {
        // Asked only when the desktop's own depth would be used or a window of 15 bits or more is
        // wanted. On an 8-bit desktop a 16-bit window brings up the question, but 16-bit
        // fullscreen does not, because it changes the depth itself.
        if (W32_MessageBox(LOW_DEPTH_TEXT, "Low Desktop Color Depth", W32_MB_OKCANCEL | W32_MB_ICONWARNING) !=
            W32_IDOK)
            return 2;
    }

    if (fullscreen) {
        // Depth and refresh rate stay 0, meaning not asked for, unless the settings below fill
        // them in.
        WglDisplayMode request{glConfig.width, glConfig.height, 0, 0};
        if (r_displayRefresh->integer)
            request.frequency = r_displayRefresh->integer;
        if (colorBits) {
            if (glw.depthChangeAllowed) {
                request.bitsPerPixel = colorBits;
                ri.Printf(RPRINT_ALWAYS, "...using colorsbits of %d\n", colorBits);
            } else {
                ri.Printf(RPRINT_ALWAYS, "WARNING:...changing depth not supported on Win95 < pre-OSR 2.x\n");
            }
        } else {
            ri.Printf(RPRINT_ALWAYS, "...using desktop display depth of %d\n", glw.desktopBitsPerPixel);
        }

        // An earlier call already switched the display, so only the window step is run.
        if (glw.displayChanged) {
            ri.Printf(RPRINT_ALWAYS, "...already fullscreen, avoiding redundant CDS\n");
            if (!CreateFullscreenWindow(driverName, colorBits))
                return 2;
        } else {
            ri.Printf(RPRINT_ALWAYS, "...calling CDS: ");
            int code = Wgl_ChangeDisplaySettings(&request);
            // Remembered separately because code is overwritten by the second attempt; it picks
            // the spacing of the success line.
            bool retried = code != WGL_DISP_CHANGE_SUCCESSFUL;
            if (retried) {
                ri.Printf(RPRINT_ALWAYS, "failed, %s", DisplayChangeReason(code));
                ri.Printf(RPRINT_ALWAYS, "...trying next higher resolution:");
                code = ChangeToNextHigherMode();
            }
            if (code != WGL_DISP_CHANGE_SUCCESSFUL) {
                ri.Printf(RPRINT_ALWAYS, " failed, %s", DisplayChangeReason(code));
                ri.Printf(RPRINT_ALWAYS, "...restoring display settings\n");
                RestoreDesktop();
                glw.displayChanged = false;
                // This path returns before the common ending, so it has to record the windowed
                // state itself.
                glConfig.fullscreen = 0;
                if (!GLW_CreateWindow(driverName, glConfig.width, glConfig.height, colorBits, false))
                    return 2;
                return 1;
            }
            ri.Printf(RPRINT_ALWAYS, retried ? " ok\n" : "ok\n");
            if (!CreateFullscreenWindow(driverName, colorBits))
                return 2;
            // Set only once the window exists: when CreateFullscreenWindow fails it has already
            // put the desktop back.
            glw.displayChanged = true;
        }
    } else {
        if (glw.displayChanged)
            RestoreDesktop();
        glw.displayChanged = false;
        if (!GLW_CreateWindow(driverName, glConfig.width, glConfig.height, colorBits, false))
            return 2;
    }

    UpdateDisplayFrequency();
    glConfig.fullscreen = fullscreen ? 1 : 0;
    return 0;
}

// Works through class, window, device context, pixel format and GL context, skipping what glw
// shows as present. False means the device context has been released and the window destroyed, so
// a later call starts those steps afresh.
bool GLW_CreateWindow(const char *driverName, int width, int height, int colorBits, bool fullscreen) {
    if (!glw.classRegistered) {
        W32WindowClass windowClass{WINDOW_TITLE, nullptr, 1, 17};
        if (!W32_RegisterClass(windowClass))
            ri.Error(SEVERITY_FATAL, "GLW_CreateWindow: could not register window class");
        // GLimp_CloseWindow leaves this set, so a renderer restart does not register the class a
        // second time.
        glw.classRegistered = true;
        ri.Printf(RPRINT_ALWAYS, "...registered window class\n");
    }

    if (glw.window) {
        ri.Printf(RPRINT_ALWAYS, "...window already present, CreateWindowEx skipped\n");
    } else {
        uint32_t style, exStyle = 0;
        int x = 0, y = 0, w = width, h = height;
        // The 3dfxvgl driver gets a borderless topmost window even when windowed mode was asked
        // for.
        if (fullscreen || !K_strcasecmp(driverName, "3dfxvgl")) {
            style = W32_WS_POPUP | W32_WS_VISIBLE | W32_WS_SYSMENU;
            exStyle = W32_WS_EX_TOPMOST;
        } else {
            style = W32_WS_CAPTION | W32_WS_SYSMENU | W32_WS_VISIBLE;
            int left = 0, top = 0, right = width, bottom = height;
            // Grows the wanted drawing area to the outer window size, which can make left and top
            // negative. If a 640-wide area becomes -3 to 643, the window must be 646 wide.
            W32_AdjustWindowRect(&left, &top, &right, &bottom, style);
            w = right - left;
            h = bottom - top;
            ConsoleVar *xpos = ri.Cvar_Get("vid_xpos", "0", CVF_SAVED);
            ConsoleVar *ypos = ri.Cvar_Get("vid_ypos", "0", CVF_SAVED);
            x = xpos->integer < 0 ? 0 : xpos->integer;
            y = ypos->integer < 0 ? 0 : ypos->integer;
            // Pulled back onto the desktop only when it fits in both directions. With a desktop
            // 1024 wide, a window of 646 at x 500 would end at 1146, so x becomes 378.
            if (w < glw.desktopWidth && h < glw.desktopHeight) {
                if (x + w > glw.desktopWidth)
                    x = glw.desktopWidth - w;
                if (y + h > glw.desktopHeight)
                    y = glw.desktopHeight - h;
            }
        }
        glw.window = W32_CreateWindowEx(exStyle, WINDOW_TITLE, WINDOW_TITLE, style, x, y, w, h);
        if (!glw.window)
            ri.Error(SEVERITY_FATAL, "GLW_CreateWindow() - Couldn't create window");
        W32_ShowGameWindow(glw.window, true);
        W32_UpdateWindow(glw.window);
        ri.Printf(RPRINT_ALWAYS, "...created window@%d,%d (%dx%d)\n", x, y, w, h);
    }

    ri.Printf(RPRINT_ALWAYS, "Initializing OpenGL driver\n");
    if (!glw.dc) {
        ri.Printf(RPRINT_ALWAYS, "...getting DC: ");
        glw.dc = Wgl_GetDC(glw.window);
        if (!glw.dc) {
            ri.Printf(RPRINT_ALWAYS, "failed\n");
            DestroyWindow();
            return false;
        }
        ri.Printf(RPRINT_ALWAYS, "succeeded\n");
    }

    // Zero means choose for me. At 32-bit colour with r_depthbits 0 and r_stencilbits 8 the
    // request is 24 and 8; at 16-bit colour it is 16 and 0, as a depth below 24 bits rules out
    // stencil.
    if (colorBits == 0)
        colorBits = glw.desktopBitsPerPixel;
    int depthBits = r_depthbits->integer;
    if (depthBits == 0)
        depthBits = colorBits <= 16 ? 16 : 24;
    int stencilBits = r_stencilbits->integer;
    if (depthBits < 24)
        stencilBits = 0;

    if (!glw.pixelFormatSet) {
        WglPixelFormat request;
        GLW_FillPixelFormat(&request, colorBits, depthBits, stencilBits, r_stereo->integer != 0);
        int result = GLW_ChoosePFD(&request);
        // Only a format failure is worth a second try with no stencil and at most the desktop's
        // depth: on a 16-bit desktop, 32/24/8 becomes 16/24/0. It is skipped when r_colorbits
        // already equals the desktop depth and no stencil was asked for, as the same request would
        // fail again.
        if (result == 1 && !(r_colorbits->integer == glw.desktopBitsPerPixel && stencilBits == 0)) {
            GLW_FillPixelFormat(&request, colorBits < glw.desktopBitsPerPixel ? colorBits : glw.desktopBitsPerPixel,
                                depthBits, 0, r_stereo->integer != 0);
            result = GLW_ChoosePFD(&request);
        }
        if (result != 0) {
            if (result == 2) {
                ri.Printf(RPRINT_WARNING, "...failed hard\n");
            } else {
                // The device context belongs to the window, so it is released before the window is
                // destroyed.
                Wgl_ReleaseDC(glw.window, glw.dc);
                glw.dc = nullptr;
                ri.Printf(RPRINT_ALWAYS, "...failed to find an appropriate PIXELFORMAT\n");
            }
            if (glw.dc) {
                Wgl_ReleaseDC(glw.window, glw.dc);
                glw.dc = nullptr;
            }
            DestroyWindow();
            return false;
        }
        // GLW_FillPixelFormat set glConfig.stereo from the request alone; the format actually set
        // has the last word.
        if (!(request.flags & WGL_PFD_STEREO) && r_stereo->integer) {
            ri.Printf(RPRINT_ALWAYS, "...failed to select stereo pixel format\n");
            glConfig.stereo = 0;
        }
        // The request now holds the description of the format in use, so these are the real bits
        // and may differ from the settings.
        glConfig.colorBits = request.colorBits;
        glConfig.depthBits = request.depthBits;
        glConfig.stencilBits = request.stencilBits;
    }

    W32_SetForegroundWindow(glw.window);
    W32_FocusGameWindow(glw.window);
    return true;
}

// Also sets glConfig.stereo, which GLimp_ApplySwapInterval reads later.
void GLW_FillPixelFormat(WglPixelFormat *request, int colorBits, int depthBits, int stencilBits, bool stereo) {
    *request = {};
    request->size = sizeof(WglPixelFormat);
    request->version = 1;
    request->flags = WGL_PFD_DRAW_TO_WINDOW | WGL_PFD_SUPPORT_OPENGL | WGL_PFD_DOUBLEBUFFER;
    if (stereo) {
        ri.Printf(RPRINT_ALWAYS, "...attempting to use stereo\n");
        request->flags |= WGL_PFD_STEREO;
        glConfig.stereo = 1;
    } else {
        glConfig.stereo = 0;
    }
    request->pixelType = WGL_PFD_TYPE_RGBA;
    request->colorBits = static_cast<uint8_t>(colorBits);
    request->depthBits = static_cast<uint8_t>(depthBits);
    request->stencilBits = static_cast<uint8_t>(stencilBits);
    request->layerType = WGL_PFD_MAIN_PLANE;
}

// Picks and sets a pixel format, then creates the context and makes it current. Returns 0 on
// success, 1 when no format could be found or set, and 2 when the context failed, in which case
// GLW_CreateWindow does not retry.
int GLW_ChoosePFD(WglPixelFormat *request) {
    if (!glw.pixelFormatSet) {
        ri.Printf(RPRINT_ALWAYS, "...GLW_ChoosePFD( %d, %d, %d )\n", request->colorBits, request->depthBits,
                  request->stencilBits);
        static WglPixelFormat formats[MAX_PFDS];
        // A null format asks only for the number of formats.
        int count = DescribeFormat(1, nullptr);
        if (count > MAX_PFDS) {
            ri.Printf(RPRINT_WARNING, "...numPFDs > MAX_PFDS (%d > %d)\n", count, MAX_PFDS);
            count = MAX_PFDS;
        }
        ri.Printf(RPRINT_ALWAYS, "...%d PFDs found\n", count - 1);
        // Format numbers start at 1 and table slots at 0, hence the i - 1; this also leaves 0 free
        // to mean that no best format was found.
        for (int i = 1; i <= count; i++)
            DescribeFormat(i, &formats[i - 1]);

        bool verbose = r_verbose->integer != 0;
        bool stencilAsked = request->stencilBits != 0;
        int best = 0;
        for (int i = 1; i <= count; i++) {
            const WglPixelFormat &f = formats[i - 1];
            // Generic without the accelerated flag means the system's software renderer.
            bool generic = (f.flags & WGL_PFD_GENERIC_FORMAT) && !(f.flags & WGL_PFD_GENERIC_ACCELERATED);
            if (generic && !r_allowSoftwareGL->integer) {
                if (verbose)
                    ri.Printf(RPRINT_ALWAYS, "...PFD %d rejected, software acceleration\n", i);
                continue;
            }
            if (f.pixelType != WGL_PFD_TYPE_RGBA) {
                if (verbose)
                    ri.Printf(RPRINT_ALWAYS, "...PFD %d rejected, not RGBA\n", i);
                continue;
            }
            if ((f.flags & request->flags) != request->flags) {
                if (verbose)
                    ri.Printf(RPRINT_ALWAYS, "...PFD %d rejected, improper flags (%x instead of %x)\n", i, f.flags,
                              request->flags);
                continue;
            }
            // These are minimums, not exact matches: 16 bits of depth pass when 24 were asked for,
            // and stencil matters only if it was requested.
            if (f.depthBits < 15 || (stencilAsked && f.stencilBits < 4))
                continue;
            if (!best) {
                best = i;
                continue;
            }
            // Colour, depth and stencil are looked at in that order, and the first one in which
            // the current best misses the request decides alone. For 32/24/8, a best of 16/16/0
            // gives way to 32/16/0 on colour, that to 32/24/0 on depth, and that to 32/24/8 on
            // stencil.
            const WglPixelFormat &b = formats[best - 1];
            if (b.colorBits != request->colorBits) {
                if (f.colorBits == request->colorBits || f.colorBits > b.colorBits)
                    best = i;
            } else if (b.depthBits != request->depthBits) {
                if (f.depthBits == request->depthBits || f.depthBits > b.depthBits)
                    best = i;
            } else if (b.stencilBits != request->stencilBits) {
                // Extra stencil bits count as better only when stencil was asked for.
                if (f.stencilBits == request->stencilBits || (f.stencilBits > b.stencilBits && stencilAsked))
                    best = i;
            }
        }
        if (!best) {
            ri.Printf(RPRINT_ALWAYS, "...GLW_ChoosePFD failed\n");
            return 1;
        }
        const WglPixelFormat &chosen = formats[best - 1];
        if (chosen.flags & WGL_PFD_GENERIC_FORMAT) {
            if (chosen.flags & WGL_PFD_GENERIC_ACCELERATED) {
                ri.Printf(RPRINT_ALWAYS, "...MCD acceleration found\n");
            } else if (!r_allowSoftwareGL->integer) {
                ri.Printf(RPRINT_ALWAYS, "...no hardware acceleration found\n");
                ri.Printf(RPRINT_ALWAYS, "...GLW_ChoosePFD failed\n");
                return 1;
            } else {
                ri.Printf(RPRINT_ALWAYS, "...using software emulation\n");
            }
        } else {
            ri.Printf(RPRINT_ALWAYS, "...hardware acceleration found\n");
        }

        *request = chosen;
        ri.Printf(RPRINT_ALWAYS, "...PIXELFORMAT %d selected\n", best);
        if (Standalone()) {
            if (!kwglSetPixelFormat || !kwglSetPixelFormat(glw.dc, best, request)) {
                ri.Printf(RPRINT_ALWAYS, "...kwglSetPixelFormat failed\n");
                return 1;
            }
        } else if (!Wgl_SetPixelFormat(glw.dc, best, request)) {
            ri.Printf(RPRINT_ALWAYS, "...SetPixelFormat failed\n");
            return 1;
        }
        // The set format may report its real bits now.
        DescribeFormat(best, request);
        // Set only after success. Windows lets a window's pixel format be set just once, so later
        // calls must go straight to the context.
        glw.pixelFormatSet = true;
    }

    if (glw.context)
        return 0;
    ri.Printf(RPRINT_ALWAYS, "...creating GL context: ");
    glw.context = kwglCreateContext ? kwglCreateContext(glw.dc) : nullptr;
    if (!glw.context) {
        ri.Printf(RPRINT_ALWAYS, "failed\n");
        return 2;
    }
    ri.Printf(RPRINT_ALWAYS, "succeeded\n");
    ri.Printf(RPRINT_ALWAYS, "...making context current: ");
    if (!kwglMakeCurrent || !kwglMakeCurrent(glw.dc, glw.context)) {
        // Deleted and cleared so that a later attempt creates a new context instead of taking this
        // one as ready.
        kwglDeleteContext(glw.context);
        glw.context = nullptr;
        ri.Printf(RPRINT_ALWAYS, "failed\n");
        return 2;
    }
    ri.Printf(RPRINT_ALWAYS, "succeeded\n");
    return 0;
}

// Must run on the thread that holds the context. The mark is cleared even when the interval cannot
// be sent, which is the case in stereo or without the extension, so the test is not repeated each
// frame.
void GLimp_ApplySwapInterval() {
    if (r_swapInterval->modified) {
        r_swapInterval->modified = 0;
        if (!glConfig.stereo && kwglSwapIntervalEXT)
            kwglSwapIntervalEXT(r_swapInterval->integer);
    }
}

void GLimp_EndFrame() {
    // A changed swap interval clears the setting's flag: the main thread applies it while it
    // holds the context (between the render thread's lists).
    if (!GLimp_OnRenderThread())
        GLimp_ApplySwapInterval();
    // Drawing to the front buffer is already visible, so there is nothing to swap.
    if (K_strcasecmp(r_drawBuffer->string, "GL_FRONT") != 0) {
        if (Standalone()) {
            if (!kwglSwapBuffers || !kwglSwapBuffers(glw.dc))
                ri.Error(SEVERITY_FATAL, "GLimp_EndFrame() - SwapBuffers() failed!\n");
        } else {
            Wgl_SwapBuffers(glw.dc);
        }
    }
    // The switch sets a console variable and opens or closes a file: the render thread leaves
    // it to the main thread.
    if (GLimp_OnRenderThread())
        GLimp_LogSwitchDue();
    else
        KGL_SetLogging(r_logFile->integer);
}

void GLimp_WriteLog(const char *text) { KGL_WriteLog(text); }

// Takes things down in the reverse order of their making: the context goes before its device
// context, that before the window, and the driver is unloaded only after the last kwgl call. Does
// nothing when kwglMakeCurrent is not loaded.
void GLimp_CloseWindow() {
    if (!kwglMakeCurrent)
        return;
    ri.Printf(RPRINT_ALWAYS, "Shutting down OpenGL subsystem\n");
    // Done first, while the window, device context and context still exist.
    GLW_RestoreDesktopGamma();
    if (glw.context) {
        bool released = kwglMakeCurrent(nullptr, nullptr);
        ri.Printf(RPRINT_ALWAYS, "...wglMakeCurrent( NULL, NULL ): %s\n", released ? "success" : "failed");
        bool deleted = kwglDeleteContext(glw.context);
        ri.Printf(RPRINT_ALWAYS, "...deleting GL context: %s\n", deleted ? "success" : "failed");
        glw.context = nullptr;
    }
    if (glw.dc) {
        bool released = Wgl_ReleaseDC(glw.window, glw.dc);
        ri.Printf(RPRINT_ALWAYS, "...releasing DC: %s\n", released ? "success" : "failed");
        glw.dc = nullptr;
    }
    if (glw.window) {
        ri.Printf(RPRINT_ALWAYS, "...destroying window\n");
        DestroyWindow();
    }
    glw.pixelFormatSet = false;
    KGL_CloseLogFile();
    // The desktop mode returns only if this layer changed it, and after the fullscreen window is
    // gone.
    if (glw.displayChanged) {
        ri.Printf(RPRINT_ALWAYS, "...resetting display\n");
        RestoreDesktop();
        glw.displayChanged = false;
    }
    KGL_Unload();
    // Both records describe the driver just unloaded; the zeroed state cache keeps the next
    // context from being compared with settings it never received.
    glConfig = {};
    glState = {};
}

// Resizes the live window, and the display too when it was switched for fullscreen. Returns 0 with
// the old mode kept if the mode is unknown, there is no window or a change is refused.
int GLimp_ApplyVideoMode(int mode) {
    GLDriverInfo saved = glConfig;
    int width, height;
    float aspect;
    // Looked up into locals, so glConfig still describes the real window until the resize has
    // worked.
    if (!R_LookupVideoMode(&width, &height, &aspect, mode) || !glw.window)
        return 0;
    int oldWidth = glConfig.width, oldHeight = glConfig.height;
    if (!W32_SetWindowPos(glw.window, false, 0, 0, width, height, true))
        return 0;
    glConfig.width = width;
    glConfig.height = height;
    glConfig.aspect = aspect;
    if (glw.displayChanged) {
        WglDisplayMode request{width, height, 0, r_displayRefresh->integer};
        if (Wgl_ChangeDisplaySettings(&request) != WGL_DISP_CHANGE_SUCCESSFUL) {
            // The window was already resized, so both the record and the window are put back to
            // the old size.
            glConfig = saved;
            W32_SetWindowPos(glw.window, false, 0, 0, oldWidth, oldHeight, true);
            return 0;
        }
    }
    UpdateDisplayFrequency();
    glimpInputSeam.RecaptureMouse();
    return 1;
}

// Switches the live window between fullscreen and windowed. When it is already in the wanted
// state, only the frequency update and the mouse recapture run, and the answer is still 1.
int GLimp_ApplyFullscreen(int on) {
    if (!glw.window)
        return 0;
    if (on && !glConfig.fullscreen) {
        WglDisplayMode request{glConfig.width, glConfig.height, 0, r_displayRefresh->integer};
        // The display is changed before the window, so a refusal returns with the window and
        // glConfig untouched.
        if (Wgl_ChangeDisplaySettings(&request) != WGL_DISP_CHANGE_SUCCESSFUL)
            return 0;
        W32_SetWindowStyle(glw.window, W32_WS_POPUP | W32_WS_VISIBLE | W32_WS_SYSMENU, W32_WS_EX_TOPMOST);
        // Sized one pixel short first, for example 639x479 and then 640x480, so that the second
        // call is a real size change even when the window already had the final size.
        W32_SetWindowPos(glw.window, true, 0, 0, glConfig.width - 1, glConfig.height - 1, false);
        W32_SetWindowPos(glw.window, true, 0, 0, glConfig.width, glConfig.height, false);
        glw.displayChanged = true;
        glConfig.fullscreen = 1;
    } else if (!on && glConfig.fullscreen) {
        glw.displayChanged = false;
        glConfig.fullscreen = 0;
        W32_SetWindowStyle(glw.window, W32_WS_CAPTION | W32_WS_SYSMENU | W32_WS_VISIBLE, 0);
        RestoreDesktop();
        // The same two-step sizing as on the way in, now after the desktop mode is back, with the
        // frame style already set.
        W32_SetWindowPos(glw.window, false, 0, 0, glConfig.width - 1, glConfig.height - 1, true);
        W32_SetWindowPos(glw.window, false, 0, 0, glConfig.width, glConfig.height, true);
    }
    UpdateDisplayFrequency();
    // The window's place or size may have changed, so the input layer has to capture the mouse
    // again.
    glimpInputSeam.RecaptureMouse();
    return 1;
}

// The system driver's WGL calls on SDL2: contexts, making them current, extension functions.
#include "compat/wgl/wgl.h"

#include "compat/win32/win32_window.h"
#include "core/console/common.h"

#include <SDL2/SDL.h>

#include <cstring>

// Keeps WGL's notion of contexts on top of SDL: a record pairs an SDL GL context with the DC it
// was created for, and two thread-local pointers tell which record and DC are current on the
// calling thread. Wgl_SetPixelFormat must have given the DC's window an SDL surface before a
// context can be created or made current. The first creation on that DC takes over the context
// made while the format was set. Extension lookup for GL names then needs a current context.
// Layer-plane, palette, font and list-sharing calls report themselves once and fail, while
// pixel-format and swap calls go straight to the GDI side.
struct WglContextRecord {
    SDL_GLContext context = nullptr;
    WglDC dc = nullptr;
};

// Ownership passes to the caller; null when the waiting context belongs to another DC or was
// already taken.
SDL_GLContext Wgl_TakeProbeContext(WglDC dc);

namespace {

// SDL binds a context per thread, so this mirror is per thread too and has to change along with
// each SDL_GL_MakeCurrent made here.
thread_local WglContextRecord *currentContext = nullptr;
thread_local WglDC currentDC = nullptr;
// The last interval asked for, kept even when no context was current to take it.
int swapInterval = 0;

// WGL extensions this stand-in offers itself.
constexpr const char *WGL_EXTENSIONS = "WGL_EXT_swap_control";

// Extension functions and the extension that must be listed for them to be handed out.
struct ExtensionFunction {
    const char *name;
    const char *extension;
};
// A name missing from this table is never handed out. The 3DFX gamma names are recognised but
// refused, because WGL_EXTENSIONS does not list their extension.
constexpr ExtensionFunction EXTENSION_FUNCTIONS[] = {
    {"glMultiTexCoord2fARB", "GL_ARB_multitexture"},
    {"glActiveTextureARB", "GL_ARB_multitexture"},
    {"glClientActiveTextureARB", "GL_ARB_multitexture"},
    {"glLockArraysEXT", "GL_EXT_compiled_vertex_array"},
    {"glUnlockArraysEXT", "GL_EXT_compiled_vertex_array"},
    {"wglSwapIntervalEXT", "WGL_EXT_swap_control"},
    {"wglGetDeviceGammaRamp3DFX", "WGL_3DFX_gamma_control"},
    {"wglSetDeviceGammaRamp3DFX", "WGL_3DFX_gamma_control"},
};

// Matches whole space-separated words only: a bare strstr would find "GL_EXT_texture" inside
// "GL_EXT_texture3D". A null list contains nothing.
bool ListedIn(const char *list, const char *word) {
    if (!list)
        return false;
    size_t length = std::strlen(word);
    // After a partial hit the search resumes one character further on, since the whole word may
    // still follow.
    for (const char *at = std::strstr(list, word); at; at = std::strstr(at + 1, word)) {
        // at[-1] is read only when the hit is not at the start of the list.
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == 0 || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// Prints once per name, so a caller that retries every frame does not flood the console. The table
// remembers 32 names; names beyond that are printed each time.
void Unsupported(const char *name) {
    static char reported[32][40];
    static int count = 0;
    for (int i = 0; i < count; i++) {
        if (std::strcmp(reported[i], name) == 0)
            return;
    }
    // The static array starts zeroed and one byte is held back from the copy, so the stored name
    // stays terminated.
    if (count < 32)
        std::strncpy(reported[count++], name, sizeof(reported[0]) - 1);
    Com_DevPrint("%s() not available on this platform\n", name);
}

}  // namespace

bool Wgl_wglCopyContext(WglContext, WglContext, unsigned) {
    Unsupported("wglCopyContext");
    return false;
}

WglContext Wgl_wglCreateContext(WglDC dc) {
    SDL_Window *surface = W32_WindowSurface(Wgl_WindowOfDC(dc));
    if (!surface)
        return nullptr;
    // Only the first creation after the format was set finds a context here; later ones on the
    // same DC make their own.
    SDL_GLContext context = Wgl_TakeProbeContext(dc);
    if (!context) {
        context = SDL_GL_CreateContext(surface);
        if (!context)
            return nullptr;
        // SDL makes a new context current, whereas wglCreateContext only creates it. The thread is
        // left with none current, and the mirror is cleared to agree.
        SDL_GL_MakeCurrent(nullptr, nullptr);
        currentContext = nullptr;
        currentDC = nullptr;
    }
    auto *record = new WglContextRecord;
    record->context = context;
    record->dc = dc;
    return record;
}

WglContext Wgl_wglCreateLayerContext(WglDC, int) {
    Unsupported("wglCreateLayerContext");
    return nullptr;
}

bool Wgl_wglDeleteContext(WglContext context) {
    if (!context)
        return false;
    // Unbinding first keeps currentContext from pointing at the record freed below.
    if (currentContext == context) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        currentContext = nullptr;
        currentDC = nullptr;
    }
    SDL_GL_DeleteContext(context->context);
    delete context;
    return true;
}

bool Wgl_wglDescribeLayerPlane(WglDC, int, int, unsigned, void *) {
    Unsupported("wglDescribeLayerPlane");
    return false;
}

WglContext Wgl_wglGetCurrentContext() { return currentContext; }
WglDC Wgl_wglGetCurrentDC() { return currentDC; }

int Wgl_wglGetLayerPaletteEntries(WglDC, int, int, int, uint32_t *) {
    Unsupported("wglGetLayerPaletteEntries");
    return 0;
}

// Answers for listed extension functions only. Core GL names give null here, as they are looked up
// through Wgl_GetProcAddress on the library.
void *Wgl_wglGetProcAddress(const char *name) {
    if (!name)
        return nullptr;
    for (const ExtensionFunction &function : EXTENSION_FUNCTIONS) {
        if (std::strcmp(function.name, name) != 0)
            continue;
        if (std::strncmp(function.extension, "WGL_", 4) == 0) {
            if (!ListedIn(WGL_EXTENSIONS, function.extension))
                return nullptr;
            if (std::strcmp(name, "wglSwapIntervalEXT") == 0)
                return reinterpret_cast<void *>(&Wgl_wglSwapIntervalEXT);
            return nullptr;
        }
        // The extension check decides, not the address: a GL loader may return a non-null address
        // for a function the driver does not support.
        if (!currentContext || !SDL_GL_ExtensionSupported(function.extension))
            return nullptr;
        return SDL_GL_GetProcAddress(name);
    }
    return nullptr;
}

bool Wgl_wglMakeCurrent(WglDC dc, WglContext context) {
    // A null context means release, and dc is then ignored.
    if (!context) {
        if (SDL_GL_MakeCurrent(nullptr, nullptr) != 0)
            return false;
        currentContext = nullptr;
        currentDC = nullptr;
        return true;
    }
    SDL_Window *surface = W32_WindowSurface(Wgl_WindowOfDC(dc));
    // The mirror changes only after SDL succeeds, so a failed call leaves the previous context
    // recorded as current.
    if (!surface || SDL_GL_MakeCurrent(surface, context->context) != 0)
        return false;
    currentContext = context;
    currentDC = dc;
    return true;
}

bool Wgl_wglRealizeLayerPalette(WglDC, int, bool) {
    Unsupported("wglRealizeLayerPalette");
    return false;
}

int Wgl_wglSetLayerPaletteEntries(WglDC, int, int, int, const uint32_t *) {
    Unsupported("wglSetLayerPaletteEntries");
    return 0;
}

bool Wgl_wglShareLists(WglContext, WglContext) {
    Unsupported("wglShareLists");
    return false;
}

bool Wgl_wglSwapLayerBuffers(WglDC dc, unsigned) { return Wgl_SwapBuffers(dc); }

bool Wgl_wglUseFontBitmapsA(WglDC, uint32_t, uint32_t, uint32_t) {
    Unsupported("wglUseFontBitmapsA");
    return false;
}

bool Wgl_wglUseFontOutlinesA(WglDC, uint32_t, uint32_t, uint32_t, float, float, int, void *) {
    Unsupported("wglUseFontOutlinesA");
    return false;
}

// These forward to the GDI versions, so both sets of names see the same format stored on the DC.
int Wgl_wglChoosePixelFormat(WglDC dc, const WglPixelFormat *request) { return Wgl_ChoosePixelFormat(dc, request); }
int Wgl_wglDescribePixelFormat(WglDC dc, int index, unsigned size, WglPixelFormat *format) {
    return Wgl_DescribePixelFormat(dc, index, size, format);
}
int Wgl_wglGetPixelFormat(WglDC dc) { return Wgl_GetPixelFormat(dc); }
bool Wgl_wglSetPixelFormat(WglDC dc, int index, const WglPixelFormat *format) {
    return Wgl_SetPixelFormat(dc, index, format);
}
bool Wgl_wglSwapBuffers(WglDC dc) { return Wgl_SwapBuffers(dc); }

// With no current context the interval is only recorded, as SDL applies it to the current one.
bool Wgl_wglSwapIntervalEXT(int interval) {
    swapInterval = interval;
    if (currentContext)
        SDL_GL_SetSwapInterval(interval);
    return true;
}

int Wgl_SwapInterval() { return swapInterval; }

// GL binding layer: the call pointers, the driver table, loading and unloading.
#include "renderer/gl/kgl.h"

#include "renderer/gl/gl_testing.h"
#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include "core/text/shared_string.h"

#include <cstring>

// Keeps the renderer's GL and WGL function pointers in step with one driver library loaded at run
// time. The .def lists are expanded several times with different macros, so defining, resolving
// and clearing the pointers all follow the same set of names. KGL_Load opens the library, fills
// the driver table and the call pointers, and applies the logging setting last; KGL_Unload frees
// the library and nulls the call pointers. The library handle is the shared state that
// KGL_IsLoaded reports.
#define GL_FUNC(ret, name, params, args) ret(*k##name) params = nullptr;
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC

#define WGL_FUNC(ret, name, params) ret(*k##name) params = nullptr;
#include "compat/wgl/wgl_functions.def"
#undef WGL_FUNC

KGLDriverTable KGL_DriverEntries;

void (*kglMultiTexCoord2fARB)(GLenum, GLfloat, GLfloat) = nullptr;
void (*kglActiveTextureARB)(GLenum) = nullptr;
void (*kglClientActiveTextureARB)(GLenum) = nullptr;
void (*kglLockArraysEXT)(GLint, GLsizei) = nullptr;
void (*kglUnlockArraysEXT)() = nullptr;
bool (*kwglSwapIntervalEXT)(int) = nullptr;
bool (*kwglGetDeviceGammaRamp3DFX)(WglDC, void *) = nullptr;
bool (*kwglSetDeviceGammaRamp3DFX)(WglDC, void *) = nullptr;

namespace {

constexpr int SYSTEM_DIR_SIZE = 1024;

void *driverLibrary = nullptr;

// T is deduced as the pointer's function type, so the untyped address is cast to the exact
// signature declared in the .def list.
template <typename T>
void Resolve(T *&pointer, void *library, const char *name) {
    pointer = reinterpret_cast<T *>(Wgl_GetProcAddress(library, name));
}

// Leaves KGL_DriverEntries and the extension pointers alone; the next KGL_Load overwrites them.
void ClearCallPointers() {
#define GL_FUNC(ret, name, params, args) k##name = nullptr;
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC
#define WGL_FUNC(ret, name, params) k##name = nullptr;
#include "compat/wgl/wgl_functions.def"
#undef WGL_FUNC
}

}  // namespace

bool KGL_Load(const char *driverName) {
    char systemDir[SYSTEM_DIR_SIZE];
    K_strncpyz(systemDir, Wgl_SystemDirectory(), sizeof(systemDir));
    ri.Printf(RPRINT_ALWAYS, "...initializing KGL\n");

    if (std::strstr(driverName, "3dfxvgl")) {
        // Glide is only a presence test and stays loaded.
        if (!Wgl_LoadLibrary("Glide3X")) {
            ri.Printf(RPRINT_ALWAYS, "...WARNING: missing Glide installation, assuming no 3Dfx available\n");
            return false;
        }
    }

    // This path is only for the console message; the load below gets driverName unchanged.
    char shownPath[SYSTEM_DIR_SIZE];
    if (driverName[0] == '!')
        K_strncpyz(shownPath, driverName, sizeof(shownPath));
    else
        Com_sprintf(shownPath, sizeof(shownPath), "%s\\%s", systemDir, driverName);
    ri.Printf(RPRINT_ALWAYS, "...calling LoadLibrary( '%s.dll' ): ", shownPath);

    driverLibrary = Wgl_LoadLibrary(driverName);
    if (!driverLibrary) {
        ri.Printf(RPRINT_ALWAYS, "failed\n");
        return false;
    }
    ri.Printf(RPRINT_ALWAYS, "succeeded\n");

    // A driver lacking any GL 1.1 entry point is refused here, so that the fallback chain tries
    // the next driver instead of the renderer calling through a null pointer later.
    const char *missing = nullptr;
// For glBegin this fills KGL_DriverEntries.glBegin and points kglBegin at the same address. Only
// the first absent name is kept for the warning.
#define GL_FUNC(ret, name, params, args)                                    \
    Resolve(KGL_DriverEntries.name, driverLibrary, #name);                  \
    k##name = KGL_DriverEntries.name;                                       \
    if (!KGL_DriverEntries.name && !missing)                                \
        missing = #name;
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC
// An absent WGL function does not refuse the driver; its pointer is just null.
#define WGL_FUNC(ret, name, params) Resolve(k##name, driverLibrary, #name);
#include "compat/wgl/wgl_functions.def"
#undef WGL_FUNC
    if (missing) {
        ri.Printf(RPRINT_ALWAYS, "...WARNING: the driver lacks %s, not using it\n", missing);
        return false;
    }

    // KGL_Unload does not reset these, so addresses from an earlier driver would otherwise outlive
    // it.
    kglMultiTexCoord2fARB = nullptr;
    kglActiveTextureARB = nullptr;
    kglClientActiveTextureARB = nullptr;
    kglLockArraysEXT = nullptr;
    kglUnlockArraysEXT = nullptr;
    kwglSwapIntervalEXT = nullptr;
    kwglGetDeviceGammaRamp3DFX = nullptr;
    kwglSetDeviceGammaRamp3DFX = nullptr;

    // Must follow the resolving above, which points the kgl pointers straight at the driver.
    KGL_SetLogging(r_logFile ? r_logFile->integer : 0);
    return true;
}

void KGL_Unload() {
    ri.Printf(RPRINT_ALWAYS, "...shutting down KGL\n");
    if (driverLibrary) {
        ri.Printf(RPRINT_ALWAYS, "...unloading OpenGL DLL\n");
        Wgl_FreeLibrary(driverLibrary);
    }
    driverLibrary = nullptr;
    ClearCallPointers();
}

// Also true after KGL_Load refuses a driver for a missing entry point, until KGL_Unload runs.
bool KGL_IsLoaded() { return driverLibrary != nullptr; }

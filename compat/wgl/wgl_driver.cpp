// Driver libraries by allow-list: names map to known libraries, never to paths.
#include "compat/wgl/wgl.h"

#include "compat/wgl/wgl_testing.h"
#include "core/console/common.h"
#include "core/text/shared_string.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns driver names into library handles and looks up functions in them. A name is lower-cased
// and compared first with the drivers added by Wgl_AddDriver, then with "opengl32"; anything else
// gives null, so the caller's text never reaches dlopen as a path. The system driver is
// represented by the address of a marker object, which the lookup and free calls test for before
// treating a handle as one from dlopen.
constexpr const char *SYSTEM_GL_LIBRARY = "libGL.so.1";

struct DriverName {
    std::string name;  // lower case
    std::string path;  // empty: names nothing here
};

struct DriverState {
    std::vector<DriverName> added;
    void *systemLibrary = nullptr;  // kept loaded: Mesa leaks when it is unloaded
    // Loads less frees of the system driver; it does not decide when the library is unloaded.
    int systemOpens = 0;
} wglDrivers;

// Marker handle of the system driver: its GL names come from libGL.so.1, its WGL names from here.
struct SystemDriverHandle {
    // Only the object's address matters, to tell the system driver from dlopen handles.
    int unused;
} systemHandle;

// Null becomes an empty string, which matches no driver. The cast to unsigned char is needed
// because tolower is undefined for negative char values.
std::string Lower(const char *text) {
    std::string out = text ? text : "";
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Dots and slashes are refused, so neither "opengl32.dll" nor a path can be registered as a name.
bool IsPlainWord(const std::string &name) {
    if (name.empty())
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    }
    return true;
}

struct WglName {
    const char *name;
    void *address;
};

// Each WGL_FUNC entry becomes a pair of its name and the address of the Wgl_ function, so a
// function in the .def file must be defined or the link fails.
const WglName SYSTEM_WGL_NAMES[] = {
#define WGL_FUNC(ret, name, params) {#name, reinterpret_cast<void *>(&Wgl_##name)},
#include "compat/wgl/wgl_functions.def"
#undef WGL_FUNC
};

}  // namespace

bool Wgl_AddDriver(const char *name, const char *path) {
    std::string lower = Lower(name);
    if (!IsPlainWord(lower) || !path || !path[0])
        return false;
    // Adding a name again replaces its path instead of making a second entry.
    for (DriverName &entry : wglDrivers.added) {
        if (entry.name == lower) {
            entry.path = path;
            return true;
        }
    }
    wglDrivers.added.push_back({lower, path});
    return true;
}

void Wgl_ResetDrivers() { wglDrivers.added.clear(); }

const char *Wgl_SystemDirectory() { return "/usr/lib"; }

void *Wgl_LoadLibrary(const char *name) {
    std::string lower = Lower(name);
    // Added drivers are searched first, so a test can put its own library in place of "opengl32".
    for (const DriverName &entry : wglDrivers.added) {
        if (entry.name == lower)
            return dlopen(entry.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (lower == "opengl32") {
        // Opened on the first request and reused afterwards. RTLD_GLOBAL lets libraries loaded
        // later resolve against its symbols.
        if (!wglDrivers.systemLibrary)
            wglDrivers.systemLibrary = dlopen(SYSTEM_GL_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (!wglDrivers.systemLibrary)
            return nullptr;
        wglDrivers.systemOpens++;
        return &systemHandle;
    }
    // "3dfxvgl", "glide3x" and every other name: no such library on this platform.
    return nullptr;
}

void *Wgl_GetProcAddress(void *library, const char *name) {
    if (!library || !name)
        return nullptr;
    if (library == &systemHandle) {
        // The WGL names must be tried before dlsym, so that they reach the SDL-backed functions;
        // other names come from the real library.
        for (const WglName &entry : SYSTEM_WGL_NAMES) {
            if (std::strcmp(entry.name, name) == 0)
                return entry.address;
        }
        return dlsym(wglDrivers.systemLibrary, name);
    }
    return dlsym(library, name);
}

bool Wgl_FreeLibrary(void *library) {
    if (!library)
        return false;
    // The marker did not come from dlopen and must not reach dlclose. The count stops at zero and
    // the library stays loaded.
    if (library == &systemHandle) {
        if (wglDrivers.systemOpens > 0)
            wglDrivers.systemOpens--;
        return true;
    }
    return dlclose(library) == 0;
}

// The renderer suites' stand-in client.
#include "compat/wgl/wgl_testing.h"
#include "tests/renderer/renderer_test_env.h"
#include "client/cl_renderer_imports.h"
#include "tests/support/quiet_kernel.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace renderer_test {

// A test can also put entries in directly, to stand for files that were there before; MemReadQuiet
// finds both kinds by exact name.
std::map<std::string, std::vector<uint8_t>> writtenFiles;
bool failFileWrites = false;
std::vector<std::string> executedText;
int renderStats[6];

namespace {

// Leaves by throwing, so control never returns to the renderer code that raised the error. The
// text is cut at 4095 characters, and the exception holds its own copy of it.
[[noreturn]] void Error(int severity, const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw RendererError{severity, text};
}

// Time moves on by one with each call, from 0, so it depends on how often it is asked for and not
// on the machine's speed.
int Milliseconds() {
    static int fake = 0;
    return fake++;
}

// Opening by handle reports every file as missing, even one held in writtenFiles; only
// MemReadQuiet looks there.
int MemOpen(const char *, FileHandle *out, bool, bool) {
    *out = 0;
    return -1;
}
int MemRead(void *, int, FileHandle) { return 0; }
void MemClose(FileHandle) {}
int MemSeek(FileHandle, int, FsOrigin) { return -1; }
int MemPack(const char *) { return 0; }
int MemReadQuiet(const char *name, void **buffer) {
    auto found = writtenFiles.find(name);
    if (found == writtenFiles.end())
        return -1;
    // With a null buffer only the length is wanted. Otherwise the caller owns the malloc'ed copy
    // and gives it back through MemFree.
    if (buffer) {
        *buffer = std::malloc(found->second.size() + 1);
        std::memcpy(*buffer, found->second.data(), found->second.size());
    }
    return static_cast<int>(found->second.size());
}
void MemFree(void *buffer) { std::free(buffer); }
char **MemGather(const char *, const char *, int *count) {
    *count = 0;
    return nullptr;
}
void MemRelease(char **) {}
void MemWrite(const char *name, const void *buffer, int length) {
    if (failFileWrites)
        return;  // a full disk: the writer leaves no file and says nothing to its caller
    auto *bytes = static_cast<const uint8_t *>(buffer);
    writtenFiles[name].assign(bytes, bytes + length);
}

void ExecuteText(int when, const char *text) {
    // Recorded before it runs, so the entry is there even if the command throws.
    executedText.emplace_back(text);
    Cbuf_ExecuteText(when, text);
}

void Stats(int a, int b, int c, int d, int e, int f) {
    int values[6] = {a, b, c, d, e, f};
    std::memcpy(renderStats, values, sizeof(values));
}

void *fakeLibrary = nullptr;

}  // namespace

RendererImports MakeImports(bool realFiles) {
    // The client's own table is the base; the slots not replaced below still reach the engine.
    RendererImports imports = CL_RendererImports();
    imports.Error = Error;
    imports.Milliseconds = Milliseconds;
    imports.Cbuf_ExecuteText = ExecuteText;
    imports.SetRenderStats = Stats;
    if (!realFiles) {
        imports.FS_FOpenFileRead = MemOpen;
        imports.FS_Read = MemRead;
        imports.FS_CloseHandle = MemClose;
        imports.FS_Seek = MemSeek;
        imports.FS_PackContains = MemPack;
        imports.FS_ReadFileQuiet = MemReadQuiet;
        imports.FS_FreeFile = MemFree;
        imports.FS_GatherFiles = MemGather;
        imports.FS_ReleaseFileList = MemRelease;
        imports.FS_WriteFile = MemWrite;
    }
    return imports;
}

void StartKernel() {
    static bool started = false;
    if (started)
        return;
    started = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless a display is asked for
    test_support::StartQuietKernel();
    Cvar_Get("developer", "1", 0);
    Cvar_SetForced("developer", "1");
    Wgl_AddDriver("fakegl", FAKEGL_PATH);
    Wgl_AddDriver("fakegl_missing", FAKEGL_MISSING_PATH);
    // dlopen gives the same loaded instance for the same file, so this handle reaches the state
    // that the driver writes to, and holding it keeps that state when the driver is released.
    fakeLibrary = dlopen(FAKEGL_PATH, RTLD_NOW | RTLD_LOCAL);
    WglDisplayMode modes[] = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}};
    Wgl_SetDisplayModes(modes, 3, {1024, 768, 32, 60});
}

// Needs StartKernel first, which sets the library handle.
FakeGLControl &Fake() {
    auto control = reinterpret_cast<FakeGLControl *(*)()>(dlsym(fakeLibrary, "FakeGL_Control"));
    return *control();
}

void Set(const char *name, const char *value) {
    Cvar_Get(name, value, 0);
    Cvar_SetForced(name, value);
}

}  // namespace renderer_test

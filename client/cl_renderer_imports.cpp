// The one place the renderer's service table is filled from the engine's own routines.
#include "client/cl_renderer_imports.h"

#include "collision/cm_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "tiki/tiki_public.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The size includes the terminating null, so Print and Error each keep at most 4095 characters of
// a message and drop the rest.
constexpr int PRINT_TEXT = 4096;   // the renderer's text is formatted into this many characters

// Level 0 always prints; 1 and 3 only when developer is set; 2 only when developer is 2.
void Print(int level, const char *format, ...) {
    char text[PRINT_TEXT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Looked up on every call, so a changed value counts from the next message on. Until the
    // variable exists it counts as 0, and only RPRINT_ALWAYS text gets through.
    ConsoleVar *developer = Cvar_Lookup("developer");
    int dev = developer ? developer->integer : 0;
    if (level == RPRINT_ALWAYS)
        Com_Print("%s", text);
    else if ((level == RPRINT_DEVELOPER || level == RPRINT_WARNING) && dev)
        Com_DevPrint("%s", text);
    else if (level == RPRINT_VERBOSE && dev == 2)
        Com_DevPrint("%s", text);
}

void Error(int severity, const char *format, ...) {
    char text[PRINT_TEXT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it, say from a file name, is
    // not read as a format again. The severity is cast without a range check, so the renderer's
    // numbers must match ErrorSeverity.
    Com_RaiseError(static_cast<ErrorSeverity>(severity), "%s", text);
}

int Milliseconds() { return sysSeam.ClockMsec(); }

// Static blocks live until the renderer frees them all at its shutdown; the others per level.
void FreeAll() { Z_FreeTagBlocks(ZONE_STATIC_RENDERER); }
// The tag is the one FreeAll passes to the zone, so one call there releases these blocks together
// and pointers to them must not be used afterwards.
void *AllocCleared(int size) {
    void *block = Z_TagMalloc(size, ZONE_STATIC_RENDERER);
    std::memset(block, 0, size);
    return block;
}
// Unlike AllocCleared, this does no clearing of its own, so the caller must set the contents
// before reading them.
void *Alloc(int size) { return Z_TagMalloc(size, ZONE_RENDERER); }
void FreeMemory(void *block) { Z_Free(block); }

int OpenRead(const char *name, FileHandle *out, bool privateZip, bool quiet) {
    return FS_FOpenFileRead(name, out, privateZip, quiet);
}
void CloseHandle(FileHandle f) { FS_CloseHandle(f); }

const void *GetAnim(int handle) { return TIKI_GetAnim(handle); }
const void *GetSkel(int handle) { return TIKI_GetSkel(handle); }
// The slot hands out a non-const pointer, hence the cast; a write through it changes the very
// object TIKI_GetTiki returned.
void *GetTiki(int handle) { return const_cast<tikidef_t *>(TIKI_GetTiki(handle)); }
void FreeTiki(int handle) { TIKI_FreeTiki(handle); }
int RegisterTiki(const char *name) { return TIKI_RegisterTiki(name); }
void ScaledBounds(int handle, float scale, float *mins, float *maxs) { TIKI_ScaledBounds(handle, scale, mins, maxs); }
float ModelRadius(int handle) { return TIKI_ModelRadius(handle); }

void TraceBox(TraceResult *result, const float *start, const float *end, const float *mins, const float *maxs,
              int model, int contentMask, int capsule) {
    CM_TraceBox(result, start, end, mins, maxs, model, contentMask, capsule);
}

void NoStats(int, int, int, int, int, int) {}
// The table carries the address of this pointer, not its value, so an array set later is still
// seen. CL_StartRenderer relies on that with its own pointer, since it makes the array after
// handing the table over.
DebugLine *noDebugLines = nullptr;
int noDebugLineCount = 0;

}  // namespace

RendererImports CL_RendererImports() {
    // The braces zero the table, so a slot added to the struct but not assigned below is null
    // rather than garbage.
    RendererImports ri{};
    ri.Printf = Print;
    ri.Error = Error;
    ri.Milliseconds = Milliseconds;
    ri.FreeAll = FreeAll;
    ri.AllocCleared = AllocCleared;
    ri.AllocTemp = Z_AllocTemp;
    ri.FreeMemory = FreeMemory;
    ri.Alloc = Alloc;
    ri.Free = Z_Free;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_SetForced = Cvar_SetForced;
    ri.Cmd_AddCommand = Cmd_AddCommand;
    ri.Cmd_DropCommand = Cmd_DropCommand;
    ri.Cmd_ArgCount = Cmd_ArgCount;
    ri.Cmd_ArgAt = Cmd_ArgAt;
    ri.Cbuf_ExecuteText = Cbuf_ExecuteText;
    ri.CM_DebugDrawPatches = CM_DebugDrawPatches;
    ri.FS_FOpenFileRead = OpenRead;
    ri.FS_Read = FS_Read;
    ri.FS_CloseHandle = CloseHandle;
    ri.FS_Seek = FS_Seek;
    ri.FS_PackContains = FS_PackContains;
    ri.FS_ReadFileQuiet = FS_ReadFileQuiet;
    ri.FS_FreeFile = FS_FreeFile;
    ri.FS_GatherFiles = FS_GatherFiles;
    ri.FS_ReleaseFileList = FS_ReleaseFileList;
    ri.FS_WriteFile = FS_WriteFile;
    ri.TIKI_GetAnim = GetAnim;
    ri.TIKI_GetTiki = GetTiki;
    ri.TIKI_FreeTiki = FreeTiki;
    ri.TIKI_RegisterTiki = RegisterTiki;
    ri.TIKI_ScaledBounds = ScaledBounds;
    ri.TIKI_ModelRadius = ModelRadius;
    ri.CM_TraceBox = TraceBox;
    ri.CM_GetEntityText = CM_GetEntityText;
    ri.SetRenderStats = NoStats;
    // Both addresses are of namespace-scope variables, so they stay valid in the copy the caller
    // receives.
    ri.debugLines = &noDebugLines;
    ri.numDebugLines = &noDebugLineCount;
    ri.TIKI_GetSkel = GetSkel;
    return ri;
}

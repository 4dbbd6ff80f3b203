// The renderer's service table as a stand-in client fills it from the console kernel: print
// levels, tagged zone memory, console variables and commands, the command buffer and the real
// file system. The TIKI, collision and statistics slots do nothing; each harness overrides the
// slots it serves itself (errors, the clock, files, models, traces). Included by one source
// file of each harness.
#pragma once

#include "abi/r_public.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace renderer_test {

// The services behind the table (their own names, so an including file keeps its own).
namespace kernel_services {

// Always-level text prints; developer and warning text print as developer text; verbose text
// only with developer 2.
inline void Print(int level, const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (level == RPRINT_ALWAYS)
        Com_Print("%s", text);
    else if (level == RPRINT_DEVELOPER || level == RPRINT_WARNING)
        Com_DevPrint("%s", text);
    else if (level == RPRINT_VERBOSE && Cvar_FloatValue("developer") == 2)
        Com_DevPrint("%s", text);
}

[[noreturn]] inline void Error(int severity, const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Com_RaiseError(static_cast<ErrorSeverity>(severity), "%s", text);
}

inline int Milliseconds() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Static blocks live until the renderer frees them all at shutdown; the others are per level.
inline void FreeAll() { Z_FreeTagBlocks(ZONE_STATIC_RENDERER); }
inline void *AllocCleared(int size) {
    void *block = Z_TagMalloc(size, ZONE_STATIC_RENDERER);
    std::memset(block, 0, size);
    return block;
}
inline void *Alloc(int size) { return Z_TagMalloc(size, ZONE_RENDERER); }

inline void NoPatches(void (*)(int, int, const float *)) {}
inline void *NoAnim(const char *) { return nullptr; }
inline void *NoTiki(int) { return nullptr; }
inline void NoFree(int) {}
inline int NoRegister(const char *) { return -1; }
inline void NoBounds(int, float, float *, float *) {}
inline float NoRadius(int) { return 0; }
inline void NoTrace(TraceResult *, const float *, const float *, const float *, const float *, int, int, int) {}
inline const char *NoEntityText() { return ""; }
inline void NoStats(int, int, int, int, int, int) {}

inline DebugLine *debugLines = nullptr;
inline int numDebugLines = 0;

}  // namespace kernel_services

inline RendererImports KernelRendererImports() {
    using namespace kernel_services;
    RendererImports ri{};
    ri.Printf = Print;
    ri.Error = Error;
    ri.Milliseconds = Milliseconds;
    ri.FreeAll = FreeAll;
    ri.AllocCleared = AllocCleared;
    ri.AllocTemp = Z_AllocTemp;
    ri.FreeMemory = Z_Free;
    ri.Alloc = Alloc;
    ri.Free = Z_Free;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_SetForced = Cvar_SetForced;
    ri.Cmd_AddCommand = Cmd_AddCommand;
    ri.Cmd_DropCommand = Cmd_DropCommand;
    ri.Cmd_ArgCount = Cmd_ArgCount;
    ri.Cmd_ArgAt = Cmd_ArgAt;
    ri.Cbuf_ExecuteText = Cbuf_ExecuteText;
    ri.CM_DebugDrawPatches = NoPatches;
    ri.FS_FOpenFileRead = FS_FOpenFileRead;
    ri.FS_Read = FS_Read;
    ri.FS_CloseHandle = FS_CloseHandleSlot;
    ri.FS_Seek = FS_Seek;
    ri.FS_PackContains = FS_PackContains;
    ri.FS_ReadFileQuiet = FS_ReadFileQuiet;
    ri.FS_FreeFile = FS_FreeFile;
    ri.FS_GatherFiles = FS_GatherFiles;
    ri.FS_ReleaseFileList = FS_ReleaseFileList;
    ri.FS_WriteFile = FS_WriteFile;
    ri.TIKI_GetAnim = NoAnim;
    ri.TIKI_GetTiki = NoTiki;
    ri.TIKI_FreeTiki = NoFree;
    ri.TIKI_RegisterTiki = NoRegister;
    ri.TIKI_ScaledBounds = NoBounds;
    ri.TIKI_ModelRadius = NoRadius;
    ri.CM_TraceBox = NoTrace;
    ri.CM_GetEntityText = NoEntityText;
    ri.SetRenderStats = NoStats;
    ri.debugLines = &debugLines;
    ri.numDebugLines = &numDebugLines;
    return ri;
}

}  // namespace renderer_test

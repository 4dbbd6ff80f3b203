// Shared set-up of the console fuzz targets: a quiet console, a fatal hook that aborts (every
// fatal error a script can reach is a finding), an in-memory file system, and a reset that starts
// the buffer, commands and variables afresh without leaking their zone blocks.
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace console_fuzz {

inline void Quiet(const char *) {}
inline void Abort(const char *text) {
    std::fprintf(stderr, "fatal: %s\n", text);
    std::abort();
}

inline std::map<std::string, std::string> &Files() {
    static std::map<std::string, std::string> files;
    return files;
}
inline std::map<int, std::string> &Open() {
    static std::map<int, std::string> open;
    return open;
}

inline int OpenWrite(const char *name) {
    static int next = 1;
    int h = next++;
    Open()[h] = name;
    Files()[name].clear();
    return h;
}
inline int Write(const void *buffer, int length, int h) {
    Files()[Open()[h]].append(static_cast<const char *>(buffer), static_cast<size_t>(length));
    return length;
}
inline bool Close(int h) { return Open().erase(h) == 1; }
inline bool Rename(const char *from, const char *to) {
    auto it = Files().find(from);
    if (it == Files().end()) return false;
    Files()[to] = it->second;
    Files().erase(from);
    return true;
}
inline int ReadFile(const char *name, void **buffer) {
    auto it = Files().find(name);
    if (it == Files().end()) return -1;
    char *block = static_cast<char *>(Z_AllocTemp(static_cast<int>(it->second.size()) + 1));
    std::memcpy(block, it->second.data(), it->second.size());
    block[it->second.size()] = '\0';
    *buffer = block;
    return static_cast<int>(it->second.size());
}
inline void FreeFile(void *buffer) { Z_Free(buffer); }
inline bool Started() { return true; }

inline void Reset() {
    static bool once = false;
    if (!once) {
        once = true;
        sysSeam.WriteConsole = Quiet;
        sysSeam.FatalError = Abort;
        Z_Startup();
        consoleFilesSeam.IsStarted = Started;
        consoleFilesSeam.OpenWrite = OpenWrite;
        consoleFilesSeam.Write = Write;
        consoleFilesSeam.Close = Close;
        consoleFilesSeam.Rename = Rename;
        consoleFilesSeam.ReadFile = ReadFile;
        consoleFilesSeam.FreeFile = FreeFile;
    }
    Files().clear();
    Open().clear();
    Cbuf_Startup();
    Cmd_ClearAll();
    Z_FreeTagBlocks(ZONE_STRINGS);  // the variables' strings: the table starts over below
    Cvar_Startup();
    Cmd_Startup();
    Com_ResetErrorState();
}

}  // namespace console_fuzz

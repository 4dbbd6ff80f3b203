/*
 * Judges a file name by its text alone, without touching the disk; the write test adds one ban to
 * the read test, and the reporting test picks between them.
 */
#include "core/text/game_path.h"

#include "core/text/report.h"

#include <cstring>

bool Com_IsGamePath(const char *name) {
    if (!name || !name[0]) return false;
    if (name[0] == '/' || name[0] == '\\') return false;          // absolute
    if (name[1] == ':') return false;                             // drive letter
    if (std::strstr(name, "..") || std::strstr(name, "::")) return false;
    // Read as unsigned so that bytes from 128 up pass; as negative signed chars they would fall
    // under 32.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c)
        if (*c < 32 || *c == 127) return false;
    return true;
}

bool Com_IsWritePath(const char *name) { return Com_IsGamePath(name) && !std::strchr(name, '\\'); }

bool Com_CheckGamePath(const char *name, const char *routine, bool writing) {
    if (writing ? Com_IsWritePath(name) : Com_IsGamePath(name)) return true;
    Com_Print("WARNING: %s: refused file name \"%.200s\"\n", routine, name ? name : "");
    return false;
}

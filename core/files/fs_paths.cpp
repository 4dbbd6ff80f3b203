// Game-path validation and the builders of operating-system paths. Every OS path the file
// system makes from a game path comes from here: names are checked once, '\\' becomes the OS
// separator '/', and a path that does not fit is refused rather than cut.
#include "core/files/fs_local.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/game_path.h"

#include <cstring>
#include <string>

bool FS_ValidGamePath(const char *name) { return Com_IsGamePath(name); }

// Only one leading separator is dropped, so "//maps/a" is validated as "/maps/a". The result
// points into the caller's string and lives no longer than it does.
const char *FS_ReadableName(const char *name) {
    if (!name) return nullptr;
    if (name[0] == '/' || name[0] == '\\') ++name;
    return FS_ValidGamePath(name) ? name : nullptr;
}

bool FS_BuildOsPath(char *out, const char *base, const char *gamedir, const char *name) {
    size_t lb = std::strlen(base), lg = std::strlen(gamedir), ln = std::strlen(name);
    // Counts the two added separators, and >= keeps a byte for the terminator: lengths 10, 4 and 8
    // give 24 characters and need 25 bytes.
    if (lb + 1 + lg + 1 + ln >= size_t(MAX_OSPATH)) {
        out[0] = '\0';
        return false;
    }
    char *p = out;
    std::memcpy(p, base, lb);
    p += lb;
    *p++ = '/';
    std::memcpy(p, gamedir, lg);
    p += lg;
    *p++ = '/';
    // Only the name has its backslashes turned; base and gamedir are copied as they stand.
    for (size_t i = 0; i < ln; ++i) *p++ = name[i] == '\\' ? '/' : name[i];
    *p = '\0';
    return true;
}

// Two static buffers are used in turn, so two results can be held at once, but a third call
// overwrites the first. A path that does not fit yields an empty string, not null.
const char *FS_MakeOsPath(const char *base, const char *gamedir, const char *name) {
    static char buffers[2][MAX_OSPATH];
    static int toggle;
    char *out = buffers[toggle];
    toggle ^= 1;
    if (!FS_BuildOsPath(out, base ? base : "", gamedir ? gamedir : "", name ? name : "")) {
        Com_Print("WARNING: FS_MakeOsPath: path longer than %d characters refused\n", MAX_OSPATH - 1);
    }
    return out;
}

bool FS_WritePath(char *out, const char *name, const char *routine, bool writing) {
    // Emptied first, so that each false return leaves an empty string in out.
    out[0] = '\0';
    if (!Com_CheckGamePath(name, routine, writing)) return false;
    if (!FS_IsStarted() || !fs.basePath) return false;  // no write directory yet
    if (!FS_BuildOsPath(out, fs.basePath->string, fs.gameDir, name)) {
        Com_Print("WARNING: %s: path longer than %d characters refused\n", routine, MAX_OSPATH - 1);
        return false;
    }
    return true;
}

void FS_MakeDirectories(const char *osPath) {
    if (!osPath) return;
    if (std::strstr(osPath, "..") || std::strstr(osPath, "::")) {
        Com_Print("WARNING: refusing to create reletive path \"%s\"\n", osPath);
        return;
    }
    size_t length = std::strlen(osPath);
    if (length >= size_t(MAX_OSPATH)) {
        Com_Print("WARNING: FS_MakeDirectories: path longer than %d characters refused\n", MAX_OSPATH - 1);
        return;
    }
    std::string path(osPath);
    // Starts at 1 so that a leading '/' is not cut to an empty path. Text after the last '/' is
    // taken as a file name and not created: "/g/main/a.cfg" makes "/g" and "/g/main".
    for (size_t i = 1; i < length; ++i) {
        if (path[i] != '/') continue;
        path[i] = '\0';
        sysFilesSeam.MakeDir(path.c_str());
        path[i] = '/';
    }
}

// Returns 0 or -1, which gives no order to sort by. ASCII case is folded and '\\', ':' and '/'
// count as one, so "Maps\\A" equals "maps/a".
int FS_SameFileName(const char *a, const char *b) {
    for (;;) {
        int ca = static_cast<unsigned char>(*a++);
        int cb = static_cast<unsigned char>(*b++);
        if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
        if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
        if (ca == '\\' || ca == ':') ca = '/';
        if (cb == '\\' || cb == ':') cb = '/';
        if (ca != cb) return -1;
        // Tested after the mismatch, so both names end here together and neither is read past its
        // terminator.
        if (!ca) return 0;
    }
}

// The result is gameDir/name without the base path, held in one static buffer until the next call;
// it is empty when the name is refused.
const char *FS_PrepareWritePath(const char *name) {
    static char buffer[MAX_OSPATH];
    buffer[0] = '\0';
    // The game module's own separators are turned into ours: its names may hold backslashes.
    if (!Com_CheckGamePath(name, "FS_PrepareWritePath", false)) return buffer;
    size_t lg = std::strlen(fs.gameDir), ln = std::strlen(name);
    if (lg + 1 + ln >= sizeof(buffer)) {
        Com_Print("WARNING: FS_PrepareWritePath: path longer than %d characters refused\n", MAX_OSPATH - 1);
        return buffer;
    }
    std::memcpy(buffer, fs.gameDir, lg);
    buffer[lg] = '/';
    for (size_t i = 0; i < ln; ++i) buffer[lg + 1 + i] = name[i] == '\\' ? '/' : name[i];
    buffer[lg + 1 + ln] = '\0';
    FS_MakeDirectories(buffer);
    return buffer;
}

const char *FS_CurrentGameDir() { return fs.gameDir; }

const char *FS_DefaultFileDir() {
    static char buffer[MAX_OSPATH];
    // Before the variable exists the base is empty, and the result begins with '/' and the game
    // directory.
    const char *base = fs.basePath ? fs.basePath->string : "";
    if (!FS_BuildOsPath(buffer, base, fs.gameDir, "maps/")) buffer[0] = '\0';
    return buffer;
}

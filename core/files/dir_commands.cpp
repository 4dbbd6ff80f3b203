// dir and cd. On this platform the attributes map as: read-only = no write permission for the
// owner, hidden = a name starting with '.', system = never, directory, archive = a regular file.
// There are no drive letters: a path with one is reported as a failed drive change.
#include "core/files/dir_commands.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/fs_local.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/shared_string.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lists the remembered directory or changes it, by really moving the process's working directory
// and going back when the command ends. The listing turns its arguments into attribute masks, sort
// keys and a path, enters the start directory and then the path's directory, and puts each name
// through the wildcard match, a stat and the masks before sorting and printing. Both commands
// begin at fs.fileDir, and cd stores its result in fs_filedir. Entries are read by bare name,
// which works only while the listed directory is the current one.
struct DirEntry {
    int attributes;
    time_t writeTime;
    int64_t size;
    std::string name;
};

struct SortKey {
    char letter;   // N E S D G
    bool reverse;
};

constexpr const char *kHelpText =
    "Displays a list of files and subdirectories in a directory.\n\n"
    "DIR [drive:][path][filename] [/A[[:]attributes]] [/O[[:]sortorder]]\n\n"
    "  [drive:][path][filename]\n"
    "              Specifies drive, directory, and/or files to list.\n\n"
    "  /A          Displays files with specified attributes.\n"
    "  attributes   D  Directories                R  Read-only files\n"
    "               H  Hidden files               A  Files ready for archiving\n"
    "               S  System files               -  Prefix meaning not\n"
    "  /O          List by files in sorted order.\n"
    "  sortorder    N  By name (alphabetic)       S  By size (smallest first)\n"
    "               E  By extension (alphabetic)  D  By date/time (oldest first)\n"
    "               G  Group directories first    -  Prefix to reverse order\n\n";

int AttributeBit(char c) {
    switch (c) {
        case 'A': return DIRATTR_ARCHIVE;
        case 'D': return DIRATTR_DIRECTORY;
        case 'H': return DIRATTR_HIDDEN;
        case 'R': return DIRATTR_READONLY;
        case 'S': return DIRATTR_SYSTEM;
        default: return 0;
    }
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Clears the caller's default exclusion first, so a bare /A lists hidden entries too. A letter
// sets its bit in one mask and removes it from the other, so the last mention wins: "-DH" gives
// excluded 16 and required 2.
void ParseAttributes(const char *text, int *required, int *excluded) {
    *required = 0;
    *excluded = 0;
    if (*text == ':') ++text;
    bool negate = false;
    for (; *text; ++text) {
        if (*text == '-') {
            negate = true;
            continue;
        }
        int bit = AttributeBit(Upper(*text));
        if (bit) {
            if (negate) {
                *excluded |= bit;
                *required &= ~bit;
            } else {
                *required |= bit;
                *excluded &= ~bit;
            }
        }
        // A minus covers just the next character, and an unknown letter uses it up as well.
        negate = false;
    }
}

// Keys are appended in order of priority, and several /O switches extend the same list. A bare /O
// adds nothing, which leaves the entries unsorted.
void ParseSortKeys(const char *text, std::vector<SortKey> *keys) {
    if (*text == ':') ++text;
    bool reverse = false;
    for (; *text; ++text) {
        if (*text == '-') {
            reverse = true;
            continue;
        }
        char letter = Upper(*text);
        if (!std::strchr("NESDG", letter)) {
            reverse = false;
            continue;
        }
        // A letter already in the list ends the parsing of this switch: "NSNE" yields N and S, and
        // E is not reached.
        for (const SortKey &k : *keys)
            if (k.letter == letter) return;
        keys->push_back({letter, reverse});
        reverse = false;
    }
}

// The text after the last dot, so "a.tar.gz" gives "gz" and a name without a dot sorts as an empty
// extension.
const char *Extension(const std::string &name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.c_str() + dot + 1;
}

int CompareByKey(const DirEntry &a, const DirEntry &b, char key) {
    switch (key) {
        case 'N': return K_strcasecmp(a.name.c_str(), b.name.c_str());
        case 'E': return K_strcasecmp(Extension(a.name), Extension(b.name));
        case 'S': return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        case 'D': return a.writeTime < b.writeTime ? -1 : a.writeTime > b.writeTime ? 1 : 0;
        case 'G': {
            bool da = a.attributes & DIRATTR_DIRECTORY, db = b.attributes & DIRATTR_DIRECTORY;
            // Directories compare as smaller, so plain G puts them first and a reversed G puts
            // them last.
            return da == db ? 0 : da ? -1 : 1;
        }
        default: return 0;
    }
}

bool ReadEntry(const char *name, DirEntry *out) {
    struct stat st {};
    if (lstat(name, &st) != 0) return false;
    // A link is replaced by what it points to, so the target's type, size and time are listed; a
    // dangling link is left out.
    if (S_ISLNK(st.st_mode) && stat(name, &st) != 0) return false;
    out->name = name;
    // A directory counts as zero bytes, which keeps it out of the byte total and sorts it level
    // with empty files.
    out->size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
    out->writeTime = st.st_mtime;
    out->attributes = 0;
    if (S_ISDIR(st.st_mode)) out->attributes |= DIRATTR_DIRECTORY;
    if (S_ISREG(st.st_mode)) out->attributes |= DIRATTR_ARCHIVE;
    // This covers "." and ".." too, so the default exclusion drops them from the listing.
    if (name[0] == '.') out->attributes |= DIRATTR_HIDDEN;
    if (!(st.st_mode & S_IWUSR)) out->attributes |= DIRATTR_READONLY;
    return true;
}

std::string FormatLine(const DirEntry &e) {
    struct tm local {};
    time_t t = e.writeTime;
    localtime_r(&t, &local);
    char line[512];
    int n = std::snprintf(line, sizeof(line), "%2d/%02d/%04d %2d:%02d%c ", local.tm_mon + 1, local.tm_mday,
                          local.tm_year + 1900, local.tm_hour % 12, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
    // Sizes up to and including one megabyte are shown in k, larger ones in m: 1536 bytes print as
    // 1.5k and 1572864 bytes as 1.5m. The widths keep the column at six characters, the same as
    // for "<dir>".
    constexpr double kMega = 1024.0 * 1024.0;
    if (e.attributes & DIRATTR_DIRECTORY)
        n += std::snprintf(line + n, sizeof(line) - n, "%6s", "<dir>");
    else if (double(e.size) <= kMega)
        n += std::snprintf(line + n, sizeof(line) - n, "%5.1fk", double(e.size) / 1024.0);
    else
        n += std::snprintf(line + n, sizeof(line) - n, "%5.1fm", double(e.size) / kMega);
    std::snprintf(line + n, sizeof(line) - n, " %-14s\n", e.name.c_str());
    return line;
}

// Remembers the process's directory and goes back to it when the command ends.
class DirectoryKeeper {
public:
    DirectoryKeeper() : ok_(getcwd(saved_, sizeof(saved_)) != nullptr) {}
    // Runs on every return path after construction, so the commands can return early without
    // cleaning up. If the directory could not be read at the start, there is nothing to go back to
    // and no move is tried.
    ~DirectoryKeeper() {
        if (ok_ && chdir(saved_) != 0) Com_Print("WARNING: could not return to %s\n", saved_);
    }
    // A copy would change the directory a second time, whenever that copy happened to end.
    DirectoryKeeper(const DirectoryKeeper &) = delete;
    DirectoryKeeper &operator=(const DirectoryKeeper &) = delete;

private:
    char saved_[MAX_OSPATH];
    bool ok_;
};

}  // namespace

bool Dir_PatternMatch(const char *pattern, const char *name) {
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return true;
    // Iterative '*' matching with one backtrack point.
    const char *p = pattern, *n = name, *star = nullptr, *mark = nullptr;
    while (*n) {
        // The test for '*' in the pattern comes before the literal comparison, so a '*' in the
        // pattern acts as a wildcard even where the name holds that character.
        if (*p == '?' || (*p && *p != '*' && Upper(*p) == Upper(*n))) {
            ++p;
            ++n;
        } else if (*p == '*') {
            // The star first stands for nothing; its place and the current place in the name are
            // kept for a later retry.
            star = p++;
            mark = n;
        } else if (star) {
            // On a mismatch the last star swallows one more character and matching resumes behind
            // it. With "*ab" against "aab", 'b' fails on the second 'a', the star takes the first
            // 'a', and "ab" then fits.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // "name.*" also matches "name", as the DOS listing does.
    if (p[0] == '.' && p[1] == '*' && p[2] == '\0') return true;
    // Pattern text still left here needs characters the name does not have, so "a?" does not match
    // "a".
    return *p == '\0';
}

void FS_Dir_f() {
    int required = 0, excluded = DIR_DEFAULT_EXCLUDED;
    std::vector<SortKey> keys;
    std::string path;
    for (int i = 1; i < Cmd_ArgCount(); ++i) {
        const char *arg = Cmd_ArgAt(i);
        // A leading '/' marks a switch, so a path from the root is typed with a leading backslash,
        // which becomes a slash further down.
        if (arg[0] == '/' || arg[0] == '-') {
            char sw = Upper(arg[1]);
            if (sw == 'A') {
                ParseAttributes(arg + 2, &required, &excluded);
            } else if (sw == 'O') {
                ParseSortKeys(arg + 2, &keys);
            } else {
                Com_Print("%s", kHelpText);
                return;
            }
        } else {
            // With several path arguments the last one counts.
            path = arg;
        }
    }
    for (char &c : path)
        if (c == '\\') c = '/';

    // Must be built before the first chdir below, since it remembers the directory that is current
    // at this point.
    DirectoryKeeper keeper;
    if (path.size() >= 2 && path[1] == ':') {
        Com_Print("%s : %s\n\n", path.c_str(), std::strerror(ENODEV));
        return;
    }
    const char *start = fs.fileDir ? fs.fileDir->string : "";
    if (start[0] && chdir(start) != 0) {
        Com_Print("%s\n\n", std::strerror(errno));
        return;
    }

    std::string directory, pattern;
    struct stat st {};
    // Asked only after the move to the start directory, because a relative path is resolved from
    // there. A path that names a directory is listed whole; otherwise the last slash splits it, so
    // "maps/dm*.bsp" gives "maps/" and "dm*.bsp".
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        directory = path;
    } else {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            // The slash stays on the directory, so "/x" gives "/" and not an empty string, which
            // would skip the chdir.
            directory = path.substr(0, slash + 1);
            pattern = path.substr(slash + 1);
        } else {
            pattern = path;
        }
    }
    if (pattern.empty()) pattern = "*.*";
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
        Com_Print("%s\n\n", std::strerror(errno));
        return;
    }

    Com_Print("\n Directory of %s\n\n", sysFilesSeam.CurrentDir());

    std::vector<DirEntry> entries;
    int64_t total = 0;
    if (DIR *d = opendir(".")) {
        while (dirent *de = readdir(d)) {
            if (!Dir_PatternMatch(pattern.c_str(), de->d_name)) continue;
            DirEntry e;
            if (!ReadEntry(de->d_name, &e)) continue;
            // An entry needs all the required bits and none of the excluded ones. With /AD-H the
            // masks are 16 and 2, so a directory named ".old" (16 + 2) is dropped.
            if ((e.attributes & required) != required || (e.attributes & excluded)) continue;
            total += e.size;
            entries.push_back(std::move(e));
        }
        closedir(d);
    }
    if (entries.empty()) Com_Print("No files found\n");
    if (entries.size() > 1 && !keys.empty()) {
        // The first key that tells two entries apart decides. Entries equal under all keys keep
        // the order in which readdir gave them, because the sort is stable.
        std::stable_sort(entries.begin(), entries.end(), [&](const DirEntry &a, const DirEntry &b) {
            for (const SortKey &k : keys) {
                int c = CompareByKey(a, b, k.letter);
                if (c) return k.reverse ? c > 0 : c < 0;
            }
            return false;
        });
    }
    std::string chunk;
    for (const DirEntry &e : entries) {
        std::string line = FormatLine(e);
        // The chunk is printed before it would reach the limit, so each printed piece stays below
        // 512 characters. FormatLine's buffer has the same size, so a single line fits as well.
        if (chunk.size() + line.size() >= size_t(DIR_PRINT_CHUNK)) {
            Com_Print("%s", chunk.c_str());
            chunk.clear();
        }
        chunk += line;
    }
    if (!chunk.empty()) Com_Print("%s", chunk.c_str());
    // The total is held to INT_MAX to suit %d: 3 GB prints as 2147483647.
    Com_Print(" %d file(s)   %d bytes\n\n", int(entries.size()), int(std::min<int64_t>(total, INT_MAX)));
}

void FS_Cd_f() {
    int argc = Cmd_ArgCount();
    if (argc == 1) {
        Com_Print("%s\n\n", fs.fileDir ? fs.fileDir->string : "");
        return;
    }
    if (argc > 2) {
        Com_Print("chdir [directory name] : change to specified directory\n");
        return;
    }
    const char *target = Cmd_ArgAt(1);
    DirectoryKeeper keeper;
    const char *start = fs.fileDir ? fs.fileDir->string : "";
    // The target is tried only if the start directory was entered, so errno belongs to the step
    // that failed.
    if ((start[0] && chdir(start) != 0) || chdir(target) != 0) {
        Com_Print("\n%s : %s\n\n", target, std::strerror(errno));
        return;
    }
    char now[MAX_OSPATH];
    if (!getcwd(now, sizeof(now))) {
        Com_Print("\n%s : %s\n\n", target, std::strerror(errno));
        return;
    }
    // Set only after every step above has succeeded, so a failed cd leaves both variables as they
    // were. The stored value is getcwd's full path, with relative parts and links already
    // resolved.
    Cvar_SetForced("fs_filedir", now);

    // The maps folder of the base path's game directory, resolved as getcwd reports paths.
    std::string maps = FS_MakeOsPath(fs.basePath ? fs.basePath->string : "", fs.gameDir, "maps");
    char resolved[PATH_MAX];
    if (realpath(maps.c_str(), resolved)) maps = resolved;
    // The slash makes the prefix end at a whole directory name: ".../maps/dm" gives "dm", while
    // ".../mapsold" and ".../maps" itself give an empty mapdir.
    maps += '/';
    if (std::strncmp(now, maps.c_str(), maps.size()) == 0)
        Cvar_SetForced("mapdir", now + maps.size());
    else
        Cvar_SetForced("mapdir", "");
}

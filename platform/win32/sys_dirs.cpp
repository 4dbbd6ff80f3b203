// POSIX form of the win32 platform layer.
// Directory services on POSIX: mkdir, getcwd and a listing with Windows-like matching.
#include "platform/win32/sys_dirs.h"

#include "core/files/dir_commands.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/shared.h"
#include "core/console/zone.h"
#include "platform/win32/sys_registry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lists directories and answers the core's other file-service calls through POSIX functions, and
// puts them all into the core's seam. Both listing functions read entries one by one, filter them
// by kind and name, copy the accepted names into zone memory and collect them in a vector that is
// finally copied to a zone array the caller must free. Sys_ListDirectory returns names alone,
// ended by a null pointer; Sys_ListDirectoryStat fills separate folder and file lists, with
// counts, from a single read. An unreadable directory gives an empty result, not an error.
bool EndsWithNoCase(const char *name, const char *suffix) {
    size_t n = std::strlen(name), s = std::strlen(suffix);
    if (s > n) return false;
    for (size_t i = 0; i < s; ++i) {
        char a = name[n - s + i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The entry's own type settles most cases without a system call. Only an unknown type or a link
// needs stat, which follows links: a link to a directory counts as one, and a broken link does
// not.
bool IsDirectory(const std::string &dir, const char *name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN && type != DT_LNK) return false;
    struct stat st {};
    return stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The copy includes the terminating zero and belongs to the caller, to be released with Z_Free.
char *ZoneCopy(const char *s) {
    size_t n = std::strlen(s);
    auto *copy = static_cast<char *>(Z_TagMalloc(int(n + 1), ZONE_STRINGS));
    std::memcpy(copy, s, n + 1);
    return copy;
}

}  // namespace

void Sys_MakeDir(const char *path) {
    // The mode is narrowed by the process's umask. Missing parent directories are not created, and
    // a failure is not reported.
    if (path && path[0]) mkdir(path, 0777);  // an existing directory is left alone
}

const char *Sys_CurrentDir() {
    // Every call writes this one buffer, so an earlier result, including one from Sys_StartDir,
    // changes with the next call. If getcwd fails the result is an empty string.
    static char buffer[MAX_OSPATH];
    if (!getcwd(buffer, sizeof(buffer))) buffer[0] = '\0';
    return buffer;
}

const char *Sys_StartDir() { return Sys_CurrentDir(); }

const char *Sys_DiscDataPath() {
    // This platform has no game disc; the answer is fetched once and kept.
    static char path[MAX_OSPATH];
    static bool fetched;
    if (!fetched) {
        path[0] = '\0';
        fetched = true;
    }
    return path;
}

char **Sys_ListDirectory(const char *directory, const char *extension, int *count) {
    int dummy;
    // Lets the rest of the function write the count even when the caller does not want it.
    if (!count) count = &dummy;
    *count = 0;
    if (!directory) return nullptr;
    if (!extension) extension = "";

    std::string dir = directory;
    std::string pattern;
    enum { kDirs, kFiles, kPattern } mode;
    bool wildExtension = false;
    if (std::strcmp(extension, "/") == 0) {
        mode = kDirs;
    } else if (extension[0]) {
        mode = kFiles;
        wildExtension = std::strpbrk(extension, "*?") != nullptr;
        // An extension of ".c*" becomes the pattern "*.c*"; a plain ".cfg" skips pattern matching
        // and is compared with the end of the name.
        if (wildExtension) pattern = std::string("*") + extension;
    } else {
        // The directory itself is the pattern: only a wildcard in its last element matches
        // anything other than the directory.
        size_t slash = dir.rfind('/');
        // "maps/q*" splits into directory "maps" and pattern "q*"; "*.cfg" without a slash
        // searches the current directory.
        pattern = slash == std::string::npos ? dir : dir.substr(slash + 1);
        if (pattern.find_first_of("*?") == std::string::npos) return nullptr;
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
        mode = kPattern;
    }

    DIR *d = opendir(dir.c_str());
    if (!d) return nullptr;
    std::vector<char *> names;
    while (dirent *e = readdir(d)) {
        if (names.size() >= size_t(SYS_MAX_LISTED)) break;
        bool ok = false;
        switch (mode) {
            case kDirs: ok = IsDirectory(dir, e->d_name, e->d_type); break;
            case kFiles:
                // The extension ends the pattern "*<extension>", so ".*" takes every file.
                ok = (wildExtension ? Dir_PatternMatch(pattern.c_str(), e->d_name) : EndsWithNoCase(e->d_name, extension)) &&
                     !IsDirectory(dir, e->d_name, e->d_type);
                break;
            case kPattern:
                // This mode takes files and directories alike, so "." and ".." have to be excluded
                // by name; the "/" listing keeps them.
                ok = std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") &&
                     Dir_PatternMatch(pattern.c_str(), e->d_name);
                break;
        }
        if (ok) names.push_back(ZoneCopy(e->d_name));
    }
    closedir(d);
    // No match gives null, not an empty list, with the count still 0.
    if (names.empty()) return nullptr;
    // The extra slot holds the null pointer by which Sys_FreeDirectoryList finds the end.
    auto **list = static_cast<char **>(Z_TagMalloc(int((names.size() + 1) * sizeof(char *)), ZONE_GENERAL));
    for (size_t i = 0; i < names.size(); ++i) list[i] = names[i];
    list[names.size()] = nullptr;
    *count = int(names.size());
    return list;
}

namespace {

// Copies the entries byte for byte, so ownership of the name pointers passes to the new array. It
// has no end marker; the reader needs the count.
SysListedName *ZoneListedNames(const std::vector<SysListedName> &names) {
    if (names.empty()) return nullptr;
    auto *list = static_cast<SysListedName *>(Z_TagMalloc(int(names.size() * sizeof(SysListedName)), ZONE_GENERAL));
    std::memcpy(list, names.data(), names.size() * sizeof(SysListedName));
    return list;
}

}  // namespace

void Sys_ListDirectoryStat(const char *directory, const char *extension, SysDirListing *out) {
    *out = SysDirListing{};
    if (!directory || !extension || !extension[0] || std::strcmp(extension, "/") == 0) return;
    const bool wildExtension = std::strpbrk(extension, "*?") != nullptr;
    const std::string pattern = wildExtension ? std::string("*") + extension : std::string();
    DIR *d = opendir(directory);
    if (!d) return;
    // This descriptor belongs to d and is closed by closedir; it must not be closed separately.
    const int fd = dirfd(d);
    std::vector<SysListedName> folders, files;
    files.reserve(256);
    // Each list takes the first matching entries in the directory's order, up to its limit, as
    // a listing of its own would; the read stops once both are full.
    while (dirent *e = readdir(d)) {
        const bool foldersOpen = folders.size() < size_t(SYS_MAX_LISTED);
        const bool filesOpen = files.size() < size_t(SYS_MAX_LISTED);
        if (!foldersOpen && !filesOpen) break;
        struct stat st {};
        bool stated = false;
        bool isDirectory = e->d_type == DT_DIR;
        // As IsDirectory decides, with the stat kept for the entry's date and size.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            stated = fstatat(fd, e->d_name, &st, 0) == 0;
            isDirectory = stated && S_ISDIR(st.st_mode);
        }
        std::vector<SysListedName> *into = nullptr;
        // A directory is never tried as a file: once folders is full, further directories are
        // skipped while files goes on filling.
        if (isDirectory) {
            if (foldersOpen) into = &folders;
        } else if (filesOpen && (wildExtension ? Dir_PatternMatch(pattern.c_str(), e->d_name)
                                               : EndsWithNoCase(e->d_name, extension))) {
            into = &files;
        }
        // Entries that are not wanted leave here, before the stat below is spent on them.
        if (!into) continue;
        if (!stated) stated = fstatat(fd, e->d_name, &st, 0) == 0;
        // If the stat fails, for instance because the file has just been deleted, the name is
        // still listed, marked as not stated and with date and size 0.
        into->push_back({ZoneCopy(e->d_name), stated, stated ? static_cast<long long>(st.st_mtime) : 0,
                         stated ? static_cast<long long>(st.st_size) : 0});
    }
    closedir(d);
    out->folders = ZoneListedNames(folders);
    out->folderCount = int(folders.size());
    out->files = ZoneListedNames(files);
    out->fileCount = int(files.size());
}

void Sys_FreeDirectoryList(char **list) {
    if (!list) return;
    // The names go first, since the array is needed to reach them.
    for (char **p = list; *p; ++p) Z_Free(*p);
    Z_Free(list);
}

void Sys_FillSysFilesSeam() {
    // Each listing function is installed together with the one that frees its result; replacing
    // one means replacing its partner too.
    sysFilesSeam.ListDirectory = Sys_ListDirectory;
    sysFilesSeam.FreeDirectoryList = Sys_FreeDirectoryList;
    sysFilesSeam.ListDirectoryStat = Sys_ListDirectoryStat;
    sysFilesSeam.FreeDirectoryListing = SysFiles_FreeZoneListing;
    sysFilesSeam.MakeDir = Sys_MakeDir;
    sysFilesSeam.CurrentDir = Sys_CurrentDir;
    sysFilesSeam.StartDir = Sys_StartDir;
    sysFilesSeam.DiscDataPath = Sys_DiscDataPath;
    sysFilesSeam.WriteRegistryValue = Sys_WriteRegistryValue;
    sysFilesSeam.ReadRegistryValue = Sys_ReadRegistryValue;
}

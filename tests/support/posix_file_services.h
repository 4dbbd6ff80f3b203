// InstallPosixFileServices: points the file system's platform services at the real directories
// of a test's scratch tree, without linking the platform layer. Listings read the directory
// ("/" lists subdirectories, ".x" files ending in it without case), directories are made with
// mkdir, the start directory is the one given and the current directory is the process's own
// unless one is given. SysFilesSeam_Reset undoes it.
#pragma once

#include "core/console/zone.h"
#include "core/seams/seam_sys_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

namespace test_support {

namespace posix_files_detail {

inline std::string &StartDir() {
    static std::string dir;
    return dir;
}
inline std::string &CurrentDirOverride() {
    static std::string dir;
    return dir;
}

inline bool EndsWithNoCase(const std::string &name, const std::string &ext) {
    if (ext.size() > name.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) !=
            std::tolower(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

inline char **List(const char *directory, const char *extension, int *count) {
    *count = 0;
    std::string ext = extension ? extension : "";
    if (ext.empty()) return nullptr;
    DIR *d = opendir(directory);
    if (!d) return nullptr;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string full = std::string(directory) + "/" + e->d_name;
        struct stat st {};
        if (stat(full.c_str(), &st) != 0) continue;
        bool isDir = S_ISDIR(st.st_mode);
        if (ext == "/" ? isDir : (!isDir && EndsWithNoCase(e->d_name, ext))) names.push_back(e->d_name);
    }
    closedir(d);
    if (names.empty()) return nullptr;
    auto **list = static_cast<char **>(Z_TagMalloc(int((names.size() + 1) * sizeof(char *)), ZONE_GENERAL));
    for (size_t i = 0; i < names.size(); ++i) list[i] = Com_DupString(names[i].c_str());
    list[names.size()] = nullptr;
    *count = int(names.size());
    return list;
}

inline void Free(char **list) {
    if (!list) return;
    for (char **p = list; *p; ++p) Z_Free(*p);
    Z_Free(list);
}

inline void MakeDir(const char *path) { mkdir(path, 0777); }

inline const char *CurrentDir() {
    if (!CurrentDirOverride().empty()) return CurrentDirOverride().c_str();
    static char buffer[4096];
    if (!getcwd(buffer, sizeof(buffer))) buffer[0] = '\0';
    return buffer;
}

inline const char *StartDirectory() { return StartDir().c_str(); }
inline const char *DiscPath() { return ""; }

}  // namespace posix_files_detail

inline void InstallPosixFileServices(const std::string &startDir, const std::string &currentDir = "") {
    using namespace posix_files_detail;
    // The seam's own one-pass listing, which lists through List twice.
    SysFilesSeam_Reset();
    StartDir() = startDir;
    CurrentDirOverride() = currentDir;
    sysFilesSeam.ListDirectory = List;
    sysFilesSeam.FreeDirectoryList = Free;
    sysFilesSeam.MakeDir = MakeDir;
    sysFilesSeam.CurrentDir = CurrentDir;
    sysFilesSeam.StartDir = StartDirectory;
    sysFilesSeam.DiscDataPath = DiscPath;
}

}  // namespace test_support

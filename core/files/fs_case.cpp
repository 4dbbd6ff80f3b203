// Loose files are looked up by their exact name first and then by a match that ignores case,
// one path element at a time, since game data were made on a file system that ignores case.
// Directory listings used for the second step are cached and re-read when the directory
// changes (its modification time, inode or device differ), so a miss costs one stat per level.
#include "core/files/fs_local.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr size_t kMaxCachedDirs = 512;   // listings kept before the cache starts over

// A directory changed this recently may change again within the same timestamp tick, which
// would not show in its modification time: such a listing is read afresh at each use.
constexpr time_t kRacySeconds = 2;

struct DirListing {
    bool racy;
    struct timespec mtime;
    ino_t ino;
    dev_t dev;
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> folded;  // lower case -> name (smallest of equals)
};

std::unordered_map<std::string, DirListing> &Cache() {
    static std::unordered_map<std::string, DirListing> cache;
    return cache;
}

std::string Lower(const std::string &s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

const DirListing *GetListing(const std::string &dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto &cache = Cache();
    auto it = cache.find(dir);
    if (it != cache.end()) {
        const DirListing &l = it->second;
        if (!l.racy && l.ino == st.st_ino && l.dev == st.st_dev && l.mtime.tv_sec == st.st_mtim.tv_sec &&
            l.mtime.tv_nsec == st.st_mtim.tv_nsec)
            return &l;
        cache.erase(it);
    }
    DIR *d = opendir(dir.c_str());
    if (!d) return nullptr;
    if (cache.size() >= kMaxCachedDirs) cache.clear();
    DirListing &l = cache[dir];
    l.racy = std::time(nullptr) - st.st_mtim.tv_sec < kRacySeconds;
    l.mtime = st.st_mtim;
    l.ino = st.st_ino;
    l.dev = st.st_dev;
    while (dirent *e = readdir(d)) {
        std::string name(e->d_name);
        if (name == "." || name == "..") continue;
        l.exact.insert(name);
        std::string key = Lower(name);
        auto f = l.folded.find(key);
        if (f == l.folded.end())
            l.folded.emplace(std::move(key), name);
        else if (name < f->second)
            f->second = name;
    }
    closedir(d);
    return &l;
}

}  // namespace

bool FS_ResolveLoosePath(const char *base, const char *gamedir, const char *name, char *out) {
    std::string path = std::string(base) + "/" + gamedir;
    const char *p = name;
    while (*p) {
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end > p) {
            std::string element(p, end);
            const DirListing *l = GetListing(path);
            if (!l) return false;
            if (l->exact.count(element)) {
                path += "/" + element;
            } else {
                auto f = l->folded.find(Lower(element));
                if (f == l->folded.end()) return false;
                path += "/" + f->second;
            }
        }
        p = *end ? end + 1 : end;
    }
    if (path.size() >= size_t(MAX_OSPATH)) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

FILE *FS_OpenLooseFile(const char *base, const char *gamedir, const char *name, char *openedPath) {
    char os[MAX_OSPATH];
    if (!FS_BuildOsPath(os, base, gamedir, name)) return nullptr;
    FILE *fp = FS_OpenRegularFile(os, "rb");
    if (!fp && (errno == ENOENT || errno == ENOTDIR) && FS_ResolveLoosePath(base, gamedir, name, os))
        fp = FS_OpenRegularFile(os, "rb");
    if (fp && openedPath) std::memcpy(openedPath, os, std::strlen(os) + 1);
    return fp;
}

void FS_FlushCaseCache() { Cache().clear(); }

// Listings of the search path (FS_GatherFiles), the pure pack list and the checksum list, and
// the console commands path and touchFile.
#include "core/files/fs_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

int CountSlashes(const char *s) {
    int n = 0;
    for (; *s; ++s)
        if (*s == '/') ++n;
    return n;
}

// Collects names in the order they are added, skipping ones already there (case-sensitive).
class NameGatherer {
public:
    NameGatherer() { seen_.reserve(1024); }
    bool Full() const { return names_.size() >= size_t(FS_MAX_GATHERED); }
    void Add(const char *name) {
        if (Full()) return;
        size_t n = std::strlen(name);
        auto *copy = static_cast<char *>(Z_TagMalloc(int(n + 1), ZONE_STRINGS));
        std::memcpy(copy, name, n + 1);
        if (!seen_.insert(std::string_view(copy, n)).second) {
            Z_Free(copy);
            return;
        }
        names_.push_back(copy);
    }
    char **Finish(int *count) {
        *count = int(names_.size());
        if (names_.empty()) return nullptr;
        auto **list = static_cast<char **>(Z_TagMalloc(int((names_.size() + 1) * sizeof(char *)), ZONE_GENERAL));
        for (size_t i = 0; i < names_.size(); ++i) list[i] = names_[i];
        list[names_.size()] = nullptr;
        return list;
    }

private:
    std::vector<char *> names_;
    std::unordered_set<std::string_view> seen_;
};

}  // namespace

char **FS_GatherFiles(const char *directory, const char *extension, int *count) {
    FS_CheckInit();
    int dummy = 0;
    if (!count) count = &dummy;
    *count = 0;
    if (!directory) return nullptr;
    if (!extension) extension = "";

    // The directory as a game path with '/' separators and no trailing separator.
    std::string dir(directory);
    for (char &c : dir)
        if (c == '\\') c = '/';
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && !FS_ValidGamePath(dir.c_str())) return nullptr;
    const int dirDepth = CountSlashes(dir.c_str());
    const size_t dirLength = dir.size();
    const size_t extLength = std::strlen(extension);

    NameGatherer gathered;
    for (SearchPathEntry *e = fs.searchPaths; e && !gathered.Full(); e = e->next) {
        if (PackArchive *pack = e->pack) {
            for (int i = 0; i < pack->memberCount && !gathered.Full(); ++i) {
                const char *name = pack->entries[i].name;
                size_t length = std::strlen(name);
                if (length < extLength || std::strcmp(name + length - extLength, extension) != 0) continue;
                const char *lastSlash = std::strrchr(name, '/');
                size_t upToSlash = lastSlash ? size_t(lastSlash - name) : 0;
                if (upToSlash < dirLength) continue;
                if (CountSlashes(name) > dirDepth + 2) continue;
                if (dirLength == 0) {
                    gathered.Add(name);
                    continue;
                }
                // The member must lie inside the directory, not merely share its first letters.
                if (K_strncasecmp(name, dir.c_str(), int(dirLength)) != 0 || name[dirLength] != '/') continue;
                gathered.Add(name + dirLength + 1);
            }
        } else {
            // The directory is found as loose files are: exact, else ignoring case.
            char os[MAX_OSPATH];
            if (!FS_ResolveLoosePath(e->dir->path, e->dir->gamedir, dir.c_str(), os)) continue;
            int n = 0;
            char **list = sysFilesSeam.ListDirectory(os, extension, &n);
            for (int i = 0; list && i < n && list[i]; ++i) gathered.Add(list[i]);
            sysFilesSeam.FreeDirectoryList(list);
        }
    }
    return gathered.Finish(count);
}

void FS_ReleaseFileList(char **list) {
    if (!list) return;
    for (char **p = list; *p; ++p) Z_Free(*p);
    Z_Free(list);
}

// [SECTION] the pure list

const char *FS_PackChecksumList() {
    static char text[MAX_STRING_CHARS];
    text[0] = '\0';
    size_t used = 0;
    for (SearchPathEntry *e = fs.searchPaths; e; e = e->next) {
        if (!e->pack) continue;
        char word[16];
        int n = std::snprintf(word, sizeof(word), "%i ", e->pack->checksum);
        if (used + size_t(n) >= sizeof(text)) break;
        std::memcpy(text + used, word, size_t(n) + 1);
        used += size_t(n);
    }
    return text;
}

void FS_SetPurePaks(const char *list) {
    fs.pureCount = 0;
    if (!list || !list[0]) return;
    Cmd_SplitArgs(list);
    int n = Cmd_ArgCount();
    if (n > FS_MAX_PURE_PAKS) n = FS_MAX_PURE_PAKS;
    for (int i = 0; i < n; ++i) fs.pureChecksums[i] = std::atoi(Cmd_ArgAt(i));
    fs.pureCount = n;
}

int FS_PackContains(const char *name) {
    if (!name) Com_RaiseError(SEVERITY_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    const char *game = FS_ReadableName(name);
    if (!game) return -1;
    int hash = GenerateNameHash(game);
    for (SearchPathEntry *e = fs.searchPaths; e; e = e->next)
        if (e->pack && e->pack->hash[hash] && FS_PackIsPure(e->pack) && Pack_FindMember(e->pack, game, hash)) return 1;
    return -1;
}

// [SECTION] commands

void FS_Path_f() {
    Com_Print("Current search path:\n");
    for (SearchPathEntry *e = fs.searchPaths; e; e = e->next) {
        if (e->pack) {
            Com_Print("%s (%i files)\n", e->pack->filename, e->pack->memberCount);
            if (fs.pureCount) Com_Print(FS_PackIsPure(e->pack) ? "    on the pure list\n" : "    not on the pure list\n");
        } else {
            Com_Print("%s/%s\n", e->dir->path, e->dir->gamedir);
        }
    }
    Com_Print("\n");
    for (FileHandle f = 1; f < FS_MAX_HANDLES; ++f)
        if (fs.handles[f].file || fs.handles[f].zip) Com_Print("handle %i: %s\n", f, fs.handles[f].name);
}

void FS_TouchFile_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("Usage: touchFile <file>\n");
        return;
    }
    FileHandle f = 0;
    FS_FOpenFileRead(Cmd_ArgAt(1), &f, false, false);
    if (f) FS_CloseHandle(f);
}

// Listings of the search path (FS_GatherFiles), the pure pack list and the checksum list, and
// the console commands path and touchFile.
#include "core/files/fs_local.h"
#include "core/files/dir_commands.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/console/common.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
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

namespace {

// The directory of a listing as a game path with '/' separators and no trailing separator;
// false when it is refused.
bool ListedDirectory(const char *directory, std::string &dir) {
    dir = directory;
    for (char &c : dir)
        if (c == '\\') c = '/';
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir.empty() || FS_ValidGamePath(dir.c_str());
}

// Calls add with each member of the pack that lies in dir (no deeper than one more folder) and
// ends in extension, as its name below dir, while add returns true.
template <class Add>
void GatherPackMembers(const PackArchive *pack, const std::string &dir, const char *extension, Add add) {
    const int dirDepth = CountSlashes(dir.c_str());
    const size_t dirLength = dir.size();
    const size_t extLength = std::strlen(extension);
    // A wildcard extension (".*") matches members as it matches loose files: as "*<extension>".
    const bool wildExtension = std::strpbrk(extension, "*?") != nullptr;
    const std::string pattern = wildExtension ? std::string("*") + extension : std::string();
    for (int i = 0; i < pack->memberCount; ++i) {
        const char *name = pack->entries[i].name;
        size_t length = std::strlen(name);
        if (wildExtension) {
            const char *base = std::strrchr(name, '/');
            if (length == 0 || name[length - 1] == '/' || !Dir_PatternMatch(pattern.c_str(), base ? base + 1 : name))
                continue;
        } else if (length < extLength || std::strcmp(name + length - extLength, extension) != 0) {
            continue;
        }
        const char *lastSlash = std::strrchr(name, '/');
        size_t upToSlash = lastSlash ? size_t(lastSlash - name) : 0;
        if (upToSlash < dirLength) continue;
        if (CountSlashes(name) > dirDepth + 2) continue;
        if (dirLength == 0) {
            if (!add(name)) return;
            continue;
        }
        // The member must lie inside the directory, not merely share its first letters.
        if (K_strncasecmp(name, dir.c_str(), int(dirLength)) != 0 || name[dirLength] != '/') continue;
        if (!add(name + dirLength + 1)) return;
    }
}

}  // namespace

char **FS_GatherFiles(const char *directory, const char *extension, int *count) {
    FS_CheckInit();
    int dummy = 0;
    if (!count) count = &dummy;
    *count = 0;
    if (!directory) return nullptr;
    if (!extension) extension = "";

    std::string dir;
    if (!ListedDirectory(directory, dir)) return nullptr;

    NameGatherer gathered;
    for (SearchPathEntry *e = fs.searchPaths; e && !gathered.Full(); e = e->next) {
        if (PackArchive *pack = e->pack) {
            GatherPackMembers(pack, dir, extension, [&gathered](const char *name) {
                gathered.Add(name);
                return !gathered.Full();
            });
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

// [SECTION] a folder with dates and sizes

namespace {

// Collects names as NameGatherer does (order of first arrival, case-sensitive, at most
// FS_MAX_GATHERED), each with a date and size once one is known for it.
class DatedGatherer {
public:
    DatedGatherer() { index_.reserve(1024); }
    bool Full() const { return names_.size() >= size_t(FS_MAX_GATHERED); }
    // The name's place in the list (added when new and not full), or -1.
    int Add(const char *name) {
        auto found = index_.find(std::string_view(name));
        if (found != index_.end()) return found->second;
        if (Full()) return -1;
        size_t n = std::strlen(name);
        auto *copy = static_cast<char *>(Z_TagMalloc(int(n + 1), ZONE_STRINGS));
        std::memcpy(copy, name, n + 1);
        return Insert(copy, n);
    }
    // As Add, for a zone string the gatherer takes over (kept, or freed when not needed).
    int Adopt(char *name) {
        const std::string_view key(name, std::strlen(name));
        if (Full()) {
            auto found = index_.find(key);
            Z_Free(name);
            return found != index_.end() ? found->second : -1;
        }
        auto [place, added] = index_.try_emplace(key, int(names_.size()));
        if (!added) {
            Z_Free(name);
            return place->second;
        }
        names_.push_back({name, false, 0, 0});
        return place->second;
    }
    void Reserve(size_t more) {
        names_.reserve(names_.size() + more);
        index_.reserve(names_.size() + more);
    }
    void Date(int at, long long mtime, long long size) {
        FSListedName &entry = names_[size_t(at)];
        entry.dated = true;
        entry.mtime = mtime;
        entry.size = size;
    }
    FSListedName *Finish(int *count) {
        *count = int(names_.size());
        if (names_.empty()) return nullptr;
        auto *list = static_cast<FSListedName *>(Z_TagMalloc(int(names_.size() * sizeof(FSListedName)), ZONE_GENERAL));
        std::memcpy(list, names_.data(), names_.size() * sizeof(FSListedName));
        return list;
    }

private:
    int Insert(char *name, size_t length) {
        index_.emplace(std::string_view(name, length), int(names_.size()));
        names_.push_back({name, false, 0, 0});
        return int(names_.size()) - 1;
    }
    std::vector<FSListedName> names_;
    std::unordered_map<std::string_view, int> index_;
};

void ReleaseNames(FSListedName *names, int count) {
    if (!names) return;
    for (int i = 0; i < count; ++i) Z_Free(names[i].name);
    Z_Free(names);
}

// The lists of two FS_GatherFiles calls, none dated.
void ListFolderByGathering(const char *directory, const char *extension, FSFolderListing *out) {
    auto gather = [directory](const char *kind, FSListedName **list, int *count) {
        char **names = FS_GatherFiles(directory, kind, count);
        *list = nullptr;
        if (*count > 0) {
            *list = static_cast<FSListedName *>(Z_TagMalloc(int(size_t(*count) * sizeof(FSListedName)), ZONE_GENERAL));
            for (int i = 0; i < *count; ++i) {
                size_t n = std::strlen(names[i]);
                (*list)[i].name = static_cast<char *>(Z_TagMalloc(int(n + 1), ZONE_STRINGS));
                std::memcpy((*list)[i].name, names[i], n + 1);
                (*list)[i].dated = false;
                (*list)[i].mtime = (*list)[i].size = 0;
            }
        }
        FS_ReleaseFileList(names);
    };
    gather("/", &out->folders, &out->folderCount);
    gather(extension, &out->files, &out->fileCount);
}

}  // namespace

void FS_ListFolder(const char *directory, const char *extension, FSFolderListing *out) {
    *out = FSFolderListing{};
    FS_CheckInit();
    if (!directory) return;
    if (!extension) extension = "";
    // "" and "/" are listings of their own kind.
    if (!extension[0] || std::strcmp(extension, "/") == 0) {
        ListFolderByGathering(directory, extension, out);
        return;
    }
    std::string dir;
    if (!ListedDirectory(directory, dir)) return;

    // FS_FileDateSize(directory + name) stats writeDir/name when directory is the listed
    // folder with one '/' after it (or empty for the game directory's top): the names read from
    // that very folder take the stat of the listing pass.
    std::string writeDir;
    std::string prefix = directory;
    for (char &c : prefix)
        if (c == '\\') c = '/';
    const bool datable = FS_IsStarted() && fs.basePath && prefix == (dir.empty() ? dir : dir + "/");
    if (datable) writeDir = std::string(fs.basePath->string) + "/" + fs.gameDir + (dir.empty() ? "" : "/" + dir);
    // A name is dated only when FS_FileDateSize would take it: a valid game path whose OS path
    // fits, naming the entry itself (no separator of its own).
    const size_t osLengthBefore = datable ? std::strlen(fs.basePath->string) + 1 + std::strlen(fs.gameDir) + 1 : 0;
    char gamePath[MAX_OSPATH];
    const size_t directoryLength = std::strlen(directory);
    if (datable && directoryLength < sizeof(gamePath)) std::memcpy(gamePath, directory, directoryLength);
    auto takesDate = [&](const char *name) {
        const size_t nameLength = std::strlen(name);
        if (osLengthBefore + directoryLength + nameLength >= size_t(MAX_OSPATH)) return false;
        if (std::memchr(name, '/', nameLength) || std::memchr(name, '\\', nameLength)) return false;
        std::memcpy(gamePath + directoryLength, name, nameLength + 1);
        return FS_ValidGamePath(gamePath);
    };

    DatedGatherer folders, files;
    for (SearchPathEntry *e = fs.searchPaths; e && !(folders.Full() && files.Full()); e = e->next) {
        if (PackArchive *pack = e->pack) {
            auto gather = [&](DatedGatherer &into, const char *kind) {
                if (into.Full()) return;
                GatherPackMembers(pack, dir, kind, [&into](const char *name) {
                    into.Add(name);
                    return !into.Full();
                });
            };
            gather(folders, "/");
            gather(files, extension);
            continue;
        }
        char os[MAX_OSPATH];
        if (!FS_ResolveLoosePath(e->dir->path, e->dir->gamedir, dir.c_str(), os)) continue;
        const bool isWriteDir = datable && writeDir == os;
        SysDirListing listing;
        sysFilesSeam.ListDirectoryStat(os, extension, &listing);
        auto adopt = [&](DatedGatherer &into, SysListedName *names, int count) {
            into.Reserve(size_t(count));
            for (int i = 0; i < count; ++i) {
                SysListedName &n = names[i];
                const bool dated = isWriteDir && n.stated && takesDate(n.name);
                // A name another search path gave first keeps its place; its date still comes
                // from the write directory.
                int at = into.Adopt(n.name);
                n.name = nullptr;  // the gatherer's now
                if (at >= 0 && dated) into.Date(at, n.mtime, n.size);
            }
        };
        adopt(folders, listing.folders, listing.folderCount);
        adopt(files, listing.files, listing.fileCount);
        sysFilesSeam.FreeDirectoryListing(&listing);
    }
    out->folders = folders.Finish(&out->folderCount);
    out->files = files.Finish(&out->fileCount);
}

void FS_ReleaseFolderListing(FSFolderListing *listing) {
    if (!listing) return;
    ReleaseNames(listing->folders, listing->folderCount);
    ReleaseNames(listing->files, listing->fileCount);
    *listing = FSFolderListing{};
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

// Defaults of the platform file services: no directories, no registry, empty paths, and the
// one-pass folder listing made of two ListDirectory listings, nothing stated.
#include "core/seams/seam_sys_files.h"

#include "core/console/zone.h"

#include <cstring>

namespace {

// Supplies the answers the platform table gives until other code replaces its entries, together
// with the routine that releases a combined listing. ListTwice calls ListedOnce for folders and
// then files, and that goes through whatever ListDirectory and FreeDirectoryList the live
// sysFilesSeam holds, so replacing those two also changes the combined listing. The copied names
// and their arrays are zone blocks, which the caller owns until SysFiles_FreeZoneListing returns
// them.
char **NoList(const char *, const char *, int *count) {
    if (count) *count = 0;
    return nullptr;
}
void NoFree(char **) {}
void NoMakeDir(const char *) {}
const char *EmptyPath() { return ""; }
bool NoWrite(bool, const char *, const void *, int) { return false; }
bool NoRead(bool, const char *, void *, int *) { return false; }

// One ListDirectory listing as listed names, copied into the zone.
SysListedName *ListedOnce(const char *directory, const char *extension, int *count) {
    *count = 0;
    // Starting from 0 means a list returned without a count yields no names; the walk below also
    // stops at the first null entry.
    int n = 0;
    char **list = sysFilesSeam.ListDirectory(directory, extension, &n);
    while (list && *count < n && list[*count]) ++*count;
    SysListedName *names = nullptr;
    if (*count > 0) {
        names = static_cast<SysListedName *>(Z_TagMalloc(int(size_t(*count) * sizeof(SysListedName)), ZONE_GENERAL));
        for (int i = 0; i < *count; ++i) {
            const size_t length = std::strlen(list[i]);
            auto *copy = static_cast<char *>(Z_TagMalloc(int(length + 1), ZONE_STRINGS));
            std::memcpy(copy, list[i], length + 1);
            names[i] = {copy, false, 0, 0};
        }
    }
    // Released only now because the copies above read from it; a null list also arrives here.
    sysFilesSeam.FreeDirectoryList(list);
    return names;
}

// Overwrites out without freeing it, so a listing still holding blocks must be emptied first.
void ListTwice(const char *directory, const char *extension, SysDirListing *out) {
    *out = SysDirListing{};
    out->folders = ListedOnce(directory, "/", &out->folderCount);
    out->files = ListedOnce(directory, extension, &out->fileCount);
}

// Designated initialisers must follow the declaration order of SysFilesSeam.
constexpr SysFilesSeam kSysFilesSeamDefaults = {
    .ListDirectory = NoList,
    .FreeDirectoryList = NoFree,
    .MakeDir = NoMakeDir,
    .CurrentDir = EmptyPath,
    .StartDir = EmptyPath,
    .DiscDataPath = EmptyPath,
    .WriteRegistryValue = NoWrite,
    .ReadRegistryValue = NoRead,
    .ListDirectoryStat = ListTwice,
    .FreeDirectoryListing = SysFiles_FreeZoneListing,
};

}  // namespace

SysFilesSeam sysFilesSeam = kSysFilesSeamDefaults;

void SysFiles_FreeZoneListing(SysDirListing *listing) {
    if (!listing) return;
    // A caller may take names over, leaving null in their place.
    for (int i = 0; i < listing->folderCount; ++i)
        if (listing->folders[i].name) Z_Free(listing->folders[i].name);
    for (int i = 0; i < listing->fileCount; ++i)
        if (listing->files[i].name) Z_Free(listing->files[i].name);
    // The arrays go last, since the loops above read the names out of them.
    if (listing->folders) Z_Free(listing->folders);
    if (listing->files) Z_Free(listing->files);
    *listing = SysDirListing{};
}

void SysFilesSeam_Reset() { sysFilesSeam = kSysFilesSeamDefaults; }

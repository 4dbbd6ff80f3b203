// The platform services the file system, the directory commands and start-up call: directory
// listing and creation, the process's directories, the disc path and the registry store.
// The platform layer fills the table at start-up (Sys_FillSysFilesSeam); until then the
// defaults answer as a machine without files would, so the core links and tests alone.
#pragma once

// A name of ListDirectoryStat with what stat read for it during the same pass.
struct SysListedName {
    char *name;                // a zone string (a caller that takes it over leaves null)
    bool stated;               // stat of directory/name succeeded
    long long mtime, size;     // its modification time (seconds) and size in bytes, when stated
};

// Both listings of one directory read: the subdirectories (as ListDirectory with "/") and the
// files of one extension (as ListDirectory with it), each in the order ListDirectory gives.
struct SysDirListing {
    SysListedName *folders = nullptr;
    int folderCount = 0;
    SysListedName *files = nullptr;
    int fileCount = 0;
};

struct SysFilesSeam {
    // Names in directory matching extension ("/" subdirectories, ".x" files ending in it
    // without case, one with '*' or '?' the files matching "*" + it, so ".*" every file, "" nothing),
    // a null-terminated list, or null with *count 0.
    char **(*ListDirectory)(const char *directory, const char *extension, int *count);
    void (*FreeDirectoryList)(char **list);     // null allowed
    void (*MakeDir)(const char *path);          // an existing directory is left alone
    const char *(*CurrentDir)();                // the process's current directory
    const char *(*StartDir)();                  // the default of fs_basepath
    const char *(*DiscDataPath)();              // the default of fs_cdpath ("" on this platform)
    // The one registry value ("config", 128 bytes); perUser picks the user's or the machine's.
    bool (*WriteRegistryValue)(bool perUser, const char *valueName, const void *data, int size);
    bool (*ReadRegistryValue)(bool perUser, const char *valueName, void *buffer, int *size);
    // ListDirectory's "/" and extension listings (extension neither "/" nor "") from one read of
    // the directory, every listed name stated in the same pass; an unreadable directory gives two
    // empty lists. The default lists twice through ListDirectory and states nothing.
    void (*ListDirectoryStat)(const char *directory, const char *extension, SysDirListing *out);
    void (*FreeDirectoryListing)(SysDirListing *listing);  // empties the listing
};

extern SysFilesSeam sysFilesSeam;

// Frees a listing of zone names and lists (the platform's and the default's) and empties it.
void SysFiles_FreeZoneListing(SysDirListing *listing);

// Puts the defaults back (tests use it between cases).
void SysFilesSeam_Reset();

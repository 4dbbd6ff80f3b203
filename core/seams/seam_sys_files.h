// The platform services the file system, the directory commands and start-up call: directory
// listing and creation, the process's directories, the disc path and the registry store.
// The platform layer fills the table at start-up (Sys_InstallFileServices); until then the
// defaults answer as a machine without files would, so the core links and tests alone.
#pragma once

struct SysFilesSeam {
    // Names in directory matching extension ("/" subdirectories, ".x" files ending in it
    // without case, "" nothing), a null-terminated list, or null with *count 0.
    char **(*listDirectory)(const char *directory, const char *extension, int *count);
    void (*freeDirectoryList)(char **list);     // null allowed
    void (*makeDir)(const char *path);          // an existing directory is left alone
    const char *(*currentDir)();                // the process's current directory
    const char *(*startDir)();                  // the default of fs_basepath
    const char *(*discDataPath)();              // the default of fs_cdpath ("" on this platform)
    // The one registry value ("config", 128 bytes); perUser picks the user's or the machine's.
    bool (*writeRegistryValue)(bool perUser, const char *valueName, const void *data, int size);
    bool (*readRegistryValue)(bool perUser, const char *valueName, void *buffer, int *size);
};

extern SysFilesSeam sysFilesSeam;

// Puts the defaults back (tests use it between cases).
void SysFilesSeam_Reset();

// State shared by the file-system sources: the search path, the handle table, the pure list and
// the file-system console variables. Not for use outside core/files*, fs_*, dir_commands.
#pragma once

#include "core/files/files.h"
#include "core/files/pack.h"

#include <cstdio>

struct ConsoleVar;
struct stat;

struct SearchDirectory {
    char path[MAX_OSPATH];      // a base path
    char gamedir[MAX_OSPATH];   // a game directory name
};

// The search path, newest first.
struct SearchPathEntry {
    SearchPathEntry *next;
    PackArchive *pack;          // exactly one of pack and dir is set
    SearchDirectory *dir;
};

struct FileHandleSlot {
    FILE *file;                 // a C stream, or
    ZipReader *zip;             // the reader of a pack member
    PackArchive *pack;          // the pack of that member
    PackEntry *entry;           // the member
    int zipPosition;            // this handle's position in the member
    bool privateZip;            // the slot owns zip
    bool flushEachWrite;
    bool isZipEntry;
    bool writeFailed;           // a write or flush on this handle failed; its close says so
    char name[MAX_OSPATH];      // the name it was opened with, for messages
};

struct FsState {
    SearchPathEntry *searchPaths = nullptr;
    FileHandleSlot handles[FS_MAX_HANDLES] = {};
    char gameDir[MAX_OSPATH] = "";
    int pureChecksums[FS_MAX_PURE_PAKS] = {};
    int pureCount = 0;
    ConsoleVar *debug = nullptr;
    ConsoleVar *copyFiles = nullptr;
    ConsoleVar *cdPath = nullptr;
    ConsoleVar *basePath = nullptr;
    ConsoleVar *game = nullptr;
    ConsoleVar *mapDir = nullptr;
    ConsoleVar *fileDir = nullptr;
};

extern FsState fs;

// Forgets the files refused for their size (a new start of the file system reads them again).
void FS_ForgetRefusedFiles();
// Fatal "Filesystem call made without initialization\n" when the search path is empty.
void FS_CheckInit();
// Whether the pure list lets the pack be searched.
bool FS_PackIsPure(const PackArchive *pack);
// Skips one leading '/' or '\\' (as reads do) and validates the rest; null when refused.
const char *FS_ReadableName(const char *name);
// Builds base/gamedir/name into out (MAX_OSPATH bytes); false when it does not fit.
bool FS_BuildOsPath(char *out, const char *base, const char *gamedir, const char *name);
// The OS path (into out, MAX_OSPATH bytes) of a game path in the base path's current game
// directory; false, after a warning naming the routine, when the name is refused or the path
// would not fit. writing: a name a file is written, deleted or renamed by (no backslash either,
// Com_IsWritePath); otherwise one whose date or size is read.
bool FS_WritePath(char *out, const char *name, const char *routine, bool writing = true);
// Opens the file at an OS path without blocking, with open's flags (O_CLOEXEC added), and keeps
// it only when it is a regular file: anything else is closed again and named in a warning (a
// folder only when warnFolders; a lookup meets folders by the names of files). The descriptor
// (blocking again), or -1; st, when given, receives the file's status.
int FS_OpenRegularDescriptor(const char *os, int flags, bool warnFolders, struct stat *st);
// The same as a stream, with the flags of a stdio mode ("rb", "wb", "ab", "w"); null on failure.
FILE *FS_OpenRegularFile(const char *os, const char *mode);
// Opens a file to be read in order as a stream: a regular file, or a pipe (whose open waits for
// its writer); anything else is named in a warning. Null on failure.
FILE *FS_OpenReadStream(const char *os);
// Opens a loose file for reading: the exact name first, then a match that ignores case element
// by element below base/gamedir. When openedPath is given (MAX_OSPATH bytes) it receives the OS
// path of the file that was opened.
FILE *FS_OpenLooseFile(const char *base, const char *gamedir, const char *name, char *openedPath = nullptr);
// The OS path (into out, MAX_OSPATH bytes) of name below base/gamedir with each element
// matched exactly or else without case; false when an element has no match.
bool FS_ResolveLoosePath(const char *base, const char *gamedir, const char *name, char *out);
// Forgets the cached directory listings of the case-insensitive lookup.
void FS_FlushCaseCache();

// Console commands of the file system.
void FS_Path_f();
void FS_TouchFile_f();
void FS_Dir_f();
void FS_Cd_f();
// The default of fs_filedir: the OS path of "/maps/" in the base path's current game directory.
const char *FS_DefaultFileDir();

// The file system: the search path of packs and game directories, file handles, whole-file
// reads and writes, listings, and the file-system console commands.
//
// Game paths are relative names such as "maps/m1.bsp" ('/' or '\\' between elements). Every
// routine that builds an operating-system path from a game path validates it first: no "..",
// no "::", no drive letter, no absolute name, no control character, and for a file written,
// deleted or renamed no backslash. Every open is non-blocking and keeps only a regular file (a
// FIFO named like a game file is skipped with a warning). The OS path is at most
// FS_MAX_OSPATH - 1 characters and a longer one is refused, never cut.
//
// Console variables: fs_debug, fs_copyfiles, fs_cdpath, fs_basepath, fs_game, mapdir, fs_filedir.
// Commands: path, touchFile, dir, cd.
#pragma once

#include "abi/engine_types.h"
#include "core/text/shared.h"

#include <cstdio>

constexpr int FS_MAX_HANDLES = 8;           // slot 0 is never handed out, so handles are 1..7
constexpr int FS_MAX_OSPATH = MAX_OSPATH;   // OS paths hold at most 4095 characters
constexpr int FS_HANDLE_NAME = 80;          // the name a handle remembers for messages
constexpr int FS_MAX_PURE_PAKS = 64;
constexpr int FS_MAX_PAKS_PER_DIR = 1024;
constexpr int FS_MAX_GATHERED = 4095;       // FS_GatherFiles stops at this many names
constexpr int FS_FORMAT_SIZE = 4096;        // FS_WriteFormatted formats into this many characters
constexpr const char *FS_BASEGAME = "oxil";

// [SECTION] what the file system asks of start-up

// The file system sits below start-up and the journal, so it reaches them through this seam, which
// start-up and the journal fill. The defaults answer as a program without a journal whose command
// line sets nothing.
struct FilesStartupSeam {
    // The journal keeps whole-file reads of configuration files (names containing ".cfg") in
    // "journaldata.dat": recorded while `journal` is 1, replayed instead of the file while it is 2.
    int (*JournalMode)();              // 0 none, 1 recording, 2 replaying
    FileHandle (*JournalDataFile)();   // the open handle of "journaldata.dat", 0 when none
    // Applies the command line's "set" lines for one file-system variable before the search
    // path is built.
    void (*ApplyStartupSets)(const char *name);
};
extern FilesStartupSeam filesStartupSeam;
// Puts the defaults back (tests).
void FilesStartupSeam_Reset();

// [SECTION] start and stop

// Applies the startup sets of fs_cdpath, fs_basepath, fs_game and fs_copyfiles, runs FS_Startup
// with the base game and requires "default.cfg" (fatal "Couldn't load default.cfg").
void FS_StartFileSystem();
void FS_Startup(const char *baseGame);
void FS_AddSearchDirectory(const char *path, const char *dir);
void FS_StopFileSystem();
bool FS_IsStarted();

// [SECTION] handles

// The file's length, or -1 with *out = 0 when it is not found.
int FS_FOpenFileRead(const char *name, FileHandle *out, bool privateZip, bool quiet);
// Open in the base path's current game directory, creating its directories; 0 on failure.
FileHandle FS_FOpenFileWrite(const char *name);
FileHandle FS_FOpenTextFileWrite(const char *name);
FileHandle FS_FOpenFileAppend(const char *name);
// Closes the handle; false when a write, a flush or the close itself failed (the file on disk
// is then not what was written).
bool FS_CloseHandle(FileHandle f);
// The same for module import tables, whose close slot answers nothing.
inline void FS_CloseHandleSlot(FileHandle f) { FS_CloseHandle(f); }
// Opens a loose file of the write directory (base path and current game directory) for reading;
// packs and the other search directories are not looked at. 0 when it cannot be opened.
FileHandle FS_FOpenLooseFileRead(const char *name);
// The same for a file read in order as a stream, which may also be a pipe (a journal replayed
// from one): its open waits for the pipe's writer.
FileHandle FS_FOpenLooseStreamRead(const char *name);

int FS_Read(void *buffer, int length, FileHandle f);
int FS_Write(const void *buffer, int length, FileHandle f);
void FS_WriteFormatted(FileHandle f, const char *format, ...) OXIL_PRINTF(2, 3);
// 0 on success; pack members seek forward only.
int FS_Seek(FileHandle f, int offset, FsOrigin origin);
int FS_Position(FileHandle f);
void FS_SetUnbuffered(FileHandle f);
bool FS_FlushHandle(FileHandle f);  // false when the flush failed
FILE *FS_FileForHandle(FileHandle f);
FileHandle FS_HandleForFile();
int FS_StreamLength(FileHandle f);

// [SECTION] whole files

// The length or -1. With a buffer pointer the file lands in a new ZONE_TEMP block of
// length + 1 bytes ending in 0 (free it with FS_FreeFile); a null buffer asks for the length.
int FS_ReadFile(const char *name, void **buffer, bool quiet);
int FS_ReadFileQuiet(const char *name, void **buffer);
void FS_FreeFile(void *buffer);
void FS_WriteFile(const char *name, const void *buffer, int length);
void FS_WriteTextFile(const char *name, const void *buffer, int length);
// The OS path of name in the current game directory with its directories created; "" when the
// name is refused.
const char *FS_PrepareWritePath(const char *name);
const char *FS_CurrentGameDir();
// 1 when the file was removed, else 0.
int FS_DeleteFile(const char *name);
// Cuts a file of the base path's game directory to its first length bytes; false when the name
// is refused or the cut failed.
bool FS_TruncateFile(const char *name, int length);
// The file's modification time ("%2d/%02d/%04d %2d:%02d%c") and size in decimal, each cut to its
// buffer's size; a null buffer or a size of 0 is left alone, a missing file gives empty texts.
void FS_FileDateSize(const char *name, char *date, int dateSize, char *size, int sizeSize);
// The texts FS_FileDateSize makes of a modification time (seconds) and a size in bytes.
void FS_FormatFileDateSize(long long mtime, long long size, char *date, int dateSize, char *sizeText, int sizeSize);
int FS_CompareFileTimes(const char *name1, const char *name2);
void FS_CopyGameFile(const char *from, const char *to);
// Renames a written "<name>.tmp" of the base path's game directory over its file (the atomic
// replace): the data are flushed to the disk before the rename and the folder after it; false
// when a name is refused or the rename fails.
bool FS_RenameFile(const char *from, const char *to);
void FS_Copyfiles(const char *fromOsPath, const char *toOsPath);

// [SECTION] paths

// base + "/" + gamedir + "/" + name in one of two alternating buffers; "" (and a warning) when
// the result would not fit.
const char *FS_MakeOsPath(const char *base, const char *gamedir, const char *name);
void FS_MakeDirectories(const char *osPath);
// 0 when equal, -1 when not: a-z without case, '\\', ':' and '/' all equal.
int FS_SameFileName(const char *a, const char *b);
// Whether a game path may be read: relative, no "..", "::", drive letter or control character
// (Com_IsGamePath). The names of files written, appended, deleted or renamed hold no backslash
// either (Com_IsWritePath).
bool FS_ValidGamePath(const char *name);

// [SECTION] listing

char **FS_GatherFiles(const char *directory, const char *extension, int *count);
void FS_ReleaseFileList(char **list);

// A name of FS_ListFolder. When dated, mtime and size are what FS_FileDateSize(directory + name)
// reads (FS_FormatFileDateSize makes its texts of them); otherwise the listing could not tell,
// and FS_FileDateSize answers.
struct FSListedName {
    char *name;
    bool dated;
    long long mtime, size;
};

// A folder as a file picker lists it: the names of FS_GatherFiles(directory, "/") and of
// FS_GatherFiles(directory, extension), the same names in the same order, read in one pass over
// each loose folder of the search path, and for the names in the write directory's own folder
// the date and size read in that pass too (a stat per entry, no second path resolution).
struct FSFolderListing {
    FSListedName *folders = nullptr;
    int folderCount = 0;
    FSListedName *files = nullptr;
    int fileCount = 0;
};
void FS_ListFolder(const char *directory, const char *extension, FSFolderListing *out);
void FS_ReleaseFolderListing(FSFolderListing *listing);

// [SECTION] packs (details in core/pack.h)

const char *FS_PackChecksumList();
void FS_SetPurePaks(const char *list);
int FS_PackContains(const char *name);

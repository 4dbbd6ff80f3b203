// POSIX form of the win32 platform layer.
// Directory services of the platform layer: creating and listing directories, the process's
// current directory, the default base path and the (absent) disc path; and the install of the
// file services into the core's seam.
#pragma once

#include "core/seams/seam_sys_files.h"

constexpr int SYS_MAX_LISTED = 4095;   // Sys_ListDirectory returns at most this many names

void Sys_MakeDir(const char *path);
const char *Sys_CurrentDir();
const char *Sys_StartDir();
const char *Sys_DiscDataPath();
// Names in directory: extension "/" lists subdirectories (with "." and ".."), ".x" lists the
// files whose names end in it (case ignored), "" lists nothing (or, when the last element of
// directory holds '*' or '?', the entries it matches). A zone list, or null and a count of 0.
char **Sys_ListDirectory(const char *directory, const char *extension, int *count);
void Sys_FreeDirectoryList(char **list);
// Sys_ListDirectory's "/" and extension listings (extension neither "/" nor "") from one read of
// directory, each name with the stat taken of it in the same pass (the date and size a picker
// shows). Zone lists; SysFiles_FreeZoneListing frees and empties them.
void Sys_ListDirectoryStat(const char *directory, const char *extension, SysDirListing *out);

// Fills sysFilesSeam, the core's file-service seam, with the functions of this layer (the entry
// point calls it).
void Sys_FillSysFilesSeam();

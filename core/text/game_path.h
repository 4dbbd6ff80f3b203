// Game paths: the relative names of game files ("maps/m1.bsp") as every routine that reads,
// writes, deletes or lists a file takes them, and as the commands that name a file to write
// (writeconfig, record) check them before they say or make anything.
#pragma once

// A name a file may be read by: not empty, relative (no leading '/' or '\\'), no "..", no "::",
// no drive letter and no control character.
bool Com_IsGamePath(const char *name);
// A name a file may be written, appended, deleted, renamed or copied by: a game path without a
// backslash, which would be one more folder on one system and part of a file name on another.
bool Com_IsWritePath(const char *name);
// Com_IsWritePath (writing) or Com_IsGamePath of name; a refused name is printed, with the
// routine or command that refused it, as "WARNING: <routine>: refused file name "<name>"".
bool Com_CheckGamePath(const char *name, const char *routine, bool writing);

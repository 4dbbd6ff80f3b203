// Registry stand-in: binary values under a key path ("Software\\Zelvar\\OXIL2") in a per-user
// store, the way RegCreateKeyEx/RegSetValueEx(REG_BINARY) and RegOpenKeyEx/RegQueryValueEx
// keep them on Windows.
//
// Implemented: binary values under the current user's root and the machine's root.
// Missing: other value types, enumeration, deletion, security attributes.
// Store: $XDG_CONFIG_HOME (else $HOME/.config)/oxil2/registry/<root>/<key path>/<value name>,
// one small file per value holding its bytes, written to "<name>.tmp" and renamed over the old
// file. This platform has no machine-wide store a user may write, so the machine root is a
// second folder of the same per-user store.
#pragma once

#include <string>

enum W32RegRoot : int {
    W32REG_CURRENT_USER = 0,
    W32REG_LOCAL_MACHINE = 1,
};

constexpr int W32REG_MAX_VALUE_SIZE = 65536;   // larger values are refused

// Creates the key when needed and stores the value; false on a refused name or a failed write.
bool W32Reg_SetBinaryValue(W32RegRoot root, const char *keyPath, const char *valueName, const void *data, int size);
// Reads the value into buffer (*size bytes of room on entry, the value's size on return);
// false when the key or value is missing or the buffer is too small (*size then holds the
// size needed).
bool W32Reg_QueryBinaryValue(W32RegRoot root, const char *keyPath, const char *valueName, void *buffer, int *size);
// The folder that holds the root's keys ("" when no home directory is known).
std::string W32Reg_StoreFolder(W32RegRoot root);

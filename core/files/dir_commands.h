// The developer commands dir and cd: a DOS-style listing of the remembered map directory
// (fs_filedir) with attribute filters and sort orders, and changing that directory.
#pragma once

#include <cstdint>
#include <ctime>

// Attribute bits of a listed entry, as the DOS listing names them.
enum DirAttribute : int {
    DIRATTR_READONLY = 1,
    DIRATTR_HIDDEN = 2,
    DIRATTR_SYSTEM = 4,
    DIRATTR_DIRECTORY = 16,
    DIRATTR_ARCHIVE = 32,
};

constexpr int DIR_PRINT_CHUNK = 512;     // listing lines are printed in pieces of this size
constexpr int DIR_DEFAULT_EXCLUDED = DIRATTR_HIDDEN | DIRATTR_SYSTEM;

// Windows-style wildcard match ('*', '?', without case; "*.*" matches every name).
bool Dir_PatternMatch(const char *pattern, const char *name);

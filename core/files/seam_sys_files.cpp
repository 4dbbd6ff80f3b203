// Defaults of the platform file services: no directories, no registry, empty paths.
#include "core/seams/seam_sys_files.h"

namespace {

char **NoList(const char *, const char *, int *count) {
    if (count) *count = 0;
    return nullptr;
}
void NoFree(char **) {}
void NoMakeDir(const char *) {}
const char *EmptyPath() { return ""; }
bool NoWrite(bool, const char *, const void *, int) { return false; }
bool NoRead(bool, const char *, void *, int *) { return false; }

constexpr SysFilesSeam kDefaults = {NoList, NoFree, NoMakeDir, EmptyPath, EmptyPath, EmptyPath, NoWrite, NoRead, nullptr, nullptr};

}  // namespace

SysFilesSeam sysFilesSeam = kDefaults;

void SysFilesSeam_Reset() { sysFilesSeam = kDefaults; }

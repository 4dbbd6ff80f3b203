// Shared set-up of the sound fuzz targets: the console kernel and the file system on a scratch
// game directory (quiet), so inputs can be written as files and read through the engine's loaders.
#pragma once

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "support/quiet_kernel.h"
#include "support/scratch_dir.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace sound_fuzz {

inline std::string &Root() {
    static std::string root;
    return root;
}
inline const char *Base() {
    static std::string base;
    base = Root() + "/base";
    return base.c_str();
}
inline void MakeDir(const char *path) { mkdir(path, 0777); }
inline const char *NoDisc() { return ""; }

inline void StartFiles() {
    static bool started = false;
    if (started)
        return;
    started = true;
    Root() = test_support::ProcessScratchDir().str();
    test_support::ProcessScratchDir().Write("base/oxil/default.cfg", "//\n");
    test_support::StartQuietKernel();
    sysFilesSeam.MakeDir = MakeDir;
    sysFilesSeam.CurrentDir = Base;
    sysFilesSeam.StartDir = Base;
    sysFilesSeam.DiscDataPath = NoDisc;
    FS_Startup("oxil");
}

inline void WriteGameFile(const std::string &name, const uint8_t *data, size_t size) {
    std::filesystem::path p = std::filesystem::path(Root()) / "base/oxil" / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data),
                                                              static_cast<std::streamsize>(size));
}

}  // namespace sound_fuzz

// The engine's file system on a scratch base folder, with the platform's own file services: the
// game folder "<base>/oxil" made and searched, as a test, a benchmark or a fuzz target needs it to
// read and write real game files. With a configuration name, "config" names it (save files and
// the configuration are named after it).
#pragma once

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "platform/win32/sys_dirs.h"

#include <filesystem>

namespace test_support {

// Returns the game folder.
inline std::filesystem::path StartFileSystemOn(const std::filesystem::path &base, const char *config = nullptr) {
    std::filesystem::path game = base / "oxil";
    std::filesystem::create_directories(game);
    Sys_FillSysFilesSeam();
    Cvar_Get("fs_basepath", "", CVF_STARTUP_ONLY);
    Cvar_SetForced("fs_basepath", base.c_str());
    if (config) {
        Cvar_Get("config", config, 0);
        Cvar_SetForced("config", config);
    }
    FS_Startup("oxil");
    return game;
}

}  // namespace test_support

// The start shared by the game UI fuzz targets: the kernel, the engine's file system and the widget
// library's harness on one scratch game folder, so that what the game UI opens through either
// (layouts, scripts, picker listings) is the same tree.
#pragma once

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "platform/win32/sys_dirs.h"
#include "support/quiet_kernel.h"
#include "support/scratch_dir.h"
#include "support/scratch_file_system.h"
#include "uilib/uilib_harness.h"

#include <filesystem>

namespace gameui_fuzz {

// Starts everything once per process and returns the game folder.
inline std::filesystem::path StartOnScratchGameFolder() {
    test_support::StartQuietKernel();
    static test_support::ScratchDir base;
    std::filesystem::path game = test_support::StartFileSystemOn(base.path());
    uilib_test::Harness &h = uilib_test::Harness::Get();
    h.logging = false;
    h.Start(640, 480, game.string());
    return game;
}

}  // namespace gameui_fuzz

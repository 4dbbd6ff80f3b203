// The game UI fixture with the real file system started on a scratch base directory (game
// directory "oxil", the platform's own directory listing, config "oxil.cfg", so saves are
// "save/oxil_<name>.<ext>"), and the time zone pinned to UTC for the date texts.
#pragma once

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "gameui_fixture.h"
#include "platform/win32/sys_dirs.h"
#include "support/scratch_dir.h"
#include "support/scratch_file_system.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace gameui_test {

class GameFilesTest : public GameUiTest {
protected:
    void SetUp() override {
        GameUiTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        game = test_support::StartFileSystemOn(base.path(), "oxil.cfg");
        h().Clear();
        h().TakePrints();
    }
    void TearDown() override {
        GameUiTest::TearDown();
        if (FS_IsStarted()) FS_StopFileSystem();
        SysFilesSeam_Reset();
    }

    // Writes a file (its folders made) under the game directory.
    void Put(const std::string &name, const std::string &bytes) {
        std::filesystem::path path = game / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
    void MakeFolder(const std::string &name) { std::filesystem::create_directories(game / name); }
    bool Exists(const std::string &name) const { return std::filesystem::exists(game / name); }

    test_support::ScratchDir base;
    std::filesystem::path game;
};

}  // namespace gameui_test

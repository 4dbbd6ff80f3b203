// [Modules] Loading the game and client-game modules from the game directory, their entry
// points, unloading, the fatal paths, and the rule that gamedll and cgamedll come only from the
// command line and only name files inside the game's directories.
#include "core/startup/startup_testing.h"
#include "platform/win32/platform_testing.h"
#include "tests/platform/base_test_helpers.h"

#include "core/startup/com_startup.h"
#include "core/files/files.h"
#include "platform/win32/sys_modules.h"
#include "tests/platform/base_test_module.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using base_test::BaseTest;
using console_test::FatalError;

// Prebuilt shared libraries are copied into a scratch game tree, loaded through the engine's
// module calls, and judged by the returned table, the printed text and the fatal message. A
// typical test places its files, applies any command line, starts the file system and then loads;
// TearDown undoes this in a fixed order. The module's own call counter tells a fresh copy from one
// left loaded. Where two modules could be picked, the wrong one is usually the "noentry" build, so
// a non-null table proves which file was used.
const fs::path MODULES = TEST_MODULE_DIR;

class ModuleTest : public BaseTest {
protected:
    // The old working directory is saved before it changes. Placing default.cfg also creates the
    // oxil directory, and the scratch root becomes both working directory and base path, so that
    // relative names such as oxil/gamex86.so resolve there.
    void SetUp() override {
        BaseTest::SetUp();
        oldCwd = fs::current_path();
        Place("oxil/default.cfg", "// defaults\n");
        fs::current_path(dir.path());
        Cvar_Get("fs_basepath", "", CVF_STARTUP_ONLY);
        Cvar_SetForced("fs_basepath", dir.path().c_str());
        Cvar_Get("developer", "1", 0);
    }
    // Modules are unloaded first, while their files still exist. The file system is stopped only
    // if the test got as far as starting it, and the working directory is put back before the
    // scratch directory, a member, is destroyed.
    void TearDown() override {
        Sys_UnloadingGame();
        Sys_UnloadingClientGame();
        if (FS_IsStarted())
            FS_StopFileSystem();
        Com_ResetStartupState();
        fs::current_path(oldCwd);
        BaseTest::TearDown();
    }

    void Place(const std::string &name, const std::string &text) {
        fs::create_directories((dir.path() / name).parent_path());
        std::ofstream(dir.path() / name) << text;
    }
    // Copies a built test module ("game", "cgame" or "noentry") to a name under the scratch dir.
    void PlaceModule(const char *kind, const std::string &name) {
        fs::create_directories((dir.path() / name).parent_path());
        fs::copy_file(MODULES / (std::string("test_") + kind + ".so"), dir.path() / name,
                      fs::copy_options::overwrite_existing);
    }
    // Start-up output is thrown away here so that tests can compare the loader's messages exactly.
    void StartFiles() {
        FS_StartFileSystem();
        TakePrinted();
    }
    // The command line's set lines, read as start-up reads them.
    void CommandLine(const std::string &text) {
        // The text is kept in a member because the splitter is given a pointer into this buffer,
        // which therefore outlives the call.
        line = text;
        Com_SplitCommandLine(line.data());
        Com_RecordStartupSets();
        Com_ApplyStartupSets(nullptr);
    }
    // Runs a load that should fail and returns the fatal message. The error state is reset after a
    // catch so that the same test can go on to another load; if nothing is thrown, the placeholder
    // text makes the caller's comparison fail. It takes a plain function pointer, so the lambdas
    // passed in cannot capture anything.
    std::string FatalOf(void (*load)()) {
        try {
            load();
        } catch (const FatalError &e) {
            Com_ResetErrorState();
            return e.what();
        }
        return "(no fatal error)";
    }

    base_test::ScratchDir dir;
    fs::path oldCwd;
    std::string line;
};

// Only the address matters: it is passed as the import table and compared with the pointer the
// module reports back.
int fakeImports = 0;

TestModuleTable *LoadGame() {
    return reinterpret_cast<TestModuleTable *>(
        Sys_GetGameAPI(reinterpret_cast<GameImports *>(&fakeImports)));
}

TEST_F(ModuleTest, TheGameModuleComesFromTheGameDirectoryAndGetsTheImports) {
    PlaceModule("game", "oxil/gamex86.so");
    StartFiles();
    TestModuleTable *table = LoadGame();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, TEST_MODULE_VERSION);
    EXPECT_EQ(table->calls, 1);
    EXPECT_EQ(table->imports, &fakeImports);
    EXPECT_TRUE(Sys_GameModuleLoaded());
    EXPECT_EQ(TakePrinted(), "LoadLibrary (oxil/gamex86.so)\n");
}

TEST_F(ModuleTest, AModGameDirectoryHoldsItsOwnGameModule) {
    PlaceModule("noentry", "oxil/gamex86.so");
    PlaceModule("game", "mymod/gamex86.so");
    Place("mymod/readme.txt", "");
    // The mod is chosen before the file system starts, so its directory is in use from the outset.
    CommandLine("set fs_game mymod");
    StartFiles();
    TestModuleTable *table = LoadGame();
    ASSERT_NE(table, nullptr) << "mymod/gamex86.so has the entry point, oxil's copy has not";
    EXPECT_EQ(TakePrinted(), "LoadLibrary (mymod/gamex86.so)\n");
}

TEST_F(ModuleTest, LoadingTheGameTwiceWithoutUnloadingIsFatal) {
    PlaceModule("game", "oxil/gamex86.so");
    StartFiles();
    ASSERT_NE(LoadGame(), nullptr);
    // The game must be unloaded explicitly between loads; the client game, tested further down,
    // replaces its old copy by itself.
    EXPECT_EQ(FatalOf([] { LoadGame(); }), "Sys_GetGameAPI without Sys_UnloadingGame");
}

TEST_F(ModuleTest, UnloadingFreesTheLibrarySoTheNextLoadIsAFreshCopy) {
    PlaceModule("game", "oxil/gamex86.so");
    StartFiles();
    ASSERT_EQ(LoadGame()->calls, 1);
    Sys_UnloadingGame();
    EXPECT_FALSE(Sys_GameModuleLoaded());
    // The counter lives in the library, so a copy that had stayed loaded would answer 2 here.
    EXPECT_EQ(LoadGame()->calls, 1);
}

TEST_F(ModuleTest, AMissingGameModuleNamesTheFileAndTheReasonAndIsFatal) {
    StartFiles();
    EXPECT_EQ(FatalOf([] { LoadGame(); }), "Couldn't load game");
    std::string printed = TakePrinted();
    // The reason comes from the system's loader and its wording may vary, so only the fixed start
    // and the file name are checked.
    EXPECT_THAT(printed, testing::StartsWith("LoadLibrary(\"oxil/gamex86.so\") failed\n...reason: '"));
    EXPECT_THAT(printed, testing::HasSubstr("gamex86.so"));
    EXPECT_FALSE(Sys_GameModuleLoaded());
}

TEST_F(ModuleTest, AGameModuleWithoutItsEntryPointAnswersNullAndIsUnloaded) {
    PlaceModule("noentry", "oxil/gamex86.so");
    StartFiles();
    // A missing entry point gives null here, but the same fault in the client game is fatal.
    EXPECT_EQ(LoadGame(), nullptr);
    EXPECT_FALSE(Sys_GameModuleLoaded());
}

TestModuleTable *LoadClientGame() {
    return reinterpret_cast<TestModuleTable *>(Sys_GetClientGameAPI());
}

TEST_F(ModuleTest, LoadingTheClientGameTwiceUnloadsTheFirstCopy) {
    PlaceModule("cgame", "oxil/cgamex86.so");
    StartFiles();
    TestModuleTable *first = LoadClientGame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(TakePrinted(), "LoadLibrary (cgamex86.so)\n");
    // This call unloads the first copy, so the table behind first must not be read from here on.
    TestModuleTable *second = LoadClientGame();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->calls, 1) << "a copy left loaded would count its second call";
    Sys_UnloadingClientGame();
    EXPECT_FALSE(Sys_ClientGameModuleLoaded());
}

TEST_F(ModuleTest, ClientGameFatalPaths) {
    StartFiles();
    EXPECT_EQ(FatalOf([] { LoadClientGame(); }), "Couldn't load cgame");
    // A failure names the file with its game directory, although the message on success shows the
    // bare file name.
    EXPECT_THAT(TakePrinted(), testing::HasSubstr("LoadLibrary(\"oxil/cgamex86.so\") failed\n...reason: '"));
    PlaceModule("noentry", "oxil/cgamex86.so");
    EXPECT_EQ(FatalOf([] { LoadClientGame(); }), "GetProcAddress failed on GetCGameAPI");
}

// gamedll and cgamedll: only from the command line, only inside the game's directories.
TEST_F(ModuleTest, AGamedllSetOutsideTheCommandLineIsIgnored) {
    PlaceModule("game", "oxil/gamex86.so");
    PlaceModule("noentry", "oxil/other.so");
    StartFiles();
    Cvar_Get("gamedll", "", 0);
    // The value names an existing file inside the game directory, so it can only be turned down
    // for not coming from the command line. Had it been used, the load would have returned null,
    // as other.so has no entry point.
    Cvar_SetForced("gamedll", (dir.path() / "oxil/other.so").c_str());
    ASSERT_NE(LoadGame(), nullptr) << "the default module is loaded";
    EXPECT_THAT(TakePrinted(), testing::StartsWith("WARNING: gamedll is only taken from the command line"));
}

TEST_F(ModuleTest, AGamedllFromTheCommandLineInsideAGameDirectoryIsLoaded) {
    PlaceModule("noentry", "oxil/gamex86.so");
    PlaceModule("game", "oxil/bin/mygame.so");
    CommandLine("set gamedll " + (dir.path() / "oxil/bin/mygame.so").string());
    StartFiles();
    ASSERT_NE(LoadGame(), nullptr);
    // A relative name is taken from the working directory.
    Sys_UnloadingGame();
    // The earlier load must be undone first, since a second one would be fatal. This also shows
    // that a new command line takes effect while the file system is running.
    CommandLine("set gamedll oxil/bin/mygame.so");
    ASSERT_NE(LoadGame(), nullptr);
}

TEST_F(ModuleTest, AGamedllOutsideTheGameDirectoriesIsRefused) {
    // This is a working module with its entry point, so a refusal can only be due to where it
    // lies.
    PlaceModule("game", "outside/evil.so");
    PlaceModule("game", "oxil/link-target.so");
    struct Case {
        std::string value;
        const char *why;
    } cases[] = {
        {(dir.path() / "outside/evil.so").string(), "absolute path outside"},
        {"oxil/../outside/evil.so", "dot-dot out of the game directory"},
        {"libc.so.6", "a bare name would search the system library path"},
        {"oxil", "the game directory itself is not a file inside it"},
    };
    for (const Case &c : cases) {
        // Each pass replaces the value left by the one before; the file system is started once,
        // after the first value is in place.
        CommandLine("set gamedll " + c.value);
        if (!FS_IsStarted())
            StartFiles();
        EXPECT_EQ(FatalOf([] { LoadGame(); }), "Couldn't load game") << c.why;
        std::string printed = TakePrinted();
        EXPECT_THAT(printed, testing::HasSubstr("failed\n...reason: 'not a file inside the game's directories'"))
            << c.why;
        EXPECT_FALSE(Sys_GameModuleLoaded()) << c.why;
    }
}

TEST_F(ModuleTest, TheDefaultModuleIsRefusedWhenTheWorkingDirectoryIsNotTheBasePath) {
    base_test::ScratchDir elsewhere;
    fs::create_directories(elsewhere.path() / "oxil");
    // A loadable module is put under the same relative name in a second tree. Once the working
    // directory moves there, oxil/gamex86.so would open this copy, which lies outside the base
    // path, so the load must be refused.
    fs::copy_file(MODULES / "test_game.so", elsewhere.path() / "oxil/gamex86.so");
    StartFiles();
    fs::current_path(elsewhere.path());
    EXPECT_EQ(FatalOf([] { LoadGame(); }), "Couldn't load game");
    EXPECT_THAT(TakePrinted(), testing::HasSubstr("LoadLibrary(\"oxil/gamex86.so\") failed\n"
                                                  "...reason: 'not a file inside the game's directories'"));
    EXPECT_FALSE(Sys_GameModuleLoaded());
}

TEST_F(ModuleTest, ACgamedllFromTheCommandLineIsLoadedAndAnnounced) {
    PlaceModule("cgame", "oxil/bin/mycgame.so");
    CommandLine("set cgamedll oxil/bin/mycgame.so");
    StartFiles();
    // No default client module was placed, so a table can only come from the file named on the
    // command line.
    ASSERT_NE(LoadClientGame(), nullptr);
    std::string printed = TakePrinted();
    EXPECT_THAT(printed, testing::HasSubstr("LoadLibrary (cgamex86.so)\n"));
    // The value was given as a relative name, but the announcement shows the full path, after the
    // line with the default name.
    EXPECT_THAT(printed, testing::HasSubstr("LoadLibrary (" + (dir.path() / "oxil/bin/mycgame.so").string() + ")\n"));
}

}  // namespace

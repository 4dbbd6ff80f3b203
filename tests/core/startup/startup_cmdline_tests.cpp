// [Startup] The command line's pieces: splitting at '+' and newlines into 32 lines, the safe
// start, start-up sets and the queued commands; pause and the saved-game paths.
#include "core/startup/startup_testing.h"
#include "tests/core/startup/startup_test_helpers.h"

#include "core/console/cvar.h"
#include "core/files/files.h"

#include <algorithm>
#include <stdexcept>

#include <string>
#include <vector>

namespace {

using namespace startup_test;
using testing::ElementsAre;

// The fixture keeps the text being split in a member, so the buffer handed to the splitter
// outlives Split and the tests can go on using the start-up lines afterwards.
class CommandLineTest : public StartupTest {
protected:
    std::vector<std::string> Split(const std::string &text) {
        // The splitter takes a writable char pointer, so it gets this copy and never the caller's
        // const text.
        line = text;
        Com_SplitCommandLine(line.data());
        // Each line is copied into its own string. The result is therefore a snapshot that stays
        // as it was even when a later call blanks a start-up line.
        std::vector<std::string> lines;
        for (int i = 0; i < Com_StartupLineCount(); i++)
            lines.push_back(Com_StartupLine(i));
        return lines;
    }
    std::string line;
};

TEST_F(CommandLineTest, SplittingAtPlusAndNewlines) {
    // A leading '+' closes an empty first line. The separator itself is dropped but the space
    // before the second '+' stays, hence the trailing blank in "set fs_game mod ".
    EXPECT_THAT(Split("+set fs_game mod +map m1"), ElementsAre("", "set fs_game mod ", "map m1"));
    EXPECT_THAT(Split("set a 1\nset b 2"), ElementsAre("set a 1", "set b 2"));
    EXPECT_THAT(Split(""), ElementsAre(""));
    // Empty lines are kept, so n separators give n + 1 lines: two here, three lines.
    EXPECT_THAT(Split("++x"), ElementsAre("", "", "x"));
}

TEST_F(CommandLineTest, PastThirtyOneSeparatorsTheRestStaysInTheLastLine) {
    std::string text;
    for (int i = 0; i < 34; i++)
        text += "+c" + std::to_string(i);
    std::vector<std::string> lines = Split(text);
    ASSERT_EQ(lines.size(), static_cast<size_t>(MAX_STARTUP_LINES));
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[30], "c29");
    EXPECT_EQ(lines[31], "c30+c31+c32+c33");
}

TEST_F(CommandLineTest, ASafeLineIsFoundInAnyCaseAndBlanked) {
    // The whole first word has to match: "safe" as an argument of set does not count, nor does the
    // longer word "safemode". "cvar_restart" counts as a safe line too.
    struct Case {
        const char *text;
        bool safe;
    } cases[] = {
        {"+set a 1 +safe", true}, {"+SaFe", true},  {"+cvar_restart +map m1", true},
        {"+set safe 1", false},   {"+safemode", false}, {"", false},
    };
    for (const Case &c : cases) {
        // This copy has to be taken before Com_HasSafeArgument runs, because that call blanks the
        // line it finds.
        std::vector<std::string> before = Split(c.text);
        EXPECT_EQ(Com_HasSafeArgument(), c.safe) << c.text;
        if (c.safe) {
            bool blanked = false;
            // A line must have had text before and have none now. The empty line in front of the
            // first '+' therefore cannot satisfy the check by itself.
            for (int i = 0; i < Com_StartupLineCount(); i++)
                blanked |= before[i] != "" && std::string(Com_StartupLine(i)).empty();
            EXPECT_TRUE(blanked) << c.text;
        }
    }
}

// A set line passes two name comparisons. The filter argument is matched with case, while the
// variable table ignores case, so "fs_game" and "Fs_Game" are different lines that write one
// variable.
TEST_F(CommandLineTest, StartupSetsAreForcedUserMadeAndCaseSensitive) {
    // The variable exists as read-only beforehand, so an ordinary set would leave "old" in place.
    Cvar_Get("locked", "old", CVF_READONLY);
    Split("+set locked new +SET upper 1 +set fs_game mod +set Fs_Game other +set name \"two words\"");
    // With a name given, only its own lines apply. "Fs_Game other" comes later in the text and
    // would have won if the filter ignored case.
    Com_ApplyStartupSets("fs_game");
    EXPECT_STREQ(Cvar_StringValue("fs_game"), "mod");
    EXPECT_EQ(Cvar_Lookup("name"), nullptr) << "only the named variable";
    // Null applies every set line in order, so "mod" is written again and then replaced by
    // "other".
    Com_ApplyStartupSets(nullptr);
    EXPECT_STREQ(Cvar_StringValue("locked"), "new") << "forced past read-only";
    EXPECT_STREQ(Cvar_StringValue("name"), "two words");
    EXPECT_EQ(Cvar_Lookup("upper"), nullptr) << "\"SET\" is not a set line";
    // This stops the test before the flags are read through a null pointer.
    ASSERT_NE(Cvar_Lookup("name"), nullptr);
    EXPECT_TRUE(Cvar_Lookup("name")->flags & CVF_USER_MADE);
    EXPECT_STREQ(Cvar_StringValue("fs_game"), "other") << "names compare case-insensitively in the table";
}

TEST_F(CommandLineTest, StartupSetValuesAreKeptFromStartUp) {
    // With a name set twice, the later line wins.
    Split("+set gamedll first +set gamedll second +map m1");
    Com_RecordStartupSets();
    // Splitting unrelated text overwrites the tokenizer's current arguments, so a recorded value
    // that still pointed at them would change here.
    Cmd_SplitArgs("something else entirely");
    EXPECT_STREQ(Com_StartupSetValue("gamedll"), "second");
    // A name without a set line answers null, which keeps it distinct from one set to an empty
    // value.
    EXPECT_EQ(Com_StartupSetValue("cgamedll"), nullptr);
}

TEST_F(CommandLineTest, NonEmptyLinesRunAsCommandsInTheFirstFrame) {
    // This splits into an empty line, "record a ", a line of blanks, "record b" and "record c".
    // The first and the blank one must not produce a command.
    Split("+record a +  +record b\nrecord c");
    Com_QueueStartupCommands();
    // Queueing only fills the command buffer; nothing is executed until the buffer is run.
    EXPECT_TRUE(Calls().empty());
    RunBuffer();
    EXPECT_THAT(Calls(), ElementsAre("record a", "record b", "record c"));
}

TEST_F(CommandLineTest, SaveGamePathsUseTheConfigStem) {
    Cvar_Get("config", "", 0);
    Cvar_SetForced("config", "mine.cfg");
    EXPECT_STREQ(Com_SaveGamePath("slot1", "sav"), "save/mine_slot1.sav");
    // The stem ends at the first dot, not the last: "a.b.cfg" gives "a".
    Cvar_SetForced("config", "a.b.cfg");
    EXPECT_STREQ(Com_SaveGamePath("x", "tga"), "save/a_x.tga");
    std::string longName(200, 'n');
    EXPECT_STREQ(Com_SaveGamePath(longName.c_str(), "sav"), "") << "a cut path would name another file";
}

}  // namespace

namespace {

using namespace startup_test;

class CoreCommandsTest : public StartupTest {};

TEST_F(CoreCommandsTest, PauseTogglesOnlyWithALocalServerOutsideDeathmatch) {
    struct Case {
        const char *paused, *deathmatch, *svRunning, *after;
    } cases[] = {
        {"0", "0", "1", "1"},
        {"1", "0", "1", "0"},
        {"1", "1", "0", "0"},  // unpausing always works
        {"0", "1", "1", "0"},  // deathmatch: nothing
        {"0", "0", "0", "0"},  // no server: nothing
    };
    // All three variables are set in each round, so no row depends on what the one before left
    // behind.
    for (const Case &c : cases) {
        Cvar_SetForced("paused", c.paused);
        Cvar_SetForced("deathmatch", c.deathmatch);
        Cvar_SetForced("sv_running", c.svRunning);
        Com_PauseCommand();
        EXPECT_STREQ(Cvar_StringValue("paused"), c.after)
            << "paused " << c.paused << " deathmatch " << c.deathmatch << " sv_running " << c.svRunning;
    }
}

void RecordStop(const char *message) { Calls().push_back(std::string("stop server ") + message); }
// The exception stands for a call that does not return. It keeps Com_QuitCommand from running on
// past the termination, and the tests catch it.
void RecordTerminate() {
    Calls().push_back("terminate");
    throw std::runtime_error("terminated");
}

TEST_F(CoreCommandsTest, QuitStopsServerAndClientThenTerminates) {
    serverSeam.StopServer = RecordStop;
    sysEventSeam.Terminate = RecordTerminate;
    EXPECT_THROW(Com_QuitCommand(), std::runtime_error);
    EXPECT_THAT(Calls(), ElementsAre("stop server Server quit\n", "client shutdown", "terminate"));
}

// The quit command is entered from inside the error handler here, and must then skip the server
// stop that a normal quit does first.
TEST_F(CoreCommandsTest, QuitWhileAnErrorIsHandledOnlyTerminates) {
    serverSeam.StopServer = RecordStop;
    sysEventSeam.Terminate = RecordTerminate;
    // A fatal error whose exit hook quits, as the fatal console does once it is closed.
    sysSeam.FatalError = [](const char *) { Com_QuitCommand(); };
    EXPECT_THROW(Com_RaiseError(SEVERITY_FATAL, "boom"), std::runtime_error);
    // The exception left the error handler before it had finished, so its state is reset by hand.
    Com_ResetErrorState();
    ASSERT_FALSE(Calls().empty());
    // Only the last call is fixed, which leaves room for other calls made by the error handling
    // itself.
    EXPECT_EQ(Calls().back(), "terminate");
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "stop server Server quit\n"), 0);
}

// These tests work on real files in a scratch directory, with "oxil" as the game directory below
// the base path.
class SaveGameFilesTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // The file and the base path have to be in place before the file system starts.
        Place("oxil/default.cfg", "// defaults\n");
        Cvar_Get("fs_basepath", "", CVF_STARTUP_ONLY);
        Cvar_SetForced("fs_basepath", dir.path().c_str());
        FS_StartFileSystem();
        Cvar_Get("config", "", 0);
        Cvar_SetForced("config", "mine.cfg");
    }
    // The file system is stopped before the base fixture is torn down, the reverse of the set-up
    // order.
    void TearDown() override {
        FS_StopFileSystem();
        StartupTest::TearDown();
    }
    void Place(const std::string &name, const std::string &text) {
        // An output stream does not create directories, so the parents are made first.
        std::filesystem::create_directories((dir.path() / name).parent_path());
        std::ofstream(dir.path() / name) << text;
    }
    bool Exists(const std::string &name) { return std::filesystem::exists(dir.path() / name); }
    ScratchDir dir;
};

TEST_F(SaveGameFilesTest, WipingASlotDeletesItsFourFilesOnly) {
    for (const char *ext : {"sav", "ssv", "spv", "tga"})
        Place(std::string("oxil/save/mine_slot1.") + ext, "x");
    // The neighbouring slot shares the "mine_" stem and must survive.
    Place("oxil/save/mine_slot2.sav", "x");
    Cvar_SetForced("developer", "1");
    // Earlier output is thrown away, so the text taken after the wipe begins with the wipe's own
    // message.
    TakePrinted();
    Com_WipeSaveGame("slot1");
    EXPECT_THAT(TakePrinted(), testing::StartsWith("Com_WipeSaveGame(slot1)\n"));
    for (const char *ext : {"sav", "ssv", "spv", "tga"})
        EXPECT_FALSE(Exists(std::string("oxil/save/mine_slot1.") + ext)) << ext;
    EXPECT_TRUE(Exists("oxil/save/mine_slot2.sav"));
}

TEST_F(SaveGameFilesTest, ASlotNameCannotReachOutsideTheGameDirectory) {
    Place("victim.sav", "x");
    Place("oxil/victim.sav", "x");
    // Joined as plain text this is save/mine_x/../../../victim.sav. From oxil the three steps up
    // lead through save and oxil to the base directory, where the first victim file lies.
    Com_WipeSaveGame("x/../../../victim");
    Com_WipeSaveGame("../victim");
    EXPECT_TRUE(Exists("victim.sav"));
    EXPECT_TRUE(Exists("oxil/victim.sav"));
}

}  // namespace

// [Startup] The whole start-up from a command line on a scratch game directory: the order of its
// steps (scripts, platform, server, client, console, queued commands), the user configuration's
// name from the command line or the registry store, and every variable it creates with its
// default and flags.
#include "core/console/console_testing.h"
#include "core/startup/startup_testing.h"
#include "tests/core/startup/startup_test_helpers.h"

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace startup_test;

// The registry store's one value, in memory.
struct FakeRegistry {
    // When false, Read fails whatever value holds, as if nothing had been stored.
    bool present = false;
    std::string value;
    // Each write as "name=value", oldest first.
    std::vector<std::string> writes;
    // The seams take plain functions without a context argument, so the state has to be a single
    // shared object; SetUp overwrites it to keep tests apart.
    static FakeRegistry &Get() {
        static FakeRegistry registry;
        return registry;
    }
    static bool Write(bool, const char *name, const void *data, int size) {
        std::string text(static_cast<const char *>(data), size);
        // c_str() cuts the text at its first zero byte, so the log reads the same whether or not
        // the written size counts a terminator.
        Get().writes.push_back(std::string(name) + "=" + text.c_str());
        return true;
    }
    // On success the buffer is zeroed first, so a shorter value ends in zeros, and no more than
    // *size bytes are copied. On failure the buffer is left untouched.
    static bool Read(bool, const char *name, void *buffer, int *size) {
        FakeRegistry &r = Get();
        if (!r.present || std::string(name) != "config")
            return false;
        std::memset(buffer, 0, *size);
        std::memcpy(buffer, r.value.data(), std::min<size_t>(r.value.size(), *size));
        return true;
    }
};

// The fakes print a marker, so that their place among the printed lines shows the order.
void MarkBindCommands() { Com_Print("<bind commands>\n"); }
void MarkPlatform() { Com_Print("<platform>\n"); }
void MarkServer() { Com_Print("<server>\n"); }
void MarkClient() { Com_Print("<client>\n"); }
// Level and flag are part of the marker, so a test that expects "<console 0 0>" also checks both
// arguments.
void MarkConsole(int level, bool quitOnClose) { Com_Print("<console %d %d>\n", level, quitOnClose ? 1 : 0); }

// Runs the real Com_Startup with marker fakes in the seams and scripts that echo their own names.
// Everything observable thus ends up in one stream of printed lines, which Start collects and
// Among filters down to the steps a test cares about.
class StartupSequenceTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        FakeRegistry::Get() = FakeRegistry();
        sysFilesSeam.ReadRegistryValue = FakeRegistry::Read;
        sysFilesSeam.WriteRegistryValue = FakeRegistry::Write;
        // These assignments must follow StartupTest::SetUp, which resets the event seam and
        // installs its own logging fakes for Startup and ShowConsole.
        clientSeam.RegisterBindCommands = MarkBindCommands;
        sysEventSeam.InitPlatform = MarkPlatform;
        serverSeam.InitServer = MarkServer;
        clientSeam.Startup = MarkClient;
        sysEventSeam.ShowConsole = MarkConsole;
        // One script for each name start-up may run, plus "mine" for the tests that choose another
        // user configuration.
        for (const char *name : {"default", "menu", "config", "mine", "localized", "autoexec"})
            Place(std::string("oxil/") + name + ".cfg", std::string("echo ") + name + ".cfg ran\n");
    }
    void TearDown() override {
        FS_StopFileSystem();
        Com_CloseJournalFiles();
        Com_ResetFrameState();
        SysFilesSeam_Reset();
        StartupTest::TearDown();
    }
    void Place(const std::string &name, const std::string &text) {
        std::filesystem::create_directories((dir.path() / name).parent_path());
        std::ofstream(dir.path() / name) << text;
    }
    // Starts the engine as the entry point does, on a fresh kernel; answers the printed lines.
    std::vector<std::string> Start(const std::string &arguments) {
        // Clears the commands and the output left by the fixture or an earlier start, so that the
        // first line returned is the first line start-up prints.
        Cmd_ClearAll();
        TakePrinted();
        // The directory is passed as a command-line set, so the arguments that follow need their
        // own leading "+". The text stays in a member because Com_Startup gets a writable pointer
        // into it.
        line = "+set fs_basepath " + dir.path().string() + " " + arguments;
        Com_Startup(line.data());
        std::vector<std::string> lines;
        std::istringstream in(TakePrinted());
        // Only one trailing blank is removed: "menu.cfg ran " becomes "menu.cfg ran", while
        // "Config: config.cfg " keeps its blank and the tests must spell it out.
        for (std::string l; std::getline(in, l);) {
            // echo ends its text with a blank
            if (!l.empty() && l.back() == ' ' && l.rfind("Config: ", 0) != 0)
                l.pop_back();
            lines.push_back(l);
        }
        return lines;
    }
    // The lines among `lines` that are in `wanted`, in the order they were printed.
    static std::vector<std::string> Among(const std::vector<std::string> &lines,
                                          const std::vector<std::string> &wanted) {
        // Compares whole lines and keeps repeats, so a step that ran twice appears twice and fails
        // an ElementsAre check.
        std::vector<std::string> found;
        for (const std::string &l : lines)
            if (std::find(wanted.begin(), wanted.end(), l) != wanted.end())
                found.push_back(l);
        return found;
    }

    ScratchDir dir;
    std::string line;
};

TEST_F(StartupSequenceTest, StepsRunInOrderAndTheCommandLineRunsInTheFirstFrame) {
    // The scripted queue is empty, so each fetch answers SYSEV_NONE with this time; that is how
    // 4321 reaches comLastFrameTime.
    EventScript::Get().now = 4321;
    std::vector<std::string> lines = Start("+echo first frame");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("OXIL2 ", 0), 0u) << "the banner comes first";
    // "first frame" is among the wanted lines but not among the expected ones, so the check fails
    // if the queued command already runs during start-up. The user configuration's name is printed
    // before the first script runs.
    EXPECT_THAT(Among(lines, {"<bind commands>", "----- FS_Startup -----", "default.cfg ran",
                              "menu.cfg ran", "Config: config.cfg ", "config.cfg ran",
                              "localized.cfg ran", "autoexec.cfg ran", "<platform>", "<server>",
                              "<client>", "<console 0 0>", "--- Common Initialization Complete ---",
                              "first frame"}),
                testing::ElementsAre("<bind commands>", "----- FS_Startup -----", "Config: config.cfg ",
                                     "default.cfg ran", "menu.cfg ran", "config.cfg ran",
                                     "localized.cfg ran", "autoexec.cfg ran", "<platform>", "<server>",
                                     "<client>", "<console 0 0>",
                                     "--- Common Initialization Complete ---"));
    EXPECT_EQ(lines.back(), "--- Common Initialization Complete ---");
    EXPECT_TRUE(Com_StartupComplete());
    EXPECT_EQ(comLastFrameTime, 4321) << "the first frame measures from the end of start-up";
    // Runs the buffer by hand in place of the first frame; the echo must still be waiting there.
    Cbuf_Run(0);
    EXPECT_THAT(TakePrinted(), testing::HasSubstr("first frame"));
}

TEST_F(StartupSequenceTest, ADropErrorDuringStartUpIsTheInitializationError) {
    // Raised from an early step, ahead of the platform marker, so the missing marker shows that
    // nothing after it ran. The drop error arrives as a fatal one with a general text in place of
    // "bad binding".
    clientSeam.RegisterBindCommands = [] { Com_RaiseError(SEVERITY_DROP, "bad binding"); };
    EXPECT_EQ(FatalOf([this] { Start(""); }), "Error during initialization");
    // The exception left Start before it took the output, so the lines printed up to the error are
    // still here.
    EXPECT_THAT(TakePrinted(), testing::Not(testing::HasSubstr("<platform>"))) << "start-up stops there";
    EXPECT_FALSE(Com_StartupComplete());
}

TEST_F(StartupSequenceTest, ADedicatedServerStartsNoClientAndShowsItsLog) {
    std::vector<std::string> lines = Start("+set dedicated 1");
    EXPECT_THAT(Among(lines, {"<platform>", "<server>", "<client>", "<console 0 0>"}),
                testing::ElementsAre("<platform>", "<server>"));
    EXPECT_STREQ(Cvar_StringValue("viewlog"), "1");
    // Start-up leaves the change counter at zero, so the first frame does not take the initial
    // value for a change.
    EXPECT_EQ(com_dedicated->modified, 0);
}

TEST_F(StartupSequenceTest, TheUserConfigurationNameComesFromTheCommandLineOrTheRegistry) {
    // The command line wins over the stored name and is saved: "mine.cfg" against a stored "other"
    // gives "mine.cfg" and the write "config=mine.cfg". The single character "x" is passed over,
    // so the stored "mine" is used, becomes "mine.cfg" and is not written back.
    struct Case {
        const char *arguments;
        bool stored;
        const char *registry;
        const char *name;
        const char *saved;  // the registry write, or ""
    } cases[] = {
        {"", false, "", "config.cfg", ""},                        // a failed read keeps config.cfg
        {"", true, "mine", "mine.cfg", ""},                       // ".cfg" added without extension
        {"", true, "mine.cfg", "mine.cfg", ""},
        {"+set config mine.cfg", true, "other", "mine.cfg", "config=mine.cfg"},
        {"+set config x", true, "mine", "mine.cfg", ""},          // one character names nothing
    };
    for (const Case &c : cases) {
        // A new registry for each case also empties writes, so back() below can only be a write of
        // this case.
        FakeRegistry::Get() = FakeRegistry();
        FakeRegistry::Get().present = c.stored;
        FakeRegistry::Get().value = c.registry;
        std::vector<std::string> lines = Start(c.arguments);
        EXPECT_THAT(lines, testing::Contains(std::string("Config: ") + c.name + " ")) << c.arguments;
        // (Its value may change again: the command line's sets are applied once more after the
        // scripts ran.)
        EXPECT_THAT(lines, testing::Contains(std::string(c.name) + " ran")) << c.arguments;
        bool saving = std::find(lines.begin(), lines.end(), "Saving Config in Registry.") != lines.end();
        EXPECT_EQ(saving, c.saved[0] != 0) << c.arguments;
        EXPECT_EQ(FakeRegistry::Get().writes.empty() ? "" : FakeRegistry::Get().writes.back(), c.saved)
            << c.arguments;
        // Start is called several times in this test, so the file system and the start-up state
        // are put back before the next case.
        FS_StopFileSystem();
        Com_ResetStartupState();
    }
}

TEST_F(StartupSequenceTest, EveryVariableHasItsDefaultAndFlags) {
    Start("");
    struct Case {
        const char *name, *reset;
        int flags;
    } cases[] = {
        {"developer", "0", CVF_SAVED},
        {"config", "", 0},
        {"com_maxfps", "85", CVF_SAVED},
        {"deathmatch", "0", 0},
        {"paused", "0", CVF_READONLY},
        {"fps", "0", CVF_SAVED},
        {"logfile", "0", CVF_SCRATCH},
        {"timescale", "1", CVF_SYSTEMINFO | CVF_CHEAT},
        {"fixedtime", "0", CVF_CHEAT},
        {"com_showtrace", "0", CVF_CHEAT},
        {"com_dropsim", "0", CVF_CHEAT},
        {"viewlog", "0", CVF_CHEAT},
        {"com_speeds", "0", 0},
        {"timedemo", "0", CVF_CHEAT},
        {"dedicated", "0", CVF_LATCHED},
        {"sv_running", "0", CVF_READONLY},
        {"cl_running", "0", CVF_READONLY},
        {"com_buildScript", "0", 0},
        {"com_introplayed", "0", CVF_SAVED},
        {"shortversion", "1.02", CVF_READONLY},
        {"journal", "0", CVF_STARTUP_ONLY},
    };
    for (const Case &c : cases) {
        // Looks the variable up without creating it, so a null result means start-up did not make
        // it; the ASSERT stops before the pointer is used.
        const ConsoleVar *var = Cvar_Lookup(c.name);
        ASSERT_NE(var, nullptr) << c.name;
        EXPECT_STREQ(var->resetString, c.reset) << c.name;
        // CVF_USER_MADE is masked out, so the comparison covers only the flags listed in the
        // table.
        EXPECT_EQ(var->flags & ~CVF_USER_MADE, c.flags) << c.name;
    }
    const ConsoleVar *version = Cvar_Lookup("version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->flags, CVF_READONLY | CVF_SERVERINFO);
    // The second and last parts of the version text may vary, so only the shape is checked: the
    // name, one word without blanks, the platform and some further text.
    EXPECT_THAT(version->string, testing::MatchesRegex("OXIL2 [^ ]+ win-x86 .+"));
    // The developer test commands exist while developer is 0 at that point of start-up.
    for (const char *command : {"quit", "pause", "writeconfig", "changeVectors", "error", "crash", "freeze"}) {
        TakePrinted();
        // Adding the name again is the probe: the refusal message proves that the command is
        // already registered, while a missing command would not produce it.
        Cmd_AddCommand(command, Record_f);
        EXPECT_EQ(TakePrinted(), std::string("Cmd_AddCommand: ") + command + " already defined\n");
    }
}

}  // namespace

namespace {

// The configuration written through the real file system: a write that fails (a full disk, or a
// temporary name that cannot be a file) keeps the good file and leaves no temporary file behind.
TEST_F(StartupSequenceTest, AConfigurationThatCannotBeWrittenWholeKeepsTheOldFile) {
    Start("");
    const std::filesystem::path config = dir.path() / "oxil/config.cfg";
    // The configuration is first written under this name, so putting an obstacle here makes the
    // write fail while config.cfg itself stays writable.
    const std::filesystem::path tmp = dir.path() / "oxil/config.cfg.tmp";
    struct Case {
        const char *what;
        // Creates the obstacle at the temporary name. Writes through a link to /dev/full fail for
        // lack of space although opening it works; a directory cannot be opened for writing at
        // all.
        void (*make)(const std::filesystem::path &tmp);
    } cases[] = {
        {"a full disk", [](const std::filesystem::path &t) { std::filesystem::create_symlink("/dev/full", t); }},
        {"a directory", [](const std::filesystem::path &t) { std::filesystem::create_directory(t); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Restored for each case, so that every failure is checked against the same known
        // contents.
        Place("oxil/config.cfg", "// the good file\n");
        c.make(tmp);
        TakePrinted();
        Com_SaveConfigFile("config.cfg");
        EXPECT_NE(TakePrinted().find("Couldn't write config.cfg.\n"), std::string::npos);
        std::ifstream in(config);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "// the good file\n");
        // The error_code overload does not throw, and a name that is already gone is no error
        // either. Removing the obstacle lets the next case create its own and the last save
        // succeed.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
    }
    // And a write that succeeds replaces it.
    Com_SaveConfigFile("config.cfg");
    std::ifstream in(config);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the start of the text is compared, enough to tell the generated file from "// the good
    // file".
    EXPECT_EQ(text.rfind("// generated by vortan", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

}  // namespace

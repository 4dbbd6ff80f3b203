// Printing, errors and logs: where printed text goes, the log file, and what each error severity
// does (hooks in order, server stop messages, unwinding to the frame, the quick-error rule).
#include "support/console_test_helpers.h"

#include <string>
#include <vector>

using namespace console_test;

namespace {

// Hooks append their names here as they run, so an error test can compare the whole sequence in
// order, and a missing, extra or misplaced hook shows up. The record lives outside the fixture
// because the hooks are lambdas without captures, which can reach static state but not a test's
// locals. It outlives each test, so SetUp has to empty it.
std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

std::string flushed;
// The brackets keep flush boundaries visible: two flushes read "[a][b]" where one reads "[ab]",
// and a flush of no text still leaves "[]".
void FlushInto(const char *text) { flushed += std::string("[") + text + "]"; }

std::string uiText;
void UiPrint(const char *text) { uiText += text; }

class PrintTest : public ConsoleTest {
protected:
    // The base set-up runs first so that nothing it installs can replace the hooks set here.
    void SetUp() override {
        ConsoleTest::SetUp();
        Calls().clear();
        flushed.clear();
        uiText.clear();
        clientSeam.DropToMenu = [] { Calls().push_back("DropToMenu"); };
        clientSeam.ReleaseLevel = [] { Calls().push_back("ReleaseLevel"); };
        clientSeam.StartSubsystems = [] { Calls().push_back("StartSubsystems"); };
        clientSeam.Shutdown = [] { Calls().push_back("Shutdown"); };
        // The message is stored with the name, because the text given to the server differs
        // between drop and fatal errors.
        serverSeam.StopServer = [](const char *m) { Calls().push_back(std::string("StopServer:") + m); };
        consoleFilesSeam.ClearPurePaks = [] { Calls().push_back("ClearPure"); };
        consoleFilesSeam.CloseJournal = [] { Calls().push_back("CloseJournal"); };
    }
};

TEST_F(PrintTest, RedirectFlushesWhatItHoldsBeforeTextThatWouldNotFit) {
    char buffer[1024];
    Com_StartRedirect(buffer, sizeof(buffer), FlushInto);
    // 1000 characters and a terminator fit in 1024 bytes, so nothing is flushed yet. The next 30
    // would need 1031 bytes, so the held text goes out first and the buffer then holds only the
    // new text.
    Com_Print("%s", std::string(1000, 'a').c_str());
    EXPECT_EQ(flushed, "");
    Com_Print("%s", std::string(30, 'b').c_str());
    EXPECT_EQ(flushed, "[" + std::string(1000, 'a') + "]");
    EXPECT_EQ(std::string(buffer), std::string(30, 'b'));
    // Stopping flushes the remainder; without that the last 30 characters would be lost.
    Com_StopRedirect();
    EXPECT_EQ(flushed, "[" + std::string(1000, 'a') + "][" + std::string(30, 'b') + "]");
    EXPECT_EQ(TakePrinted(), "") << "redirected text reaches no console";
}

TEST_F(PrintTest, RedirectNeedsAllThreeArgumentsAndSplitsTextLongerThanItsBuffer) {
    char buffer[16];
    // With a zero size or a null buffer no redirect begins, so the text takes the normal way to
    // the console and there is nothing to stop.
    Com_StartRedirect(buffer, 0, FlushInto);
    Com_Print("plain\n");
    EXPECT_EQ(TakePrinted(), "plain\n");
    Com_StartRedirect(nullptr, 16, FlushInto);
    Com_Print("plain\n");
    EXPECT_EQ(TakePrinted(), "plain\n");

    Com_StartRedirect(buffer, sizeof(buffer), FlushInto);
    // A 16-byte buffer carries 15 characters and a terminator, so 40 characters leave as 15, 15
    // and 10, the last piece at the stop.
    Com_Print("%s", std::string(40, 'x').c_str());
    Com_StopRedirect();
    EXPECT_EQ(flushed, "[" + std::string(15, 'x') + "][" + std::string(15, 'x') + "][" + std::string(10, 'x') + "]");

    // A buffer of one byte has room for nothing but its terminator; printing must still return.
    flushed.clear();
    // No character of "abc" can be held, so the text is dropped: over the print and the stop the
    // callback sees a single empty flush, and the console gets nothing.
    Com_StartRedirect(buffer, 1, FlushInto);
    Com_Print("abc");
    Com_StopRedirect();
    EXPECT_EQ(flushed, "[]");
    EXPECT_EQ(TakePrinted(), "");
}

TEST_F(PrintTest, TheUiHookTakesTextOnlyWhenDedicatedExistsAndIsZero) {
    uiSeam.PrintToConsole = UiPrint;
    Com_Print("one\n");
    EXPECT_EQ(uiText, "") << "no dedicated variable yet";
    Cvar_Get("dedicated", "0", 0);
    Com_Print("two\n");
    EXPECT_EQ(uiText, "two\n");
    // The variable is read at each print, so changing it takes effect on the next line. The
    // console receives all three lines whatever the UI does.
    Cvar_SetForced("dedicated", "1");
    Com_Print("three\n");
    EXPECT_EQ(uiText, "two\n");
    EXPECT_EQ(TakePrinted(), "one\ntwo\nthree\n");
}

TEST_F(PrintTest, ALeadingSevenReachesTheUiButNotTheConsoleOrLog) {
    uiSeam.PrintToConsole = UiPrint;
    Cvar_Get("dedicated", "0", 0);
    Cvar_Get("logfile", "1", 0);
    // The hex escape ends before the m because m is not a hex digit. A text starting with a to f
    // would be swallowed into the escape.
    Com_Print("\x07mini\n");
    // Only the first six characters are compared: the marker, four letters and the newline.
    EXPECT_EQ(uiText.substr(0, 6), "\x07mini\n");
    EXPECT_EQ(TakePrinted().substr(0, 5), "mini\n") << "the log's opening line follows the text";
    const std::string &log = MemFiles::Get().files["kconsole.log"];
    EXPECT_EQ(log.substr(log.size() - 5), "mini\n");
    EXPECT_EQ(log.find('\x07'), std::string::npos);
}

TEST_F(PrintTest, TheLogOpensLazilyWithADatedFirstLine) {
    Com_Print("before\n");
    EXPECT_EQ(MemFiles::Get().files.count("kconsole.log"), 0u);
    Cvar_Get("logfile", "1", 0);
    // This is the first print with logfile set, so it opens the file. "before" was printed earlier
    // and is not added afterwards.
    Com_Print("hello\n");
    const std::string log = MemFiles::Get().files["kconsole.log"];
    const std::string prefix = "logfile opened on ";
    ASSERT_EQ(log.substr(0, prefix.size()), prefix);
    // The standard 24-character ascii form, e.g. "Tue Dec 15 19:05:59 2026".
    ASSERT_GE(log.size(), prefix.size() + 25);
    // The prefix is 18 characters long, so the date fills positions 18 to 41, its newline is at 42
    // and the printed text starts at 43.
    EXPECT_EQ(log[prefix.size() + 24], '\n');
    EXPECT_EQ(log.substr(prefix.size() + 25), "hello\n");
}

TEST_F(PrintTest, LogfileTwoMakesTheLogUnbufferedAndAFailedOpenIsRetried) {
    static int unbuffered = 0;
    // The counter is static so that the hook can reach it without a capture, and is reset here
    // because it keeps its value if the test runs again in the same process.
    unbuffered = 0;
    consoleFilesSeam.SetUnbuffered = [](int) { unbuffered++; };
    Cvar_Get("logfile", "2", 0);
    MemFiles::Get().failOpen = true;
    // The open fails, so this text is dropped and not kept for later. The next print tries the
    // open again.
    Com_Print("lost\n");
    EXPECT_EQ(MemFiles::Get().files.count("kconsole.log"), 0u);
    MemFiles::Get().failOpen = false;
    Com_Print("kept\n");
    // One call for two prints: the failed open must not reach this hook, since it has no valid
    // handle to pass.
    EXPECT_EQ(unbuffered, 1);
    const std::string &log = MemFiles::Get().files["kconsole.log"];
    EXPECT_EQ(log.substr(log.size() - 5), "kept\n");
    EXPECT_EQ(log.find("lost"), std::string::npos);
}

TEST_F(PrintTest, WhatTheLogsOpenerPrintsDoesNotOpenTheLogAgain) {
    // The file system's debug trace prints the name of every file it opens, the log included.
    static int opens = 0;
    opens = 0;
    consoleFilesSeam.OpenTextWrite = [](const char *name) {
        if (++opens > 4) return 0;  // the fault would recurse until the stack ran out
        // This print happens while the outer print is still opening the log. If it tried to open
        // the log too, it would come back here, and opens would exceed 1.
        Com_Print("FS_FOpenTextFileWrite: %s\n", name);
        return MemFiles::OpenWrite(name);
    };
    Cvar_Get("logfile", "1", 0);
    Com_Print("hello\n");
    EXPECT_EQ(opens, 1);
    EXPECT_NE(TakePrinted().find("FS_FOpenTextFileWrite: kconsole.log\n"), std::string::npos)
        << "the opener's line still reaches the console";
    const std::string &log = MemFiles::Get().files["kconsole.log"];
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test.
    EXPECT_EQ(log.rfind("logfile opened on ", 0), 0u);
    EXPECT_EQ(log.substr(log.size() - 6), "hello\n");
}

TEST_F(PrintTest, AnErrorWhileTheLogOpensLeavesTheLogToOpenAtTheNextPrint) {
    // With every file handle taken, the file system's open raises a drop error, as it does.
    static bool handlesFree = false;
    handlesFree = false;
    consoleFilesSeam.OpenTextWrite = [](const char *name) {
        // The exception leaves through the print that asked for the log, skipping the rest of its
        // work.
        if (!handlesFree) Com_RaiseError(SEVERITY_DROP, "FS_HandleForFile: none free");
        return MemFiles::OpenWrite(name);
    };
    Cvar_Get("logfile", "1", 0);
    EXPECT_THROW(Com_Print("lost\n"), AbortFrame);
    EXPECT_EQ(MemFiles::Get().files.count("kconsole.log"), 0u);
    handlesFree = true;
    // This opens the log only if the abandoned attempt left no mark that an open is still in
    // progress. Such a mark, needed to stop re-entry, has to be cleared on the exception path as
    // well.
    Com_Print("kept\n");
    const std::string &log = MemFiles::Get().files["kconsole.log"];
    EXPECT_EQ(log.rfind("logfile opened on ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 5), "kept\n");
}

// A full disk: the file system's write reports its short write by printing, as it does.
struct FullDisk {
    static inline bool full = false;
    static inline int failedWrites = 0;
    static int Write(const void *buffer, int length, int handle) {
        if (!full) return MemFiles::Write(buffer, length, handle);
        if (++failedWrites > 8) return 0;  // the fault would recurse until the stack ran out
        // The report re-enters printing from inside a log write. Were it logged too, it would fail
        // in turn and raise failedWrites above 1.
        Com_Print("FS_Write: -1 bytes written\n");
        return 0;
    }
};

TEST_F(PrintTest, AFailedLogWriteSaysSoOnceClosesTheLogAndResumesOnTheNextLogfileSet) {
    for (const char *mode : {"1", "2"}) {
        SCOPED_TRACE(std::string("logfile ") + mode);
        MemFiles::Install();
        // Set after Install, so that nothing Install puts in the seam can undo the replacement.
        consoleFilesSeam.Write = FullDisk::Write;
        FullDisk::full = false;
        FullDisk::failedWrites = 0;
        Cvar_Get("logfile", "0", 0);
        Cvar_SetForced("logfile", mode);
        Com_Print("before\n");
        FullDisk::full = true;
        Com_Print("lost\n");
        EXPECT_EQ(FullDisk::failedWrites, 1) << "the report of the failed write is not logged";
        EXPECT_TRUE(MemFiles::Get().open.empty()) << "the log is closed";
        std::string printed = TakePrinted();
        EXPECT_NE(printed.find("lost\nFS_Write: -1 bytes written\n"
                               "WARNING: could not write to kconsole.log (disk full?); the log stays closed until "
                               "logfile is changed\n"),
                  std::string::npos)
            << printed;
        Com_Print("also lost\n");
        EXPECT_EQ(FullDisk::failedWrites, 1) << "no write is tried while the log is closed";
        EXPECT_EQ(TakePrinted(), "also lost\n");

        FullDisk::full = false;  // space is back
        // Free space alone does not reopen the log; a change of logfile does.
        Com_Print("still closed\n");
        // Going through 0 and back ends on the same value as before, so it is the act of setting
        // the variable that lifts the block, not a different value.
        Cvar_SetForced("logfile", "0");
        Cvar_SetForced("logfile", mode);
        Com_Print("resumed\n");
        const std::string &log = MemFiles::Get().files["kconsole.log"];
        EXPECT_EQ(log.rfind("logfile opened on ", 0), 0u) << log;
        EXPECT_NE(log.find("before\n"), std::string::npos) << "the log is appended to, not started over";
        EXPECT_EQ(log.find("lost"), std::string::npos);
        EXPECT_EQ(log.find("still closed"), std::string::npos);
        EXPECT_EQ(log.substr(log.size() - 8), "resumed\n");
        Com_CloseLogs();
    }
}

TEST_F(PrintTest, ARedirectFlushThatPrintsDoesNotReenterItself) {
    // A flush that sends its text prints a trace of the packet, as showpackets does.
    static int depth = 0, deepest = 0;
    static std::string sent;
    depth = deepest = 0;
    sent.clear();
    RedirectFlush sendReply = [](const char *text) {
        depth++;
        if (depth > deepest) deepest = depth;
        sent += std::string("[") + text + "]";
        // The depth limit ends the recursion if the redirect does re-enter, so the test fails on
        // its checks and does not exhaust the stack.
        if (depth < 4) Com_Print("send %d bytes\n", int(std::strlen(text)));
        depth--;
    };
    // Eight bytes hold seven characters. "abcdef" fits, but adding "ghij" would make ten, so the
    // first text is flushed by the second print and "ghij" by the stop.
    char buffer[8];
    Com_StartRedirect(buffer, sizeof(buffer), sendReply);
    Com_Print("abcdef");
    Com_Print("ghij");
    Com_StopRedirect();
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(sent, "[abcdef][ghij]");
    EXPECT_EQ(TakePrinted(), "send 6 bytes\nsend 4 bytes\n") << "the trace reaches the console";
    Com_Print("after\n");
    EXPECT_EQ(TakePrinted(), "after\n") << "stopping detached the redirect";
}

TEST_F(PrintTest, DeveloperPrintsNeedDeveloperSet) {
    static std::string debugger;
    debugger.clear();
    sysSeam.DebuggerPrint = [](const char *t) { debugger += t; };
    struct Case {
        const char *developer;  // null: the variable does not exist
        bool shown;
    };
    // The missing variable has to come first, since the later cases create it.
    const Case cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"2", true}};
    for (const Case &c : cases) {
        if (c.developer) Cvar_SetForced("developer", c.developer);
        // Drops whatever setting the variable printed, so that only the developer print is
        // compared.
        TakePrinted();
        debugger.clear();
        Com_DevPrint("dev %d\n", 1);
        Com_DebugOutput("dbg\n");
        EXPECT_EQ(TakePrinted(), c.shown ? "dev 1\n" : "") << (c.developer ? c.developer : "none");
        EXPECT_EQ(debugger, c.shown ? "dbg\n" : "") << (c.developer ? c.developer : "none");
    }
}

TEST_F(PrintTest, InfoPrintTablePadsKeysAndStopsAtAMissingValue) {
    // Keys are padded to 20 columns. The 24-character key gets no padding and no separator, so its
    // value "v" follows directly. The password's value is replaced by eight asterisks, whatever
    // its length of seven would show, and a last key without a value gets a notice.
    Info_PrintTable("\\name\\bob\\averyveryverylongkeyname\\v\\password\\hunter2\\rate");
    EXPECT_EQ(TakePrinted(),
              "name                bob\n"
              "averyveryverylongkeynamev\n"
              "password            ********\n"
              "rate                MISSING VALUE\n");
}

TEST_F(PrintTest, DropErrorPrintsStopsTheServerRunsTheHooksAndUnwinds) {
    try {
        Com_RaiseError(SEVERITY_DROP, "bad %s", "thing");
        FAIL() << "returned";
    } catch (const AbortFrame &e) {
        EXPECT_EQ(e.severity(), SEVERITY_DROP);
    }
    EXPECT_EQ(TakePrinted(), "********************\nERROR: bad thing\n********************\n");
    // The server is stopped before the client hooks run, and its message carries the error text
    // with a newline added.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ClearPure", "StopServer:Server crashed: bad thing\n", "DropToMenu",
                                                 "ReleaseLevel", "StartSubsystems"}));
    // The in-error state is cleared before unwinding; otherwise the next ordinary error would
    // count as recursive and end the program.
    EXPECT_FALSE(Com_InError());
}

TEST_F(PrintTest, DisconnectErrorRunsOnlyTheClientHooks) {
    // A disconnect prints no banner and leaves the server running, unlike a drop.
    EXPECT_THROW(Com_RaiseError(SEVERITY_DISCONNECT, "gone"), AbortFrame);
    EXPECT_EQ(TakePrinted(), "");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ClearPure", "DropToMenu", "ReleaseLevel", "StartSubsystems"}));
}

TEST_F(PrintTest, FatalErrorShutsDownClosesLogsAndEndsThroughTheSystem) {
    try {
        Com_RaiseError(SEVERITY_FATAL, "dead %i", 7);
        FAIL() << "returned";
    } catch (const FatalError &e) {
        EXPECT_STREQ(e.what(), "dead 7");
    }
    // None of the hooks that return the client to the menu run here: the client is shut down
    // before the server is stopped, and the journal is closed last.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ClearPure", "Shutdown", "StopServer:Server fatal crashed: dead 7\n",
                                                 "CloseJournal"}));
}

TEST_F(PrintTest, BuildScriptMakesEveryErrorFatal) {
    Cvar_Get("com_buildScript", "1", 0);
    EXPECT_THROW(Com_RaiseError(SEVERITY_DROP, "x"), FatalError);
}

TEST_F(PrintTest, TheFifthErrorOfAQuickRunIsFatal) {
    struct Case {
        int gapMsec;
        int fatalAt;  // 0: never
    };
    // An error counts as quick when it comes less than 100 ms after the one before. At 99 ms the
    // fifth is fatal; at exactly 100 ms the run starts afresh each time and eight errors pass.
    const Case cases[] = {{10, 5}, {99, 5}, {100, 0}, {250, 0}};
    for (const Case &c : cases) {
        Com_ResetErrorState();
        // Ten seconds separate the cases, so the first error of one never continues the run of the
        // last.
        FakeClock() += 10000;
        for (int n = 1; n <= 8; n++) {
            bool fatal = false;
            try {
                Com_RaiseError(SEVERITY_DROP, "run");
            } catch (const AbortFrame &) {
            } catch (const FatalError &) {
                fatal = true;
            }
            EXPECT_EQ(fatal, n == c.fatalAt) << "gap " << c.gapMsec << " error " << n;
            // The state left by a fatal error is reset only at the top of the next case, so this
            // run cannot go on.
            if (fatal) break;
            FakeClock() += c.gapMsec;
        }
    }
}

TEST_F(PrintTest, AnErrorWhileHandlingAnotherIsFatal) {
    // The second error is raised while the first is still being handled. The fatal message names
    // the first one, which is the cause worth reporting.
    clientSeam.DropToMenu = [] { Com_RaiseError(SEVERITY_DROP, "second"); };
    Cvar_Get("logfile", "1", 0);
    Com_Print("kept\n");
    ASSERT_EQ(MemFiles::Get().open.size(), 1u) << "the log is open";
    try {
        Com_RaiseError(SEVERITY_DISCONNECT, "first");
        FAIL() << "returned";
    } catch (const FatalError &e) {
        EXPECT_STREQ(e.what(), "recursive error after: first");
    }
    EXPECT_TRUE(MemFiles::Get().open.empty()) << "the log is closed before the program ends";
}

}  // namespace

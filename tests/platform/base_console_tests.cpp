// [Console] The system console's text rules (cut, line ends, escape sequences, the log starting
// over), its input line fed from standard input, its visibility, close and quit controls, the
// error field, and the fatal-error exit.
#include "platform/win32/platform_testing.h"
#include "tests/platform/base_test_helpers.h"

#include "platform/win32/sys_fatal.h"

#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <deque>
#include <string>

namespace {

using base_test::BaseTest;
using base_test::ConsoleOutput;

std::string Convert(const std::string &text) {
    char out[CONSOLE_CONVERT_BUFFER];
    int n = Sys_ConvertConsoleText(text.c_str(), out, sizeof(out));
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

TEST(ConsoleText, LineEndsBecomeCarriageReturnLineFeedAndEscapesAreDropped) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"a\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},          // LF CR is one line end
        {"a\rb", "a\r\nb"},            // a lone CR is a line end
        {"a\r\nb", "a\r\n\r\nb"},      // CR then LF: two line ends
        {"\n\n", "\r\n\r\n"},
        {"a\x1b" "7b", "ab"},          // ESC and the character after it
        {"a\x1b", "a"},                // ESC at the very end
        {"\x1b\x1b" "x", "x"},         // ESC drops the second ESC, x stays
    };
    for (const Case &c : cases)
        EXPECT_EQ(Convert(c.in), c.out) << "input " << testing::PrintToString(std::string(c.in));
}

TEST(ConsoleText, ConversionStopsWhenTheBufferIsFull) {
    char out[8];
    EXPECT_EQ(Sys_ConvertConsoleText("abcdefghij", out, sizeof(out)), 7);
    EXPECT_STREQ(out, "abcdefg");
    // A line end needs both of its characters.
    EXPECT_EQ(Sys_ConvertConsoleText("abcdef\n", out, sizeof(out)), 6);
    EXPECT_STREQ(out, "abcdef");
}

class ConsoleTest : public BaseTest {};

TEST_F(ConsoleTest, APrintOf20000CharactersShowsItsLast16383) {
    std::string text(20000 - 1, 'x');
    text += 'E';
    text[20000 - 16383] = 'S';  // the first character kept
    Sys_AppendConsoleText(text.c_str());
    ConsoleState state = Sys_ConsoleState();
    ASSERT_EQ(std::strlen(state.logText), 16383u);
    EXPECT_EQ(state.logText[0], 'S');
    EXPECT_EQ(state.logText[16382], 'E');
    EXPECT_EQ(state.logSize, 16383);
    EXPECT_TRUE(ConsoleOutput() == state.logText) << "the terminal shows what the log holds";
}

TEST_F(ConsoleTest, PastTheLogLimitTheLogStartsOverWithTheLatestText) {
    std::string chunk(16383, 'a');
    Sys_AppendConsoleText(chunk.c_str());
    Sys_AppendConsoleText(chunk.c_str());
    EXPECT_EQ(Sys_ConsoleState().logSize, 32766);
    Sys_AppendConsoleText("x");  // exactly 32767 still fits
    EXPECT_EQ(Sys_ConsoleState().logSize, 32767);
    Sys_AppendConsoleText("one\ntwo\n");  // 32767 + 10 > 32767
    ConsoleState state = Sys_ConsoleState();
    EXPECT_EQ(std::string(state.logText), "one\r\ntwo\r\n");
    EXPECT_EQ(state.logSize, 10);
}

TEST_F(ConsoleTest, EnterEchoesTheLineAndKeepsItForTheNextFetch) {
    Sys_ConsoleEnterLine("map m1");
    EXPECT_EQ(ConsoleOutput(), "]map m1\r\n");
    EXPECT_STREQ(Sys_TakeConsoleLine(), "map m1\n");
    EXPECT_EQ(Sys_TakeConsoleLine(), nullptr);
}

TEST_F(ConsoleTest, ThePendingLinesStopAt507Characters) {
    std::string line(500, 'a');
    Sys_ConsoleEnterLine(line.c_str());  // 501 held
    Sys_ConsoleEnterLine("bcdefghijk");   // only 6 fit before its "\n"
    std::string pending = Sys_TakeConsoleLine();
    EXPECT_EQ(pending, line + "\nbcdefg\n");
}

TEST_F(ConsoleTest, EnterPressedAgainAndAgainNeverOverrunsThePendingBuffer) {
    // A full pending buffer takes no more text; each further Enter adds only its line end, and
    // only while the buffer of 512 keeps its terminator.
    Sys_ConsoleEnterLine(std::string(600, 'a').c_str());  // 507 characters and "\n"
    for (int i = 0; i < 10; i++)
        Sys_ConsoleEnterLine(i % 2 ? "more" : "");
    std::string pending = Sys_TakeConsoleLine();
    EXPECT_EQ(pending, std::string(CONSOLE_PENDING_LIMIT, 'a') + "\n\n\n\n");
    EXPECT_EQ(pending.size(), static_cast<size_t>(CONSOLE_PENDING_BUFFER - 1));
    Sys_ConsoleEnterLine("next");
    EXPECT_STREQ(Sys_TakeConsoleLine(), "next\n") << "an emptied buffer takes lines again";
}

// Scripted standard input: each call hands out the next chunk; -1 once they are used up.
std::deque<std::string> &Chunks() {
    static std::deque<std::string> chunks;
    return chunks;
}
int ScriptedInput(char *buffer, int size) {
    if (Chunks().empty())
        return -1;
    std::string chunk = Chunks().front();
    Chunks().pop_front();
    if (chunk.empty())
        return 0;  // nothing typed yet
    std::memcpy(buffer, chunk.data(), chunk.size());
    return static_cast<int>(chunk.size());
}

TEST_F(ConsoleTest, TwoLinesInOneReadBecomeTwoCommandsAndEndOfInputIsNotQuit) {
    Chunks() = {"echo one\necho two\n", "", "echo thr", "", "ee\r\n", "partial"};
    consoleIoSeam.Read = ScriptedInput;
    // Both lines of one read are handed out together, each ending in its "\n", so the command
    // buffer runs them as two commands.
    const char *lines = Sys_TakeConsoleLine();
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines, "echo one\necho two\n");
    // A line cut between reads waits for its end.
    EXPECT_EQ(Sys_TakeConsoleLine(), nullptr);
    lines = Sys_TakeConsoleLine();
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines, "echo three\n");
    // End of input: no more lines, no quit queued, the reader is not asked again.
    EXPECT_EQ(Sys_TakeConsoleLine(), nullptr);
    EXPECT_EQ(Sys_TakeConsoleLine(), nullptr);
    EXPECT_EQ(Sys_RingCount(), 0);
    EXPECT_TRUE(Chunks().empty());
}

// A line longer than one Enter may add to the pending buffer is refused whole, with a warning:
// cut, it would run a different command. The lines around it (one ended by CR LF) are taken.
TEST_F(ConsoleTest, OverlongInputLineIsRefusedAndSaid) {
    const std::string fits = "echo " + std::string(CONSOLE_PENDING_LIMIT - 5, 'a');
    for (size_t length : {size_t(CONSOLE_PENDING_LIMIT) + 1, size_t(CONSOLE_INPUT_LINE_MAX), size_t(1105)}) {
        SCOPED_TRACE(length);
        Sys_ResetConsole();  // standard input open again
        const std::string over = "echo " + std::string(length - 5, 'b');
        Chunks() = {over.substr(0, 300), over.substr(300) + "\n", fits + "\r\n", "echo ok\n"};
        consoleIoSeam.Read = ScriptedInput;
        TakePrinted();
        std::string lines;
        for (int i = 0; i < 6; ++i)
            if (const char *taken = Sys_TakeConsoleLine())
                lines += taken;
        EXPECT_EQ(lines, fits + "\necho ok\n");
        EXPECT_NE(TakePrinted().find("WARNING: an input line of " + std::to_string(length) +
                                     " characters is over the limit of 507: not run\n"),
                  std::string::npos);
    }
}

TEST_F(ConsoleTest, ClosingAClientsConsoleHidesItAndClearsViewlog) {
    Cvar_Get("dedicated", "0", 0);
    Cvar_Get("viewlog", "1", 0);
    Sys_ShowConsole(1, false);
    Sys_ConsoleClose();
    EXPECT_EQ(Sys_ConsoleState().visLevel, 0);
    EXPECT_STREQ(Cvar_StringValue("viewlog"), "0");
    EXPECT_EQ(Sys_RingCount(), 0) << "the game keeps running";
}

TEST_F(ConsoleTest, ClosingADedicatedServersConsoleQueuesQuit) {
    Cvar_Get("dedicated", "1", 0);
    Sys_ConsoleClose();
    SystemEvent ev;
    Sys_FetchEvent(&ev);
    ASSERT_EQ(ev.type, SYSEV_CONSOLE);
    EXPECT_STREQ(static_cast<const char *>(ev.data), "quit");
    EXPECT_EQ(ev.dataLength, 5);
    Z_Free(ev.data);
}

TEST_F(ConsoleTest, QuitOnCloseEndsTheProgramThroughTheQuitMessage) {
    Cvar_Get("dedicated", "0", 0);
    Sys_ShowConsole(1, true);
    Sys_ConsoleClose();
    SystemEvent ev;
    EXPECT_THROW(Sys_FetchEvent(&ev), base_test::Terminated);
}

TEST_F(ConsoleTest, TheQuitButtonQueuesQuitUnlessQuitOnCloseIsSet) {
    Sys_ConsoleQuitButton();
    SystemEvent ev;
    Sys_FetchEvent(&ev);
    ASSERT_EQ(ev.type, SYSEV_CONSOLE);
    EXPECT_STREQ(static_cast<const char *>(ev.data), "quit");
    Z_Free(ev.data);
    Sys_ShowConsole(1, true);
    Sys_ConsoleQuitButton();
    EXPECT_THROW(Sys_FetchEvent(&ev), base_test::Terminated);
}

TEST_F(ConsoleTest, VisibilityLevelsAreRecorded) {
    for (int level : {1, 2, 0, 1}) {
        Sys_ShowConsole(level, level == 2);
        EXPECT_EQ(Sys_ConsoleState().visLevel, level);
        EXPECT_EQ(Sys_ConsoleState().quitOnClose, level == 2);
    }
}

TEST_F(ConsoleTest, AnErrorKeeps79CharactersAndRemovesTheInputLine) {
    std::string text(100, 'e');
    Sys_ShowConsoleError(text.c_str());
    ConsoleState state = Sys_ConsoleState();
    EXPECT_EQ(std::string(state.errorText), std::string(79, 'e'));
    EXPECT_FALSE(state.hasInputLine);
    Sys_ConsoleEnterLine("quit");
    EXPECT_EQ(Sys_TakeConsoleLine(), nullptr) << "nothing more can be typed";
}

using ConsoleDeathTest = ConsoleTest;

// Death tests run without a terminal on standard input, as a server started by a script does.
void WithoutTerminal() {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
}

TEST_F(ConsoleDeathTest, AnInvalidVisibilityLevelIsFatal) {
    EXPECT_EXIT((WithoutTerminal(), Sys_ShowConsole(3, false)), testing::ExitedWithCode(1),
                "Invalid visLevel 3 sent to Sys_ShowConsole");
}

TEST_F(ConsoleDeathTest, AFatalErrorWithoutATerminalPrintsToStderrAndExitsWithOne) {
    EXPECT_EXIT((WithoutTerminal(), Sys_FatalError("Couldn't load %s", "default.cfg")), testing::ExitedWithCode(1),
                "Couldn't load default.cfg");
}

void ToStderr(const char *text) { std::fprintf(stderr, "[%s]", text); }
void ClientShutdownToStderr() { std::fprintf(stderr, "[client shutdown]"); }
void JournalClosedToStderr() { std::fprintf(stderr, "[journal closed]"); }

TEST_F(ConsoleDeathTest, AFatalErrorShutsDownAsQuitDoesBeforeExitingWithOne) {
    // Closing the fatal console runs quit: outside the error handler it stops the server and the
    // client and closes the log and the journal, whose buffered records would otherwise be lost.
    serverSeam.StopServer = ToStderr;
    clientSeam.Shutdown = ClientShutdownToStderr;
    consoleFilesSeam.CloseJournal = JournalClosedToStderr;
    EXPECT_EXIT((WithoutTerminal(), Sys_FatalError("Error during initialization")), testing::ExitedWithCode(1),
                "Error during initialization\n\\[Server quit\n\\]\\[client shutdown\\]\\[journal closed\\]");
}

}  // namespace

namespace {

using base_test::BaseTest;

std::string &Piped() {
    static std::string text;
    return text;
}
int PipedInput(char *buffer, int size) {
    if (Piped().empty())
        return -1;
    int n = static_cast<int>(std::min<size_t>(Piped().size(), static_cast<size_t>(size)));
    std::memcpy(buffer, Piped().data(), n);
    Piped().erase(0, n);
    return n;
}

class PipedConsoleTest : public BaseTest {};

TEST_F(PipedConsoleTest, AScriptPipedInAtOnceArrivesWholeOverSeveralFetches) {
    std::string expected;
    Piped().clear();
    for (int i = 0; i < 300; i++) {
        std::string line = "echo line number " + std::to_string(i);
        Piped() += line + "\n";
        expected += line + "\n";
    }
    consoleIoSeam.Read = PipedInput;
    std::string received;
    int fetches = 0;
    while (const char *lines = Sys_TakeConsoleLine()) {
        EXPECT_LE(std::strlen(lines), static_cast<size_t>(CONSOLE_PENDING_LIMIT + 1));
        received += lines;
        fetches++;
    }
    EXPECT_TRUE(received == expected) << "no line lost or cut";
    EXPECT_GT(fetches, 1);
}

}  // namespace

// [ConsoleWindow] The console's window form on the offscreen host: class, title and layout,
// printed text read back from the window's pixels, a typed line arriving as a console event,
// copy, clear, quit and the close box, and the flashing error field after a fatal error.
#include "compat/win32/win32_testing.h"
#include "platform/win32/platform_testing.h"
#include "tests/platform/input_test_helpers.h"

#include "compat/win32/win32_clipboard.h"
#include "platform/win32/sys_console_window.h"
#include "platform/win32/sys_fatal.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace {

using namespace input_test;

struct ConsoleEvent {
    std::string text;
    int length;
};

class ConsoleWindowTest : public base_test::BaseTest {
protected:
    void SetUp() override {
        BaseTest::SetUp();
        ASSERT_TRUE(StartHost());
        Sys_InitWindowMessages();
        DrainHostEvents();
        ASSERT_TRUE(Sys_OpenConsoleWindowForm());
        host = W32_HostWindow(Sys_ConsoleWindowHandle());
        Sys_ShowConsole(1, false);
    }
    void TearDown() override {
        Sys_CloseConsoleWindowForm();
        DrainHostEvents();
        BaseTest::TearDown();
    }

    // Pumps the window and answers the console lines that came of it.
    std::vector<ConsoleEvent> FetchLines() {
        std::vector<ConsoleEvent> lines;
        for (;;) {
            SystemEvent ev;
            Sys_FetchEvent(&ev);
            if (ev.type == SYSEV_NONE)
                break;
            if (ev.type == SYSEV_CONSOLE)
                lines.push_back({static_cast<const char *>(ev.data), ev.dataLength});
            if (ev.data)
                Z_Free(ev.data);
        }
        return lines;
    }

    // Paints the window and counts the pixels of a control that match.
    int CountPixels(int id, const std::function<bool(int r, int g, int b)> &match, int inset = 0) {
        Sys_PaintConsoleWindow();
        W32Rect rect = Sys_ConsoleControlRect(id);
        rect = {rect.x + inset, rect.y + inset, rect.w - 2 * inset, rect.h - 2 * inset};
        std::vector<std::uint32_t> pixels(static_cast<size_t>(rect.w * rect.h));
        EXPECT_TRUE(W32_ReadPixels(Sys_ConsoleWindowHandle(), rect, pixels.data()));
        int count = 0;
        for (std::uint32_t p : pixels) {
            if (match((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF))
                count++;
        }
        return count;
    }
    static bool LogYellow(int r, int g, int b) { return r >= 200 && g >= 200 && b >= 90 && b <= 170; }
    static bool Red(int r, int g, int b) { return r >= 200 && g < 80 && b < 80; }
    static bool Dark(int r, int g, int b) { return r < 60 && g < 60 && b < 60; }

    void Click(int id) {
        W32Rect rect = Sys_ConsoleControlRect(id);
        PushButton(host, 1, true, rect.x + rect.w / 2, rect.y + rect.h / 2);
        PushButton(host, 1, false, rect.x + rect.w / 2, rect.y + rect.h / 2);
    }

    void *host = nullptr;
};

TEST_F(ConsoleWindowTest, OpensWithItsClassTitleAndLayout) {
    EXPECT_STREQ(W32_WindowTitle(Sys_ConsoleWindowHandle()), "Oxil 2 Console");
    EXPECT_STREQ(W32_WindowClassName(Sys_ConsoleWindowHandle()), "OXIL2 WinConsole");
    struct Case {
        int id;
        int x, y, w, h;
    };
    const Case cases[] = {
        {CONSOLE_ID_LOG, 6, 172, 526, 224},   {CONSOLE_ID_INPUT, 6, 405, 528, 20},
        {CONSOLE_ID_COPY, 5, 434, 72, 24},    {CONSOLE_ID_CLEAR, 82, 434, 72, 24},
        {CONSOLE_ID_QUIT, 462, 434, 72, 24},  {CONSOLE_ID_ERROR, 6, 400, 528, 30},
    };
    for (const Case &c : cases) {
        W32Rect r = Sys_ConsoleControlRect(c.id);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{c.x, c.y, c.w, c.h})) << "id " << c.id;
    }
    EXPECT_EQ(Sys_ConsoleState().visLevel, 1);
}

TEST_F(ConsoleWindowTest, PrintedTextShowsInTheLogInItsColour) {
    EXPECT_EQ(CountPixels(CONSOLE_ID_LOG, LogYellow), 0);
    Sys_AppendConsoleText("Hello from the console\nsecond line\n");
    FetchLines();
    EXPECT_GT(CountPixels(CONSOLE_ID_LOG, LogYellow), 40);
}

TEST_F(ConsoleWindowTest, ATypedLineArrivesAsOneConsoleEvent) {
    PushText(host, "map m1");
    PushKey(host, TKEY_RETURN, true);
    std::vector<ConsoleEvent> lines = FetchLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "map m1\n");
    EXPECT_EQ(lines[0].length, 8);
    EXPECT_NE(std::string(Sys_ConsoleState().logText).find("]map m1\r\n"), std::string::npos);
    EXPECT_STREQ(Sys_ConsoleWindowState().input, "");

    // Two lines before the next fetch come as one event; editing keys work in the line.
    PushText(host, "ab");
    PushKey(host, TKEY_BACKSPACE, true);
    PushText(host, "c");
    PushKey(host, TKEY_RETURN, true);
    PushText(host, "xz");
    PushKey(host, TKEY_LEFT, true);
    PushText(host, "y");
    PushKey(host, TKEY_RETURN, true);
    lines = FetchLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "ac\nxyz\n");
}

// A program under a display with its input piped in: the terminal still shows what is printed
// and still runs the lines it is given, beside the window.
int PipedLines(char *buffer, int size) {
    static bool given = false;
    if (given)
        return -1;
    given = true;
    const char text[] = "clientinfo\nquit\n";
    int n = static_cast<int>(sizeof(text)) - 1;
    if (n > size)
        return 0;
    std::memcpy(buffer, text, n);
    return n;
}

TEST_F(ConsoleWindowTest, TheTerminalStillPrintsAndReadsWhileTheWindowIsOpen) {
    Sys_AppendConsoleText("shown on both\n");
    EXPECT_EQ(base_test::ConsoleOutput(), "shown on both\r\n");
    EXPECT_GT(CountPixels(CONSOLE_ID_LOG, LogYellow), 10);
    consoleIoSeam.Read = PipedLines;
    std::vector<ConsoleEvent> lines = FetchLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "clientinfo\nquit\n");
}

TEST_F(ConsoleWindowTest, CopyPutsTheLogOnTheClipboardAndClearEmptiesIt) {
    Sys_AppendConsoleText("line one\nline two\n");
    Click(CONSOLE_ID_COPY);
    FetchLines();
    std::string clipboard;
    ASSERT_TRUE(W32_GetClipboardText(&clipboard));
    EXPECT_EQ(clipboard, "line one\r\nline two\r\n");

    Click(CONSOLE_ID_CLEAR);
    FetchLines();
    EXPECT_STREQ(Sys_ConsoleState().logText, "");
    EXPECT_EQ(Sys_ConsoleState().logSize, 0);
    EXPECT_EQ(CountPixels(CONSOLE_ID_LOG, LogYellow), 0);
}

TEST_F(ConsoleWindowTest, QuitAndTheCloseBoxFollowTheConsoleRules) {
    Click(CONSOLE_ID_QUIT);
    std::vector<ConsoleEvent> lines = FetchLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "quit");

    // A client's console hides on close and viewlog follows.
    Cvar_Get("dedicated", "0", 0);
    Cvar_Get("viewlog", "1", 0);
    PushWindowEvent(host, TWIN_CLOSE);
    EXPECT_TRUE(FetchLines().empty());
    EXPECT_EQ(Sys_ConsoleState().visLevel, 0);
    EXPECT_STREQ(Cvar_StringValue("viewlog"), "0");

    // A dedicated server's console queues quit.
    Cvar_SetForced("dedicated", "1");
    PushWindowEvent(host, TWIN_CLOSE);
    lines = FetchLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "quit");
}

TEST_F(ConsoleWindowTest, MinimisingAndRestoringMoveViewlog) {
    Cvar_Get("dedicated", "0", 0);
    Cvar_Get("viewlog", "1", 0);
    PushWindowEvent(host, TWIN_MINIMIZED);
    FetchLines();
    EXPECT_STREQ(Cvar_StringValue("viewlog"), "2");
    PushWindowEvent(host, TWIN_FOCUS_GAINED);
    PushWindowEvent(host, TWIN_RESTORED);
    FetchLines();
    EXPECT_STREQ(Cvar_StringValue("viewlog"), "1");
}

TEST_F(ConsoleWindowTest, AfterAFatalErrorTheErrorFieldFlashesInPlaceOfTheInputLine) {
    PushText(host, "half typed");
    FetchLines();
    EXPECT_EQ(CountPixels(CONSOLE_ID_ERROR, Red, 3), 0);
    Sys_ShowConsoleError("Fatal: the level is gone");
    FetchLines();
    EXPECT_TRUE(Sys_ConsoleWindowState().errorField);
    EXPECT_STREQ(Sys_ConsoleWindowState().input, "");

    // On white, the text alternates between black and red with the one-second timer.
    bool red = Sys_ConsoleWindowState().flash;
    auto textPixels = [&](bool inRed) { return CountPixels(CONSOLE_ID_ERROR, inRed ? Red : Dark, 3); };
    EXPECT_GT(CountPixels(CONSOLE_ID_ERROR, [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; }, 3),
              1000);
    EXPECT_GT(textPixels(red), 20);
    EXPECT_EQ(textPixels(!red), 0);
    W32_SendMessage(Sys_ConsoleWindowHandle(), W32_WM_TIMER, CONSOLE_FLASH_TIMER, 0);
    EXPECT_GT(textPixels(!red), 20);
    EXPECT_EQ(textPixels(red), 0);

    // Nothing more can be typed.
    PushText(host, "quit");
    PushKey(host, TKEY_RETURN, true);
    EXPECT_TRUE(FetchLines().empty());
}

TEST_F(ConsoleWindowTest, AfterAFatalErrorClosingTheWindowEndsTheWaitAndQuits) {
    Sys_ShowConsoleError("Fatal: nothing left");
    Sys_ShowConsole(1, true);
    ASSERT_NE(fatalExitSeam.WaitForConsoleClose, Sys_WaitForTerminalClose);
    PushWindowEvent(host, TWIN_CLOSE);
    fatalExitSeam.WaitForConsoleClose();  // returns once the close box was pressed
    // With quit-on-close the close posted the quit message: the next fetch runs quit.
    SystemEvent ev;
    EXPECT_THROW(Sys_FetchEvent(&ev), base_test::Terminated);
}

}  // namespace

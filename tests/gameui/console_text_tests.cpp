// Printed text in the game UI: what waits for the console window, what the bell sends to the
// mini console alone, and where the console window opens.
#include "gameui/ui_console_text.h"

#include "gameui/oxil_miniconsole.h"

#include "core/console/cvar.h"
#include "uilib/ui_console.h"
#include "uilib/uilib_test_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace gameui_test {
namespace {

using uilib_test::UiTest;

class ConsoleTextTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        UI_FreePendingConsoleText();
    }
    void TearDown() override {
        delete uiConsoleWindow;
        uiConsoleWindow = nullptr;
        delete uiMiniConsole;
        uiMiniConsole = nullptr;
        UI_FreePendingConsoleText();
        UiTest::TearDown();
    }
    void MakeWindow() {
        uiConsoleWindow = new UIFloatingConsole;
        uiConsoleWindow->Create(nullptr, {25, 25, 590, 240}, "OXIL2 Console", UIColorGrey, UIColorWhite);
    }
    void MakeMini() {
        uiMiniConsole = new OxilMiniconsole;
        uiMiniConsole->Setup(500, 100, UIColorWhite, UIColorRGBA{0, 0.5f, 1, 1}, 0.2f);
    }
    std::vector<std::string> WindowLines() const {
        std::vector<std::string> out;
        UIConsole *c = uiConsoleWindow->Console();
        for (int i = c->FirstLine(), n = 0; i >= 0 && n < c->LineCount(); i = c->NextLineIndex(i), n++)
            out.push_back(std::string(c->LineAt(i).text));
        return out;
    }
    std::vector<std::string> MiniLines() const {
        std::vector<std::string> out;
        for (int i = 1; i <= uiMiniConsole->Lines().NumObjects(); i++)
            out.push_back(uiMiniConsole->Lines().ObjectAt(i).c_str());
        return out;
    }
};

TEST_F(ConsoleTextTest, TextBeforeTheWindowIsShownInOrderBeforeTheNextText) {
    UI_PrintToConsole("first\n");
    UI_PrintToConsole("second\n");
    EXPECT_STREQ(UI_PendingConsoleText(), "first\nsecond\n");
    MakeWindow();
    MakeMini();
    UI_PrintToConsole("third\n");
    std::vector<std::string> lines = WindowLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_STREQ(UI_PendingConsoleText(), "");
    // The mini console gets the new text only, not what waited.
    EXPECT_EQ(MiniLines(), (std::vector<std::string>{"third", ""}));
}

TEST_F(ConsoleTextTest, TheBellSendsTextToTheMiniConsoleAlone) {
    MakeWindow();
    MakeMini();
    UI_PrintToConsole("\aquiet\n");
    EXPECT_EQ(MiniLines(), (std::vector<std::string>{"quiet", ""}));
    for (const std::string &line : WindowLines()) EXPECT_EQ(line.find("quiet"), std::string::npos);
    // Without a mini console it reaches the window, the bell dropped.
    delete uiMiniConsole;
    uiMiniConsole = nullptr;
    UI_PrintToConsole("\aloud\n");
    std::vector<std::string> lines = WindowLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "loud"), 1);
    // And with neither, it waits without its bell.
    delete uiConsoleWindow;
    uiConsoleWindow = nullptr;
    UI_PrintToConsole("\alater\n");
    EXPECT_STREQ(UI_PendingConsoleText(), "later\n");
}

// A long run of prints before any window keeps the newest 64 KB, ending with the last print.
TEST_F(ConsoleTextTest, PendingTextKeepsTheNewestSixtyFourKilobytes) {
    std::string last;
    for (int i = 0; i < 20000; i++) {
        last = "line " + std::to_string(i) + "\n";
        UI_PrintToConsole(last.c_str());
    }
    std::string pending = UI_PendingConsoleText();
    EXPECT_EQ(pending.size(), UI_PENDING_CONSOLE_TEXT_MAX);
    EXPECT_EQ(pending.substr(pending.size() - last.size()), last);
    EXPECT_NE(pending.find("line 19000\n"), std::string::npos);
    EXPECT_EQ(pending.find("line 100\n"), std::string::npos);
}

// The kept text is the newest 64 KB whatever the prints' sizes and however often it is read
// between them: a print longer than the whole limit, prints that wrap round the end of the
// store, and a reading in the middle of a run.
TEST_F(ConsoleTextTest, PendingTextIsTheNewestBytesOfAnyRunOfPrints) {
    const size_t max = UI_PENDING_CONSOLE_TEXT_MAX;
    struct Case {
        const char *name;
        std::vector<size_t> prints;  // sizes; a 0 reads the pending text at that point
    };
    const Case cases[] = {
        {"one print longer than the limit", {max + 123}},
        {"a print of exactly the limit after others", {10, 20, max}},
        {"prints that wrap round, read in between", {max - 5, 0, 17, 0, 40000, 0, 30000}},
        {"a read before the store is full, then more", {100, 0, 200, 0, max - 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UI_FreePendingConsoleText();
        std::string all;
        char next = 'a';
        for (size_t size : c.prints) {
            if (size == 0) {
                std::string expected = all.size() > max ? all.substr(all.size() - max) : all;
                EXPECT_EQ(UI_PendingConsoleText(), expected);
                continue;
            }
            std::string print;
            for (size_t i = 0; i < size; i++) {
                print += next;
                next = next == 'z' ? 'a' : char(next + 1);
            }
            print.back() = '\n';
            all += print;
            UI_PrintToConsole(print.c_str());
        }
        std::string expected = all.size() > max ? all.substr(all.size() - max) : all;
        EXPECT_EQ(UI_PendingConsoleText(), expected);
    }
}

TEST_F(ConsoleTextTest, WindowRectangleFromTheSavedPosition) {
    Cvar_Get("ui_consoleposition", "", 0);
    struct Case {
        const char *value;
        int screenW, screenH;
        UIFrameRect want;
    } cases[] = {
        {"", 640, 480, {25, 25, 590, 240}},
        {"", 800, 601, {25, 25, 750, 300}},
        {"1 2 3", 640, 480, {25, 25, 590, 240}},
        {"10.7 20.2 300.9 200.5", 640, 480, {10, 20, 300, 200}},
        {"-5.5 -1 10 0", 640, 480, {0, 0, 50, 50}},
        // Never off screen: the title bar stays where it can be grabbed.
        {"-20 5000 10 10", 640, 480, {0, 460, 50, 50}},
        {"900 300 100 100", 640, 480, {590, 300, 100, 100}},
        // Numbers that are not finite count as not given.
        {"inf 20 300 200", 640, 480, {25, 25, 590, 240}},
        {"10 20 nan 200", 640, 480, {25, 25, 590, 240}},
    };
    for (const Case &c : cases) {
        Cvar_SetForced("ui_consoleposition", c.value);
        UIFrameRect r = UI_ConsoleWindowRect(c.screenW, c.screenH);
        EXPECT_EQ(r.x, c.want.x) << c.value;
        EXPECT_EQ(r.y, c.want.y) << c.value;
        EXPECT_EQ(r.width, c.want.width) << c.value;
        EXPECT_EQ(r.height, c.want.height) << c.value;
    }
}

}  // namespace
}  // namespace gameui_test

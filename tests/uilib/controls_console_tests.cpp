// The console widget and the console window as the game UI makes them: wrapping, the ring,
// scrolling, drawing, keys, Tab completion and history.
#include "uilib_test_fixture.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/console/cmd.h"
#include "uilib/ui_button.h"
#include "uilib/ui_console.h"
#include "uilib/ui_status_bar.h"
#include "uilib/ui_vert_scroll.h"

namespace uilib_test {
namespace {

enum : int { KEY_BACKSPACE = 127, KEY_END = 144, KEY_HOME = 143, KEY_PGUP = 142 };

std::vector<std::string> &HandledLines() {
    static std::vector<std::string> lines;
    return lines;
}

int NoteLine(const char *line) {
    HandledLines().push_back(line);
    return 0;
}

class ConsoleTest : public UiTest {
protected:
    UIFloatingConsole *window = nullptr;
    UIConsole *console = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        HandledLines().clear();
        // as the game UI makes it
        window = new UIFloatingConsole;
        window->Create(nullptr, {0, 0, 420, 342}, "OXIL2 Console", UIColorBlue, UIColorWhite);
        window->SetLineHandler(NoteLine);
        window->SetConsoleBackground(UIColorBlack, 0.8f);
        console = window->Console();
        ASSERT_NE(console, nullptr);
        uiWindowManager.SetActiveWidget(console);
        h().Frame();
    }
    std::string LineText(int n) const {  // n-th held line, oldest first
        int i = console->FirstLine();
        while (n-- > 0) i = console->NextLineIndex(i);
        return i < 0 ? "<none>" : std::string(console->LineAt(i).text);
    }
    int LineRows(int n) const {
        int i = console->FirstLine();
        while (n-- > 0) i = console->NextLineIndex(i);
        return console->LineAt(i).rowCount;
    }
};

TEST_F(ConsoleTest, WindowLayoutAsTheGameMakesIt) {
    // client 416 x 320; the bar takes the bottom 20 rows and the console the rest
    EXPECT_EQ(console->GetSize().x, 416);
    EXPECT_EQ(console->GetSize().y, 300);
    ASSERT_NE(window->StatusBar(), nullptr);
    EXPECT_EQ(window->StatusBar()->GetFrame().y, 300);
    EXPECT_NE(window->StatusBar()->Sizer(), nullptr);
    EXPECT_EQ(console->PageSize(), 300 / 16 - 1);
    EXPECT_EQ(console->ScrollBar()->Parent(), console);
    window->SetSize(420, 182);
    EXPECT_EQ(console->GetSize().y, 140);
    EXPECT_EQ(console->PageSize(), 140 / 16 - 1);
    // a second frame setup builds no second bar or console
    int children = window->ChildSpace()->NumChildren();
    window->OnFrameSetup();
    EXPECT_EQ(window->ChildSpace()->NumChildren(), children);
}

TEST_F(ConsoleTest, CloseIsASignalOnly) {
    WatchRef<UIFloatingConsole> ref(window);
    window->CloseButton()->EmitSignal(EV_Button_Pressed);
    h().Frame();
    EXPECT_NE(ref.Get(), nullptr);
}

TEST_F(ConsoleTest, LinesAndTheWrapRule) {
    console->AddText("a\n\nb");
    ASSERT_EQ(console->LineCount(), 3);
    EXPECT_EQ(LineText(1), "");
    EXPECT_EQ(LineRows(1), 0);
    EXPECT_EQ(console->Range(), 2);
    console->Clear();
    EXPECT_EQ(console->LineCount(), 0);
    // width 400 after the bar: 50 characters of 8 pixels a row
    console->AddText(std::string(60, 'x').c_str());
    EXPECT_EQ(LineRows(0), 2);
    EXPECT_EQ(console->LineAt(console->FirstLine()).rowLength[0], 50);
    console->Clear();
    // a line that fills the row to its last pixel is one open row; one character more wraps
    const struct {
        int length;
        int rows;
        int firstRowLength;
    } kFits[] = {{49, 1, -1}, {50, 1, -1}, {51, 2, 50}};
    for (const auto &c : kFits) {
        console->AddText(std::string(static_cast<size_t>(c.length), 'x').c_str());
        EXPECT_EQ(LineRows(0), c.rows) << c.length;
        EXPECT_EQ(console->LineAt(console->FirstLine()).rowLength[0], c.firstRowLength) << c.length;
        EXPECT_EQ(console->LineAt(console->FirstLine()).rowStart[0], 0) << c.length;
        console->Clear();
    }
    // a word that fits a row but not after the row's text starts the next row, whole
    const struct {
        std::string text;
        std::vector<std::pair<int, int>> rows;  // start, length (-1: to the end)
    } kWords[] = {
        {std::string(45, 'a') + " " + std::string(10, 'b'), {{0, 46}, {46, -1}}},
        {"ab " + std::string(48, 'c'), {{0, 3}, {3, -1}}},
        {"ab " + std::string(47, 'c') + " d", {{0, 51}, {51, -1}}},
    };
    for (const auto &c : kWords) {
        console->AddText(c.text.c_str());
        const ConsoleLine &line = console->LineAt(console->FirstLine());
        std::vector<std::pair<int, int>> rows;
        for (int r = 0; r < line.rowCount; r++) rows.emplace_back(line.rowStart[r], line.rowLength[r]);
        EXPECT_EQ(rows, c.rows) << c.text;
        console->Clear();
    }
    std::string words;
    for (int i = 0; i < 200; i++) words += "word ";
    console->AddText(words.c_str());
    EXPECT_EQ(LineRows(0), 10);
    EXPECT_EQ(console->LineAt(console->FirstLine()).rowLength[9], -1);
    console->Clear();
    // exactly nine rows force a new line at once
    std::string nine;  // ten words of five characters fill a row
    for (int i = 0; i < 85; i++) nine += "abcd ";
    console->AddText(nine.c_str());
    EXPECT_EQ(LineRows(0), 9);
    EXPECT_EQ(console->LineCount(), 2);
    console->AddText("z");
    EXPECT_EQ(LineText(1), "z");
}

// Prints without line ends (a server's print commands can send them) never grow one line without
// end: a line that overshoots nine rows ends there, and a single run longer than a line may hold
// goes on in new lines, all of its text kept.
TEST_F(ConsoleTest, PrintsWithoutLineEndsKeepEveryLineBounded) {
    const std::string print(1000, 'x');
    for (int i = 0; i < 50; i++) console->AddText(print.c_str());
    size_t held = 0, longest = 0;
    for (int n = 0; n < console->LineCount(); n++) {
        held += LineText(n).size();
        longest = std::max(longest, LineText(n).size());
        EXPECT_LE(LineRows(n), 10) << n;
    }
    EXPECT_EQ(held, 50u * 1000u);
    EXPECT_LE(longest, 2000u);  // the first print of a line and the one that overshoots
    console->Clear();
    const std::string huge(3 * UI_CONSOLE_LINE_TEXT_MAX + 5, 'y');
    console->AddText(huge.c_str());
    EXPECT_EQ(console->LineCount(), 4);
    EXPECT_EQ(LineText(0).size(), UI_CONSOLE_LINE_TEXT_MAX);
    EXPECT_EQ(LineText(3), "yyyyy");
    console->AddText("\nnext");
    EXPECT_EQ(LineText(4), "next");
}

TEST_F(ConsoleTest, RingDropsOldestAndScrolledViewKeepsItsText) {
    for (int i = 0; i < 300; i++) console->AddText(("line " + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(console->LineCount(), 300);
    EXPECT_EQ(LineText(0), "line 1");  // the empty newest line took the oldest slot
    EXPECT_EQ(console->Top(), console->Range() - console->PageSize());
    console->HandleKey(KEY_PGUP, 0);
    int top = console->Top();
    console->AddText("more\n");
    EXPECT_EQ(LineText(0), "line 2");
    EXPECT_EQ(console->Top(), top - 1);  // same text in view
    h().keysDown.insert(K_CTRL);
    console->HandleKey(KEY_END, 0);
    h().keysDown.clear();
    console->AddText("tail\n");
    EXPECT_EQ(console->Top(), console->Range() - console->PageSize());
}

// The range is kept as a running total of the held lines' rows: it matches their sum however
// the ring turns, lines of several rows leave it, the text is cleared or the console resized.
TEST_F(ConsoleTest, RangeIsTheRowsOfTheHeldLines) {
    auto summed = [this] {
        int rows = 0;
        for (int i = console->FirstLine(), n = 0; i >= 0 && n < console->LineCount(); i = console->NextLineIndex(i), n++)
            rows += console->LineAt(i).rowCount;
        return rows;
    };
    const std::string wide(120, 'w');  // 960 pixels: three rows of the 400 or so there is room for
    for (int i = 0; i < 700; i++) {
        std::string text = (i % 7 == 0 ? wide : "line " + std::to_string(i)) + (i % 5 ? "\n" : "");
        console->AddText(text.c_str());
        if (i % 50 == 0) {
            ASSERT_EQ(console->Range(), summed()) << i;
        }
    }
    EXPECT_EQ(console->Range(), summed());
    console->AddText((wide + "\n" + wide + "\n" + wide).c_str());
    EXPECT_EQ(console->Range(), summed());
    window->SetSize(220, 342);
    EXPECT_EQ(console->Range(), summed());
    console->AddText("after the resize\n");
    EXPECT_EQ(console->Range(), summed());
    console->Clear();
    EXPECT_EQ(console->Range(), 0);
    console->AddText((wide + "\n").c_str());
    EXPECT_EQ(console->Range(), summed());
}

// A console window of any height (a saved position can hold 1e30) pages within the rows the
// ring can hold, and draws.
TEST_F(ConsoleTest, AHugeWindowStillPages) {
    for (float height : {1e30f, -1e30f, 1e9f}) {
        window->SetSize(420, height);
        EXPECT_GE(console->PageSize(), 1) << height;
        EXPECT_LE(console->PageSize(), UI_CONSOLE_MAX_PAGE) << height;
        console->AddText("text\n");
        h().Frame();
    }
}

// A new font is measured again: the same line takes about twice the rows in a font twice as wide.
TEST_F(ConsoleTest, WrappingFollowsAFontChange) {
    RenderFont *wide = uiImports.LoadFont("console-wide");
    ASSERT_NE(wide, nullptr);
    for (int c = 32; c <= 126; c++) wide->locations[c][2] = 16.0f / 256.0f;
    const std::string line(60, 'x');  // 480 pixels in 8-pixel letters
    console->AddText((line + "\n").c_str());
    const int narrowRows = console->LineAt(console->FirstLine()).rowCount;
    EXPECT_EQ(narrowRows, 2);
    console->SetFont("console-wide");
    console->AddText((line + "\n").c_str());
    EXPECT_GT(console->LineAt(console->NextLineIndex(console->FirstLine())).rowCount, narrowRows + 1);
}

// The wrap measures a word at a time; the rule it keeps is the one a character at a time: a
// blank goes on the row after its word, a character that does not fit closes the row, which the
// pending word then starts (on a row with no width, the character itself does), and the tenth
// row holds the rest. Checked in fonts of uneven widths (one with a character of no width, one
// with a width below 0) over chosen and seeded lines.
struct CharacterWalkRows {
    int count = 0;
    int start[UI_CONSOLE_MAX_ROWS] = {};
    int length[UI_CONSOLE_MAX_ROWS] = {};
};

CharacterWalkRows WalkRows(const std::string &text, const UITypeface &font, long limit) {
    CharacterWalkRows rows;
    long rowLen = 0, wordLen = 0, rowWidth = 0, wordWidth = 0;
    bool stopped = false;
    auto close = [&](long n) {
        rows.length[rows.count++] = static_cast<int>(n);
        return rows.count >= UI_CONSOLE_MAX_ROWS - 1;
    };
    for (size_t i = 0; i < text.size() && !stopped; i++) {
        const long width = font.CharWidth(static_cast<unsigned char>(text[i]));
        if (text[i] == ' ') {
            rowLen += wordLen + 1, rowWidth += wordWidth + width, wordLen = 0, wordWidth = 0;
        } else if (rowWidth + wordWidth + width <= limit) {
            wordLen++, wordWidth += width;
        } else if (rowWidth != 0) {
            stopped = close(rowLen);
            rowLen = wordLen, rowWidth = wordWidth, wordLen = 1, wordWidth = width;
        } else {
            stopped = close(wordLen);
            rowLen = 1, rowWidth = width, wordLen = 0, wordWidth = 0;
        }
    }
    if (stopped || wordWidth != 0 || rowWidth != 0) rows.length[rows.count++] = -1;
    for (int r = 1; r < rows.count; r++) rows.start[r] = rows.start[r - 1] + std::max(0, rows.length[r - 1]);
    return rows;
}

TEST_F(ConsoleTest, WordsAtATimeWrapAsCharactersAtATime) {
    const struct {
        const char *font;
        int zeroWidth;  // a character measured 0 ('~'), and in the second font '|' measured -3
        bool negative;
    } kFonts[] = {{"console-uneven", '~', false}, {"console-negative", '~', true}};
    std::vector<std::string> texts = {
        "", " ", "     ", "a", std::string(49, 'm') + " " + std::string(49, 'm'),
        std::string(200, 'w'),                                    // wider than a row: broken
        "ab " + std::string(120, 'W') + " cd " + std::string(60, 'i'),  // a wide word after text
        std::string(300, ' ') + "x",                               // blanks past the room
        "~~~~ ~~~~ " + std::string(70, 'w') + " ~~ x",             // rows of no width
        "word |||| word " + std::string(55, 'm') + "|||",
    };
    std::string many;
    for (int i = 0; i < 120; i++) many += (i % 3 ? "word " : "longerword ");
    texts.push_back(many);  // past nine rows: the tenth holds the rest
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char alphabet[] = "aimwW  ~|.";
    for (int n = 0; n < 300; n++) {
        std::string text;
        for (unsigned k = next() % 700; k > 0; k--) {
            const unsigned pick = next() % 16;
            // mostly short words; now and then a long run of one letter
            if (pick == 0) text.append(next() % 90, alphabet[next() % 4]);
            else text += alphabet[pick % (sizeof alphabet - 1)];
        }
        texts.push_back(text);
    }
    for (const auto &f : kFonts) {
        RenderFont *font = uiImports.LoadFont(f.font);
        ASSERT_NE(font, nullptr);
        for (int c = 32; c <= 126; c++) font->locations[c][2] = static_cast<float>(3 + (c * 7) % 13) / 256.0f;
        font->locations[f.zeroWidth][2] = 0;
        if (f.negative) font->locations['|'][2] = -3.0f / 256.0f;
        console->SetFont(f.font);
        UITypeface measure(f.font);
        const long limit = static_cast<long>(std::floor(console->GetSize().x - UI_SCROLLBAR_WIDTH));
        for (const std::string &text : texts) {
            ConsoleLine line;
            line.text = text.c_str();
            console->WrapLine(line);
            const CharacterWalkRows want = WalkRows(text, measure, limit);
            ASSERT_EQ(line.rowCount, want.count) << f.font << " \"" << text << '"';
            for (int r = 0; r < want.count; r++) {
                EXPECT_EQ(line.rowStart[r], want.start[r]) << f.font << " row " << r << " \"" << text << '"';
                EXPECT_EQ(line.rowLength[r], want.length[r]) << f.font << " row " << r << " \"" << text << '"';
            }
        }
    }
}

TEST_F(ConsoleTest, PageShowsTheRowsFromTheTopWhereverItLies) {
    // a full ring of lines of one to three rows
    for (int i = 0; i < 320; i++)
        console->AddText(("n" + std::to_string(i) + std::string(static_cast<size_t>(i % 3) * 60, 'w') + "\n").c_str());
    // every held row, oldest first, as the recorder prints a drawn row: text from the row on, length
    std::vector<std::string> rows;
    for (int i = console->FirstLine(); i != -1; i = console->NextLineIndex(i)) {
        const ConsoleLine &line = console->LineAt(i);
        for (int r = 0; r < line.rowCount; r++)
            rows.push_back(Quote(line.text.c_str() + line.rowStart[r]) + " " + std::to_string(line.rowLength[r]));
    }
    ASSERT_EQ(static_cast<int>(rows.size()), console->Range());
    int page = console->PageSize();
    for (int top : {0, 1, console->Range() / 2 - 1, console->Range() / 2 + 1, console->Range() - page}) {
        console->ScrollBar()->topItem = top;
        h().Clear();
        uiWindowManager.DrawAll();
        std::vector<std::string> drawn;
        for (const std::string &call : h().TakeLines({"RE_DrawFontString"})) {
            // the console's rows: its font, at x 0, not the prompt
            const std::string head = "RE_DrawFontString \"verdana-14\" ";
            if (call.rfind(head, 0) != 0 || call.find("\">\"") != std::string::npos) continue;
            size_t text = head.size();
            size_t x = call.find("\" 0.000 ", text);
            if (x == std::string::npos) continue;
            x++;
            size_t length = call.rfind(' ');
            drawn.push_back(call.substr(text, x - text) + call.substr(length));
        }
        std::vector<std::string> expected;
        for (int r = std::max(0, top - 1); r < std::min<int>(top + page, static_cast<int>(rows.size())); r++)
            expected.push_back(rows[static_cast<size_t>(r)]);
        EXPECT_EQ(drawn, expected) << "top " << top;
    }
}

TEST_F(ConsoleTest, ShortTextDrawsAtTheBottomAboveThePrompt) {
    console->AddText("hello");
    uiWindowManager.SetActiveWidget(console);
    h().SetTime(400);
    h().FillFrameState();
    h().Clear();
    uiWindowManager.DrawAll();
    std::string calls = h().Take({"RE_DrawFontString"});
    EXPECT_NE(calls.find("\"hello\" 0.000 268.000"), std::string::npos) << calls;
    EXPECT_NE(calls.find("\">\" 0.000 284.000"), std::string::npos) << calls;
}

TEST_F(ConsoleTest, EnterEchoesAndHandsTheLineOn) {
    console->HandleKey(K_ENTER, 0);
    EXPECT_TRUE(HandledLines().empty());
    EXPECT_EQ(console->LineCount(), 0);
    h().Type("echo hi");
    console->HandleKey(K_ENTER, 0);
    EXPECT_EQ(HandledLines(), (std::vector<std::string>{"echo hi\n"}));
    EXPECT_EQ(LineText(0), ">echo hi");
    EXPECT_EQ(std::string(console->InputLine()), "");
}

TEST_F(ConsoleTest, EditingKeysTable) {
    h().Type("abc");
    struct Case {
        int key;
        const char *text;
        int cursor;
    } cases[] = {{134, "abc", 2}, {KEY_BACKSPACE, "ac", 1}, {KEY_HOME, "ac", 0}, {140, "c", 0},
                 {135, "c", 1},   {135, "c", 1},           {KEY_END, "c", 1},   {KEY_BACKSPACE, "", 0}};
    for (const Case &c : cases) {
        EXPECT_TRUE(console->HandleKey(c.key, 0));
        EXPECT_EQ(std::string(console->InputLine()), c.text) << c.key;
        EXPECT_EQ(console->Cursor(), c.cursor) << c.key;
    }
    EXPECT_TRUE(console->HandleKey(999, 0));
    console->HandleChar(200);
    console->HandleChar(7);
    EXPECT_EQ(std::string(console->InputLine()), "");
}

TEST_F(ConsoleTest, HistoryKeepsTwentyWithoutRepeats) {
    for (const char *line : {"one", "one", "two"}) {
        h().Type(line);
        console->HandleKey(K_ENTER, 0);
    }
    EXPECT_EQ(console->History(), (std::vector<std::string>{"one", "two"}));
    console->HandleKey(K_UPARROW, 0);
    EXPECT_EQ(std::string(console->InputLine()), "two");
    console->HandleKey(K_UPARROW, 0);
    console->HandleKey(K_UPARROW, 0);
    EXPECT_EQ(std::string(console->InputLine()), "one");
    console->HandleKey(K_DOWNARROW, 0);
    EXPECT_EQ(std::string(console->InputLine()), "two");
    console->HandleKey(K_DOWNARROW, 0);
    EXPECT_EQ(std::string(console->InputLine()), "");
    for (int i = 0; i < 25; i++) {
        h().Type(("cmd" + std::to_string(i)).c_str());
        console->HandleKey(K_ENTER, 0);
    }
    EXPECT_EQ(console->History().size(), 20u);
    EXPECT_EQ(console->History().front(), "cmd5");
}

void NothingCommand() {}

TEST_F(ConsoleTest, TabCyclesCommandsThenCvarsThenTheTypedText) {
    Cmd_AddCommand("zqalpha", NothingCommand);
    Cmd_AddCommand("zqbeta", NothingCommand);
    Cvar_Get("zqvar", "1", 0);
    h().Type("zq");
    std::vector<std::string> seen;
    for (int i = 0; i < 4; i++) {
        console->HandleKey(K_TAB, 0);
        seen.push_back(console->InputLine().c_str());
    }
    std::string first = seen[0];
    std::sort(seen.begin(), seen.begin() + 2);  // commands come in the command table's order
    EXPECT_EQ(seen, (std::vector<std::string>{"zqalpha ", "zqbeta ", "zqvar ", "zq"}));
    console->HandleKey(K_TAB, 0);
    EXPECT_EQ(std::string(console->InputLine()), first);
    // the red frame marks the completed part
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_NE(h().Take({"RE_SetDrawColor"}).find("RE_SetDrawColor 1.000 0.000 0.000"), std::string::npos);
    console->HandleKey(KEY_BACKSPACE, 0);
    EXPECT_EQ(std::string(console->InputLine()), "zq");
    Cmd_DropCommand("zqalpha");
    Cmd_DropCommand("zqbeta");
}

}  // namespace
}  // namespace uilib_test

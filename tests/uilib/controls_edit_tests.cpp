// The multi-line edit through the harness: text in and out, the key table with Shift selection,
// deletion across lines, the clipboard, mouse positions and the read-only mode.
#include "uilib_test_fixture.h"

#include "uilib/ui_multiline_edit.h"

namespace uilib_test {
namespace {

enum : int { KEY_LEFT = 134, KEY_RIGHT = 135, KEY_SHIFT = 138, KEY_INS = 139, KEY_DEL = 140, KEY_END = 144 };

// Every test starts with a fresh, empty edit of 200 by 160, already the active widget. Positions
// are {line, column}, both counted from zero.
class EditTest : public UiTest {
protected:
    UIMultiLineEdit *edit = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        edit = Make<UIMultiLineEdit>(nullptr, 0, 0, 200, 160);
        uiWindowManager.SetActiveWidget(edit);
    }
    // Copying into std::string makes EXPECT_EQ compare characters; two const char pointers would
    // be compared by address.
    std::string Text() const { return edit->GetText().c_str(); }
};

TEST_F(EditTest, SetTextSplitsLinesAndDropsCarriageReturns) {
    struct Case {
        const char *in;
        int lines;
        const char *out;
    } cases[] = {{"a\nb\n", 3, "a\nb\n"}, {"a\r\nb", 2, "a\nb"}, {"", 1, ""}};
    // One widget serves all rows, so each row also shows that SetText replaces the earlier text. A
    // final line break opens one more, empty line: "a\nb\n" is 3 lines, and empty text is still 1.
    for (const Case &c : cases) {
        edit->SetText(c.in);
        EXPECT_EQ(edit->NumLines(), c.lines) << c.in;
        EXPECT_EQ(Text(), c.out);
        EXPECT_FALSE(edit->modified);
    }
    edit->SetText(nullptr);
    EXPECT_EQ(edit->NumLines(), 1);
    // The height of 160 holds ten text rows of 16.
    EXPECT_EQ(edit->ScrollBar()->pageSize, 10);
}

TEST_F(EditTest, BackspaceAndDelJoinLinesAndStopAtTheEnds) {
    edit->SetText("ab\ncd");
    edit->HandleChar(8);  // start of text: nothing
    EXPECT_EQ(Text(), "ab\ncd");
    // Caret and anchor are set together to keep the selection empty; if they differed, the key
    // would act on the range between them.
    edit->caret = edit->anchor = {1, 0};
    edit->HandleChar(8);
    EXPECT_EQ(Text(), "abcd");
    EXPECT_TRUE(edit->modified);
    edit->SetText("ab\ncd");
    edit->caret = edit->anchor = {0, 2};
    edit->HandleKey(KEY_DEL, 0);
    EXPECT_EQ(Text(), "abcd");
    edit->caret = edit->anchor = {0, 4};
    edit->HandleKey(KEY_DEL, 0);
    EXPECT_EQ(Text(), "abcd");
}

TEST_F(EditTest, ShiftArrowsSelectTypingReplacesEnterLeavesOneBreak) {
    edit->SetText("one\ntwo\nthree");
    // Shift is read from the harness's held keys, not passed to HandleKey. Down moves the caret
    // from {0, 0} to {1, 0} and Right to {1, 1} while the anchor stays, which selects "one\nt".
    h().keysDown.insert(KEY_SHIFT);
    edit->HandleKey(K_DOWNARROW, 0);
    edit->HandleKey(KEY_RIGHT, 0);
    h().keysDown.clear();
    EXPECT_FALSE(edit->IsSelectionEmpty());
    edit->HandleKey(KEY_INS, 0);  // without Ctrl or Shift: nothing
    h().keysDown.insert(K_CTRL);
    edit->HandleKey(KEY_INS, 0);
    h().keysDown.clear();
    EXPECT_EQ(h().clipboard, "one\nt");
    edit->HandleChar(13);
    EXPECT_EQ(Text(), "\nwo\nthree");
    // Enter left the caret at {1, 0}, so Left crosses the break to the end of the empty first line
    // and the x lands before it.
    edit->HandleKey(KEY_LEFT, 0);
    EXPECT_TRUE(edit->IsSelectionEmpty());
    edit->HandleChar('x');
    EXPECT_EQ(Text(), "x\nwo\nthree");
    // copy across three lines
    edit->anchor = {0, 0};
    edit->caret = {2, 2};
    edit->Copy();
    EXPECT_EQ(h().clipboard, "x\nwo\nth");
    // The control character \x01 is dropped on paste, while the line break is kept.
    h().clipboard = "P\nQ\x01";
    edit->Paste();
    EXPECT_EQ(Text(), "P\nQree");
}

TEST_F(EditTest, ClickPositionsFollowTheHalfCharacterRule) {
    edit->SetText("abcd\nxy");
    // Characters are 8 wide and rows 16 high. x 3 is in the left half of the first character and
    // gives column 0, x 5 is in the right half and gives 1. The last character differs: 25 is in
    // its left half (24 to 28) but still gives the line end, 4.
    struct Case {
        float x, y;
        int line, column;
    } cases[] = {{3, 2, 0, 0}, {5, 2, 0, 1}, {100, 2, 0, 4}, {27, 2, 0, 4}, {25, 2, 0, 4}, {17, 2, 0, 2}, {1, 20, 1, 0}, {1, 300, 1, 0},
                   // less than one row above the text is line 0; a whole row above is (0, 0)
                   {17, -3, 0, 2}, {17, -20, 0, 0},
                   // far below: the last line, whatever the float
                   {17, 1e30f, 1, 2}};
    for (const Case &c : cases) {
        TextPosition p = edit->PointToPosition({c.x, c.y});
        EXPECT_EQ(p.line, c.line) << c.x << " " << c.y;
        EXPECT_EQ(p.column, c.column) << c.x << " " << c.y;
    }
    h().Press(13, 18);
    EXPECT_EQ(edit->caret.line, 1);
    EXPECT_EQ(edit->caret.column, 2);
    // A finished click must leave no widget holding the mouse capture.
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
}

TEST_F(EditTest, DragBelowKeepsScrollingUntilRelease) {
    std::string text;
    // 31 lines against a page of ten leave plenty of room to scroll.
    for (int i = 0; i < 30; i++) text += "line\n";
    edit->SetText(text.c_str());
    h().SetMouse(5, 5, 1);
    h().Frame();
    h().SetMouse(5, 200, 1);
    h().Frame();
    int top = edit->Top();
    EXPECT_GT(top, 0);
    // The mouse does not move here, so any further scrolling comes from elapsed time alone.
    h().Frame(300);
    EXPECT_GT(edit->Top(), top);  // held below the widget it keeps scrolling
    h().SetMouse(5, 200, 0);
    h().Frame();
    // Sampled after the frame that delivers the release, so scrolling up to that point does not
    // count.
    int after = edit->Top();
    h().Frame(300);
    EXPECT_EQ(edit->Top(), after);  // release cancels the timer
}

TEST_F(EditTest, ReadOnlyTextIgnoresTypingDeleteCutAndPaste) {
    edit->SetText("abc");
    Send(edit, "edit", {"0"});
    // With "ab" selected, each of the following keys would change the text if editing were
    // allowed.
    edit->anchor = {0, 0};
    edit->caret = {0, 2};
    edit->HandleChar('x');
    edit->HandleChar(8);
    edit->HandleChar(13);
    edit->HandleKey(KEY_DEL, 0);
    h().keysDown.insert(KEY_SHIFT);
    edit->HandleKey(KEY_DEL, 0);  // cut: copies only
    edit->HandleKey(KEY_INS, 0);  // paste
    h().keysDown.clear();
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(h().clipboard, "ab");
    EXPECT_FALSE(edit->modified);
}

TEST_F(EditTest, DrawsTheSelectionInWhiteOnDarkBlue) {
    edit->SetText("abcd");
    edit->anchor = {0, 1};
    edit->caret = {0, 3};
    // Drops the calls recorded so far, leaving only those of the next DrawAll.
    h().Clear();
    uiWindowManager.DrawAll();
    std::string calls = h().Take({"RE_FillRectBlended", "RE_DrawFontString", "RE_SetDrawColor"});
    // Columns 1 to 3 give x 8 and width 16. Matching both lines as one string also requires the
    // colour to be set directly before the fill.
    EXPECT_NE(calls.find("RE_SetDrawColor 0.000 0.000 0.500 1.000\nRE_FillRectBlended 8.000 0.000 16.000 16.000"),
              std::string::npos)
        << calls;
    // The string runs on to the line's end, but the final 2 equals the selected length, 3 - 1.
    EXPECT_NE(calls.find("\"bcd\" 8.000 0.000 2"), std::string::npos) << calls;
}

}  // namespace
}  // namespace uilib_test

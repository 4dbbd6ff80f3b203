// Text fields and value selectors through the harness: keys, cvar writes, queued commands, the
// view scroll and the arrow buttons.
#include "uilib_test_fixture.h"

#include "uilib/ui_field.h"
#include "uilib/ui_list.h"
#include "uilib/ui_multiline_edit.h"

#include <string>
#include <vector>

namespace uilib_test {
namespace {

enum : int { KEY_LEFT = 134, KEY_RIGHT = 135, KEY_SHIFT = 138, KEY_INS = 139, KEY_DEL = 140, KEY_HOME = 143, KEY_END = 144 };

class FieldTest : public UiTest {
protected:
    UIField *field = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        field = Make<UIField>(nullptr, 10, 10, 100, 20);
        Send(field, "linkcvar", {"ctl_name"});
        uiWindowManager.SetActiveWidget(field);
    }
};

TEST_F(FieldTest, TypingEditsWriteTheCvarAtOnce) {
    h().Type("abc");
    EXPECT_STREQ(Cvar_StringValue("ctl_name"), "abc");
    struct Case {
        int key;
        bool isChar;
        const char *text;
        int cursor;
    } cases[] = {
        {KEY_LEFT, false, "abc", 2},  {8, true, "ac", 1},       {KEY_HOME, false, "ac", 0}, {KEY_DEL, false, "c", 0},
        {KEY_END, false, "c", 1},     {KEY_RIGHT, false, "c", 1}, {1, true, "c", 0},        {'x', true, "xc", 1},
        {5, true, "xc", 2},           {22, true, "xc", 2},        {7, true, "xc", 2},       {KEY_DEL, false, "xc", 2},
    };
    for (const Case &c : cases) {
        if (c.isChar)
            field->HandleChar(c.key);
        else
            EXPECT_TRUE(field->HandleKey(c.key, 0));
        EXPECT_STREQ(field->Text(), c.text) << c.key;
        EXPECT_EQ(field->Cursor(), c.cursor) << c.key;
        EXPECT_STREQ(Cvar_StringValue("ctl_name"), c.text) << c.key;
    }
    EXPECT_TRUE(field->HandleKey(KEY_INS, 0));
    EXPECT_FALSE(field->HandleKey(170, 0));  // keypad insert without Shift
    EXPECT_FALSE(field->HandleKey('q', 0));
    field->HandleChar(0xe9);  // characters above 127 are text too
    EXPECT_EQ(static_cast<unsigned char>(field->Text()[2]), 0xe9);
}

TEST_F(FieldTest, HoldsAtMost255Characters) {
    std::string longText(300, 'a');
    h().Type(longText.c_str());
    EXPECT_EQ(std::string(field->Text()).size(), 255u);
    Cvar_SetForced("ctl_name", std::string(400, 'b').c_str());
    field->SyncLinkedCvar();
    EXPECT_EQ(std::string(field->Text()), std::string(255, 'b'));
    Cvar_SetForced("ctl_name", "xy");
    h().Frame();
    EXPECT_STREQ(field->Text(), "xy");
    EXPECT_EQ(field->Cursor(), 2);  // lowered to the new length
}

TEST_F(FieldTest, EnterQueuesTheTextAsOneQuotedArgument) {
    Send(field, "stuffcommand", {"say"});
    h().Type("hi \"there\"");
    field->text[2] = '\n';
    h().commands.clear();
    EXPECT_TRUE(field->HandleKey(K_ENTER, 0));
    // a quote or a line end in the text can neither end the argument nor start a new command
    EXPECT_EQ(h().commands, (std::vector<std::string>{"say \"hithere\"\n"}));
    EXPECT_STREQ(Cvar_StringValue("ctl_name"), "hi\n\"there\"");
    Send(field, "stuffcommand", {""});
    h().commands.clear();
    EXPECT_TRUE(field->HandleKey(169, 0));
    EXPECT_TRUE(h().commands.empty());
}

TEST_F(FieldTest, ViewScrollsToKeepTheCaretVisible) {
    // 8 pixels a character, indent 10, 100 wide: 11 characters fit with the caret room
    struct Case {
        int length, cursor, first;
    } cases[] = {{10, 10, 0}, {11, 11, 0}, {12, 12, 2}, {20, 20, 10}, {20, 0, 0}, {20, 5, 5}};
    for (const Case &c : cases) {
        Cvar_SetForced("ctl_name", std::string(c.length, 'm').c_str());
        field->SyncLinkedCvar();
        field->cursor = c.cursor;
        EXPECT_EQ(field->FirstShownCharacter(), c.first) << c.length << " " << c.cursor;
    }
}

TEST_F(FieldTest, AClickPutsTheCaretAtTheNearestCharacter) {
    // 8 pixels a character from the indent of 10: the text begins at x 20 on the screen.
    struct Case {
        const char *text;
        int x;
        int cursor;
    } cases[] = {
        {"Player", 90, 6},   // right of the text: at its end
        {"Player", 109, 6},  // at the field's right edge
        {"Player", 15, 0},   // in the indent
        {"Player", 23, 0},   // the left half of the first character
        {"Player", 25, 1},   // its right half
        {"Player", 45, 3},   // the left half of the fourth
        {"", 60, 0},
        // 20 characters with the caret at the end show from the tenth: a click is counted from there
        {"mmmmmmmmmmmmmmmmmmmm", 21, 10},
    };
    for (const Case &c : cases) {
        Cvar_SetForced("ctl_name", c.text);
        field->SyncLinkedCvar();
        field->cursor = static_cast<int>(std::string(c.text).size());
        h().Press(c.x, 20);
        EXPECT_EQ(field->Cursor(), c.cursor) << c.text << " at " << c.x;
    }
    h().Type("!");
    EXPECT_STREQ(Cvar_StringValue("ctl_name"), "mmmmmmmmmm!mmmmmmmmmm");
}

TEST_F(FieldTest, CaretBlinksEvery250Milliseconds) {
    h().Type("ab");
    for (int t : {0, 250, 500, 750}) {
        h().SetTime(t);
        h().FillFrameState();
        h().Clear();
        uiWindowManager.DrawAll();
        bool caret = h().Take({"RE_DrawFontString"}).find("\"|\"") != std::string::npos;
        EXPECT_EQ(caret, (t / 250) % 2 == 1) << t;
    }
}

class SelectorTest : public UiTest {
protected:
    UIList *list = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        list = Make<UIList>(nullptr, 100, 100, 120, 20);
        Send(list, "additem", {"0", "Low"});
        Send(list, "additem", {"1", "Medium"});
        Send(list, "additem", {"2"});
        h().commands.clear();
    }
};

TEST_F(SelectorTest, ItemsStepWithoutWrapAndWriteCvarAndCommand) {
    EXPECT_EQ(list->Current(), 1);
    Send(list, "linkcvar", {"ctl_mode"});
    Send(list, "stuffcommand", {"mode"});
    h().Frame();  // the cvar does not exist: the first frame makes it with item 1 and runs the command
    EXPECT_STREQ(Cvar_StringValue("ctl_mode"), "0");
    EXPECT_EQ(h().commands, (std::vector<std::string>{"mode 0\n"}));
    h().commands.clear();
    h().Frame();
    EXPECT_TRUE(h().commands.empty());
    struct Case {
        int key, current;
        const char *value;
    } cases[] = {{KEY_LEFT, 1, "0"}, {KEY_RIGHT, 2, "1"}, {KEY_RIGHT, 3, "2"}, {KEY_RIGHT, 3, "2"}};
    for (const Case &c : cases) {
        EXPECT_TRUE(list->HandleKey(c.key, 0));
        EXPECT_EQ(list->Current(), c.current);
        EXPECT_STREQ(Cvar_StringValue("ctl_mode"), c.value);
    }
    EXPECT_EQ(h().commands.size(), 4u);
    EXPECT_FALSE(list->HandleKey('x', 0));
    Cvar_SetForced("ctl_mode", "1");
    h().Frame();
    EXPECT_EQ(list->Current(), 2);
    Cvar_SetForced("ctl_mode", "nothing");
    h().Frame();
    EXPECT_EQ(list->Current(), 2);  // no item matches: stays
}

TEST_F(SelectorTest, ArrowClicksAndTheShownLabel) {
    Send(list, "linkcvar", {"ctl_mode2"});
    h().Frame();
    h().Press(222, 110);  // outside
    h().Press(205, 110);  // right arrow
    EXPECT_STREQ(Cvar_StringValue("ctl_mode2"), "1");
    h().Press(100, 119);  // left arrow, its left and top edges are inside
    EXPECT_STREQ(Cvar_StringValue("ctl_mode2"), "0");
    h().Clear();
    uiWindowManager.DrawAll();
    std::string calls = h().Take({"RE_DrawFontString", "RE_DrawPicStretched"});
    EXPECT_NE(calls.find("\"Low\" 48.000 1.000"), std::string::npos) << calls;
    EXPECT_NE(calls.find("RE_DrawPicStretched 2.000 2.000 11.000 16.000 0.000 0.000 1.000 1.000"), std::string::npos);
    EXPECT_NE(calls.find("RE_DrawPicStretched 107.000 2.000 11.000 16.000"), std::string::npos);
}


using SelectorMendTest = UiTest;

TEST_F(SelectorMendTest, EmptySelectorIgnoresKeysClicksAndDraws) {
    h().missingShaders.insert("gfx/2d/arrow_left.tga");
    UIList *empty = Make<UIList>(nullptr, 0, 0, 100, 20);
    EXPECT_NE(h().TakePrints().find("UIList::Ulist : Could not register shader gfx/2d/arrow_left.tga"),
              std::string::npos);
    Send(empty, "linkcvar", {"ctl_empty"});
    EXPECT_FALSE(empty->HandleKey(KEY_LEFT, 0));
    EXPECT_FALSE(empty->HandleKey(KEY_RIGHT, 0));
    h().Press(5, 5);
    h().Frame();
    EXPECT_EQ(empty->Current(), 0);
    EXPECT_EQ(UI_FindCvar("ctl_empty"), nullptr);
    h().Clear();
    uiWindowManager.DrawAll();
    std::string calls = h().Take({"RE_DrawPicStretched", "RE_DrawFontString"});
    EXPECT_EQ(calls.find("RE_DrawPicStretched 2.000"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("RE_DrawFontString"), std::string::npos) << calls;
}

TEST_F(SelectorMendTest, UnmakeableCvarIsNotRewrittenEveryFrame) {
    UIList *list = Make<UIList>(nullptr, 0, 0, 100, 20);
    Send(list, "additem", {"a"});
    Send(list, "linkcvar", {"bad\\name"});
    h().Frame();
    h().Clear();
    h().Frame();
    h().Frame();
    EXPECT_EQ(h().Take({"UI_SetCvar"}), "");
}

// A layout's rectangle is any float: a height far past the int range still draws and takes a
// click (the row and line arithmetic holds its conversions in range).
class HugeRectangleTest : public UiTest {};

TEST_F(HugeRectangleTest, FieldSelectorAndMultiLineEditDrawAndTakeAClick) {
    for (const char *height : {"1e30", "-1e30", "3e9"}) {
        std::vector<UIWidget *> made = {Make<UIField>(nullptr, 0, 0, 100, 20), Make<UIList>(nullptr, 0, 0, 100, 20),
                                        Make<UIMultiLineEdit>(nullptr, 0, 0, 100, 20)};
        for (UIWidget *w : made) {
            Send(w, "rect", {"0", "0", "100", height});
            EXPECT_EQ(w->GetFrame().height, std::stof(height));
            h().Frame();
            h().Press(5, 5);
            delete w;
        }
    }
}

}  // namespace
}  // namespace uilib_test

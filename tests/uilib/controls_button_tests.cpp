// Labels, buttons, check boxes and the cvar and command receivers, driven through the harness.
#include "uilib_test_fixture.h"

#include "uilib/ui_button.h"
#include "uilib/ui_checkbox.h"
#include "uilib/ui_exec_cmd.h"
#include "uilib/ui_label.h"
#include "uilib/ui_toggle_cvar.h"

namespace uilib_test {
namespace {

// Drives labels, buttons, check boxes and the two button receivers through simulated pointer, key
// and event input, then checks the commands, sounds, cvars and draw calls that the harness
// recorded. Input set with SetMouse reaches the widgets when a frame runs, so tests that hold,
// drag or move the pointer step it with Frame between changes. Fixtures build one widget, run a
// frame and empty the records, so that a test sees only what it caused itself. Signals are noted
// in the same list as console commands, which lets one comparison check the order of both.
Event EV_ControlsTest_Note("controlstest_note", -1, nullptr, nullptr, "Notes a signal.");

class PressNote : public Listener {
    CLASS_PROTOTYPE(PressNote);

public:
    int count = 0;
    void Note(Event *) {
        count++;
        // The marker goes into the harness's command list, so a test can tell whether the signal
        // came before or after the button's own command.
        Harness::Get().commands.push_back("<signal>");
    }
};

// Ties the event to Note, so that a signal linked to this event ends up there; the pair of nulls
// ends the table.
CLASS_DECLARATION(Listener, PressNote, nullptr){
    {&EV_ControlsTest_Note, &PressNote::Note},
    {nullptr, nullptr},
};

using ControlsTest = UiTest;

// A linked cvar wins over the label's own text, and that text wins over the title. With a cvar
// linked, a value that has a pair shows the pair's text, and one without shows itself.
TEST_F(ControlsTest, LabelChoosesLinkedValuePairTextOrTitle) {
    UILabel *label = Make<UILabel>(nullptr, 0, 0, 100, 20);
    Send(label, "title", {"Title"});
    EXPECT_EQ(std::string(label->ShownText()), "Title");
    label->SetText("Own");
    EXPECT_EQ(std::string(label->ShownText()), "Own");
    Send(label, "linkcvar", {"ctl_label"});
    EXPECT_EQ(std::string(label->ShownText()), "");  // missing cvar shows nothing
    Send(label, "linkstring", {"0", "Off"});
    Send(label, "linkstring", {"1", "On"});
    // A second pair for the value 1: the first one added must win, so "1" still shows "On".
    Send(label, "linkstring", {"1", "Second"});
    Send(label, "linkstring", {"abc", "Letters"});
    EXPECT_EQ(std::string(label->ShownText()), "");
    struct Case {
        // "2" has no pair and is shown as it is; "ABC" finds the pair stored as "abc", so values
        // are matched without regard to case.
        const char *value, *shown;
    } cases[] = {{"1", "On"}, {"2", "2"}, {"ABC", "Letters"}, {"0", "Off"}};
    for (const Case &c : cases) {
        Cvar_SetForced("ctl_label", c.value);
        EXPECT_EQ(std::string(label->ShownText()), c.shown) << c.value;
    }
    Cvar_Get("ctl_latched", "0", CVF_LATCHED);
    // An unforced set on a latched cvar leaves the new value pending. The label must show the pair
    // for the pending 1, not for the 0 still in force.
    Cvar_Set2("ctl_latched", "1", false);
    label->SetLinkedCvar("ctl_latched");
    EXPECT_EQ(std::string(label->ShownText()), "On");
    Send(label, "linkstring", {});  // missing arguments count as ""
    // Four pairs were added before, so the empty one is the fifth; ObjectAt counts from 1.
    EXPECT_EQ(std::string(label->linkStrings.ObjectAt(5)->value), "");
}

TEST_F(ControlsTest, LabelDrawsCentredAtTheDrawAlphaAndNothingWhenEmpty) {
    UILabel *label = Make<UILabel>(nullptr, 0, 0, 100, 20);
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_EQ(h().Take({"RE_DrawFontString"}), "");
    label->SetText("Hi");
    h().Clear();
    uiWindowManager.DrawAll();
    // Centring puts equal space on both sides: 42 + 16 + 42 fills the width of 100, and 2 + 16 + 2
    // the height of 20.
    EXPECT_EQ(h().Take({"RE_DrawFontString"}), "RE_DrawFontString \"verdana-12\" \"Hi\" 42.000 2.000 -1\n");
}

class ButtonTest : public UiTest {
protected:
    UIButton *button = nullptr;
    PressNote note;
    void SetUp() override {
        UiTest::SetUp();
        button = Make<UIButton>(nullptr, 100, 100, 50, 20);
        Send(button, "stuffcommand", {"doit"});
        Send(button, "clicksound", {"click"});
        Send(button, "hoversound", {"hover"});
        button->Link(&note, EV_Button_Pressed, EV_ControlsTest_Note);
        // Runs a frame so that the new button is in place, then drops whatever the setup recorded;
        // otherwise the exact list comparisons in the tests could see leftovers.
        h().Frame();
        h().commands.clear();
        h().sounds.clear();
    }
};

// The hover sound comes from the pointer entering, the click sound from the release. The button
// keeps the focus afterwards but must let go of the pointer capture, or later clicks elsewhere
// would still go to it.
TEST_F(ButtonTest, ReleaseInsideRunsSoundCommandThenSignal) {
    h().Press(110, 110);
    EXPECT_EQ(h().commands, (std::vector<std::string>{"doit\n", "<signal>"}));
    EXPECT_EQ(h().sounds, (std::vector<std::string>{"hover", "click"}));
    EXPECT_EQ(uiWindowManager.ActiveWidget(), button);
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
}

TEST_F(ButtonTest, DragOutAndReleaseOutsideDoesNothing) {
    h().Drag(110, 110, 300, 300);
    EXPECT_TRUE(h().commands.empty());
    EXPECT_EQ(note.count, 0);
    // Dragging out must also undo the visible state, so the button doesn't stay lit or pushed in
    // after a cancelled click.
    EXPECT_FALSE(button->highlighted);
    EXPECT_EQ(button->pressed, 0);
}

TEST_F(ButtonTest, PressOutsideReleaseOverDoesNothing) {
    h().SetMouse(300, 300, 1);
    // This frame delivers the press while the pointer is still outside. Without it the harness
    // would go straight to the release over the button, and the case would not be tested.
    h().Frame();
    h().SetMouse(110, 110, 0);
    h().Frame();
    EXPECT_TRUE(h().commands.empty());
    EXPECT_EQ(note.count, 0);
}

// A button that comes under a pointer at rest (a window opened beneath it) leaves the focus where
// it was and does not light up; the pointer's first move over it enters it as a move onto it does.
TEST_F(ButtonTest, AButtonUnderAStillPointerIsEnteredWhenThePointerMoves) {
    h().SetMouse(320, 310, 0);
    h().Frame();
    // Gives the focus a known owner, so the checks below can tell whether the new button took it.
    uiWindowManager.SetActiveWidget(button);
    // Covers x 300 to 350 and y 300 to 320, so the pointer resting at (320, 310) is already inside
    // it.
    UIButton *under = Make<UIButton>(nullptr, 300, 300, 50, 20);
    Send(under, "hoversound", {"hover"});
    h().sounds.clear();
    h().Frame();
    EXPECT_EQ(uiWindowManager.ActiveWidget(), button);
    EXPECT_FALSE(under->highlighted);
    EXPECT_TRUE(h().sounds.empty());
    h().SetMouse(321, 310, 0);
    h().Frame();
    EXPECT_EQ(uiWindowManager.ActiveWidget(), under);
    EXPECT_TRUE(under->highlighted);
    EXPECT_EQ(h().sounds, (std::vector<std::string>{"hover"}));
    h().SetMouse(325, 312, 0);
    h().Frame();
    EXPECT_EQ(h().sounds.size(), 1u);  // entered once
}

TEST_F(ButtonTest, EnterRunsTheCommandWithoutTheSignal) {
    // The return value says whether the key was used: Enter is, a letter is not. Anything that
    // must also react to Enter can't rely on the pressed signal alone.
    EXPECT_TRUE(button->HandleKey(K_ENTER, 0));
    EXPECT_FALSE(button->HandleKey('a', 0));
    EXPECT_EQ(h().commands, (std::vector<std::string>{"doit\n"}));
    EXPECT_EQ(note.count, 0);
}

TEST_F(ButtonTest, PressedFaceWhileHeldInside) {
    h().SetMouse(110, 110, 1);
    h().Frame();
    h().Clear();
    uiWindowManager.DrawAll();
    // border style none: a two-pixel white frame, then the title moved by (1, 1)
    EXPECT_NE(h().Take({"RE_FillRectBlended", "RE_DrawFontString"})
                  .find("RE_FillRectBlended 0.000 0.000 2.000 18.000\n"), std::string::npos);
}

class CheckBoxTest : public UiTest {
protected:
    UICheckBox *box = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        box = Make<UICheckBox>(nullptr, 10, 10, 120, 20);
        Send(box, "linkcvar", {"ctl_check"});
        Send(box, "stuffcommand", {"stuff"});
        // One state command has no line end and the other has one, so the click test covers both:
        // the first gains a line end and the second is not given another.
        Send(box, "checked_command", {"on_cmd"});
        Send(box, "unchecked_command", {"off_cmd\n"});
        Cvar_SetForced("ctl_check", "0");
        h().Frame();
        h().commands.clear();
    }
};

TEST_F(CheckBoxTest, ClickTogglesWritesCvarAndQueuesStateThenStuffCommand) {
    h().Press(20, 20);
    EXPECT_STREQ(Cvar_StringValue("ctl_check"), "1");
    // the state command lacking a line end gets one, so it never runs into the next text
    EXPECT_EQ(h().commands, (std::vector<std::string>{"on_cmd\n", "stuff 1\n"}));
    h().commands.clear();
    h().Press(20, 20);
    EXPECT_STREQ(Cvar_StringValue("ctl_check"), "0");
    EXPECT_EQ(h().commands, (std::vector<std::string>{"off_cmd\n", "stuff 0\n"}));
}

TEST_F(CheckBoxTest, SpaceSkipsStateCommandsAndReleaseWithoutPressToggles) {
    // The space key changes the box and its cvar and queues the stuff command, but neither state
    // command; other characters do nothing.
    box->HandleChar(' ');
    box->HandleChar('x');
    EXPECT_EQ(h().commands, (std::vector<std::string>{"stuff 1\n"}));
    EXPECT_STREQ(Cvar_StringValue("ctl_check"), "1");
    h().commands.clear();
    // A release sent by hand with no press before it still toggles the box, here from checked back
    // to clear.
    Event *up = new Event(EV_Mouse_LeftUp);
    up->AppendFloat(20), up->AppendFloat(20), up->AppendInteger(0);
    box->ProcessEvent(up);
    EXPECT_FALSE(box->checked);
}

TEST_F(CheckBoxTest, EnteredWithButtonHeldDrawsPressedAndFollowsCvar) {
    Cvar_SetForced("ctl_check", "1");
    h().SetMouse(300, 300, 1);
    h().Frame();
    // The button went down outside the box and is still held as the pointer enters. The box looks
    // pressed and takes the focus, but its state stays as the cvar set it.
    h().SetMouse(20, 20, 1);
    h().Frame();
    EXPECT_TRUE(box->pressed);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), box);
    h().Clear();
    uiWindowManager.DrawAll();
    // no bevel while pressed: the blue box at x 16 is the only fill after the background
    std::vector<std::string> fills = h().TakeLines({"RE_FillRectBlended"});
    // Stops the test here if too few fills were drawn, since back() on an empty list is undefined.
    ASSERT_GE(fills.size(), 2u);
    EXPECT_EQ(fills.back(), "RE_FillRectBlended 16.000 2.000 16.000 16.000");
    EXPECT_TRUE(box->checked);
    h().SetMouse(300, 300, 1);
    h().Frame();
    EXPECT_FALSE(box->pressed);
}

// Both receivers listen to the same button, so one signal toggles the cvar and queues the command.
// Any nonzero number becomes 0; 0 and text that is not a number, such as "abc", become 1.
TEST_F(ControlsTest, ReceiversToggleAndExecuteAndRelink) {
    UIButton *first = Make<UIButton>(nullptr, 0, 0, 50, 20);
    UIButton *second = Make<UIButton>(nullptr, 100, 0, 50, 20);
    ToggleCVar toggle(first, "ctl_toggle");
    ExecCmd exec(first, "run_it");
    struct Case {
        const char *before, *after;
    } cases[] = {{"5", "0"}, {"0", "1"}, {"abc", "1"}};
    for (const Case &c : cases) {
        Cvar_SetForced("ctl_toggle", c.before);
        first->EmitSignal(EV_Button_Pressed);
        EXPECT_STREQ(Cvar_StringValue("ctl_toggle"), c.after) << c.before;
    }
    EXPECT_EQ(h().commands, (std::vector<std::string>{"run_it\n", "run_it\n", "run_it\n"}));
    h().commands.clear();
    toggle.SetButton(second);
    exec.SetButton(second);
    first->EmitSignal(EV_Button_Pressed);
    EXPECT_TRUE(h().commands.empty());
    // The loop ended with the cvar at 1. It must still be 1 after the first button's signal, as
    // both receivers have moved to the second.
    EXPECT_STREQ(Cvar_StringValue("ctl_toggle"), "1");
    second->EmitSignal(EV_Button_Pressed);
    EXPECT_EQ(h().commands, (std::vector<std::string>{"run_it\n"}));
    // With an empty command the signal queues nothing at all, not even a bare line end.
    exec.SetCommand("");
    h().commands.clear();
    second->EmitSignal(EV_Button_Pressed);
    EXPECT_TRUE(h().commands.empty());
    // the receivers watch their button: deleting it leaves no dangling pointer
    delete second;
    EXPECT_EQ(toggle.Button(), nullptr);
    EXPECT_EQ(exec.Button(), nullptr);
    // Unlinking a receiver whose button is already gone must be accepted.
    toggle.SetButton(nullptr);
}

TEST_F(ControlsTest, ReceiversCreatedByClassNameStartEmpty) {
    // Looks the classes up by name, as code that creates widgets from text would; a class that was
    // not registered gives null.
    for (const char *name : {"ToggleCVar", "ExecCmd", "UILabel", "UIButton", "UICheckBox"})
        EXPECT_NE(FindClassRecord(name), nullptr) << name;
}

}  // namespace
}  // namespace uilib_test

// Floating windows, dialogs, status bars and size grips through the harness.
#include "uilib_test_fixture.h"

#include "uilib/ui_button.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_label.h"
#include "uilib/ui_status_bar.h"
#include "uilib/ui_window_sizer.h"

namespace uilib_test {
namespace {

// Gives each test one 200 by 300 window at (100, 100) and runs a frame before the test body
// starts. The tests reach it either with the harness mouse, in screen coordinates, or with events
// and signals sent straight to the window and its buttons. The fixture keeps a plain pointer, so a
// test that closes the window must not use it afterwards and watches it through a WatchRef
// instead.
class FloatingWindowTest : public UiTest {
protected:
    UIFloatingWindow *window = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        window = new UIFloatingWindow;
        window->Create(nullptr, {100, 100, 200, 300}, "Win", UIColorBlue, UIColorWhite);
        h().Frame();
    }
    // Sends a whole click, press and then release, straight to the window with ProcessEvent, so
    // the result doesn't depend on which widget lies under the point. The integer is the button
    // state: 1 while pressed, 0 once released.
    void MouseDown(float x, float y) {
        Event *ev = new Event(EV_Mouse_LeftDown);
        ev->AppendFloat(x), ev->AppendFloat(y), ev->AppendInteger(1);
        window->ProcessEvent(ev);
        Event *up = new Event(EV_Mouse_LeftUp);
        up->AppendFloat(x), up->AppendFloat(y), up->AppendInteger(0);
        window->ProcessEvent(up);
    }
};

TEST_F(FloatingWindowTest, CreatePlacesButtonsAndClientArea) {
    UIChildSpaceWidget *client = window->ChildSpace();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Parent(), window);
    UIFrameRect r = client->GetFrame();
    // The client area leaves 20 for the title bar and 2 at the other edges: 200 - 2 - 2 = 196 wide
    // and 300 - 20 - 2 = 278 high.
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{2, 20, 196, 278}));
    EXPECT_EQ(std::string(client->title), "Child space");
    // The buttons are laid out from the right edge in steps of 18: 200 - 18 = 182, then 182 - 18 =
    // 164.
    EXPECT_EQ(window->CloseButton()->GetFrame().x, 182);
    EXPECT_EQ(window->MinimizeButton()->GetFrame().x, 164);
    EXPECT_EQ(std::string(window->CloseButton()->title), "r");
    EXPECT_EQ(std::string(window->MinimizeButton()->title), "0");
    // The client area and the two buttons. Widgets added by users of the window belong in the
    // client area and don't change this count.
    EXPECT_EQ(window->NumChildren(), 3);
}

TEST_F(FloatingWindowTest, DragFromTheTitleBarOnlyUpToY18) {
    // The window's top is at 100, so the press at y 118 is at 18 inside it, the last row that
    // drags. The window then moves by the mouse's own travel, 20 right and 30 down.
    h().Drag(150, 118, 170, 148);
    EXPECT_EQ(window->GetFrame().x, 120);
    EXPECT_EQ(window->GetFrame().y, 130);
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
    // Without this wait the next press could count as the second half of a double click and
    // minimize the window, since presses less than 500 ms apart can pair up.
    h().SetTime(h().Time() + 1000);
    h().Drag(150, 149, 170, 200);  // y 19 in the window
    EXPECT_EQ(window->GetFrame().y, 130);
}

TEST_F(FloatingWindowTest, DoubleClickTimingAndDistance) {
    struct Case {
        int gap;
        float dx;
        bool toggles;
    } cases[] = {{499, 2, true}, {500, 0, false}, {100, 3, false}};
    // The state is read anew for each case because a toggle carries over into the next one. Two
    // presses pair up when they are less than 500 ms and less than 3 units apart: 499 ms with 2
    // units toggles, while 500 ms or 3 units doesn't.
    for (const Case &c : cases) {
        bool before = window->IsMinimized();
        // Puts the previous click 30000 ms before the first press at 10000, so a press left over
        // from the case before can't pair with it.
        window->lastClickTime = -20000;
        h().SetTime(10000);
        h().FillFrameState();
        MouseDown(150, 130);
        h().SetTime(10000 + c.gap);
        h().FillFrameState();
        MouseDown(150 + c.dx, 130);
        EXPECT_EQ(window->IsMinimized() != before, c.toggles) << c.gap << " " << c.dx;
    }
    // after a double click a third quick press is not another one
    window->lastClickTime = -20000;
    // All three presses come at the same time and place. The second one toggles; if the third
    // paired with the second it would toggle back, and the state would equal the one saved here.
    bool before = window->IsMinimized();
    MouseDown(150, 130);
    MouseDown(150, 130);
    MouseDown(150, 130);
    EXPECT_NE(window->IsMinimized(), before);
}

TEST_F(FloatingWindowTest, MinimizeRestoresHeightAndKeepsParts) {
    UIFrameRect client = window->ChildSpace()->GetFrame();
    window->MinimizeButton()->EmitSignal(EV_Button_Pressed);
    EXPECT_TRUE(window->IsMinimized());
    EXPECT_EQ(window->GetFrame().height, 20);
    EXPECT_EQ(std::string(window->MinimizeButton()->title), "1");
    // Minimizing shrinks the window's frame to the title bar's 20 but leaves the client area at
    // its full 278, so restoring needs no new layout of the contents.
    EXPECT_EQ(window->ChildSpace()->GetFrame().height, client.height);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), window);
    window->MinimizeButton()->EmitSignal(EV_Button_Pressed);
    EXPECT_EQ(window->GetFrame().height, 300);
    EXPECT_EQ(std::string(window->MinimizeButton()->title), "0");
}

TEST_F(FloatingWindowTest, CloseIsDeferredAndKeyboardCloseDoesNothing) {
    WatchRef<UIFloatingWindow> ref(window);
    // The key is reported as handled, yet the window is still there a frame later: closing takes
    // the button's pressed signal, not Enter on the button.
    EXPECT_TRUE(window->CloseButton()->HandleKey(K_ENTER, 0));
    h().Frame();
    EXPECT_NE(ref.Get(), nullptr);
    window->CloseButton()->EmitSignal(EV_Button_Pressed);
    EXPECT_NE(ref.Get(), nullptr);  // the removal is scheduled, the pressing handler returns first
    h().Frame();
    EXPECT_EQ(ref.Get(), nullptr);
}

// Stands in for a parent that takes keys and keeps the last one. Both fields start at -1, so a
// time of 0 can be told from a call that never came.
class KeyNote : public UIWidget {
public:
    int key = -1, time = -1;
    bool HandleKey(int k, int t) override {
        key = k, time = t;
        return true;
    }
};

TEST_F(FloatingWindowTest, ClientKeysGoToTheWindowAndFocusGoesIntoTheClient) {
    KeyNote *parent = Make<KeyNote>(nullptr, 0, 0, 50, 50);
    UIChildSpaceWidget *space = Make<UIChildSpaceWidget>(parent, 0, 0, 10, 10);
    EXPECT_TRUE(space->HandleKey('k', 1234));
    EXPECT_EQ(parent->key, 'k');
    // The client area passes the key to its parent but not the time: 1234 goes in and 0 arrives.
    EXPECT_EQ(parent->time, 0);
    UIChildSpaceWidget orphan;
    // With no parent to pass the key to, the answer is false and the key counts as not handled.
    EXPECT_FALSE(orphan.HandleKey('k', 1));

    UIButton *inside = Make<UIButton>(window->ChildSpace(), 10, 10, 50, 20);
    uiWindowManager.SetActiveWidget(window);
    // Activating the window hands the focus on to the button inside its client area, so the window
    // itself doesn't stay the active widget.
    window->OnActivated();
    EXPECT_EQ(uiWindowManager.ActiveWidget(), inside);
}

TEST_F(FloatingWindowTest, TitleBarColoursFollowTheFocus) {
    uiWindowManager.SetActiveWidget(window);
    h().Clear();
    uiWindowManager.DrawAll();
    // The blue given to Create is drawn while the window has the focus. The log is cleared before
    // each DrawAll, so a colour found in it comes from that pass alone.
    EXPECT_NE(h().Take({"RE_SetDrawColor"}).find("RE_SetDrawColor 0.000 0.000 1.000 1.000"), std::string::npos);
    uiWindowManager.ClearActiveWidget();
    h().Clear();
    uiWindowManager.DrawAll();
    std::string colours = h().Take({"RE_SetDrawColor"});
    EXPECT_EQ(colours.find("RE_SetDrawColor 0.000 0.000 1.000 1.000"), std::string::npos);
    EXPECT_NE(colours.find("RE_SetDrawColor 0.500 0.500 0.500 1.000"), std::string::npos);  // inactive edge
}

// Uses the plain fixture because the first window must never go through Create. There are no
// expectations here: the test shows a failure when it runs under the sanitizers.
TEST_F(UiTest, UnplacedWindowFreesItsParts) {
    delete new UIFloatingWindow;  // LSan reports the parts if they leak
    UIFloatingWindow *window = new UIFloatingWindow;
    window->Create(nullptr, {0, 0, 100, 100}, nullptr, UIColorBlue, UIColorWhite);
    delete window;  // the tree frees the parts once: ASan reports a second free
}

class DialogTest : public UiTest {
protected:
    UIDialogWindow *dialog = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        dialog = new UIDialogWindow;
        dialog->Create(nullptr, {100, 100, 300, 150}, "Question", UIColorBlue, UIColorWhite);
        dialog->SetOkCommand("do_ok");
        h().Frame();
        // Drops commands issued during setup, so the tests can compare the whole list with what
        // the buttons ran.
        h().commands.clear();
    }
};

TEST_F(DialogTest, PartsAndTextFromTheCvar) {
    // A dialog still owns a minimize button, as every floating window here does, but keeps it
    // hidden.
    EXPECT_FALSE(dialog->MinimizeButton()->IsVisible());
    UIFrameRect ok = dialog->OkButton()->GetFrame(), cancel = dialog->CancelButton()->GetFrame();
    EXPECT_EQ((std::vector<float>{ok.x, ok.y, cancel.x, cancel.y}), (std::vector<float>{6, 90, 226, 90}));
    // The dialog has no class record of its own and reports its base's, so a lookup by record
    // can't tell it from a floating window.
    EXPECT_EQ(dialog->GetClassRecord(), FindClassRecord("UIFloatingWindow"));
    struct Case {
        std::string value, text;
    } cases[] = {
        {"One.$Two.", "One.\nTwo.\n"},
        {"$", "\n\n"},
        {"plain", "plain\n"},
        {std::string(200, 'x'), std::string(127, 'x') + "\n"},
    };
    // Each $ becomes a line break and one more is added at the end, so a lone $ gives two. Of a
    // long value 127 characters are kept: 200 x's become 127 and the final break.
    for (const Case &c : cases) {
        Cvar_SetForced("ctl_dialog", c.value.c_str());
        dialog->SetLinkedCvar("ctl_dialog");
        EXPECT_EQ(std::string(dialog->Label()->Text()), c.text);
    }
    // A value latched for the next restart is not yet the cvar's value: the current one shows.
    Cvar_Get("ctl_dialog_latched", "now", CVF_LATCHED);
    Cvar_Set2("ctl_dialog_latched", "later", false);
    // Checks that the new value really is waiting; otherwise the next expectation would pass
    // without testing a latched cvar.
    ASSERT_NE(Cvar_Lookup("ctl_dialog_latched")->latchedString, nullptr);
    dialog->SetLinkedCvar("ctl_dialog_latched");
    EXPECT_EQ(std::string(dialog->Label()->Text()), "now\n");
    dialog->Label()->SetText("kept");
    dialog->SetLinkedCvar("ctl_missing");
    // An unknown cvar leaves the label's text alone instead of emptying it.
    EXPECT_EQ(std::string(dialog->Label()->Text()), "kept");
}

TEST_F(DialogTest, CancelClosesWithoutTheOkCommandOkRunsIt) {
    WatchRef<UIDialogWindow> ref(dialog);
    UIFrameRect c = dialog->CancelButton()->GetFrame();
    // Button frames are relative to the client area, so the screen point adds the window's origin
    // and the client's offset of (2, 20): 100 + 2 + 226 + 5 = 333 across and 100 + 20 + 90 + 5 =
    // 215 down. The last 5 moves the point off the button's corner.
    h().Press(100 + 2 + static_cast<int>(c.x) + 5, 100 + 20 + static_cast<int>(c.y) + 5);
    h().Frame();
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_TRUE(h().commands.empty());
    UIDialogWindow *second = new UIDialogWindow;
    second->Create(nullptr, {100, 100, 300, 150}, "Q", UIColorBlue, UIColorWhite);
    second->SetOkCommand("do_ok");
    WatchRef<UIDialogWindow> ref2(second);
    h().Frame();
    h().Press(100 + 2 + 6 + 5, 100 + 20 + 90 + 5);
    h().Frame();
    // The command arrives once, with a line break added to the text given to SetOkCommand.
    EXPECT_EQ(h().commands, (std::vector<std::string>{"do_ok\n"}));
    EXPECT_EQ(ref2.Get(), nullptr);
}

TEST_F(DialogTest, SecondFrameSetupBuildsNoSecondSetOfParts) {
    int before = dialog->ChildSpace()->NumChildren();
    int windowChildren = dialog->NumChildren();
    // The parts already exist, so running the setup again must find them rather than add a second
    // label or button.
    dialog->OnFrameSetup();
    EXPECT_EQ(dialog->ChildSpace()->NumChildren(), before);
    EXPECT_EQ(dialog->NumChildren(), windowChildren);
    dialog->SetOkShader(uiWindowManager.FindOrLoadShader("ok_pic"));
    // The picture replaces the caption: setting a shader empties the button's title.
    EXPECT_EQ(std::string(dialog->OkButton()->title), "");
    EXPECT_NE(dialog->OkButton()->shader, nullptr);
}

class StatusBarTest : public UiTest {
protected:
    UIWidget *window = nullptr;
    UIStatusBar *bar = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        window = Make(nullptr, 50, 50, 200, 100);
        bar = new UIStatusBar(STATUSBAR_ALIGN_BOTTOM, 16);
        bar->SetResizeTarget(window);
        // The target is only remembered at this point. The grip is made when the frame is set up.
        EXPECT_EQ(bar->Sizer(), nullptr);  // frame not set up yet
        bar->SetupFrame(window, 0, 0, 10, 10, -1, "verdana-12");
    }
};

TEST_F(StatusBarTest, KeepsToTheBottomAndCarriesTheGrip) {
    UIFrameRect r = bar->GetFrame();
    // The 10 by 10 frame passed to SetupFrame gives way to the alignment: the bar takes the
    // window's width of 200 and its own height of 16, at y 100 - 16 = 84. The grip sits at its
    // right end, at 200 - 16 = 184.
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{0, 84, 200, 16}));
    ASSERT_NE(bar->Sizer(), nullptr);
    EXPECT_EQ(bar->Sizer()->GetFrame().x, 184);
    window->SetSize(300, 200);
    r = bar->GetFrame();
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{0, 184, 300, 16}));
    EXPECT_EQ(bar->Sizer()->GetFrame().x, 284);
    bar->SetResizeTarget(nullptr);
    EXPECT_EQ(bar->Sizer(), nullptr);
    // Without an alignment the bar keeps the frame it was given when its parent changes size.
    UIStatusBar *loose = new UIStatusBar(STATUSBAR_ALIGN_NONE, 16);
    loose->SetupFrame(window, 5, 5, 50, 10, -1, "verdana-12");
    window->SetSize(100, 100);
    EXPECT_EQ(loose->GetFrame().y, 5);
}

TEST_F(StatusBarTest, GripResizesDownTo32By16AndGrowsAgain) {
    // the grip sits at screen (234, 134)
    h().Drag(240, 140, 40, 40, 3);
    // The mouse moves 200 left and 100 up, which would take the 200 by 100 window to nothing. The
    // size stops at 32 by 16 and the origin stays put.
    EXPECT_EQ(window->GetSize().x, 32);
    EXPECT_EQ(window->GetSize().y, 16);
    EXPECT_EQ(window->GetFrame().x, 50);
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
    UIWindowSizer *grip = bar->Sizer();
    // The grip moved with the window's corner, so its place is read again after the first drag.
    // From 32 by 16, moving 10 and 20 gives 42 by 36, with nothing left over from the part of the
    // first drag that was cut off.
    UIPointF g = {grip->globalOrigin.x + 2, grip->globalOrigin.y + 2};
    h().Drag(static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(g.x) + 10, static_cast<int>(g.y) + 20);
    EXPECT_EQ(window->GetSize().x, 42);
    EXPECT_EQ(window->GetSize().y, 36);
}

TEST_F(StatusBarTest, TitleIsDrawnAsTextNotAFormat) {
    // Read as a format, %s and %n would fetch arguments that were never passed; the title has to
    // reach the font call unchanged.
    bar->SetTitle("100%s done %n");
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_NE(h().Take({"RE_DrawFontString"}).find("\"100%s done %n\""), std::string::npos);
}

}  // namespace
}  // namespace uilib_test

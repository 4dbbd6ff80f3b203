// The window manager: mouse Event sequences (press and release frames, drags, capture, modal and
// disabled targets), focus moves, key routing, drawing the cursor, the shader cache and the key
// bindings of widget commands; containers: centring, screen fill and keyboard order.
#include "uilib_test_fixture.h"

#include "uilib/ui_container.h"
#include "uilib/ui_menu.h"

namespace uilib_test {
namespace {

// Drives the one global uiWindowManager through a fixture that fakes the client, and checks what
// comes out as text or as widget state. Mouse tests go through Frame, which sets pointer and
// buttons, runs a frame and returns the lines that MouseRecorder widgets appended to this shared
// string; one string for all of them keeps the order of events between widgets. Keys and
// characters are kept per widget instead, as those tests ask who received them. Pointer position,
// buttons, focus and order carry over from step to step, so the statements inside a test cannot be
// reordered.
std::string &MouseLog() {
    static std::string text;
    return text;
}

class MouseRecorder : public UIWidget {
    CLASS_PROTOTYPE(MouseRecorder);

public:
    std::string tag;
    // Takes the capture on left_mouse_down and drops it on left_mouse_up, from inside the event
    // handler, so a test sees how the manager copes with a capture that changes while it is
    // sending a frame's events.
    bool captureOnPress = false;
    std::vector<int> keys;
    std::string chars;
    // The answer HandleKey gives. False leaves Tab and the arrows to the window manager, which
    // then moves the focus; true keeps them with this widget.
    bool handleKeys = false;
    // One handler serves all the mouse events and tells them apart by the event's own name. The
    // arguments are x, y and the button mask, giving lines such as "a left_mouse_down 120.000
    // 120.000 1".
    void Mouse(Event *ev) {
        MouseLog() += tag + " " + ev->NameOrNull() + " " + Float3(ev->GetFloat(1)) + " " + Float3(ev->GetFloat(2)) + " " +
                      std::to_string(ev->GetInteger(3)) + "\n";
        if (captureOnPress && !strcmp(ev->NameOrNull(), "left_mouse_down")) uiWindowManager.CaptureMouse(this);
        if (captureOnPress && !strcmp(ev->NameOrNull(), "left_mouse_up")) uiWindowManager.CaptureMouse(nullptr);
    }
    // The key is recorded before the answer is given, so a test can see that a key arrived even
    // when the widget declines it.
    bool HandleKey(int key, int) override {
        keys.push_back(key);
        return handleKeys;
    }
    void HandleChar(int c) override { chars += static_cast<char>(c); }
};

// Each event that should show up in the log needs a row here, all pointing at the same method. The
// pair of nulls ends the table and has to stay last.
CLASS_DECLARATION(UIWidget, MouseRecorder, nullptr){
    {&EV_Mouse_Exited, &MouseRecorder::Mouse},
    {&EV_Mouse_Entered, &MouseRecorder::Mouse},
    {&EV_Mouse_LeftDragged, &MouseRecorder::Mouse},
    {&EV_Mouse_RightDragged, &MouseRecorder::Mouse},
    {&EV_Mouse_CenterDragged, &MouseRecorder::Mouse},
    {&EV_Mouse_Moved, &MouseRecorder::Mouse},
    {&EV_Mouse_LeftDown, &MouseRecorder::Mouse},
    {&EV_Mouse_LeftUp, &MouseRecorder::Mouse},
    {&EV_Mouse_RightDown, &MouseRecorder::Mouse},
    {&EV_Mouse_RightUp, &MouseRecorder::Mouse},
    {&EV_Mouse_CenterDown, &MouseRecorder::Mouse},
    {&EV_Mouse_CenterUp, &MouseRecorder::Mouse},
    {&EV_Mouse_AnyDown, &MouseRecorder::Mouse},
    {&EV_Mouse_AnyUp, &MouseRecorder::Mouse},
    {nullptr, nullptr},
};

class UIWindowManagerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The log is a static and outlives a test, so it is emptied before each one.
        MouseLog().clear();
    }
    // Focusable by default, because presses and the order keys look for a widget that can take the
    // focus; pass false to get a child whose press goes to an ancestor.
    MouseRecorder *Recorder(UIWidget *parent, const char *tag, float x, float y, float w, float hgt,
                            bool focusable = true) {
        auto *r = Make<MouseRecorder>(parent, x, y, w, hgt);
        r->tag = tag;
        r->SetFocusable(focusable);
        return r;
    }
    // Returns the events of this one frame only. The mask has 1 for left, 2 for right and 4 for
    // centre, so 6 is right and centre together. Presses, releases and drags come from the
    // difference to the frame before, so a press needs an earlier frame with that button up.
    std::string Frame(int x, int y, int buttons) {
        MouseLog().clear();
        h().SetMouse(x, y, buttons);
        h().Frame();
        return MouseLog();
    }
};

TEST_F(UIWindowManagerTest, PressAndReleaseFrames) {
    MouseRecorder *a = Recorder(nullptr, "a", 100, 100, 50, 50);
    EXPECT_EQ(Frame(120, 120, 0), "a mouse_entered 120.000 120.000 0\n"
                                  "a mouse_moved 120.000 120.000 0\n");
    // The pointer has not moved since the last frame, so no mouse_moved comes. Any change of
    // buttons, a press or a release, ends with both any_mouse_down and any_mouse_up; the release
    // frame below gets the same pair with mask 0.
    EXPECT_EQ(Frame(120, 120, 1), "a left_mouse_down 120.000 120.000 1\n"
                                  "a any_mouse_down 120.000 120.000 1\n"
                                  "a any_mouse_up 120.000 120.000 1\n");
    EXPECT_EQ(h().catchKeysCount, 1);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), a);
    EXPECT_EQ(Frame(120, 120, 0), "a left_mouse_up 120.000 120.000 0\n"
                                  "a any_mouse_down 120.000 120.000 0\n"
                                  "a any_mouse_up 120.000 120.000 0\n");
    EXPECT_EQ(Frame(120, 120, 6), "a right_mouse_down 120.000 120.000 6\n"
                                  "a center_mouse_down 120.000 120.000 6\n"
                                  "a any_mouse_down 120.000 120.000 6\n"
                                  "a any_mouse_up 120.000 120.000 6\n");
    EXPECT_EQ(h().catchKeysCount, 1);  // only left presses catch the keys
    // Buttons held with the pointer at rest give no event at all: a drag needs movement.
    EXPECT_EQ(Frame(120, 120, 6), "");
    EXPECT_EQ(Frame(200, 200, 6), "a mouse_exited 200.000 200.000 6\n");  // the window manager answers nothing
}

TEST_F(UIWindowManagerTest, DragsFromTheSecondFrameOfTheHold) {
    Recorder(nullptr, "a", 0, 0, 300, 300);
    Frame(10, 10, 0);
    // The pointer moves from 10 to 20 in the very frame of the press, yet neither a move nor a
    // drag is reported beside it.
    EXPECT_EQ(Frame(20, 20, 1), "a left_mouse_down 20.000 20.000 1\n"
                                "a any_mouse_down 20.000 20.000 1\n"
                                "a any_mouse_up 20.000 20.000 1\n");
    EXPECT_EQ(Frame(30, 30, 1), "a left_mousedragged 30.000 30.000 1\n");
    // Mask 3 adds the right button to a held left one: the old button drags while the new one is
    // only pressed, and the drag comes first. With mask 7 next, left and right drag and centre is
    // pressed.
    EXPECT_EQ(Frame(40, 40, 3), "a left_mousedragged 40.000 40.000 3\n"
                                "a right_mouse_down 40.000 40.000 3\n"
                                "a any_mouse_down 40.000 40.000 3\n"
                                "a any_mouse_up 40.000 40.000 3\n");
    EXPECT_EQ(Frame(50, 50, 7), "a left_mousedragged 50.000 50.000 7\n"
                                "a right_mousedragged 50.000 50.000 7\n"
                                "a center_mouse_down 50.000 50.000 7\n"
                                "a any_mouse_down 50.000 50.000 7\n"
                                "a any_mouse_up 50.000 50.000 7\n");
}

TEST_F(UIWindowManagerTest, CaptureModalAndDisabledTargets) {
    MouseRecorder *a = Recorder(nullptr, "a", 0, 0, 100, 100);
    MouseRecorder *b = Recorder(nullptr, "b", 200, 0, 100, 100);
    a->captureOnPress = true;
    // The pointer moves onto a (wherever an earlier test left it): a widget entered by a pointer
    // at rest would be entered again on the first move, which is not what this test is about.
    Frame(400, 400, 0);
    Frame(50, 50, 0);
    Frame(50, 50, 1);
    EXPECT_EQ(uiWindowManager.CapturedWidget(), a);
    EXPECT_EQ(Frame(250, 50, 1), "a left_mousedragged 250.000 50.000 1\n");  // no exit, no enter
    // The recorder drops the capture while handling left_mouse_up, but the two events after it
    // still go to a, although the pointer is over b. The next frame's hit test is the first to
    // find b.
    EXPECT_EQ(Frame(250, 50, 0), "a left_mouse_up 250.000 50.000 0\n"
                                 "a any_mouse_down 250.000 50.000 0\n"
                                 "a any_mouse_up 250.000 50.000 0\n");
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
    EXPECT_EQ(Frame(251, 50, 0), "a mouse_exited 251.000 50.000 0\n"
                                 "b mouse_entered 251.000 50.000 0\n"
                                 "b mouse_moved 251.000 50.000 0\n");
    uiWindowManager.SetModalWidget(a);
    // The pointer is over b and well outside a, yet the modal widget is entered and gets the move.
    EXPECT_EQ(Frame(252, 50, 0), "b mouse_exited 252.000 50.000 0\n"
                                 "a mouse_entered 252.000 50.000 0\n"
                                 "a mouse_moved 252.000 50.000 0\n");
    delete a;  // the modal reference clears itself
    EXPECT_EQ(uiWindowManager.ModalWidget(), nullptr);
    b->Disable();
    // A disabled widget gets neither the enter nor the press, but the hit test still finds it and
    // it is remembered as the widget under the mouse.
    EXPECT_EQ(Frame(253, 50, 1), "");
    EXPECT_EQ(uiWindowManager.underMouse.Get(), b);
    // A capturing widget that dies gives the capture back at the next hit test.
    b->Enable();
    b->captureOnPress = true;
    // The button was down in the last frame, so it must be seen up once; otherwise the next frame
    // would be a hold, and b would never get the press that makes it capture.
    Frame(250, 50, 0);
    Frame(250, 50, 1);
    delete b;
    // The call itself matters, since the capture is checked after it. With a and b both deleted
    // nothing lies at 10, 10, and the manager returns itself for empty screen.
    EXPECT_EQ(uiWindowManager.HitTest({10, 10}), &uiWindowManager);
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
}

TEST_F(UIWindowManagerTest, PressesFocusTheNearestFocusableAncestor) {
    MouseRecorder *window = Recorder(nullptr, "w", 0, 0, 100, 100);
    MouseRecorder *inner = Recorder(window, "i", 10, 10, 20, 20, false);
    (void)inner;
    // The point lies in the inner widget, which covers 10 to 30 and is not focusable, so the focus
    // climbs to its parent.
    Frame(15, 15, 1);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), window);
    EXPECT_TRUE(window->highlighted);
    Frame(15, 15, 0);
    Frame(500, 400, 1);  // empty screen: the focus stays
    EXPECT_EQ(uiWindowManager.ActiveWidget(), window);
}

TEST_F(UIWindowManagerTest, HidingTheFocusedWidgetMovesTheFocus) {
    MouseRecorder *other = Recorder(nullptr, "o", 400, 0, 10, 10);
    UIWidget *panel = Recorder(nullptr, "p", 0, 0, 300, 300);
    MouseRecorder *b1 = Recorder(panel, "1", 0, 0, 10, 10);
    MouseRecorder *b2 = Recorder(panel, "2", 20, 0, 10, 10);
    MouseRecorder *b3 = Recorder(panel, "3", 40, 0, 10, 10);
    uiWindowManager.SetActiveWidget(b2);  // raised: 1, 3, 2
    // Children are counted from 1, so the third of three is the last, the place a focused widget
    // is raised to.
    EXPECT_EQ(panel->ChildAt(3), b2);
    b2->SetVisible(false);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), b3);  // the nearest sibling below
    EXPECT_FALSE(b2->highlighted);
    b3->SetVisible(false);  // order 1, 2, 3: below 3 is 2 (hidden), then 1
    EXPECT_EQ(uiWindowManager.ActiveWidget(), b1);
    b3->SetVisible(true);
    b2->SetVisible(true);
    uiWindowManager.SetActiveWidget(b2);  // order 1, 3, 2
    b1->SetVisible(false);
    b3->SetVisible(false);
    b2->SetVisible(false);  // nothing below, nothing above: up to the panel's siblings
    EXPECT_EQ(uiWindowManager.ActiveWidget(), other);
    other->SetVisible(false);  // above it: the panel
    EXPECT_EQ(uiWindowManager.ActiveWidget(), panel);
    panel->SetVisible(false);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), nullptr);
    panel->SetVisible(true);
    b3->SetVisible(true);
    uiWindowManager.SetActiveWidget(b3);
    // A hidden widget cannot take the focus, so this one has to be visible again before the panel
    // dies; otherwise the focus would have nowhere to go.
    other->SetVisible(true);
    delete panel;  // destruction of an ancestor moves it too, past the dying parent
    EXPECT_EQ(uiWindowManager.ActiveWidget(), other);
}

// Keys and characters take different routes: a modal widget takes the keys without taking the
// focus, so typed text still reaches a. The first 'x' is reported as handled though nobody
// receives it, which is why a holds a single 'x' at the end.
TEST_F(UIWindowManagerTest, KeysGoToTheModalOrFocusedWidgetAndAreAlwaysHandled) {
    MouseRecorder *a = Recorder(nullptr, "a", 0, 0, 10, 10);
    MouseRecorder *b = Recorder(nullptr, "b", 20, 0, 10, 10);
    EXPECT_TRUE(uiWindowManager.HandleKey('x', 0));  // nobody focused
    uiWindowManager.SetActiveWidget(a);
    uiWindowManager.HandleKey('x', 0);
    h().Type("hi");
    uiWindowManager.SetModalWidget(b);
    uiWindowManager.HandleKey('y', 0);
    h().Type("!");  // characters still go to the focused widget
    EXPECT_EQ(a->keys, std::vector<int>{'x'});
    EXPECT_EQ(b->keys, std::vector<int>{'y'});
    EXPECT_EQ(a->chars, "hi!");
}

TEST_F(UIWindowManagerTest, CtrlTabCyclesTheTopLevelWindows) {
    MouseRecorder *a = Recorder(nullptr, "a", 0, 0, 10, 10);
    uiWindowManager.SetActiveWidget(a);
    h().keysDown.insert(K_CTRL);
    h().Key(K_TAB);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), a);  // alone: stays
    EXPECT_TRUE(a->keys.empty());
    // Built by hand instead of with Recorder so that the keep-behind flag is set before
    // SetupFrame; it ends up ahead of a in the order though it was made later.
    MouseRecorder *behind = new MouseRecorder;
    behind->flags |= WF_KEEP_BEHIND;
    behind->SetFocusable(true);
    behind->SetupFrame(nullptr, 0, 0, 5, 5, -1, "verdana-12");
    MouseRecorder *b = Recorder(nullptr, "b", 20, 0, 10, 10);
    // Order now: behind, a, b (a raised itself when focused; b was added after).
    h().Key(K_TAB);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), b);
    h().Key(K_TAB);  // b is now last: wraps, skipping the keep-behind window
    EXPECT_EQ(uiWindowManager.ActiveWidget(), a);
    // With Ctrl up, Tab is an ordinary key again and reaches the focused widget.
    h().keysDown.clear();
    h().Key(K_TAB);
    EXPECT_EQ(a->keys, std::vector<int>{K_TAB});
}

TEST_F(UIWindowManagerTest, ArrowsFollowTheContainerOrderWithWrapAndGaps) {
    auto *menu = Make<UIWidgetContainer>(nullptr, 0, 0, 300, 300);
    MouseRecorder *one = Recorder(menu, "1", 0, 0, 10, 10);
    MouseRecorder *two = Recorder(menu, "2", 0, 20, 10, 10);
    MouseRecorder *three = Recorder(menu, "3", 0, 40, 10, 10);
    one->orderNumber = 1, two->orderNumber = 2, three->orderNumber = 3;
    uiWindowManager.SetActiveWidget(three);
    // Focusing a widget by any route also moves its container's position in the order, so the next
    // arrow starts from there: down from 3 wraps to 1, and up from 1 wraps back to 3.
    EXPECT_EQ(menu->currentOrder, 3);
    h().Key(K_DOWNARROW);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), one);
    h().Key(K_UPARROW);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), three);
    one->handleKeys = true;  // a handled arrow does not move
    uiWindowManager.SetActiveWidget(one);
    h().Key(K_DOWNARROW);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), one);
    // Numbers 1 and 3 only: the count is 2, so 3 is never reached and the gap is a step.
    auto *gappy = Make<UIWidgetContainer>(nullptr, 0, 0, 300, 300);
    MouseRecorder *g1 = Recorder(gappy, "g1", 0, 0, 10, 10);
    MouseRecorder *g3 = Recorder(gappy, "g3", 0, 20, 10, 10);
    g1->orderNumber = 1, g3->orderNumber = 3;
    uiWindowManager.SetActiveWidget(g1);
    // The position goes from 1 to 2, where no widget has that number, so the focus stays on g1.
    // The next step passes the count of 2 and wraps to 1.
    h().Key(K_DOWNARROW);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), g1);
    EXPECT_EQ(gappy->currentOrder, 2);
    h().Key(K_DOWNARROW);
    EXPECT_EQ(gappy->currentOrder, 1);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), g1);
    (void)g3;
}

// A Tab the window manager takes for itself (switching windows with Ctrl, moving through a
// menu's order without) arrives from the client a second time as a tab character: it must not
// type into the widget the focus went to. A Tab the focused widget handles is its own to type.
TEST_F(UIWindowManagerTest, TabsTheManagerTakesTypeNoTabCharacter) {
    auto *menu = Make<UIWidgetContainer>(nullptr, 0, 0, 300, 300);
    MouseRecorder *one = Recorder(menu, "1", 0, 0, 10, 10);
    MouseRecorder *two = Recorder(menu, "2", 0, 20, 10, 10);
    one->orderNumber = 1, two->orderNumber = 2;
    MouseRecorder *window = Recorder(nullptr, "w", 100, 0, 10, 10);
    MouseRecorder *other = Recorder(nullptr, "o", 120, 0, 10, 10);
    // Each row focuses "from", sends Tab as a key and then as a character, and expects the focus
    // on "to" with typedIntoTarget as its text.
    struct Row {
        const char *what;
        bool ctrl, shift, handled;
        MouseRecorder *from, *to;
        const char *typedIntoTarget;
    } rows[] = {
        {"Ctrl+Tab to the other window", true, false, false, window, other, ""},
        {"Tab to the next in order", false, false, false, one, two, ""},
        {"Shift+Tab back in order", false, true, false, two, one, ""},
        {"Tab the widget handles", false, false, true, one, one, "\t"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share widgets, and the last tab of each row stays in its target's text, so all
        // four are reset before the row sets its own handleKeys.
        for (MouseRecorder *r : {one, two, window, other}) r->chars.clear(), r->handleKeys = false;
        row.from->handleKeys = row.handled;
        uiWindowManager.SetActiveWidget(row.from);
        h().keysDown.clear();
        if (row.ctrl) h().keysDown.insert(K_CTRL);
        if (row.shift) h().keysDown.insert(K_SHIFT);
        uiWindowManager.HandleKey(K_TAB, 0);
        uiWindowManager.HandleChar(K_TAB);
        EXPECT_EQ(uiWindowManager.ActiveWidget(), row.to);
        EXPECT_EQ(row.to->chars, row.typedIntoTarget);
        // The next tab typed is a character again.
        h().keysDown.clear();
        // Only one character is swallowed for each Tab taken. The row where the widget handles Tab
        // therefore ends with two tabs, the others with one.
        uiWindowManager.HandleChar(K_TAB);
        EXPECT_EQ(row.to->chars, std::string(row.typedIntoTarget) + "\t");
    }
}

// Tab and the arrows pass over order entries that cannot take the focus now (a disabled or
// hidden entry, such as the way back to a game that does not run), and a menu shown with its
// first entry out of reach focuses the next one.
TEST_F(UIWindowManagerTest, OrderStepsPassOverEntriesThatCannotTakeTheFocus) {
    auto *menu = Make<UIWidgetContainer>(nullptr, 0, 0, 300, 300);
    MouseRecorder *one = Recorder(menu, "1", 0, 0, 10, 10);
    MouseRecorder *two = Recorder(menu, "2", 0, 20, 10, 10);
    MouseRecorder *three = Recorder(menu, "3", 0, 40, 10, 10);
    one->orderNumber = 1, two->orderNumber = 2, three->orderNumber = 3;
    two->enabled = false;
    uiWindowManager.SetActiveWidget(one);
    h().Key(K_TAB);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), three);
    h().Key(K_UPARROW);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), one);
    one->SetVisible(false);
    // Hiding the focused entry has already moved the focus on, so the position is put back to 1 by
    // hand. From there 1 is hidden and 2 is disabled, which leaves 3.
    menu->currentOrder = 1;
    menu->FocusCurrentOrder();
    EXPECT_EQ(uiWindowManager.ActiveWidget(), three);
}

TEST_F(UIWindowManagerTest, DrawAllDrawsTheCursorAndTheCoordinates) {
    h().SetMouse(100, 50, 0);
    h().Frame();  // the first frame loads the default cursor
    Cvar_Get("ui_drawcoords", "1", 0);
    // Drops the calls of the loading frame, so that only one frame's drawing is compared. The
    // coordinates are drawn 10 right of and 10 above the pointer: 100, 50 gives 110, 40.
    h().Clear();
    h().Frame();
    EXPECT_EQ(h().Take({"RE_DrawPicStretched", "RE_DrawFontString"}),
              "RE_DrawPicStretched 100.000 50.000 0.000 0.000 0.000 0.000 1.000 1.000 1\n"
              "RE_DrawFontString \"verdana-12\" \"100:50\" 110.000 40.000 -1\n");
    h().menuMouse = false;
    h().Frame();
    EXPECT_EQ(h().Take({"RE_DrawPicStretched", "RE_DrawFontString"}), "");
}

TEST_F(UIWindowManagerTest, ShaderCache) {
    h().missingShaders.insert("missing");
    UIShaderRef *a = uiWindowManager.FindOrLoadShader("a");
    EXPECT_EQ(uiWindowManager.FindOrLoadShader("a"), a);
    EXPECT_NE(uiWindowManager.FindOrLoadShader("A"), a);  // names compare with case
    UIShaderRef *missing = uiWindowManager.FindOrLoadShader("missing");
    EXPECT_EQ(missing->handle, 0);
    // A shader that fails to load keeps its entry with handle 0, and asking again returns that
    // same entry.
    EXPECT_EQ(uiWindowManager.FindOrLoadShader("missing"), missing);
    h().Clear();
    // A known name is refreshed under its old handle, an unknown one is loaded as new. "a" took
    // handle 1 and "A" 2, so "new" gets 3. Reloading all then makes four calls, one for each
    // entry, the missing one included.
    uiWindowManager.ReloadShader("a");
    uiWindowManager.ReloadShader("new");
    EXPECT_EQ(h().Take(), "RE_RegisterShaderRefresh \"a\" -> 1\nRE_RegisterShaderUnmipped \"new\" -> 3\n");
    uiWindowManager.ReloadAllShaders();
    EXPECT_EQ(h().TakeLines().size(), 4u);
}

TEST_F(UIWindowManagerTest, CommandBindings) {
    h().bindings = {{'a', "+attack"}, {'b', "+attack"}};
    int index = uiWindowManager.AddCommandBinding("+attack");
    // Indices count from 1, and adding a command twice returns the index it already has. Lookups
    // need the command and the index to agree, so a wrong pair gives "Invalid Command".
    EXPECT_EQ(index, 1);
    EXPECT_EQ(uiWindowManager.AddCommandBinding("+attack"), 1);
    int k1 = 0, k2 = 0;
    EXPECT_STREQ(uiWindowManager.KeyNameForBinding("+attack", 1, false, &k1, &k2), "a");
    EXPECT_EQ(k2, 'b');
    EXPECT_STREQ(uiWindowManager.KeyNameForBinding("+use", 1, false), "Invalid Command");
    EXPECT_STREQ(uiWindowManager.KeyNameForBinding("+attack", 2, false), "Invalid Command");
    for (int bad : {0, -1, -100}) {
        EXPECT_STREQ(uiWindowManager.KeyNameForBinding("+attack", bad, false), "Invalid Command");
        uiWindowManager.BindKeyToCommand("+attack", 'z', bad, false);
    }
    EXPECT_EQ(h().bindings.count('z'), 0u);
    h().Clear();
    uiWindowManager.BindKeyToCommand("+attack", 'a', 1, true);  // second slot, key in the first
    // Key 98 is 'b', the old second key. Since 'a' already sits in the first slot, it is not bound
    // again and the second slot is left empty.
    EXPECT_EQ(h().Take({"CL_BindKey"}), "CL_BindKey 98 \"\"\n");
    uiWindowManager.BindKeyToCommand("+attack", 'c', 1, false);
    // Replacing a slot's key first unbinds the old one, 97 for 'a', and then binds the new one, 99
    // for 'c'.
    EXPECT_EQ(h().Take({"CL_BindKey"}), "CL_BindKey 97 \"\"\nCL_BindKey 99 \"+attack\"\n");
    uiWindowManager.BindKeyToCommand("", 'c', 1, false);
    EXPECT_EQ(h().Take({"CL_BindKey"}), "CL_BindKey 99 \"\"\n");
    uiWindowManager.BindKeyToCommand("+jump", 'c', 1, false);
    // The index belongs to "+attack", so the mismatched command changes nothing.
    EXPECT_EQ(h().Take({"CL_BindKey"}), "");
    EXPECT_STREQ(uiWindowManager.KeyNameForBinding("+attack", 1, true), "None");
}

TEST_F(UIWindowManagerTest, BindingNeverPassesKeyMinusOneToTheClient) {
    // "+use" has no keys at all: both slots hold -1.
    int index = uiWindowManager.AddCommandBinding("+use");
    h().Clear();
    // The cases run in order on the same binding and build on each other: the first slot must
    // still be -1 when 'e' (101) arrives, and the second when 'f' (102) does.
    struct Case {
        const char *command;
        int key;
        bool second;
        const char *calls;
    } cases[] = {
        {"+use", -1, false, ""},                        // binding the empty key: nothing
        {"", -1, false, ""},                            // unbinding the empty key: nothing
        {"+use", 'e', false, "CL_BindKey 101 \"+use\"\n"},  // key1 was -1: no unbind of it
        {"+use", 'f', true, "CL_BindKey 102 \"+use\"\n"},   // key2 was -1: no unbind of it
        {"+use", -1, true, ""},
    };
    for (const Case &c : cases) {
        uiWindowManager.BindKeyToCommand(c.command, c.key, index, c.second);
        EXPECT_EQ(h().Take({"CL_BindKey"}), c.calls) << c.command << " " << c.key;
    }
    int k1 = 0, k2 = 0;
    uiWindowManager.KeyNameForBinding("+use", index, false, &k1, &k2);
    EXPECT_EQ(k1, 'e');
    // The last case offered -1 for this slot, and it still holds 'f': an empty key does not clear
    // a slot.
    EXPECT_EQ(k2, 'f');
}

TEST_F(UIWindowManagerTest, ContainersCentreUnlessAlignedAndFillTheScreen) {
    auto *c = Make<UIWidgetContainer>(nullptr, 0, 0, 300, 200);
    c->ApplyScreenAlignment();
    // The screen is 640 by 480: (640 - 300) / 2 is 170 and (480 - 200) / 2 is 140. Aligned right
    // and bottom it becomes 640 - 300 = 340 and 480 - 200 = 280.
    EXPECT_FLOAT_EQ(c->GetFrame().x, 170);
    EXPECT_FLOAT_EQ(c->GetFrame().y, 140);
    Send(c, "align", {"right", "bottom"});
    c->ApplyScreenAlignment();
    EXPECT_FLOAT_EQ(c->GetFrame().x, 340);
    EXPECT_FLOAT_EQ(c->GetFrame().y, 280);
    EXPECT_FLOAT_EQ(c->homeOrigin.x, 340);
    Send(c, "fullscreen", {"5"});
    // Any such number is stored as a plain flag, so 5 reads back as 1.
    EXPECT_EQ(c->fullscreen, 1);
    Send(c, "vidmode", {"3"});
    EXPECT_EQ(c->vidmode, 3);
    // Without a border and with a fully transparent background, the fill is the only thing the
    // container draws.
    Send(c, "borderstyle", {"NONE"});
    Send(c, "bgcolor", {"0", "0", "0", "0"});
    Send(c, "bgfill", {"0", "0", "0", "0.5"});
    h().Clear();
    uiWindowManager.DrawAll();
    std::vector<std::string> lines = h().TakeLines();
    // The fill switches to a window over the whole screen, draws, and then restores the
    // container's own window. That window's y is counted from the bottom of the screen: 480 - 280
    // - 200 = 0.
    std::vector<std::string> tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "RE_SetDrawColor 1.000 1.000 1.000 1.000",
                        "RE_Set2DWindow 0 0 640 480 0.000 640.000 480.000 0.000 -1.000 1.000",
                        "RE_SetScissor 0 0 640 480",
                        "RE_SetDrawColor 0.000 0.000 0.000 0.500",
                        "RE_FillRectBlended 0.000 0.000 640.000 480.000",
                        "RE_Set2DWindow 340 0 300 200 0.000 300.000 200.000 0.000 -1.000 1.000",
                        "RE_SetScissor 340 0 300 200",
                    }));
}

TEST_F(UIWindowManagerTest, MenusAreBuiltFromTopLevelContainers) {
    auto *c = Make<UIWidgetContainer>(nullptr, 0, 0, 300, 200);
    c->SetName("main");
    c->fullscreen = 1;
    UIWidget *child = Make(c, 0, 0, 10, 10);
    Send(child, "hidecommand", {"echo bye"});
    Make(nullptr, 0, 0, 10, 10);  // not a container: no menu
    UI_CreateMenusFromLayouts();
    ASSERT_EQ(uiMenuManager.NumMenus(), 1);
    Menu *m = uiMenuManager.MenuAt(1);
    EXPECT_STREQ(m->name, "main");
    EXPECT_EQ(m->fullscreen, 1);
    EXPECT_EQ(m->vidMode, -1);
    // The container itself counts as a widget of its menu, beside its child.
    EXPECT_EQ(m->NumWidgets(), 2);
    // Building the menu hides its widgets, and hiding the child runs its hidecommand, which is
    // where the echoed command below comes from.
    EXPECT_FALSE(child->IsVisible());
    EXPECT_EQ(h().TakeCommands(), "echo bye\n");
    UI_CreateMenusFromLayouts();  // rebuilding replaces the menus
    EXPECT_EQ(uiMenuManager.NumMenus(), 1);
}

}  // namespace
}  // namespace uilib_test

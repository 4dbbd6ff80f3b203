// [Mouse] Opening the mouse in each mode of in_mouse, the fall-back from the buffered device to
// the held cursor, capture with activation, motion each frame, in_restart, and the menu cursor
// brought to the pointer's place.
#include "compat/win32/win32_testing.h"
#include "platform/win32/platform_testing.h"
#include "tests/platform/input_test_helpers.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

using namespace input_test;
using test_support::PrintCapture;

class MouseTest : public InputTest {
protected:
    void Activate() {
        PushWindowEvent(window, TWIN_FOCUS_GAINED);
        Fetch();
    }
};

TEST_F(MouseTest, NoMouseMeansNoCaptureAndNoMotion) {
    Cvar_Get("in_mouse", "0", CVF_SAVED | CVF_LATCHED);
    OpenDevices();
    EXPECT_NE(TakePrinted().find("\n------- Input Initialization -------\nMouse control not active.\n"),
              std::string::npos);
    Activate();
    IN_RunFrame();
    PushMotion(window, 4, 4);
    PushButton(window, 1, true);
    EXPECT_TRUE(Fetch().empty());
    IN_RunFrame();
    EXPECT_TRUE(Fetch().empty());
    EXPECT_FALSE(IN_MouseState().active);
    EXPECT_TRUE(W32_CursorShown());
}

TEST_F(MouseTest, BufferedMouseIsHeldOrFallsBackToTheCursor) {
    OpenDevices();
    std::string opened = TakePrinted();
    EXPECT_NE(opened.find("Initializing DirectInput...\nDirectInput initialized.\n"), std::string::npos);
    EXPECT_TRUE(IN_MouseState().directInput);
    Activate();
    IN_RunFrame();
    std::string captured = TakePrinted();
    EXPECT_TRUE(IN_MouseState().active);
    EXPECT_FALSE(W32_CursorShown());
    if (std::string(Cvar_StringValue("in_mouse")) == "-1") {
        // A host without relative mouse mode (offscreen): acquiring fails, and so does the second
        // try after opening the device again.
        EXPECT_NE(captured.find("Falling back to Win32 mouse support...\n"), std::string::npos);
        EXPECT_FALSE(IN_MouseState().directInput);
        return;
    }
    // The host holds the mouse: buttons come from the buffered device only, never also from the
    // window's button messages, and motion adds up between frames.
    ASSERT_TRUE(IN_MouseState().directInput);
    Fetch();
    PushButton(window, 1, true);
    PushMotion(window, 4, 1);
    PushMotion(window, 1, 1);
    PushButton(window, 1, false);
    EXPECT_TRUE(FetchKeys().empty());
    IN_RunFrame();
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Key(K_MOUSE1, true), Key(K_MOUSE1, false), Mouse(5, 2)}));
}

TEST_F(MouseTest, CursorModePostsItsMotionEachFrame) {
    Cvar_Get("in_mouse", "-1", CVF_SAVED | CVF_LATCHED);
    OpenDevices();
    EXPECT_NE(TakePrinted().find("Skipping check for DirectInput\n"), std::string::npos);
    Activate();
    IN_RunFrame();
    ASSERT_TRUE(IN_MouseState().active);
    Fetch();

    PushMotion(window, 5, -3, 1, 1);
    PushMotion(window, 2, 1, 2, 2);
    Fetch();
    IN_RunFrame();
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Mouse(7, -2)}));
    IN_RunFrame();
    EXPECT_TRUE(Fetch().empty());  // no motion, no event

    // Holding the left button while moving: one press, the motion, one release.
    PushButton(window, 1, true);
    PushMotion(window, 3, 0, 3, 3);
    Fetch();
    IN_RunFrame();
    PushButton(window, 1, false);
    std::vector<Ev> after = Fetch();
    EXPECT_EQ(after, (std::vector<Ev>{Mouse(3, 0), Key(K_MOUSE1, false)}));

    // Wild host motion, twice within a frame: the pointer and the motion from the centre stop at
    // the int range's ends, the way the host moved.
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    int centreX = 0, centreY = 0;
    W32_GetCursorPos(&centreX, &centreY);
    ASSERT_GT(centreY, 0);
    for (int i = 0; i < 2; i++)
        PushMotion(window, kMax, kMin, 4, 4);
    Fetch();
    IN_RunFrame();
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Mouse(kMax - centreX, kMin)}));
}

TEST_F(MouseTest, FocusLossReleasesInTheSameFrameAndFocusCapturesAgain) {
    Cvar_Get("in_mouse", "-1", CVF_SAVED | CVF_LATCHED);
    Cvar_SetForced("r_fullscreen", "0");
    OpenDevices();
    Activate();
    IN_RunFrame();
    EXPECT_TRUE(IN_MouseState().active);
    PushWindowEvent(window, TWIN_FOCUS_LOST);
    Fetch();
    EXPECT_FALSE(IN_MouseState().active);
    IN_RunFrame();
    EXPECT_FALSE(IN_MouseState().active);
    PushMotion(window, 9, 9);
    Fetch();
    IN_RunFrame();
    EXPECT_TRUE(Fetch().empty());  // motion while away is not posted

    Activate();
    IN_RunFrame();
    EXPECT_TRUE(IN_MouseState().active);
    IN_RecaptureMouse();
    EXPECT_TRUE(IN_MouseState().active);
}

TEST_F(MouseTest, InRestartTakesTheLatchedModeAndKeepsMidiInfo) {
    Cmd_AddCommand("in_restart", IN_Restart_f);
    Cvar_Get("in_mouse", "-1", CVF_SAVED | CVF_LATCHED);
    OpenDevices();
    EXPECT_TRUE(IN_MouseState().initialised);
    Run("set in_mouse 0\n");
    EXPECT_TRUE(IN_MouseState().initialised);  // latched: nothing changes before the restart
    TakePrinted();
    Run("in_restart\n");
    EXPECT_NE(TakePrinted().find("Mouse control not active.\n"), std::string::npos);
    EXPECT_FALSE(IN_MouseState().initialised);
    EXPECT_EQ(Cvar_Lookup("in_mouse")->modified, 0);
    Run("midiinfo\n");
    EXPECT_NE(TakePrinted().find("MIDI control:"), std::string::npos);
    Cmd_DropCommand("in_restart");
}

// The menus' cursor as the client keeps it: moved by the posted motion and kept on its 640 by 480
// screen; the menus want it while menus is set.
struct FakeMenuCursor {
    bool menus = true;
    int x = 0;
    int y = 0;
};
FakeMenuCursor &MenuCursor() {
    static FakeMenuCursor cursor;
    return cursor;
}

class MenuCursorTest : public MouseTest {
protected:
    void SetUp() override {
        MouseTest::SetUp();
        MenuCursor() = FakeMenuCursor{true, 40, 30};
        menuCursorSeam.Query = [](int *x, int *y, int *width, int *height) {
            *x = MenuCursor().x, *y = MenuCursor().y, *width = 640, *height = 480;
            return MenuCursor().menus;
        };
    }
    void TearDown() override {
        menuCursorSeam.Query = nullptr;
        MouseTest::TearDown();
    }
    // What a fetch posted, after the client took its motion.
    std::vector<Ev> Taken() {
        std::vector<Ev> events = Fetch();
        for (const Ev &ev : events)
            if (ev.type == SYSEV_MOUSE) {
                MenuCursor().x = std::clamp(MenuCursor().x + ev.value, 0, 640);
                MenuCursor().y = std::clamp(MenuCursor().y + ev.value2, 0, 480);
            }
        return events;
    }
    // Where the system pointer was put, in the window's pixels.
    std::pair<int, int> PointerInWindow() {
        int rect[4], x = 0, y = 0;
        W32_GetWindowRect(W32_HandleOf(window), rect);
        W32_GetCursorPos(&x, &y);
        return {x - rect[0], y - rect[1]};
    }
};

TEST_F(MenuCursorTest, TheCursorGoesWhereThePointerIsAndThePointerWhereTheCursorWent) {
    Cvar_Get("in_mouse", "-1", CVF_SAVED | CVF_LATCHED);
    OpenDevices();
    Activate();
    IN_RunFrame();
    ASSERT_TRUE(IN_MouseState().active);
    EXPECT_FALSE(W32_CursorShown());
    // The menus came with the cursor at (40, 30) of their screen, twice the 320 by 240 window:
    // the pointer is put on it.
    EXPECT_EQ(PointerInWindow(), (std::pair<int, int>{20, 15}));
    Taken();
    // A pointer that jumps (no relative motion at all), then a press where it lands next: the
    // cursor is brought to each place before the press is posted.
    PushMotion(window, 0, 0, 100, 50);
    PushButton(window, 1, true, 150, 60);
    EXPECT_EQ(Taken(), (std::vector<Ev>{Mouse(160, 70), Mouse(100, 20), Key(K_MOUSE1, true)}));
    EXPECT_EQ(MenuCursor().x, 300);
    EXPECT_EQ(MenuCursor().y, 120);
    IN_RunFrame();
    EXPECT_TRUE(Taken().empty());  // the pointer at rest moves nothing

    // The menus moved the cursor themselves: the pointer follows it, and its next place is
    // reached from there.
    MenuCursor().x = 600, MenuCursor().y = 400;
    IN_RunFrame();
    EXPECT_EQ(PointerInWindow(), (std::pair<int, int>{300, 200}));
    PushMotion(window, 10, 0, 310, 200);
    EXPECT_EQ(Taken(), (std::vector<Ev>{Mouse(20, 0)}));

    // The menus went: the pointer is held at the centre again and its motion turns the view.
    MenuCursor().menus = false;
    IN_RunFrame();
    Taken();
    PushMotion(window, 5, -3, 165, 117);
    Taken();
    IN_RunFrame();
    EXPECT_EQ(Taken(), (std::vector<Ev>{Mouse(5, -3)}));
}

}  // namespace

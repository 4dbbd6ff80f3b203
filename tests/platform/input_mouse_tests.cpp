// [Mouse] Opening the mouse in each mode of in_mouse, the fall-back from the buffered device to
// the held cursor, capture with activation, motion each frame, and in_restart.
#include "compat/win32/win32_testing.h"
#include "platform/win32/platform_testing.h"
#include "tests/platform/input_test_helpers.h"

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

}  // namespace

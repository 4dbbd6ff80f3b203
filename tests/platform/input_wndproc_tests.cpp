// [WindowProc] The game window procedure fed by pushed host events: the scan-code table with its
// keypad and extended remaps, characters, Alt+Enter, the wheel, mouse buttons, activation,
// moving and closing.
#include "compat/win32/win32_testing.h"
#include "platform/win32/platform_testing.h"
#include "tests/platform/input_test_helpers.h"

#include <cstring>

namespace {

using namespace input_test;

// Pushes synthetic host input at a test window and compares the system events that come out the
// other end. A pushed event waits until Fetch or FetchKeys pumps it through the window procedure,
// so side effects on variables, focus state and the counters in Called() are checked after a
// fetch. Commands take one step more: the procedure queues text, and Cbuf_Run has to run before a
// counting command shows up in commandRuns. A fetch reads until the queue is empty, which lets one
// test run several rounds in a row.
constexpr int EXT = 1 << 24;
// Puts the scan code where a Win32 key message carries it, in bits 16 to 23 of lParam; EXT is bit
// 24, the extended-key flag. Scan(0x1C) | EXT is 0x011C0000.
int Scan(int code) { return code << 16; }

TEST(WindowProcScanCodes, TableAndRemapsGiveTheKeyNumbers) {
    struct Case {
        int lParam;
        int key;
    };
    // The extended flag works in both directions: plain 0x48 is the keypad arrow and extended 0x48
    // the separate one, while for 0x1C and 0x35 the extended code is the keypad key. F1 to F10 are
    // contiguous, 0x44 - 0x3B = 9, but F11 and F12 have codes of their own. The rows expecting 0
    // cover codes without a key, with 0x7F and 0x80 on either side of the seven-bit limit.
    const Case cases[] = {
        {Scan(0x01), K_ESCAPE},         {Scan(0x1E), 'a'},
        {Scan(0x1C), K_ENTER},          {Scan(0x1C) | EXT, K_KP_ENTER},
        {Scan(0x35), '/'},              {Scan(0x35) | EXT, K_KP_SLASH},
        {Scan(0x45), K_PAUSE},          {Scan(0x45) | EXT, K_KP_NUMLOCK},
        {Scan(0x48), K_KP_UPARROW},     {Scan(0x48) | EXT, K_UPARROW},
        {Scan(0x50), K_KP_DOWNARROW},   {Scan(0x50) | EXT, K_DOWNARROW},
        {Scan(0x4B), K_KP_LEFTARROW},   {Scan(0x4B) | EXT, K_LEFTARROW},
        {Scan(0x4D), K_KP_RIGHTARROW},  {Scan(0x4D) | EXT, K_RIGHTARROW},
        {Scan(0x47), K_KP_HOME},        {Scan(0x47) | EXT, K_HOME},
        {Scan(0x4F), K_KP_END},         {Scan(0x4F) | EXT, K_END},
        {Scan(0x49), K_KP_PGUP},        {Scan(0x51), K_KP_PGDN},
        {Scan(0x52), K_KP_INS},         {Scan(0x52) | EXT, K_INS},
        {Scan(0x53), K_KP_DEL},         {Scan(0x53) | EXT, K_DEL},
        {Scan(0x4C), K_KP_5},           {Scan(0x4A), K_KP_MINUS},
        {Scan(0x4E), K_KP_PLUS},        {Scan(0x37), '*'},
        {Scan(0x3B), K_F1},             {Scan(0x44), K_F1 + 9},
        {Scan(0x57), K_F11},            {Scan(0x58), K_F12},
        {Scan(0x1D) | EXT, K_CTRL},     {Scan(0x38) | EXT, K_ALT},
        {Scan(0x46), 0},                {Scan(0x59), 0},
        {Scan(0x7F), 0},                {Scan(0x80), 0},
        {Scan(0xFF) | EXT, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sys_KeyFromScanCode(c.lParam), c.key) << std::hex << "lParam 0x" << c.lParam;
}

// GoogleTest names a suite after its fixture class, so the empty subclass gives these tests their
// own suite name while SetUp and TearDown come from InputTest.
class WindowProcTest : public InputTest {};

TEST_F(WindowProcTest, HostKeysArriveThroughTheTable) {
    struct Case {
        TestKey key;
        int expected;
    };
    const Case cases[] = {
        {TKEY_A, 'a'},           {TKEY_RETURN, K_ENTER},        {TKEY_KP_ENTER, K_KP_ENTER},
        {TKEY_SLASH, '/'},       {TKEY_KP_DIVIDE, K_KP_SLASH},  {TKEY_UP, K_UPARROW},
        {TKEY_KP_8, K_KP_UPARROW}, {TKEY_LEFT, K_LEFTARROW},    {TKEY_KP_4, K_KP_LEFTARROW},
        {TKEY_HOME, K_HOME},     {TKEY_KP_7, K_KP_HOME},        {TKEY_DELETE, K_DEL},
        {TKEY_KP_PERIOD, K_KP_DEL}, {TKEY_PAUSE, K_PAUSE},      {TKEY_NUMLOCK, K_KP_NUMLOCK},
        {TKEY_F12, K_F12},       {TKEY_RCTRL, K_CTRL},          {TKEY_SCROLLLOCK, 0},
    };
    // FetchKeys leaves out the character events that a key such as 'a' may post beside its key
    // events. A key without a number is still posted, so scroll lock gives a press and a release
    // of key 0.
    for (const Case &c : cases) {
        PushKey(window, c.key, true);
        PushKey(window, c.key, false);
        EXPECT_EQ(FetchKeys(), (std::vector<Ev>{Key(c.expected, true), Key(c.expected, false)}))
            << "test key " << c.key;
    }
    // Keys that send no scan code at all post nothing.
    PushKey(window, TKEY_LGUI, true);
    // One press with key number 0 is expected here, the same number scroll lock gives, and not an
    // empty list.
    EXPECT_EQ(FetchKeys(), (std::vector<Ev>{Key(0, true)}));
}

TEST_F(WindowProcTest, CharactersArriveWithTheControlCharactersOfKeys) {
    // The text is UTF-8: C3 A9 decodes to U+00E9, which fits in one byte and arrives as 0xE9. E2
    // 82 AC decodes to U+20AC, which is above 0xFF and gives no event, while the '!' behind it
    // still arrives.
    PushText(window, "h\xC3\xA9\xE2\x82\xAC!");  // h, e-acute, the euro sign, !
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Char('h'), Char(0xE9), Char('!')}));

    // Ctrl is passed as a modifier and not pushed as a key, so no K_CTRL event appears. The
    // character is the letter's low five bits: 'c' is 0x63, and 0x63 & 0x1F is 3.
    PushKey(window, TKEY_C, true, TMOD_CTRL);
    PushKey(window, TKEY_BACKSPACE, true);
    PushKey(window, TKEY_TAB, true);
    PushKey(window, TKEY_RETURN, true);
    PushKey(window, TKEY_ESCAPE, true);
    // The order matters as much as the content: each key event comes directly before its
    // character. Enter gives 13, a carriage return, not 10.
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Key('c', true), Char(3), Key(K_BACKSPACE, true), Char(8), Key(K_TAB, true),
                                        Char(9), Key(K_ENTER, true), Char(13), Key(K_ESCAPE, true), Char(27)}));
}

TEST_F(WindowProcTest, AltEnterTogglesFullscreenAndQueuesVidRestartWithoutAKey) {
    Cmd_AddCommand("vid_restart", CountCommand);
    Cvar_SetForced("r_fullscreen", "0");
    PushKey(window, TKEY_RETURN, true, TMOD_ALT);
    // An unfiltered Fetch shows that the combination posts neither a key nor a character 13. It
    // also runs the window procedure, so the variable is checked after it.
    EXPECT_TRUE(Fetch().empty());
    EXPECT_STREQ(Cvar_StringValue("r_fullscreen"), "1");
    // The restart is queued as command text, so the counter moves when the buffer runs.
    Cbuf_Run(0);
    EXPECT_EQ(Called().commandRuns, 1);

    // The second press starts from 1 and has to go back to 0, which tells a toggle from a plain
    // switch to fullscreen. The counter is not cleared in between, hence 2 below.
    PushKey(window, TKEY_RETURN, true, TMOD_ALT);
    EXPECT_TRUE(Fetch().empty());
    EXPECT_STREQ(Cvar_StringValue("r_fullscreen"), "0");
    Cbuf_Run(0);
    EXPECT_EQ(Called().commandRuns, 2);

    // Other keys with Alt held still reach the client.
    PushKey(window, TKEY_A, true, TMOD_ALT);
    // Just the key event is expected: with Alt held the letter gives no character.
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Key('a', true)}));
    Cmd_DropCommand("vid_restart");
}

TEST_F(WindowProcTest, WheelNotchesGiveAPressAndAReleaseAndSidewaysGivesNothing) {
    struct Case {
        int x, y;
        bool flipped;
        std::vector<Ev> expected;
    };
    // A distance of -2 still gives a single press and release, so the size of one wheel event does
    // not multiply the key events. The flipped flag reverses the direction: y = 1 becomes a
    // wheel-down.
    const Case cases[] = {
        {0, 1, false, {Key(K_MWHEELUP, true), Key(K_MWHEELUP, false)}},
        {0, -2, false, {Key(K_MWHEELDOWN, true), Key(K_MWHEELDOWN, false)}},
        {0, 1, true, {Key(K_MWHEELDOWN, true), Key(K_MWHEELDOWN, false)}},
        {3, 0, false, {}},  // a tilt wheel: no vertical motion, no notch
    };
    for (const Case &c : cases) {
        PushWheel(window, c.x, c.y, c.flipped);
        EXPECT_EQ(Fetch(), c.expected) << "wheel " << c.x << "," << c.y;
    }
    // The older drivers' wheel message carries the delta in wParam.
    W32_SendMessage(Sys_GameWindow(), W32_RegisterWindowMessage("MSWHEEL_ROLLMSG"), static_cast<W32WParam>(-120), 0);
    // One notch is 120 units, and the sign has to survive the cast to W32WParam: -120 must read as
    // a turn down. The message is sent straight to the window, and its events are then collected
    // like the others.
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Key(K_MWHEELDOWN, true), Key(K_MWHEELDOWN, false)}));
    // Here the procedure's return value is the result: a nonzero answer to this message tells
    // Windows to cancel AutoPlay.
    EXPECT_EQ(W32_SendMessage(Sys_GameWindow(), W32_RegisterWindowMessage("QueryCancelAutoPlay"), 0, 0), 1);
}

TEST_F(WindowProcTest, ButtonBitsGiveOnePressAndOneReleaseEach) {
    Cvar_Get("in_mouse", "-1", CVF_SAVED | CVF_LATCHED);
    // Going through OpenDevices also sets devicesOpen, which makes TearDown shut the devices down
    // before the window is destroyed.
    OpenDevices();
    PushButton(window, 1, true);   // left
    // A motion message reports the buttons held at that moment, so the left button's bit is seen
    // again here and must not give a second press.
    PushMotion(window, 2, 2);
    PushButton(window, 3, true);   // right
    PushMotion(window, 1, 0);
    PushButton(window, 1, false);
    PushButton(window, 2, true);   // middle
    PushButton(window, 3, false);
    PushButton(window, 2, false);
    // The host counts left, middle, right as 1, 2, 3, while the key numbers run left, right,
    // middle. Host button 3 is therefore K_MOUSE1 + 1 and host button 2 is K_MOUSE1 + 2. FetchKeys
    // removes the motion events between them.
    EXPECT_EQ(FetchKeys(), (std::vector<Ev>{Key(K_MOUSE1, true), Key(K_MOUSE1 + 1, true), Key(K_MOUSE1, false),
                                            Key(K_MOUSE1 + 2, true), Key(K_MOUSE1 + 1, false),
                                            Key(K_MOUSE1 + 2, false)}));
}

TEST_F(WindowProcTest, LosingFocusReleasesEveryKeyAndTheMouse) {
    Cvar_Get("in_mouse", "-1", CVF_SAVED | CVF_LATCHED);
    OpenDevices();
    Cvar_SetForced("r_fullscreen", "0");
    PushWindowEvent(window, TWIN_FOCUS_GAINED);
    Fetch();
    EXPECT_TRUE(Sys_AppActive());
    EXPECT_EQ(Called().restore, 1);
    // The mouse is checked as captured after an input frame has run; giving it up, further down,
    // is checked without one.
    IN_RunFrame();
    EXPECT_TRUE(IN_MouseState().active);
    EXPECT_FALSE(W32_CursorShown());

    // Taken as a baseline, so that releases counted while focus was gained do not matter and the
    // loss has to add exactly one.
    int releasesBefore = Called().releaseAllKeys;
    PushWindowEvent(window, TWIN_FOCUS_LOST);
    Fetch();
    EXPECT_EQ(Called().releaseAllKeys, releasesBefore + 1);
    EXPECT_FALSE(Sys_AppActive());
    EXPECT_FALSE(IN_MouseState().active);  // released at once, before the next frame
    EXPECT_TRUE(W32_CursorShown());
    EXPECT_EQ(Called().minimise, 0);  // a window is not minimised

    // Fullscreen: losing focus minimises the window too.
    Cvar_SetForced("r_fullscreen", "1");
    // Both changes go through one Fetch. The window has to become active first, so that the second
    // event is a real loss of focus.
    PushWindowEvent(window, TWIN_FOCUS_GAINED);
    PushWindowEvent(window, TWIN_FOCUS_LOST);
    Fetch();
    EXPECT_EQ(Called().minimise, 1);

    PushWindowEvent(window, TWIN_MINIMIZED);
    Fetch();
    EXPECT_TRUE(Sys_Minimised());
    // Focus arrives while the window is still minimised and the restore follows; after this order
    // the window must be both active and no longer minimised.
    PushWindowEvent(window, TWIN_FOCUS_GAINED);
    PushWindowEvent(window, TWIN_RESTORED);
    Fetch();
    EXPECT_FALSE(Sys_Minimised());
    EXPECT_TRUE(Sys_AppActive());
}

TEST_F(WindowProcTest, MovingAWindowKeepsItsFramePositionInVidPos) {
    Cvar_SetForced("r_fullscreen", "0");
    Called().frameLeft = -3;
    Called().frameTop = -22;  // a 3-pixel frame and a 19-pixel caption
    // The event gives the position of the client area, and the frame offset is added to get the
    // outer corner: 100 + -3 = 97 and 100 + -22 = 78.
    PushWindowEvent(window, TWIN_MOVED, 100, 100);
    Fetch();
    EXPECT_STREQ(Cvar_StringValue("vid_xpos"), "97");
    EXPECT_STREQ(Cvar_StringValue("vid_ypos"), "78");
    // The values changed, but the modified mark has to stay 0, so that code watching it does not
    // take a dragged window for a changed setting.
    EXPECT_EQ(Cvar_Lookup("vid_xpos")->modified, 0);
    EXPECT_EQ(Cvar_Lookup("vid_ypos")->modified, 0);

    // In fullscreen the move must leave the stored position alone: 300 + -3 would be 297, but 97
    // stays.
    Cvar_SetForced("r_fullscreen", "1");
    PushWindowEvent(window, TWIN_MOVED, 300, 200);
    Fetch();
    EXPECT_STREQ(Cvar_StringValue("vid_xpos"), "97");
}

TEST_F(WindowProcTest, CreationMakesTheWindowVariablesAndClosingQueuesQuit) {
    // SetUp has already run Sys_GameWindowCreated, so these are the values present before any move
    // event.
    EXPECT_STREQ(Cvar_StringValue("vid_xpos"), "3");
    EXPECT_STREQ(Cvar_StringValue("vid_ypos"), "22");
    // Masking first means that both flags are required while others may be set as well.
    EXPECT_EQ(Cvar_Lookup("r_fullscreen")->flags & (CVF_SAVED | CVF_LATCHED), CVF_SAVED | CVF_LATCHED);
    EXPECT_STREQ(Cvar_StringValue("r_stipplelines"), "1");
    EXPECT_TRUE(Sys_AltTabBlocked());  // fullscreen without developer
    EXPECT_NE(Sys_GameWindow(), nullptr);

    Cmd_AddCommand("quit", CountCommand);
    PushWindowEvent(window, TWIN_CLOSE);
    Fetch();
    Cbuf_Run(0);
    EXPECT_EQ(Called().commandRuns, 1);
    Cmd_DropCommand("quit");
}

// The close lands in the command buffer between a line not yet ended and a console line of the
// same frame: quit still runs as a command of its own.
TEST_F(WindowProcTest, ClosingQueuesQuitOnALineOfItsOwn) {
    Cmd_AddCommand("quit", CountCommand);
    // No newline ends this text. Simple appending would give "echo heldquit", and the line added
    // after the close would give "quitecho typed"; in either case quit would not run and the count
    // would stay 0.
    Cbuf_AddText("echo held");
    PushWindowEvent(window, TWIN_CLOSE);
    Fetch();
    Cbuf_AddText("echo typed\n");
    Cbuf_Run(0);
    EXPECT_EQ(Called().commandRuns, 1);
    Cmd_DropCommand("quit");
}

TEST_F(WindowProcTest, DestroyingForgetsTheWindowAndAllowsAltTab) {
    // TearDown makes the same call again for this window, so it has to tolerate a second run after
    // the window is forgotten.
    Sys_GameWindowDestroyed(window);
    EXPECT_EQ(Sys_GameWindow(), nullptr);
    EXPECT_FALSE(Sys_AltTabBlocked());
    PushKey(window, TKEY_A, true);
    EXPECT_TRUE(Fetch().empty());  // nobody receives a destroyed window's messages
}

}  // namespace

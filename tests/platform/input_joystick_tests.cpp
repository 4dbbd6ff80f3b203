// [Joystick] Opening a stick and its capability lines, direction bits from the axes and the hat,
// buttons (at most 32), and the ball axes moving like a mouse, on virtual host joysticks.
#include "platform/win32/platform_testing.h"
#include "tests/platform/input_test_helpers.h"

namespace {

using namespace input_test;

// Checks joystick reading in two ways: IN_JoystickDirections is called directly with made-up
// positions, and the fixture drives the path from a virtual stick to posted key and mouse events.
// There a test calls Open, changes the stick through the driver, then calls Poll, which answers
// the events that followed. Positions in the direct test run from 0 to 65535 around this middle,
// while the driver's axes run from -32768 to 32767.
constexpr unsigned CENTRE = 32768;

TEST(JoystickDirections, AxesAgainstTheThresholdAndTheHatSetTheirBits) {
    struct Case {
        const char *what;
        JoystickPosition position;
        unsigned numAxes;
        bool hasHat;
        unsigned bits;
    };
    auto at = [](unsigned x, unsigned y, unsigned z, unsigned r, unsigned pov) {
        return JoystickPosition{{x, y, z, r, CENTRE, CENTRE}, 0, pov};
    };
    // Each of the four axes has a low and a high bit, 2n and 2n + 1, so r, axis 3, above the
    // centre gives bit 7. The hat's angle is in hundredths of a degree, with 0xFFFF for centred.
    // The threshold, 0.15 of the half range, is about 4915: 4000 stays inside and 5000 is past it.
    const Case cases[] = {
        {"centred", at(CENTRE, CENTRE, CENTRE, CENTRE, 0xFFFF), 4, true, 0},
        {"full left", at(0, CENTRE, CENTRE, CENTRE, 0xFFFF), 4, true, 1u << 0},
        {"full right", at(65535, CENTRE, CENTRE, CENTRE, 0xFFFF), 4, true, 1u << 1},
        {"up and z down", at(CENTRE, 0, 0, CENTRE, 0xFFFF), 4, true, (1u << 2) | (1u << 4)},
        {"r above", at(CENTRE, CENTRE, CENTRE, 65535, 0xFFFF), 4, true, 1u << 7},
        {"inside the threshold", at(CENTRE + 4000, CENTRE - 4000, CENTRE, CENTRE, 0xFFFF), 4, true, 0},
        {"just past it", at(CENTRE + 5000, CENTRE, CENTRE, CENTRE, 0xFFFF), 4, true, 1u << 1},
        {"z on a two-axis stick", at(CENTRE, CENTRE, 0, 0, 0xFFFF), 2, true, 0},
        {"hat forward", at(CENTRE, CENTRE, CENTRE, CENTRE, 0), 4, true, 1u << 12},
        {"hat right", at(CENTRE, CENTRE, CENTRE, CENTRE, 9000), 4, true, 1u << 14},
        {"hat back", at(CENTRE, CENTRE, CENTRE, CENTRE, 18000), 4, true, 1u << 13},
        {"hat left", at(CENTRE, CENTRE, CENTRE, CENTRE, 27000), 4, true, 1u << 15},
        {"hat at 45 degrees", at(CENTRE, CENTRE, CENTRE, CENTRE, 4500), 4, true, 0},
        {"no hat", at(CENTRE, CENTRE, CENTRE, CENTRE, 0), 4, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IN_JoystickDirections(c.position, c.numAxes, c.hasHat, 0.15f), c.bits) << c.what;
}

class JoystickTest : public InputTest {
protected:
    // The stick and the cvars have to be there before OpenDevices runs; in_mouse 0 keeps the mouse
    // out of the event lists compared below.
    void Open(int axes, int buttons, int hats) {
        ASSERT_GE(AttachJoystick(axes, buttons, hats), 0);
        Cvar_Get("in_joystick", "1", CVF_SAVED | CVF_LATCHED);
        Cvar_Get("in_mouse", "0", CVF_SAVED | CVF_LATCHED);
        OpenDevices();
    }
    std::vector<Ev> Poll() {
        IN_PollJoystick();
        return Fetch();
    }
};

TEST_F(JoystickTest, OpeningPrintsTheCapabilities) {
    Open(6, 12, 1);
    std::string printed = TakePrinted();
    // Searched in two pieces because the stick's name, which comes from the host, stands between
    // them.
    EXPECT_NE(printed.find("Joystick found.\nPname: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("OemVxD: \nRegKey: \nNumbuttons: 12 / 32\nAxis: 6 / 6\nCaps: 0x3f\nHASPOV\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(IN_JoystickState().active);
}

TEST_F(JoystickTest, StickHatButtonsAndBallBecomeEvents) {
    Open(6, 40, 1);
    EXPECT_NE(TakePrinted().find("Numbuttons: 32 / 32\n"), std::string::npos);
    EXPECT_TRUE(Poll().empty());

    SetJoystickAxis(0, -32768);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_LEFTARROW, true)}));
    EXPECT_TRUE(Poll().empty());  // held: nothing new
    SetJoystickAxis(0, 0);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_LEFTARROW, false)}));

    // Hat up, direction bit 12, posts K_JOY16 + 8, and hat left, bit 15, posts K_JOY16 + 11.
    SetJoystickHat(0, THAT_UP);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY16 + 8, true)}));
    SetJoystickHat(0, THAT_UP | THAT_RIGHT);  // 45 degrees: the held hat key goes, none comes
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY16 + 8, false)}));
    SetJoystickHat(0, THAT_LEFT);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY16 + 11, true)}));
    SetJoystickHat(0, THAT_CENTRED);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY16 + 11, false)}));

    SetJoystickButton(0, true);
    SetJoystickButton(31, true);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY1, true), Key(K_JOY1 + 31, true)}));
    SetJoystickButton(0, false);
    SetJoystickButton(31, false);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY1, false), Key(K_JOY1 + 31, false)}));

    // The fifth and sixth axes move like a ball, scaled by in_joyBallScale.
    SetJoystickAxis(4, 10000);
    SetJoystickAxis(5, -5000);
    // The factor here is 0.02: 10000 gives 200 and -5000 gives -100.
    EXPECT_EQ(Poll(), (std::vector<Ev>{Mouse(200, -100)}));
    // A scale that takes the motion past the int range holds it at the range's ends; NaN moves nothing.
    Cvar_SetForced("in_joyBallScale", "1e6");
    // The axes have not changed since the last poll, yet motion comes again: a ball axis held off
    // centre keeps posting, unlike a held key. 10000 * 1e6 is 1e10, far past the int range.
    EXPECT_EQ(Poll(), (std::vector<Ev>{Mouse(2147483647, -2147483647 - 1)}));
    Cvar_SetForced("in_joyBallScale", "nan");
    EXPECT_TRUE(Poll().empty());
}

TEST_F(JoystickTest, DebugPrintsEachPoll) {
    Open(6, 4, 1);
    Cvar_SetForced("in_debugjoystick", "1");
    TakePrinted();
    SetJoystickButton(1, true);
    SetJoystickAxis(0, -32768);
    SetJoystickAxis(4, 1000);
    SetJoystickHat(0, THAT_RIGHT);
    Poll();
    // Button 1 shows as mask 2, the hat as 9000 for right, axis 0 as -1.00 of its half range, and
    // the fifth and sixth axes as raw values without the ball scale.
    EXPECT_EQ(TakePrinted(), "       2  9000 -1.00  0.00  0.00  0.00   1000      0\n");
}

TEST_F(JoystickTest, ButtonsPastThirtyTwoPostNoKey) {
    Open(2, 40, 0);
    for (int button = 32; button < 40; button++)
        SetJoystickButton(button, true);
    EXPECT_TRUE(Poll().empty());
    SetJoystickButton(31, true);
    std::vector<Ev> events = Poll();
    // Buttons 32 to 39 are still held here, so exactly one event shows that none of them slips in
    // beside button 31.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Key(K_JOY1 + 31, true));
    EXPECT_LE(events[0].value, K_LAST_KEY);
}

TEST_F(JoystickTest, NoStickOrJoystickOffSaysSo) {
    Cvar_Get("in_mouse", "0", CVF_SAVED | CVF_LATCHED);
    OpenDevices();
    EXPECT_NE(TakePrinted().find("Joystick is not active.\n"), std::string::npos);
    // Shut down so that the second opening starts afresh: now the joystick is asked for but no
    // stick is found, which has its own message.
    IN_ShutdownDevices();
    Cvar_SetForced("in_joystick", "1");
    IN_InitDevices();
    EXPECT_NE(TakePrinted().find("joystick not found -- driver not present\n"), std::string::npos);
    EXPECT_FALSE(IN_JoystickState().active);
}

}  // namespace

// Input buttons and move commands: how long a button was held within a command frame, the
// movement, button bits and view angles of each move command, the mouse (filter, acceleration,
// strafe, free look, camera look), the joystick, the UI cursor and the look commands.
#include "client/client_testing.h"
#include "client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/startup/com_frame.h"
#include "core/text/shared_math.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace client_test {
namespace {

class InputTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        CL_ResetKeys();
        CL_ResetInput();
        CL_RegisterBindCommands();
        cls.state = CA_AWAITING_SNAPSHOT;
        cls.keyCatchers = 0;
        cls.frameTime = 100;
        comFrameTime = 0;
        Exec("set freelook 0; set sensitivity 1; set m_forward 1; set m_side 1; set m_up 1");
        Exec("set m_yaw 1; set m_pitch 1");
        Command(1000);  // the first command takes the clamp; frames run from here
    }
    void TearDown() override {
        cls.state = CA_OFFLINE;
        CL_ResetKeys();
        CL_ResetInput();
        comFrameTime = 0;
        ClientTest::TearDown();
    }
    void Exec(const std::string &text) {
        Cbuf_AddText((text + "\n").c_str());
        Cbuf_Run(0);
    }
    // Builds the move command of a frame at the given common frame time.
    MoveCommand Command(int frameTime) {
        comFrameTime = frameTime;
        CL_QueueMoveCommand();
        return cl.cmds[cl.cmdNumber & CMD_MASK];
    }
    // Buttons, view angles, mouse pairs and stick axes as a level starts.
    static void ResetLook() {
        CL_ResetInput();
        std::memset(cl.viewangles, 0, sizeof(cl.viewangles));
        std::memset(cl.mouseDx, 0, sizeof(cl.mouseDx));
        std::memset(cl.mouseDy, 0, sizeof(cl.mouseDy));
        std::memset(cl.joystickAxes, 0, sizeof(cl.joystickAxes));
    }
    static float Angle(int16_t short16) { return static_cast<float>(short16) * 360.0f / 65536.0f; }
};

// Each step runs its console lines (';' separated) and then builds a command at its time.
struct Step {
    const char *lines;
    int frameTime;
    int forward;
};

TEST_F(InputTest, ButtonsCountTheHeldPartOfEachCommandFrame) {
    struct Case {
        const char *what;
        std::vector<Step> steps;
        const char *printed;
    };
    const Case cases[] = {
        {"half a frame held", {{"+forward 102 1050", 1100, 63}, {"", 1200, 127}, {"-forward 102 1250", 1300, 63}}, ""},
        {"a press and release inside one frame", {{"+forward 102 1010; -forward 102 1030", 1100, 25}}, ""},
        {"a 500 ms hitch reads 1.0, not 2.5", {{"+forward 102 1000", 1500, 127}, {"-forward 102 1500", 1600, 0}}, ""},
        {"two keys hold the button until both are up",
         {{"+forward 1 1000; +forward 2 1000; -forward 1 1050", 1100, 127}, {"-forward 2 1150", 1200, 63}}, ""},
        {"a key repeat changes nothing", {{"+forward 1 1000; +forward 1 1090", 1100, 127}}, ""},
        {"a third key is refused", {{"+forward 1 1000; +forward 2 1000; +forward 3 1000", 1100, 127}},
         "Three keys down for a button!\n"},
        {"typed at the console: held with key -1 until typed up",
         {{"+forward", 1100, 127}, {"-forward 5 1150", 1200, 127}, {"-forward", 1300, 0}}, ""},
        {"a release without a time counts half the last frame",
         {{"", 1100, 0}, {"+forward 102 1100; -forward 102", 1200, 63}}, ""},
        {"so does the release with time 0 that letting go of all keys sends",
         {{"", 1100, 0}, {"+forward 102 1150; -forward 102 0", 1200, 63}, {"", 1300, 0}}, ""},
        {"back cancels forward", {{"+forward 1 1000; +back 2 1050", 1100, 64}}, ""},
        {"two commands in the same millisecond: nothing held in a 1 ms frame",
         {{"+forward", 1100, 127}, {"", 1100, 0}, {"", 1101, 127}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CL_ResetInput();
        Command(1000);
        Command(1000);
        for (const Step &s : c.steps) {
            Exec(s.lines);
            MoveCommand cmd = Command(s.frameTime);
            EXPECT_EQ(cmd.moveForward, s.forward) << s.lines << " at " << s.frameTime;
            EXPECT_GE(clCommandFrameMsec, 1);
        }
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST_F(InputTest, KeyboardMovementTurningAndButtonBits) {
    Exec("set cl_yawspeed 140; set cl_pitchspeed 140; set cl_anglespeedkey 1.5");
    Exec("+moveright 1 1000; +moveup 2 1000; +attackright 3 1000; +button6 4 1050; -button6 4 1060");
    MoveCommand cmd = Command(1100);
    EXPECT_EQ(cmd.moveRight, 127);
    EXPECT_EQ(cmd.moveUp, 127);
    EXPECT_EQ(cmd.buttonBits, 1 | 64);  // button 6 was pressed within the frame
    EXPECT_EQ(cmd.moveFlags, 0);

    // The next command has button 6 no more; speed held with cl_run 0 is running (bit 3).
    Exec("-moveright 1 1100; -moveup 2 1100; +speed 5 1100");
    cmd = Command(1200);
    EXPECT_EQ(cmd.buttonBits, 1 | 8);
    EXPECT_EQ(cmd.moveRight, 0);
    Exec("-speed 5 1200; set cl_run 1");
    EXPECT_EQ(Command(1300).buttonBits, 1 | 8);
    Exec("+speed 5 1300");
    EXPECT_EQ(Command(1400).buttonBits, 1);
    Exec("-speed 5 1400; set cl_run 0; -attackright 3 1400");

    // Bit 7: a key is down and nothing catches keys.
    CL_HandleKey('z', 1, 1400);
    EXPECT_EQ(Command(1500).buttonBits, 128);
    cls.keyCatchers = CATCH_UI;
    EXPECT_EQ(Command(1600).buttonBits, 0);
    cls.keyCatchers = 0;
    CL_HandleKey('z', 0, 1600);

    // Turning: 100 ms frames at 140 degrees a second, 1.5 times faster with speed held.
    Exec("+right 1 1600");
    cmd = Command(1700);
    EXPECT_NEAR(Angle(cmd.aimAngles[YAW]), -14.0f, 0.01f);
    Exec("+speed 2 1700; +lookdown 3 1700");
    cmd = Command(1800);
    EXPECT_NEAR(Angle(cmd.aimAngles[YAW]), -35.0f, 0.01f);
    EXPECT_NEAR(Angle(cmd.aimAngles[PITCH]), 21.0f, 0.01f);
    // With strafe held the turn keys step sideways instead.
    Exec("-speed 2 1800; -lookdown 3 1800; +strafe 4 1800");
    cmd = Command(1900);
    EXPECT_NEAR(Angle(cmd.aimAngles[YAW]), -35.0f, 0.01f);
    EXPECT_EQ(cmd.moveRight, 127);
    EXPECT_EQ(cmd.time, cl.serverTime);
}

TEST_F(InputTest, MouseMovesTheViewOrTheBodyByTheLookModes) {
    struct Case {
        const char *what;
        const char *setup;
        std::vector<std::pair<int, int>> reports;  // mouse motion before each command
        std::vector<int> forward;
        std::vector<float> yaw;
        std::vector<float> pitch;
    };
    const Case cases[] = {
        {"m_filter 1 splits one report over two commands", "set m_filter 1",
         {{10, 10}, {0, 0}, {0, 0}}, {-5, -5, 0}, {-5, -10, -10}, {0, 0, 0}},
        {"m_filter 0 takes each report whole", "", {{10, 10}, {0, 0}}, {-10, 0}, {-10, -10}, {0, 0}},
        {"strafe: vertical motion moves forward twice, truncated each time",
         "set m_forward 0.25; set m_up 0; +strafe", {{0, 10}}, {-4}, {0}, {0}},
        {"free look turns the pitch", "set freelook 1", {{0, 10}}, {0}, {0}, {10}},
        {"+mlook turns the pitch", "+mlook", {{4, 10}}, {0}, {-4}, {10}},
        {"acceleration grows with the rate", "set cl_mouseAccel 10", {{0, 100}}, {-128}, {0}, {0}},
        {"acceleration at a slow rate", "set cl_mouseAccel 1; set freelook 1", {{0, 10}}, {0}, {0}, {11}},
        {"camera look turns nothing but the camera", "+cameralook; set freelook 1", {{10, 10}}, {0}, {0}, {0}},
        {"a pitch change stops at 90 degrees a command", "set freelook 1", {{0, 500}, {0, 500}}, {0, 0}, {0, 0},
         {90, 180}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetLook();
        Exec("set m_filter 0; set freelook 0; set m_forward 1; set m_up 1; set cl_mouseAccel 0");
        Exec(c.setup);
        Command(1000);
        for (size_t i = 0; i < c.reports.size(); ++i) {
            CL_MouseMotionEvent(c.reports[i].first, c.reports[i].second, 0);
            MoveCommand cmd = Command(1100 + 100 * static_cast<int>(i));
            EXPECT_EQ(cmd.moveForward, c.forward[i]) << i;
            EXPECT_NEAR(Angle(cmd.aimAngles[YAW]), c.yaw[i], 0.01f) << i;
            EXPECT_NEAR(Angle(cmd.aimAngles[PITCH]), c.pitch[i] >= 180 ? c.pitch[i] - 360 : c.pitch[i], 0.01f) << i;
        }
    }
}

TEST_F(InputTest, CameraLookAnglesGatherEveryMotionAndTheCenterViewRequestIsReadOnce) {
    Exec("+cameralook");
    CL_MouseMotionEvent(10, -4, 0);
    Command(1100);
    int active = 0, center = 1;
    float *look = CL_GetCameraLook(&active, &center);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(center, 0);
    EXPECT_FLOAT_EQ(look[0], -4.0f);
    EXPECT_FLOAT_EQ(look[1], -10.0f);
    // Without the button the camera still turns, and so does the view.
    Exec("-cameralook");
    CL_MouseMotionEvent(3, 0, 0);
    MoveCommand cmd = Command(1200);
    EXPECT_FLOAT_EQ(look[1], -13.0f);
    EXPECT_NEAR(Angle(cmd.aimAngles[YAW]), -3.0f, 0.01f);

    cl.snap.ps.delta_angles[PITCH] = 65536 / 8;  // 45 degrees
    Exec("centerview");
    EXPECT_FLOAT_EQ(cl.viewangles[PITCH], -45.0f);
    CL_GetCameraLook(&active, &center);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(center, 1);
    CL_GetCameraLook(nullptr, &center);
    EXPECT_EQ(center, 0);

    // Letting go of +mlook centres the view unless free look is on.
    cl.viewangles[PITCH] = 10;
    Exec("set freelook 1; +mlook; -mlook");
    EXPECT_FLOAT_EQ(cl.viewangles[PITCH], 10.0f);
    Exec("set freelook 0; +mlook; -mlook");
    EXPECT_FLOAT_EQ(cl.viewangles[PITCH], -45.0f);
}

TEST_F(InputTest, JoystickAxesTurnAndMoveAndABadAxisIsADropError) {
    Exec("set m_forward 0.25; set m_side 0.25; set cl_yawspeed 100; set cl_pitchspeed 100");
    CL_JoystickEvent(0, 16384, 0);
    CL_JoystickEvent(1, -32768, 0);
    CL_JoystickEvent(2, 32768, 0);
    CL_JoystickEvent(3, -16384, 0);
    MoveCommand cmd = Command(1100);
    EXPECT_EQ(cmd.moveRight, 32);
    EXPECT_EQ(cmd.moveForward, 64);
    EXPECT_NEAR(Angle(cmd.aimAngles[YAW]), -10.0f, 0.01f);  // 100 degrees a second for 100 ms
    EXPECT_NEAR(Angle(cmd.aimAngles[PITCH]), 5.0f, 0.01f);
    // The axes keep their values.
    cmd = Command(1200);
    EXPECT_EQ(cmd.moveForward, 64);
    EXPECT_EQ(Dropped([] { CL_JoystickEvent(6, 1, 0); }), "CL_JoystickEvent: bad axis 6");
    EXPECT_EQ(Dropped([] { CL_JoystickEvent(-1, 1, 0); }), "CL_JoystickEvent: bad axis -1");
}

// Reports and settings near the ends of the number ranges (a journal's or a broken device's):
// each move keeps the sign of what gave it, and the angle sent is the view's angle within a turn.
TEST_F(InputTest, WildMouseAndStickValuesMoveTheWayTheyPoint) {
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    struct Case {
        const char *what;
        const char *setup;
        int feeds;  // commands that the reports come before: m_filter averages the last two
        std::vector<std::pair<int, int>> reports;
        int stickSide, stickForward;
        int right, forward;
        float yaw;
    };
    const Case cases[] = {
        {"two reports of INT_MAX strafe right", "+strafe", 1, {{kMax, 0}, {kMax, 0}}, 0, 0, 127, 0, 0},
        {"two reports of INT_MIN strafe left", "+strafe", 1, {{kMin, 0}, {kMin, 0}}, 0, 0, -128, 0, 0},
        {"upwards past INT_MIN moves forward", "", 1, {{0, kMin}, {0, kMin}}, 0, 0, 0, 127, 0},
        {"averaged pairs of INT_MAX", "set m_filter 1; +strafe", 2, {{kMax, 0}}, 0, 0, 127, 0, 0},
        {"a stick at INT_MAX with large scales", "set m_side 1000; set m_forward 1000", 1, {}, kMax, kMin, 127, 127, 0},
        {"a stick at INT_MIN", "set m_side 1000; set m_forward 1000", 1, {}, kMin, kMax, -128, -128, 0},
        {"a NaN scale moves nothing", "set m_side nan; set m_forward nan", 1, {}, kMax, kMax, 0, 0, 0},
        {"a turn of 131072 turns and 8 degrees is sent as 8 degrees", "", 1, {{360 * 131072 + 8, 0}}, 0, 0, 0, 0, -8},
        {"an infinite sensitivity leaves the view where it was", "set sensitivity 1e39", 1, {{10, 0}}, 0, 0, 0, 0, 0},
        {"so does a NaN one", "set sensitivity nan; set freelook 1", 1, {{10, 10}}, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetLook();
        Exec("set m_filter 0; set freelook 0; set sensitivity 1; set cl_mouseAccel 0");
        Exec("set m_side 1; set m_forward 1; set m_up 0");
        Exec(c.setup);
        Command(1000);
        MoveCommand cmd{};
        for (int feed = 1; feed <= c.feeds; ++feed) {
            for (const auto &[dx, dy] : c.reports)
                CL_MouseMotionEvent(dx, dy, 0);
            CL_JoystickEvent(0, c.stickSide, 0);
            CL_JoystickEvent(1, c.stickForward, 0);
            cmd = Command(1000 + 100 * feed);
        }
        EXPECT_EQ(cmd.moveRight, c.right);
        EXPECT_EQ(cmd.moveForward, c.forward);
        EXPECT_NEAR(Angle(cmd.aimAngles[YAW]), c.yaw, 0.01f);
        EXPECT_EQ(cmd.aimAngles[PITCH], 0);
        EXPECT_TRUE(std::isfinite(cl.viewangles[YAW]) && std::fabs(cl.viewangles[YAW]) < 360) << cl.viewangles[YAW];
    }
}

TEST_F(InputTest, UiMouseModeMovesTheClampedCursorAndReleasesHeldMouseButtons) {
    cls.driverInfo.width = 640;
    cls.driverInfo.height = 480;
    Exec("bind MOUSE1 +attackright; bind MOUSE2 +attackleft");
    cls.state = CA_IN_GAME;
    CL_HandleKey(K_MOUSE1, 1, 1000);
    CL_HandleKey(K_MOUSE1 + 1, 1, 1000);
    CL_HandleKey(K_MOUSE1 + 1, 0, 1000);
    Cbuf_Run(0);
    Command(1050);
    int buttons = -1;
    CL_GetUIMouseState(nullptr, nullptr, &buttons);
    EXPECT_EQ(buttons, 0);  // outside UI mouse mode

    CL_EnableUIMouse();
    Cbuf_Run(0);
    EXPECT_FALSE(CL_KeyIsDown(K_MOUSE1));
    EXPECT_EQ(Command(1100).buttonBits & 1, 0);  // the release went through the binding

    CL_SetUIMousePosition(600, 20);
    CL_MouseMotionEvent(100, -50, 0);
    int x = 0, y = 0;
    CL_GetUIMouseState(&x, &y, &buttons);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 0);
    // Wild places and motions end at the edge they point to.
    struct Place {
        bool set;  // CL_SetUIMousePosition, else a motion
        int a, b;
        int x, y;
    } places[] = {
        {false, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 640, 0},
        {false, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, 480},
        {true, std::numeric_limits<int>::max(), -5, 640, 0},
        {true, -1, 100000, 0, 480},
        {true, 600, 20, 600, 20},
    };
    for (const Place &p : places) {
        if (p.set)
            CL_SetUIMousePosition(p.a, p.b);
        else
            CL_MouseMotionEvent(p.a, p.b, 0);
        CL_GetUIMouseState(&x, &y, nullptr);
        EXPECT_EQ(x, p.x) << p.a << " " << p.b;
        EXPECT_EQ(y, p.y) << p.a << " " << p.b;
    }
    CL_HandleKey(K_MOUSE1 + 2, 1, 1200);
    CL_GetUIMouseState(&x, &y, &buttons);
    EXPECT_EQ(buttons, 4);
    // The view did not move.
    MoveCommand cmd = Command(1200);
    EXPECT_EQ(cmd.aimAngles[YAW], 0);

    // +togglemouse flips the mode, releasing held mouse buttons on the way in.
    Exec("+togglemouse");
    EXPECT_FALSE(CL_UIMouseEnabled());
    Exec("+togglemouse");
    EXPECT_TRUE(CL_UIMouseEnabled());
    EXPECT_FALSE(CL_KeyIsDown(K_MOUSE1 + 2));
    CL_DisableUIMouse();
    EXPECT_FALSE(CL_UIMouseEnabled());
}

TEST_F(InputTest, NoMoveCommandsBeforeTheClientAwaitsASnapshot) {
    cls.state = CA_LOADING_WORLD;
    int before = cl.cmdNumber;
    Command(2000);
    EXPECT_EQ(cl.cmdNumber, before);
    cls.state = CA_IN_GAME;
    Command(2000);
    EXPECT_EQ(cl.cmdNumber, before + 1);
    EXPECT_EQ(clCommandFrameMsec, 200);  // 1000 ms since the last command
    comFrameTime = 1900;                 // time ran backwards
    Command(1900);
    EXPECT_EQ(clCommandFrameMsec, 200);
}

// A key bound to +forward, pressed once the game view has the keys, goes out in the move
// commands of the packets, and its release stops them.
TEST_F(InputTest, AHeldKeyMovesForwardInThePacketsToTheServer) {
    cls.state = CA_OFFLINE;
    LoopbackPeer peer;
    ConnectLoopback(peer);
    peer.Read();
    Exec("bind w +forward; bind MOUSE1 +attackright");
    cls.keyCatchers = 0;
    comFrameTime = 5000;
    CL_HandleKey('w', 1, 5000);
    CL_HandleKey(K_MOUSE1, 1, 5000);
    Cbuf_Run(0);
    std::vector<MoveCommand> sent;
    for (int i = 1; i <= 3; ++i) {
        comFrameTime = 5000 + 16 * i;
        Frame(16);
        for (const ClientPacket &p : peer.Read())
            sent.insert(sent.end(), p.moves.begin(), p.moves.end());
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().moveForward, 127);
    EXPECT_EQ(sent.back().buttonBits & 1, 1);
    EXPECT_EQ(sent.back().buttonBits & 128, 128);  // keys are down and nothing catches them

    CL_HandleKey('w', 0, 5048);
    CL_HandleKey(K_MOUSE1, 0, 5048);
    Cbuf_Run(0);
    sent.clear();
    for (int i = 4; i <= 6; ++i) {
        comFrameTime = 5000 + 16 * i;
        Frame(16);
        for (const ClientPacket &p : peer.Read())
            sent.insert(sent.end(), p.moves.begin(), p.moves.end());
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().moveForward, 0);
    EXPECT_EQ(sent.back().buttonBits, 0);
}

}  // namespace
}  // namespace client_test

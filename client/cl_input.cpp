// Input buttons and move commands: the buttons that "+name" and "-name" commands hold and let go
// (with the keys that hold them and the event times, so a button knows for how much of a frame
// it was held), the mouse, the joystick and the UI cursor, and the move command built from them
// once per frame.
#include "client/cl_local.h"

#include "client/client_testing.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/startup/com_frame.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_math.h"
#include "core/text/shared_string.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int clCommandFrameMsec = 1;

namespace {

struct InputButton {
    int keys[2];   // 0 free, -1 pressed by a typed command
    int downTime;  // event time of the press, 0 without one
    int64_t heldTime;  // held and already released since the last command (times typed with the
                       // command may be anything: summed without overflow)
    bool active;
    bool pressed;  // pressed since the last command was built
};

enum ButtonIndex : int {
    IN_MOVEUP,
    IN_MOVEDOWN,
    IN_LEFT,
    IN_RIGHT,
    IN_FORWARD,
    IN_BACK,
    IN_LOOKUP,
    IN_LOOKDOWN,
    IN_STRAFE,
    IN_MOVELEFT,
    IN_MOVERIGHT,
    IN_BUTTON0,
    IN_BUTTON1,
    IN_BUTTON2,
    IN_BUTTON3,
    IN_BUTTON4,
    IN_BUTTON5,
    IN_BUTTON6,
    IN_SPEED,
    IN_CAMERALOOK,
    IN_COUNT,
};

// The command names without their sign; a button may answer to two.
struct ButtonName {
    const char *name;
    ButtonIndex button;
};

constexpr ButtonName BUTTON_NAMES[] = {
    {"moveup", IN_MOVEUP},         {"movedown", IN_MOVEDOWN},     {"left", IN_LEFT},
    {"right", IN_RIGHT},           {"forward", IN_FORWARD},       {"back", IN_BACK},
    {"lookup", IN_LOOKUP},         {"lookdown", IN_LOOKDOWN},     {"strafe", IN_STRAFE},
    {"moveleft", IN_MOVELEFT},     {"moveright", IN_MOVERIGHT},   {"attackright", IN_BUTTON0},
    {"button0", IN_BUTTON0},       {"attackleft", IN_BUTTON1},    {"button1", IN_BUTTON1},
    {"sneak", IN_BUTTON2},         {"button2", IN_BUTTON2},       {"button3", IN_BUTTON3},
    {"holster", IN_BUTTON4},       {"button4", IN_BUTTON4},       {"use", IN_BUTTON5},
    {"button5", IN_BUTTON5},       {"button6", IN_BUTTON6},       {"speed", IN_SPEED},
    {"cameralook", IN_CAMERALOOK},
};

InputButton buttons[IN_COUNT];
int lastCommandFrameTime;  // the common frame time of the last command
bool uiMouseMode;
bool mouseLook;
float cameraLook[2];  // pitch, yaw
bool centerViewRequest;

constexpr int COMMAND_FRAME_MAX = 200;

ConsoleVar *cl_debugMove;

float Float(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->value : 0.0f;
}

int Int(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->integer : 0;
}

// Mouse and joystick values come from the platform or a journal and are multiplied by settings:
// every step from a count to a move or an angle is defined for any value. Counts saturate at the
// int range's ends (a wild report turns the view the way it points, never the other way), floats
// are truncated into the int range (NaN as 0) and moves clamped to -128..127.
int8_t ClampMove(int64_t value) { return static_cast<int8_t>(std::clamp<int64_t>(value, -128, 127)); }

int8_t Clamp8(float value) { return ClampMove(Math_TruncateToInt(value)); }

InputButton *ButtonForCommand() {
    const char *name = Cmd_ArgAt(0) + 1;
    for (const ButtonName &row : BUTTON_NAMES)
        if (K_strcasecmp(name, row.name) == 0)
            return &buttons[row.button];
    return nullptr;
}

void ButtonDown() {
    InputButton *b = ButtonForCommand();
    if (!b)
        return;
    const char *arg = Cmd_ArgAt(1);
    int key = arg[0] ? std::atoi(arg) : -1;
    if (key == b->keys[0] || key == b->keys[1])
        return;
    if (!b->keys[0]) {
        b->keys[0] = key;
    } else if (!b->keys[1]) {
        b->keys[1] = key;
    } else {
        Com_Print("Three keys down for a button!\n");
        return;
    }
    if (b->active)
        return;
    b->downTime = std::atoi(Cmd_ArgAt(2));
    b->active = true;
    b->pressed = true;
}

void ButtonUp() {
    InputButton *b = ButtonForCommand();
    if (!b)
        return;
    const char *arg = Cmd_ArgAt(1);
    if (!arg[0]) {
        b->keys[0] = b->keys[1] = 0;
        b->active = false;
        return;
    }
    int key = std::atoi(arg);
    if (b->keys[0] == key)
        b->keys[0] = 0;
    else if (b->keys[1] == key)
        b->keys[1] = 0;
    else
        return;
    if (b->keys[0] || b->keys[1])
        return;
    b->active = false;
    // A release without a time (one sent by the client itself) counts half the frame.
    int upTime = std::atoi(Cmd_ArgAt(2));
    if (upTime)
        b->heldTime += Msec_Diff(upTime, b->downTime);
    else
        b->heldTime += clCommandFrameMsec / 2;
}

// The part of the command frame the button was held, 0..1.
float KeyState(ButtonIndex index) {
    InputButton &b = buttons[index];
    int64_t total = b.heldTime;
    b.heldTime = 0;
    if (b.active) {
        if (b.downTime)
            total += Msec_Diff(comFrameTime, b.downTime);
        else
            total = comFrameTime;
        b.downTime = comFrameTime;
    }
    float fraction = static_cast<float>(total) / static_cast<float>(clCommandFrameMsec);
    return fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
}

// The release of every held mouse button key, before the mouse moves the cursor.
void ReleaseMouseButtons() {
    for (int key = K_MOUSE1; key <= K_MOUSE5; ++key)
        if (CL_KeyIsDown(key))
            CL_HandleKey(key, 0, 0);
}

void CenterView() {
    centerViewRequest = true;
    cl.viewangles[PITCH] = -(static_cast<float>(cl.snap.ps.delta_angles[PITCH]) * 360.0f / 65536.0f);
}

void MlookDown() { mouseLook = true; }

void MlookUp() {
    mouseLook = false;
    if (!Int("freelook"))
        CenterView();
}

void ToggleMouse() {
    if (!uiMouseMode)
        ReleaseMouseButtons();
    uiMouseMode = !uiMouseMode;
}

void MouseMove(MoveCommand *cmd, bool strafe) {
    float mx, my;
    int &index = cl.mouseIndex;
    if (Int("m_filter")) {
        mx = static_cast<float>(int64_t{cl.mouseDx[0]} + cl.mouseDx[1]) * 0.5f;
        my = static_cast<float>(int64_t{cl.mouseDy[0]} + cl.mouseDy[1]) * 0.5f;
    } else {
        mx = static_cast<float>(cl.mouseDx[index]);
        my = static_cast<float>(cl.mouseDy[index]);
    }
    index ^= 1;
    cl.mouseDx[index] = 0;
    cl.mouseDy[index] = 0;

    float rate = std::sqrt(mx * mx + my * my) / static_cast<float>(clCommandFrameMsec);
    float accelSensitivity = Float("sensitivity") + rate * Float("cl_mouseAccel");
    if (rate != 0 && Int("cl_showmouserate"))
        Com_Print("%f : %f\n", rate, accelSensitivity);
    mx *= accelSensitivity;
    my *= accelSensitivity;
    if (mx == 0 && my == 0)
        return;

    cameraLook[1] -= mx * Float("m_yaw");
    cameraLook[0] += my * Float("m_pitch");
    if (buttons[IN_CAMERALOOK].active)
        return;

    if (strafe) {
        cmd->moveRight = Clamp8(cmd->moveRight + mx * Float("m_side"));
        cmd->moveForward = Clamp8(cmd->moveForward - my * Float("m_forward"));
        cmd->moveUp = Clamp8(cmd->moveUp - my * Float("m_up"));
    } else {
        cl.viewangles[YAW] -= mx * Float("m_yaw");
    }
    if ((mouseLook || Int("freelook")) && !strafe)
        cl.viewangles[PITCH] += my * Float("m_pitch");
    else
        cmd->moveForward = Clamp8(cmd->moveForward - my * Float("m_forward"));
}

void JoystickMove(MoveCommand *cmd, float speed) {
    const int *axes = cl.joystickAxes;
    cl.viewangles[YAW] -= axes[2] * Float("cl_yawspeed") * speed / 32768.0f;
    cmd->moveRight =
        ClampMove(int64_t{cmd->moveRight} + Math_TruncateToInt(axes[0] * Float("m_side") * 256.0f / 32768.0f));
    cl.viewangles[PITCH] -= axes[3] * Float("cl_pitchspeed") * speed / 32768.0f;
    cmd->moveForward =
        ClampMove(int64_t{cmd->moveForward} - Math_TruncateToInt(axes[1] * Float("m_forward") * 256.0f / 32768.0f));
}

struct CommandRow {
    const char *name;
    CommandHandler handler;
};

constexpr CommandRow LOOK_COMMANDS[] = {
    {"centerview", CenterView},
    {"+mlook", MlookDown},
    {"-mlook", MlookUp},
    {"+togglemouse", ToggleMouse},
};

}  // namespace

void CL_RegisterInputCommands() {
    for (const ButtonName &row : BUTTON_NAMES) {
        char name[32];
        std::snprintf(name, sizeof(name), "+%s", row.name);
        Cmd_AddCommand(name, ButtonDown);
        name[0] = '-';
        Cmd_AddCommand(name, ButtonUp);
    }
    for (const CommandRow &row : LOOK_COMMANDS)
        Cmd_AddCommand(row.name, row.handler);
    cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
    cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

void CL_ResetInput() {
    std::memset(buttons, 0, sizeof(buttons));
    lastCommandFrameTime = 0;
    clCommandFrameMsec = 1;
    uiMouseMode = false;
    mouseLook = false;
    cameraLook[0] = cameraLook[1] = 0;
    centerViewRequest = false;
}

MoveCommand CL_BuildMoveCommand() {
    // 1.
    float oldPitch = cl.viewangles[PITCH];
    float oldYaw = cl.viewangles[YAW];
    bool strafe = buttons[IN_STRAFE].active;

    // 2. Keyboard turning.
    float speed = static_cast<float>(cls.frameTime) * 0.001f;
    if (buttons[IN_SPEED].active)
        speed *= Float("cl_anglespeedkey");
    float turnRight = KeyState(IN_RIGHT);
    float turnLeft = KeyState(IN_LEFT);
    float yawSpeed = Float("cl_yawspeed");
    float pitchSpeed = Float("cl_pitchspeed");
    if (!strafe) {
        cl.viewangles[YAW] -= speed * yawSpeed * turnRight;
        cl.viewangles[YAW] += speed * yawSpeed * turnLeft;
    }
    cl.viewangles[PITCH] -= speed * pitchSpeed * KeyState(IN_LOOKUP);
    cl.viewangles[PITCH] += speed * pitchSpeed * KeyState(IN_LOOKDOWN);

    // 3. Button bits.
    MoveCommand cmd{};
    for (int k = 0; k < 7; ++k) {
        InputButton &b = buttons[IN_BUTTON0 + k];
        if (b.active || b.pressed)
            cmd.buttonBits |= static_cast<byte>(1 << k);
    }
    if (buttons[IN_SPEED].active != (Int("cl_run") != 0))
        cmd.buttonBits |= 1 << 3;
    if (CL_KeysDownCount() > 0 && cls.keyCatchers == 0)
        cmd.buttonBits |= 1 << 7;
    for (InputButton &b : buttons)
        b.pressed = false;

    // 4. Keyboard movement; running is reported in bit 3 and does not scale these.
    auto part = [](float fraction) { return static_cast<int>(127.0f * fraction); };
    int forward = part(KeyState(IN_FORWARD)) - part(KeyState(IN_BACK));
    int side = part(KeyState(IN_MOVERIGHT)) - part(KeyState(IN_MOVELEFT));
    if (strafe)
        side += part(turnRight) - part(turnLeft);
    int up = part(KeyState(IN_MOVEUP)) - part(KeyState(IN_MOVEDOWN));
    cmd.moveForward = ClampMove(forward);
    cmd.moveRight = ClampMove(side);
    cmd.moveUp = ClampMove(up);

    // 5. and 6.
    MouseMove(&cmd, strafe);
    JoystickMove(&cmd, speed);

    // 7. At most 90 degrees of pitch in one command.
    if (cl.viewangles[PITCH] - oldPitch > 90)
        cl.viewangles[PITCH] = oldPitch + 90;
    else if (oldPitch - cl.viewangles[PITCH] > 90)
        cl.viewangles[PITCH] = oldPitch - 90;

    // An angle that a setting made infinite or NaN stays where it was. Each angle is then kept
    // within one turn, as it is sent: an angle that grew for hours (a key or a stick held) or at
    // once from a wild value would leave the int range in the conversion below, and far from 0 a
    // float no longer holds a small turn.
    if (!std::isfinite(cl.viewangles[PITCH]))
        cl.viewangles[PITCH] = oldPitch;
    if (!std::isfinite(cl.viewangles[YAW]))
        cl.viewangles[YAW] = oldYaw;
    float yawTurn = cl.viewangles[YAW] - oldYaw;
    float pitchTurn = cl.viewangles[PITCH] - oldPitch;
    for (float &angle : cl.viewangles)
        angle = std::fmod(angle, 360.0f);

    // 8.
    cmd.time = cl.serverTime;
    for (int i = 0; i < 3; ++i)
        cmd.aimAngles[i] = static_cast<int16_t>(static_cast<int>(cl.viewangles[i] * 65536.0f / 360.0f) & 0xffff);

    // 9.
    if (cl_debugMove && cl_debugMove->integer == 1)
        SCR_AddGraphValue(static_cast<float>(Math_TruncateToInt(std::fabs(yawTurn))), 0);
    else if (cl_debugMove && cl_debugMove->integer == 2)
        SCR_AddGraphValue(static_cast<float>(Math_TruncateToInt(std::fabs(pitchTurn))), 0);
    return cmd;
}

void CL_QueueMoveCommand() {
    if (cls.state < CA_AWAITING_SNAPSHOT)
        return;
    int msec = Msec_Diff(comFrameTime, lastCommandFrameTime);
    if (msec > COMMAND_FRAME_MAX || msec < 0)
        msec = COMMAND_FRAME_MAX;
    // Two commands in the same millisecond still divide by a length.
    if (msec == 0)
        msec = 1;
    clCommandFrameMsec = msec;
    lastCommandFrameTime = comFrameTime;
    cl.cmdNumber = CL_CounterAdd(cl.cmdNumber, 1);
    cl.cmds[cl.cmdNumber & CMD_MASK] = CL_BuildMoveCommand();
}

// [SECTION] mouse, joystick, cursor

namespace {

// The cursor stays on the screen, both bounds included, wherever it is sent.
void PlaceCursor(int64_t x, int64_t y) {
    cl.cursorX = static_cast<int>(std::clamp<int64_t>(x, 0, std::max(cls.driverInfo.width, 0)));
    cl.cursorY = static_cast<int>(std::clamp<int64_t>(y, 0, std::max(cls.driverInfo.height, 0)));
}

}  // namespace

void CL_MouseMotionEvent(int dx, int dy, int) {
    if (uiMouseMode) {
        PlaceCursor(int64_t{cl.cursorX} + dx, int64_t{cl.cursorY} + dy);
        return;
    }
    cl.mouseDx[cl.mouseIndex] = Math_SaturateToInt(int64_t{cl.mouseDx[cl.mouseIndex]} + dx);
    cl.mouseDy[cl.mouseIndex] = Math_SaturateToInt(int64_t{cl.mouseDy[cl.mouseIndex]} + dy);
}

void CL_JoystickEvent(int axis, int value, int) {
    if (axis < 0 || axis >= 6)
        Com_RaiseError(SEVERITY_DROP, "CL_JoystickEvent: bad axis %i", axis);
    cl.joystickAxes[axis] = value;
}

void CL_EnableUIMouse() {
    if (!uiMouseMode)
        ReleaseMouseButtons();
    uiMouseMode = true;
}

void CL_DisableUIMouse() { uiMouseMode = false; }

bool CL_UIMouseEnabled() { return uiMouseMode; }

void CL_GetUIMouseState(int *x, int *y, int *buttonBits) {
    if (x)
        *x = cl.cursorX;
    if (y)
        *y = cl.cursorY;
    if (buttonBits)
        *buttonBits = uiMouseMode ? cl.mouseButtons : 0;
}

void CL_SetUIMousePosition(int x, int y) { PlaceCursor(x, y); }

float *CL_GetCameraLook(int *cameraLookActive, int *centerView) {
    if (cameraLookActive)
        *cameraLookActive = buttons[IN_CAMERALOOK].active;
    if (centerView)
        *centerView = centerViewRequest;
    centerViewRequest = false;
    return cameraLook;
}

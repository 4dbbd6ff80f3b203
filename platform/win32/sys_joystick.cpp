// The joystick: buttons, stick directions and the hat become keys, the fifth and sixth axes move
// like a mouse. Polled once a frame.
#include "abi/key_numbers.h"
#include "compat/winmm/winmm_joystick.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/shared_math.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_input.h"

#include <algorithm>

namespace {

// Each frame a device reading is reduced to two bit sets, buttons and directions, and each is
// compared with the set kept from the last successful read, so a key event is posted only when a
// bit changes. Opening picks the device and clears both sets, and polling does nothing until an
// open has succeeded.
constexpr int DIRECTION_BITS = 16;
// At most 32 buttons: button i is key JOY1 + i, and past 32 the numbers would run into the MIDI
// keys and off the end of the client's 256 keys.
constexpr unsigned MAX_BUTTONS = 32;

// The key of each direction bit.
constexpr int DIRECTION_KEYS[DIRECTION_BITS] = {
    K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW,  // X below/above, Y below/above
    K_JOY16 + 0, K_JOY16 + 1, K_JOY16 + 2, K_JOY16 + 3, // Z below/above, R below/above
    K_JOY16 + 4, K_JOY16 + 5, K_JOY16 + 6, K_JOY16 + 7, // set by no axis
    K_JOY16 + 8, K_JOY16 + 9, K_JOY16 + 10, K_JOY16 + 11,  // hat forward, back, right, left
};

// The two old sets hold what the last successful read reported; they are the only record of which
// keys were posted as down.
struct JoystickState {
    bool active = false;
    unsigned id = 0;
    WmJoyCaps caps{};
    unsigned oldButtons = 0;
    unsigned oldDirections = 0;
};

JoystickState joy;
// Read every frame while the stick is active; kept from the open.
ConsoleVar *joy_threshold;
ConsoleVar *in_joyBallScale;
ConsoleVar *in_debugjoystick;

// Maps 0..65535 to about -1..1 with 32768 as zero: 0 gives -1, 49152 gives 0.5. The clamp holds a
// larger reading at 1.
float AxisValue(unsigned position) {
    float value = (static_cast<float>(position) - 32768.0f) / 32768.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

void PostKey(int key, bool down) { Sys_QueEvent(Sys_MessageTime(), SYSEV_KEY, key, down ? 1 : 0, 0, nullptr); }

}  // namespace

// Works only from its arguments, so it needs no open device. Axis n owns bits 2n (below) and 2n +
// 1 (above), and both comparisons are strict. With threshold 0.15, X at 27852 sets bit 0, X at
// 37684 sets bit 1, and 27853 to 37683 sets neither.
unsigned IN_JoystickDirections(const JoystickPosition &position, unsigned numAxes, bool hasHat, float threshold) {
    unsigned bits = 0;
    // Stopping at four axes leaves bits 8 to 11 clear and keeps the fifth and sixth axes for the
    // mouse motion.
    unsigned axes = std::min(numAxes, 4u);
    for (unsigned axis = 0; axis < axes; axis++) {
        float value = AxisValue(position.axes[axis]);
        if (value < -threshold)
            bits |= 1u << (axis * 2);
        if (value > threshold)
            bits |= 1u << (axis * 2 + 1);
    }
    if (hasHat) {
        // Only the four exact angles count; a diagonal such as 4500 sets no bit, which releases a
        // hat key held until then. Right is bit 14 and back bit 13, to match the key table.
        switch (position.pov) {
        case 0: bits |= 1u << 12; break;
        case 9000: bits |= 1u << 14; break;
        case 18000: bits |= 1u << 13; break;
        case 27000: bits |= 1u << 15; break;
        default: break;
        }
    }
    return bits;
}

void IN_OpenJoystick() {
    // Cleared first, so that every early return below leaves polling off.
    joy.active = false;
    joy_threshold = Cvar_Get("joy_threshold", "0.15", CVF_SAVED);
    in_joyBallScale = Cvar_Get("in_joyBallScale", "0.02", CVF_SAVED);
    in_debugjoystick = Cvar_Get("in_debugjoystick", "0", CVF_SCRATCH);
    if (Cvar_Get("in_joystick", "0", CVF_SAVED | CVF_LATCHED)->integer == 0) {
        Com_Print("Joystick is not active.\n");
        return;
    }
    unsigned devices = Wm_JoyGetNumDevs();
    if (devices == 0) {
        Com_Print("joystick not found -- driver not present\n");
        return;
    }
    unsigned lastError = WM_JOYERR_UNPLUGGED;
    bool found = false;
    // The first device that answers a position read is used; later ones are not tried.
    for (unsigned id = 0; id < devices; id++) {
        WmJoyInfoEx info{};
        info.flags = WM_JOY_RETURNALL;
        lastError = Wm_JoyGetPosEx(id, &info);
        if (lastError == WM_JOYERR_NOERROR) {
            joy.id = id;
            found = true;
            break;
        }
    }
    if (!found) {
        Com_Print("joystick not found -- no valid joysticks (%x)\n", lastError);
        return;
    }
    unsigned result = Wm_JoyGetDevCaps(joy.id, &joy.caps);
    if (result != WM_JOYERR_NOERROR) {
        Com_Print("joystick not found -- invalid joystick capabilities (%x)\n", result);
        return;
    }
    Com_Print("Joystick found.\n");
    Com_Print("Pname: %s\n", joy.caps.name);
    Com_Print("OemVxD: %s\n", joy.caps.oemVxD);
    Com_Print("RegKey: %s\n", joy.caps.regKey);
    Com_Print("Numbuttons: %i / %i\n", joy.caps.numButtons, joy.caps.maxButtons);
    Com_Print("Axis: %i / %i\n", joy.caps.numAxes, joy.caps.maxAxes);
    Com_Print("Caps: 0x%x\n", joy.caps.caps);
    Com_Print((joy.caps.caps & WM_JOYCAPS_HASPOV) ? "HASPOV\n" : "no POV\n");
    // With both sets empty, a button already held at the open is posted as a press by the first
    // poll.
    joy.oldButtons = 0;
    joy.oldDirections = 0;
    joy.active = true;
}

void IN_PollJoystick() {
    if (!joy.active)
        return;
    WmJoyInfoEx info{};
    info.flags = WM_JOY_RETURNALL;
    // A failed read leaves the old sets alone, so the next successful one posts whatever changed
    // in between.
    if (Wm_JoyGetPosEx(joy.id, &info) != WM_JOYERR_NOERROR)
        return;
    JoystickPosition position{{info.xpos, info.ypos, info.zpos, info.rpos, info.upos, info.vpos}, info.buttons, info.pov};

    if (in_debugjoystick->integer) {
        Com_Print("%8x %5i %5.2f %5.2f %5.2f %5.2f %6i %6i\n", info.buttons, info.pov, AxisValue(info.xpos),
                  AxisValue(info.ypos), AxisValue(info.zpos), AxisValue(info.rpos),
                  static_cast<int>(info.upos) - 32768, static_cast<int>(info.vpos) - 32768);
    }

    // The cap also keeps the shift below inside 32 bits.
    unsigned buttons = std::min(joy.caps.numButtons, MAX_BUTTONS);
    for (unsigned i = 0; i < buttons; i++) {
        unsigned bit = 1u << i;
        if ((info.buttons & bit) != (joy.oldButtons & bit))
            PostKey(K_JOY1 + static_cast<int>(i), (info.buttons & bit) != 0);
    }
    joy.oldButtons = info.buttons;

    float threshold = joy_threshold->value;
    unsigned directions =
        IN_JoystickDirections(position, joy.caps.numAxes, (joy.caps.caps & WM_JOYCAPS_HASPOV) != 0, threshold);
    for (int i = 0; i < DIRECTION_BITS; i++) {
        unsigned bit = 1u << i;
        if ((directions & bit) != (joy.oldDirections & bit))
            PostKey(DIRECTION_KEYS[i], (directions & bit) != 0);
    }
    joy.oldDirections = directions;

    // The offset from the centre is posted every frame, not its change, so a stick held over keeps
    // moving the mouse. With scale 0.02, a position of 33768 gives 20 a frame, while an offset of
    // 49 truncates to 0.
    if (joy.caps.numAxes >= 6) {
        float scale = in_joyBallScale->value;
        // The scale is a setting: the motion is held inside the int range, a NaN scale moves nothing.
        int dx = Math_TruncateToInt((static_cast<float>(info.upos) - 32768.0f) * scale);
        int dy = Math_TruncateToInt((static_cast<float>(info.vpos) - 32768.0f) * scale);
        if (dx != 0 || dy != 0)
            Sys_QueEvent(0, SYSEV_MOUSE, dx, dy, 0, nullptr);
    }
}

// The device number and capabilities stay as they were; the next successful open replaces them.
void IN_CloseJoystick() {
    joy.active = false;
    joy.oldButtons = 0;
    joy.oldDirections = 0;
}

JoystickInputState IN_JoystickState() {
    return {joy.active, joy.id, joy.caps.numButtons, joy.caps.numAxes, joy.caps.caps, joy.oldButtons, joy.oldDirections};
}

// Fuzz target for the client's mouse and joystick input as a journal hands it over: motion and
// axis events, and the move command built from them each frame, under arbitrary movement
// settings. The cursor must stay on its 640 by 480 screen and every view angle finite and within
// one turn; a sanitizer report (an overflowed sum, an out-of-range conversion) is a finding.
//
// Input: a header of ten little-endian floats (sensitivity, cl_mouseAccel, m_yaw, m_pitch,
// m_side, m_forward, m_up, cl_yawspeed, cl_pitchspeed, cl_anglespeedkey), an int of flags (bit 0
// m_filter, 1 freelook, 2 +strafe, 3 +mlook, 4 +cameralook, 5 +speed, 6 the menus' mouse mode,
// bits 8-9 cl_debugMove) and the first move command number; then journal records of 24 bytes
// (time, type, value, value2, data length, 0), each followed by its data, which is skipped:
//   SYSEV_MOUSE          motion (value, value2)
//   SYSEV_JOYSTICK_AXIS  axis value (0..5), position value2
//   SYSEV_CHAR           the menus' mouse mode on (odd value) or off
//   SYSEV_NONE           the end of a frame of (time mod 1000) ms: a move command is built
#include "client/client.h"
#include "client/client_testing.h"
#include "core/startup/events.h"
#include "fuzz/client_fuzz_common.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kSettings[] = {"sensitivity", "cl_mouseAccel", "m_yaw",       "m_pitch",
                                     "m_side",      "m_forward",     "m_up",        "cl_yawspeed",
                                     "cl_pitchspeed", "cl_anglespeedkey"};
constexpr int kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);
constexpr size_t kHeaderBytes = 4 * (kSettingCount + 2);
constexpr size_t kRecordBytes = 24;

uint32_t Word(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int Int(const uint8_t *p) { return static_cast<int>(Word(p)); }

void Check() {
    if (cl.cursorX < 0 || cl.cursorX > 640 || cl.cursorY < 0 || cl.cursorY > 480)
        abort();
    for (float angle : cl.viewangles)
        if (!std::isfinite(angle) || std::fabs(angle) >= 360.0f)
            abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_fuzz::Start([] {
        CL_RegisterInputCommands();
        for (const char *name : kSettings)
            Cvar_Get(name, "0", 0);
        Cvar_Get("m_filter", "0", 0);
        Cvar_Get("freelook", "0", 0);
        Cvar_Get("cl_run", "0", 0);
    });
    if (size < kHeaderBytes || size > 64 * 1024)
        return 0;
    for (int i = 0; i < kSettingCount; ++i) {
        uint32_t bits = Word(data + 4 * i);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        char text[48];
        std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
        Cvar_SetForced(kSettings[i], text);
    }
    int flags = Int(data + 4 * kSettingCount);
    Cvar_SetForced("m_filter", flags & 1 ? "1" : "0");
    Cvar_SetForced("freelook", flags & 2 ? "1" : "0");
    Cvar_SetForced("cl_debugMove", flags & 0x100 ? "1" : (flags & 0x200 ? "2" : "0"));

    std::memset(&cl, 0, sizeof(cl));
    cl.cmdNumber = Int(data + 4 * kSettingCount + 4);
    cls.state = CA_IN_GAME;
    cls.keyCatchers = 0;
    cls.driverInfo.width = 640;
    cls.driverInfo.height = 480;
    comFrameTime = 0;
    CL_ResetInput();
    const char *buttons[] = {"+strafe", "+mlook", "+cameralook", "+speed"};
    for (int b = 0; b < 4; ++b)
        if (flags & (4 << b))
            Cmd_RunLine(buttons[b]);
    if (flags & 0x40)
        CL_EnableUIMouse();

    for (size_t at = kHeaderBytes; at + kRecordBytes <= size;) {
        const uint8_t *record = data + at;
        int time = Int(record), type = Int(record + 4), value = Int(record + 8), value2 = Int(record + 12);
        int length = Int(record + 16);
        if (length < 0 || static_cast<size_t>(length) > size - at - kRecordBytes)
            break;
        at += kRecordBytes + static_cast<size_t>(length);
        switch (type) {
        case SYSEV_MOUSE:
            CL_MouseMotionEvent(value, value2, time);
            break;
        case SYSEV_JOYSTICK_AXIS:
            if (value >= 0 && value < 6)
                CL_JoystickEvent(value, value2, time);
            break;
        case SYSEV_CHAR:
            if (value & 1)
                CL_EnableUIMouse();
            else
                CL_DisableUIMouse();
            break;
        case SYSEV_NONE: {
            int msec = static_cast<int>(static_cast<uint32_t>(time) % 1000u);
            cls.frameTime = msec;
            comFrameTime += msec;
            CL_QueueMoveCommand();
            break;
        }
        default:
            break;
        }
        Check();
    }
    CL_DisableUIMouse();
    return 0;
}

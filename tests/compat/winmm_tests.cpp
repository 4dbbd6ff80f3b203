// The multimedia system stand-in's joystick and MIDI input as the platform layer calls them: the
// answers for a missing device, a bad number and a missing argument, which decide whether the
// platform leaves the joystick or MIDI off. No stick or MIDI port is assumed to exist.
#include "compat/winmm/winmm_joystick.h"
#include "compat/winmm/winmm_midi.h"
#include "compat/winmm/winmm_testing.h"

#include <gtest/gtest.h>

namespace {

void NoInput(WmMidiIn *, unsigned, uintptr_t, uintptr_t, uintptr_t) {}

TEST(Joystick, MissingSticksAndArgumentsAreRefusedAsTheMultimediaSystemDoes) {
    const unsigned beyond = Wm_JoyGetNumDevs() + 3;  // a slot no host stick fills
    WmJoyCaps caps{};
    WmJoyInfoEx info{};
    info.flags = WM_JOY_RETURNALL;
    EXPECT_EQ(Wm_JoyGetDevCaps(beyond, &caps), WM_JOYERR_PARMS);
    EXPECT_EQ(Wm_JoyGetDevCaps(0, nullptr), WM_JOYERR_PARMS);
    EXPECT_EQ(Wm_JoyGetPosEx(0, nullptr), WM_JOYERR_PARMS);
    const unsigned answer = Wm_JoyGetPosEx(beyond, &info);
    EXPECT_TRUE(answer == WM_JOYERR_UNPLUGGED || answer == WM_JOYERR_NODRIVER) << answer;
    Wm_JoyShutdown();
    // After shut-down the subsystem starts again on the next call.
    EXPECT_EQ(Wm_JoyGetDevCaps(beyond, &caps), WM_JOYERR_PARMS);
    Wm_JoyShutdown();
}

TEST(MidiIn, BadNumbersHandlesAndArgumentsGetTheirErrors) {
    const unsigned beyond = Wm_MidiInGetNumDevs();  // one past the last port
    WmMidiInCaps caps{};
    WmMidiIn *device = reinterpret_cast<WmMidiIn *>(1);
    struct Case {
        const char *call;
        unsigned answer, expected;
    };
    const Case cases[] = {
        {"GetDevCaps beyond", Wm_MidiInGetDevCaps(beyond, &caps), WM_MMSYSERR_BADDEVICEID},
        {"GetDevCaps without caps", Wm_MidiInGetDevCaps(0, nullptr), WM_MMSYSERR_ERROR},
        {"Open without callback", Wm_MidiInOpen(&device, 0, nullptr, 0), WM_MMSYSERR_ERROR},
        {"Open beyond", Wm_MidiInOpen(&device, beyond, NoInput, 0), WM_MMSYSERR_BADDEVICEID},
        {"Start without device", Wm_MidiInStart(nullptr), WM_MMSYSERR_INVALHANDLE},
        {"Close without device", Wm_MidiInClose(nullptr), WM_MMSYSERR_INVALHANDLE},
    };
    for (const Case &c : cases) EXPECT_EQ(c.answer, c.expected) << c.call;
    EXPECT_EQ(device, nullptr);  // a refused open leaves no device
}

}  // namespace

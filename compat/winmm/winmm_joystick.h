// Multimedia joystick stand-in: the joyGetNumDevs / joyGetDevCaps / joyGetPosEx services on SDL2
// joysticks. Positions come in the multimedia system's ranges: axes 0..65535 centred on 32768,
// a 32-bit button mask, the point-of-view hat in hundredths of a degree (0xFFFF centred).
//
// Implemented: the device count, capabilities (name, button and axis counts and maxima, the
//   capability bits of the Z, R, U and V axes and of the hat), positions of the first six axes,
//   the first 32 buttons and the first hat.
// Missing: the OEM driver and registry key names (empty: the host has neither), calibration,
//   capture windows and thresholds of the multimedia system, more than 32 buttons (a host stick
//   that has more reports 32), more than six axes or one hat.
#pragma once

#include <cstdint>

constexpr unsigned WM_JOYERR_NOERROR = 0;
constexpr unsigned WM_JOYERR_NODRIVER = 6;
constexpr unsigned WM_JOYERR_PARMS = 165;
constexpr unsigned WM_JOYERR_UNPLUGGED = 167;

constexpr unsigned WM_JOYCAPS_HASZ = 0x01;
constexpr unsigned WM_JOYCAPS_HASR = 0x02;
constexpr unsigned WM_JOYCAPS_HASU = 0x04;
constexpr unsigned WM_JOYCAPS_HASV = 0x08;
constexpr unsigned WM_JOYCAPS_HASPOV = 0x10;
constexpr unsigned WM_JOYCAPS_POV4DIR = 0x20;

constexpr unsigned WM_JOY_RETURNALL = 0xFF;
constexpr unsigned WM_JOY_POVCENTERED = 0xFFFF;
constexpr unsigned WM_JOY_MAX_BUTTONS = 32;
constexpr unsigned WM_JOY_MAX_AXES = 6;

struct WmJoyCaps {
    char name[32];
    char oemVxD[260];
    char regKey[32];
    unsigned numButtons;
    unsigned maxButtons;
    unsigned numAxes;
    unsigned maxAxes;
    unsigned caps;
};

struct WmJoyInfoEx {
    unsigned flags;  // what to return (WM_JOY_RETURNALL)
    unsigned xpos, ypos, zpos, rpos, upos, vpos;
    unsigned buttons;       // bit i: button i held
    unsigned buttonNumber;  // how many are held
    unsigned pov;
};

// Number of joystick slots the host offers (0: no driver).
unsigned Wm_JoyGetNumDevs();
unsigned Wm_JoyGetDevCaps(unsigned id, WmJoyCaps *caps);
unsigned Wm_JoyGetPosEx(unsigned id, WmJoyInfoEx *info);

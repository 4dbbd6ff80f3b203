// Test driver of the host's events: an offscreen SDL video and windows, pushed keyboard, text,
// mouse and window events, and virtual joysticks. Only this driver's source sees SDL; the
// suites speak in its own small vocabulary.
#pragma once

#include <string>

namespace input_test {

// Starts the host's video (the offscreen driver unless one is named) and joysticks once.
bool StartHost();
void *CreateHostWindow(int width, int height);
void DestroyHostWindow(void *window);
// Throws away every waiting host event.
void DrainHostEvents();

enum TestKey {
    TKEY_A,
    TKEY_C,
    TKEY_ESCAPE,
    TKEY_BACKSPACE,
    TKEY_TAB,
    TKEY_RETURN,
    TKEY_KP_ENTER,
    TKEY_SLASH,
    TKEY_KP_DIVIDE,
    TKEY_UP,
    TKEY_KP_8,
    TKEY_LEFT,
    TKEY_KP_4,
    TKEY_HOME,
    TKEY_KP_7,
    TKEY_DELETE,
    TKEY_KP_PERIOD,
    TKEY_PAUSE,
    TKEY_NUMLOCK,
    TKEY_F12,
    TKEY_LALT,
    TKEY_RCTRL,
    TKEY_SCROLLLOCK,
    TKEY_LGUI,
};
constexpr int TMOD_ALT = 1;
constexpr int TMOD_CTRL = 2;

void PushKey(void *window, TestKey key, bool down, int mods = 0);
void PushText(void *window, const std::string &utf8);
// button: 1 left, 2 middle, 3 right (the host's numbering).
void PushButton(void *window, int button, bool down, int x = 10, int y = 10);
void PushWheel(void *window, int x, int y, bool flipped = false);
void PushMotion(void *window, int xrel, int yrel, int x = 0, int y = 0);

enum TestWindowEvent { TWIN_FOCUS_GAINED, TWIN_FOCUS_LOST, TWIN_MINIMIZED, TWIN_RESTORED, TWIN_MOVED, TWIN_CLOSE };
void PushWindowEvent(void *window, TestWindowEvent kind, int data1 = 0, int data2 = 0);

// A virtual joystick; answers its device index, or -1.
int AttachJoystick(int axes, int buttons, int hats);
void DetachJoysticks();
// Axis values in the host's range (-32768..32767).
void SetJoystickAxis(int axis, int value);
void SetJoystickButton(int button, bool down);
enum TestHat { THAT_CENTRED = 0, THAT_UP = 1, THAT_RIGHT = 2, THAT_DOWN = 4, THAT_LEFT = 8 };
void SetJoystickHat(int hat, int value);

}  // namespace input_test

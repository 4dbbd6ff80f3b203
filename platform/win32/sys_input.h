// The input devices as one group (mouse, joystick, MIDI): start-up and shutdown, the mouse's
// capture and motion each frame, and the button and key events of all three.
//
// Console variables (created by IN_InitDevices, in this order): in_midi "0", in_midichannel "1",
// in_mididevice "0" (saved), the command midiinfo, in_mouse "1" (saved, latched: 0 no mouse,
// -1 the cursor held at the window's centre, any other value the buffered system mouse),
// in_joystick "0" (saved, latched), in_joyBallScale "0.02" (saved), in_debugjoystick "0"
// (scratch), joy_threshold "0.15" (saved).
#pragma once

#include <cstdint>

// [SECTION] The device group
void IN_InitDevices();
void IN_OpenDevices();
void IN_ShutdownDevices();
void IN_SetAppActive(bool active);
// Before every frame: polls the joystick, captures or releases the mouse and posts its motion.
void IN_RunFrame();
// The window's rectangle changed: release and capture the mouse again.
void IN_RecaptureMouse();
// Mouse buttons from the window procedure (bit 0 left, 1 right, 2 middle).
void IN_PostMouseButtons(int buttons);
// The pointer's place in the window (client pixels) from the window procedure's mouse messages,
// before the buttons of the same message.
void IN_PointerMoved(int x, int y);
// The in_restart command.
void IN_Restart_f();

// [SECTION] The menu cursor
// While the menus want the mouse it drives their cursor, and the cursor stands where the system
// pointer is: the pointer moves freely inside the window (held there and hidden; the menus draw
// their own arrow), and each place it takes becomes the motion that brings the cursor there, so
// that a pointer that jumps (a tablet, a touch screen, a remote desktop or a virtual machine's
// pointer) works as a mouse does. When something else moves the cursor (a warp by the menus, a
// new level), the pointer is put where the cursor went. Otherwise the mouse is held and its
// motion turns the view. The owner of the mouse mode answers the query; without one the mouse
// only ever turns the view.
struct MenuCursorSeam {
    // True while the menus want the mouse, with the cursor's place and the size of the screen it
    // moves on (pixels).
    bool (*Query)(int *x, int *y, int *screenWidth, int *screenHeight) = nullptr;
};
extern MenuCursorSeam menuCursorSeam;

// [SECTION] Joystick and MIDI
void IN_OpenJoystick();
void IN_PollJoystick();
// Stops polling until the next open (the device group's shutdown).
void IN_CloseJoystick();
void IN_OpenMidi();
void IN_CloseMidi();
// Called by the multimedia system on its own thread for every MIDI input message.
struct WmMidiIn;
void IN_MidiInputCallback(WmMidiIn *device, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
void IN_MidiInfo_f();
// Mirrors in_midichannel for the input thread (each frame and at open).
void IN_UpdateMidiChannel();

// Reads one joystick position into events; the poll's logic without the host (tests).
struct JoystickPosition {
    unsigned axes[6];  // X, Y, Z, R, U, V in 0..65535, centre 32768
    unsigned buttons;
    unsigned pov;      // hundredths of a degree, 0xFFFF centred
};
// Direction bits of a position (bits 0-7 from the axes against the threshold, 12-15 the hat).
unsigned IN_JoystickDirections(const JoystickPosition &position, unsigned numAxes, bool hasHat, float threshold);

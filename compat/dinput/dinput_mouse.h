// DirectInput stand-in: the system mouse as a buffered device on SDL's relative mouse mode.
// While the device is acquired the host cursor is hidden and held (relative mode), motion adds
// up for the immediate state, and button presses and releases are kept as buffered items with
// their host time stamps, as DirectInput keeps them for an exclusive foreground device.
//
// Implemented: creating the input object (version 0x0500) and the system mouse, its standard
//   data format, the cooperative level (the window is kept; exclusive foreground is the only
//   level relative mode offers), the buffer size, acquiring and unacquiring, buffered items of
//   buttons 0-2, the immediate state (X and Y motion, button bits).
// Missing: other devices (keyboard, joysticks), the wheel axis as an item, data formats other
//   than the standard mouse, force feedback, event notification handles. A host without
//   relative mouse mode (the offscreen and dummy drivers) fails to acquire with
//   DIERR_OTHERERROR, which the mouse code answers by falling back to the cursor.
#pragma once

#include <cstdint>

enum DIResult : int {
    DI_OK = 0,
    DIERR_OTHERERROR = 1,
    DIERR_INPUTLOST = 2,
    DIERR_NOTACQUIRED = 3,
    DIERR_INVALIDPARAM = 4,
    DIERR_NOTINITIALIZED = 5,
};

constexpr int DI_VERSION_5 = 0x0500;
constexpr unsigned DISCL_EXCLUSIVE = 0x1;
constexpr unsigned DISCL_FOREGROUND = 0x4;

// Offsets of the standard mouse format's fields, the item identities of buffered data.
enum DIMouseOffset : unsigned {
    DIMOFS_X = 0,
    DIMOFS_Y = 4,
    DIMOFS_Z = 8,
    DIMOFS_BUTTON0 = 12,
    DIMOFS_BUTTON1 = 13,
    DIMOFS_BUTTON2 = 14,
    DIMOFS_BUTTON3 = 15,
};

// The standard mouse's immediate state.
struct DIMouseState {
    int32_t lX;
    int32_t lY;
    int32_t lZ;
    uint8_t rgbButtons[4];  // bit 7 set while held
};

// One buffered item: what changed, its new value (bit 7 for a button held), the host time.
struct DIDeviceItem {
    unsigned offset;
    unsigned data;
    unsigned timeStamp;  // host ticks (ms), on the window messages' base
    unsigned sequence;
};

struct DIObject;
struct DIDevice;

// Creates the input object; fails without a host event system.
DIResult DI_Create(int version, DIObject **object);
void DI_ReleaseObject(DIObject *object);
DIResult DI_CreateSystemMouse(DIObject *object, DIDevice **device);
void DI_ReleaseDevice(DIDevice *device);
DIResult DI_SetMouseDataFormat(DIDevice *device);
// hostWindow: the window the renderer made (may be null until it exists; acquiring needs one).
DIResult DI_SetCooperativeLevel(DIDevice *device, void *hostWindow, unsigned flags);
DIResult DI_SetBufferSize(DIDevice *device, int items);
DIResult DI_Acquire(DIDevice *device);
DIResult DI_Unacquire(DIDevice *device);
bool DI_IsAcquired(const DIDevice *device);
// Takes up to *count buffered items (*count is set to the number taken).
DIResult DI_GetDeviceData(DIDevice *device, DIDeviceItem *items, int *count);
// The motion since the last read and the buttons held.
DIResult DI_GetDeviceState(DIDevice *device, DIMouseState *state);

// The input device group and the mouse: the buffered system mouse (relative motion while the
// window holds it) or the cursor kept at the window's centre, captured only while the program
// is active; while the menus want the mouse, the pointer's place in the window instead.
#include "platform/win32/sys_input.h"

#include "abi/key_numbers.h"
#include "compat/dinput/dinput_mouse.h"
#include "compat/win32/win32_messages.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_math.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_clock.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_wndproc.h"

#include <algorithm>

MenuCursorSeam menuCursorSeam;

namespace {

constexpr int DI_BUFFER_ITEMS = 16;  // buffered mouse items kept between frames
constexpr int MOUSE_BUTTONS = 3;

struct MouseState {
    bool initialised = false;
    bool active = false;
    int oldButtons = 0;
    int centreX = 0;
    int centreY = 0;
    DIObject *object = nullptr;
    DIDevice *device = nullptr;
    bool appActive = false;
    // Captured for the menu cursor (the pointer's place), not for the view (motion).
    bool menuPointer = false;
    // Where the motion posted for the menu cursor leaves it (screen pixels); unknown until the
    // first frame in the mode has put the pointer on the cursor.
    bool cursorKnown = false;
    int cursorX = 0;
    int cursorY = 0;
};

MouseState mouse;

ConsoleVar *in_mouse;
ConsoleVar *in_joystick;

// The host time of a buffered item, moved onto the system timer's base.
int ItemTime(unsigned stamp) {
    unsigned age = W32_TicksNow() - stamp;
    if (age > 60000u)
        age = 0;
    return Msec_Add(Sys_SystemTimer(), -static_cast<int>(age));
}

void CloseDirectInput() {
    if (mouse.device) {
        DI_ReleaseDevice(mouse.device);
        mouse.device = nullptr;
    }
    if (mouse.object) {
        DI_ReleaseObject(mouse.object);
        mouse.object = nullptr;
    }
}

bool OpenDirectInput() {
    Com_Print("Initializing DirectInput...\n");
    CloseDirectInput();
    if (DI_Create(DI_VERSION_5, &mouse.object) != DI_OK) {
        Com_Print("iDirectInputCreate failed\n");
        return false;
    }
    if (DI_CreateSystemMouse(mouse.object, &mouse.device) != DI_OK) {
        Com_Print("Couldn't open DI mouse device\n");
        CloseDirectInput();
        return false;
    }
    if (DI_SetMouseDataFormat(mouse.device) != DI_OK) {
        Com_Print("Couldn't set DI mouse format\n");
        CloseDirectInput();
        return false;
    }
    if (DI_SetCooperativeLevel(mouse.device, W32_HostWindow(Sys_GameWindow()), DISCL_EXCLUSIVE | DISCL_FOREGROUND) !=
        DI_OK) {
        Com_Print("Couldn't set DI coop level\n");
        CloseDirectInput();
        return false;
    }
    if (DI_SetBufferSize(mouse.device, DI_BUFFER_ITEMS) != DI_OK) {
        Com_Print("Couldn't set DI buffersize\n");
        CloseDirectInput();
        return false;
    }
    // Stale data from before the device was opened is thrown away.
    for (int i = 0; i < 2; i++) {
        DIDeviceItem items[DI_BUFFER_ITEMS];
        int count = DI_BUFFER_ITEMS;
        DI_GetDeviceData(mouse.device, items, &count);
    }
    Com_Print("DirectInput initialized.\n");
    return true;
}

void OpenMouse() {
    mouse.initialised = false;
    mouse.oldButtons = 0;
    if (in_mouse->integer == 0) {
        Com_Print("Mouse control not active.\n");
        return;
    }
    mouse.initialised = true;
    if (in_mouse->integer == -1) {
        Com_Print("Skipping check for DirectInput\n");
        return;
    }
    if (!OpenDirectInput())
        Com_Print("Falling back to Win32 mouse support...\n");
}

bool AcquireDirectInput() {
    DI_SetCooperativeLevel(mouse.device, W32_HostWindow(Sys_GameWindow()), DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    return DI_Acquire(mouse.device) == DI_OK;
}

// For the menu cursor the pointer is held in the window but moves freely there (the buffered
// device is not acquired and the cursor is not kept at the centre); for the view it is held as
// the mode of in_mouse says.
void ActivateMouse(bool menuPointer) {
    if (in_mouse->integer == 0) {
        mouse.active = false;
        return;
    }
    if (mouse.active)
        return;
    // Without the game window there is nothing to hold the mouse in; capture waits for it.
    W32WindowHandle window = Sys_GameWindow();
    int rect[4];
    if (!window || !W32_GetWindowRect(window, rect))
        return;
    mouse.active = true;
    mouse.menuPointer = menuPointer;
    mouse.cursorKnown = false;
    if (menuPointer) {
        W32_SetCapture(window);
        W32_ClipCursor(window);
        W32_ShowCursor(false);
        return;
    }

    if (mouse.device && !AcquireDirectInput()) {
        if (!(OpenDirectInput() && AcquireDirectInput())) {
            Com_Print("Falling back to Win32 mouse support...\n");
            Cvar_SetForced("in_mouse", "-1");
            CloseDirectInput();
        }
    }

    int screenWidth = 0, screenHeight = 0;
    W32_GetScreenSize(&screenWidth, &screenHeight);
    rect[0] = std::max(rect[0], 0);
    rect[1] = std::max(rect[1], 0);
    rect[2] = std::min(rect[2], screenWidth - 1);
    rect[3] = std::min(rect[3], screenHeight - 1);
    mouse.centreX = (rect[0] + rect[2]) / 2;
    mouse.centreY = (rect[1] + rect[3]) / 2;
    W32_SetCursorPos(mouse.centreX, mouse.centreY);
    W32_SetCapture(window);
    W32_ClipCursor(window);
    W32_ShowCursor(false);
}

void DeactivateMouse() {
    if (!mouse.active)
        return;
    mouse.active = false;
    if (mouse.device)
        DI_Unacquire(mouse.device);
    W32_ClipCursor(nullptr);
    W32_ReleaseCapture();
    W32_ShowCursor(true);
}

void ReadDirectInput(int *dx, int *dy) {
    for (;;) {
        DIDeviceItem item;
        int count = 1;
        if (DI_GetDeviceData(mouse.device, &item, &count) != DI_OK || count == 0)
            break;
        if (item.offset >= DIMOFS_BUTTON0 && item.offset <= DIMOFS_BUTTON2) {
            int button = static_cast<int>(item.offset - DIMOFS_BUTTON0);
            Sys_QueEvent(ItemTime(item.timeStamp), SYSEV_KEY, K_MOUSE1 + button, (item.data & 0x80) ? 1 : 0, 0,
                         nullptr);
        }
    }
    DIMouseState state{};
    DIResult result = DI_GetDeviceState(mouse.device, &state);
    if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
        DI_Acquire(mouse.device);
        *dx = *dy = 0;
        return;
    }
    if (result != DI_OK) {
        *dx = *dy = 0;
        return;
    }
    *dx = state.lX;
    *dy = state.lY;
}

void PostMouseMotion() {
    if (!mouse.active || mouse.menuPointer)
        return;
    int dx = 0, dy = 0;
    if (mouse.device) {
        ReadDirectInput(&dx, &dy);
    } else {
        int x = 0, y = 0;
        W32_GetCursorPos(&x, &y);
        W32_SetCursorPos(mouse.centreX, mouse.centreY);
        dx = Math_SaturateToInt(int64_t{x} - mouse.centreX);
        dy = Math_SaturateToInt(int64_t{y} - mouse.centreY);
    }
    if (dx != 0 || dy != 0)
        Sys_QueEvent(0, SYSEV_MOUSE, dx, dy, 0, nullptr);
}

// [SECTION] the menu cursor

struct MenuCursor {
    int x, y, screenWidth, screenHeight;
};

bool QueryMenuCursor(MenuCursor *cursor) {
    return menuCursorSeam.Query &&
           menuCursorSeam.Query(&cursor->x, &cursor->y, &cursor->screenWidth, &cursor->screenHeight) &&
           cursor->screenWidth > 0 && cursor->screenHeight > 0;
}

// The game window's client size; false without the window.
bool WindowSize(int *width, int *height) {
    int rect[4];
    W32WindowHandle window = Sys_GameWindow();
    if (!window || !W32_GetWindowRect(window, rect) || rect[2] <= rect[0] || rect[3] <= rect[1])
        return false;
    *width = rect[2] - rect[0];
    *height = rect[3] - rect[1];
    return true;
}

// Puts the system pointer on the menu cursor: the window's pixels may be more or fewer than the
// screen's the cursor moves on (a stretched mode).
void PointerToCursor(const MenuCursor &cursor) {
    int rect[4], width = 0, height = 0;
    if (!WindowSize(&width, &height) || !W32_GetWindowRect(Sys_GameWindow(), rect))
        return;
    W32_SetCursorPos(rect[0] + cursor.x * width / cursor.screenWidth,
                     rect[1] + cursor.y * height / cursor.screenHeight);
}

// The motion that brings the menu cursor from where the posted motion left it to the pointer.
void CursorToPointer(int windowX, int windowY, const MenuCursor &cursor) {
    int width = 0, height = 0;
    if (!WindowSize(&width, &height))
        return;
    int x = std::clamp(windowX * cursor.screenWidth / width, 0, cursor.screenWidth - 1);
    int y = std::clamp(windowY * cursor.screenHeight / height, 0, cursor.screenHeight - 1);
    int dx = x - mouse.cursorX, dy = y - mouse.cursorY;
    mouse.cursorX = x;
    mouse.cursorY = y;
    if (dx != 0 || dy != 0)
        Sys_QueEvent(0, SYSEV_MOUSE, dx, dy, 0, nullptr);
}

// Each frame for the menu cursor: every motion posted before has been taken, so the cursor stands
// where that motion left it unless something else moved it; then the pointer follows it.
void FollowMenuCursor(const MenuCursor &cursor) {
    if (mouse.cursorKnown && cursor.x == mouse.cursorX && cursor.y == mouse.cursorY)
        return;
    PointerToCursor(cursor);
    mouse.cursorKnown = true;
    mouse.cursorX = cursor.x;
    mouse.cursorY = cursor.y;
}

}  // namespace

void IN_InitDevices() {
    Cvar_Get("in_midi", "0", CVF_SAVED);
    Cvar_Get("in_midichannel", "1", CVF_SAVED);
    Cvar_Get("in_mididevice", "0", CVF_SAVED);
    Cmd_AddCommand("midiinfo", IN_MidiInfo_f);
    in_mouse = Cvar_Get("in_mouse", "1", CVF_SAVED | CVF_LATCHED);
    in_joystick = Cvar_Get("in_joystick", "0", CVF_SAVED | CVF_LATCHED);
    Cvar_Get("in_joyBallScale", "0.02", CVF_SAVED);
    Cvar_Get("in_debugjoystick", "0", CVF_SCRATCH);
    Cvar_Get("joy_threshold", "0.15", CVF_SAVED);
    IN_OpenDevices();
}

void IN_OpenDevices() {
    Com_Print("\n------- Input Initialization -------\n");
    OpenMouse();
    IN_OpenJoystick();
    IN_OpenMidi();
    Com_Print("------------------------------------\n");
    in_mouse->modified = 0;
    in_joystick->modified = 0;
}

void IN_ShutdownDevices() {
    DeactivateMouse();
    mouse.initialised = false;
    CloseDirectInput();
    IN_CloseJoystick();
    IN_CloseMidi();
    Cmd_DropCommand("midiinfo");
}

void IN_Restart_f() {
    IN_ShutdownDevices();
    IN_InitDevices();
}

void IN_SetAppActive(bool active) {
    mouse.appActive = active;
    if (!active)
        DeactivateMouse();
}

void IN_RunFrame() {
    IN_UpdateMidiChannel();
    IN_PollJoystick();
    if (!mouse.initialised)
        return;
    if (!mouse.appActive) {
        DeactivateMouse();
        return;
    }
    MenuCursor cursor{};
    bool menuPointer = QueryMenuCursor(&cursor);
    // The menus came or went: the mouse is held again the other way.
    if (mouse.active && mouse.menuPointer != menuPointer)
        DeactivateMouse();
    ActivateMouse(menuPointer);
    if (mouse.active && menuPointer)
        FollowMenuCursor(cursor);
    PostMouseMotion();
}

void IN_RecaptureMouse() {
    if (mouse.initialised && in_mouse && in_mouse->integer != 0 && mouse.active) {
        DeactivateMouse();
        ActivateMouse(mouse.menuPointer);
    }
}

void IN_PointerMoved(int x, int y) {
    MenuCursor cursor{};
    // Held for the view, or the menus left within this frame: the motion turns the view.
    if (!mouse.initialised || !mouse.active || !mouse.menuPointer || !mouse.cursorKnown || !QueryMenuCursor(&cursor))
        return;
    CursorToPointer(x, y, cursor);
}

void IN_PostMouseButtons(int buttons) {
    if (!mouse.initialised)
        return;
    // The held buffered mouse delivers its own button items; window messages for the same
    // presses must not post them twice.
    if (mouse.device && DI_IsAcquired(mouse.device))
        return;
    for (int i = 0; i < MOUSE_BUTTONS; i++) {
        int bit = 1 << i;
        if ((buttons & bit) != (mouse.oldButtons & bit))
            Sys_QueEvent(Sys_MessageTime(), SYSEV_KEY, K_MOUSE1 + i, (buttons & bit) ? 1 : 0, 0, nullptr);
    }
    mouse.oldButtons = buttons;
}

MouseInputState IN_MouseState() {
    return {mouse.initialised, mouse.active, mouse.device != nullptr, mouse.oldButtons};
}

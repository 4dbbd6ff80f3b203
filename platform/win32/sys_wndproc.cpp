// The game window procedure, its scan-code table and the activation rules.
#include "platform/win32/sys_wndproc.h"

#include "abi/key_numbers.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_client.h"
#include "core/text/msec_clock.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_clock.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_input.h"

#include <cstdint>
#include <cstdio>

namespace {

// Key numbers by set-1 scan code, 16 a row.
constexpr unsigned char SCAN_TO_KEY[128] = {
    0, K_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', K_BACKSPACE, K_TAB,  // 0x00
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', K_ENTER, K_CTRL, 'a', 's',         // 0x10
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', K_SHIFT, '\\', 'z', 'x', 'c', 'v',          // 0x20
    'b', 'n', 'm', ',', '.', '/', K_SHIFT, '*', K_ALT, K_SPACE, K_CAPSLOCK, K_F1, K_F1 + 1, K_F1 + 2,
    K_F1 + 3, K_F1 + 4,                                                                           // 0x30
    K_F1 + 5, K_F1 + 6, K_F1 + 7, K_F1 + 8, K_F1 + 9, K_PAUSE, 0, K_HOME, K_UPARROW, K_PGUP, K_KP_MINUS,
    K_LEFTARROW, K_KP_5, K_RIGHTARROW, K_KP_PLUS, K_END,                                          // 0x40
    K_DOWNARROW, K_PGDN, K_INS, K_DEL, 0, 0, 0, K_F11, K_F12, 0, 0, 0, 0, 0, 0, 0,                // 0x50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                               // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                               // 0x70
};

// Keys whose number changes with the extended flag: extended keys of the keypad get their own
// numbers, and so do the keypad's arrow and editing keys, which send no extended flag.
struct KeyRemap {
    int from;
    int to;
};
constexpr KeyRemap EXTENDED_REMAP[] = {
    {K_ENTER, K_KP_ENTER},
    {'/', K_KP_SLASH},
    {K_PAUSE, K_KP_NUMLOCK},
};
// Reached only without the extended flag, so the separate arrow and editing keys, which do send
// it, keep the plain numbers from SCAN_TO_KEY.
constexpr KeyRemap KEYPAD_REMAP[] = {
    {K_UPARROW, K_KP_UPARROW},    {K_DOWNARROW, K_KP_DOWNARROW}, {K_LEFTARROW, K_KP_LEFTARROW},
    {K_RIGHTARROW, K_KP_RIGHTARROW}, {K_INS, K_KP_INS},          {K_DEL, K_KP_DEL},
    {K_PGDN, K_KP_PGDN},          {K_PGUP, K_KP_PGUP},           {K_HOME, K_KP_HOME},
    {K_END, K_KP_END},
};

// Everything the window procedure remembers between messages. Sys_ResetWindowState replaces it as
// a whole, so a new field returns to its default there unless it is carried over by hand.
struct WindowState {
    W32WindowHandle window = nullptr;
    bool appActive = false;
    bool minimised = false;
    bool altTabBlocked = false;
    unsigned autoPlayMessage = 0;  // registered on the first message seen
    unsigned wheelRollMessage = 0; // registered on window creation
};

WindowState state;

void DefaultFrameOffset(W32WindowHandle window, int *left, int *top) { W32_GetFrameOffset(window, left, top); }
void DefaultMinimize(W32WindowHandle window) { W32_MinimizeWindow(window); }
void DefaultRestoreAndRaise(W32WindowHandle window) { W32_RestoreAndRaiseWindow(window); }
void DefaultBlockSystemKeys(bool blocked) { W32_SetScreenSaverBlocked(blocked); }

// A variable that does not exist counts as off, so this may be asked before OnCreate has
// registered r_fullscreen.
bool CvarSet(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var && var->integer != 0;
}

// The event carries the time kept by Sys_NoteMessageTime, which therefore has to run before any
// key of the same message is posted.
void PostKey(int key, bool down) { Sys_QueEvent(Sys_MessageTime(), SYSEV_KEY, key, down ? 1 : 0, 0, nullptr); }

// A notch has no release of its own, so press and release are queued together. Only the sign of
// the delta counts: 240 gives one pair, just as 120 does.
void PostWheel(int delta) {
    // A wheel message without vertical motion (a sideways tilt) is no notch at all.
    if (delta == 0)
        return;
    int key = delta > 0 ? K_MWHEELUP : K_MWHEELDOWN;
    PostKey(key, true);
    PostKey(key, false);
}

// Packs the held buttons into one number: left 1, right 2, middle 4, so left and middle together
// give 5.
int MouseButtonBits(W32WParam keyState) {
    int bits = 0;
    if (keyState & W32_MK_LBUTTON)
        bits |= 1;
    if (keyState & W32_MK_RBUTTON)
        bits |= 2;
    if (keyState & W32_MK_MBUTTON)
        bits |= 4;
    return bits;
}

// The variables are registered before they are read, so r_fullscreen has a value by the time the
// Alt+Tab rule is chosen. A set developer variable wins over fullscreen and leaves Alt+Tab free.
void OnCreate(W32WindowHandle window) {
    state.window = window;
    Cvar_Get("vid_xpos", "3", CVF_SAVED);
    Cvar_Get("vid_ypos", "22", CVF_SAVED);
    Cvar_Get("r_fullscreen", "1", CVF_SAVED | CVF_LATCHED);
    Cvar_Get("r_stipplelines", "1", CVF_SAVED);
    state.wheelRollMessage = W32_RegisterWindowMessage("MSWHEEL_ROLLMSG");
    if (CvarSet("developer"))
        Sys_AllowAltTab();
    else if (CvarSet("r_fullscreen"))
        Sys_BlockAltTab();
    else
        Sys_AllowAltTab();
}

// Stores the place of a windowed game; fullscreen moves are ignored so that they do not overwrite
// it. The coordinates are signed 16-bit words, since a window can lie left of or above the origin:
// a low word of 0xFFF6 is -10, and a frame offset of -3 makes it -13.
void OnMove(W32WindowHandle window, W32LParam lParam) {
    if (CvarSet("r_fullscreen"))
        return;
    int left = 0, top = 0;
    windowOpsSeam.FrameOffset(window, &left, &top);
    char number[32];
    std::snprintf(number, sizeof(number), "%d", W32_SignedLowWord(static_cast<W32WParam>(lParam)) + left);
    ConsoleVar *x = Cvar_SetForced("vid_xpos", number);
    std::snprintf(number, sizeof(number), "%d", W32_SignedHighWord(static_cast<W32WParam>(lParam)) + top);
    ConsoleVar *y = Cvar_SetForced("vid_ypos", number);
    // The window is already at this place, so the change marks are cleared and code testing them
    // does not take the move for a request.
    if (x)
        x->modified = 0;
    if (y)
        y->modified = 0;
    if (state.appActive)
        IN_SetAppActive(true);
}

// Alt+Enter: answers true when it was handled (no key reaches the client).
bool OnAltEnter() {
    // The answer is true even when r_fullscreen does not exist, so Alt+Enter never reaches the key
    // queue or the default procedure.
    ConsoleVar *fullscreen = Cvar_Lookup("r_fullscreen");
    if (fullscreen) {
        Cvar_SetForced("r_fullscreen", fullscreen->integer == 0 ? "1" : "0");
        // Appended rather than run here, so the restart does not happen inside the window
        // procedure that is still handling this key.
        Cbuf_ExecuteText(WHEN_APPEND, "vid_restart\n");
    }
    return true;
}

constexpr WindowOpsSeam kWindowOpsSeamDefaults = {
    .FrameOffset = DefaultFrameOffset,
    .Minimize = DefaultMinimize,
    .RestoreAndRaise = DefaultRestoreAndRaise,
    .BlockSystemKeys = DefaultBlockSystemKeys,
};

}  // namespace

WindowOpsSeam windowOpsSeam = kWindowOpsSeamDefaults;

void WindowOpsSeam_Reset() { windowOpsSeam = kWindowOpsSeamDefaults; }

// Takes the scan code from bits 16 to 23 and the extended flag from bit 24. For example 0x011C0000
// is scan 0x1C with the flag, so K_ENTER becomes K_KP_ENTER, while 0x00480000 is scan 0x48 without
// it, so K_UPARROW becomes K_KP_UPARROW.
int Sys_KeyFromScanCode(int lParam) {
    int scan = (lParam >> 16) & 0xFF;
    // The mask lets values up to 255 through, but the table ends at 127.
    if (scan > 127)
        return 0;
    int key = SCAN_TO_KEY[scan];
    bool extended = (lParam & (1 << 24)) != 0;
    if (extended) {
        for (const KeyRemap &remap : EXTENDED_REMAP) {
            if (key == remap.from)
                return remap.to;
        }
    } else {
        for (const KeyRemap &remap : KEYPAD_REMAP) {
            if (key == remap.from)
                return remap.to;
        }
    }
    return key;
}

// Active but minimised is treated as inactive. Keys are released on every change, because the
// key-up of a key held while focus moves goes to another window and the key would stay down.
void Sys_OnActivate(bool active, bool minimised) {
    state.minimised = minimised;
    clientSeam.ReleaseAllKeys();
    if (!active || minimised) {
        state.appActive = false;
        IN_SetAppActive(false);
        // Only a fullscreen window is minimised on losing focus; a windowed one stays where it is.
        if (CvarSet("r_fullscreen") && state.window)
            windowOpsSeam.Minimize(state.window);
    } else {
        state.appActive = true;
        IN_SetAppActive(true);
        if (state.window)
            windowOpsSeam.RestoreAndRaise(state.window);
    }
}

// The flag makes repeated calls harmless: the seam is called only when the state really changes,
// and Sys_AllowAltTab mirrors this.
void Sys_BlockAltTab() {
    if (state.altTabBlocked)
        return;
    windowOpsSeam.BlockSystemKeys(true);
    state.altTabBlocked = true;
}

void Sys_AllowAltTab() {
    if (!state.altTabBlocked)
        return;
    windowOpsSeam.BlockSystemKeys(false);
    state.altTabBlocked = false;
}

W32Result Sys_MainWindowProc(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam) {
    if (state.autoPlayMessage == 0)
        state.autoPlayMessage = W32_RegisterWindowMessage("QueryCancelAutoPlay");
    if (message == state.autoPlayMessage)
        return 1;  // refuse the system's autoplay of an inserted disc
    // Done ahead of the dispatch, since the events queued below are stamped with this time.
    Sys_NoteMessageTime();

    // The number is 0 until OnCreate registers it, and without the first test a message numbered 0
    // would be taken for a wheel roll. Here the whole wParam is the delta, unlike
    // W32_WM_MOUSEWHEEL, which keeps it in the high word.
    if (state.wheelRollMessage != 0 && message == state.wheelRollMessage) {
        PostWheel(static_cast<int>(static_cast<std::intptr_t>(wParam)));
        return W32_DefWindowProc(window, message, wParam, lParam);
    }

    switch (message) {
    case W32_WM_CREATE:
        OnCreate(window);
        break;
    case W32_WM_DESTROY:
        state.window = nullptr;
        if (CvarSet("r_fullscreen"))
            Sys_AllowAltTab();
        break;
    case W32_WM_MOVE:
        OnMove(window, lParam);
        break;
    case W32_WM_ACTIVATE:
        // The low word is zero when the window is losing activation, and the high word is nonzero
        // when it is minimised.
        Sys_OnActivate(W32_LowWord(wParam) != 0, W32_HighWord(wParam) != 0);
        break;
    case W32_WM_CLOSE:
        // A line of its own: text already held, or a console line appended in the same frame,
        // would otherwise run together with it ("quitecho ...") and the program would go on.
        Cbuf_ExecuteText(WHEN_APPEND, "\nquit\n");
        break;
    case W32_WM_SYSKEYDOWN:
        if (wParam == W32_VK_RETURN && OnAltEnter())
            return 0;
        [[fallthrough]];
    case W32_WM_KEYDOWN:
        PostKey(Sys_KeyFromScanCode(static_cast<int>(lParam)), true);
        break;
    case W32_WM_KEYUP:
    case W32_WM_SYSKEYUP:
        PostKey(Sys_KeyFromScanCode(static_cast<int>(lParam)), false);
        break;
    case W32_WM_CHAR:
        Sys_QueEvent(Sys_MessageTime(), SYSEV_CHAR, static_cast<int>(wParam & 0xFF), 0, 0, nullptr);
        break;
    case W32_WM_SYSCOMMAND: {
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing.
        unsigned command = static_cast<unsigned>(wParam) & 0xFFF0;
        // Answering here keeps the default procedure from starting the screen saver or opening the
        // window menu from the keyboard.
        if (command == W32_SC_SCREENSAVE || command == W32_SC_KEYMENU)
            return 0;
        break;
    }
    // Moves and button messages share one path because wParam holds the state of all buttons each
    // time, not just the one that changed.
    case W32_WM_MOUSEMOVE:
    case W32_WM_LBUTTONDOWN:
    case W32_WM_LBUTTONUP:
    case W32_WM_RBUTTONDOWN:
    case W32_WM_RBUTTONUP:
    case W32_WM_MBUTTONDOWN:
    case W32_WM_MBUTTONUP:
        // The place first: a press lands where the pointer was when it went down.
        IN_PointerMoved(W32_SignedLowWord(static_cast<uintptr_t>(lParam)),
                        W32_SignedHighWord(static_cast<uintptr_t>(lParam)));
        IN_PostMouseButtons(MouseButtonBits(wParam));
        break;
    case W32_WM_MOUSEWHEEL:
        // The high word is signed: 0xFF88 is -120 and posts K_MWHEELDOWN.
        PostWheel(W32_SignedHighWord(wParam));
        break;
    default:
        break;
    }
    return W32_DefWindowProc(window, message, wParam, lParam);
}

void Sys_GameWindowCreated(void *hostWindow) {
    // The procedure is installed first, so that the creation message sent by hand reaches
    // OnCreate.
    W32WindowHandle window = W32_HandleOf(hostWindow);
    W32_SetWindowProc(window, Sys_MainWindowProc);
    W32_SendMessage(window, W32_WM_CREATE, 0, 0);
}

void Sys_GameWindowDestroyed(void *hostWindow) {
    W32WindowHandle window = W32_HandleOf(hostWindow);
    // The reverse order of creation: the message must go out while the procedure is still
    // attached.
    W32_SendMessage(window, W32_WM_DESTROY, 0, 0);
    W32_SetWindowProc(window, nullptr);
}

void Sys_InitWindowMessages() {
    W32_InitMessages();
    eventSourcesSeam.PumpMessages = Sys_PumpWindowMessages;
}

bool Sys_PumpWindowMessages() { return W32_PumpMessages(); }

void Sys_NoteMessageTime() {
    // Host ticks of the message, moved onto the system timer's base.
    unsigned age = W32_TicksNow() - W32_GetMessageTime();
    if (age > 60000u)
        age = 0;  // a message made before the clocks were compared, or no message at all
    Sys_SetMessageTime(Msec_Add(Sys_SystemTimer(), -static_cast<int>(age)));
}

W32WindowHandle Sys_GameWindow() { return state.window; }
bool Sys_AppActive() { return state.appActive; }
bool Sys_Minimised() { return state.minimised; }
bool Sys_AltTabBlocked() { return state.altTabBlocked; }

void Sys_ResetWindowState() {
    // The block is lifted before the flag is forgotten; afterwards Sys_AllowAltTab would see
    // nothing to undo. It goes through the seam in place at this moment, so a replaced seam must
    // still be set to see it.
    if (state.altTabBlocked)
        windowOpsSeam.BlockSystemKeys(false);
    // The registered message numbers outlive the reset, so wheel rolls are still recognised
    // without another W32_WM_CREATE.
    unsigned autoPlay = state.autoPlayMessage;
    unsigned wheelRoll = state.wheelRollMessage;
    state = WindowState();
    state.autoPlayMessage = autoPlay;
    state.wheelRollMessage = wheelRoll;
}

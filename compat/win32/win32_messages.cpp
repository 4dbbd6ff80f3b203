// The window-message stand-in on SDL2: the pump, the scan-code table, timers, paint requests and
// the cursor services (see win32_messages.h for what is implemented and what is missing).
#include "compat/win32/win32_messages.h"

#include "compat/win32/win32_testing.h"
#include "compat/win32/win32_window_loss.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Turns SDL events into window messages and calls the window procedures registered for them.
// W32_PumpMessages drives it: it drains the host's events, then sends owed activations, closes for
// lost windows, due timers and queued paints, in that order. Everything is kept in the one w32
// object, and the pump handles nothing until W32_InitMessages has succeeded. The cursor takes a
// separate path: an event watch adds up motion as events are queued, under cursorLock, while the
// rest of the state has no lock and belongs to the pumping thread.
int SaturatedSum(int a, int b) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(a) + b, INT32_MIN, INT32_MAX));
}

// A repeating timer, identified by window and id together. The due time is in SDL's millisecond
// ticks, which wrap around, so it must be compared by difference and not by size.
struct W32Timer {
    W32WindowHandle window;
    unsigned id;
    unsigned interval;
    unsigned due;
};

// One entry per window with a procedure. The minimised and focused flags follow the host's events
// and decide what an activation message says.
struct W32WindowState {
    W32WindowHandle window;
    W32WindowProc procedure;
    bool minimised;
    bool focused;
    // Registered while it already had the focus: the host's focus event came before the window
    // had a procedure, so the next pump activates it as if the focus had come then.
    bool activationOwed;
};

// Everything the stand-in keeps, in one place.
struct W32MessageState {
    bool started = false;
    // Set by W32_PostQuitMessage; the pump reports it once and clears it.
    bool quitPosted = false;
    // Tick time of the host event or timer handled last, as W32_GetMessageTime reports it.
    unsigned messageTime = 0;
    unsigned mouseKeyState = 0;  // MK_ flags of the buttons held
    W32WindowHandle focus = nullptr;
    std::vector<W32WindowState> windows;
    std::vector<W32Timer> timers;
    // Windows waiting for a paint message, each listed at most once; the pump empties the list.
    std::vector<W32WindowHandle> invalid;

    // The cursor as the mouse code sees it; guarded because the event watch may run on any
    // thread that adds host events.
    std::mutex cursorLock;
    // Set outright by W32_SetCursorPos and otherwise moved by relative motion, so it can leave the
    // screen's bounds.
    int cursorX = 0;
    int cursorY = 0;
    bool warpPending = false;  // the next motion to the warp target is the warp itself
    int warpX = 0, warpY = 0;  // in window coordinates
    bool cursorShown = true;
    // The window holding the mouse grab, or null; W32_SetCursorPos prefers it to the focus window.
    W32WindowHandle clipWindow = nullptr;
};

W32MessageState w32;

// The result points into the vector, so it is good only until a window is registered or forgotten.
// Any procedure call may do either.
W32WindowState *W32_Find(W32WindowHandle window) {
    for (W32WindowState &state : w32.windows) {
        if (state.window == window)
            return &state;
    }
    return nullptr;
}

SDL_Window *W32_Sdl(W32WindowHandle window) { return reinterpret_cast<SDL_Window *>(window); }

// Host scancode -> set-1 scan code and extended flag. Keys missing here send no key message.
struct W32ScanEntry {
    SDL_Scancode host;
    unsigned char scan;
    // Tells apart keys that share a scan code: Home and keypad 7 are both 0x47, and only Home is
    // extended.
    bool extended;
};
// Searched from the top by W32_ScanCodeOf, so each host key needs just one row.
constexpr W32ScanEntry W32_SCAN_TABLE[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, 0x02, false},
    {SDL_SCANCODE_2, 0x03, false},
    {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false},
    {SDL_SCANCODE_5, 0x06, false},
    {SDL_SCANCODE_6, 0x07, false},
    {SDL_SCANCODE_7, 0x08, false},
    {SDL_SCANCODE_8, 0x09, false},
    {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},
    {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 0x10, false},
    {SDL_SCANCODE_W, 0x11, false},
    {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false},
    {SDL_SCANCODE_T, 0x14, false},
    {SDL_SCANCODE_Y, 0x15, false},
    {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_I, 0x17, false},
    {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false},
    {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},
    {SDL_SCANCODE_LCTRL, 0x1D, false},
    {SDL_SCANCODE_RCTRL, 0x1D, true},
    {SDL_SCANCODE_A, 0x1E, false},
    {SDL_SCANCODE_S, 0x1F, false},
    {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_F, 0x21, false},
    {SDL_SCANCODE_G, 0x22, false},
    {SDL_SCANCODE_H, 0x23, false},
    {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false},
    {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0x29, false},
    {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false},
    {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_C, 0x2E, false},
    {SDL_SCANCODE_V, 0x2F, false},
    {SDL_SCANCODE_B, 0x30, false},
    {SDL_SCANCODE_N, 0x31, false},
    {SDL_SCANCODE_M, 0x32, false},
    {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, 0x38, false},
    {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false},
    {SDL_SCANCODE_F2, 0x3C, false},
    {SDL_SCANCODE_F3, 0x3D, false},
    {SDL_SCANCODE_F4, 0x3E, false},
    {SDL_SCANCODE_F5, 0x3F, false},
    {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false},
    {SDL_SCANCODE_F8, 0x42, false},
    {SDL_SCANCODE_F9, 0x43, false},
    {SDL_SCANCODE_F10, 0x44, false},
    {SDL_SCANCODE_PAUSE, 0x45, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_HOME, 0x47, true},
    {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_KP_9, 0x49, false},
    {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_LEFT, 0x4B, true},
    {SDL_SCANCODE_KP_5, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_RIGHT, 0x4D, true},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x4F, false},
    {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_KP_2, 0x50, false},
    {SDL_SCANCODE_DOWN, 0x50, true},
    {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false},
    {SDL_SCANCODE_DELETE, 0x53, true},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    {SDL_SCANCODE_F11, 0x57, false},
    {SDL_SCANCODE_F12, 0x58, false},
    {SDL_SCANCODE_LGUI, 0x5B, true},
    {SDL_SCANCODE_RGUI, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, 0x5D, true},
};

// Keys without a case give 0; their key message still goes out and is told apart by the scan code
// in lParam.
unsigned W32_VirtualKeyOf(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_BACKSPACE: return W32_VK_BACK;
    case SDL_SCANCODE_TAB: return W32_VK_TAB;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return W32_VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return W32_VK_ESCAPE;
    case SDL_SCANCODE_PAGEUP: return W32_VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return W32_VK_NEXT;
    case SDL_SCANCODE_END: return W32_VK_END;
    case SDL_SCANCODE_HOME: return W32_VK_HOME;
    case SDL_SCANCODE_LEFT: return W32_VK_LEFT;
    case SDL_SCANCODE_UP: return W32_VK_UP;
    case SDL_SCANCODE_RIGHT: return W32_VK_RIGHT;
    case SDL_SCANCODE_DOWN: return W32_VK_DOWN;
    case SDL_SCANCODE_DELETE: return W32_VK_DELETE;
    default: return 0;
    }
}

// The control character Windows makes from a key press (TranslateMessage), or 0.
int W32_ControlCharOf(const SDL_Keysym &key) {
    // Keys held with Alt are sent as system keys and make no control character.
    if (key.mod & KMOD_ALT)
        return 0;
    switch (key.scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: break;
    }
    // SDL numbers the letter keys without gaps from A, so Ctrl+C gives 1 + 2 = 3. The scancode is
    // the key's position, so the layout's own letter plays no part.
    if ((key.mod & KMOD_CTRL) && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return 1 + (key.scancode - SDL_SCANCODE_A);
    return 0;
}

// The registered window a host event belongs to; events without a window go to the focus.
W32WindowHandle W32_TargetOf(Uint32 windowId) {
    // An event for a window that has no procedure gives null and is dropped; it does not fall back
    // to the focus.
    if (windowId != 0) {
        SDL_Window *window = SDL_GetWindowFromID(windowId);
        W32WindowHandle handle = reinterpret_cast<W32WindowHandle>(window);
        return W32_Find(handle) ? handle : nullptr;
    }
    if (w32.focus && W32_Find(w32.focus))
        return w32.focus;
    // With no usable focus the window registered first receives the event.
    return w32.windows.empty() ? nullptr : w32.windows.front().window;
}

void W32_Deliver(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam) {
    if (window)
        W32_SendMessage(window, message, wParam, lParam);
}

// A press sends the key message first and then any control character, the order a procedure
// expects. A key missing from the scan table skips the key message but can still send a character.
void W32_KeyMessage(const SDL_KeyboardEvent &key) {
    W32WindowHandle window = W32_TargetOf(key.windowID);
    int scan = 0;
    bool extended = false;
    bool release = key.type == SDL_KEYUP;
    if (W32_ScanCodeOf(key.keysym.scancode, &scan, &extended)) {
        // The Alt keys are tested by scancode too, because on their own release the modifier may
        // already be clear, and the release has to match the system key-down.
        bool system = (key.keysym.mod & KMOD_ALT) || key.keysym.scancode == SDL_SCANCODE_LALT ||
                      key.keysym.scancode == SDL_SCANCODE_RALT;
        unsigned message = release ? (system ? W32_WM_SYSKEYUP : W32_WM_KEYUP)
                                   : (system ? W32_WM_SYSKEYDOWN : W32_WM_KEYDOWN);
        W32_Deliver(window, message, W32_VirtualKeyOf(key.keysym.scancode), W32_KeyLParam(scan, extended, release));
    }
    if (!release) {
        // Backspace, Tab, Enter, Escape and Ctrl+letter come from here; W32_TextMessage drops
        // codes below 32, so none of them arrives twice.
        if (int c = W32_ControlCharOf(key.keysym))
            W32_Deliver(window, W32_WM_CHAR, static_cast<W32WParam>(c), W32_KeyLParam(scan, extended, false));
    }
}

// Text arrives as UTF-8; the engine's text is 8-bit, so code points below 256 become one
// character and the others are dropped.
void W32_TextMessage(const SDL_TextInputEvent &text) {
    W32WindowHandle window = W32_TargetOf(text.windowID);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.text);
    while (*p) {
        unsigned codePoint;
        int length;
        if (*p < 0x80) {
            codePoint = *p;
            length = 1;
        } else if ((*p & 0xE0) == 0xC0) {
            codePoint = *p & 0x1F;
            length = 2;
        } else if ((*p & 0xF0) == 0xE0) {
            codePoint = *p & 0x0F;
            length = 3;
        } else if ((*p & 0xF8) == 0xF0) {
            codePoint = *p & 0x07;
            length = 4;
        } else {
            // A stray continuation byte or invalid lead byte is skipped alone, and decoding
            // resumes at the next byte.
            p++;
            continue;
        }
        int i = 1;
        // The terminator is not a continuation byte, so a truncated sequence stops here without
        // reading past the text.
        for (; i < length && (p[i] & 0xC0) == 0x80; i++)
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        p += i;
        // Only complete sequences count. Codes below 32 and 127 are left out because control
        // characters are made from the key press; 0xC3 0xA9 is sent as the single character 0xE9.
        if (i == length && codePoint >= 32 && codePoint < 256 && codePoint != 127)
            W32_Deliver(window, W32_WM_CHAR, codePoint, 0);
    }
}

// Gives 0 for further buttons, which makes W32_MouseButtonMessage ignore them.
unsigned W32_ButtonFlag(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return W32_MK_LBUTTON;
    case SDL_BUTTON_RIGHT: return W32_MK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return W32_MK_MBUTTON;
    default: return 0;
    }
}

void W32_MouseButtonMessage(const SDL_MouseButtonEvent &button) {
    unsigned flag = W32_ButtonFlag(button.button);
    if (!flag)
        return;
    bool down = button.type == SDL_MOUSEBUTTONDOWN;
    // The held set changes before the message is built, so a press includes its own button in
    // wParam and a release does not.
    if (down)
        w32.mouseKeyState |= flag;
    else
        w32.mouseKeyState &= ~flag;
    unsigned message;
    if (flag == W32_MK_LBUTTON)
        message = down ? W32_WM_LBUTTONDOWN : W32_WM_LBUTTONUP;
    else if (flag == W32_MK_RBUTTON)
        message = down ? W32_WM_RBUTTONDOWN : W32_WM_RBUTTONUP;
    else
        message = down ? W32_WM_MBUTTONDOWN : W32_WM_MBUTTONUP;
    W32_Deliver(W32_TargetOf(button.windowID), message, w32.mouseKeyState, W32_MakeLParam(button.x, button.y));
}

void W32_WheelMessage(const SDL_MouseWheelEvent &wheel) {
    int y = wheel.y;
    // SDL reports a flipped direction when the system reverses scrolling; negating it gives back
    // the wheel's own direction.
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
        y = -y;
    // The delta travels as a signed 16-bit number in the upper half of wParam, so it is clamped to
    // that range. A delta of -120 is stored there as 0xFF88.
    int delta = std::clamp(y * W32_WHEEL_DELTA, -32768, 32767);
    W32WParam wParam = (static_cast<W32WParam>(delta & 0xFFFF) << 16) | w32.mouseKeyState;
    W32_Deliver(W32_TargetOf(wheel.windowID), W32_WM_MOUSEWHEEL, wParam, 0);
}

void W32_WindowMessage(const SDL_WindowEvent &event) {
    W32WindowHandle window = W32_TargetOf(event.windowID);
    W32WindowState *state = W32_Find(window);
    if (!state)
        return;
    // The lower half of wParam says active or not, the upper half whether the window is minimised.
    // The procedure may register or forget windows and leave state dangling, so each case below
    // changes its fields before calling this and does not touch them afterwards.
    auto activate = [&](bool active) {
        W32WParam wParam = (active ? W32_WA_ACTIVE : W32_WA_INACTIVE) | ((state->minimised ? 1u : 0u) << 16);
        W32_Deliver(window, W32_WM_ACTIVATE, wParam, 0);
    };
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        state->focused = true;
        // The host's own focus event settles the debt; without this the pump would activate the
        // window a second time.
        state->activationOwed = false;
        w32.focus = window;
        activate(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        state->focused = false;
        state->activationOwed = false;
        // The focus may already have passed to another registered window, whose claim has to stay.
        if (w32.focus == window)
            w32.focus = nullptr;
        activate(false);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        state->minimised = true;
        activate(false);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // The host may also send this event for a window that was not minimised, for example one
        // leaving the maximised state; that is no activation.
        if (state->minimised) {
            state->minimised = false;
            // A window can be restored without gaining the focus, and is then reported as
            // inactive.
            activate(state->focused);
        }
        break;
    case SDL_WINDOWEVENT_MOVED:
        W32_Deliver(window, W32_WM_MOVE, 0, W32_MakeLParam(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        W32_Deliver(window, W32_WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // Only queues the paint, so several exposures in one pump lead to one paint message.
        W32_InvalidateWindow(window);
        break;
    default:
        break;
    }
}

// Watches motion as it is added, so that the cursor position follows every host event.
int SDLCALL W32_CursorWatch(void *, SDL_Event *event) {
    if (event->type != SDL_MOUSEMOTION)
        return 0;
    std::lock_guard<std::mutex> guard(w32.cursorLock);
    // W32_SetCursorPos has already stored the new position, so adding the motion caused by its own
    // warp would count the move twice. Only a motion landing exactly on the target is swallowed,
    // and only once.
    if (w32.warpPending && event->motion.x == w32.warpX && event->motion.y == w32.warpY) {
        w32.warpPending = false;
        return 0;
    }
    // In relative mode the host's motion adds up here for as long as nothing puts the pointer
    // back: the sums stop at the int range's ends.
    w32.cursorX = SaturatedSum(w32.cursorX, event->motion.xrel);
    w32.cursorY = SaturatedSum(w32.cursorY, event->motion.yrel);
    return 0;
}

// Windows that had the focus when their procedure was registered get the activation the host
// will not send again. Copies: an activation may register or forget windows.
void W32_DeliverOwedActivations() {
    std::vector<W32WindowHandle> owed;
    for (W32WindowState &state : w32.windows) {
        if (state.activationOwed && state.focused && !state.minimised)
            owed.push_back(state.window);
        // Cleared for every window, sent or not: a window that lost the focus or was minimised
        // before this pump got here is owed nothing any more.
        state.activationOwed = false;
    }
    for (W32WindowHandle window : owed)
        W32_Deliver(window, W32_WM_ACTIVATE, W32_WA_ACTIVE, 0);
}

void W32_Dispatch(const SDL_Event &event) {
    // Stored before any procedure runs, so W32_GetMessageTime answers for the event being handled.
    w32.messageTime = event.common.timestamp;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        W32_KeyMessage(event.key);
        break;
    case SDL_TEXTINPUT:
        W32_TextMessage(event.text);
        break;
    case SDL_MOUSEMOTION:
        // The message carries the position inside the window, not the summed position that
        // W32_GetCursorPos returns.
        W32_Deliver(W32_TargetOf(event.motion.windowID), W32_WM_MOUSEMOVE, w32.mouseKeyState,
                    W32_MakeLParam(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        W32_MouseButtonMessage(event.button);
        break;
    case SDL_MOUSEWHEEL:
        W32_WheelMessage(event.wheel);
        break;
    case SDL_WINDOWEVENT:
        W32_WindowMessage(event.window);
        break;
    case SDL_SYSWMEVENT:
        W32_NoteHostWindowEvent(event.syswm.msg);
        break;
    default:
        break;  // SDL_QUIT included: closing a window already sent its close message
    }
}

}  // namespace

// Calling it again after success does nothing, so one W32_ShutdownMessages undoes any number of
// calls.
bool W32_InitMessages() {
    if (w32.started)
        return true;
    // SDL reads this when its events start; set later, SIGINT and SIGTERM would already be caught
    // by SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return false;
    SDL_AddEventWatch(W32_CursorWatch, nullptr);
    w32.started = true;
    return true;
}

void W32_ShutdownMessages() {
    if (!w32.started)
        return;
    // Removed before the event subsystem is given back, so the watch cannot run on events added
    // during or after the shutdown.
    SDL_DelEventWatch(W32_CursorWatch, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    w32.started = false;
    // Each window's loss watch is dropped while the list still names the windows; the list is
    // cleared afterwards.
    for (const W32WindowState &state : w32.windows)
        W32_ForgetWindowLoss(state.window);
    w32.windows.clear();
    w32.timers.clear();
    w32.invalid.clear();
    w32.focus = nullptr;
    w32.mouseKeyState = 0;
    w32.quitPosted = false;
}

// The handle is the SDL_Window pointer itself, so both conversions leave the value unchanged and
// null stays null.
W32WindowHandle W32_HandleOf(void *hostWindow) { return static_cast<W32WindowHandle>(hostWindow); }
void *W32_HostWindow(W32WindowHandle window) { return window; }

// Registers a window, replaces its procedure, or forgets the window when the procedure is null.
// Forget a window before destroying it, as the state here is keyed by its pointer.
void W32_SetWindowProc(W32WindowHandle window, W32WindowProc procedure) {
    if (!window)
        return;
    W32WindowState *state = W32_Find(window);
    if (!procedure) {
        // The vector is contiguous, so subtracting its start from the entry's pointer gives the
        // index to erase.
        if (state)
            w32.windows.erase(w32.windows.begin() + (state - w32.windows.data()));
        // Timers and paint requests can exist for a window that was never registered, so they are
        // removed whether or not an entry was found.
        std::erase_if(w32.timers, [&](const W32Timer &t) { return t.window == window; });
        std::erase(w32.invalid, window);
        if (w32.focus == window)
            w32.focus = nullptr;
        W32_ForgetWindowLoss(window);
        return;
    }
    // A new procedure inherits the tracked focus and minimised flags and is owed no new
    // activation.
    if (state) {
        state->procedure = procedure;
        return;
    }
    // The host's events from before the registration never reached an entry, so the starting flags
    // are read from SDL.
    Uint32 flags = SDL_GetWindowFlags(W32_Sdl(window));
    bool focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    // The last two values are focused and activationOwed: a window that already has the focus is
    // owed its activation.
    w32.windows.push_back({window, procedure, (flags & SDL_WINDOW_MINIMIZED) != 0, focused, focused});
    if (focused)
        w32.focus = window;
    W32_WatchWindowLoss(window);
}

W32WindowProc W32_GetWindowProc(W32WindowHandle window) {
    W32WindowState *state = W32_Find(window);
    return state ? state->procedure : nullptr;
}

// Calls the procedure at once on the caller's thread; nothing is queued. Without a window or
// procedure the answer is 0.
W32Result W32_SendMessage(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam) {
    W32WindowProc procedure = W32_GetWindowProc(window);
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// Numbers names in order of first use, without regard to case, so the third distinct name gets
// 0xC002. The list outlives W32_ShutdownMessages, which keeps an id the same for the life of the
// process.
unsigned W32_RegisterWindowMessage(const char *name) {
    static std::vector<std::string> names;
    for (size_t i = 0; i < names.size(); i++) {
        if (SDL_strcasecmp(names[i].c_str(), name) == 0)
            return 0xC000u + static_cast<unsigned>(i);
    }
    names.emplace_back(name);
    return 0xC000u + static_cast<unsigned>(names.size() - 1);
}

W32Result W32_DefWindowProc(W32WindowHandle, unsigned, W32WParam, W32LParam) { return 0; }

// Returns false once for each posted quit seen, after the pump's other work is done.
bool W32_PumpMessages() {
    if (w32.started) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            W32_Dispatch(event);
        // Runs after the queue is drained, so a focus event that did arrive has already cleared
        // its debt.
        W32_DeliverOwedActivations();
        // A window the host has taken away sends no close event of its own, so it gets the same
        // message as one closed by the user.
        for (W32WindowHandle lost : W32_TakeLostWindows())
            W32_Deliver(lost, W32_WM_CLOSE, 0, 0);

        unsigned now = SDL_GetTicks();
        // Copies: a procedure may set or kill timers and invalidate windows while it runs.
        std::vector<W32Timer> due;
        for (W32Timer &timer : w32.timers) {
            // The signed difference survives the tick counter's wrap: with due 0xFFFFFFF0 and now
            // 0x10 it is 32, so the timer fires.
            if (static_cast<int>(now - timer.due) >= 0) {
                due.push_back(timer);
                // Counted from now and not from the old due time, so missed periods are dropped. A
                // 100 ms timer due at 1000 and pumped at 1350 fires once and is next due at 1450.
                timer.due = now + timer.interval;
            }
        }
        // Works from the copies, so a timer killed by an earlier procedure in this pass still gets
        // its message. A window forgotten meanwhile has no procedure and gets none.
        for (const W32Timer &timer : due) {
            w32.messageTime = now;
            W32_SendMessage(timer.window, W32_WM_TIMER, timer.id, 0);
        }
        std::vector<W32WindowHandle> paint;
        // Taking the list first means a window invalidated while painting waits for the next pump,
        // so a procedure that invalidates itself cannot loop here.
        paint.swap(w32.invalid);
        for (W32WindowHandle window : paint)
            W32_SendMessage(window, W32_WM_PAINT, 0, 0);
    }
    // Tested outside the started block, so a posted quit is reported even when messages were never
    // started.
    if (w32.quitPosted) {
        w32.quitPosted = false;
        return false;
    }
    return true;
}

// Only sets the flag; the running pump still finishes its timers and paints before it returns
// false.
void W32_PostQuitMessage() { w32.quitPosted = true; }
unsigned W32_GetMessageTime() { return w32.messageTime; }
unsigned W32_TicksNow() { return SDL_GetTicks(); }

// Setting an id the window already uses replaces that timer and restarts its period. An interval
// of 0 fires once in every pump.
void W32_SetTimer(W32WindowHandle window, unsigned id, unsigned intervalMsec) {
    W32_KillTimer(window, id);
    w32.timers.push_back({window, id, intervalMsec, SDL_GetTicks() + intervalMsec});
}

void W32_KillTimer(W32WindowHandle window, unsigned id) {
    std::erase_if(w32.timers, [&](const W32Timer &t) { return t.window == window && t.id == id; });
}

// Asking again before the next paint changes nothing, and a null window is ignored.
void W32_InvalidateWindow(W32WindowHandle window) {
    if (window && std::find(w32.invalid.begin(), w32.invalid.end(), window) == w32.invalid.end())
        w32.invalid.push_back(window);
}

// On false the outputs are left untouched; W32_KeyMessage relies on this to keep its zeros for
// unknown keys.
bool W32_ScanCodeOf(int hostScancode, int *scan, bool *extended) {
    for (const W32ScanEntry &entry : W32_SCAN_TABLE) {
        if (entry.host == hostScancode) {
            *scan = entry.scan;
            *extended = entry.extended;
            return true;
        }
    }
    return false;
}

W32LParam W32_KeyLParam(int scan, bool extended, bool release) {
    // The low 16 bits hold a repeat count of 1 and bits 16-23 the scan code. Releasing A (0x1E)
    // therefore gives 0xC01E0001.
    std::uint32_t value = 1u | (static_cast<std::uint32_t>(scan & 0xFF) << 16);
    if (extended)
        value |= static_cast<std::uint32_t>(W32_KF_EXTENDED);
    if (release)
        value |= 0xC0000000u;  // previous state down, key being released
    return static_cast<W32LParam>(value);
}

// Gives the frame's corner relative to the client area: borders of 4 left and 24 on top yield -4
// and -24. Both are 0 when the host cannot tell the sizes.
void W32_GetFrameOffset(W32WindowHandle window, int *left, int *top) {
    int t = 0, l = 0, b = 0, r = 0;
    if (!window || SDL_GetWindowBordersSize(W32_Sdl(window), &t, &l, &b, &r) != 0)
        t = l = 0;
    *left = -l;
    *top = -t;
}

void W32_MinimizeWindow(W32WindowHandle window) {
    if (window)
        SDL_MinimizeWindow(W32_Sdl(window));
}

void W32_RestoreAndRaiseWindow(W32WindowHandle window) {
    if (!window)
        return;
    SDL_RestoreWindow(W32_Sdl(window));
    SDL_RaiseWindow(W32_Sdl(window));
}

// Fills left, top, right and bottom of the client area, with right and bottom just outside it: 800
// wide at x 100 gives 100 and 900. For a null window rect stays as it was.
bool W32_GetWindowRect(W32WindowHandle window, int rect[4]) {
    if (!window)
        return false;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(W32_Sdl(window), &x, &y);
    SDL_GetWindowSize(W32_Sdl(window), &w, &h);
    rect[0] = x;
    rect[1] = y;
    rect[2] = x + w;
    rect[3] = y + h;
    return true;
}

void W32_GetScreenSize(int *width, int *height) {
    SDL_DisplayMode mode{};
    // Asking for the display mode needs the video subsystem; without it, or on failure, the size
    // is given as 640 by 480.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

// Without video the request is dropped and not remembered, so it has to be made again after video
// starts.
void W32_SetScreenSaverBlocked(bool blocked) {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (blocked)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

void W32_GetCursorPos(int *x, int *y) {
    std::lock_guard<std::mutex> guard(w32.cursorLock);
    *x = w32.cursorX;
    *y = w32.cursorY;
}

void W32_SetCursorPos(int x, int y) {
    // With neither a clip window nor a focus window only the stored position changes and the
    // host's pointer stays put.
    W32WindowHandle window = w32.clipWindow ? w32.clipWindow : w32.focus;
    int rect[4] = {0, 0, 0, 0};
    bool haveWindow = W32_GetWindowRect(window, rect);
    {
        // The lock is released before the warp below, because SDL may add the motion event within
        // that call and run W32_CursorWatch on this thread; the mutex is not recursive and would
        // deadlock.
        std::lock_guard<std::mutex> guard(w32.cursorLock);
        w32.cursorX = x;
        w32.cursorY = y;
        if (haveWindow) {
            // Has to be set before the warp, or the watch would take the resulting motion for a
            // real move.
            w32.warpPending = true;
            // The event reports window coordinates: a screen x of 500 in a window at 100 is
            // expected as 400.
            w32.warpX = x - rect[0];
            w32.warpY = y - rect[1];
        }
    }
    if (haveWindow)
        SDL_WarpMouseInWindow(W32_Sdl(window), x - rect[0], y - rect[1]);
}

void W32_ClipCursor(W32WindowHandle window) {
    // Frees the previous window first so that two windows are not left grabbed. A null window just
    // ends the clipping.
    if (w32.clipWindow && w32.clipWindow != window)
        SDL_SetWindowGrab(W32_Sdl(w32.clipWindow), SDL_FALSE);
    w32.clipWindow = window;
    if (window)
        SDL_SetWindowGrab(W32_Sdl(window), SDL_TRUE);
}

// SDL's capture call takes no window, so the handle only has to be non-null.
void W32_SetCapture(W32WindowHandle window) {
    if (window && SDL_WasInit(SDL_INIT_VIDEO))
        SDL_CaptureMouse(SDL_TRUE);  // hosts without capture keep the grab alone
}

void W32_ReleaseCapture() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_CaptureMouse(SDL_FALSE);
}

void W32_ShowCursor(bool show) {
    // Remembered even without video, so W32_CursorShown answers with the last request.
    w32.cursorShown = show;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool W32_CursorShown() { return w32.cursorShown; }

W32WindowHandle W32_GetFocus() { return w32.focus; }

// Updates the records at once, without waiting for the host's focus event, and sends no activation
// itself; that message comes with the event. Null takes the focus from every window.
void W32_SetFocus(W32WindowHandle window) {
    w32.focus = window;
    for (W32WindowState &state : w32.windows)
        state.focused = state.window == window;
    if (window)
        SDL_RaiseWindow(W32_Sdl(window));
}

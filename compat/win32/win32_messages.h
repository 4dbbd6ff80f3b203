// Window-message stand-in: SDL events become the window messages a Win32 window procedure
// expects (key messages with the keyboard scan code and the extended flag in lParam, characters,
// mouse buttons as key-state flags, the wheel delta, activation, move and close), delivered to
// the procedure registered for the SDL window they belong to. Also the few cursor services the
// mouse code uses (position, confinement, capture, visibility), timers and paint requests.
//
// Implemented: per-window procedures, the message pump with its quit message and message time,
//   key, system-key and character messages (control characters made from key presses, text
//   input as 8-bit characters), mouse move/button/wheel messages, activate, move, close, timers,
//   paint requests, cursor position/warp/grab/visibility, the frame offset of a window's border;
//   a window that has the focus when its procedure is registered is activated at the next pump,
//   and a window another program destroyed gets the close message (win32_window_loss.h).
// Missing: message queues per thread, posted messages other than quit, double clicks, the
//   autoplay and legacy wheel messages (the host never sends them), system commands (the host
//   has no screen-saver or key-menu command; the screen saver is switched off instead).
//
// Window handles are the host's windows seen through an opaque type: W32_HandleOf turns the
// window the renderer created into one.
#pragma once

#include <cstdint>

struct W32Window;  // never defined: a handle stands for a host window
using W32WindowHandle = W32Window *;
using W32WParam = std::uintptr_t;
using W32LParam = std::intptr_t;
using W32Result = std::intptr_t;
using W32WindowProc = W32Result (*)(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam);

// Message numbers, with the same meanings (and numbers) as the Win32 messages they stand for.
enum W32Message : unsigned {
    W32_WM_CREATE = 0x0001,
    W32_WM_DESTROY = 0x0002,
    W32_WM_MOVE = 0x0003,     // lParam: client x in the low word, y in the high word (signed)
    W32_WM_ACTIVATE = 0x0006, // wParam: low word 0 inactive / 1 active, high word minimised
    W32_WM_PAINT = 0x000F,
    W32_WM_CLOSE = 0x0010,
    W32_WM_KEYDOWN = 0x0100,  // wParam: virtual key; lParam: scan code bits 16-23, extended bit 24
    W32_WM_KEYUP = 0x0101,
    W32_WM_CHAR = 0x0102,     // wParam: 8-bit character code
    W32_WM_SYSKEYDOWN = 0x0104,
    W32_WM_SYSKEYUP = 0x0105,
    W32_WM_SYSCOMMAND = 0x0112,
    W32_WM_TIMER = 0x0113,    // wParam: timer id
    W32_WM_MOUSEMOVE = 0x0200,  // wParam: key-state flags; lParam: client x, y
    W32_WM_LBUTTONDOWN = 0x0201,
    W32_WM_LBUTTONUP = 0x0202,
    W32_WM_RBUTTONDOWN = 0x0204,
    W32_WM_RBUTTONUP = 0x0205,
    W32_WM_MBUTTONDOWN = 0x0207,
    W32_WM_MBUTTONUP = 0x0208,
    W32_WM_MOUSEWHEEL = 0x020A,  // wParam: signed delta in the high word, key-state flags low
};

// Key-state flags of mouse messages.
constexpr unsigned W32_MK_LBUTTON = 0x0001;
constexpr unsigned W32_MK_RBUTTON = 0x0002;
constexpr unsigned W32_MK_MBUTTON = 0x0010;

constexpr int W32_WHEEL_DELTA = 120;  // one notch of the wheel
constexpr unsigned W32_WA_INACTIVE = 0;
constexpr unsigned W32_WA_ACTIVE = 1;
constexpr unsigned W32_SC_KEYMENU = 0xF100;
constexpr unsigned W32_SC_SCREENSAVE = 0xF140;
constexpr W32LParam W32_KF_EXTENDED = 1 << 24;  // lParam bit of the extended keys

// Virtual keys set in wParam of key messages (the others carry 0).
enum W32VirtualKey : unsigned {
    W32_VK_BACK = 0x08,
    W32_VK_TAB = 0x09,
    W32_VK_RETURN = 0x0D,
    W32_VK_ESCAPE = 0x1B,
    W32_VK_PRIOR = 0x21,
    W32_VK_NEXT = 0x22,
    W32_VK_END = 0x23,
    W32_VK_HOME = 0x24,
    W32_VK_LEFT = 0x25,
    W32_VK_UP = 0x26,
    W32_VK_RIGHT = 0x27,
    W32_VK_DOWN = 0x28,
    W32_VK_DELETE = 0x2E,
};

inline W32LParam W32_MakeLParam(int low, int high) {
    return static_cast<W32LParam>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) | (low & 0xFFFF));
}
inline int W32_LowWord(std::uintptr_t v) { return static_cast<int>(v & 0xFFFF); }
inline int W32_HighWord(std::uintptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }
inline int W32_SignedLowWord(std::uintptr_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
inline int W32_SignedHighWord(std::uintptr_t v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }

// Starts the host's event subsystem (without its signal handlers: the terminal console owns
// SIGINT, SIGTERM and SIGHUP). Answers false when the host has none; the pump then does nothing.
bool W32_InitMessages();
void W32_ShutdownMessages();

// The handle of a host window (the renderer's SDL_Window pointer, passed as void *).
W32WindowHandle W32_HandleOf(void *hostWindow);
void *W32_HostWindow(W32WindowHandle window);

// Registers the procedure that receives a window's messages; null forgets the window.
void W32_SetWindowProc(W32WindowHandle window, W32WindowProc procedure);
W32WindowProc W32_GetWindowProc(W32WindowHandle window);
// Calls the window's procedure at once; 0 when it has none.
W32Result W32_SendMessage(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam);
// A message number for a name, the same on every call (0xC000 upwards). The host sends none of
// them by itself; a procedure that knows one may be sent it.
unsigned W32_RegisterWindowMessage(const char *name);
// What a procedure answers for a message it leaves alone.
W32Result W32_DefWindowProc(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam);

// Takes every waiting host event and delivers the messages made from it, then due timers and
// paint requests. Answers false when the quit message was posted (it is then taken).
bool W32_PumpMessages();
void W32_PostQuitMessage();
// Host ticks (ms) at which the message being delivered was made; the time of the last one.
unsigned W32_GetMessageTime();
unsigned W32_TicksNow();

// Timers (WM_TIMER every interval while the pump runs) and paint requests (one WM_PAINT at the
// end of the next pump).
void W32_SetTimer(W32WindowHandle window, unsigned id, unsigned intervalMsec);
void W32_KillTimer(W32WindowHandle window, unsigned id);
void W32_InvalidateWindow(W32WindowHandle window);

// The set-1 scan code and extended flag of a host scancode; false for keys that send none.
bool W32_ScanCodeOf(int hostScancode, int *scan, bool *extended);
// lParam of a key message for a scan code.
W32LParam W32_KeyLParam(int scan, bool extended, bool release);

// Window services of activation and moving.
// Offsets of the client area inside the window's frame as AdjustWindowRect of a 1x1 client
// gives them (left and top are negative or 0).
void W32_GetFrameOffset(W32WindowHandle window, int *left, int *top);
void W32_MinimizeWindow(W32WindowHandle window);
void W32_RestoreAndRaiseWindow(W32WindowHandle window);
// The window's rectangle on the screen (left, top, right, bottom); false without a window.
bool W32_GetWindowRect(W32WindowHandle window, int rect[4]);
void W32_GetScreenSize(int *width, int *height);
// Switches the host's screen saver off while blocked (the stand-in of the Alt+Tab block).
void W32_SetScreenSaverBlocked(bool blocked);

// Cursor services. The position is in screen coordinates; on hosts whose cursor cannot be read
// back it is the last position set plus the relative motion seen since.
void W32_GetCursorPos(int *x, int *y);
void W32_SetCursorPos(int x, int y);
// Confines the cursor to the window (null frees it).
void W32_ClipCursor(W32WindowHandle window);
void W32_SetCapture(W32WindowHandle window);
void W32_ReleaseCapture();
void W32_ShowCursor(bool show);
// Keyboard focus: which registered window has it, and giving it to one.
W32WindowHandle W32_GetFocus();
void W32_SetFocus(W32WindowHandle window);

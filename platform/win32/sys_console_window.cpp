// The system console's window form: layout, colours, painting and the window's messages.
#include "platform/win32/sys_console_window.h"

#include "compat/win32/win32_clipboard.h"
#include "core/console/cvar.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_console.h"
#include "platform/win32/sys_fatal.h"
#include "platform/win32/sys_wndproc.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Draws the console's window from one shared state object and the console model, and turns window
// messages into edits of that state or calls into the model. ConsoleWindowProc receives the
// messages that the pump dispatches; its handlers change the typed line, caret or scroll position
// and then ask for a repaint, which Sys_PaintConsoleWindow does from scratch. In the other
// direction the model calls the hooks that Sys_OpenConsoleWindowForm installs and
// Sys_CloseConsoleWindowForm takes out again. After a fatal error WaitForClose runs the pump
// itself until the window is closed or quit is pressed.
constexpr const char *CONSOLE_FONT_FACE = "Courier New";
constexpr int CONSOLE_FONT_POINTS = 8;
constexpr int SCROLL_BAR_WIDTH = 16;
constexpr int TEXT_MARGIN = 2;
constexpr int WHEEL_LINES = 3;  // log lines per wheel notch

// A control with a label is painted as a button by the loop in Sys_PaintConsoleWindow; a null
// label means the control has a drawing function of its own.
struct ControlLayout {
    int id;
    W32Rect rect;
    const char *label;
};
// The error field covers the input line's place (y 400 to 430 over 405 to 425), so only one of the
// two may be painted at a time.
constexpr ControlLayout LAYOUT[] = {
    {CONSOLE_ID_LOG, {6, 172, 526, 224}, nullptr},
    {CONSOLE_ID_INPUT, {6, 405, 528, 20}, nullptr},
    {CONSOLE_ID_COPY, {5, 434, 72, 24}, "copy"},
    {CONSOLE_ID_CLEAR, {82, 434, 72, 24}, "clear"},
    {CONSOLE_ID_QUIT, {462, 434, 72, 24}, "quit"},
    {CONSOLE_ID_ERROR, {6, 400, 528, 30}, nullptr},
};

constexpr W32Colour LOG_TEXT = {255, 255, 128};
constexpr W32Colour BLACK = {0, 0, 0};
constexpr W32Colour WHITE = {255, 255, 255};
constexpr W32Colour RED = {255, 0, 0};
constexpr W32Colour BACKGROUND = {44, 52, 70};  // in place of the background bitmap
constexpr W32Colour BUTTON_FACE = {212, 208, 200};
constexpr W32Colour SHADOW = {128, 128, 128};
constexpr W32Colour SCROLL_TRACK = {200, 200, 200};
constexpr W32Colour SCROLL_THUMB = {150, 150, 150};

// The caret is an index into input and must stay within 0 to input.size(): the drawing code
// subtracts from the size without a check. Code that shortens input has to move the caret as well.
struct ConsoleWindow {
    W32WindowHandle window = nullptr;
    std::string input;
    size_t caret = 0;
    int scrollBack = 0;  // log lines above the end shown at the bottom
    bool errorField = false;
    bool flash = false;
    bool closedForQuit = false;  // closed or quit pressed while waiting after a fatal error
};

ConsoleWindow form;

// The log's lines (the model keeps CR LF line ends); a last line without an end counts.
std::vector<std::string> LogLines() {
    // "a\r\nb" gives "a" and "b", "a\r\n" gives just "a", and "\r\n\r\n" gives two empty lines. A
    // lone CR or LF stays inside its line. Looking at p[1] stays within the text, since a CR is
    // followed at least by the terminating zero.
    std::vector<std::string> lines;
    const char *text = Sys_ConsoleState().logText;
    const char *start = text;
    for (const char *p = text;; p++) {
        if (*p == '\r' && p[1] == '\n') {
            lines.emplace_back(start, p);
            p++;
            start = p + 1;
        } else if (*p == 0) {
            if (p > start)
                lines.emplace_back(start, p);
            break;
        }
    }
    return lines;
}

int VisibleLogLines() {
    int lineHeight = W32_FontLineHeight(form.window);
    // With a line height of 14 this is (224 - 4) / 14 = 15 lines. The inner max prevents a
    // division by zero, and the outer one makes a page scroll move at least one line.
    return std::max(1, (Sys_ConsoleControlRect(CONSOLE_ID_LOG).h - 2 * TEXT_MARGIN) / std::max(1, lineHeight));
}

void Invalidate() { W32_InvalidateWindow(form.window); }

// Positive counts go back to older lines, negative ones towards the end.
void ScrollLog(int lines) {
    int total = static_cast<int>(LogLines().size());
    // With 40 lines and 15 visible the limit is 25, which puts the oldest line at the top; a log
    // that fits entirely cannot be scrolled.
    int most = std::max(0, total - VisibleLogLines());
    form.scrollBack = std::clamp(form.scrollBack + lines, 0, most);
    Invalidate();
}

void DrawButton(W32Painter *painter, const ControlLayout &control) {
    W32_FillRect(painter, control.rect, BUTTON_FACE);
    W32_FrameRect(painter, control.rect, BLACK);
    int charWidth = W32_FontCharWidth(form.window);
    int length = static_cast<int>(std::char_traits<char>::length(control.label));
    // Centring by character count relies on a fixed-width font: "copy" at 7 pixels a character
    // leaves 72 - 28 = 44, so the text starts 22 pixels in.
    int x = control.rect.x + (control.rect.w - length * charWidth) / 2;
    int y = control.rect.y + (control.rect.h - W32_FontLineHeight(form.window)) / 2;
    W32_DrawText(painter, x, y, control.label, length, BLACK, control.rect);
}

void DrawLog(W32Painter *painter) {
    W32Rect rect = Sys_ConsoleControlRect(CONSOLE_ID_LOG);
    W32_FillRect(painter, rect, BLACK);
    std::vector<std::string> lines = LogLines();
    int visible = VisibleLogLines();
    int total = static_cast<int>(lines.size());
    int last = total - form.scrollBack;  // one past the bottom line
    int first = std::max(0, last - visible);
    int lineHeight = W32_FontLineHeight(form.window);
    // Long lines are cut off before the scroll bar rather than wrapped.
    W32Rect textClip{rect.x, rect.y, rect.w - SCROLL_BAR_WIDTH, rect.h};
    for (int i = first; i < last; i++) {
        int y = rect.y + TEXT_MARGIN + (i - first) * lineHeight;
        W32_DrawText(painter, rect.x + TEXT_MARGIN, y, lines[i].data(), static_cast<int>(lines[i].size()), LOG_TEXT,
                     textClip);
    }
    W32Rect track{rect.x + rect.w - SCROLL_BAR_WIDTH, rect.y, SCROLL_BAR_WIDTH, rect.h};
    W32_FillRect(painter, track, SCROLL_TRACK);
    if (total > visible) {
        // The thumb is to the track as the visible lines are to the total: 224 * 15 / 40 = 84
        // pixels. The minimum of 8 keeps it visible for a very long log.
        int thumbHeight = std::max(8, track.h * visible / total);
        // Only the track height left over by the thumb is shared out. In the same example first =
        // 25 adds the full 140 pixels, so the thumb's bottom meets the track's bottom.
        int thumbY = track.y + (track.h - thumbHeight) * first / std::max(1, total - visible);
        W32_FillRect(painter, {track.x + 2, thumbY, track.w - 4, thumbHeight}, SCROLL_THUMB);
    }
}

void DrawInputLine(W32Painter *painter) {
    W32Rect rect = Sys_ConsoleControlRect(CONSOLE_ID_INPUT);
    W32_FillRect(painter, rect, WHITE);
    W32_FrameRect(painter, rect, BLACK);
    int charWidth = std::max(1, W32_FontCharWidth(form.window));
    // One column is held back for the caret behind the last character: at 7 pixels a character,
    // 524 / 7 = 74 columns, less one is 73. With the caret at 100 the text then starts at
    // character 27 and the caret stands in column 73, still inside the field.
    int fits = std::max(1, (rect.w - 2 * TEXT_MARGIN) / charWidth - 1);
    // Scrolls horizontally so that the caret stays in sight.
    size_t start = form.caret > static_cast<size_t>(fits) ? form.caret - fits : 0;
    int y = rect.y + (rect.h - W32_FontLineHeight(form.window)) / 2;
    int length = static_cast<int>(std::min(form.input.size() - start, static_cast<size_t>(fits + 1)));
    W32_DrawText(painter, rect.x + TEXT_MARGIN, y, form.input.data() + start, length, BLACK, rect);
    int caretX = rect.x + TEXT_MARGIN + static_cast<int>(form.caret - start) * charWidth;
    W32_FillRect(painter, {caretX, rect.y + 3, 1, rect.h - 6}, BLACK);
}

void DrawErrorField(W32Painter *painter) {
    W32Rect rect = Sys_ConsoleControlRect(CONSOLE_ID_ERROR);
    W32_FillRect(painter, rect, WHITE);
    W32_FrameRect(painter, rect, SHADOW);  // sunken
    W32_FrameRect(painter, {rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2}, BLACK);
    const char *text = Sys_ConsoleState().errorText;
    int y = rect.y + (rect.h - W32_FontLineHeight(form.window)) / 2;
    W32_DrawText(painter, rect.x + 2 * TEXT_MARGIN, y, text, static_cast<int>(std::char_traits<char>::length(text)),
                 form.flash ? RED : BLACK, rect);
}

void EnterLine() {
    // The line goes to the model before it is cleared, because the pointer passed is to the
    // input's own buffer.
    Sys_ConsoleEnterLine(form.input.c_str());
    form.input.clear();
    form.caret = 0;
}

void OnChar(int c) {
    if (form.errorField || !Sys_ConsoleState().hasInputLine)
        return;
    // 13 is Enter and 8 is Backspace. Other control codes and 127 are dropped, and a character
    // typed into a full line is ignored.
    if (c == 13) {
        EnterLine();
    } else if (c == 8) {
        if (form.caret > 0)
            form.input.erase(--form.caret, 1);
    } else if (c >= 32 && c != 127 && form.input.size() < static_cast<size_t>(CONSOLE_INPUT_LINE_MAX)) {
        form.input.insert(form.caret++, 1, static_cast<char>(c));
    }
    Invalidate();
}

// Enter and Backspace arrive as characters in OnChar, so they are not handled here. The page keys
// return early because ScrollLog asks for the repaint itself.
void OnKeyDown(unsigned virtualKey) {
    switch (virtualKey) {
    case W32_VK_LEFT:
        if (form.caret > 0)
            form.caret--;
        break;
    case W32_VK_RIGHT:
        if (form.caret < form.input.size())
            form.caret++;
        break;
    case W32_VK_HOME: form.caret = 0; break;
    case W32_VK_END: form.caret = form.input.size(); break;
    case W32_VK_DELETE:
        if (form.caret < form.input.size())
            form.input.erase(form.caret, 1);
        break;
    case W32_VK_PRIOR: ScrollLog(VisibleLogLines()); return;
    case W32_VK_NEXT: ScrollLog(-VisibleLogLines()); return;
    default: return;
    }
    Invalidate();
}

void OnClick(int x, int y) {
    if (W32_RectContains(Sys_ConsoleControlRect(CONSOLE_ID_COPY), x, y)) {
        W32_SetClipboardText(Sys_ConsoleState().logText);
    } else if (W32_RectContains(Sys_ConsoleControlRect(CONSOLE_ID_CLEAR), x, y)) {
        Sys_ClearConsoleLog();
        form.scrollBack = 0;
        Invalidate();
    } else if (W32_RectContains(Sys_ConsoleControlRect(CONSOLE_ID_QUIT), x, y)) {
        // WaitForClose is the only reader of this flag; it ends its loop on it.
        form.closedForQuit = true;
        Sys_ConsoleQuitButton();
    }
}

// viewlog follows the window being minimised and restored, for a client only.
void FollowViewlog(bool minimised) {
    ConsoleVar *viewlog = Cvar_Lookup("viewlog");
    ConsoleVar *dedicated = Cvar_Lookup("dedicated");
    if (!viewlog || !dedicated || dedicated->integer != 0)
        return;
    // Only 1 and 2 are exchanged; another value, such as 0, is left as it is.
    if (viewlog->integer == 1 && minimised)
        Cvar_SetForced("viewlog", "2");
    else if (viewlog->integer == 2 && !minimised)
        Cvar_SetForced("viewlog", "1");
}

W32Result ConsoleWindowProc(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam) {
    switch (message) {
    case W32_WM_ACTIVATE:
        // The keyboard always reaches the input line; only viewlog has to follow.
        FollowViewlog(W32_HighWord(wParam) != 0);
        break;
    case W32_WM_CLOSE:
        form.closedForQuit = true;
        Sys_ConsoleClose();
        // Returns without the default handling that the other messages go on to, so what closing
        // does is decided by Sys_ConsoleClose.
        return 0;
    case W32_WM_CHAR:
        OnChar(static_cast<int>(wParam & 0xFF));
        break;
    case W32_WM_KEYDOWN:
        OnKeyDown(static_cast<unsigned>(wParam));
        break;
    case W32_WM_MOUSEWHEEL:
        // The division comes first, so only whole notches count: two notches towards the user give
        // -2 * 3 = -6 lines, and less than one notch gives 0.
        ScrollLog(W32_SignedHighWord(wParam) / W32_WHEEL_DELTA * WHEEL_LINES);
        break;
    case W32_WM_LBUTTONDOWN:
        OnClick(W32_SignedLowWord(static_cast<W32WParam>(lParam)), W32_SignedHighWord(static_cast<W32WParam>(lParam)));
        break;
    case W32_WM_TIMER:
        if (wParam == CONSOLE_FLASH_TIMER) {
            // The colour flips on every tick, but a repaint is needed only while the error field
            // is there to show it.
            form.flash = !form.flash;
            if (form.errorField)
                Invalidate();
        }
        break;
    case W32_WM_PAINT:
        Sys_PaintConsoleWindow();
        break;
    default:
        break;
    }
    return W32_DefWindowProc(window, message, wParam, lParam);
}

// Model hooks.
void FormAppended() {
    form.scrollBack = 0;  // the log scrolls to its end on every addition
    Invalidate();
}

// Level 1 also returns the log to its end; levels outside 0 to 2 change nothing.
void FormShow(int level) {
    switch (level) {
    case 0: W32_ShowWindow(form.window, W32_SW_HIDE); break;
    case 1:
        W32_ShowWindow(form.window, W32_SW_SHOW);
        form.scrollBack = 0;
        Invalidate();
        break;
    case 2: W32_ShowWindow(form.window, W32_SW_MINIMIZE); break;
    default: break;
    }
}

void FormErrorShown() {
    // From here on OnChar ignores typing and painting shows the error field; a half-typed line is
    // discarded.
    form.errorField = true;
    form.input.clear();
    form.caret = 0;
    Invalidate();
}

void FormClosed() { Sys_CloseConsoleWindowForm(); }

// After a fatal error: the window stays until the user closes it or presses quit.
void WaitForClose() {
    // Nothing reads the terminal's signals any more: let them end the process as they would any
    // other program's (the status stays a failure).
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    // An earlier close or quit press may have left the flag set, which would end the wait at once.
    form.closedForQuit = false;
    // The pump dispatches to ConsoleWindowProc, which sets the flag. A null window means the form
    // was closed meanwhile, and the 10 ms sleep keeps the loop from using a whole processor.
    while (form.window && !form.closedForQuit) {
        if (!Sys_PumpWindowMessages())
            break;
        usleep(10000);
    }
}

}  // namespace

W32Rect Sys_ConsoleControlRect(int id) {
    for (const ControlLayout &control : LAYOUT) {
        if (control.id == id)
            return control.rect;
    }
    return {0, 0, 0, 0};
}

bool Sys_ConsoleWindowWanted() {
    const char *asked = std::getenv("OXIL_CONSOLE_WINDOW");
    // Only the first character counts: a value starting with 1 asks for the window, any other text
    // for the terminal, and an empty value is treated as unset.
    if (asked && *asked)
        return asked[0] == '1';
    if (std::getenv("CI"))
        return false;
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    return display && !isatty(STDIN_FILENO);
}

bool Sys_OpenConsoleWindowForm() {
    if (form.window)
        return true;
    W32_InitMessages();
    W32WindowHandle window =
        W32_CreateTopLevelWindow(CONSOLE_WINDOW_CLASS, CONSOLE_WINDOW_TITLE, CONSOLE_CENTRE_AS_WIDTH,
                                 CONSOLE_CENTRE_AS_HEIGHT, CONSOLE_CLIENT_WIDTH, CONSOLE_CLIENT_HEIGHT,
                                 CONSOLE_FONT_FACE, CONSOLE_FONT_POINTS);
    if (!window)
        return false;
    // The state is reset and given its handle before the window procedure is installed, since the
    // handlers draw and measure through form.window.
    form = ConsoleWindow();
    form.window = window;
    // If the model has already lost its input line, the window opens with the error field straight
    // away.
    form.errorField = !Sys_ConsoleState().hasInputLine;
    W32_SetWindowProc(window, ConsoleWindowProc);
    W32_SetTimer(window, CONSOLE_FLASH_TIMER, CONSOLE_FLASH_MSEC);
    W32_SetFocus(window);
    // Typed lines come from the window and from standard input alike; printed text goes to both.
    consoleFormSeam = {FormShow, FormErrorShown, FormClosed, FormAppended};
    fatalExitSeam.WaitForConsoleClose = WaitForClose;
    Invalidate();
    return true;
}

void Sys_CloseConsoleWindowForm() {
    if (!form.window)
        return;
    W32WindowHandle window = form.window;
    // Clearing the handle first makes a nested call return at once and ends the loop in
    // WaitForClose. The procedure is then detached before the window is destroyed, so destruction
    // does not call back into this form.
    form.window = nullptr;
    W32_KillTimer(window, CONSOLE_FLASH_TIMER);
    W32_SetWindowProc(window, nullptr);
    W32_DestroyTopLevelWindow(window);
    ConsoleFormSeam_Reset();
    fatalExitSeam.WaitForConsoleClose = Sys_WaitForTerminalClose;
}

W32WindowHandle Sys_ConsoleWindowHandle() { return form.window; }

ConsoleWindowState Sys_ConsoleWindowState() {
    // The text pointer is into the live input and is good only until the typed line next changes.
    return {form.window != nullptr, form.errorField, form.flash, form.input.c_str()};
}

void Sys_PaintConsoleWindow() {
    W32Painter *painter = W32_BeginPaint(form.window);
    if (!painter)
        return;
    // The background covers the whole client area, so it has to be painted before the controls.
    W32_FillRect(painter, {0, 0, CONSOLE_CLIENT_WIDTH, CONSOLE_CLIENT_HEIGHT}, BACKGROUND);
    DrawLog(painter);
    if (form.errorField)
        DrawErrorField(painter);
    else
        DrawInputLine(painter);
    for (const ControlLayout &control : LAYOUT) {
        if (control.label)
            DrawButton(painter, control);
    }
    W32_EndPaint(painter);
}

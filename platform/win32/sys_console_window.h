// The window form of the system console: a plain system window that shows the console model's
// log, takes typed lines in an input line, offers copy, clear and quit buttons, and after a fatal
// error shows the error in a flashing field in place of the input line. The text rules and the
// typed lines stay in the model (sys_console.h); this form only shows and feeds it.
//
// Which form: the window when a display is present and the program was not started from a
// terminal; OXIL_CONSOLE_WINDOW=1 asks for the window and OXIL_CONSOLE_WINDOW=0 for the
// terminal whatever else holds. Without a display, under CI (CI set) and for a program started
// from a terminal (a dedicated server's usual case) the terminal form stays.
#pragma once

#include "compat/win32/win32_controls.h"

constexpr const char *CONSOLE_WINDOW_CLASS = "OXIL2 WinConsole";
constexpr const char *CONSOLE_WINDOW_TITLE = "Oxil 2 Console";
constexpr int CONSOLE_CLIENT_WIDTH = 540;
constexpr int CONSOLE_CLIENT_HEIGHT = 464;
constexpr int CONSOLE_CENTRE_AS_WIDTH = 600;  // the window is centred as if it were this size
constexpr int CONSOLE_CENTRE_AS_HEIGHT = 450;
constexpr unsigned CONSOLE_FLASH_TIMER = 1;
constexpr unsigned CONSOLE_FLASH_MSEC = 1000;

enum ConsoleControlId : int {
    CONSOLE_ID_COPY = 1,
    CONSOLE_ID_QUIT = 2,
    CONSOLE_ID_CLEAR = 3,
    CONSOLE_ID_ERROR = 10,
    CONSOLE_ID_LOG = 100,
    CONSOLE_ID_INPUT = 101,
};

// The rectangle of a control in client coordinates.
W32Rect Sys_ConsoleControlRect(int id);

bool Sys_ConsoleWindowWanted();
// Opens the window form over the model; false (the terminal form stays) when the host has no
// video or no font.
bool Sys_OpenConsoleWindowForm();
// Closes the window form; the model goes back to the terminal.
void Sys_CloseConsoleWindowForm();
// Paints the window now (the pump paints it when it changed).
void Sys_PaintConsoleWindow();

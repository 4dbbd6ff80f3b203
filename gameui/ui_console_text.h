// Where printed text goes in the game UI: the floating console window, the mini console, or the
// pending text that waits for a console window; and where that window opens.
#pragma once

#include "uilib/ui_widget.h"

class UIFloatingConsole;
class OxilMiniconsole;

// The consoles the game UI made, or null: the game UI's start-up and its restart check set them.
extern UIFloatingConsole *uiConsoleWindow;
extern OxilMiniconsole *uiMiniConsole;

// Pending console text keeps at most this many of the newest bytes: a program that prints a lot
// before its console window exists must not grow without bound.
constexpr size_t UI_PENDING_CONSOLE_TEXT_MAX = 64 * 1024;

// The print hook: text that starts with a bell goes to the mini console alone (when one exists);
// other text goes to the console window, or waits for one.
void UI_PrintToConsole(const char *text);
// Frees the pending console text (teardown).
void UI_FreePendingConsoleText();
// The pending text, empty when none waits (tests).
const char *UI_PendingConsoleText();

// The console window's rectangle from `ui_consoleposition` ("x y width height") on a screen of
// the given size: 25, 25, screen width - 50, screen height / 2 when it does not hold four numbers.
UIFrameRect UI_ConsoleWindowRect(int screenWidth, int screenHeight);

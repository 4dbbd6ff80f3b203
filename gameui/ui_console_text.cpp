// Printed text in the game UI: the pending text, the bell rule and the console window's rectangle.
#include "gameui/ui_console_text.h"

#include "gameui/oxil_miniconsole.h"

#include "core/console/cvar.h"
#include "uilib/ui_console.h"
#include "uilib/ui_floating_window.h"

#include <cmath>
#include <cstdio>
#include <string>

UIFloatingConsole *uiConsoleWindow = nullptr;
OxilMiniconsole *uiMiniConsole = nullptr;

namespace {

// Trimmed to the newest bytes only once it holds twice the limit, so that appending stays linear.
std::string pendingText;
bool hasPendingText = false;

void AppendPending(const char *text) {
    hasPendingText = true;
    pendingText += text;
    if (pendingText.size() > 2 * UI_PENDING_CONSOLE_TEXT_MAX)
        pendingText.erase(0, pendingText.size() - UI_PENDING_CONSOLE_TEXT_MAX);
}

}  // namespace

const char *UI_PendingConsoleText() {
    if (pendingText.size() > UI_PENDING_CONSOLE_TEXT_MAX)
        pendingText.erase(0, pendingText.size() - UI_PENDING_CONSOLE_TEXT_MAX);
    return pendingText.c_str();
}

void UI_FreePendingConsoleText() {
    std::string().swap(pendingText);
    hasPendingText = false;
}

void UI_PrintToConsole(const char *text) {
    if (text[0] == '\a') {
        text++;
        if (uiMiniConsole) {
            uiMiniConsole->AddText(text);
            return;
        }
    }
    if (!uiConsoleWindow) {
        AppendPending(text);
        return;
    }
    UIConsole *console = uiConsoleWindow->Console();
    if (hasPendingText) {
        // Taken out before it is added, so that a print made while it is added (an error the
        // console reports) neither adds it twice nor re-enters this flush.
        std::string waiting = UI_PendingConsoleText();
        UI_FreePendingConsoleText();
        if (console) console->AddText(waiting.c_str());
    }
    if (console) console->AddText(text);
    if (uiMiniConsole) uiMiniConsole->AddText(text);
}

UIFrameRect UI_ConsoleWindowRect(int screenWidth, int screenHeight) {
    float x, y, width, height;
    const char *position = Cvar_StringValue("ui_consoleposition");
    // A value that is not a finite number ("inf", "nan") counts as not given.
    if (std::sscanf(position, "%f %f %f %f", &x, &y, &width, &height) < 4 || !std::isfinite(x) ||
        !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return {25, 25, float(screenWidth - 50), float(screenHeight / 2)};
    constexpr float kMinimumSide = 50;
    x = std::floor(x), y = std::floor(y), width = std::floor(width), height = std::floor(height);
    width = std::fmax(width, kMinimumSide);
    height = std::fmax(height, kMinimumSide);
    // The title bar stays on screen, wide enough to be grabbed, so that a saved position from a
    // larger screen never leaves the window out of reach.
    x = std::fmax(0.0f, std::fmin(x, float(screenWidth) - kMinimumSide));
    y = std::fmax(0.0f, std::fmin(y, float(screenHeight) - UI_TITLE_BAR_HEIGHT));
    return {x, y, width, height};
}

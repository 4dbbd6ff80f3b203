// Printed text in the game UI: the pending text, the bell rule and the console window's rectangle.
#include "gameui/ui_console_text.h"

#include "gameui/oxil_miniconsole.h"

#include "core/console/cvar.h"
#include "uilib/ui_console.h"
#include "uilib/ui_floating_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

UIFloatingConsole *uiConsoleWindow = nullptr;
OxilMiniconsole *uiMiniConsole = nullptr;

namespace {

// The newest UI_PENDING_CONSOLE_TEXT_MAX bytes printed, in a ring of that size: a print is one or
// two copies into the ring however much was printed before it, and the memory never grows. The
// ring is allocated at the first pending print and freed with the text; one byte more holds the
// end of the text when it is read.
struct PendingRing {
    std::unique_ptr<char[]> bytes;
    size_t start = 0;  // where the oldest kept byte is
    size_t size = 0;   // how many bytes are kept
    bool any = false;  // a print waits, even an empty one
};
PendingRing pending;

constexpr size_t kRing = UI_PENDING_CONSOLE_TEXT_MAX;

void AppendPending(const char *text) {
    pending.any = true;
    size_t n = std::strlen(text);
    if (n == 0) return;
    if (!pending.bytes) pending.bytes = std::make_unique<char[]>(kRing + 1);
    char *ring = pending.bytes.get();
    if (n >= kRing) {  // the print alone fills the ring: its newest bytes
        std::memcpy(ring, text + n - kRing, kRing);
        pending.start = 0;
        pending.size = kRing;
        return;
    }
    size_t at = (pending.start + pending.size) % kRing;
    size_t first = std::min(n, kRing - at);
    std::memcpy(ring + at, text, first);
    std::memcpy(ring, text + first, n - first);
    pending.size += n;
    if (pending.size > kRing) {
        pending.start = (pending.start + pending.size - kRing) % kRing;
        pending.size = kRing;
    }
}

}  // namespace

const char *UI_PendingConsoleText() {
    if (!pending.bytes) return "";
    char *ring = pending.bytes.get();
    // Turned so that the oldest byte comes first: the text is then one run with its end after it.
    if (pending.start != 0) {
        std::rotate(ring, ring + pending.start, ring + kRing);
        pending.start = 0;
    }
    ring[pending.size] = '\0';
    return ring;
}

void UI_FreePendingConsoleText() { pending = PendingRing{}; }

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
    if (pending.any) {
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

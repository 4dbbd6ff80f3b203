// Work the render thread hands back to the main thread: its prints, the main thread's held log
// lines, the logging switch of a frame's end and a changed swap interval.
#include "renderer/gl/glimp_handback.h"

#include "renderer/gl/kgl.h"
#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The prints wait here as (level, text) pairs: a level byte, then the text and its terminator.
// A print that does not fit is dropped, with a note when the buffer is emptied.
constexpr int HELD_BYTES = 16384;
std::mutex heldLock;
char held[HELD_BYTES];
int heldUsed = 0;
bool heldDropped = false;
std::atomic<bool> logSwitchDue{false};

void (*enginePrint)(int level, const char *format, ...) = nullptr;

void PrintService(int level, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (!GLimp_OnRenderThread()) {
        if (!enginePrint)
            return;
        // The main thread's text goes out whole, however long (the driver report is).
        if (needed >= static_cast<int>(sizeof(text))) {
            std::vector<char> whole(static_cast<size_t>(needed) + 1);
            va_start(args, format);
            std::vsnprintf(whole.data(), whole.size(), format, args);
            va_end(args);
            enginePrint(level, "%s", whole.data());
            return;
        }
        enginePrint(level, "%s", text);
        return;
    }
    int length = static_cast<int>(std::strlen(text));
    std::lock_guard<std::mutex> hold(heldLock);
    if (heldUsed + length + 2 > HELD_BYTES) {
        heldDropped = true;
        return;
    }
    held[heldUsed] = static_cast<char>(level);
    std::memcpy(held + heldUsed + 1, text, static_cast<size_t>(length) + 1);
    heldUsed += length + 2;
}

}  // namespace

void GLimp_LogSwitchDue() { logSwitchDue = true; }

void GLimp_RunHandedBackWork() {
    if (GLimp_OnRenderThread())
        return;
    static char copy[HELD_BYTES];
    int used;
    bool dropped;
    {
        std::lock_guard<std::mutex> hold(heldLock);
        used = heldUsed;
        dropped = heldDropped;
        std::memcpy(copy, held, static_cast<size_t>(used));
        heldUsed = 0;
        heldDropped = false;
    }
    for (int at = 0; at < used;) {
        int level = copy[at];
        const char *text = copy + at + 1;
        if (enginePrint)
            enginePrint(level, "%s", text);
        at += static_cast<int>(std::strlen(text)) + 2;
    }
    if (dropped && enginePrint)
        enginePrint(RPRINT_WARNING, "WARNING: render thread messages were dropped\n");
    KGL_FlushHeldLog();
    if (logSwitchDue.exchange(false))
        KGL_SetLogging(r_logFile->integer);
    GLimp_ApplySwapInterval();
}

void GLimp_WrapPrintService() {
    if (ri.Printf == PrintService)
        return;
    enginePrint = ri.Printf;
    ri.Printf = PrintService;
}

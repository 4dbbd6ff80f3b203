// Default platform services of the console kernel and the calls that go through the seam.
#include "core/seams/seam_sys.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

int DefaultClockMsec() {
    using Clock = std::chrono::steady_clock;
    // Set on the first call, which therefore returns about 0; a steady clock does not jump when
    // the system time is changed.
    static const Clock::time_point base = Clock::now();
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - base).count());
}

void DefaultFatalError(const char *text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::exit(1);
}

void DefaultWriteConsole(const char *text) {
    std::fputs(text, stdout);
    // Flushed on every call so that text without a newline shows at once, even when stdout is a
    // pipe.
    std::fflush(stdout);
}

void DefaultDebuggerPrint(const char *text) {
    // The environment is read once, on the first call; any value turns the output on, and later
    // changes have no effect.
    static const bool enabled = std::getenv("OXIL_DEBUGGER_PRINT") != nullptr;
    if (enabled) {
        std::fputs(text, stderr);
    }
}

constexpr SysSeam kSysSeamDefaults = {
    .ClockMsec = DefaultClockMsec,
    .FatalError = DefaultFatalError,
    .WriteConsole = DefaultWriteConsole,
    .DebuggerPrint = DefaultDebuggerPrint,
};

}  // namespace

SysSeam sysSeam = kSysSeamDefaults;

void SysSeam_Reset() { sysSeam = kSysSeamDefaults; }

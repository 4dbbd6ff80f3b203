// Defaults of the platform seam of start-up and events: nothing ever happens, time passes.
#include "core/startup/seam_sys_events.h"

#include <chrono>
#include <cstdlib>

namespace {

// Supplies plain default platform functions and the live table sysEventSeam, which starts out
// holding them, so calls through it work before anything else is installed.
void DefaultFetchEvent(SystemEvent *event) {
    using namespace std::chrono;
    *event = {};
    event->type = SYSEV_NONE;
    // Keeping 30 bits makes the time a non-negative int; it wraps to 0 about every 12.4 days.
    event->time = static_cast<int>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() & 0x3fffffff);
}

void DefaultInitPlatform() {}
void DefaultShowConsole(int, bool) {}
[[noreturn]] void DefaultTerminate() { std::exit(0); }

constexpr SysEventSeam kSysEventSeamDefaults = {
    .FetchEvent = DefaultFetchEvent,
    .InitPlatform = DefaultInitPlatform,
    .ShowConsole = DefaultShowConsole,
    .Terminate = DefaultTerminate,
};

}  // namespace

SysEventSeam sysEventSeam = kSysEventSeamDefaults;

void SysEventSeam_Reset() { sysEventSeam = kSysEventSeamDefaults; }

// Seam through which start-up, the frame and the event loop reach the platform layer: the event
// source (Sys_FetchEvent), the platform start, the system console's visibility and termination.
// The platform fills it in main(); tests fill it with scripted sources and fakes.
#pragma once

#include "core/startup/events.h"

struct SysEventSeam {
    // Next event of the platform ring; SYSEV_NONE (stamped with the system timer) when empty.
    void (*FetchEvent)(SystemEvent *event);
    // Platform start-up inside Com_Startup, once the core's variables exist.
    void (*InitPlatform)();
    // Shows the system console at a level (0 hidden, 1 shown, 2 minimised).
    void (*ShowConsole)(int level, bool quitOnClose);
    // Ends the process with status 0; must not return.
    void (*Terminate)();
};

// Defaults: SYSEV_NONE stamped with a monotonic millisecond clock, nothing to start or show, and
// exit(0).
extern SysEventSeam sysEventSeam;

// Puts the defaults back (tests).
void SysEventSeam_Reset();

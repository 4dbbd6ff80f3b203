// The two ways the process ends: a fatal error shown until the console is closed, and a clean
// termination.
#pragma once

#include "core/text/shared.h"

// Shows the text in the console and on standard error and ends the process with status 1. With
// standard input not a terminal (a server run by a script, a test) it exits at once; otherwise it
// waits until the operator closes the console (Enter, end of input or a signal).
OXIL_NORETURN void Sys_FatalError(const char *format, ...) OXIL_PRINTF(1, 2);
// Shuts the input devices and the console down, checks and frees the zone, exits with status 0.
OXIL_NORETURN void Sys_Terminate();

// Stops the input devices on both paths; the input layer sets it when it starts.
extern void (*sysShutdownInput)();
// Waits until the console window is closed after a fatal error; the console's window form sets
// it. Unset, the terminal's rule above holds.
extern void (*sysWaitForConsoleClose)();

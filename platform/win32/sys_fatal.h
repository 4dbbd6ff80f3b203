// POSIX form of the win32 platform layer.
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

// What the two endings do beyond the console: stop the input devices, and wait until the operator
// closes the console after a fatal error. The entry point fills ShutdownInput; the console's
// window form fills WaitForConsoleClose while it is open.
struct FatalExitSeam {
    void (*ShutdownInput)();        // default: nothing, no input devices were started
    void (*WaitForConsoleClose)();  // default: Sys_WaitForTerminalClose
};
extern FatalExitSeam fatalExitSeam;
void FatalExitSeam_Reset();

// The terminal's rule above: with standard input a terminal, waits for a line, the end of input
// or a signal; otherwise returns at once.
void Sys_WaitForTerminalClose();

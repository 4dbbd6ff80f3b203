// Seam through which the console kernel reaches the platform: the program clock, the fatal-error
// exit, the system console window and the debugger. The platform layer fills it at start-up;
// tests fill it with fakes. The defaults answer as a plain terminal program would.
#pragma once

struct SysSeam {
    // Milliseconds since the first call (the program clock of the error-run rule).
    int (*ClockMsec)();
    // Shows the text and ends the program; must not return (a returning hook is followed by an
    // immediate exit with status 1).
    void (*FatalError)(const char *text);
    // Appends text to the system console window.
    void (*WriteConsole)(const char *text);
    // Sends text to an attached debugger.
    void (*DebuggerPrint)(const char *text);
};

// Defaults: a monotonic clock, stderr and exit(1), stdout, and stderr when OXIL_DEBUGGER_PRINT is
// set in the environment (otherwise nothing).
extern SysSeam sysSeam;

// Puts the defaults back (tests).
void SysSeam_Reset();

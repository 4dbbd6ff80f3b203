// Printing, errors and logs: every text the engine prints and every failure it raises.
#pragma once

#include "core/text/report.h"
#include "core/text/shared.h"

using RedirectFlush = void (*)(const char *text);

void Com_DevPrint(const char *format, ...) OXIL_PRINTF(1, 2);
void Com_DebugOutput(const char *format, ...) OXIL_PRINTF(1, 2);

void Com_StartRedirect(char *buffer, int size, RedirectFlush flush);
void Com_StopRedirect();

// Captures printed text for as long as it lives: however its scope is left, an error unwinding
// through it included, the capture ends and what it holds is flushed, so that nothing printed
// later is taken. An error that unwinds through it is also shown on the console, whose own
// copy of the error's text went into the capture.
class ScopedRedirect {
public:
    ScopedRedirect(char *buffer, int size, RedirectFlush flush);
    ~ScopedRedirect();
    ScopedRedirect(const ScopedRedirect &) = delete;
    ScopedRedirect &operator=(const ScopedRedirect &) = delete;

private:
    int exceptionsAtStart;
};
void Com_CloseLogs();
void Info_PrintTable(const char *info);

// Whether an error is being handled (quit skips its shutdown steps then).
bool Com_InError();
// Clears the in-error flag and the quick-error run (start-up after its error trap; tests).
void Com_ResetErrorState();

// The file services the console kernel uses: the log file, exec's whole-file reads, the
// configuration writer, the pure list that errors clear and the journal file that Com_CloseLogs
// closes. The console sits below the file system, so it reaches it through this seam: start-up
// fills it with the file system's routines (Com_UseFileSystem); tests fill it with fakes. The
// defaults behave as a file system that is not started.
struct ConsoleFilesSeam {
    bool (*IsStarted)();
    int (*OpenTextWrite)(const char *name);          // the log file; 0 on failure
    int (*OpenAppend)(const char *name);             // the log again after a failed write; 0 on failure
    int (*OpenWrite)(const char *name);              // the configuration file; 0 on failure
    int (*Write)(const void *buffer, int length, int handle);
    bool (*Close)(int handle);                       // false when a write, flush or close failed
    void (*SetUnbuffered)(int handle);
    int (*ReadFile)(const char *name, void **buffer);  // whole file as a zone block, -1 when absent
    void (*FreeFile)(void *buffer);
    bool (*Rename)(const char *from, const char *to);  // game paths in the write directory
    void (*Remove)(const char *name);                   // a game path in the write directory
    void (*ClearPurePaks)();
    void (*CloseJournal)();
};
extern ConsoleFilesSeam consoleFilesSeam;
// Puts the defaults (no file system) back.
void ConsoleFilesSeam_Reset();

// Printing, errors and logs: every text the engine prints and every failure it raises.
#pragma once

#include "core/shared.h"

#include <exception>

enum ErrorSeverity : int {
    SEVERITY_FATAL = 0,
    SEVERITY_DROP = 1,
    SEVERITY_DISCONNECT = 2,
};

// Thrown by Com_RaiseError for drop and disconnect errors after their hooks ran; caught at the
// top of Com_RunFrame (the frame ends, the next one runs) and of Com_Startup.
class AbortFrame : public std::exception {
public:
    explicit AbortFrame(ErrorSeverity severity) : severity_(severity) {}
    ErrorSeverity severity() const { return severity_; }
    const char *what() const noexcept override { return "abort frame"; }

private:
    ErrorSeverity severity_;
};

using RedirectFlush = void (*)(const char *text);

void Com_Print(const char *format, ...) OXIL_PRINTF(1, 2);
void Com_DevPrint(const char *format, ...) OXIL_PRINTF(1, 2);
void Com_DebugOutput(const char *format, ...) OXIL_PRINTF(1, 2);
OXIL_NORETURN void Com_RaiseError(ErrorSeverity severity, const char *format, ...) OXIL_PRINTF(2, 3);

void Com_StartRedirect(char *buffer, int size, RedirectFlush flush);
void Com_StopRedirect();
void Com_CloseLogs();
void Info_PrintTable(const char *info);

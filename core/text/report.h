// Reporting from the lowest layer: the print and error entry points every part of the engine
// calls (Com_Print, Com_RaiseError), and the seam through which they reach the console kernel.
//
// The text helpers sit below the console, yet they print warnings and raise errors. They format
// the text here and hand it up through reportSeam; the console kernel fills the seam with its
// printing and error handling when it is linked in. Alone (the text helpers' own tests), prints
// go to standard output, drop and disconnect errors print "ERROR: <text>" and throw AbortFrame and fatal errors end the
// program with status 1 after writing the text to standard error.
#pragma once

#include "abi/engine_types.h"
#include "core/text/shared.h"

#include <exception>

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

void Com_Print(const char *format, ...) OXIL_PRINTF(1, 2);
OXIL_NORETURN void Com_RaiseError(ErrorSeverity severity, const char *format, ...) OXIL_PRINTF(2, 3);

// Where formatted prints and errors go. RaiseError must not return (it throws or ends the
// program); Com_RaiseError aborts if it does.
struct ReportSeam {
    void (*Print)(const char *text);
    void (*RaiseError)(ErrorSeverity severity, const char *text);
};
extern ReportSeam reportSeam;
// Puts the stand-alone defaults back.
void ReportSeam_Reset();

// Longest text one print or error carries; longer texts are cut.
constexpr int REPORT_TEXT_SIZE = 4096;

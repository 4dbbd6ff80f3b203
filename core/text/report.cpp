// Print and error entry points: format once, hand the text to the seam.
#include "core/text/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void DefaultPrint(const char *text) { std::fputs(text, stdout); }

void DefaultRaiseError(ErrorSeverity severity, const char *text) {
    if (severity == SEVERITY_FATAL) {
        std::fprintf(stderr, "%s\n", text);
        std::_Exit(1);
    }
    // Without a console the error text is still shown before the frame is abandoned.
    char line[REPORT_TEXT_SIZE + 16];
    std::snprintf(line, sizeof(line), "ERROR: %s\n", text);
    reportSeam.Print(line);
    throw AbortFrame(severity);
}

constexpr ReportSeam kReportSeamDefaults = {
    .Print = DefaultPrint,
    .RaiseError = DefaultRaiseError,
};

}  // namespace

ReportSeam reportSeam = kReportSeamDefaults;

void ReportSeam_Reset() { reportSeam = kReportSeamDefaults; }

void Com_Print(const char *format, ...) {
    char text[REPORT_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    reportSeam.Print(text);
}

void Com_RaiseError(ErrorSeverity severity, const char *format, ...) {
    char text[REPORT_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    reportSeam.RaiseError(severity, text);
    std::abort();  // the seam's error handler must not return
}

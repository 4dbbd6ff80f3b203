// Printing, errors and logs: where printed text goes (redirect, game UI console, system console,
// "kconsole.log") and what each error severity does to the running game.
#include "core/console/common.h"

#include "core/console/cvar.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_ui.h"
#include "core/text/msec_clock.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace {

constexpr int PRINT_BUFFER_SIZE = 4096;
constexpr int ERROR_BUFFER_SIZE = 4096;
constexpr int QUICK_ERROR_MSEC = 100;    // errors closer than this form a run
constexpr int QUICK_ERROR_LIMIT = 3;     // a run's count above this makes the error fatal
constexpr int INFO_TABLE_KEY_WIDTH = 20;

// Output redirect: all three set together or not at all.
char *redirectBuffer = nullptr;
int redirectSize = 0;
RedirectFlush redirectFlush = nullptr;

int logFile = 0;
// Set while the log is being opened: the opener may print (fs_debug names every file it opens),
// and those prints must not try to open the log again.
bool openingLog = false;

// Sets a flag for a scope and clears it however the scope is left: an open or a write may raise
// an error, and a flag left set would silence the log for the rest of the run.
struct FlagForScope {
    explicit FlagForScope(bool &f) : flag(f) { flag = true; }
    ~FlagForScope() { flag = false; }
    FlagForScope(const FlagForScope &) = delete;
    FlagForScope &operator=(const FlagForScope &) = delete;
    bool &flag;
};

bool inError = false;
char errorText[ERROR_BUFFER_SIZE];
bool errorRaised = false;  // lastErrorTime holds the time of an error
int lastErrorTime = 0;     // Sys_ClockMsec of the last error
int quickErrorCount = 0;

bool CvarNonzero(const char *name) {
    const ConsoleVar *v = Cvar_Lookup(name);
    return v != nullptr && v->integer != 0;
}

// Runs the redirect's flush with the redirect detached: what the flush itself prints (a packet
// trace of the reply it sends) goes to the consoles instead of back into the buffer it is
// sending, which would call the flush again from inside itself.
void FlushRedirect() {
    char *buffer = redirectBuffer;
    int size = redirectSize;
    RedirectFlush flush = redirectFlush;
    redirectBuffer = nullptr;
    redirectSize = 0;
    redirectFlush = nullptr;
    flush(buffer);
    redirectBuffer = buffer;
    redirectSize = size;
    redirectFlush = flush;
}

void AppendToRedirect(const char *text) {
    size_t len = std::strlen(text);
    size_t room = static_cast<size_t>(redirectSize) - 1;
    size_t used = std::strlen(redirectBuffer);
    // A one-byte buffer holds only its terminator: there is no room to capture anything into.
    if (room == 0) return;
    // Flush first when the new text does not fit behind what is held; a text longer than the
    // whole buffer goes out in buffer-sized pieces.
    while (len > 0) {
        if (used + len > room && used > 0) {
            FlushRedirect();
            redirectBuffer[0] = '\0';
            used = 0;
        }
        size_t piece = len < room - used ? len : room - used;
        std::memcpy(redirectBuffer + used, text, piece);
        used += piece;
        redirectBuffer[used] = '\0';
        text += piece;
        len -= piece;
    }
}

// The log's name, and where printed text goes when the log cannot take it.
constexpr const char *LOG_NAME = "kconsole.log";
void DeliverToConsoles(const char *text);

// A failed log write (a full disk) closes the log and says so once on the other outputs; the log
// stays closed until `logfile` changes, then it is reopened for appending. The write itself
// may print (the file system reports the short write): that print must not be written to the log
// it is reporting on, or each report would cause the next.
bool writingLog = false;
bool logFailed = false;
int logFailedAtCount = 0;  // logfile's modification count when the write failed
bool reopenForAppend = false;

void LogWriteFailed(const ConsoleVar *logfile) {
    consoleFilesSeam.Close(logFile);
    logFile = 0;
    logFailed = true;
    logFailedAtCount = logfile->modificationCount;
    DeliverToConsoles("WARNING: could not write to kconsole.log (disk full?); the log stays closed until "
                      "logfile is changed\n");
}

void WriteToLog(const char *text) {
    const ConsoleVar *logfile = Cvar_Lookup("logfile");
    if (logfile == nullptr || logfile->integer == 0) {
        return;
    }
    if (openingLog || writingLog) {
        return;
    }
    if (logFailed) {
        if (logfile->modificationCount == logFailedAtCount) {
            return;
        }
        logFailed = false;
        reopenForAppend = true;
    }
    bool fsStarted = consoleFilesSeam.IsStarted();
    if (logFile == 0) {
        if (!fsStarted) {
            return;
        }
        {
            FlagForScope opening(openingLog);
            logFile =
                reopenForAppend ? consoleFilesSeam.OpenAppend(LOG_NAME) : consoleFilesSeam.OpenTextWrite(LOG_NAME);
        }
        if (logFile == 0) {
            return;  // retried at the next print
        }
        reopenForAppend = false;
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[64];
        asctime_r(&local, stamp);
        stamp[24] = '\0';  // the standard 24-character form without its newline
        Com_Print("logfile opened on %s\n", stamp);
        if (logFile == 0) {
            return;  // the opening line itself could not be written
        }
        if (logfile->integer > 1) {
            consoleFilesSeam.SetUnbuffered(logFile);
        }
    }
    if (fsStarted) {
        int length = static_cast<int>(std::strlen(text));
        int written;
        {
            FlagForScope writing(writingLog);
            written = consoleFilesSeam.Write(text, length, logFile);
        }
        if (written != length) {
            LogWriteFailed(logfile);
        }
    }
}

void DeliverToConsoles(const char *text) {
    const ConsoleVar *dedicated = Cvar_Lookup("dedicated");
    if (dedicated != nullptr && dedicated->integer == 0) {
        uiSeam.PrintToConsole(text);
    }
    sysSeam.WriteConsole(text[0] == 7 ? text + 1 : text);
}

void Deliver(const char *text) {
    if (redirectBuffer != nullptr) {
        AppendToRedirect(text);
        return;
    }
    DeliverToConsoles(text);
    WriteToLog(text[0] == 7 ? text + 1 : text);
}

[[noreturn]] void FatalExit(const char *format, const char *text) {
    char message[ERROR_BUFFER_SIZE + 64];
    std::snprintf(message, sizeof(message), format, text);
    sysSeam.FatalError(message);
    // The fatal hook must not return; end as the platform would.
    std::fprintf(stderr, "%s\n", message);
    std::_Exit(1);
}

void StopServer(const char *format, const char *text) {
    char message[ERROR_BUFFER_SIZE + 64];
    std::snprintf(message, sizeof(message), format, text);
    serverSeam.StopServer(message);
}

}  // namespace

namespace {

bool FilesNotStarted() { return false; }
int NoHandle(const char *) { return 0; }
int WriteNothing(const void *, int, int) { return 0; }
void IgnoreHandle(int) {}
bool CloseNothing(int) { return false; }
void RemoveNothing(const char *) {}
int NoFile(const char *, void **) { return -1; }
void FreeNothing(void *) {}
bool RenameNothing(const char *, const char *) { return false; }
void Nothing() {}

constexpr ConsoleFilesSeam kConsoleFilesSeamDefaults = {
    .IsStarted = FilesNotStarted,
    .OpenTextWrite = NoHandle,
    .OpenAppend = NoHandle,
    .OpenWrite = NoHandle,
    .Write = WriteNothing,
    .Close = CloseNothing,
    .SetUnbuffered = IgnoreHandle,
    .ReadFile = NoFile,
    .FreeFile = FreeNothing,
    .Rename = RenameNothing,
    .Remove = RemoveNothing,
    .ClearPurePaks = Nothing,
    .CloseJournal = Nothing,
};

}  // namespace

ConsoleFilesSeam consoleFilesSeam = kConsoleFilesSeamDefaults;

void ConsoleFilesSeam_Reset() {
    consoleFilesSeam = kConsoleFilesSeamDefaults;
    logFile = 0;
    logFailed = false;
    reopenForAppend = false;
}


void Com_DevPrint(const char *format, ...) {
    if (!CvarNonzero("developer")) {
        return;
    }
    char text[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Deliver(text);
}

void Com_DebugOutput(const char *format, ...) {
    if (!CvarNonzero("developer")) {
        return;
    }
    char text[PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    sysSeam.DebuggerPrint(text);
}

void Com_StartRedirect(char *buffer, int size, RedirectFlush flush) {
    if (buffer == nullptr || size <= 0 || flush == nullptr) {
        return;
    }
    redirectBuffer = buffer;
    redirectSize = size;
    redirectFlush = flush;
    redirectBuffer[0] = '\0';
}

void Com_StopRedirect() {
    char *buffer = redirectBuffer;
    RedirectFlush flush = redirectFlush;
    redirectBuffer = nullptr;
    redirectSize = 0;
    redirectFlush = nullptr;
    if (flush != nullptr && buffer != nullptr) {
        flush(buffer);  // detached first, so that what it prints is not redirected
    }
}

ScopedRedirect::ScopedRedirect(char *buffer, int size, RedirectFlush flush)
    : exceptionsAtStart(std::uncaught_exceptions()) {
    Com_StartRedirect(buffer, size, flush);
}

ScopedRedirect::~ScopedRedirect() {
    Com_StopRedirect();
    if (std::uncaught_exceptions() > exceptionsAtStart && errorText[0] != '\0') {
        Com_Print("ERROR: %s\n", errorText);
    }
}

void Com_CloseLogs() {
    if (logFile != 0) {
        consoleFilesSeam.Close(logFile);
    }
    logFile = 0;
    consoleFilesSeam.CloseJournal();
}

namespace {

// Copies one key or value (up to the next backslash) into out, at most MAX_INFO_KEY - 1
// characters; returns the position after it.
const char *CopyInfoField(const char *s, char *out) {
    int n = 0;
    while (*s && *s != '\\') {
        if (n < MAX_INFO_KEY - 1) out[n++] = *s;
        s++;
    }
    out[n] = '\0';
    return s;
}

}  // namespace

void Info_PrintTable(const char *info) {
    if (info == nullptr) return;
    const char *s = info;
    if (*s == '\\') s++;
    char key[MAX_INFO_KEY];
    char value[MAX_INFO_VALUE];
    while (*s) {
        s = CopyInfoField(s, key);
        int len = static_cast<int>(std::strlen(key));
        Com_Print("%s%*s", key, len < INFO_TABLE_KEY_WIDTH ? INFO_TABLE_KEY_WIDTH - len : 0, "");
        if (*s == '\0' || s[1] == '\0') {
            Com_Print("MISSING VALUE\n");
            return;
        }
        s = CopyInfoField(s + 1, value);
        if (*s == '\\') s++;
        Com_Print("%s\n", Cvar_PrintableValue(key, value));
    }
}

bool Com_InError() { return inError; }

void Com_ResetErrorState() {
    inError = false;
    quickErrorCount = 0;
    errorRaised = false;
    errorText[0] = '\0';
}

namespace {

// The console's error handling, reached from Com_RaiseError through the report seam.
[[noreturn]] void RaiseError(ErrorSeverity severity, const char *text) {
    if (CvarNonzero("com_buildScript")) {
        severity = SEVERITY_FATAL;
    }
    consoleFilesSeam.ClearPurePaks();

    int now = sysSeam.ClockMsec();
    if (errorRaised && Msec_Since(now, lastErrorTime) < QUICK_ERROR_MSEC) {
        quickErrorCount++;
        if (quickErrorCount > QUICK_ERROR_LIMIT) {
            severity = SEVERITY_FATAL;
        }
    } else {
        quickErrorCount = 0;
    }
    lastErrorTime = now;
    errorRaised = true;

    if (inError) {
        // The log and the journal keep what they hold on this path too; closing them may itself
        // fail, so it is tried once.
        static bool closingLogs = false;
        if (!closingLogs) {
            closingLogs = true;
            Com_CloseLogs();
            closingLogs = false;
        }
        FatalExit("recursive error after: %s", errorText);
    }
    inError = true;
    std::snprintf(errorText, sizeof(errorText), "%s", text);

    if (severity == SEVERITY_DROP) {
        Com_Print("********************\nERROR: %s\n********************\n", errorText);
        StopServer("Server crashed: %s\n", errorText);
    }
    if (severity == SEVERITY_DROP || severity == SEVERITY_DISCONNECT) {
        clientSeam.DropToMenu();
        clientSeam.ReleaseLevel();
        clientSeam.StartSubsystems();
        inError = false;
        throw AbortFrame(severity);
    }

    clientSeam.Shutdown();
    StopServer("Server fatal crashed: %s\n", errorText);
    Com_CloseLogs();
    FatalExit("%s", errorText);
}

// The console takes over the text helpers' prints and errors as soon as it is linked in.
[[maybe_unused]] const bool reportsInstalled = [] {
    reportSeam.Print = Deliver;
    reportSeam.RaiseError = RaiseError;
    return true;
}();

}  // namespace

// POSIX form of the win32 platform layer.
// The terminal system console: the window's text model shown on standard output, the input line
// fed from standard input, and the window's close control reached through SIGHUP. SIGINT and
// SIGTERM ask the frame loop to quit (see Sys_TerminationRequested); a second one ends the
// program at once.
#include "platform/win32/sys_console.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_fatal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// Lines read from standard input ahead of the pending buffer; more wait in the pipe.
constexpr size_t CONSOLE_READ_AHEAD_LINES = 256;

volatile std::sig_atomic_t terminationSignal = 0;
volatile std::sig_atomic_t hangupSignal = 0;

void WriteStdout(const char *text, int length) {
    // The log holds CR LF line ends as the window does; the terminal wants LF alone.
    char out[CONSOLE_CONVERT_BUFFER];
    int n = 0;
    for (int i = 0; i < length; i++) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')
            continue;
        out[n++] = text[i];
    }
    const char *p = out;
    while (n > 0) {
        ssize_t written = write(STDOUT_FILENO, p, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += written;
        n -= static_cast<int>(written);
    }
}

int ReadStdin(char *buffer, int size) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&pfd, 1, 0);
    if (ready <= 0)
        return 0;
    if (pfd.revents & POLLNVAL)
        return -1;
    ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1;  // end of input: no more lines, but not a reason to quit
}

struct Console {
    std::string log;
    int logSize = 0;
    int visLevel = 0;
    bool quitOnClose = false;
    bool hasInputLine = true;
    char errorText[CONSOLE_ERROR_TEXT] = {};
    char pending[CONSOLE_PENDING_BUFFER] = {};
    int pendingLength = 0;
    char handedOut[CONSOLE_PENDING_BUFFER] = {};
    std::string partialLine;  // typed characters not yet ended by a newline
    size_t partialLength = 0;  // characters of that line, including those past the limit
    std::deque<std::string> typedLines;  // complete lines read but not yet entered
    bool inputClosed = false;
};

Console console;

void NoFormShow(int) {}
void NoFormEvent() {}

void OnSignal(int sig) {
    if (sig == SIGHUP) {
        hangupSignal = 1;
        return;
    }
    if (terminationSignal) {
        // The first one has not been acted on: the program is stuck somewhere the frame loop
        // does not reach. The default action ends it (the signal stays blocked until this
        // handler returns, then kills).
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    terminationSignal = sig;
}

void QueueConsoleLine(const char *text) {
    int length = static_cast<int>(std::strlen(text)) + 1;
    char *copy = static_cast<char *>(Z_TagMalloc(length, ZONE_GENERAL));
    std::memcpy(copy, text, length);
    Sys_QueEvent(0, SYSEV_CONSOLE, 0, 0, length, copy);
}

bool IsDedicated() {
    ConsoleVar *dedicated = Cvar_Lookup("dedicated");
    return dedicated && dedicated->integer != 0;
}

void HandleSignals() {
    if (hangupSignal) {
        hangupSignal = 0;
        Sys_ConsoleClose();
    }
}

// Splits what the reader delivers into lines. Lines are read only when none is waiting, and each
// one becomes an Enter in the input line only when it fits beside the lines already pending, so
// a script piped in at once is handed out over several fetches instead of being cut.
void PollInput() {
    if (console.typedLines.empty() && !console.inputClosed && console.hasInputLine) {
        char buffer[4096];
        for (;;) {
            int n = consoleIoSeam.Read(buffer, sizeof(buffer));
            if (n < 0) {
                console.inputClosed = true;
                break;
            }
            if (n == 0)
                break;
            for (int i = 0; i < n; i++) {
                char c = buffer[i];
                if (c == '\n') {
                    if (!console.partialLine.empty() && console.partialLine.back() == '\r') {
                        console.partialLine.pop_back();
                        --console.partialLength;
                    }
                    // A cut line would run a different command: one longer than the pending
                    // buffer takes from one Enter is refused whole.
                    if (console.partialLength > static_cast<size_t>(CONSOLE_PENDING_LIMIT))
                        Com_Print("WARNING: an input line of %zu characters is over the limit of %d: not run\n",
                                  console.partialLength, CONSOLE_PENDING_LIMIT);
                    else
                        console.typedLines.push_back(console.partialLine);
                    console.partialLine.clear();
                    console.partialLength = 0;
                } else {
                    // One past the limit is kept, so that a line of that length and a CR still fits.
                    if (console.partialLine.size() <= static_cast<size_t>(CONSOLE_PENDING_LIMIT))
                        console.partialLine.push_back(c);
                    ++console.partialLength;
                }
            }
            if (console.typedLines.size() >= CONSOLE_READ_AHEAD_LINES)
                break;
        }
    }
    while (!console.typedLines.empty()) {
        const std::string &line = console.typedLines.front();
        int needed = static_cast<int>(line.size()) + 1;
        if (console.pendingLength > 0 && console.pendingLength + needed > CONSOLE_PENDING_LIMIT + 1)
            break;
        Sys_ConsoleEnterLine(line.c_str());
        console.typedLines.pop_front();
    }
}

constexpr ConsoleFormSeam kConsoleFormSeamDefaults = {
    .Show = NoFormShow,
    .ErrorShown = NoFormEvent,
    .Closed = NoFormEvent,
    .Appended = NoFormEvent,
};

}  // namespace

ConsoleFormSeam consoleFormSeam = kConsoleFormSeamDefaults;

namespace {
constexpr ConsoleIoSeam kConsoleIoSeamDefaults = {
    .Write = WriteStdout,
    .Read = ReadStdin,
};
}  // namespace

ConsoleIoSeam consoleIoSeam = kConsoleIoSeamDefaults;

void ConsoleIoSeam_Reset() { consoleIoSeam = kConsoleIoSeamDefaults; }

void ConsoleFormSeam_Reset() { consoleFormSeam = kConsoleFormSeamDefaults; }

void Sys_ClearConsoleLog() {
    console.log.clear();
    console.logSize = 0;
}

int Sys_ConvertConsoleText(const char *text, char *out, int outSize) {
    int n = 0;
    int room = outSize - 1;  // keep the terminator
    for (const char *p = text; *p; p++) {
        if (*p == '\n' || *p == '\r') {
            if (n + 2 > room)
                break;
            out[n++] = '\r';
            out[n++] = '\n';
            if (p[0] == '\n' && p[1] == '\r')
                p++;
        } else if (*p == 27) {
            if (p[1])
                p++;
        } else {
            if (n + 1 > room)
                break;
            out[n++] = *p;
        }
    }
    out[n] = 0;
    return n;
}

void Sys_AppendConsoleText(const char *text) {
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(CONSOLE_APPEND_MAX))
        text += length - CONSOLE_APPEND_MAX;
    char converted[CONSOLE_CONVERT_BUFFER];
    int n = Sys_ConvertConsoleText(text, converted, sizeof(converted));
    console.logSize += n;
    if (console.logSize > CONSOLE_LOG_MAX) {
        console.log.assign(converted, n);
        console.logSize = n;
    } else {
        console.log.append(converted, n);
    }
    consoleIoSeam.Write(converted, n);
    consoleFormSeam.Appended();
}

void Sys_CreateConsoleWindow() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A reader that went away must not kill the server through its console output, and a server
    // started in the background of a shell must not be stopped for touching the terminal (its
    // reads then fail, which counts as the end of input).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    console.visLevel = 1;
}

void Sys_CloseConsoleWindow() {
    consoleFormSeam.Closed();
    console.visLevel = 0;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

void Sys_ShowConsole(int level, bool quitOnClose) {
    console.quitOnClose = quitOnClose;
    if (level == console.visLevel)
        return;
    switch (level) {
    case 0:
    case 1:
    case 2:
        console.visLevel = level;
        consoleFormSeam.Show(level);
        break;
    default:
        Sys_FatalError("Invalid visLevel %d sent to Sys_ShowConsole\n", level);
    }
}

const char *Sys_TakeConsoleLine() {
    HandleSignals();
    PollInput();
    if (console.pendingLength == 0)
        return nullptr;
    std::memcpy(console.handedOut, console.pending, console.pendingLength);
    console.handedOut[console.pendingLength] = 0;
    console.pendingLength = 0;
    console.pending[0] = 0;
    return console.handedOut;
}

void Sys_ShowConsoleError(const char *text) {
    std::strncpy(console.errorText, text, CONSOLE_ERROR_TEXT - 1);
    console.errorText[CONSOLE_ERROR_TEXT - 1] = 0;
    console.hasInputLine = false;
    consoleFormSeam.ErrorShown();
}

void Sys_ConsoleEnterLine(const char *text) {
    if (!console.hasInputLine)
        return;
    char line[CONSOLE_INPUT_LINE_MAX + 1];
    std::strncpy(line, text, CONSOLE_INPUT_LINE_MAX);
    line[CONSOLE_INPUT_LINE_MAX] = 0;
    int length = static_cast<int>(std::strlen(line));
    int room = CONSOLE_PENDING_LIMIT - console.pendingLength;
    int take = length < room ? length : (room > 0 ? room : 0);
    // Past the limit only line ends are added, and only while the buffer keeps its terminator:
    // Enter pressed again and again before a fetch must not write past the pending buffer.
    if (console.pendingLength + take + 1 < CONSOLE_PENDING_BUFFER) {
        std::memcpy(console.pending + console.pendingLength, line, take);
        console.pendingLength += take;
        console.pending[console.pendingLength++] = '\n';
        console.pending[console.pendingLength] = 0;
    }

    std::string echo = "]";
    echo += line;
    echo += "\n";
    Sys_AppendConsoleText(echo.c_str());
}

void Sys_ConsoleClose() {
    if (IsDedicated()) {
        QueueConsoleLine("quit");
    } else if (console.quitOnClose) {
        Sys_PostQuitMessage();
    } else {
        Sys_ShowConsole(0, console.quitOnClose);
        if (Cvar_Lookup("viewlog"))
            Cvar_SetForced("viewlog", "0");
    }
}

void Sys_ConsoleQuitButton() {
    if (console.quitOnClose)
        Sys_PostQuitMessage();
    else
        QueueConsoleLine("quit");
}

bool Sys_TerminationRequested() { return terminationSignal != 0; }


ConsoleState Sys_ConsoleState() {
    return {console.log.c_str(), console.logSize,     console.visLevel,
            console.quitOnClose, console.hasInputLine, console.errorText};
}

void Sys_ResetConsole() { console = Console(); }

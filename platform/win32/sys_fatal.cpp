// POSIX form of the win32 platform layer.
// Fatal errors and termination. A fatal error never reports success: the process ends with
// status 1 whichever way the console is closed.
#include "platform/win32/sys_fatal.h"

#include "core/startup/com_startup.h"
#include "core/console/zone.h"
#include "platform/win32/sys_console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int FATAL_TEXT = 4096;

// Waits for the operator: a line, the end of input or a signal closes the console.
void WaitForConsoleClose() {
    for (;;) {
        pollfd pfd{STDIN_FILENO, POLLIN, -1};
        int ready = poll(&pfd, 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                return;  // SIGINT, SIGTERM or SIGHUP: the console was closed
            return;
        }
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n <= 0 || c == '\n')
            return;
    }
}

void NoInputToShutDown() {}

constexpr FatalExitSeam kFatalExitSeamDefaults = {
    .ShutdownInput = NoInputToShutDown,
    .WaitForConsoleClose = Sys_WaitForTerminalClose,
};

}  // namespace

FatalExitSeam fatalExitSeam = kFatalExitSeamDefaults;

void FatalExitSeam_Reset() { fatalExitSeam = kFatalExitSeamDefaults; }

void Sys_WaitForTerminalClose() {
    if (isatty(STDIN_FILENO))
        WaitForConsoleClose();
}

void Sys_FatalError(const char *format, ...) {
    static bool inFatal = false;
    char text[FATAL_TEXT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    if (!inFatal) {
        inFatal = true;
        Sys_AppendConsoleText(text);
        Sys_AppendConsoleText("\n");
        Sys_ShowConsoleError(text);
        Sys_ShowConsole(1, true);
        fatalExitSeam.ShutdownInput();
    }
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::fflush(stdout);

    fatalExitSeam.WaitForConsoleClose();
    // Closing the console runs quit, which stops the server and the client and closes the log
    // and journal files unless an error is being handled (that path closed them already); only
    // the exit status differs from a quit. Without this a fatal error raised outside the error
    // handler (a drop during start-up, a failed platform check) would lose what the journal and
    // the log still held in their buffers.
    static bool shutDown = false;
    if (!shutDown) {
        shutDown = true;
        try {
            Com_QuitShutdown();
        } catch (...) {
            // A drop error raised while shutting down must not turn the fatal error into a frame
            // that carries on.
        }
    }
    // _exit: a fatal error may come from anywhere, and static destructors or leak checks of a
    // half-run engine would only add noise to the error.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

void Sys_Terminate() {
    fatalExitSeam.ShutdownInput();
    Sys_CloseConsoleWindow();
    Z_Shutdown();
    std::fflush(stdout);
    std::exit(0);
}

// oxil_view: the engine's start-up and frame loop with the stand-in client, for looking at what
// the renderer draws. Its arguments are the engine's command line; console lines come from
// standard input; "quit", the end of standard input and SIGINT or SIGTERM end it (its scratch
// game directory goes with it). OXIL_VIEW_ECHO=1 prints the console.
#include "tests/renderer/view_harness.h"

#include "core/startup/com_startup.h"
#include "platform/win32/sys_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Standard input read through the console, with a last line "quit" where the input ends: the
// lines before it still run in order, and then the program ends as "quit" ends it.
ConsoleReader consoleRead = nullptr;
bool quitHandedOut = false;
bool lineOpen = false;  // the last character read was not a line end

int ReadUntilEnd(char *buffer, int size) {
    if (quitHandedOut)
        return -1;
    int n = consoleRead(buffer, size);
    if (n > 0) {
        lineOpen = buffer[n - 1] != '\n';
        return n;
    }
    if (n == 0)
        return 0;
    const char *last = lineOpen ? "\nquit\n" : "quit\n";
    int length = static_cast<int>(std::strlen(last));
    if (length > size)
        return 0;
    std::memcpy(buffer, last, static_cast<size_t>(length));
    quitHandedOut = true;
    return length;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("OXIL_VIEW_ECHO", "1", 0);
    // Console lines reach a pipe as they are printed, so that a program driving this one sees
    // the answer to a line it sent (not only at the end, when the buffer is flushed).
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Sys_CreateConsoleWindow();
    consoleRead = consoleIoSeam.Read;
    consoleIoSeam.Read = ReadUntilEnd;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    view::Start(arguments);
    for (;;) {
        view::Frames(1);
        // As the engine's own loop does: a termination signal quits as "quit" does.
        if (Sys_TerminationRequested())
            Com_QuitCommand();
    }
}

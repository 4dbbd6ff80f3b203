// oxil_view: the engine's start-up and frame loop with the stand-in client, for looking at what
// the renderer draws. Its arguments are the engine's command line; console lines come from
// standard input; "quit" ends it. OXIL_VIEW_ECHO=1 prints the console.
#include "tests/renderer/view_harness.h"

#include "platform/win32/sys_console.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    setenv("OXIL_VIEW_ECHO", "1", 0);
    Sys_CreateConsoleWindow();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    view::Start(arguments);
    for (;;)
        view::Frames(1);
}

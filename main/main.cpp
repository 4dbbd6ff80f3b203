// Entry point of the oxil2 executable: prepares the console and the clock, has the layers wired
// (main/wiring.cpp), starts the engine from the command line and runs the frame loop for ever.
#include "core/startup/com_frame.h"
#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sound.h"
#include "core/seams/seam_sys.h"
#include "core/startup/seam_sys_events.h"
#include "core/text/shared_string.h"
#include "main/wiring.h"
#include "server/server.h"
#include "client/client.h"
#include "gameui/ui_seams.h"
#include "compat/win32/win32_window.h"
#include "platform/win32/sys_clock.h"
#include "platform/win32/sys_console.h"
#include "platform/win32/sys_console_window.h"
#include "platform/win32/sys_dirs.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_fatal.h"
#include "platform/win32/sys_init.h"
#include "platform/win32/sys_input.h"
#include "platform/win32/sys_net.h"
#include "platform/win32/sys_user.h"
#include "platform/win32/sys_wndproc.h"
#include "renderer/gl/glimp.h"

#include <fenv.h>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr int COMMAND_LINE_SIZE = 1024;  // the command line is cut to 1023 characters
constexpr int IDLE_SLEEP_USEC = 5000;    // a dedicated or minimised program sleeps 5 ms a frame

char commandLine[COMMAND_LINE_SIZE];

// Arguments before the first +command are no command at all: start-up goes on without them, but
// says how a command line is formed, once, before anything else.
void PrintUsageForStrayArguments(int argc, char **argv) {
    std::string stray;
    for (int i = 1; i < argc && argv[i][0] != '+'; i++)
        stray += std::string(stray.empty() ? "" : " ") + argv[i];
    if (!stray.empty())
        Com_Print("usage: oxil2 [+command [arguments]]... (for example oxil2 +map demo1, or oxil2 +connect "
                  "127.0.0.1); ignored: %s\n", stray.c_str());
}

// Joins the arguments with single blanks into the one command line start-up splits; an argument
// holding a blank is quoted so that it stays one argument. A longer line is cut, and says so.
void BuildCommandLine(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += ' ';
        bool quote = std::strpbrk(argv[i], " \t") != nullptr;
        if (quote)
            line += '"';
        line += argv[i];
        if (quote)
            line += '"';
    }
    K_strncpyz(commandLine, line.c_str(), sizeof(commandLine));
    if (line.size() >= sizeof(commandLine))
        Com_Print("WARNING: the command line is longer than %d characters: the rest is cut off\n",
                  COMMAND_LINE_SIZE - 1);
}

}  // namespace

int main(int argc, char **argv) {
    PrintUsageForStrayArguments(argc, argv);
    BuildCommandLine(argc, argv);

    Sys_CreateConsoleWindow();
    if (Sys_ConsoleWindowWanted())
        Sys_OpenConsoleWindowForm();
    Sys_ClockMsec();  // fixes the clock's base before anything reads it
    Main_InstallSeams();

    Com_Startup(commandLine);

    Sock_Startup();
    // A dedicated server plays nothing: it opens no sound device and runs no mixing thread.
    if (!com_dedicated->integer)
        soundSeam.Startup(1);

    Com_Print("Working directory: %s\n", Sys_CurrentDir());

    if (!com_dedicated->integer && !com_viewlog->integer)
        Sys_ShowConsole(0, false);

    for (;;) {
        if (Sys_Minimised() || com_dedicated->integer)
            usleep(IDLE_SLEEP_USEC);
        // Floating-point traps stay masked whatever a module or driver changed.
        fedisableexcept(FE_ALL_EXCEPT);
        IN_RunFrame();
        Com_RunFrame();
        if (Sys_TerminationRequested())
            Com_QuitCommand();
    }
}

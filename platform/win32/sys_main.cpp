// POSIX form of the win32 platform layer.
// Entry point of the oxil2 executable: prepares the console and the clock, fills the core's seams
// with the platform's services, starts the engine from the command line and runs the frame loop
// for ever. Also the platform's own start-up (Sys_InitPlatform), which the engine calls from
// inside its start-up once its variables exist.
//
// Console variables set here: arch_major_version, arch_minor_version, arch, win_hinstance,
// win_wndproc, sys_cpustring, sys_cpuid, username.
#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sound.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_events.h"
#include "core/text/shared_string.h"
#include "server/server.h"
#include "client/client.h"
#include "compat/win32/win32_window.h"
#include "platform/win32/sys_clock.h"
#include "platform/win32/sys_console.h"
#include "platform/win32/sys_console_window.h"
#include "platform/win32/sys_cpu.h"
#include "platform/win32/sys_dirs.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_fatal.h"
#include "platform/win32/sys_input.h"
#include "platform/win32/sys_net.h"
#include "platform/win32/sys_user.h"
#include "platform/win32/sys_wndproc.h"

#include <fenv.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

void Sys_InitPlatform();

namespace {

constexpr int COMMAND_LINE_SIZE = 1024;  // the command line is cut to 1023 characters
constexpr int IDLE_SLEEP_USEC = 5000;    // a dedicated or minimised program sleeps 5 ms a frame

char commandLine[COMMAND_LINE_SIZE];

// Processor types of sys_cpuid, their descriptions and the words of sys_cpustring forcing them.
struct CpuType {
    int id;
    const char *description;
    const char *forcedBy;  // null: cannot be forced
};
constexpr CpuType CPU_TYPES[] = {
    {0, "generic", "generic"},
    {16, "Alpha AXP", "axp"},
    {32, "x86 (pre-Pentium)", nullptr},
    {33, "x86 (P5/PPro, non-MMX)", "x87"},
    {34, "x86 (P5/Pentium2, MMX)", "mmx"},
    {35, "Intel Pentium III", "PentiumIII"},
    {48, "AMD w/ 3DNow!", "3dnow"},
};

const CpuType *CpuTypeById(int id) {
    for (const CpuType &type : CPU_TYPES) {
        if (type.id == id)
            return &type;
    }
    return nullptr;
}

// Joins the arguments with single blanks into the one command line start-up splits; an argument
// holding a blank is quoted so that it stays one argument.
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
}

void FatalErrorHook(const char *text) { Sys_FatalError("%s", text); }

// The renderer's game window reaches the message layer here: the window stand-in tells the hook
// when the window record appears and goes away; its host window exists only once the renderer
// set a pixel format, so it is handed on at the first frame that finds it (and again when a
// resize made a new one).
W32GameWindow *gameWindow = nullptr;
void *announcedSurface = nullptr;

intptr_t GameWindowHook(W32GameWindow *window, unsigned message, uintptr_t, intptr_t) {
    if (message == W32_GAMEWINDOW_CREATED) {
        gameWindow = window;
    } else if (message == W32_GAMEWINDOW_DESTROYED && window == gameWindow) {
        if (announcedSurface)
            Sys_GameWindowDestroyed(announcedSurface);
        announcedSurface = nullptr;
        gameWindow = nullptr;
    }
    return 0;
}

void AnnounceGameWindow() {
    if (!gameWindow)
        return;
    void *surface = W32_WindowSurface(gameWindow);
    if (surface == announcedSurface)
        return;
    if (announcedSurface)
        Sys_GameWindowDestroyed(announcedSurface);
    announcedSurface = surface;
    if (surface)
        Sys_GameWindowCreated(surface);
}

void InstallSeams() {
    sysSeam.ClockMsec = Sys_ClockMsec;
    sysSeam.FatalError = FatalErrorHook;
    sysSeam.WriteConsole = Sys_AppendConsoleText;
    sysEventSeam.FetchEvent = Sys_FetchEvent;
    sysEventSeam.InitPlatform = Sys_InitPlatform;
    sysEventSeam.ShowConsole = Sys_ShowConsole;
    sysEventSeam.Terminate = Sys_Terminate;
    sysSeam.DebuggerPrint = Sys_DebuggerPrint;
    Sys_InstallFileServices();
    Sys_InitWindowMessages();
    sysShutdownInput = IN_ShutdownDevices;
    SV_InstallSeam();
    CL_InstallSeams();
    W32_SetMessageHook(GameWindowHook);
}

}  // namespace

void Sys_InitPlatform() {
    // The sockets register net_restart when they start.
    Cmd_AddCommand("in_restart", IN_Restart_f);
    utsname host{};
    int major = 0, minor = 0;
    if (uname(&host) == 0)
        std::sscanf(host.release, "%d.%d", &major, &minor);
    char number[32];
    std::snprintf(number, sizeof(number), "%d", major);
    Cvar_Get("arch_major_version", "", 0);
    Cvar_SetForced("arch_major_version", number);
    std::snprintf(number, sizeof(number), "%d", minor);
    Cvar_Get("arch_minor_version", "", 0);
    Cvar_SetForced("arch_minor_version", number);
    Cvar_Get("arch", "", 0);
    Cvar_SetForced("arch", "linux");
    // No instance handle or window procedure exists here; the renderer never takes pointers
    // from console variables. Set forced like the other platform facts, so that a command-line
    // value cannot stand in for them.
    Cvar_Get("win_hinstance", "0", CVF_READONLY);
    Cvar_SetForced("win_hinstance", "0");
    Cvar_Get("win_wndproc", "0", CVF_READONLY);
    Cvar_SetForced("win_wndproc", "0");

    ConsoleVar *cpuString = Cvar_Get("sys_cpustring", "detect", 0);
    int cpuId = 0;
    if (K_strcasecmp(cpuString->string, "detect") != 0) {
        Com_Print("...forcing CPU type to ");
        bool known = false;
        for (const CpuType &type : CPU_TYPES) {
            if (type.forcedBy && K_strcasecmp(cpuString->string, type.forcedBy) == 0) {
                cpuId = type.id;
                known = true;
                break;
            }
        }
        if (!known) {
            Com_Print("WARNING: unknown sys_cpustring '%s'\n", cpuString->string);
            cpuId = 0;
        }
    } else {
        Com_Print("...detecting CPU, found ");
        cpuId = Sys_DetectProcessor();
        const CpuType *type = CpuTypeById(cpuId);
        if (!type)
            Sys_FatalError("Unknown cpu type %d\n", cpuId);
        Cvar_SetForced("sys_cpustring", type->description);
    }
    Cvar_Get("sys_cpuid", "", 0);
    Cvar_SetNumber("sys_cpuid", static_cast<float>(cpuId));
    Com_Print("%s\n", Cvar_StringValue("sys_cpustring"));

    Cvar_Get("username", "", 0);
    Cvar_SetForced("username", Sys_UserName());
    IN_InitDevices();
}

int main(int argc, char **argv) {
    BuildCommandLine(argc, argv);

    Sys_CreateConsoleWindow();
    if (Sys_ConsoleWindowWanted())
        Sys_OpenConsoleWindowForm();
    Sys_ClockMsec();  // fixes the clock's base before anything reads it
    InstallSeams();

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
        AnnounceGameWindow();
        if (Sys_TerminationRequested())
            Com_QuitCommand();
    }
}

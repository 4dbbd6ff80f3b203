// The wiring of the program's layers (main/wiring.h).
#include "main/wiring.h"

#include "client/client.h"
#include "compat/win32/win32_window.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_sys.h"
#include "core/startup/com_frame.h"
#include "core/startup/seam_sys_events.h"
#include "gameui/ui_seams.h"
#include "platform/win32/sys_clock.h"
#include "platform/win32/sys_console.h"
#include "platform/win32/sys_dirs.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_fatal.h"
#include "platform/win32/sys_init.h"
#include "platform/win32/sys_input.h"
#include "platform/win32/sys_user.h"
#include "platform/win32/sys_wndproc.h"
#include "renderer/gl/glimp.h"
#include "server/server.h"

#include <cstdint>

namespace {

void FatalErrorHook(const char *text) { Sys_FatalError("%s", text); }

// The renderer's game window reaches the message layer here: the window stand-in tells the hook
// when the window record appears, when its host window is made (once the renderer set a pixel
// format, and again when a resize made a new one) and when the record goes away. The host window
// gets the game window procedure as it is made: a close or any other message it receives before
// the end of the frame that made it (the program's first frame, or a frame long at start-up)
// would otherwise find no procedure and be dropped.
W32GameWindow *gameWindow = nullptr;
void *announcedSurface = nullptr;

void AnnounceGameWindow() {
    void *surface = W32_WindowSurface(gameWindow);
    if (surface == announcedSurface)
        return;
    if (announcedSurface)
        Sys_GameWindowDestroyed(announcedSurface);
    announcedSurface = surface;
    if (surface)
        Sys_GameWindowCreated(surface);
}

intptr_t GameWindowHook(W32GameWindow *window, unsigned message, uintptr_t, intptr_t) {
    if (message == W32_GAMEWINDOW_CREATED) {
        gameWindow = window;
    } else if (message == W32_GAMEWINDOW_SURFACE && window == gameWindow) {
        AnnounceGameWindow();
    } else if (message == W32_GAMEWINDOW_DESTROYED && window == gameWindow) {
        if (announcedSurface)
            Sys_GameWindowDestroyed(announcedSurface);
        announcedSurface = nullptr;
        gameWindow = nullptr;
    }
    return 0;
}

// While no level runs the core hands packets to the client side. A dedicated server has no
// client there: its own out-of-band answers take them, so that a server whose level failed is
// still answered by getinfo, getstatus and the remote console that starts the next level.
void PacketWhileNoLevelRuns(const NetAddress *from, BitMessage *message) {
    if (com_dedicated && com_dedicated->integer)
        SV_PacketWhileIdle(from, message);
    else
        CL_HandlePacket(from, message);
}

}  // namespace

void Main_InstallSeams() {
    sysSeam.ClockMsec = Sys_ClockMsec;
    sysSeam.FatalError = FatalErrorHook;
    sysSeam.WriteConsole = Sys_AppendConsoleText;
    sysEventSeam.FetchEvent = Sys_FetchEvent;
    sysEventSeam.InitPlatform = Sys_InitPlatform;
    sysEventSeam.ShowConsole = Sys_ShowConsole;
    sysEventSeam.Terminate = Sys_Terminate;
    sysSeam.DebuggerPrint = Sys_DebuggerPrint;
    Sys_FillSysFilesSeam();
    Sys_InitWindowMessages();
    fatalExitSeam.ShutdownInput = IN_ShutdownDevices;
    // A live mode change takes the mouse back into the new window.
    glimpInputSeam.RecaptureMouse = IN_RecaptureMouse;
    SV_InstallSeam();
    CL_InstallSeams();
    clientSeam.HandlePacket = PacketWhileNoLevelRuns;
    UI_InstallSeams();
    w32MessageSeam.Hook = GameWindowHook;
}


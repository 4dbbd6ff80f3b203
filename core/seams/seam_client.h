// Seam through which the engine core reaches up into the client: start-up and shutdown, the frame,
// input and packets from the event loop, the three hooks of drop and disconnect errors, the last
// stages of the command lookup, the key bindings of the configuration file and the screen calls
// the server and loaders make. The client fills it at start-up; tests fill it with fakes. The
// defaults behave as a build without a client: nothing runs, nothing is bound, commands that reach
// the server stage are reported unknown.
#pragma once

#include "core/text/shared.h"

struct NetAddress;
struct BitMessage;

struct ClientSeam {
    void (*Startup)();
    // Prints "----- CL_Shutdown -----", guarded against being entered twice; sets cl_running 0.
    void (*Shutdown)();
    // The client's work for one frame with the adjusted frame time.
    void (*RunFrame)(int msec);

    // Input and packets from the event loop.
    void (*HandleKey)(int key, int down, int time);
    void (*HandleChar)(int character);
    void (*MouseMotionEvent)(int dx, int dy, int time);
    void (*JoystickEvent)(int axis, int value, int time);
    void (*HandlePacket)(const NetAddress *from, BitMessage *message);
    void (*ReleaseAllKeys)();

    // The hooks of drop and disconnect errors, called in this order.
    void (*DropToMenu)();
    void (*ReleaseLevel)();
    void (*StartSubsystems)();

    // The last stage of the command lookup, on the current command arguments.
    void (*PassCommandToServer)();
    // Offers the current command to the client-game module; false when no module is loaded.
    bool (*CGameConsoleCommand)();

    // Registers bind, unbind, altbind, ... before the file system starts.
    void (*RegisterBindCommands)();
    // Writes "unbindall\n" and the bind, altbind and ctrlbind lines into the configuration file.
    void (*SaveBindings)(int fileHandle);
    // Frees a zone block.
    void (*FreeMemory)(void *block);

    // Screen calls made by loaders and the server.
    void (*UpdateScreen)();
    void (*RefreshLoadingScreen)();
    void (*BeginMapLoad)(int fullReload);
    void (*AddGraphValue)(int a, int b);
    // The renderer's front-end and back-end milliseconds of the last frame (com_speeds rf and bk).
    void (*RendererFrameTimes)(int *frontEnd, int *backEnd);
};

extern ClientSeam clientSeam;

// Puts the defaults back (tests).
void ClientSeam_Reset();

// Seam through which the engine core reaches up into the server: its start at engine start-up, its
// frame, packets from the event loop, the stop that errors and quit ask for, and the game module's
// console commands. The server fills it at start-up; tests fill it with fakes. The defaults behave
// as a build without a server.
#pragma once

struct NetAddress;
struct BitMessage;

struct ServerSeam {
    // Registers the operator commands and server variables; called once by start-up.
    void (*InitServer)();
    // The server frame with the adjusted frame time.
    void (*Tick)(int msec);
    // A packet for the server from a socket or the server's loopback queue.
    void (*ReadPackets)(const NetAddress *from, BitMessage *message);
    // Shuts the server down with a final message to the clients ("Server crashed: %s\n", ...);
    // nothing when the server is not running.
    void (*StopServer)(const char *message);
    // Offers the current command to the game module; false when it does not take it.
    bool (*GameConsoleCommand)();
};

extern ServerSeam serverSeam;

// Puts the defaults back (tests).
void ServerSeam_Reset();

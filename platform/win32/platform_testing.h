// For benchmarks and tests: the platform layer's inner state read back and put back to the start
// (console, window, event ring, input devices, modules, sockets), and the sockets' test settings.
#pragma once

#include "platform/win32/sys_console_window.h"
#include "platform/win32/sys_net.h"

// Console and its window form.
// Back to a fresh console.
void Sys_ResetConsole();
W32WindowHandle Sys_ConsoleWindowHandle();  // null while the form is closed
struct ConsoleWindowState {
    bool open;
    bool errorField;   // the error field has replaced the input line
    bool flash;        // the error text is red
    const char *input; // the input line's text
};
ConsoleWindowState Sys_ConsoleWindowState();

// Game window.
bool Sys_AppActive();
bool Sys_AltTabBlocked();
// Back to no window, inactive, not minimised.
void Sys_ResetWindowState();

// Number of events waiting in the event ring, and emptying it.
int Sys_RingCount();
void Sys_ClearRing();

// Input devices.
struct MouseInputState {
    bool initialised;
    bool active;
    bool directInput;  // the buffered system mouse is open
    int oldButtons;
};
MouseInputState IN_MouseState();
struct JoystickInputState {
    bool active;
    unsigned id;
    unsigned numButtons;
    unsigned numAxes;
    unsigned caps;
    unsigned oldButtons;
    unsigned oldDirections;
};
JoystickInputState IN_JoystickState();
int IN_MidiDeviceCount();

// Modules.
bool Sys_GameModuleLoaded();
bool Sys_ClientGameModuleLoaded();

// Sockets.
// Closes every socket and the SOCKS control connection.
void Sock_Shutdown();
// IP broadcasts go to the loopback broadcast 127.255.255.255 instead of the local network, so a
// scan reaches only programs on this machine.
void Sys_SetLoopbackBroadcast(bool on);
bool Sock_NetworkingEnabled();
bool Sock_HasIpSocket();
// Datagrams dropped because they filled the whole receive buffer.
int Sock_OversizeDropped();
// Replaces the remembered local addresses (the list the LAN test compares with).
void Sock_SetLocalAddresses(const byte (*addresses)[4], int count);
// How long SOCKS exchanges wait for the proxy (milliseconds).
void Sock_SetSocksTimeout(int msec);
// Host-name lookup used for texts that are neither numeric nor IPX: true with the first IPv4
// address, or false with a getaddrinfo error code. Tests install one so that no name query
// leaves the machine; null puts the system resolver back.
using SockNameLookup = bool (*)(const char *name, byte ip[4], int *error);
void Sock_SetNameLookup(SockNameLookup lookup);

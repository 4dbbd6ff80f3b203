// System events: the record the platform hands the engine, the core's own queue of them and the
// event loop that dispatches them to the client, the command buffer and the server.
#pragma once

#include "core/text/shared.h"

enum SystemEventType : int {
    SYSEV_NONE = 0,           // ends a pass; its time is the frame's "now"
    SYSEV_KEY = 1,            // value key number, value2 down flag
    SYSEV_CHAR = 2,           // value character
    SYSEV_MOUSE = 3,          // value dx, value2 dy
    SYSEV_JOYSTICK_AXIS = 4,  // value axis, value2 position
    SYSEV_CONSOLE = 5,        // data: text with its terminator
    SYSEV_PACKET = 6,         // data: 20-byte NetAddress, then the packet bytes
};
constexpr int SYSEV_TYPE_COUNT = 7;

// In memory the data field is a real pointer; in the journal the record keeps its 24-byte
// layout with 0 in the data slot (see journal.h).
struct SystemEvent {
    int time;
    SystemEventType type;
    int value;
    int value2;
    int dataLength;  // bytes at data, 0 when none
    void *data;      // zone block owned by the event, freed after dispatch
};

constexpr int CORE_EVENT_QUEUE = 64;      // slots of the core queue
constexpr int NET_ADDRESS_BYTES = 20;     // sender address at the front of a packet event

// Puts an event into the core queue; a full queue drops its oldest event (data freed) and warns
// once until it has room again.
void Com_PushEvent(const SystemEvent *event);
// The next event: from the core queue when it holds one, else from the journal or the platform.
void Com_NextEvent(SystemEvent *event);
// Moves every pending event into the core queue and answers the time of the SYSEV_NONE that
// ended them.
int Com_CurrentTime();
// Dispatches everything pending, drains both loopback queues and answers the time of the
// SYSEV_NONE event that ended the pass.
int Com_EventLoop();

struct NetAddress;
struct BitMessage;
// Hands a packet to the server; with com_speeds 3 prints how long the server took.
void Com_ServerPacketTimed(const NetAddress *from, BitMessage *message);

// The core event queue and the event loop: events from the journal or the platform are dispatched
// to the client, the command buffer and the server; loopback packets are drained after them.
#include "core/startup/events.h"

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/startup/journal.h"
#include "core/startup/startup_testing.h"
#include "core/text/msec_clock.h"
#include "core/wire/msg.h"
#include "core/wire/net_address.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/text/shared_math.h"
#include "core/console/zone.h"

#include <cstring>

namespace {

// Holds a ring of pending system events and pumps them to their handlers. Com_EventLoop keeps
// taking events from Com_NextEvent, which empties the ring before it asks Com_FetchSystemEvent,
// until a SYSEV_NONE ends the pass; then both loopback queues are drained and that event's time is
// returned. Com_CurrentTime fetches ahead to learn the time and parks what it finds in the ring,
// so those events are dispatched later, in order, and are not fetched or journaled twice. An
// event's data block belongs to whoever holds the event: the ring after a push, the loop after a
// pop, which frees it after dispatch.
struct CoreQueue {
    SystemEvent events[CORE_EVENT_QUEUE];
    unsigned head = 0;  // counters only grow; slot = counter mod CORE_EVENT_QUEUE
    unsigned tail = 0;
    bool overflowWarned = false;
};
CoreQueue queue;

uint32_t dropSimSeed = 0x2545F491u;

// Frees an event's data whatever became of the event.
struct EventDataOwner {
    SystemEvent &event;
    ~EventDataOwner() {
        if (event.data) {
            Z_Free(event.data);
            event.data = nullptr;
        }
    }
};

// An event that ends a pass carries no data, but a journal record may still give it some.
void FreeEventData(SystemEvent &event) {
    if (event.data) {
        Z_Free(event.data);
        event.data = nullptr;
    }
}

// Falls back to a lookup by name while the cached pointer is null. With com_dropsim 0.25, a draw
// of 0.1 drops the packet and 0.6 keeps it; 0 or below returns before any draw, leaving the seed
// unchanged.
bool SimulatedDrop() {
    ConsoleVar *dropsim = com_dropsim ? com_dropsim : Cvar_Lookup("com_dropsim");
    if (!dropsim || dropsim->value <= 0.0f)
        return false;
    return Rand_NextUnit(&dropSimSeed) < dropsim->value;
}

bool ServerRunning() {
    ConsoleVar *running = com_svRunning ? com_svRunning : Cvar_Lookup("sv_running");
    return running && running->integer != 0;
}

void DispatchPacket(const SystemEvent &event, BitMessage *buffer) {
    if (SimulatedDrop())
        return;
    // Dispatch has already checked for at least NET_ADDRESS_BYTES, so this cannot go negative: a
    // 20-byte event gives an empty packet, a 120-byte event 100 bytes.
    int length = event.dataLength - NET_ADDRESS_BYTES;
    if (length > buffer->maxSize) {
        Com_Print("Com_EventLoop: oversize packet\n");
        return;
    }
    const byte *bytes = static_cast<const byte *>(event.data);
    // The address is copied out: the event's block gives no alignment promise.
    NetAddress from;
    std::memcpy(&from, bytes, NET_ADDRESS_BYTES);
    MSG_Setup(buffer, buffer->data, buffer->maxSize);  // fresh read and write state
    std::memcpy(buffer->data, bytes + NET_ADDRESS_BYTES, length);
    buffer->curSize = length;
    if (ServerRunning())
        Com_ServerPacketTimed(&from, buffer);
    else
        clientSeam.HandlePacket(&from, buffer);
}

void Dispatch(SystemEvent &event, BitMessage *buffer) {
    // The destructor frees the data on every way out of the switch, so a handler that is given the
    // pointer must not keep it.
    EventDataOwner owner{event};
    switch (event.type) {
    case SYSEV_KEY:
        clientSeam.HandleKey(event.value, event.value2, event.time);
        break;
    case SYSEV_CHAR:
        clientSeam.HandleChar(event.value);
        break;
    case SYSEV_MOUSE:
        clientSeam.MouseMotionEvent(event.value, event.value2, event.time);
        break;
    case SYSEV_JOYSTICK_AXIS:
        clientSeam.JoystickEvent(event.value, event.value2, event.time);
        break;
    case SYSEV_CONSOLE:
        if (event.data && event.dataLength > 0) {
            // The text must end inside its block, whoever produced it.
            static_cast<char *>(event.data)[event.dataLength - 1] = 0;
            Cbuf_AddText(static_cast<const char *>(event.data));
            // The newline ends the command, so text queued next starts a new line.
            Cbuf_AddText("\n");
        }
        break;
    case SYSEV_PACKET:
        if (event.data && event.dataLength >= NET_ADDRESS_BYTES)
            DispatchPacket(event, buffer);
        break;
    default:
        break;
    }
}

// Loopback packets come from this process: they are never dropped by com_dropsim.
void DrainLoopback(BitMessage *buffer) {
    NetAddress from;
    MSG_Reset(buffer);
    while (NET_ReadLoopback(SIDE_CLIENT, &from, buffer)) {
        clientSeam.HandlePacket(&from, buffer);
        MSG_Reset(buffer);
    }
    // Runs second, so anything put in the client's queue here waits for the next pass. Without a
    // running server the packets are still read, and thrown away, so they do not pile up.
    while (NET_ReadLoopback(SIDE_SERVER, &from, buffer)) {
        if (ServerRunning())
            Com_ServerPacketTimed(&from, buffer);
        MSG_Reset(buffer);
    }
}

}  // namespace

void Com_PushEvent(const SystemEvent *event) {
    if (queue.head - queue.tail >= static_cast<unsigned>(CORE_EVENT_QUEUE)) {
        if (!queue.overflowWarned) {
            Com_Print("WARNING: Com_PushEvent overflow\n");
            queue.overflowWarned = true;
        }
        // With head 64 and tail 0, slot 0 is the oldest: its data is freed and tail becomes 1,
        // then the new event goes into 64 mod 64, slot 0 again.
        SystemEvent &oldest = queue.events[queue.tail % CORE_EVENT_QUEUE];
        if (oldest.data)
            Z_Free(oldest.data);
        queue.tail++;
    } else {
        queue.overflowWarned = false;
    }
    // Copies the struct, not the data: the ring now owns the block and the caller must not free
    // it.
    queue.events[queue.head % CORE_EVENT_QUEUE] = *event;
    queue.head++;
}

void Com_NextEvent(SystemEvent *event) {
    if (queue.head > queue.tail) {
        *event = queue.events[queue.tail % CORE_EVENT_QUEUE];
        queue.tail++;
        return;
    }
    Com_FetchSystemEvent(event);
}

int Com_CurrentTime() {
    for (;;) {
        SystemEvent event;
        Com_FetchSystemEvent(&event);
        if (event.type == SYSEV_NONE) {
            // The SYSEV_NONE is not pushed: in the ring it would end a later pass before the
            // events behind it.
            FreeEventData(event);
            return event.time;
        }
        Com_PushEvent(&event);
    }
}

void Com_ServerPacketTimed(const NetAddress *from, BitMessage *message) {
    ConsoleVar *speeds = com_speeds ? com_speeds : Cvar_Lookup("com_speeds");
    if (speeds && speeds->integer == 3) {
        int start = sysSeam.ClockMsec();
        serverSeam.ReadPackets(from, message);
        Com_Print("SV_PacketEvent time: %i\n", Msec_Diff(sysSeam.ClockMsec(), start));
        return;
    }
    serverSeam.ReadPackets(from, message);
}

int Com_EventLoop() {
    byte packet[MAX_MSGLEN];  // reused for every packet of the pass
    BitMessage buffer;
    MSG_Setup(&buffer, packet, sizeof(packet));

    for (;;) {
        SystemEvent event;
        Com_NextEvent(&event);
        if (event.type == SYSEV_NONE) {
            FreeEventData(event);
            DrainLoopback(&buffer);
            return event.time;
        }
        if (event.type < SYSEV_NONE || event.type >= SYSEV_TYPE_COUNT) {
            // The owner that frees data exists only inside Dispatch, so a rejected event is freed
            // here.
            if (event.data)
                Z_Free(event.data);
            Com_RaiseError(SEVERITY_FATAL, "Com_EventLoop: bad event type %i", event.type);
        }
        Dispatch(event, &buffer);
    }
}

void Com_ClearEventQueue() {
    while (queue.head > queue.tail) {
        SystemEvent &event = queue.events[queue.tail % CORE_EVENT_QUEUE];
        if (event.data)
            Z_Free(event.data);
        queue.tail++;
    }
    queue.overflowWarned = false;
}

int Com_QueuedEventCount() { return static_cast<int>(queue.head - queue.tail); }

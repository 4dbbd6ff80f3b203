// POSIX form of the win32 platform layer.
// The 256-slot ring of system events and its single consumer. One lock guards head and tail: it
// is held while an event is stored and while one is taken, never while messages are pumped (the
// window procedures post events from inside the pump).
#include "platform/win32/sys_event_ring.h"

#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/wire/seam_sys_net.h"
#include "core/console/zone.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_clock.h"
#include "platform/win32/sys_console.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
bool NoWindowMessages() { return true; }
constexpr EventSourcesSeam kEventSourcesSeamDefaults = {
    .PumpMessages = NoWindowMessages,
};
}  // namespace

EventSourcesSeam eventSourcesSeam = kEventSourcesSeamDefaults;
void EventSourcesSeam_Reset() { eventSourcesSeam = kEventSourcesSeamDefaults; }

namespace {

struct EventRing {
    std::mutex lock;
    SystemEvent events[SYS_EVENT_RING];
    unsigned head = 0;  // counters only grow; slot = counter mod SYS_EVENT_RING
    unsigned tail = 0;
};

EventRing ring;
std::atomic<int> messageTime{0};
bool quitMessagePosted = false;
byte packetBuffer[MAX_MSGLEN];
int packetsSinceNone = 0;  // datagrams read since the last "nothing pending"

bool RingEmpty() {
    std::lock_guard<std::mutex> guard(ring.lock);
    return ring.head == ring.tail;
}

}  // namespace

void Sys_QueEvent(int time, SystemEventType type, int value, int value2, int dataLength, void *data) {
    SystemEvent dropped{};
    bool overflow = false;
    if (time == 0)
        time = Sys_ClockMsec();
    {
        std::lock_guard<std::mutex> guard(ring.lock);
        if (ring.head - ring.tail >= static_cast<unsigned>(SYS_EVENT_RING)) {
            overflow = true;
            dropped = ring.events[ring.tail % SYS_EVENT_RING];
            ring.tail++;
        }
        SystemEvent &ev = ring.events[ring.head % SYS_EVENT_RING];
        ev.time = time;
        ev.type = type;
        ev.value = value;
        ev.value2 = value2;
        ev.dataLength = dataLength;
        ev.data = data;
        ring.head++;
    }
    // Printing and freeing happen outside the lock: both may take a while and neither touches
    // the ring.
    if (overflow) {
        Com_Print("Sys_QueEvent: overflow\n");
        if (dropped.data)
            Z_Free(dropped.data);
    }
}

void Sys_QueEventFromThread(int time, SystemEventType type, int value, int value2) {
    if (time == 0)
        time = Sys_ClockMsec();
    std::lock_guard<std::mutex> guard(ring.lock);
    if (ring.head - ring.tail >= static_cast<unsigned>(SYS_EVENT_RING))
        return;
    ring.events[ring.head % SYS_EVENT_RING] = {time, type, value, value2, 0, nullptr};
    ring.head++;
}

void Sys_PostQuitMessage() { quitMessagePosted = true; }

void Sys_FetchEvent(SystemEvent *event) {
    if (RingEmpty()) {
        if (!eventSourcesSeam.PumpMessages())
            quitMessagePosted = true;
        if (quitMessagePosted) {
            quitMessagePosted = false;
            Com_QuitCommand();
        }

        if (const char *line = Sys_TakeConsoleLine()) {
            int length = static_cast<int>(std::strlen(line)) + 1;
            char *copy = static_cast<char *>(Z_TagMalloc(length, ZONE_GENERAL));
            std::memcpy(copy, line, length);
            Sys_QueEvent(0, SYSEV_CONSOLE, 0, 0, length, copy);
        }

        NetAddress from{};
        BitMessage packet;
        MSG_Setup(&packet, packetBuffer, sizeof(packetBuffer));
        if (packetsSinceNone < SYS_PACKETS_PER_PASS && sysNetSeam.GetPacket(&from, &packet)) {
            ++packetsSinceNone;
            // The read position is past a SOCKS relay header when there was one.
            int start = packet.readCount;
            int received = packet.curSize - start;
            if (received >= 0 && start >= 0) {
                int length = NET_ADDRESS_BYTES + received;
                auto *block = static_cast<byte *>(Z_TagMalloc(length, ZONE_GENERAL));
                std::memcpy(block, &from, NET_ADDRESS_BYTES);
                if (received > 0)
                    std::memcpy(block + NET_ADDRESS_BYTES, packetBuffer + start, received);
                Sys_QueEvent(0, SYSEV_PACKET, 0, 0, length, block);
            }
        }
    }

    std::lock_guard<std::mutex> guard(ring.lock);
    if (ring.head == ring.tail) {
        *event = {};
        event->type = SYSEV_NONE;
        event->time = Sys_SystemTimer();
        packetsSinceNone = 0;
        return;
    }
    *event = ring.events[ring.tail % SYS_EVENT_RING];
    ring.tail++;
}

int Sys_MessageTime() { return messageTime.load(std::memory_order_relaxed); }
void Sys_SetMessageTime(int time) { messageTime.store(time, std::memory_order_relaxed); }

int Sys_RingCount() {
    std::lock_guard<std::mutex> guard(ring.lock);
    return static_cast<int>(ring.head - ring.tail);
}

void Sys_ClearRing() {
    for (;;) {
        SystemEvent ev;
        {
            std::lock_guard<std::mutex> guard(ring.lock);
            if (ring.head == ring.tail)
                return;
            ev = ring.events[ring.tail % SYS_EVENT_RING];
            ring.tail++;
        }
        if (ev.data)
            Z_Free(ev.data);
    }
}

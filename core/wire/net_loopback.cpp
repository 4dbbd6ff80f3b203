// The two in-process loopback queues, the one sending entry point that routes a packet to them
// or to the platform's sockets, and the sender of out-of-band text packets.
#include "core/wire/net_address.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/wire/netchan.h"
#include "core/wire/seam_sys_net.h"
#include "core/wire/wire_testing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct LoopbackSlot {
    byte data[MAX_PACKETLEN];
    int length;
};

struct LoopbackQueue {
    LoopbackSlot slots[LOOPBACK_SLOTS];
    unsigned get;   // running counters; the slot is the counter modulo 64
    unsigned send;
};

LoopbackQueue loopbacks[2];

constexpr int CONNECTIONLESS_MARKER = -1;  // four 0xff bytes in place of a sequence

}  // namespace

bool NET_ReadLoopback(NetSource sock, NetAddress *from, BitMessage *msg) {
    LoopbackQueue &q = loopbacks[sock & 1];
    while (true) {
        if (q.send - q.get > LOOPBACK_SLOTS)
            q.get = q.send - LOOPBACK_SLOTS;  // fell more than a ring behind: the oldest are lost
        if (q.get >= q.send)
            return false;
        const LoopbackSlot &slot = q.slots[q.get % LOOPBACK_SLOTS];
        q.get++;
        if (slot.length > msg->maxSize)
            continue;  // never cut a packet to fit a smaller buffer; take the next one
        std::memcpy(msg->data, slot.data, slot.length);
        msg->curSize = slot.length;
        msg->readCount = 0;
        msg->bit = 0;
        msg->readOverflowed = false;
        *from = {};
        from->type = ADDR_LOOPBACK;
        return true;
    }
}

void NET_WriteLoopback(NetSource sock, int length, const void *data) {
    // A slot holds one datagram's worth; longer out-of-band texts are refused, not cut.
    if (length < 0 || length > MAX_PACKETLEN) {
        Com_Print("NET_WriteLoopback: packet of %i bytes refused, the limit is %i\n", length,
                  MAX_PACKETLEN);
        return;
    }
    LoopbackQueue &q = loopbacks[(sock ^ 1) & 1];
    LoopbackSlot &slot = q.slots[q.send % LOOPBACK_SLOTS];
    if (length > 0)
        std::memcpy(slot.data, data, length);
    slot.length = length;
    q.send++;
}

void NET_ClearLoopback() { std::memset(loopbacks, 0, sizeof(loopbacks)); }

void NET_SendPacket(NetSource sock, int length, const void *data, NetAddress to) {
    if (netchanShowPackets && netchanShowPackets->integer && length >= 4) {
        int first;
        std::memcpy(&first, data, sizeof(first));
        if (first == CONNECTIONLESS_MARKER)
            Com_Print("send packet %4i\n", length);
    }
    switch (to.type) {
    case ADDR_BOT:
    case ADDR_INVALID:
        return;
    case ADDR_LOOPBACK:
        NET_WriteLoopback(sock, length, data);
        return;
    default:
        sysNetSeam.SendPacket(length, data, to);
        return;
    }
}

void NET_BeginSendBatch() { sysNetSeam.BeginSendBatch(); }
void NET_EndSendBatch() { sysNetSeam.EndSendBatch(); }

void NET_SendConnectionless(NetSource sock, NetAddress to, const char *format, ...) {
    static char buffer[MAX_MSGLEN];
    std::memset(buffer, 0xff, 4);
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(buffer + 4, sizeof(buffer) - 4, format, args);
    va_end(args);
    if (written < 0)
        written = 0;
    if (written > static_cast<int>(sizeof(buffer)) - 5)
        written = static_cast<int>(sizeof(buffer)) - 5;  // the text was cut to the buffer
    NET_SendPacket(sock, 4 + written, buffer, to);
}

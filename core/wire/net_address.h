// Network addresses: the value every peer is named by, its comparisons, its text form and the
// parser of address texts, plus the one sending entry point and the two in-process loopback
// queues that connect a client and a server running in the same program.
#pragma once

#include "core/wire/msg.h"
#include "core/text/shared.h"

enum NetAddressType : int {
    ADDR_BOT = 0,        // a bot client: nothing is ever sent to it
    ADDR_INVALID = 1,    // did not resolve; nothing is sent to it
    ADDR_LOOPBACK = 2,   // the other side in this process
    ADDR_BROADCAST = 3,  // IP broadcast
    ADDR_IP = 4,
    ADDR_IPX = 5,
    ADDR_BROADCAST_IPX = 6,
};

struct NetAddress {
    NetAddressType type;
    byte ip[4];    // most significant first
    byte ipx[10];  // network (4 bytes) and node (6 bytes)
    uint16_t port; // network byte order
};
static_assert(sizeof(NetAddress) == 20);
static_assert(offsetof(NetAddress, ip) == 4);
static_assert(offsetof(NetAddress, ipx) == 8);
static_assert(offsetof(NetAddress, port) == 18);

// Which end a channel, socket or loopback queue belongs to.
enum NetSource : int {
    SIDE_CLIENT = 0,
    SIDE_SERVER = 1,
};
const char *NET_SourceName(NetSource side);  // "client" / "server"

constexpr int DEFAULT_SERVER_PORT = 27960;
constexpr int MAX_ADDRESS_TEXT = 1024;  // address texts hold at most 1023 characters
constexpr int LOOPBACK_SLOTS = 64;

bool NET_CompareBaseAdr(NetAddress a, NetAddress b);
bool NET_CompareAdr(NetAddress a, NetAddress b);
bool NET_IsLoopback(NetAddress a);
const char *NET_AddressToString(NetAddress a);  // static buffer, valid until the next call
bool NET_ParseAddress(const char *text, NetAddress *out);

// Parses the numeric forms only: dotted IPv4 ("a.b.c.d", each 0..255) and the 21-character IPX
// form "NNNNNNNN.HHHHHHHHHHHH" of hex digits. Port 0. Never looks a name up.
bool NET_ParseNumericAddress(const char *text, NetAddress *out);

bool NET_ReadLoopback(NetSource sock, NetAddress *from, BitMessage *msg);
void NET_WriteLoopback(NetSource sock, int length, const void *data);

void NET_SendPacket(NetSource sock, int length, const void *data, NetAddress to);
// Datagrams sent between the two may leave together at the end, in the order they were sent
// (the server's snapshots of one frame).
void NET_BeginSendBatch();
void NET_EndSendBatch();
void NET_SendConnectionless(NetSource sock, NetAddress to, const char *format, ...)
    OXIL_PRINTF(3, 4);

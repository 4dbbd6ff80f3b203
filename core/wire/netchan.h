// The net channel: one end of a client-server connection. It numbers outgoing messages, cuts
// long ones into fragments, detects lost, duplicated and reordered packets, reassembles
// fragments and scrambles every sequenced packet's body. It does not retransmit.
#pragma once

#include "core/wire/msg.h"
#include "core/wire/net_address.h"

struct ConsoleVar;

constexpr int NET_FRAGMENT_BYTES = 1300;
constexpr uint32_t FRAGMENT_BIT = 1u << 31;
constexpr int NETCHAN_PLAIN_BYTES = 6;  // sequence and kport stay unscrambled

struct NetChannel {
    NetSource side;
    int droppedCount;  // packets found missing before the last accepted one
    NetAddress remote;
    int kport;
    int lastReceived;
    int nextToSend;  // starts at 1
    int assemblySequence;
    int assembledLength;
    byte assemblyBuffer[MAX_MSGLEN];
};

// Console variables of the channel, null until Netchan_Startup.
extern ConsoleVar *netchanShowPackets;
extern ConsoleVar *netchanShowDrop;
extern ConsoleVar *netchanKport;

// Sequenced packets received longer than MAX_PACKETLEN: dropped, never an error.
extern int netchanOversizeDropped;

void Netchan_Startup(int startTime);
void Netchan_Open(NetChannel *chan, NetSource side, NetAddress address, int kport);
void Netchan_Send(NetChannel *chan, int length, const void *data);
// True when msg now holds a complete message, read position just after its header.
bool Netchan_Receive(NetChannel *chan, BitMessage *msg);

// The keyless body scramble of bytes 6 onward (length at most MAX_PACKETLEN).
void Netchan_Scramble(byte *packet, int length);
void Netchan_Unscramble(byte *packet, int length);

// The net channel: sequencing, fragmentation and reassembly, drop detection and the scramble.
#include "core/wire/netchan.h"

#include "core/console/common.h"
#include "core/console/cvar.h"

#include <cstdio>
#include <cstring>

// Carries messages between two peers as numbered, scrambled datagrams. Sending puts a sequence
// number in front, plus a kport when the client sends, and cuts a long message into pieces that
// share one sequence number and carry their offset and length. Receiving undoes the scramble,
// reads the same header, drops old or repeated sequences, and gathers pieces in the channel until
// a short one ends the message. A channel must be opened before either call, since both work from
// its sequence counters. Nothing is sent again here: a lost piece loses its whole message.
ConsoleVar *netchanShowPackets = nullptr;
ConsoleVar *netchanShowDrop = nullptr;
ConsoleVar *netchanKport = nullptr;
// Counts datagrams refused for their size, whether or not the drop messages are switched on.
int netchanOversizeDropped = 0;

namespace {

constexpr int SEQUENCE_BYTES = 4;

// The variables are null until Netchan_Startup has run, so the helpers test the pointer first and
// a channel can be used before then.
bool Verbose() {
    return (netchanShowPackets && netchanShowPackets->integer) ||
           (netchanShowDrop && netchanShowDrop->integer);
}

bool ShowPackets() { return netchanShowPackets && netchanShowPackets->integer; }

// Once Netchan_Startup has run, the console variable takes precedence over the kport given to
// Netchan_Open.
int ClientKport(const NetChannel *chan) {
    return netchanKport ? netchanKport->integer : chan->kport;
}

// Scrambles the packet in place, header included, so the buffer must be the sender's own copy and
// must be written afresh for each packet.
void SendOne(NetChannel *chan, BitMessage *packet) {
    Netchan_Scramble(packet->data, packet->curSize);
    NET_SendPacket(chan->side, packet->curSize, packet->data, chan->remote);
}

}  // namespace

void Netchan_Startup(int startTime) {
    netchanShowPackets = Cvar_Get("showpackets", "0", CVF_SCRATCH);
    netchanShowDrop = Cvar_Get("showdrop", "0", CVF_SCRATCH);
    char kport[16];
    // Keeps the low 16 bits because the packet header carries the kport as a 16-bit value: a start
    // time of 70000 gives 4464.
    std::snprintf(kport, sizeof(kport), "%i", startTime & 0xffff);
    netchanKport = Cvar_Get("net_kport", kport, CVF_STARTUP_ONLY);
}

void Netchan_Open(NetChannel *chan, NetSource side, NetAddress address, int kport) {
    std::memset(chan, 0, sizeof(*chan));
    chan->side = side;
    chan->remote = address;
    chan->kport = kport;
    chan->lastReceived = 0;
    // Starts at 1 because a fresh receiver has lastReceived 0 and drops any sequence not above it;
    // a first packet numbered 0 would be lost.
    chan->nextToSend = 1;
}

void Netchan_Send(NetChannel *chan, int length, const void *data) {
    byte buffer[MAX_PACKETLEN];
    BitMessage packet;
    const byte *bytes = static_cast<const byte *>(data);

    // Strictly less: a message of exactly NET_FRAGMENT_BYTES already goes out in pieces.
    if (length < NET_FRAGMENT_BYTES) {
        MSG_Setup(&packet, buffer, sizeof(buffer));
        int sequence = chan->nextToSend++;
        MSG_WriteInt32(&packet, sequence);
        if (chan->side == SIDE_CLIENT)
            MSG_WriteInt16(&packet, ClientKport(chan));
        MSG_WriteBytes(&packet, bytes, length);
        int size = packet.curSize;
        SendOne(chan, &packet);
        if (ShowPackets())
            Com_Print("%s send %4i : s=%i ack=%i\n", NET_SourceName(chan->side), size, sequence,
                      chan->lastReceived);
        return;
    }

    int offset = 0;
    int piece = 0;
    // The receiver knows the last piece by its being shorter than NET_FRAGMENT_BYTES. When the
    // length is an exact multiple, the loop therefore runs once more and sends an empty piece:
    // twice NET_FRAGMENT_BYTES gives two full pieces and one of length 0. Without it the receiver
    // would wait for more.
    do {
        piece = length - offset;
        if (piece > NET_FRAGMENT_BYTES)
            piece = NET_FRAGMENT_BYTES;
        MSG_Setup(&packet, buffer, sizeof(buffer));
        MSG_WriteInt32(&packet, static_cast<int>(static_cast<uint32_t>(chan->nextToSend) | FRAGMENT_BIT));
        if (chan->side == SIDE_CLIENT)
            MSG_WriteInt16(&packet, ClientKport(chan));
        MSG_WriteInt32(&packet, offset);
        MSG_WriteInt16(&packet, piece);
        MSG_WriteBytes(&packet, bytes + offset, piece);
        int size = packet.curSize;
        SendOne(chan, &packet);
        if (ShowPackets())
            Com_Print("%s send %4i : s=%i fragment=%i,%i\n", NET_SourceName(chan->side), size,
                      chan->nextToSend, offset, piece);
        offset += piece;
    } while (offset < length || piece == NET_FRAGMENT_BYTES);
    // Advanced only after the last piece, since the receiver joins pieces by their shared sequence
    // number.
    chan->nextToSend++;
}

// Returns true when msg holds a complete message with the read cursor just past the header, ready
// for the caller to parse. False means there is nothing to parse yet: the packet was dropped, or
// its piece was stored and more are due.
bool Netchan_Receive(NetChannel *chan, BitMessage *msg) {
    // Anyone can send a long datagram; it is dropped here rather than stopping the server.
    if (msg->curSize > MAX_PACKETLEN || msg->curSize > msg->maxSize) {
        netchanOversizeDropped++;
        if (Verbose())
            Com_Print("%s:Dropped oversize packet of %i bytes\n", NET_AddressToString(chan->remote),
                      msg->curSize);
        return false;
    }
    // Must come before any read, as the sender scrambled the header along with the payload.
    Netchan_Unscramble(msg->data, msg->curSize);
    MSG_StartRead(msg);

    int sequence = MSG_ReadInt32(msg);
    if (chan->side == SIDE_SERVER)
        MSG_ReadInt16(msg);  // the kport already picked the channel
    bool fragmented = (static_cast<uint32_t>(sequence) & FRAGMENT_BIT) != 0;
    int fragmentStart = 0;
    int fragmentLength = 0;
    if (fragmented) {
        sequence = static_cast<int>(static_cast<uint32_t>(sequence) & ~FRAGMENT_BIT);
        fragmentStart = MSG_ReadInt32(msg);
        fragmentLength = MSG_ReadInt16(msg);
    }
    // Checked before any header value is used, because a read past the end answers -1, which would
    // otherwise pass for a sequence or a fragment field.
    if (MSG_ReadOverflowed(msg))
        return false;  // shorter than its own header

    if (ShowPackets()) {
        if (fragmented)
            Com_Print("%s recv %4i : s=%i fragment=%i,%i\n", NET_SourceName(chan->side),
                      msg->curSize, sequence, fragmentStart, fragmentLength);
        else
            Com_Print("%s recv %4i : s=%i\n", NET_SourceName(chan->side), msg->curSize, sequence);
    }

    // Drops duplicates as well as late packets. Pieces of one message get through together because
    // lastReceived moves only when the message is complete.
    if (sequence <= chan->lastReceived) {
        if (Verbose())
            Com_Print("%s:Out of order packet %i at %i\n", NET_AddressToString(chan->remote),
                      sequence, chan->lastReceived);
        return false;
    }

    // With lastReceived 7, a packet numbered 10 gives 2, for the missing 8 and 9.
    chan->droppedCount = sequence - chan->lastReceived - 1;
    if (chan->droppedCount > 0 && Verbose())
        Com_Print("%s:Dropped %i packets at %i\n", NET_AddressToString(chan->remote),
                  chan->droppedCount, sequence);

    if (!fragmented) {
        chan->lastReceived = sequence;
        return true;
    }

    // A piece of a newer message abandons whatever was gathered of an older one.
    if (sequence != chan->assemblySequence) {
        chan->assemblySequence = sequence;
        chan->assembledLength = 0;
    }
    // Pieces must arrive in order with no gap. After a lost piece assembledLength stands still, so
    // the later ones fail here too; a repeated piece fails the same way.
    if (fragmentStart != chan->assembledLength) {
        if (Verbose())
            Com_Print("%s:Dropped a message fragment\n", NET_AddressToString(chan->remote));
        return false;
    }
    // Bounds both ends of the copy: the piece must lie inside the received bytes and fit what is
    // left of the assembly buffer. A negative length would turn into a huge size in memcpy.
    if (fragmentLength < 0 || msg->readCount + fragmentLength > msg->curSize ||
        chan->assembledLength + fragmentLength > MAX_MSGLEN) {
        if (Verbose())
            Com_Print("%s:illegal fragment length\n", NET_AddressToString(chan->remote));
        return false;
    }
    std::memcpy(chan->assemblyBuffer + chan->assembledLength, msg->data + msg->readCount,
                fragmentLength);
    chan->assembledLength += fragmentLength;
    if (fragmentLength == NET_FRAGMENT_BYTES)
        return false;  // more pieces follow

    if (chan->assembledLength + SEQUENCE_BYTES > msg->maxSize) {
        Com_Print("%s:fragmentLength %i > msg->maxsize\n", NET_AddressToString(chan->remote),
                  chan->assembledLength);
        return false;
    }
    // Rebuilds the message in the caller's buffer as if it had come in one packet, with the
    // fragment bit cleared and no kport. Sequence 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < SEQUENCE_BYTES; i++)  // little-endian, as the bit writer puts it
        msg->data[i] = static_cast<byte>(static_cast<uint32_t>(sequence) >> (8 * i));
    std::memcpy(msg->data + SEQUENCE_BYTES, chan->assemblyBuffer, chan->assembledLength);
    msg->curSize = chan->assembledLength + SEQUENCE_BYTES;
    // Leaves the cursor on the first payload byte, where the unfragmented path leaves it after
    // reading its header.
    msg->readCount = SEQUENCE_BYTES;
    msg->bit = 0;
    msg->readOverflowed = false;
    chan->assembledLength = 0;
    chan->lastReceived = sequence;
    return true;
}

// The headless test client and the packet routing between it and the server.
#include "core/wire/wire_testing.h"
#include "tests/server/test_client.h"

#include "core/wire/seam_sys_net.h"
#include "core/text/info_string.h"
#include "core/text/shared_string.h"
#include "server/sv_local.h"

#include "platform/win32/sys_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace server_test {
namespace {

// Plays the client side of the server's protocol and carries packets both ways without a real
// client. Packets for the server wait in toServer or the loopback queue until Pump feeds them to
// SV_ReadPackets. The server's IP replies are caught in pendingIp, and Deliver sorts them to the
// registered clients or into unclaimed. Receive then applies scripted loss, runs the channel and
// decodes the message into the client's public fields, which SendMoves reads back for its
// acknowledgements. A client switched to UseUdp bypasses these queues and uses a real socket. The
// queues and the client list are shared by all clients, so TestNet_Install has to run before
// clients are created.
std::vector<TestClient *> clients;
std::vector<std::pair<NetAddress, std::vector<byte>>> pendingIp;
std::vector<std::pair<NetAddress, std::string>> unclaimed;

// Only queues a copy, so a client never decodes a packet in the middle of the server's send.
void CaptureSend(int length, const void *data, NetAddress to) {
    const byte *bytes = static_cast<const byte *>(data);
    pendingIp.push_back({to, std::vector<byte>(bytes, bytes + length)});
}

void Deliver() {
    // The queue is taken over whole before delivery, so a packet captured meanwhile joins the next
    // batch instead of disturbing this loop.
    auto packets = std::move(pendingIp);
    pendingIp.clear();
    for (auto &[to, bytes] : packets) {
        TestClient *owner = nullptr;
        for (TestClient *c : clients)
            if (c->address.type == ADDR_IP && NET_CompareAdr(c->address, to))
                owner = c;
        if (owner)
            owner->Receive(bytes.data(), static_cast<int>(bytes.size()));
        else
            unclaimed.push_back({to, std::string(bytes.begin(), bytes.end())});
    }
    byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    while (NET_ReadLoopback(SIDE_CLIENT, &from, &msg))
        for (TestClient *c : clients)
            if (c->address.type == ADDR_LOOPBACK) {
                c->Receive(msg.data, msg.curSize);
                // Loopback packets carry no address to tell clients apart, so the first registered
                // loopback client takes them all.
                break;
            }
}

}  // namespace

void TestNet_Install() {
    sysNetSeam.SendPacket = CaptureSend;
    TestNet_Reset();
}
void TestNet_Register(TestClient *client) { clients.push_back(client); }
// Clients are forgotten, not destroyed. One that outlives a reset gets no routed packets until it
// is registered again.
void TestNet_Reset() {
    clients.clear();
    pendingIp.clear();
    unclaimed.clear();
    NET_ClearLoopback();
}
std::vector<std::pair<NetAddress, std::string>> &TestNet_Unclaimed() {
    // Packets still waiting are sorted first, so the list is current. This also hands registered
    // clients their packets.
    Deliver();
    return unclaimed;
}

TestClient::TestClient(int kport, const char *ip, int port) {
    if (ip) {
        NET_ParseNumericAddress(ip, &address);
        // The port is kept in network byte order, the form in which UseUdp copies it from the
        // socket address.
        address.port = htons(static_cast<uint16_t>(port));
    } else {
        address.type = ADDR_LOOPBACK;
    }
    NetAddress server{};
    server.type = ip ? ADDR_IP : ADDR_LOOPBACK;
    Netchan_Open(&channel, SIDE_CLIENT, server, kport);
    TestNet_Register(this);
}

TestClient::~TestClient() {
    if (udpSocket >= 0)
        close(udpSocket);
    // The list holds plain pointers, so a dying client must take itself out or Deliver would call
    // into freed memory.
    clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
}

bool TestClient::UseUdp(int port) {
    udpSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (udpSocket < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one, and getsockname then reports which.
    if (bind(udpSocket, reinterpret_cast<sockaddr *>(&local), sizeof(local)) < 0)
        return false;
    socklen_t length = sizeof(local);
    getsockname(udpSocket, reinterpret_cast<sockaddr *>(&local), &length);
    address = NetAddress{};
    // Being an IP peer now, the client goes through the challenge step in Connect, even if it was
    // constructed for loopback.
    address.type = ADDR_IP;
    std::memcpy(address.ip, &local.sin_addr, 4);
    address.port = local.sin_port;
    serverPort = port;
    return true;
}

void TestClient::PumpUdp() {
    byte buffer[MAX_MSGLEN];
    BitMessage msg;
    for (int round = 0; round < 3; ++round) {
        // The server reads its socket as the event loop would.
        NetAddress from;
        MSG_Setup(&msg, buffer, sizeof(buffer));
        // Waits for the server's socket in up to 20 steps of about 1 ms. Polling no descriptors
        // serves as the sleep.
        for (int wait = 0; wait < 20; ++wait) {
            bool any = false;
            while (NET_GetPacket(&from, &msg)) {
                any = true;
                SV_ReadPackets(&from, &msg);
                MSG_Setup(&msg, buffer, sizeof(buffer));
            }
            if (any)
                break;
            pollfd none{};
            poll(&none, 0, 1);
        }
        // Then this peer takes what came back, waiting a little for the first datagram.
        pollfd ready{udpSocket, POLLIN, 0};
        // Keeps reading until 20 ms pass without a datagram. A round with no traffic at all
        // therefore takes about 40 ms, and the three rounds about 120 ms.
        while (poll(&ready, 1, 20) > 0) {
            ssize_t got = recv(udpSocket, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            Receive(buffer, static_cast<int>(got));
        }
    }
}

// A UDP client sends at once, while the other two kinds only queue, and the server sees nothing
// until Pump runs.
void TestClient::Send(const void *data, int length) {
    const byte *bytes = static_cast<const byte *>(data);
    if (udpSocket >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(serverPort));
        sendto(udpSocket, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
        return;
    }
    if (address.type == ADDR_LOOPBACK)
        NET_WriteLoopback(SIDE_CLIENT, length, data);
    else
        toServer.emplace_back(bytes, bytes + length);
}

void TestClient::SendOutOfBand(const std::string &text) {
    // Four 0xff bytes read as the integer -1, the marker by which Receive tells such packets from
    // sequenced ones.
    std::string packet = "\xff\xff\xff\xff" + text;
    Send(packet.data(), static_cast<int>(packet.size()));
}

void TestClient::Pump() {
    if (udpSocket >= 0) {
        PumpUdp();
        return;
    }
    for (int round = 0; round < 2; ++round) {
        // Taking the queue over leaves toServer empty, so the second round does not send the same
        // packets again.
        auto packets = std::move(toServer);
        toServer.clear();
        byte buffer[MAX_MSGLEN];
        BitMessage msg;
        for (auto &bytes : packets) {
            MSG_Setup(&msg, buffer, sizeof(buffer));
            std::memcpy(buffer, bytes.data(), bytes.size());
            msg.curSize = static_cast<int>(bytes.size());
            // The server is told the packet came from this client's own address, which is how a
            // test plays a remote peer without a socket.
            SV_ReadPackets(&address, &msg);
        }
        if (address.type == ADDR_LOOPBACK) {
            MSG_Setup(&msg, buffer, sizeof(buffer));
            NetAddress from;
            while (NET_ReadLoopback(SIDE_SERVER, &from, &msg)) {
                SV_ReadPackets(&from, &msg);
                MSG_Setup(&msg, buffer, sizeof(buffer));
            }
        }
        // Delivers for every registered client, so pumping one can also fill the lists of another.
        Deliver();
    }
}

bool TestClient::Connect(const std::string &userinfo) {
    // A loopback client skips the challenge request and sends whatever challenge holds, 0 by
    // default.
    if (address.type == ADDR_IP) {
        SendOutOfBand("getchallenge");
        Pump();
        for (const std::string &line : oob)
            if (line.rfind("challengeResponse ", 0) == 0)
                challenge = std::atoi(line.c_str() + 18);
    }
    char info[1024];
    // The keys are added in place, so the userinfo is copied into a writable buffer and cut at
    // 1023 characters if longer.
    K_strncpyz(info, userinfo.c_str(), sizeof(info));
    Info_SetValueForKey(info, "kport", std::to_string(channel.kport).c_str());
    Info_SetValueForKey(info, "challenge", std::to_string(challenge).c_str());
    SendOutOfBand(std::string("connect \"") + info + "\"");
    Pump();
    // The whole reply must equal "connectResponse". The search covers everything still in oob,
    // including replies from before this call.
    for (const std::string &line : oob)
        if (line == "connectResponse")
            return true;
    return false;
}

void TestClient::SendMoves(int count, bool delta, int forward) {
    byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    // The message opens with the server id, the acknowledged snapshot and the last server command
    // seen. With acknowledge off, fixedAck goes out instead of lastSequence.
    MSG_WriteInt32(&msg, serverId);
    MSG_WriteInt32(&msg, acknowledge ? lastSequence : fixedAck);
    MSG_WriteInt32(&msg, lastServerCommand);
    for (const std::string &text : outgoing) {
        MSG_WriteInt8(&msg, clc_reliableCommand);
        // Commands are numbered from 1 and the count runs on across calls. The queue is then
        // cleared, so each command is sent only once.
        MSG_WriteInt32(&msg, ++commandSequence);
        MSG_WriteString(&msg, text.c_str());
    }
    outgoing.clear();
    if (count > 0) {
        MSG_WriteInt8(&msg, delta ? clc_userMove : clc_userMoveFull);
        MSG_WriteInt8(&msg, count);
        // The first move is encoded against an all-zero command and each later one against the
        // move before it, so the order matters.
        MoveCommand previous{};
        for (int i = 0; i < count; ++i) {
            MoveCommand cmd{};
            // Move time carries on between calls: three moves from 0 are stamped 50, 100 and 150,
            // and the next call starts at 200.
            moveTime += 50;
            cmd.time = moveTime;
            cmd.moveForward = static_cast<int8_t>(forward);
            MSG_WriteUserCmdDelta(&msg, &previous, &cmd);
            previous = cmd;
        }
    }
    // The channel's header and scramble, written here so the test can send it from any port.
    byte packet[MAX_PACKETLEN];
    BitMessage out;
    MSG_Setup(&out, packet, sizeof(packet));
    // Each call uses up one sequence number and writes a single packet without splitting it, so
    // the message has to fit in MAX_PACKETLEN with its header.
    MSG_WriteInt32(&out, channel.nextToSend++);
    MSG_WriteInt16(&out, channel.kport);
    MSG_WriteBytes(&out, msg.data, msg.curSize);
    // The scramble covers the finished packet, so nothing may be written after it.
    Netchan_Scramble(out.data, out.curSize);
    Send(out.data, out.curSize);
}

namespace {

// The defaults describe an unfragmented packet, which is also what PeekFragment returns for a
// length it cannot handle.
struct FragmentHeader {
    bool fragmented = false;
    int sequence = 0;
    int start = 0;
    int length = 0;
};

// The header of a packet the server sent (sequence, then offset and length of a piece), read
// from an unscrambled copy before the channel takes it.
FragmentHeader PeekFragment(const byte *data, int length) {
    FragmentHeader header;
    // The upper limit protects the fixed-size copy below, and the lower one rejects packets too
    // short for a header.
    if (length < NETCHAN_PLAIN_BYTES || length > MAX_PACKETLEN)
        return header;
    byte copy[MAX_PACKETLEN];
    std::memcpy(copy, data, length);
    Netchan_Unscramble(copy, length);
    BitMessage msg;
    MSG_Setup(&msg, copy, sizeof(copy));
    msg.curSize = length;
    MSG_StartRead(&msg);
    uint32_t sequence = static_cast<uint32_t>(MSG_ReadInt32(&msg));
    // The flag shares the integer with the sequence number, so it is masked off before the number
    // is used.
    header.fragmented = (sequence & FRAGMENT_BIT) != 0;
    header.sequence = static_cast<int>(sequence & ~FRAGMENT_BIT);
    if (header.fragmented) {
        header.start = MSG_ReadInt32(&msg);
        header.length = MSG_ReadInt16(&msg);
    }
    if (MSG_ReadOverflowed(&msg))
        header.fragmented = false;
    return header;
}

}  // namespace

void TestClient::Receive(const byte *data, int length) {
    // Recorded ahead of everything else, so datagrams that the loss script drops are kept too.
    if (keepDatagrams)
        received.emplace_back(data, data + length);
    byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    std::memcpy(buffer, data, length);
    msg.curSize = length;
    int32_t first;
    std::memcpy(&first, data, 4);
    // Out-of-band replies bypass the channel and do not use up an entry of lose.
    if (length >= 4 && first == -1) {
        oob.emplace_back(reinterpret_cast<const char *>(data) + 4, length - 4);
        return;
    }
    // With lose holding false then true, the first sequenced datagram passes, the second vanishes
    // before the channel sees it, and later ones pass.
    if (!lose.empty()) {
        bool lost = lose.front();
        lose.erase(lose.begin());
        if (lost)
            return;
    }
    // A false answer of the channel is a fault only for a whole message or a closing piece that
    // fits onto what was assembled: a piece with more to follow is waited on, and a piece after
    // one the network lost starts no message (the loss itself is no decoding fault).
    FragmentHeader piece = PeekFragment(data, length);
    // Must be read before Netchan_Receive, which may change the assembly state. A piece of another
    // sequence starts from 0 assembled bytes.
    int assembled = piece.sequence == channel.assemblySequence ? channel.assembledLength : 0;
    if (!Netchan_Receive(&channel, &msg)) {
        if (piece.fragmented && (piece.length == NET_FRAGMENT_BYTES || piece.start != assembled))
            return;
        parseErrors.push_back("channel refused a packet");
        return;
    }
    // Once the channel accepts a message, its lastReceived is the sequence that snapshots and
    // their deltas are filed under.
    ParseServerMessage(&msg, channel.lastReceived);
}

// Reads operations until the message runs out. An operation carries no length, so each case must
// consume exactly its own fields or the next one is misread.
void TestClient::ParseServerMessage(BitMessage *msg, int sequence) {
    for (;;) {
        int op = MSG_ReadUInt8(msg);
        if (op == -1 || MSG_ReadOverflowed(msg))
            return;
        switch (op) {
        case svc_nop:
            break;
        case svc_serverCommand: {
            int n = MSG_ReadInt32(msg);
            std::string text = MSG_ReadText(msg);
            // Commands already seen are skipped, though their text is still read to keep the
            // position right. With 5 as the last number, a message carrying 4 to 7 adds only 6 and
            // 7.
            if (n > lastServerCommand) {
                lastServerCommand = n;
                serverCommands.push_back(text);
            }
            break;
        }
        case svc_gamestate: {
            // The number is taken as it stands, even if lower, because a gamestate starts the
            // command count afresh.
            lastServerCommand = MSG_ReadInt32(msg);
            configstrings.clear();
            baselines.clear();
            // Configstrings and baselines may come in any order, and the first other operation
            // byte ends the list.
            for (;;) {
                int kind = MSG_ReadUInt8(msg);
                if (kind == svc_configstring) {
                    int index = MSG_ReadInt16(msg);
                    configstrings[index] = MSG_ReadText(msg);
                } else if (kind == svc_baseline) {
                    int number = MSG_TakeBits(msg, GENTITYNUM_BITS);
                    EntityNetState state;
                    MSG_ParseDeltaEntity(msg, nullptr, &state, number);
                    baselines[number] = state;
                } else {
                    break;
                }
            }
            gotGamestate = true;
            gamestateSequence = sequence;
            // A gamestate is recorded as the latest sequence even when acknowledge is off.
            lastSequence = sequence;
            // The id comes from the system info string and is sent at the head of each later
            // message from SendMoves.
            serverId = std::atoi(Info_ValueForKey(configstrings[CFG_SYSTEMINFO].c_str(), "sv_serverid"));
            return;
        }
        case svc_snapshot:
            ParseSnapshot(msg, sequence);
            break;
        case svc_centerprint:
            if (!snapshots.empty())
                snapshots.back().centerPrint = MSG_ReadText(msg);
            break;
        case svc_locprint:
            // Nothing is kept from this print. The fields are read only to reach the next
            // operation.
            MSG_ReadInt16(msg);
            MSG_ReadInt16(msg);
            MSG_ReadText(msg);
            break;
        default:
            // The size of an unknown operation cannot be known, so the rest of the message is
            // given up.
            parseErrors.push_back("bad server op " + std::to_string(op));
            return;
        }
    }
}

void TestClient::ParseSnapshot(BitMessage *msg, int sequence) {
    DecodedSnapshot snap;
    snap.sequence = sequence;
    MSG_ReadInt32(msg);
    snap.serverTime = MSG_ReadInt32(msg);
    MSG_ReadUInt8(msg);
    snap.deltaDistance = MSG_ReadUInt8(msg);
    snap.flags = MSG_ReadUInt8(msg);
    int maskLength = MSG_ReadUInt8(msg);
    snap.areaMask.resize(maskLength);
    MSG_ReadBytes(msg, snap.areaMask.data(), maskLength);
    const DecodedSnapshot *base = nullptr;
    // The distance counts back from this snapshot: sequence 20 with distance 3 builds on frame 17.
    // Zero means a full snapshot with no base.
    if (snap.deltaDistance) {
        auto it = frames.find(sequence - snap.deltaDistance);
        if (it == frames.end()) {
            parseErrors.push_back("delta from a frame never received");
            return;
        }
        base = &it->second;
    }
    MSG_ParsePlayerStateDelta(msg, base ? &base->ps : nullptr, &snap.ps);
    // Works on a copy, since entities are removed as they are used up and the stored frame may
    // serve as a base again.
    std::map<int, EntityNetState> old = base ? base->entities : std::map<int, EntityNetState>{};
    for (;;) {
        int number = MSG_TakeBits(msg, GENTITYNUM_BITS);
        if (number == ENTITYNUM_NONE || MSG_ReadOverflowed(msg))
            break;
        // Entities the delta does not name are carried over unchanged.
        while (!old.empty() && old.begin()->first < number) {
            snap.entities.insert(*old.begin());
            old.erase(old.begin());
        }
        // The previous state is preferred, then the baseline from the gamestate, and an entity
        // with neither is decoded from nothing.
        const EntityNetState *from = nullptr;
        auto it = old.find(number);
        if (it != old.end())
            from = &it->second;
        else if (baselines.count(number))
            from = &baselines[number];
        EntityNetState to;
        MSG_ParseDeltaEntity(msg, from, &to, number);
        // Erased only after decoding, because from may point into this entry.
        if (it != old.end())
            old.erase(it);
        // A state that comes back numbered ENTITYNUM_NONE is a removal, so the entity is left out
        // of the new frame.
        if (to.number != ENTITYNUM_NONE)
            snap.entities[number] = to;
    }
    // Entities above the last one named are unchanged too. With 3, 5 and 9 in the base and only 5
    // named, 3 was copied in the loop and 9 is copied here.
    for (auto &entry : old)
        snap.entities.insert(entry);
    SnapSound sounds[MAX_SNAP_SOUNDS];
    int count = 0;
    // The sounds are decoded only to move past them and are not stored in the snapshot.
    MSG_ParseSnapSounds(msg, sounds, &count);
    frames[sequence] = snap;
    // Only frames the server may still build deltas on are kept.
    while (!frames.empty() && frames.begin()->first < sequence - 2 * PACKET_BACKUP)
        frames.erase(frames.begin());
    snapshots.push_back(snap);
    // With acknowledge off the snapshot is still stored, but lastSequence stays put.
    if (acknowledge)
        lastSequence = sequence;
}

}  // namespace server_test

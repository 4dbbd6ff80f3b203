// A headless client that speaks the server's protocol: the challenge handshake, the gamestate,
// reliable commands, move commands and snapshots decoded against the frames it acknowledged.
// It talks through the loopback queues, or as a remote IP peer whose datagrams the test hands to
// the server and whose replies come back through the socket services.
#pragma once

#include "core/wire/delta.h"
#include "core/wire/netchan.h"

#include <map>
#include <string>
#include <vector>

namespace server_test {

struct DecodedSnapshot {
    int sequence = 0;
    int serverTime = 0;
    int deltaDistance = 0;
    int flags = 0;
    std::vector<byte> areaMask;
    PlayerNetState ps{};
    std::map<int, EntityNetState> entities;
    std::string centerPrint;
};

class TestClient {
public:
    // ip null: a loopback client; otherwise a remote peer at that dotted address and port.
    explicit TestClient(int kport, const char *ip = nullptr, int port = 27901);
    ~TestClient();
    TestClient(const TestClient &) = delete;
    TestClient &operator=(const TestClient &) = delete;

    // Makes this a peer with a real UDP socket on 127.0.0.1 that talks to the server's socket at
    // serverPort; Pump then reads the server's socket and waits (briefly) for the replies.
    bool UseUdp(int serverPort);

    // Out-of-band request; the reply lines (without the marker) land in oob.
    void SendOutOfBand(const std::string &text);
    // getchallenge (IP) and connect with the userinfo; true once "connectResponse" came back.
    bool Connect(const std::string &userinfo);
    // Sends one sequenced message: the queued reliable commands and, when count > 0, that many
    // move commands of 50 ms each.
    void SendMoves(int count, bool delta = true, int forward = 0);
    void QueueCommand(const std::string &text) { outgoing.push_back(text); }
    // Delivers what this client sent to the server and reads what came back.
    void Pump();

    NetAddress address{};
    NetChannel channel{};
    std::vector<std::string> oob;
    std::vector<std::string> serverCommands;
    int lastServerCommand = 0;
    int challenge = 0;
    bool gotGamestate = false;
    int gamestateSequence = 0;
    std::map<int, std::string> configstrings;
    std::map<int, EntityNetState> baselines;
    std::vector<DecodedSnapshot> snapshots;
    std::map<int, DecodedSnapshot> frames;  // by sequence
    int lastSequence = 0;
    int serverId = 0;
    int moveTime = 0;
    int commandSequence = 0;
    bool acknowledge = true;  // false: keeps acknowledging nothing newer
    int fixedAck = 0;
    std::vector<std::string> outgoing;
    std::vector<std::vector<byte>> toServer;
    bool keepDatagrams = false;               // true: received keeps every datagram as it came
    std::vector<std::vector<byte>> received;
    std::vector<std::string> parseErrors;
    // The network between: each sequenced datagram from the server takes the front entry, and
    // true loses it (an empty list loses nothing).
    std::vector<bool> lose;
    int udpSocket = -1;
    int serverPort = 0;

    // Feeds a packet the server sent to this client.
    void Receive(const byte *data, int length);

private:
    void Send(const void *data, int length);
    void ParseServerMessage(BitMessage *msg, int sequence);
    void ParseSnapshot(BitMessage *msg, int sequence);
    void PumpUdp();
};

// Routes the server's datagrams for IP peers to the registered clients (installs itself into the
// socket services) and empties the loopback queues into the right ends.
void TestNet_Install();
void TestNet_Register(TestClient *client);
void TestNet_Reset();
// Datagrams the server sent to addresses no client claims (masters, spoofed peers).
std::vector<std::pair<NetAddress, std::string>> &TestNet_Unclaimed();

}  // namespace server_test

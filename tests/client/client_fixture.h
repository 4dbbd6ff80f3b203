// The client under test: the console kernel with the client started on a recording renderer and
// a scripted client-game module, and scripted peers that play the server's side of the
// connection over the loopback queues or as a remote address whose datagrams the test collects.
#pragma once

#include "client/cl_local.h"
#include "core/wire/delta.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace client_test {

// Everything the renderer table was asked, one line per call ("BeginFrame 0", "FillRect ...").
struct RendererLog {
    std::vector<std::string> calls;
    int width = 640;
    int height = 480;
    bool refuse = false;      // ExchangeApi answers null
    int videoModeResult = 1;  // what ChangeVideoMode answers
    RendererImports imports{};  // the service table of the last start
    int Count(const std::string &prefix) const;
    static RendererLog &Get();
};

// The scripted module: records its calls and runs a hook inside its frame.
struct FakeModule {
    std::vector<std::string> calls;
    ClientGameImports imports{};
    ClientGameExports exports{};
    std::function<void()> onFrame;
    int consoleAnswer = 0;
    bool insideCall = false;        // set while one of its entry points runs
    bool unloadedInsideCall = false;  // the library was closed while one was still running
    int unloads = 0;
    bool refuseLoad = false;
    static FakeModule &Get();
    void Reset();
};

// What a peer got from the client in one packet.
struct ClientPacket {
    bool outOfBand = false;
    bool incomplete = false;  // a fragment of a longer message
    std::string text;  // out-of-band text
    int serverId = 0, messageAck = 0, commandAck = 0;
    std::vector<std::pair<int, std::string>> reliable;
    int moveOp = 0;  // 0 none, clc_userMove or clc_userMoveFull
    std::vector<MoveCommand> moves;
    int size = 0;
};

// Builds the server messages the client parses.
class ServerMessage {
public:
    ServerMessage();
    BitMessage msg;
    ServerMessage &Op(int op);
    ServerMessage &Gamestate(int commandSequence, const std::vector<std::pair<int, std::string>> &strings,
                             const std::vector<EntityNetState> &baselines = {});
    // A snapshot: ack, time, delta distance (0 full), flags, player state and entities (the
    // 'from' list is what the client holds for a delta).
    ServerMessage &Snapshot(int reliableAck, int serverTime, int deltaDistance, int flags, const PlayerNetState &ps,
                            const std::vector<EntityNetState> &entities, const PlayerNetState *fromPs = nullptr,
                            const std::vector<EntityNetState> &from = {}, int areaBytes = 4);
    ServerMessage &Command(int sequence, const std::string &text);
private:
    byte data[MAX_MSGLEN];
};

// The server's end of a loopback connection.
class LoopbackPeer {
public:
    LoopbackPeer();
    // Packets the client sent since the last call.
    std::vector<ClientPacket> Read();
    void SendOutOfBand(const std::string &text);
    void Send(const ServerMessage &message);
    // Hands the client what the peer sent.
    void Deliver();
    NetChannel channel{};
};

// A remote peer at an internet address: the client's datagrams to it are collected.
class RemotePeer {
public:
    explicit RemotePeer(const char *ip, int port = 27960);
    std::vector<ClientPacket> Read();
    void SendOutOfBand(const std::string &text, const NetAddress *from = nullptr);
    void Send(const ServerMessage &message);
    NetAddress address{};
    NetChannel channel{};
};

ClientPacket DecodeClientPacket(const byte *data, int length, NetChannel *serverChannel);
EntityNetState MakeEntity(int number, float x = 0, float y = 0, float z = 0);

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Printed();      // everything printed since the last call
    // Runs one command line now.
    void Run(const std::string &line);
    // Runs the client frame, catching drop errors; the text of an error raised, or "".
    std::string Frame(int msec = 16);
    // Calls f and answers the drop or disconnect error text it raised ("" none).
    std::string Dropped(const std::function<void()> &f);
    // Brings a loopback connection to CA_AWAITING_SNAPSHOT with the given game state strings.
    void ConnectLoopback(LoopbackPeer &peer, const std::vector<std::pair<int, std::string>> &strings = {});
    // Connects to the remote peer through its challenge and connect replies, up to
    // CA_AWAITING_GAMESTATE.
    void AwaitGamestate(RemotePeer &peer);
    // Parses one message as the client would after the channel header.
    void Parse(ServerMessage &message, int sequence);
    RendererLog &renderer = RendererLog::Get();
    FakeModule &module = FakeModule::Get();
};

}  // namespace client_test

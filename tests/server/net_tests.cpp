// Connections, client messages, snapshots and the out-of-band protocol, driven by the headless
// test client over the loopback queues and as a remote IP peer.
#include "platform/win32/platform_testing.h"
#include "server/server_testing.h"
#include "tests/server/server_test_fixture.h"
#include "tests/server/test_client.h"

#include "core/wire/seam_sys_net.h"
#include "core/startup/com_frame.h"
#include "core/text/info_string.h"
#include "platform/win32/sys_net.h"
#include "support/free_port.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace server_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The render flags the snapshot build reads and sets.
constexpr int RF_HIDE_CHILDREN = 0x80, RF_SKY_ORIGIN = 0x2000, RF_SKY_PASS = 0x4000;
constexpr int RF_THROUGH_PORTAL = 0x400000, RF_SEEN_TWICE = 0x800000;

class NetTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        SysNetSeam_Reset();
        TestNet_Install();
        SV_ResetOutOfBand();
        Cvar_Set2("sv_maxclients", "4", true);
        comFrameTime = 5000;  // the level's id; a new client's first packet names none
        StartLevel("testmap");
        vec3_t origin = {100, 100, 0}, mins = {-8, -8, 0}, maxs = {8, 8, 8};
        GameEntity *box = PlaceBox(5, origin, mins, maxs);
        box->netState.modelindex = 1;
        SV_BuildBaselines();
        Cvar_Set2("developer", "1", true);
        TakePrinted();
    }
    void TearDown() override {
        ServerTest::TearDown();
        TestNet_Reset();
        SysNetSeam_Reset();
    }
    // Connects, takes the gamestate and enters the world with one move.
    void Join(TestClient &c, const char *name = "player") {
        ASSERT_TRUE(c.Connect(std::string("\\protocol\\1\\name\\") + name));
        c.SendMoves(0);
        c.Pump();
        ASSERT_TRUE(c.gotGamestate) << TakePrinted() << (c.parseErrors.empty() ? "" : c.parseErrors[0]) << c.oob.size();
        c.SendMoves(1);
        c.Pump();
    }
    void Frame(TestClient &c) {
        SV_Tick(50);
        c.Pump();
    }
    // Joins `c`, runs a frame and checks which of the cases its snapshot holds, and with which of
    // the marks a portal or the sky pass sets (a case's `marks`, or none where it has no field).
    template <class Case, size_t N>
    void ExpectSnapshotHolds(TestClient &c, const Case (&cases)[N]) {
        Join(c);
        c.SendMoves(1);
        Frame(c);
        ASSERT_FALSE(c.snapshots.empty());
        const DecodedSnapshot &snap = c.snapshots.back();
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            ASSERT_EQ(snap.entities.count(k.number), k.sent ? 1u : 0u);
            int marks = 0;
            if constexpr (requires { k.marks; })
                marks = k.marks;
            if (k.sent) {
                EXPECT_EQ(snap.entities.at(k.number).renderfx & (RF_SKY_PASS | RF_THROUGH_PORTAL | RF_SEEN_TWICE), marks);
            }
        }
    }
};

TEST_F(NetTest, LoopbackClientGetsGamestateEntersAndDecodesDeltaSnapshots) {
    TestClient c(111);
    Join(c);
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    EXPECT_THAT(c.configstrings[CFG_SERVERINFO], HasSubstr("mapname\\testmap"));
    EXPECT_TRUE(c.baselines.count(5));
    for (int i = 0; i < 3; ++i) {
        c.SendMoves(1);
        Frame(c);
    }
    ASSERT_GE(c.snapshots.size(), 3u) << (c.parseErrors.empty() ? "" : c.parseErrors[0]) << TakePrinted();
    const DecodedSnapshot &last = c.snapshots.back();
    EXPECT_TRUE(last.entities.count(5));
    EXPECT_TRUE(last.entities.count(0));  // the client's own entity comes first
    EXPECT_GT(last.deltaDistance, 0);
    // A moved entity arrives through the delta.
    SV_GameEntityAt(5)->netState.netorigin[0] = 300;
    c.SendMoves(1);
    Frame(c);
    EXPECT_FLOAT_EQ(c.snapshots.back().entities[5].netorigin[0], 300);
    EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
}

TEST_F(NetTest, HiddenEntityIsAbsentUntilItShowsAndStaleDeltasAreFull) {
    TestClient c(112);
    Join(c);
    GameEntity *box = SV_GameEntityAt(5);
    box->serverFlags |= SVFLAG_HIDDEN;
    c.SendMoves(1);
    Frame(c);
    EXPECT_FALSE(c.snapshots.back().entities.count(5));
    box->serverFlags &= ~SVFLAG_HIDDEN;
    c.SendMoves(1);
    Frame(c);
    EXPECT_TRUE(c.snapshots.back().entities.count(5));
    // The client stops acknowledging: after 29 unacknowledged messages it gets a full snapshot.
    c.fixedAck = c.lastSequence;
    c.acknowledge = false;
    int fullAfter = -1;
    for (int i = 0; i < 35 && fullAfter < 0; ++i) {
        c.SendMoves(1);
        Frame(c);
        if (c.snapshots.back().deltaDistance == 0)
            fullAfter = c.snapshots.back().sequence - c.fixedAck;
    }
    EXPECT_EQ(fullAfter, DELTA_MAX_AGE);
    EXPECT_TRUE(c.parseErrors.empty());
}

// A map change with a client in the game: the new level's snapshots carry none of the old level's
// entities, whether the client still names a message of the old level as its delta base (a packet
// in flight across the change) or acknowledges the new level's messages, while the ring's slots
// still hold the old level's states.
TEST_F(NetTest, MapChangeNeverDeltasFromTheOldLevel) {
    TestClient c(114);
    Join(c);
    vec3_t at = {200, 200, 0}, mins = {-8, -8, 0}, maxs = {8, 8, 8};
    PlaceBox(6, at, mins, maxs)->netState.modelindex = 2;
    for (int i = 0; i < 3; ++i) {
        c.SendMoves(1);
        Frame(c);
    }
    ASSERT_TRUE(c.snapshots.back().entities.count(6));
    int oldLevelMessage = c.snapshots.back().sequence;
    // The new level has entity 5 elsewhere and no entity 6.
    game.onSpawn = [] {
        FakeGame::Get().entities[6].header.active = 0;
        vec3_t origin = {100, 100, 0}, boxMins = {-8, -8, 0}, boxMaxs = {8, 8, 8};
        GameEntity *box = PlaceBox(5, origin, boxMins, boxMaxs);
        box->netState.modelindex = 1;
        box->netState.netorigin[0] = 700;
    };
    comFrameTime = 6000;  // the new level's id
    StartLevel("testmap");
    for (int i = 0; i < 5 && c.gamestateSequence <= oldLevelMessage; ++i) {
        c.SendMoves(0);
        Frame(c);
    }
    ASSERT_GT(c.gamestateSequence, oldLevelMessage);
    for (int i = 0; i < 5 && svs.clients[0].state != CS_ACTIVE; ++i) {
        c.SendMoves(1);
        Frame(c);
    }
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE) << TakePrinted();
    struct Step {
        const char *name;
        bool stale;  // the move names the old level's last message as its delta base
    };
    for (const Step &step : {Step{"stale base", true}, Step{"new level's bases", false}, Step{"again", false}}) {
        SCOPED_TRACE(step.name);
        c.acknowledge = !step.stale;
        c.fixedAck = oldLevelMessage;
        c.SendMoves(1);
        c.Pump();  // the server has the move, and its delta base, before the frame
        Frame(c);
        const DecodedSnapshot &snap = c.snapshots.back();
        ASSERT_GT(snap.sequence, c.gamestateSequence);
        if (step.stale) {
            EXPECT_EQ(snap.deltaDistance, 0);
        }
        if (snap.deltaDistance) {
            EXPECT_GT(snap.sequence - snap.deltaDistance, c.gamestateSequence);
        }
        EXPECT_FALSE(snap.entities.count(6));
        ASSERT_TRUE(snap.entities.count(5));
        EXPECT_FLOAT_EQ(snap.entities.at(5).netorigin[0], 700);
    }
    EXPECT_GT(c.snapshots.back().deltaDistance, 0) << TakePrinted();
    EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
}

TEST_F(NetTest, NegativeAndFutureAcknowledgementsAreIgnored) {
    TestClient c(113);
    Join(c);
    int before = svs.clients[0].messageAcknowledged;
    for (int ack : {-5, 1 << 20}) {
        c.fixedAck = ack;
        c.acknowledge = false;
        c.SendMoves(1);
        Frame(c);
        EXPECT_EQ(svs.clients[0].messageAcknowledged, before) << ack;
        EXPECT_GE(svs.clients[0].deltaBase, -1);
    }
}

TEST_F(NetTest, RemoteConnectNeedsItsChallengeAndProtocol) {
    TestClient c(200, "127.0.0.1", 27901);
    c.SendOutOfBand("connect \"\\protocol\\1\\kport\\200\"");
    c.Pump();
    ASSERT_FALSE(c.oob.empty());
    EXPECT_EQ(c.oob.back(), "print\nNo challenge for address.\n");
    c.SendOutOfBand("connect \"\\protocol\\1\\kport\\200\\challenge\\5\"");
    c.Pump();
    EXPECT_EQ(c.oob.back(), "print\nBad challenge.\n");  // one never given to this address
    c.SendOutOfBand("getchallenge");
    c.SendOutOfBand("getchallenge");
    c.Pump();
    ASSERT_GE(c.oob.size(), 4u);
    EXPECT_EQ(c.oob[2], c.oob[3]);  // a known address keeps its challenge
    c.SendOutOfBand("connect \"\\protocol\\2\"");
    c.Pump();
    EXPECT_EQ(c.oob.back(), "print\nServer uses protocol version 1.\n");
    c.SendOutOfBand("connect \"\\protocol\\1\\kport\\200\\challenge\\1\"");
    c.Pump();
    EXPECT_EQ(c.oob.back(), "print\nBad challenge.\n");
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\remote\\ip\\1.2.3.4"));
    EXPECT_STREQ(Info_ValueForKey(svs.clients[0].userinfo, "ip"), "127.0.0.1:27901");
    // A reconnect within sv_reconnectlimit gets no answer at all.
    c.oob.clear();
    EXPECT_FALSE(c.Connect("\\protocol\\1\\name\\remote"));
    EXPECT_THAT(TakePrinted(), HasSubstr("127.0.0.1:27901:reconnect rejected : too soon\n"));
}

// Durations longer than milliseconds in an int can hold: each is set back to the longest one
// allowed, with a warning, and then acts as a long duration, never as a negative or wrapped one.
TEST_F(NetTest, DurationsTooLongForTheClockAreClampedWithAWarning) {
    auto tenFrames = [] {
        for (int i = 0; i < 10; ++i)
            SV_Tick(100);
    };
    struct Case {
        const char *var;
        const char *value;
        std::function<void(TestClient &)> act;
        std::function<bool(const std::string &printed)> held;  // the long duration held
    } cases[] = {
        {"sv_timeout", "3000000", [&](TestClient &) { tenFrames(); },
         [](const std::string &) { return svs.clients[0].state == CS_ACTIVE; }},
        {"sv_zombietime", "3000000",
         [&](TestClient &) {
             SV_DropClient(&svs.clients[0], "left");
             tenFrames();
         },
         [](const std::string &) { return svs.clients[0].state == CS_ZOMBIE; }},
        {"sv_reconnectlimit", "1e30", [](TestClient &c) {
             c.oob.clear();
             EXPECT_FALSE(c.Connect("\\protocol\\1\\name\\again"));
         },
         [](const std::string &printed) { return printed.find("reconnect rejected : too soon") != std::string::npos; }},
    };
    int kport = 300;
    for (const Case &one : cases) {
        SCOPED_TRACE(one.var);
        SV_StopServer("next case");
        StartLevel("testmap");
        ++kport;
        TestClient c(kport, "127.0.0.1", 27000 + kport);
        Join(c);
        ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
        Cvar_Set2(one.var, one.value, true);
        TakePrinted();
        one.act(c);
        std::string printed = TakePrinted();
        EXPECT_TRUE(one.held(printed)) << printed;
        EXPECT_THAT(printed, HasSubstr(std::string("WARNING: ") + one.var + " " + one.value +
                                       " is out of range (0 to 1000000 seconds), set to 1000000\n"));
        EXPECT_STREQ(Cvar_StringValue(one.var), "1000000");
    }
}

TEST_F(NetTest, TranslatedPortIsTakenOnlyAfterTheChannelAcceptsThePacket) {
    TestClient c(201, "127.0.0.1", 27901);
    Join(c);
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
    // A packet with the right kport from another port that the channel refuses (an old sequence).
    c.address.port = htons(27999);
    int next = c.channel.nextToSend;
    c.channel.nextToSend = 1;
    c.SendMoves(1);
    c.Pump();
    EXPECT_EQ(ntohs(svs.clients[0].channel.remote.port), 27901);
    c.channel.nextToSend = next;
    c.SendMoves(1);
    c.Pump();
    EXPECT_EQ(ntohs(svs.clients[0].channel.remote.port), 27999);
    EXPECT_THAT(TakePrinted(), HasSubstr("SV_ReadPackets: fixing up a translated port\n"));
}

TEST_F(NetTest, ReliableCommandsMovesAndTheirLimits) {
    TestClient c(114);
    Join(c);
    TakePrinted();
    // 33 moves in one packet are refused.
    c.SendMoves(33);
    c.Pump();
    EXPECT_THAT(TakePrinted(), HasSubstr("cmdCount > MAX_PACKET_USERCMDS\n"));
    // A gap in the client's command numbers drops it.
    c.commandSequence = 5;
    c.QueueCommand("say hi");
    c.SendMoves(1);
    c.Pump();
    EXPECT_THAT(TakePrinted(), HasSubstr("lost"));
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);

    TestClient d(115, "127.0.0.1", 27902);
    Join(d);
    ClientRecord *client = &svs.clients[1];
    ASSERT_EQ(client->state, CS_ACTIVE);
    for (int i = 0; i < 64; ++i)
        SV_SendServerCommand(client, "print \"%i\"", i);
    EXPECT_EQ(client->state, CS_ACTIVE);
    SV_SendServerCommand(client, "print \"one too many\"");
    EXPECT_EQ(client->state, CS_ZOMBIE);
    SV_RemoveClient(client, "again");  // dropping a dropped client does nothing
    EXPECT_EQ(client->state, CS_ZOMBIE);
}

// A command that arrives after a gap reports the number of commands actually lost (those
// between the last one run and it), the name printable, and drops the client.
TEST_F(NetTest, LostClientCommandsReportTheNumberActuallyLost) {
    int port = 27906;
    struct Case {
        const char *name;
        int skipped;
        const char *shown;
    };
    for (const Case &k : {Case{"Kim", 4, "Client Kim lost 4 clientCommands\n"},
                          Case{"Bo\a\b\bb", 1, "Client Bo\\x07\\x08\\x08b lost 1 clientCommands\n"},
                          Case{"Max", std::numeric_limits<int>::max() - 1, "lost 2147483646 clientCommands\n"}}) {
        SCOPED_TRACE(k.shown);
        ++port;
        TestClient c(port - 27000, "127.0.0.1", port);
        Join(c, k.name);
        ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
        TakePrinted();
        c.commandSequence = k.skipped;
        c.QueueCommand("say hi");
        c.SendMoves(1);
        c.Pump();
        EXPECT_THAT(TakePrinted(), HasSubstr(k.shown));
        EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
        svs.clients[0].state = CS_FREE;
    }
}

// Flood protection on a dedicated server holds back a command sent within a second of the last
// one (the client sends it again), but never the disconnect a leaving client sends as it closes.
TEST_F(NetTest, FloodProtectionStallsCommandsButNotTheDisconnect) {
    auto send = [](TestClient &client, const char *command) {
        client.QueueCommand(command);
        client.SendMoves(1);
        client.Pump();
    };
    TestClient c(117, "127.0.0.1", 27904);
    Join(c);
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
    send(c, "say one");
    TakePrinted();
    send(c, "say two");
    EXPECT_THAT(TakePrinted(), HasSubstr("stalled clientCommand for player"));
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    TestClient d(118, "127.0.0.1", 27905);
    Join(d, "leaver");
    send(d, "say bye");
    send(d, "disconnect");
    EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
}

TEST_F(NetTest, KickedClientGetsItsDisconnectWithASnapshot) {
    // A client in the game runs reliable commands as a snapshot arrives: the final message of a
    // removed client must carry one, or the kicked player never learns it was dropped.
    TestClient c(116, "127.0.0.1", 27903);
    Join(c);
    static_cast<PlayerNetState *>(SV_GameClientAt(0))->origin[0] = 77;
    for (int i = 0; i < 2; ++i) {
        c.SendMoves(1);
        Frame(c);
    }
    size_t snapshots = c.snapshots.size();
    PlayerNetState before = c.snapshots.back().ps;
    Run("kick player");
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    c.Pump();
    ASSERT_FALSE(c.serverCommands.empty());
    EXPECT_EQ(c.serverCommands.back(), "disconnect");
    ASSERT_EQ(c.snapshots.size(), snapshots + 1) << (c.parseErrors.empty() ? "" : c.parseErrors[0]);
    EXPECT_TRUE(c.snapshots.back().entities.empty());
    EXPECT_EQ(c.snapshots.back().ps.clientNum, before.clientNum);
    EXPECT_FLOAT_EQ(before.origin[0], 77);
    EXPECT_FLOAT_EQ(c.snapshots.back().ps.origin[0], 77);  // the last player state, not a stale one
    EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
}

TEST_F(NetTest, UserinfoRateAndSnaps) {
    struct Case {
        const char *info;
        int rate, interval;
    } cases[] = {{"\\rate\\500", 1000, 50}, {"\\snaps\\40", 3000, 33}, {"\\snaps\\20", 3000, 50},
                 {"\\rate\\100000\\snaps\\0", 90000, 1000}};
    ClientRecord client{};
    client.channel.remote.type = ADDR_IP;
    for (const Case &k : cases) {
        K_strncpyz(client.userinfo, k.info, sizeof(client.userinfo));
        SV_ApplyUserinfo(&client);
        EXPECT_EQ(client.rate, k.rate) << k.info;
        EXPECT_EQ(client.snapshotInterval, k.interval) << k.info;
    }
}

// The seconds after which an address that stopped guessing has a password checked again.
constexpr int RCON_QUIET_MSEC = 7000;

TEST_F(NetTest, RemoteConsoleNeedsThePasswordAndRefusalsAreRateLimited) {
    TestClient c(300, "127.0.0.1", 27903);
    c.SendOutOfBand("rcon secret status");
    c.Pump();
    ASSERT_FALSE(c.oob.empty());
    EXPECT_EQ(c.oob.back(), "print\nNo rconpassword set.\n");
    Cvar_Set2("rconPassword", "secret", true);
    c.oob.clear();
    c.SendOutOfBand("rcon wrong status");
    c.Pump();
    ASSERT_EQ(c.oob.size(), 1u);
    EXPECT_EQ(c.oob[0], "print\nBad rconpassword.\n");
    c.oob.clear();
    c.SendOutOfBand("rcon secret status");
    c.Pump();
    ASSERT_FALSE(c.oob.empty());
    EXPECT_THAT(c.oob[0], HasSubstr("map: testmap"));
    std::string printed = TakePrinted();
    EXPECT_THAT(printed, ::testing::Not(HasSubstr("secret")));
    // The operator sees the refused attempt (not just with developer set).
    EXPECT_THAT(printed, HasSubstr("Bad rcon from 127.0.0.1:27903:\nstatus\n"));
    // Failed attempts from one address soon have no password checked: a few are answered as
    // wrong, then one answer says why the rest are refused, and the operator sees a few lines.
    Cvar_Set2("developer", "0", true);
    TakePrinted();
    c.oob.clear();
    for (int i = 0; i < 20; ++i)
        c.SendOutOfBand("rcon guess status");
    c.Pump();
    ASSERT_GE(c.oob.size(), 2u);
    EXPECT_LE(c.oob.size(), 4u);
    EXPECT_EQ(c.oob.back(), "print\nToo many bad rconpasswords from your address: wait a few seconds.\n");
    printed = TakePrinted();
    size_t shown = 0;
    for (size_t at = printed.find("Bad rcon from"); at != std::string::npos; at = printed.find("Bad rcon from", at + 1))
        ++shown;
    EXPECT_LE(shown, 3u) << printed;
    EXPECT_THAT(printed, HasSubstr("Refused rcon from 127.0.0.1:27903: too many bad passwords\n"));
    // While over its budget the address has the right password refused too, and every attempt
    // keeps it there; a few quiet seconds later the password is checked again.
    for (int seconds = 0; seconds < 10; ++seconds) {
        comFrameTime += 1000;
        c.oob.clear();
        c.SendOutOfBand("rcon secret status");
        c.Pump();
        for (const std::string &reply : c.oob)
            EXPECT_THAT(reply, Not(HasSubstr("map: testmap"))) << seconds;
    }
    comFrameTime += RCON_QUIET_MSEC;
    c.oob.clear();
    c.SendOutOfBand("rcon secret status");
    c.Pump();
    ASSERT_FALSE(c.oob.empty());
    EXPECT_THAT(c.oob[0], HasSubstr("map: testmap"));
    Cvar_Set2("developer", "1", true);
    // A flood of status requests from one address gets a bounded number of replies.
    TestClient d(301, "127.0.0.1", 27904);
    for (int i = 0; i < 100; ++i)
        d.SendOutOfBand("getstatus x");
    d.Pump();
    EXPECT_GE(d.oob.size(), 1u);
    EXPECT_LE(d.oob.size(), 10u);
    EXPECT_THAT(d.oob[0], HasSubstr("statusResponse\n"));
    EXPECT_THAT(d.oob[0], HasSubstr("challenge\\x"));
}

// Refused remote-console attempts from many addresses at once print a few lines, with their count.
TEST_F(NetTest, RefusedRemoteConsoleFloodPrintsAFewLines) {
    Cvar_Set2("rconPassword", "secret", true);
    std::vector<std::unique_ptr<TestClient>> guessers;
    for (int i = 0; i < 50; ++i) {
        guessers.push_back(std::make_unique<TestClient>(310 + i, ("127.0.3." + std::to_string(1 + i)).c_str(), 27910));
        guessers.back()->SendOutOfBand("rcon guess status");
        guessers.back()->Pump();
    }
    std::string printed = TakePrinted();
    size_t shown = 0;
    for (size_t at = printed.find("Bad rcon from"); at != std::string::npos; at = printed.find("Bad rcon from", at + 1))
        ++shown;
    EXPECT_LE(shown, 2u) << printed;
    EXPECT_THAT(printed, HasSubstr(" (10 times):\nstatus\n"));
}

// A remote command that raises a drop error ends the capture of printed text: its sender gets
// the error's text, and the console prints again afterwards (and shows the error).
TEST_F(NetTest, RemoteConsoleCommandThatRaisesAnErrorDoesNotSilenceTheConsole) {
    Cvar_Set2("rconPassword", "secret", true);
    game.errorOnSpawn = "damaged level";
    TestClient c(302, "127.0.0.1", 27905);
    comFrameTime += 1000;
    c.SendOutOfBand("rcon secret restart");
    ExpectDrop([&] { c.Pump(); }, "damaged level");
    game.errorOnSpawn = nullptr;
    c.Pump();
    std::string sent;
    for (const std::string &line : c.oob)
        sent += line;
    EXPECT_THAT(sent, HasSubstr("ERROR: damaged level"));
    TakePrinted();
    Run("echo typed on the console");
    std::string shown = TakePrinted();
    EXPECT_THAT(shown, HasSubstr("typed on the console"));
    c.oob.clear();
    c.Pump();
    EXPECT_TRUE(c.oob.empty()) << c.oob[0];
}

// Connects that never go on to their first message, from a few addresses and ports: each takes
// a free slot while there is one and then the oldest one's slot, browsers are not shown them, each
// is given up within seconds, and a well-behaved client gets in while the flood goes on.
TEST_F(NetTest, HalfOpenConnectionsTakeFreeSlotsAndGiveThemToANewcomer) {
    auto pendingCount = [] {
        int n = 0;
        for (int i = 0; i < SV_MaxClients(); ++i)
            n += SV_HandshakePending(&svs.clients[i]);
        return n;
    };
    std::vector<std::unique_ptr<TestClient>> flood;
    auto floodFrom = [&](int firstAddress, int players) {
        for (int a = firstAddress; a < firstAddress + 3; ++a)
            for (int p = 0; p < 3; ++p) {
                flood.push_back(std::make_unique<TestClient>(800 + int(flood.size()),
                                                             ("127.0.0." + std::to_string(a)).c_str(), 28000 + p));
                EXPECT_TRUE(flood.back()->Connect("\\protocol\\1\\name\\half")) << flood.back()->oob.back();
                EXPECT_EQ(pendingCount(), std::min(int(flood.size()), SV_MaxClients() - players));
            }
    };
    floodFrom(2, 0);
    TestClient browser(990, "127.0.0.9", 27960);
    browser.SendOutOfBand("getinfo x");
    browser.SendOutOfBand("getstatus x");
    browser.Pump();
    ASSERT_EQ(browser.oob.size(), 2u);
    EXPECT_THAT(browser.oob[0], HasSubstr("\\clients\\0"));
    EXPECT_THAT(browser.oob[1], Not(HasSubstr("half")));

    TestClient good(900, "127.0.0.1", 27950);
    Join(good, "good");
    const ClientRecord *player = nullptr;
    for (int i = 0; i < SV_MaxClients(); ++i)
        if (std::strcmp(svs.clients[i].name, "good") == 0)
            player = &svs.clients[i];
    ASSERT_TRUE(player);
    ASSERT_EQ(player->state, CS_ACTIVE);
    floodFrom(5, 1);  // the flood goes on: the player keeps its slot
    EXPECT_EQ(player->state, CS_ACTIVE);
    EXPECT_GE(pendingCount(), 1);
    browser.oob.clear();
    browser.SendOutOfBand("getinfo x");
    browser.SendOutOfBand("getstatus x");
    browser.Pump();
    ASSERT_EQ(browser.oob.size(), 2u);
    EXPECT_THAT(browser.oob[0], HasSubstr("\\clients\\1"));
    EXPECT_THAT(browser.oob[1], HasSubstr("\"good\"\n"));
    EXPECT_THAT(browser.oob[1], Not(HasSubstr("half")));

    for (int t = 0; t <= HANDSHAKE_TIMEOUT_MSEC + 1000; t += 50) {
        good.SendMoves(1);
        Frame(good);
    }
    EXPECT_EQ(pendingCount(), 0);
    EXPECT_EQ(player->state, CS_ACTIVE);  // the player in the game stays
    for (const std::string &command : good.serverCommands)
        EXPECT_THAT(command, Not(HasSubstr("half")));  // and is not told about connections it never saw
}

// One address holds only a few connections that were never heard from after their connect: a
// further connect from it takes the slot of its own oldest one while other slots stay free, and
// goes on into the game.
TEST_F(NetTest, OneAddressHoldsOnlyAFewConnectionsInProgress) {
    Cvar_Set2("sv_maxclients", "8", true);
    StartLevel("testmap");
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < MAX_HANDSHAKES_PER_ADDRESS + 2; ++i) {
        SV_Tick(100);  // one after the other
        clients.push_back(std::make_unique<TestClient>(800 + i, "127.0.0.1", 28000 + i));
        EXPECT_TRUE(clients.back()->Connect("\\protocol\\1\\name\\half")) << i;
        int held = 0;
        for (int s = 0; s < SV_MaxClients(); ++s)
            held += svs.clients[s].state != CS_FREE;
        EXPECT_EQ(held, std::min(i + 1, MAX_HANDSHAKES_PER_ADDRESS)) << i;
    }
    TestClient &last = *clients.back();
    last.SendMoves(0);
    last.Pump();
    EXPECT_TRUE(last.gotGamestate);
    EXPECT_EQ(svs.clients[1].channel.kport, last.channel.kport) << "the oldest but one's slot";
}

// A connection is heard from only through a message of its own: a datagram the channel takes
// but that does not read as one (its sequence and kport alone, or acknowledgements of messages
// never sent) keeps no slot, however often it comes.
TEST_F(NetTest, DatagramsThatAreNoMessageOfTheConnectionHoldNoSlot) {
    struct Case {
        const char *what;
        std::function<void(TestClient &)> send;
    };
    const Case cases[] = {
        {"a bare sequence and kport",
         [](TestClient &c) {
             byte bare[6];
             int32_t sequence = c.channel.nextToSend++;
             uint16_t kport = static_cast<uint16_t>(c.channel.kport);
             std::memcpy(bare, &sequence, 4);
             std::memcpy(bare + 4, &kport, 2);
             c.toServer.emplace_back(bare, bare + sizeof(bare));
             c.Pump();
         }},
        {"acknowledgements of messages never sent",
         [](TestClient &c) {
             c.acknowledge = false;
             c.fixedAck = 1 << 20;
             c.SendMoves(0);
             c.Pump();
         }},
    };
    int port = 28100;
    for (const Case &test : cases) {
        ++port;
        TestClient holder(port - 28000, "127.0.0.2", port);
        ASSERT_TRUE(holder.Connect("\\protocol\\1\\name\\holder")) << test.what;
        ClientRecord *slot = &svs.clients[0];
        for (int t = 0; t <= HANDSHAKE_TIMEOUT_MSEC + 2000; t += 500) {
            test.send(holder);
            SV_Tick(500);
        }
        EXPECT_EQ(slot->state, CS_FREE) << test.what;
        EXPECT_FALSE(holder.gotGamestate) << test.what;
    }
}

// Connections that send messages but never enter the game are pending again after a while: a
// newcomer to a full server takes the oldest one's slot, and that one is told.
TEST_F(NetTest, ConnectionsThatNeverEnterTheGameGiveTheirSlotToANewcomer) {
    std::vector<std::unique_ptr<TestClient>> holders;
    auto keepUp = [&] {
        for (auto &h : holders) {
            h->SendMoves(0);
            h->Pump();
        }
    };
    for (int i = 0; i < SV_MaxClients(); ++i) {
        holders.push_back(std::make_unique<TestClient>(600 + i, ("127.0.0." + std::to_string(2 + i)).c_str(), 28200));
        ASSERT_TRUE(holders.back()->Connect("\\protocol\\1\\name\\loiterer"));
        keepUp();
        ASSERT_TRUE(holders.back()->gotGamestate);
    }
    TestClient late(690, "127.0.0.1", 28290);
    EXPECT_FALSE(late.Connect("\\protocol\\1\\name\\late"));
    EXPECT_EQ(late.oob.back(), "print\nServer is full.\n");
    for (int t = 0; t <= ENTER_GAME_TIMEOUT_MSEC; t += 1000) {
        keepUp();
        SV_Tick(1000);
    }
    late.oob.clear();
    ASSERT_TRUE(late.Connect("\\protocol\\1\\name\\late")) << (late.oob.empty() ? "" : late.oob.back());
    late.SendMoves(0);
    late.Pump();
    late.SendMoves(1);
    late.Pump();
    int active = 0;
    for (int i = 0; i < SV_MaxClients(); ++i)
        active += svs.clients[i].state == CS_ACTIVE && std::strcmp(svs.clients[i].name, "late") == 0;
    EXPECT_EQ(active, 1);
    keepUp();
    bool told = false;
    for (auto &h : holders)
        for (const std::string &command : h->serverCommands)
            told |= command == "disconnect";
    EXPECT_TRUE(told);
}

// Players behind one address, joining at once or coming back after a level change, are not
// connections in progress: only those never heard from count for the address's limit.
TEST_F(NetTest, PlayersBehindOneAddressJoinAtOnceAndAfterALevelChange) {
    Cvar_Set2("sv_maxclients", "8", true);
    StartLevel("testmap");
    std::vector<std::unique_ptr<TestClient>> players;
    auto joinHalfway = [&](int i) {
        comFrameTime += 1000;  // one after the other, within the address's budget of challenges
        players.push_back(std::make_unique<TestClient>(500 + i, "127.0.0.1", 28300 + i));
        bool accepted = players.back()->Connect("\\protocol\\1\\name\\lan");
        if (accepted) {
            players.back()->SendMoves(0);  // the gamestate comes; the level is still loading
            players.back()->Pump();
        }
        return accepted;
    };
    for (int i = 0; i < MAX_HANDSHAKES_PER_ADDRESS + 2; ++i)
        EXPECT_TRUE(joinHalfway(i)) << i << " " << players.back()->oob.back();
    for (auto &p : players) {
        p->SendMoves(1);
        p->Pump();
    }
    StartLevel("testmap");  // every player goes back to waiting for its new gamestate
    for (int i = 0; i < SV_MaxClients(); ++i)
        EXPECT_TRUE(svs.clients[i].state == CS_FREE || svs.clients[i].state == CS_CONNECTED) << i;
    EXPECT_TRUE(joinHalfway(MAX_HANDSHAKES_PER_ADDRESS + 2)) << players.back()->oob.back();
}

// The server time starts again at each level: a player whose connect came late in the level
// before is not taken for one reconnecting too soon when it comes back right after the change.
TEST_F(NetTest, ReconnectRightAfterALevelChangeIsTaken) {
    TestClient c(530, "127.0.0.1", 28330);
    for (int t = 0; t < 30000; t += 1000)
        SV_Tick(1000);
    Join(c, "returning");
    comFrameTime += 30000;
    StartLevel("testmap");
    TakePrinted();
    c.oob.clear();
    EXPECT_TRUE(c.Connect("\\protocol\\1\\name\\returning"));
    std::string printed = TakePrinted();
    EXPECT_THAT(printed, HasSubstr("127.0.0.1:28330:reconnect\n"));
    EXPECT_THAT(printed, Not(HasSubstr("too soon")));
}

// A dedicated server's one slot is freed after its player left, as on any server.
TEST_F(NetTest, OneSlotDedicatedServerFreesTheSlotOfAPlayerWhoLeft) {
    Cvar_Set2("dedicated", "1", true);
    Cvar_Set2("sv_maxclients", "1", true);
    StartLevel("testmap");
    ASSERT_EQ(SV_MaxClients(), 1);
    TestClient first(540, "127.0.0.1", 28340);
    Join(first, "first");
    first.QueueCommand("disconnect");
    first.SendMoves(1);
    first.Pump();
    ASSERT_EQ(svs.clients[0].state, CS_ZOMBIE);
    for (int t = 0; t <= 3000; t += 50)
        SV_Tick(50);
    TestClient second(541, "127.0.0.1", 28341);
    EXPECT_TRUE(second.Connect("\\protocol\\1\\name\\second")) << (second.oob.empty() ? "" : second.oob.back());
    Cvar_Set2("dedicated", "0", true);
}

// A challenge costs the server no record: a flood from many addresses neither takes the budget
// of a client's request nor pushes its challenge out before its connect.
TEST_F(NetTest, ChallengeFloodFromManyAddressesLeavesAClientItsChallenge) {
    // count requests from the given number of addresses (127.0.1.1 on, a few ports each), taken
    // in turn, perMsec of them each millisecond.
    auto flood = [](int addresses, int count, int perMsec) {
        byte buffer[64];
        const char request[] = "\xff\xff\xff\xffgetchallenge";
        for (int n = 0; n < count; ++n) {
            int i = n % addresses;
            NetAddress from{};
            std::string ip = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
            NET_ParseNumericAddress(ip.c_str(), &from);
            from.port = htons(static_cast<uint16_t>(40000 + n % 7));
            BitMessage msg;
            MSG_Setup(&msg, buffer, sizeof(buffer));
            std::memcpy(buffer, request, sizeof(request) - 1);
            msg.curSize = sizeof(request) - 1;
            SV_ReadPackets(&from, &msg);
            if ((n + 1) % perMsec == 0)
                comFrameTime += 1;
        }
        TestNet_Unclaimed().clear();
    };
    TestClient c(550, "127.0.0.1", 28350);
    flood(900, 3 * 15000 + 7, 15);  // three seconds of 15,000 a second; the client's comes amid them
    c.SendOutOfBand("getchallenge");
    c.Pump();
    ASSERT_EQ(c.oob.size(), 1u);
    int challenge = std::atoi(c.oob[0].c_str() + std::strlen("challengeResponse "));
    flood(2000, 2000, 15);
    std::string connect = "connect \"\\protocol\\1\\name\\patient\\kport\\550\\challenge\\" +
                          std::to_string(challenge) + "\"";
    c.SendOutOfBand(connect);
    c.Pump();
    EXPECT_EQ(c.oob.back(), "connectResponse");
}

// A flood of status queries from a client's address leaves its challenge a budget of its own.
TEST_F(NetTest, StatusFloodLeavesTheChallengeItsOwnBudget) {
    TestClient c(910, "127.0.0.1", 27955);
    for (int i = 0; i < 200; ++i)
        c.SendOutOfBand("getstatus x");
    c.Pump();
    c.oob.clear();
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\patient"));
    EXPECT_NE(c.challenge, 0);
}

// A flood of reconnects: each address's line is printed once and then with its count at every
// tenfold.
TEST_F(NetTest, RepeatedReconnectLinesArePrintedOncePerAddressAndCounted) {
    Cvar_Set2("sv_reconnectlimit", "0", true);
    TestClient c(920, "127.0.0.1", 27956);
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\again"));
    TakePrinted();
    std::string connect = "connect \"\\protocol\\1\\name\\again\\kport\\920\\challenge\\" +
                          std::to_string(c.challenge) + "\"";
    std::string printed;
    for (int i = 0; i < 25; ++i) {
        SV_Tick(1000);  // past the reconnect limit each time
        TakePrinted();
        c.SendOutOfBand(connect);
        c.Pump();
        printed += TakePrinted();
    }
    EXPECT_THAT(printed, HasSubstr("127.0.0.1:27956:reconnect\n"));
    EXPECT_THAT(printed, HasSubstr("127.0.0.1:27956:reconnect (10 times)\n"));
    size_t lines = 0;
    for (size_t at = printed.find(":reconnect"); at != std::string::npos; at = printed.find(":reconnect", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << printed;
}

TEST_F(NetTest, ChallengesDoNotFollowTheCLibraryGenerator) {
    // The same seed, clock and address twice: a challenge drawn from rand() would repeat.
    std::vector<std::string> answers;
    for (int round = 0; round < 2; ++round) {
        SV_ResetOutOfBand();
        std::srand(7);
        TestClient c(220 + round, "127.0.0.1", 27920);
        c.SendOutOfBand("getchallenge");
        c.Pump();
        ASSERT_EQ(c.oob.size(), 1u);
        answers.push_back(c.oob[0]);
    }
    EXPECT_NE(answers[0], answers[1]);
}

TEST_F(NetTest, UserinfoChangesCannotSetTheAddress) {
    TestClient c(210, "127.0.0.1", 27911);
    Join(c);
    c.QueueCommand("userinfo \"\\name\\renamed\\ip\\6.6.6.6\"");
    c.SendMoves(1);
    c.Pump();
    EXPECT_STREQ(svs.clients[0].name, "renamed");
    EXPECT_STREQ(Info_ValueForKey(svs.clients[0].userinfo, "ip"), "127.0.0.1:27911");
}

TEST_F(NetTest, RequestsSpreadOverManyAddressesGetBoundedReplies) {
    // Spoofed senders: each address asks a few times, within its own allowance; the global limit
    // still bounds the total in one instant.
    std::vector<std::unique_ptr<TestClient>> senders;
    for (int i = 0; i < 1200; ++i) {
        senders.push_back(std::make_unique<TestClient>(1000 + i, ("127.0." + std::to_string(1 + i / 250) + "." +
                                                                  std::to_string(1 + i % 250)).c_str()));
        for (int k = 0; k < 3; ++k)
            senders.back()->SendOutOfBand(k == 0 ? "getchallenge" : "getinfo x");
    }
    size_t replies = 0;
    for (auto &c : senders) {
        c->Pump();
        replies += c->oob.size();
    }
    EXPECT_GT(replies, 0u);
    EXPECT_LT(replies, 3600u / 2);
}

TEST_F(NetTest, UnknownSequencedPacketsGetABoundedDisconnect) {
    TestClient c(400, "127.0.0.1", 27905);
    for (int i = 0; i < 50; ++i)
        c.SendMoves(1);
    c.Pump();
    ASSERT_FALSE(c.oob.empty());
    EXPECT_EQ(c.oob[0], "disconnect");
    EXPECT_LE(c.oob.size(), 3u);
}

TEST_F(NetTest, HeartbeatsGoToTheMastersOnlyWithDedicated2) {
    Cvar_Set2("sv_master1", "127.0.0.1:27951", true);
    Cvar_Set2("sv_master2", "127.0.0.1", true);
    Cvar_Set2("dedicated", "0", true);
    SV_HeartbeatCmd();
    SV_Tick(50);
    EXPECT_TRUE(TestNet_Unclaimed().empty());
    Cvar_Set2("dedicated", "2", true);
    SV_HeartbeatCmd();
    SV_Tick(100);
    auto &sent = TestNet_Unclaimed();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ntohs(sent[0].first.port), 27951);
    EXPECT_EQ(ntohs(sent[1].first.port), 27950);
    EXPECT_EQ(sent[0].second, std::string("\xff\xff\xff\xff") + "heartbeat VortanArena-1\n");
    SV_Tick(100);  // not due again for 300 s
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(NetTest, PrivateSlotsNeedANonEmptyPassword) {
    Cvar_Set2("sv_privateClients", "2", true);
    TestClient c(500);
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\a"));
    EXPECT_EQ(svs.clients[0].state, CS_FREE);  // an empty password opens no private slot
    EXPECT_EQ(svs.clients[2].state, CS_CONNECTED);
}

TEST_F(NetTest, ConfigstringsStayWithinTheGamestateLimit) {
    std::string longText(1010, 'a');
    SV_SetConfigstring(CFG_GAME, longText.c_str());
    EXPECT_STREQ(SV_GetConfigstring(CFG_GAME), "");
    std::string text(900, 'b');
    int set = 0;
    for (int i = 0; i < 40; ++i) {
        SV_SetConfigstring(CFG_GAME + i, text.c_str());
        set += SV_GetConfigstring(CFG_GAME + i)[0] != 0;
    }
    EXPECT_LT(set, 40);
    EXPECT_LE(SV_ConfigstringTotal(), GAMESTATE_TEXT_LIMIT);
}

TEST_F(NetTest, FragmentedGamestateArrivesWithoutChannelFaults) {
    std::string text(900, 'f');
    for (int i = 0; i < 4; ++i)
        SV_SetConfigstring(CFG_GAME + i, text.c_str());
    TestClient c(601);
    Join(c);
    EXPECT_EQ(c.configstrings[CFG_GAME + 3], text);
    EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
}

// A remote client whose gamestate the network loses (one datagram, or one piece of a long one;
// on connecting and after a map change) is sent messages while primed, and once it acknowledges
// one of them the gamestate comes again; it then enters the game.
TEST_F(NetTest, LostGamestateIsSentAgainToAPrimedRemoteClient) {
    struct Case {
        const char *name;
        bool fragmented;
        bool mapChange;
        std::vector<bool> lose;
    };
    std::string text(900, 'g');
    int port = 27920;
    for (const Case &k : {Case{"one datagram", false, false, {true}},
                          Case{"second piece", true, false, {false, true}},
                          Case{"after a map change", false, true, {true}}}) {
        SCOPED_TRACE(k.name);
        for (int i = 0; i < 4; ++i)
            SV_SetConfigstring(CFG_GAME + i, k.fragmented ? text.c_str() : "");
        ++port;
        TestClient c(port - 27000, "127.0.0.1", port);
        if (k.mapChange) {
            Join(c);
            ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
            comFrameTime += 1000;
            StartLevel("othermap");
            c.gotGamestate = false;
        } else {
            ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\lossy"));
        }
        c.lose = k.lose;
        bool primedSnapshot = false;
        for (int frame = 0; frame < 60 && !c.gotGamestate; ++frame) {
            c.SendMoves(0);
            Frame(c);
            for (const DecodedSnapshot &snap : c.snapshots)
                primedSnapshot |= (snap.flags & SNAP_NOT_ACTIVE) != 0;
        }
        ASSERT_TRUE(c.gotGamestate) << TakePrinted();
        EXPECT_TRUE(primedSnapshot);
        EXPECT_EQ(c.serverId, sv.levelId);
        c.SendMoves(1);
        Frame(c);
        EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
        EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
        SV_DropClient(&svs.clients[0], "done");
        svs.clients[0].state = CS_FREE;
    }
}

// At shutdown every connection hears the disconnect twice, in its own message each time: one in
// the game and one that was accepted and has no gamestate yet.
TEST_F(NetTest, ShutdownTellsEveryConnectionTwice) {
    TestClient inGame(630, "127.0.0.1", 27930);
    Join(inGame, "ingame");
    TestClient waiting(631, "127.0.0.1", 27931);
    ASSERT_TRUE(waiting.Connect("\\protocol\\1\\name\\waiting"));
    ASSERT_EQ(svs.clients[1].state, CS_CONNECTED);
    size_t before[2] = {inGame.snapshots.size(), waiting.snapshots.size()};
    Run("killserver");
    inGame.Pump();
    int n = 0;
    for (TestClient *c : {&inGame, &waiting}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(c->snapshots.size() - before[n++], 2u);
        EXPECT_THAT(c->serverCommands, ::testing::Contains("disconnect"));
        EXPECT_THAT(c->serverCommands, ::testing::Contains("print \"killserver\n\""));
        EXPECT_TRUE(c->parseErrors.empty()) << c->parseErrors[0];
    }
}

// A level whose start fails tells its remote players at once, twice, in messages built without
// the half-made level: the error as a print and "disconnect", with an empty snapshot of the last
// player state that is not older than the last one sent (the failed spawn put the clock back).
// The local client leaves through the error itself and is sent nothing.
TEST_F(NetTest, FailedLevelStartTellsItsRemotePlayersAtOnce) {
    TestClient remote(640, "127.0.0.1", 27940);
    Join(remote, "remote");
    TestClient local(641);
    Join(local, "local");
    for (int i = 0; i < 40; ++i) {
        remote.SendMoves(1);
        local.SendMoves(1);
        Frame(remote);
        local.Pump();
    }
    ASSERT_FALSE(remote.snapshots.empty());
    const DecodedSnapshot last = remote.snapshots.back();
    ASSERT_GT(last.serverTime, 1000);
    size_t before[2] = {remote.snapshots.size(), local.snapshots.size()};
    game.errorOnSpawn = "damaged level";
    ExpectDrop([&] { StartLevel("othermap"); }, "damaged level");
    remote.Pump();
    local.Pump();
    ASSERT_EQ(remote.snapshots.size() - before[0], 2u) << (remote.parseErrors.empty() ? "" : remote.parseErrors[0]);
    EXPECT_THAT(remote.serverCommands, ::testing::Contains("print \"Server crashed: damaged level\n\""));
    EXPECT_EQ(remote.serverCommands.back(), "disconnect");
    for (size_t i = before[0]; i < remote.snapshots.size(); ++i) {
        EXPECT_GE(remote.snapshots[i].serverTime, last.serverTime);
        EXPECT_TRUE(remote.snapshots[i].entities.empty());
        EXPECT_EQ(remote.snapshots[i].ps.clientNum, last.ps.clientNum);
    }
    EXPECT_TRUE(remote.parseErrors.empty()) << remote.parseErrors[0];
    EXPECT_EQ(local.snapshots.size(), before[1]);
    EXPECT_THAT(local.serverCommands, Not(::testing::Contains("disconnect")));
}

// Counters of a long-running level started next to their limits: snapshots keep being served
// through the wrap, deltas resume and moved entities arrive. The client acknowledges every
// other message, so deltas reach back over the moment the ring index was moved.
TEST_F(NetTest, LongRunCountersWrapWhileSnapshotsAreServed) {
    struct Case {
        const char *name;
        std::function<void()> start;
    };
    int port = 27940;
    const Case cases[] = {
        {"snapshot ring index at its limit", [] { svs.snapshotRingNext = std::numeric_limits<int>::max() - 3; }},
        {"snapshot ring index where it is moved back", [] { svs.snapshotRingNext = SNAPSHOT_RING_REBASE - 3; }},
        {"snapshot stamp", [] { sv.snapshotStamp = std::numeric_limits<decltype(sv.snapshotStamp)>::max() - 2; }},
        {"link serial", [this] {
             GameEntity *box = SV_GameEntityAt(5);
             box->linkSerial = std::numeric_limits<int>::max() - 1;
             for (int i = 0; i < 3; ++i)
                 game.imports.LinkEntity(box);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ++port;
        TestClient c(port - 27000, "127.0.0.1", port);
        Join(c);
        k.start();
        for (int i = 0; i < 12; ++i) {
            SV_GameEntityAt(5)->netState.netorigin[0] = static_cast<float>(10 * i);
            c.acknowledge = i % 2 == 0;
            c.fixedAck = c.lastSequence;
            c.SendMoves(1);
            Frame(c);
            ASSERT_FALSE(c.snapshots.empty());
            EXPECT_FLOAT_EQ(c.snapshots.back().entities[5].netorigin[0], static_cast<float>(10 * i)) << i;
        }
        // The first two answer moves that acknowledged the gamestate; every later one is a delta.
        int full = 0;
        for (size_t i = c.snapshots.size() - 10; i < c.snapshots.size(); ++i)
            full += c.snapshots[i].deltaDistance == 0;
        EXPECT_EQ(full, 0);
        EXPECT_GE(svs.snapshotRingNext, 0);
        EXPECT_LT(svs.snapshotRingNext, SNAPSHOT_RING_REBASE);
        EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
        SV_DropClient(&svs.clients[0], "done");
        svs.clients[0].state = CS_FREE;
    }
}

// What is said to everyone (by the module, or a kick): a dedicated server's operator sees a print
// on one line (newlines as \n); a listen server's console and other commands show nothing; the
// clients get it.
TEST_F(NetTest, BroadcastPrintsReachTheDedicatedConsole) {
    TestClient c(650, "127.0.0.1", 27950);
    Join(c);
    struct Case {
        const char *dedicated;
        const char *text;
        const char *shown;  // null: no broadcast line
    };
    for (const Case &k : {Case{"1", "print \"hello\nall\"\n", "broadcast: print \"hello\\nall\"\\n\n"},
                          Case{"0", "print \"hello\"", nullptr}, Case{"1", "cs 736 \"x\"", nullptr}}) {
        SCOPED_TRACE(k.text);
        com_dedicated = Cvar_Get("dedicated", "0", 0);  // as the frame's variables are made
        Cvar_Set2("dedicated", k.dedicated, true);
        TakePrinted();
        game.imports.SendCommandFromGame(-1, "%s", k.text);
        std::string printed = TakePrinted();
        if (k.shown)
            EXPECT_THAT(printed, HasSubstr(k.shown));
        else
            EXPECT_THAT(printed, Not(HasSubstr("broadcast:")));
        c.SendMoves(1);
        Frame(c);
        EXPECT_EQ(c.serverCommands.back(), k.text);
    }
    // A kick is said to everyone too.
    TestClient kicked(652, "127.0.0.1", 27952);
    Join(kicked, "loud");
    TakePrinted();
    Run("kick loud");
    EXPECT_THAT(TakePrinted(), HasSubstr("broadcast: print \"loud was kicked\\n\"\n"));
    com_dedicated = nullptr;
}

// Far culling through the module's import: an entity beyond the distance is not sent, one
// within is, and distances whose square does not fit an int still cull correctly.
TEST_F(NetTest, FarCullDistanceHoldsForLargeDistances) {
    TestClient c(651, "127.0.0.1", 27951);
    Join(c);
    // The module keeps each entity's centre and radius; the box sits about 141 units away.
    GameEntity *box = SV_GameEntityAt(5);
    box->centroid[0] = box->centroid[1] = 100;
    box->centroid[2] = 4;
    box->radius = 12;
    struct Case {
        int distance;
        bool sent;
    };
    for (Case k : {Case{60, false}, Case{200, true}, Case{50000, true}, Case{std::numeric_limits<int>::max(), true}}) {
        SCOPED_TRACE(k.distance);
        game.imports.SetFarCullDistance(k.distance);
        c.SendMoves(1);
        Frame(c);
        EXPECT_EQ(c.snapshots.back().entities.count(5), k.sent ? 1u : 0u);
    }
}

// A linked box with a model whose centre and radius the module keeps (the far cull reads them).
GameEntity *PlaceSeen(int number, float x, float y) {
    vec3_t origin = {x, y, 0}, mins = {-8, -8, 0}, maxs = {8, 8, 8};
    GameEntity *e = PlaceBox(number, origin, mins, maxs);
    e->netState.modelindex = 1;
    Vec_Copy(origin, e->centroid);
    e->radius = 12;
    return e;
}

// Which entities a snapshot holds, for a viewer at the world's corner with a far cull of 300:
// a near and a far box, broadcast and sent-always boxes, boxes with no model or only a loop
// sound, children decided by their parents (taken with a parent taken before them, by the place
// of one after them, never with a hidden one or one hiding its children, through the second
// parent). Sent ones carry no marks.
TEST_F(NetTest, SnapshotHoldsWhatEachEntitysRulesSelect) {
    struct Case {
        const char *what;
        int number;
        float x, y;
        std::function<void(GameEntity *)> setup;
        bool sent;
    };
    auto none = [](GameEntity *) {};
    const Case cases[] = {
        {"near box", 10, 100, 50, none, true},
        {"far box", 11, 900, 800, none, false},
        {"far broadcast box", 12, 900, 700, [](GameEntity *e) { e->serverFlags |= SVFLAG_BROADCAST; }, true},
        {"far box sent always", 13, 900, 600, [](GameEntity *e) { e->serverFlags |= SVFLAG_SENDALWAYS; }, true},
        {"near box with nothing to draw or hear", 14, 120, 60, [](GameEntity *e) { e->netState.modelindex = 0; }, false},
        {"near box with nothing, allowed so", 15, 140, 70,
         [](GameEntity *e) {
             e->netState.modelindex = 0;
             e->serverFlags |= SVFLAG_NOMODELOK;
         },
         true},
        {"far loop sound heard everywhere", 16, 900, 500,
         [](GameEntity *e) {
             e->netState.modelindex = 0;
             e->netState.loopSound = 3;
             e->netState.loopSoundMinDist = 10000;
         },
         true},
        {"far loop sound with a reach", 17, 900, 400,
         [](GameEntity *e) {
             e->netState.loopSound = 3;
             e->netState.loopSoundMinDist = 500;
         },
         false},
        {"far child of the near box before it", 18, 950, 950, [](GameEntity *e) { e->netState.parent = 10; }, true},
        {"near child of the far box", 19, 60, 60, [](GameEntity *e) { e->netState.parent = 11; }, false},
        {"far child of a near box after it", 20, 950, 900, [](GameEntity *e) { e->netState.parent = 40; }, true},
        {"near child of a hidden box", 21, 80, 80, [](GameEntity *e) { e->netState.parent = 41; }, false},
        {"near child of a box hiding its children", 22, 90, 90, [](GameEntity *e) { e->netState.parent = 42; }, false},
        {"near child of the far box as its second parent", 23, 70, 40,
         [](GameEntity *e) { e->netState.secondaryParent = 11; }, false},
        {"far child of the far broadcast box before it", 24, 950, 850, [](GameEntity *e) { e->netState.parent = 12; },
         true},
        {"near box after it", 40, 110, 20, none, true},
        {"near hidden box", 41, 130, 30, [](GameEntity *e) { e->serverFlags |= SVFLAG_HIDDEN; }, false},
        {"near box hiding its children", 42, 150, 40, [](GameEntity *e) { e->netState.renderfx |= RF_HIDE_CHILDREN; },
         true},
    };
    for (const Case &k : cases)
        k.setup(PlaceSeen(k.number, k.x, k.y));
    game.imports.SetFarCullDistance(300);
    TestClient c(653, "127.0.0.1", 27953);
    ExpectSnapshotHolds(c, cases);
}

// A portal and the sky pass add what their view points see and mark it: seen only through the
// portal, seen both directly and through it (or taken again by it, as a broadcast box is), seen
// from the sky origin; the sky origin itself is not sent from a view it is out of.
TEST_F(NetTest, PortalAndSkyViewsMarkWhatTheyAdd) {
    struct Case {
        const char *what;
        int number;
        float x, y;
        bool sent;
        int marks;
    };
    const Case cases[] = {
        {"the portal", 32, 150, 0, true, 0},
        {"far box near the portal's view", 33, 720, 30, true, RF_THROUGH_PORTAL},
        {"box near both views", 34, 250, 0, true, RF_SEEN_TWICE},
        {"far broadcast box", 35, 900, 600, true, RF_SEEN_TWICE},
        {"the sky origin", 30, 900, 900, false, 0},
        {"far box near the sky origin", 31, 880, 870, true, RF_SKY_PASS},
        {"near box", 36, 60, 20, true, 0},
    };
    for (const Case &k : cases)
        PlaceSeen(k.number, k.x, k.y);
    GameEntity *portal = SV_GameEntityAt(32);
    portal->serverFlags |= SVFLAG_PORTAL;
    Vec_Set(portal->netState.origin2, 500, 0, 0);
    SV_GameEntityAt(35)->serverFlags |= SVFLAG_BROADCAST;
    SV_GameEntityAt(30)->netState.renderfx |= RF_SKY_ORIGIN;
    game.imports.SetSkyPortal(1);
    game.imports.SetFarCullDistance(300);
    TestClient c(654, "127.0.0.1", 27954);
    ExpectSnapshotHolds(c, cases);
}

// A level of 1,022 entities of many fields: its gamestate is too long for one message. The
// server says so with the size and drops the client, which hears the reason before its
// disconnect; no cut gamestate goes out.
TEST_F(NetTest, GamestateTooLongForOneMessageIsRefusedAloud) {
    static FakeEntity many[MAX_GENTITIES];
    std::memset(static_cast<void *>(many), 0, sizeof(many));
    game.onSpawn = [this] {
        game.imports.SetGameEntityArrays(&many[0].header, MAX_GENTITIES, sizeof(FakeEntity), game.clients,
                                         sizeof(FakeClient));
        for (int i = 1; i < MAX_GENTITIES - 1; ++i) {
            GameEntity *e = &many[i].header;
            e->active = 1;
            e->solidType = SOLIDTYPE_BOX;
            e->contents = 1;
            for (int k = 0; k < 3; ++k) {
                e->boundsMin[k] = -4;
                e->boundsMax[k] = 4;
                e->netState.netorigin[k] = e->position[k] = e->netState.origin[k] = 1.5f * static_cast<float>(i + k);
                e->netState.origin2[k] = 3.25f * static_cast<float>(i - k);
                e->netState.netangles[k] = 0.5f * static_cast<float>(i + 7 * k);
            }
            e->netState.number = i;
            e->netState.modelindex = 1 + i % 300;
            e->netState.frame = i;
            e->netState.anim = 1 + i % 60;
            e->netState.skinNum = 1 + i % 7;
            e->netState.constantLight = 0x10203 * i;
            e->netState.scale = 1.0f + 0.001f * static_cast<float>(i);
            e->netState.alpha = 0.5f;
            game.imports.LinkEntity(e);
        }
    };
    comFrameTime += 1000;
    StartLevel("crowded");
    game.onSpawn = nullptr;
    TestClient c(660, "127.0.0.1", 27960);
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\crowd"));
    TakePrinted();
    c.SendMoves(0);
    c.Pump();
    std::string printed = TakePrinted();
    EXPECT_THAT(printed, ::testing::ContainsRegex("WARNING: gamestate for crowd is (over )?[0-9]+ bytes, more than a "
                                                  "message holds \\(49148\\)"));
    EXPECT_FALSE(c.gotGamestate);
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    ASSERT_GE(c.serverCommands.size(), 2u);
    EXPECT_EQ(c.serverCommands[c.serverCommands.size() - 2], "print \"crowd gamestate too large\n\"");
    EXPECT_EQ(c.serverCommands.back(), "disconnect");
    EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
}

// A message of three pieces from a server-side channel, with one piece lost on the way: the
// message arrives only whole, and neither a waiting piece nor one after a lost piece is a fault.
TEST_F(NetTest, TestClientWaitsForPiecesAndTakesALostPieceAsNoFault) {
    struct Case {
        int lostPiece;  // -1: none
        size_t commands;
    };
    for (Case k : {Case{-1, 3}, Case{0, 0}, Case{1, 0}, Case{2, 0}}) {
        TestClient c(602);
        NetChannel server;
        Netchan_Open(&server, SIDE_SERVER, c.address, 602);
        byte body[MAX_MSGLEN];
        BitMessage msg;
        MSG_Setup(&msg, body, sizeof(body));
        for (int n = 1; n <= 3; ++n) {
            MSG_WriteInt8(&msg, svc_serverCommand);
            MSG_WriteInt32(&msg, n);
            MSG_WriteString(&msg, std::string(900, static_cast<char>('a' + n)).c_str());
        }
        ASSERT_GT(msg.curSize, 2 * NET_FRAGMENT_BYTES);
        Netchan_Send(&server, msg.curSize, msg.data);
        byte buffer[MAX_MSGLEN];
        BitMessage packet;
        MSG_Setup(&packet, buffer, sizeof(buffer));
        NetAddress from;
        for (int piece = 0; NET_ReadLoopback(SIDE_CLIENT, &from, &packet); ++piece) {
            if (piece != k.lostPiece)
                c.Receive(packet.data, packet.curSize);
            MSG_Setup(&packet, buffer, sizeof(buffer));
        }
        EXPECT_EQ(c.serverCommands.size(), k.commands) << "lost piece " << k.lostPiece;
        EXPECT_TRUE(c.parseErrors.empty()) << "lost piece " << k.lostPiece << ": " << c.parseErrors[0];
    }
}

TEST_F(NetTest, DumpuserMasksThePassword) {
    TestClient c(600);
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\masked\\password\\hunter2"));
    TakePrinted();
    Run("dumpuser masked");
    std::string out = TakePrinted();
    EXPECT_THAT(out, ::testing::Not(HasSubstr("hunter2")));
    EXPECT_THAT(out, HasSubstr("********"));
}

TEST(ServerNames, OnlySafeCharacters) {
    EXPECT_TRUE(SV_SafeName("maps/dm_1$start.x-y"));
    for (const char *bad : {"", "a;quit", "a b", "a\"b", "a\nb", "../x", "maps/../../x", "/etc/x"})
        EXPECT_FALSE(SV_SafeName(bad)) << bad;
}

// The same protocol through the platform's real UDP socket, bound to 127.0.0.1.
class UdpTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        Sys_FillSysNetSeam();
        Cvar_Set2("net_ip", "127.0.0.1", true);
        Cvar_Set2("net_noudp", "0", true);
        Cvar_Set2("net_noipx", "1", true);
        Cvar_Set2("net_socksEnabled", "0", true);
        Cvar_Set2("net_port", std::to_string(test_support::FreeLoopbackPort()).c_str(), true);
        Sock_Configure(true);
        ASSERT_TRUE(Sock_HasIpSocket()) << TakePrinted();
        port = Cvar_Lookup("net_port")->integer;
        TakePrinted();
    }
    void TearDown() override {
        Sock_Shutdown();
        NetTest::TearDown();
    }
    int port = 0;
};

TEST_F(UdpTest, ClientConnectsOverUdpTakesTheGamestateAndDecodesSnapshots) {
    TestClient c(700, "127.0.0.1");
    ASSERT_TRUE(c.UseUdp(port));
    c.SendOutOfBand("getinfo abc");
    c.Pump();
    ASSERT_FALSE(c.oob.empty()) << TakePrinted();
    EXPECT_THAT(c.oob[0], HasSubstr("infoResponse\n"));
    EXPECT_THAT(c.oob[0], HasSubstr("\\mapname\\testmap"));
    EXPECT_THAT(c.oob[0], HasSubstr("\\challenge\\abc"));

    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\udp")) << TakePrinted();
    EXPECT_NE(c.challenge, 0);
    char peer[64];
    K_strncpyz(peer, NET_AddressToString(c.address), sizeof(peer));
    EXPECT_STREQ(Info_ValueForKey(svs.clients[0].userinfo, "ip"), peer);
    c.SendMoves(0);
    c.Pump();
    ASSERT_TRUE(c.gotGamestate) << TakePrinted();
    EXPECT_THAT(c.configstrings[CFG_SERVERINFO], HasSubstr("mapname\\testmap"));
    EXPECT_TRUE(c.baselines.count(5));
    c.SendMoves(1);
    c.Pump();
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
    for (int i = 0; i < 4; ++i) {
        c.SendMoves(2);
        Frame(c);
    }
    ASSERT_GE(c.snapshots.size(), 3u) << TakePrinted();
    EXPECT_TRUE(c.snapshots.back().entities.count(0));
    EXPECT_TRUE(c.snapshots.back().entities.count(5));
    EXPECT_GT(c.snapshots.back().deltaDistance, 0);
    EXPECT_EQ(svs.clients[0].lastMove.time, c.moveTime);  // every move reached the server
    SV_GameEntityAt(5)->netState.netorigin[1] = 250;
    c.SendMoves(1);
    Frame(c);
    EXPECT_FLOAT_EQ(c.snapshots.back().entities[5].netorigin[1], 250);
    // A reliable command from the server arrives through the socket too.
    SV_SendServerCommand(&svs.clients[0], "print \"over udp\"");
    c.SendMoves(1);
    Frame(c);
    ASSERT_FALSE(c.serverCommands.empty());
    EXPECT_EQ(c.serverCommands.back(), "print \"over udp\"");
    EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
}

}  // namespace

// Client packets: the reliable ring, userinfo, pacing with its clamps and the packet layout.
#include "tests/client/client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"

#include <limits>
#include <string>

namespace client_test {
namespace {

using ::testing::HasSubstr;

// The test plays a remote server by hand: the peer answers the handshake, Frame() moves the
// client's clock on, and peer.Read() hands back the packets the client sent, already taken apart.
// ConnectRemote() has to come first in tests about play, since it brings the client to CA_IN_GAME
// and empties the peer's inbox. The tests then change client state or variables and look at the
// next packets.
class PacketTest : public ClientTest {
protected:
    // A remote connection in CA_IN_GAME.
    void ConnectRemote() {
        Run("connect 203.0.113.5");
        // A frame runs between the steps so the client can act on each answer before the next one
        // arrives.
        Frame(10);
        peer.SendOutOfBand("challengeResponse 1");
        Frame(10);
        peer.SendOutOfBand("connectResponse");
        ServerMessage gs;
        // The server id goes to the client inside the system info text; its packets must carry
        // this 9 back.
        gs.Gamestate(0, {{CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\9"}});
        peer.Send(gs);
        PlayerNetState ps{};
        ServerMessage snap;
        // The game state alone leaves the client waiting; this first full snapshot and the frame
        // after it start the game.
        snap.Snapshot(0, 1000, 0, 0, ps, {});
        peer.Send(snap);
        Frame(10);
        // Drops the packets of the handshake, so a test sees its own packets only.
        peer.Read();
    }
    // The address must be the one given to connect above, or the client would not take these
    // packets as its server's.
    RemotePeer peer{"203.0.113.5"};
};

// Frames are 10 ms long and each makes one move command. A gap of 4 frames is 40 ms, which gives
// about six packets in the 24 frames.
TEST_F(PacketTest, RemotePacketsArePacedByMaxPackets) {
    ConnectRemote();
    ASSERT_EQ(cls.state, CA_IN_GAME);
    std::vector<int> sentFrames;
    std::vector<int> counts;
    for (int frame = 1; frame <= 24; ++frame) {
        Frame(10);
        for (const ClientPacket &p : peer.Read()) {
            sentFrames.push_back(frame);
            counts.push_back(static_cast<int>(p.moves.size()));
            EXPECT_EQ(p.serverId, 9);
            EXPECT_EQ(p.moveOp, clc_userMove);
        }
    }
    // Without enough packets the loops below would pass with nothing compared.
    ASSERT_GE(sentFrames.size(), 5u);
    for (size_t i = 1; i < sentFrames.size(); ++i)
        EXPECT_EQ(sentFrames[i] - sentFrames[i - 1], 4);
    // Each packet carries the commands since the packet before the previous one.
    for (size_t i = 2; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], 8);
}

TEST_F(PacketTest, ClampsOfMaxPacketsAndPacketDup) {
    ConnectRemote();
    // For each variable one value below the range, one above and one inside, which must stay as
    // set.
    struct Case {
        const char *var;
        const char *set;
        const char *becomes;
    } cases[] = {
        {"cl_maxpackets", "5", "15"}, {"cl_maxpackets", "500", "100"}, {"cl_maxpackets", "40", "40"},
        {"cl_packetdup", "-1", "0"},  {"cl_packetdup", "9", "5"},      {"cl_packetdup", "2", "2"},
    };
    for (const Case &c : cases) {
        Cvar_SetForced(c.var, c.set);
        // 120 ms is longer than the 67 ms between packets at the lowest rate of 15 a second, so a
        // packet falls due in this time whatever the row sets.
        for (int i = 0; i < 12; ++i)
            Frame(10);
        EXPECT_STREQ(Cvar_StringValue(c.var), c.becomes) << c.var << " " << c.set;
    }
}

TEST_F(PacketTest, WhileTheGameStateLoadsOnePacketASecondWithoutMoves) {
    Run("connect 203.0.113.5");
    Frame(10);
    peer.SendOutOfBand("challengeResponse 1");
    Frame(10);
    // No game state follows, so the client stays connected but not yet in the game for the whole
    // test.
    peer.SendOutOfBand("connectResponse");
    peer.Read();
    std::vector<int> times;
    // 300 frames of 10 ms are three seconds, hence three packets.
    for (int frame = 0; frame < 300; ++frame) {
        Frame(10);
        for (const ClientPacket &p : peer.Read()) {
            // Connectionless packets are not part of the paced stream and would upset the count.
            if (p.outOfBand)
                continue;
            times.push_back(cls.realTime);
            EXPECT_TRUE(p.moves.empty());
        }
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[1] - times[0], 1000);
    EXPECT_EQ(times[2] - times[1], 1000);
}

// Each packet repeats the commands the server has not confirmed, with their sequence numbers, so a
// lost packet needs no special handling.
TEST_F(PacketTest, ReliableCommandsStayUntilAcknowledged) {
    ConnectRemote();
    CL_QueueReliableCommand("say one");
    CL_QueueReliableCommand("say two");
    CL_SendClientPacket();
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].reliable.size(), 2u);
    EXPECT_EQ(sent[0].reliable[0], (std::pair<int, std::string>{1, "say one"}));
    EXPECT_EQ(sent[0].reliable[1], (std::pair<int, std::string>{2, "say two"}));
    // Stands in for the server confirming command 1; the next packet must start at 2.
    clc.reliableAcknowledge = 1;
    CL_SendClientPacket();
    sent = peer.Read();
    ASSERT_EQ(sent[0].reliable.size(), 1u);
    EXPECT_EQ(sent[0].reliable[0].first, 2);
}

TEST_F(PacketTest, TheSixtyFifthUnacknowledgedCommandIsADropError) {
    ConnectRemote();
    // The ring has 64 slots. One more command would overwrite one the server has not confirmed, so
    // the client drops the connection rather than lose it.
    for (int i = 0; i < 64; ++i)
        CL_QueueReliableCommand("say x");
    EXPECT_EQ(Dropped([] { CL_QueueReliableCommand("say x"); }), "Client command overflow");
    EXPECT_EQ(cls.state, CA_OFFLINE);
}

TEST_F(PacketTest, LongCommandsThatDoNotFitWaitForLaterPackets) {
    ConnectRemote();
    // 60 commands of 1000 characters are more than one packet can hold.
    std::string text(1000, 'c');
    for (int i = 0; i < 60; ++i)
        CL_QueueReliableCommand(text.c_str());
    // Pretends three move commands are new, so the packet has moves to carry: the long commands
    // must leave room for them.
    cl.cmdNumber += 3;
    CL_SendClientPacket();
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GT(sent[0].reliable.size(), 40u);
    EXPECT_LT(sent[0].reliable.size(), 60u);
    EXPECT_FALSE(sent[0].moves.empty());
    EXPECT_LE(sent[0].size, MAX_MSGLEN);
    // Sequence numbers start at 1, so the number of commands sent is also the number of the last
    // one. Confirming it leaves 60 - first for the next packet.
    int first = static_cast<int>(sent[0].reliable.size());
    clc.reliableAcknowledge = first;
    CL_SendClientPacket();
    sent = peer.Read();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<int>(sent[0].reliable.size()), 60 - first);
}

TEST_F(PacketTest, MovesCarryServerTimeAndViewAngles) {
    ConnectRemote();
    cl.viewangles[1] = 90.0f;
    CL_QueueMoveCommand();
    const MoveCommand &cmd = cl.cmds[cl.cmdNumber & CMD_MASK];
    EXPECT_EQ(cmd.time, cl.serverTime);
    // Angles travel as 16-bit fractions of a full turn: 90 * 65536 / 360 = 16384.
    EXPECT_EQ(cmd.aimAngles[1], 16384);
    Cvar_SetForced("cl_showSend", "1");
    Printed();
    CL_SendClientPacket();
    EXPECT_THAT(Printed(), HasSubstr("("));
}

TEST_F(PacketTest, AChangedUserinfoIsSentAsAReliableCommand) {
    ConnectRemote();
    Cvar_SetForced("name", "Tester");
    Frame(10);
    bool found = false;
    // The commands still waiting run from the acknowledged one plus 1 up to the newest; the mask
    // turns a sequence number into its slot of the 64.
    for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; ++i)
        found = found || std::string(clc.reliableCommands[i & 63]).find("userinfo \"") == 0;
    EXPECT_TRUE(found);
}

// The connection timeout counts only the connection's own traffic: a server that forgot the
// connection (it failed a map change and started another level) answers each packet with an
// out-of-band "disconnect", which must not keep the player in a game that no longer exists; a
// timeout too long for the clock is clamped, never wrapped into an immediate one; and a server
// that falls silent just before the real time passes INT_MAX (after 24.8 days) is timed out after
// the wrap as at any other time.
TEST_F(PacketTest, OnlyTheConnectionsOwnTrafficKeepsItAlive) {
    // Each row makes a new connection and waits up to 4 seconds, twice the short timeout. In
    // milliseconds 3000000 seconds would be 3000000000, beyond the int range, while the limit of
    // 1000000 seconds still fits.
    struct Case {
        const char *timeout;
        const char *traffic;  // what the server sends each frame
        bool timesOut;
        bool nearTheWrap;  // connected 1.5 s before the real time's wrap
    } cases[] = {
        {"2", "out-of-band disconnect", true, false},
        {"2", "in-band message", false, false},
        {"3000000", "nothing", false, false},
        {"2", "nothing", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.traffic) + (c.nearTheWrap ? " near the wrap" : ""));
        Cvar_SetForced("cl_timeout", c.timeout);
        // Set before connecting: the few 10 ms frames of the handshake stay below INT_MAX, and the
        // 2 second timeout then ends beyond it.
        if (c.nearTheWrap)
            cls.realTime = std::numeric_limits<int>::max() - 1500;
        // A fresh peer starts its own message numbering, as a new connection needs.
        peer = RemotePeer("203.0.113.5");
        ConnectRemote();
        ASSERT_EQ(cls.state, CA_IN_GAME);
        std::string printed = Printed();
        std::string dropped;
        int waited = 0;
        while (dropped.empty() && waited < 4000) {
            if (std::string(c.traffic) == "out-of-band disconnect")
                peer.SendOutOfBand("disconnect");
            else if (std::string(c.traffic) == "in-band message")
                peer.Send(ServerMessage().Op(svc_nop));
            // Frame() returns the text of a drop, or nothing, so the wait ends with the first one.
            dropped = Frame(100);
            waited += 100;
            peer.Read();
        }
        printed += Printed();
        if (c.timesOut) {
            EXPECT_EQ(dropped, "(disconnect)");
            EXPECT_THAT(printed, HasSubstr("Server connection timed out.\n"));
            EXPECT_EQ(cls.state, CA_OFFLINE);
            // The timeout is 2000 ms; the other 600 allow six frames of 100 ms for it to be
            // noticed.
            EXPECT_LE(waited, 2000 + 600);
        } else {
            EXPECT_EQ(dropped, "");
            EXPECT_EQ(cls.state, CA_IN_GAME);
            // This row is still connected, so it is disconnected here before the next one
            // connects.
            Dropped([this] { Run("disconnect"); });
        }
        if (std::string(c.timeout) == "3000000") {
            EXPECT_THAT(printed, HasSubstr("WARNING: cl_timeout 3000000 is out of range (0 to 1000000 seconds), set to 1000000\n"));
            EXPECT_STREQ(Cvar_StringValue("cl_timeout"), "1000000");
        }
        Frame(10);
    }
}

}  // namespace
}  // namespace client_test

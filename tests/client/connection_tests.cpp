// Connecting, the out-of-band replies, closing, the error hooks and the small commands.
#include "tests/client/client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/wire/seam_sys_net.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>

namespace client_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Completion matches by prefix, so asking for "connect" may also yield longer names; each
// candidate is compared whole. A null ends the list, and the bound of 64 ends the loop if none
// comes.
bool CommandExists(const char *name) {
    for (int n = 0; n < 64; ++n) {
        const char *found = Cmd_CompleteName(name, n);
        if (!found)
            return false;
        if (std::string(found) == name)
            return true;
    }
    return false;
}

TEST_F(ClientTest, StartsOfflineWithTheUiTakingKeys) {
    EXPECT_EQ(cls.state, CA_OFFLINE);
    EXPECT_EQ(cls.keyCatchers, CATCH_UI);
    EXPECT_STREQ(Cvar_StringValue("cl_running"), "1");
    EXPECT_EQ(renderer.Count("ExchangeApi 8"), 1);
    EXPECT_EQ(renderer.Count("StartRegistration"), 1);
}

// The UI-started flag is set once the UI's start-up returns, whatever it reported on the way (a
// broken layout, a missing script): such a start-up is not tried again every frame.
TEST_F(ClientTest, AUiStartUpThatReportedErrorsIsNotRetriedInLaterFrames) {
    // The lambda captures nothing, so the counter it changes has to be static. A static outlives
    // the test, hence the reset by hand before each run.
    static int starts;
    starts = 0;
    uiClientSeam.Startup = [] {
        starts++;
        Com_Print("UI: could not read the layout ui/broken.urc; going on without it\n");
    };
    // Clearing the flag makes the first of the three frames run the start-up; the other two have
    // to find it set again.
    cls.uiStarted = false;
    for (int i = 0; i < 3; i++) Frame();
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(cls.uiStarted);
}

// 700 frames of 10 ms cover 7000 ms. The requests fall at 10, 3010 and 6010, and a fourth would
// come at 9010, so exactly three are expected.
TEST_F(ClientTest, RemoteConnectAsksForAChallengeAtOnceThenEveryThreeSeconds) {
    RemotePeer peer("203.0.113.5");
    Run("connect 203.0.113.5");
    EXPECT_THAT(Printed(), HasSubstr("203.0.113.5 resolved to 203.0.113.5:27960\n"));
    EXPECT_EQ(cls.state, CA_REQUESTING_CHALLENGE);
    std::vector<int> sentAt;
    for (int frame = 0; frame < 700; ++frame) {
        Frame(10);
        for (const ClientPacket &p : peer.Read()) {
            ASSERT_TRUE(p.outOfBand);
            EXPECT_EQ(p.text, "getchallenge");
            sentAt.push_back(cls.realTime);
        }
    }
    ASSERT_EQ(sentAt.size(), 3u);
    EXPECT_EQ(sentAt[0], 10);
    EXPECT_EQ(sentAt[1] - sentAt[0], 3000);
    EXPECT_EQ(sentAt[2] - sentAt[1], 3000);
}

// A challenge is taken by host alone: the port may differ, and the client then talks to the port
// that answered.
TEST_F(ClientTest, ChallengeResponseOnlyFromTheHostConnectedTo) {
    RemotePeer peer("203.0.113.5");
    Run("connect 203.0.113.5");
    Frame();
    NetAddress stranger{};
    NET_ParseNumericAddress("198.51.100.9", &stranger);
    // The port is kept in network byte order, hence htons. It equals the server's port, so the
    // host is the only thing that can get this reply refused.
    stranger.port = htons(27960);
    peer.SendOutOfBand("challengeResponse 1234", &stranger);
    EXPECT_EQ(cls.state, CA_REQUESTING_CHALLENGE);

    // The same host from another port re-targets the connection.
    NetAddress otherPort = peer.address;
    otherPort.port = htons(27961);
    peer.SendOutOfBand("challengeResponse 1234", &otherPort);
    EXPECT_EQ(cls.state, CA_SENDING_CONNECT);
    EXPECT_EQ(clc.challenge, 1234);
    EXPECT_TRUE(NET_CompareAdr(clc.serverAddress, otherPort));

    // The connect packet now goes to port 27961, so the peer moves there before it reads.
    peer.address = otherPort;
    Frame();
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0].text, HasSubstr("connect \""));
    // The value after kport is left open, while the challenge has to come back exactly as the
    // server gave it, followed by the closing quote of the info string.
    EXPECT_THAT(sent[0].text, HasSubstr("\\protocol\\1\\kport\\"));
    EXPECT_THAT(sent[0].text, HasSubstr("\\challenge\\1234\""));
}

TEST_F(ClientTest, OutOfBandRepliesInTheWrongStateOrFromTheWrongAddressAreIgnored) {
    RemotePeer peer("203.0.113.5");
    peer.SendOutOfBand("challengeResponse 5");
    EXPECT_THAT(Printed(), HasSubstr("Unwanted challenge response received.  Ignored.\n"));
    peer.SendOutOfBand("connectResponse");
    EXPECT_THAT(Printed(), HasSubstr("connectResponse packet while not connecting.  Ignored.\n"));

    // From here the handshake is under way. The challenge that was unwanted a moment ago is
    // accepted, which brings the client to the state where a connectResponse counts.
    Run("connect 203.0.113.5");
    peer.SendOutOfBand("challengeResponse 5");
    NetAddress stranger{};
    NET_ParseNumericAddress("198.51.100.9", &stranger);
    stranger.port = peer.address.port;
    // Printed hands over the text so far and starts afresh. Without this call the exact comparison
    // below would also see the lines of the connect command.
    Printed();
    peer.SendOutOfBand("connectResponse", &stranger);
    EXPECT_EQ(Printed(), "connectResponse from a different address.  Ignored.\n"
                         "198.51.100.9:27960 should have been 203.0.113.5:27960\n");
    EXPECT_EQ(cls.state, CA_SENDING_CONNECT);

    NetAddress otherPort = peer.address;
    // The host matches and only the port differs, so this connectResponse is accepted, unlike the
    // one from the stranger.
    otherPort.port = htons(27999);
    peer.SendOutOfBand("connectResponse", &otherPort);
    EXPECT_EQ(cls.state, CA_AWAITING_GAMESTATE);
    // The connection is already made, so a second reply is a duplicate, even from the address
    // first connected to.
    peer.SendOutOfBand("connectResponse");
    EXPECT_THAT(Printed(), HasSubstr("Dup connect received.  Ignored.\n"));
}

// Junk replies that any peer can send once per datagram print their line the first time and
// then at every tenfold with the count, not once each.
TEST_F(ClientTest, RepeatedJunkRepliesPrintAFewLines) {
    struct Case {
        const char *reply;
        const char *line;
        bool inGame;  // sent once the connection is open, else while offline
    };
    const Case cases[] = {
        {"challengeResponse 5", "Unwanted challenge response received.  Ignored.", false},
        {"connectResponse", "connectResponse packet while not connecting.  Ignored.", false},
        {"connectResponse", "Dup connect received.  Ignored.", true},
    };
    for (const Case &test : cases) {
        RemotePeer peer("203.0.113.5");
        // The duplicate line needs an open connection, so this case goes through the handshake
        // first. The connectResponse accepted here is no junk and does not count towards the 120
        // below.
        if (test.inGame) {
            Run("connect 203.0.113.5");
            peer.SendOutOfBand("challengeResponse 5");
            peer.SendOutOfBand("connectResponse");
            ASSERT_EQ(cls.state, CA_AWAITING_GAMESTATE);
        }
        Printed();
        // 120 replies pass the counts 1, 10 and 100, which gives three lines; the next would be
        // due at 1000. The last two cases send the same reply but expect different lines, each
        // counted from its own start.
        for (int i = 0; i < 120; ++i)
            peer.SendOutOfBand(test.reply);
        std::string line = test.line;
        EXPECT_EQ(Printed(), line + "\n" + line + " (10 times)\n" + line + " (100 times)\n") << test.line;
        CL_CloseConnection();  // the next case starts from a closed connection
        Printed();
    }
}

// A remote server that never sends the gamestate: after cl_timeout seconds the client says so
// and connects again (a new challenge), and a gamestate-less wait never lasts for ever.
TEST_F(ClientTest, ClientWaitingTooLongForTheGamestateConnectsAgain) {
    Cvar_SetForced("cl_timeout", "2");
    RemotePeer peer("203.0.113.5");
    AwaitGamestate(peer);
    ASSERT_EQ(cls.state, CA_AWAITING_GAMESTATE);
    // Packets of the first handshake are thrown away, so that a getchallenge found at the end can
    // only come from the new attempt.
    peer.Read();
    Printed();
    int waited = 0;
    // The 5000 ms bound ends the loop if the client never gives up; the state check after it then
    // fails instead of the test hanging.
    while (cls.state == CA_AWAITING_GAMESTATE && waited < 5000) {
        Frame(100);
        waited += 100;
    }
    EXPECT_EQ(cls.state, CA_REQUESTING_CHALLENGE);
    EXPECT_GE(waited, 2000);
    // Time advances in steps of 100 ms, so the two-second timeout may be noticed up to two frames
    // late.
    EXPECT_LE(waited, 2200);
    EXPECT_THAT(Printed(), HasSubstr("No gamestate from 203.0.113.5:27960 after 2 seconds, connecting again\n"));
    // The state alone does not show that anything was sent; the request goes out in the next
    // frame.
    Frame();
    bool challenged = false;
    for (const ClientPacket &p : peer.Read())
        challenged |= p.outOfBand && p.text == "getchallenge";
    EXPECT_TRUE(challenged);
}

// A server that gave up a connection before its first message arrived (lost in a flood) answers
// the client's packets with an out-of-band disconnect: the client, still without its gamestate,
// asks for a challenge again at once instead of waiting out cl_timeout. The same datagram from
// another address changes nothing.
TEST_F(ClientTest, ServerWithoutTheConnectionBeingMadeIsAskedAgainAtOnce) {
    // The stranger shares the server's port, so the two cases differ in the host address alone.
    NetAddress stranger{};
    NET_ParseNumericAddress("198.51.100.9", &stranger);
    stranger.port = htons(27960);
    struct Case {
        const char *from;
        ConnectionState after;
    } cases[] = {{"the server", CA_REQUESTING_CHALLENGE}, {"a stranger", CA_AWAITING_GAMESTATE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        RemotePeer peer("203.0.113.5");
        AwaitGamestate(peer);
        ASSERT_EQ(cls.state, CA_AWAITING_GAMESTATE);
        // One frame and a read empty the peer's queue, so a challenge request seen later is an
        // answer to the out-of-band disconnect.
        Frame();
        peer.Read();
        // Without an explicit sender the datagram comes from the peer's own address, which is the
        // server here.
        peer.SendOutOfBand("disconnect", std::string(c.from) == "a stranger" ? &stranger : nullptr);
        EXPECT_EQ(cls.state, c.after);
        Frame();
        bool challenged = false;
        for (const ClientPacket &p : peer.Read())
            challenged |= p.outOfBand && p.text == "getchallenge";
        // Both directions are checked: the server's disconnect has to cause a new request, the
        // stranger's must cause none.
        EXPECT_EQ(challenged, c.after == CA_REQUESTING_CHALLENGE);
        // The drop text is not compared; the disconnect only gives the next case a closed
        // connection to start from.
        Dropped([this] { Run("disconnect"); });
        Printed();
    }
}

// A server that refuses a joining client (its gamestate does not fit a message) sends its
// reason and a disconnect before any gamestate: no client-game module runs them yet, so the
// client prints the reason, leaves, and the drop dialog shows it.
TEST_F(ClientTest, RefusalBeforeTheGamestateIsPrintedAndEndsTheConnection) {
    RemotePeer peer("203.0.113.5");
    AwaitGamestate(peer);
    ASSERT_EQ(cls.state, CA_AWAITING_GAMESTATE);
    Printed();
    ServerMessage refusal;
    // The print has to come first: the disconnect after it ends the connection, and the reason
    // must be known by then to reach the dialog.
    refusal.Command(1, "print \"player gamestate too large\n\"").Command(2, "disconnect");
    EXPECT_EQ(Dropped([&] { peer.Send(refusal); }), "(disconnect)");
    EXPECT_EQ(cls.state, CA_OFFLINE);
    EXPECT_THAT(Printed(), HasSubstr("player gamestate too large\n"));
    // The console line keeps its newline, but the reason kept for the dialog is stored without it.
    EXPECT_STREQ(Cvar_StringValue("cl_dropReason"), "player gamestate too large");
}

// The same two packets are sent in three situations: with no server, from a stranger while
// connecting, and from the server itself. Only the last gets an answer and a printed line.
TEST_F(ClientTest, EchoAndPrintOnlyFromTheServer) {
    RemotePeer peer("203.0.113.5");
    NetAddress stranger{};
    NET_ParseNumericAddress("198.51.100.9", &stranger);
    stranger.port = htons(27960);
    // An echo answer would go back to the sender, so a second peer listens at the stranger's
    // address; the server's peer alone would not notice a wrong answer.
    RemotePeer strangerPeer("198.51.100.9");

    peer.SendOutOfBand("echo hello");
    peer.SendOutOfBand("print\nfrom nowhere\n");
    EXPECT_TRUE(peer.Read().empty());
    EXPECT_THAT(Printed(), Not(HasSubstr("from nowhere")));

    Run("connect 203.0.113.5");
    peer.SendOutOfBand("echo hello", &stranger);
    peer.SendOutOfBand("print\nspoofed\n", &stranger);
    EXPECT_TRUE(strangerPeer.Read().empty());
    EXPECT_THAT(Printed(), Not(HasSubstr("spoofed")));

    peer.SendOutOfBand("echo hello");
    // No frame has run since the connect command, so no challenge request is in the queue and the
    // single packet is the echo's answer.
    std::vector<ClientPacket> answers = peer.Read();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text, "hello");
    peer.SendOutOfBand("print\nServer is full.\n");
    EXPECT_THAT(Printed(), HasSubstr("Server is full.\n"));
    EXPECT_STREQ(clc.serverMessage, "Server is full.\n");
}

// A server that refuses the connection says why in a print: the client stops trying and gives
// the reason to the drop dialog over the main menu, whichever step of the handshake it was at.
TEST_F(ClientTest, ARefusalWhileConnectingEndsTheAttemptWithTheReason) {
    // The first refusal arrives while the client still asks for a challenge, the other two after
    // it has one and is sending its connect.
    struct Case {
        bool challenged;
        const char *refusal;
    } cases[] = {{false, "Server uses protocol version 1."}, {true, "Server is full."}, {true, "Invalid password"}};
    for (const Case &c : cases) {
        RemotePeer peer("203.0.113.5");
        Run("connect 203.0.113.5");
        Frame();
        if (c.challenged) {
            peer.SendOutOfBand("challengeResponse 1234");
            Frame();
            ASSERT_EQ(cls.state, CA_SENDING_CONNECT);
        }
        // Requests sent before the refusal are dropped here, so the last check sees only what the
        // client sends after it.
        peer.Read();
        Cvar_SetForced("cl_dropReason", "");
        peer.SendOutOfBand(std::string("print\n") + c.refusal + "\n");
        EXPECT_EQ(cls.state, CA_OFFLINE) << c.refusal;
        EXPECT_STREQ(Cvar_StringValue("cl_dropReason"), c.refusal);
        // Four frames of 1500 ms make 6000 ms, twice the three seconds between requests, so a
        // client still trying would have sent something.
        for (int i = 0; i < 4; ++i)
            Frame(1500);
        EXPECT_TRUE(peer.Read().empty()) << "the client went on trying after: " << c.refusal;
    }
}

// The client is not connected to anything here; matching rconAddress is enough for the print to be
// accepted.
TEST_F(ClientTest, PrintFromTheRconAddressIsShown) {
    Cvar_SetForced("rconAddress", "198.51.100.9");
    NetAddress rcon{};
    NET_ParseNumericAddress("198.51.100.9", &rcon);
    rcon.port = htons(27960);
    RemotePeer peer("198.51.100.9");
    peer.SendOutOfBand("print\nrcon reply\n", &rcon);
    EXPECT_THAT(Printed(), HasSubstr("rcon reply"));

    // A reply longer than the kept server message (a status table) is shown whole.
    std::string table;
    // Ten rows of 35 characters and ten of 36 make 710, well over what the kept message can hold.
    for (int row = 0; row < 20; ++row) table += "  " + std::to_string(row) + " player row of the status table\n";
    peer.SendOutOfBand("print\n" + table, &rcon);
    EXPECT_THAT(Printed(), HasSubstr(table));
    // The kept copy is cut to 255 characters, although the console got all 710.
    EXPECT_EQ(std::strlen(clc.serverMessage), 255u);
}

// A host name in rconAddress is looked up once for each value the variable takes, never for
// each "print" packet that arrives.
TEST_F(ClientTest, RconAddressIsResolvedWhenItChangesNotPerPacket) {
    static int lookups;
    lookups = 0;
    sysNetSeam.ResolveAddress = [](const char *host, NetAddress *out) {
        ++lookups;
        const char *numeric = std::strcmp(host, "rcon.example") == 0 ? "198.51.100.9" : "198.51.100.10";
        return NET_ParseNumericAddress(numeric, out);
    };
    Cvar_SetForced("rconAddress", "rcon.example");
    NetAddress rcon{}, stranger{};
    NET_ParseNumericAddress("198.51.100.9", &rcon);
    rcon.port = htons(27960);
    NET_ParseNumericAddress("192.0.2.77", &stranger);
    RemotePeer peer("198.51.100.9");
    // The stranger's ten packets come before the real reply, so the one lookup is made for a
    // packet that is then refused. All eleven packets share its result.
    for (int i = 0; i < 10; ++i)
        peer.SendOutOfBand("print\nspoofed\n", &stranger);
    peer.SendOutOfBand("print\nrcon reply\n", &rcon);
    EXPECT_EQ(lookups, 1);
    std::string out = Printed();
    EXPECT_THAT(out, HasSubstr("rcon reply"));
    EXPECT_THAT(out, Not(HasSubstr("spoofed")));
    // A new value is looked up once, and replies come from the new host only.
    Cvar_SetForced("rconAddress", "other.example");
    for (int i = 0; i < 5; ++i)
        peer.SendOutOfBand("print\nold host\n", &rcon);
    EXPECT_EQ(lookups, 2);
    EXPECT_THAT(Printed(), Not(HasSubstr("old host")));
}

TEST_F(ClientTest, ConnectMessagesAndBadAddress) {
    // The cases run on one client without closing in between, so the three refusals stand first,
    // while it is still offline. A local server is sent the connect at once, while a remote one is
    // asked for a challenge first. A port in the address is kept, and a missing one becomes 27960.
    struct Case {
        const char *line;
        const char *printed;
        ConnectionState state;
    } cases[] = {
        {"connect", "usage: connect [server]\n", CA_OFFLINE},
        {"connect 1.2.3.4 extra", "usage: connect [server]\n", CA_OFFLINE},
        {"connect no.such.host.invalid", "Bad server address\n", CA_OFFLINE},
        {"connect localhost", "localhost resolved to 0.0.0.0:27960\n", CA_SENDING_CONNECT},
        {"connect 10.0.0.1:28000", "10.0.0.1:28000 resolved to 10.0.0.1:28000\n", CA_REQUESTING_CHALLENGE},
    };
    for (const Case &c : cases) {
        Printed();
        Run(c.line);
        EXPECT_THAT(Printed(), HasSubstr(c.printed)) << c.line;
        EXPECT_EQ(cls.state, c.state) << c.line;
    }
}

// This walks the whole way into a game: connect, connectResponse, gamestate, first snapshot. Each
// step is accepted only in the state the one before it left, so the order cannot be changed.
TEST_F(ClientTest, LoopbackConnectionReachesTheGameWithTheModuleLoaded) {
    LoopbackPeer peer;
    Run("connect localhost");
    EXPECT_EQ(cls.state, CA_SENDING_CONNECT);
    Frame();
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_EQ(sent.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this tests the packet's
    // beginning.
    EXPECT_EQ(sent[0].text.rfind("connect \"", 0), 0u);
    peer.SendOutOfBand("connectResponse");
    peer.Deliver();
    EXPECT_EQ(cls.state, CA_AWAITING_GAMESTATE);

    ServerMessage gs;
    // The server id is read out of the system info string, hence 77 below, and the gamestate's
    // number 3 comes back as the last number of the module's init call.
    gs.Gamestate(3, {{CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\77"}, {0, "\\mapname\\demo1"}});
    peer.Send(gs);
    peer.Deliver();
    EXPECT_EQ(cls.state, CA_AWAITING_SNAPSHOT);
    EXPECT_EQ(cl.serverId, 77);
    // The size is asserted first because the next two lines index the calls.
    ASSERT_GE(module.calls.size(), 2u);
    EXPECT_EQ(module.calls[0], "load");
    EXPECT_EQ(module.calls[1], "init 1 3");
    EXPECT_THAT(Printed(), HasSubstr("CL_InitCGame: "));

    PlayerNetState ps{};
    ServerMessage snap;
    snap.Snapshot(0, 1000, 0, 0, ps, {MakeEntity(5, 10, 20, 30)});
    peer.Send(snap);
    peer.Deliver();
    // Delivering the snapshot is not enough; the client enters the game in the frame that follows.
    Frame();
    EXPECT_EQ(cls.state, CA_IN_GAME);
    EXPECT_EQ(cls.keyCatchers & CATCH_UI, 0);
    Run("clientinfo");
    // The command prints the state as a number, and 8 is CA_IN_GAME, as the check above shows.
    EXPECT_THAT(Printed(), HasSubstr("state: 8\n"));
}

TEST_F(ClientTest, NotActiveSnapshotsKeepTheClientWaitingWhileMovesGoOut) {
    LoopbackPeer peer;
    ConnectLoopback(peer);
    PlayerNetState ps{};
    for (int i = 0; i < 3; ++i) {
        ServerMessage snap;
        // The three snapshots carry the times 1000, 1050 and 1100 and are well formed; the flag
        // alone keeps the client from entering the game.
        snap.Snapshot(0, 1000 + 50 * i, 0, SNAPFLAG_NOT_ACTIVE, ps, {});
        peer.Send(snap);
        peer.Deliver();
        Frame();
    }
    EXPECT_EQ(cls.state, CA_AWAITING_SNAPSHOT);
    bool moves = false;
    // One packet with moves among all those sent is enough, since not every packet has to carry
    // one.
    for (const ClientPacket &p : peer.Read())
        moves = moves || !p.moves.empty();
    EXPECT_TRUE(moves);
}

// The command is sent three times over because the client leaves at once and cannot repeat it
// later; any one of the packets tells the server.
TEST_F(ClientTest, DisconnectSendsThreePacketsWithTheCommand) {
    LoopbackPeer peer;
    ConnectLoopback(peer);
    peer.Read();
    EXPECT_EQ(Dropped([&] { Run("disconnect"); }), "Disconnected from server");
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_EQ(sent.size(), 3u);
    for (const ClientPacket &p : sent) {
        ASSERT_FALSE(p.reliable.empty());
        EXPECT_EQ(p.reliable.back().second, "disconnect");
    }
    EXPECT_EQ(cls.state, CA_OFFLINE);
    EXPECT_STREQ(Cvar_StringValue("cheats"), "1");
    // With no connection left, a second disconnect raises no drop, so the text is empty.
    EXPECT_EQ(Dropped([&] { Run("disconnect"); }), "");
}

TEST_F(ClientTest, MapLoadOfTheLocalServerKeepsTheChannelOrConnects) {
    LoopbackPeer peer;
    ConnectLoopback(peer);
    // A copy of the channel is kept to compare with: an unchanged send counter shows that the map
    // load did not set the channel up anew.
    NetChannel before = clc.netchan;
    CL_BeginMapLoad(1);
    EXPECT_EQ(cls.state, CA_AWAITING_GAMESTATE);
    EXPECT_EQ(clc.netchan.nextToSend, before.nextToSend);
    EXPECT_EQ(clc.lastPacketSentTime, -9999);

    // The client now belongs to a remote server, so the same call has to leave that one and
    // connect to the local server instead.
    Run("connect 203.0.113.5");
    CL_BeginMapLoad(1);
    EXPECT_EQ(cls.state, CA_SENDING_CONNECT);
    EXPECT_STREQ(cls.serverName, "localhost");
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().text.rfind("connect \"", 0), 0u);
}

TEST_F(ClientTest, UnknownWordsGoToTheServerOnlyInGame) {
    struct Case {
        const char *line;
        const char *printed;
    } cases[] = {
        {"-forward", ""},
        {"+forward", "Unknown command \"+forward\"\n"},
        {"sayteam hello", "Unknown command \"sayteam\"\n"},
    };
    for (const Case &c : cases) {
        Printed();
        // The line is split and passed on by hand, as happens to a word that no command has taken.
        // A leading '-' is dropped silently, while a leading '+' is reported.
        Cmd_SplitArgs(c.line);
        CL_PassCommandToServer();
        EXPECT_EQ(Printed(), c.printed) << c.line;
    }
    // Nothing was queued while offline, so the numbering of the commands below starts from zero.
    EXPECT_EQ(clc.reliableSequence, 0);

    // The state is set by hand without any connection behind it, and therefore put back to offline
    // at the end.
    cls.state = CA_IN_GAME;
    Cmd_SplitArgs("-forward");
    CL_PassCommandToServer();
    Cmd_SplitArgs("+forward");
    CL_PassCommandToServer();
    EXPECT_EQ(Printed(), "Unknown command \"+forward\"\n");
    Cmd_SplitArgs("sayteam hello there");
    CL_PassCommandToServer();
    Cmd_SplitArgs("kill");
    CL_PassCommandToServer();
    // Even in the game the '-' and '+' words stay with the client, so only "sayteam" and "kill"
    // are queued. The counter rises before a command is stored, which puts them at 1 and 2.
    EXPECT_EQ(clc.reliableSequence, 2);
    EXPECT_STREQ(clc.reliableCommands[1], "sayteam hello there");
    EXPECT_STREQ(clc.reliableCommands[2], "kill");
    cls.state = CA_OFFLINE;
}

// An argument the player quoted stays one argument on the server: the forwarded text quotes
// every argument that would not read back alone (a blank, a ';', a comment start, nothing).
TEST_F(ClientTest, ForwardedCommandsKeepQuotedArgumentsWhole) {
    struct Case {
        const char *line;
        const char *sent;
    } cases[] = {
        {"cmd use \"Big Gun\" lefthand", "use \"Big Gun\" lefthand"},
        {"use \"Big Gun\" lefthand", "use \"Big Gun\" lefthand"},
        {"cmd say hello there", "say hello there"},
        {"say \"one; two\"", "say \"one; two\""},
        {"cmd tell \"\" x", "tell \"\" x"},
        {"cmd say \"a//b\" \"c/*d\"", "say \"a//b\" \"c/*d\""},
        {"where", "where"},
    };
    cls.state = CA_IN_GAME;
    for (const Case &c : cases) {
        int before = clc.reliableSequence;
        Cmd_SplitArgs(c.line);
        // A line starting with "cmd" runs as a command, which strips that word before forwarding.
        // The others take the path of unknown words, where the first word is part of the text.
        if (std::strcmp(Cmd_ArgAt(0), "cmd") == 0)
            Run(c.line);
        else
            CL_PassCommandToServer();
        ASSERT_EQ(clc.reliableSequence, before + 1) << c.line;
        // The queue is a ring whose size is a power of two, so the mask turns the growing sequence
        // number into a slot.
        EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE - 1)], c.sent) << c.line;
    }
    cls.state = CA_OFFLINE;
}

TEST_F(ClientTest, CommandTexts) {
    struct Case {
        const char *line;
        const char *printed;
    } cases[] = {
        {"cmd say hi", "Not connected to a server.\n"},
        {"configstrings", "Not connected to a server.\n"},
        {"reconnect", "Can't reconnect to localhost.\n"},
        {"tiki", "usage: tiki tikiname\n"},
        {"dialog a b", "usage: dialog title cvar_name command [width] [height]\n"},
        {"vidmode", "Usage: vidmode [modenum]\n"},
        {"rcon status", "You must set 'rcon_password' before\nissuing an rcon command.\n"},
        {"setenv OXIL_CLIENT_TEST_UNSET", "OXIL_CLIENT_TEST_UNSET undefined\n"},
    };
    for (const Case &c : cases) {
        Printed();
        Run(c.line);
        EXPECT_EQ(Printed(), c.printed) << c.line;
    }
    // The value is joined from the arguments with a blank after each, so "a b" is stored and
    // printed with a trailing blank.
    Run("setenv OXIL_CLIENT_TEST_VAR a b");
    Printed();
    Run("setenv OXIL_CLIENT_TEST_VAR");
    EXPECT_EQ(Printed(), "OXIL_CLIENT_TEST_VAR=a b \n");
}

TEST_F(ClientTest, ClientinfoMasksThePassword) {
    Cvar_SetForced("password", "hunter2");
    Printed();
    Run("clientinfo");
    std::string out = Printed();
    EXPECT_THAT(out, HasSubstr("--------- Client Information ---------\nstate: 1\n"));
    EXPECT_THAT(out, Not(HasSubstr("hunter2")));
    EXPECT_THAT(out, HasSubstr("********"));
    // The mask belongs to the printed text only; the variable has to keep the real password after
    // the command.
    EXPECT_STREQ(Cvar_StringValue("password"), "hunter2");
}

TEST_F(ClientTest, RconGoesToTheRconAddressAndRefusesTextsThatDoNotFit) {
    Cvar_SetForced("rconPassword", "secret");
    // A password alone is not enough: with neither a connection nor an rconAddress there is
    // nowhere to send the command.
    Run("rcon status");
    EXPECT_THAT(Printed(), HasSubstr("You must either be connected,\nor set the 'rconAddress' cvar\n"));
    Cvar_SetForced("rconAddress", "203.0.113.5");
    RemotePeer peer("203.0.113.5");
    Run("rcon status now");
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_EQ(sent.size(), 1u);
    // Each argument is followed by a blank, so the packet ends in one.
    EXPECT_EQ(sent[0].text, "rcon secret status now ");
    EXPECT_THAT(Printed(), Not(HasSubstr("secret")));

    // A command too long for the packet is refused whole; nothing is sent, not even a shortened
    // text.
    Run("rcon " + std::string(1100, 'x'));
    EXPECT_TRUE(peer.Read().empty());
}

TEST_F(ClientTest, DialogRefusesTextsOfSixtyFourCharactersOrMore) {
    int created = 0;
    // The slot's lambda cannot capture the local counter, so it reaches it through this static
    // pointer, set anew in each run.
    static int *counter;
    counter = &created;
    uiClientSeam.CreateDialog = [](const char *, const char *, const char *, int w, int h, const char *, const char *,
                                   const char *) {
        ++*counter;
        // Both accepted calls leave the size out, so these checks cover the defaults of 300 by
        // 200.
        EXPECT_EQ(w, 300);
        EXPECT_EQ(h, 200);
    };
    Run("dialog title cvar command");
    EXPECT_EQ(created, 1);
    Run("dialog " + std::string(64, 't') + " cvar command");
    // The limit holds for the later arguments too: here the title is short and the 70 characters
    // come after the size.
    Run("dialog title cvar command 300 200 " + std::string(70, 'p'));
    EXPECT_EQ(created, 1);
    // 63 characters is the longest title accepted, one less than the 64 refused above.
    Run("dialog " + std::string(63, 't') + " cvar command");
    EXPECT_EQ(created, 2);
}

TEST_F(ClientTest, ShutdownRemovesItsCommandsAndKeepsSomeRegistered) {
    CL_Shutdown();
    EXPECT_STREQ(Cvar_StringValue("cl_running"), "0");
    EXPECT_EQ(renderer.Count("Shutdown 1"), 1);
    for (const char *gone : {"cmd", "connect", "disconnect", "rcon", "vid_restart", "saveshot", "dialog"})
        EXPECT_FALSE(CommandExists(gone)) << gone;
    // These two stay registered through the shutdown, so they can still be typed while the client
    // is down.
    EXPECT_TRUE(CommandExists("clientinfo"));
    EXPECT_TRUE(CommandExists("reconnect"));
    // The client is started again so that the test ends with it running, as it began.
    CL_Startup();
}

}  // namespace
}  // namespace client_test

// The server frame (fixed steps, pause, kill, pings, timeouts), rate pacing, and the operator
// commands.
#include "core/console/console_testing.h"
#include "tests/server/server_test_fixture.h"

#include "core/startup/com_frame.h"
#include "core/console/cvar.h"

#include <gmock/gmock.h>

using namespace server_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Game-frame times the module saw after each of `frames` engine frames of `msec`.
std::vector<int> FramesAfter(FakeGame &game, int frames, int msec, std::vector<int> *calledOn = nullptr) {
    // Drops the times recorded while the level started, so the result covers only the ticks made
    // below.
    game.frameTimes.clear();
    for (int i = 1; i <= frames; ++i) {
        size_t before = game.frameTimes.size();
        SV_Tick(msec);
        // The list growing during a tick is the sign that the module ran. The frame number counts
        // from 1 and is noted once, even if one tick runs several steps.
        if (calledOn && game.frameTimes.size() != before)
            calledOn->push_back(i);
    }
    return game.frameTimes;
}

// With 50 ms steps, 16 ms frames add up to 48 after the third and 64 after the fourth, so the
// first step runs on frame 4 and carries 14 ms. Frame 7 reaches 62 and carries 12, and frame 10
// reaches 60 and carries 10. The times start at 350 because the level start leaves the game clock
// at 300.
TEST_F(ServerTest, ListenServerRunsWholeStepsAndCarriesTheRest) {
    Cvar_Set2("dedicated", "0", true);
    StartLevel("testmap");
    std::vector<int> calledOn;
    std::vector<int> times = FramesAfter(game, 10, 16, &calledOn);
    EXPECT_THAT(calledOn, ElementsAre(4, 7, 10));
    EXPECT_THAT(times, ElementsAre(350, 400, 450));
    EXPECT_EQ(sv.frameRemainder, 10);  // 160 ms less three 50 ms steps
}

// The step is 1000 divided by sv_fps in whole milliseconds, so 30 gives 33. Zero and negative
// values are written back as 10, hence 100 ms, while 2000 stays in the variable and only the step
// is raised to 1.
TEST_F(ServerTest, StepLengthFollowsSvFps) {
    struct Case {
        const char *fps;
        int step;
        const char *after;
    } cases[] = {{"20", 50, "20"}, {"30", 33, "30"}, {"0", 100, "10"}, {"-5", 100, "10"},
                 {"2000", 1, "2000"}};  // beyond 1000 a step is still one millisecond, never zero
    for (const Case &c : cases) {
        StartLevel("testmap");
        // Set after the level has started, so the tick itself has to pick up the new value. A
        // single frame of exactly one step must then give exactly one game frame.
        Cvar_Set2("sv_fps", c.fps, true);
        std::vector<int> times = FramesAfter(game, 1, c.step);
        EXPECT_THAT(times, ElementsAre(300 + c.step)) << c.fps;
        EXPECT_STREQ(Cvar_StringValue("sv_fps"), c.after);
        SV_StopServer("next");
    }
}

// Three frames give 48 ms, short of the 50 ms step, so the module first runs on the fourth, at 64
// ms.
TEST_F(ServerTest, DedicatedServerWaitsForAWholeStep) {
    Cvar_Set2("dedicated", "1", true);
    StartLevel("testmap");
    std::vector<int> calledOn;
    FramesAfter(game, 4, 16, &calledOn);
    EXPECT_THAT(calledOn, ElementsAre(4));
}

TEST_F(ServerTest, PauseHoldsOnlyWithOnePlayer) {
    Cvar_Set2("sv_maxclients", "4", true);
    StartLevel("testmap");
    Cvar_Set2("paused", "1", true);
    svs.clients[0].state = CS_ACTIVE;
    svs.clients[0].address.type = ADDR_LOOPBACK;
    EXPECT_TRUE(FramesAfter(game, 3, 50).empty());
    // A second client counts as soon as it is connected, before it is active. The pause is then
    // not just ignored: the variable itself is cleared.
    svs.clients[1].state = CS_CONNECTED;
    svs.clients[1].address.type = ADDR_IP;
    EXPECT_EQ(FramesAfter(game, 3, 50).size(), 3u);
    EXPECT_EQ(Cvar_Lookup("paused")->integer, 0);
}

TEST_F(ServerTest, KillServerAndTimeWrapStopTheServer) {
    StartLevel("testmap");
    Cvar_Set2("sv_killserver", "1", true);
    SV_Tick(50);
    EXPECT_STREQ(Cvar_StringValue("sv_running"), "0");
    EXPECT_STREQ(Cvar_StringValue("sv_killserver"), "0");
    EXPECT_THAT(TakePrinted(), HasSubstr("----- Server Shutdown -----"));

    StartLevel("testmap");
    // Puts the clock right at the limit, so the next tick must stop the server instead of running
    // on.
    svs.time = TIME_WRAP_MSEC;
    SV_Tick(50);
    EXPECT_STREQ(Cvar_StringValue("sv_running"), "0");
    // Compares only the length of the held text, 13 bytes, so the command buffer must hold nothing
    // besides the queued nextmap command.
    EXPECT_EQ(Cbuf_HeldBytes(), static_cast<int>(std::strlen("vstr nextmap\n")));
}

TEST_F(ServerTest, InfoConfigstringsFollowChangedVariables) {
    StartLevel("testmap");
    Cvar_Set2("sv_hostname", "renamed", true);
    SV_Tick(50);
    EXPECT_THAT(SV_GetConfigstring(CFG_SERVERINFO), HasSubstr("\\sv_hostname\\renamed"));
    // The tick must also clear the change flag; left set, it would call for the same rebuild on
    // every later frame.
    EXPECT_EQ(cvarChangedFlags & CVF_SERVERINFO, 0);
}

TEST_F(ServerTest, PingsAverageAcknowledgedFrames) {
    Cvar_Set2("sv_maxclients", "3", true);
    StartLevel("testmap");
    for (int i = 0; i < 3; ++i) {
        svs.clients[i].state = CS_ACTIVE;
        // Points each client at the module's own entity header, which is how the bot flag set on
        // entity 1 below reaches the ping code.
        svs.clients[i].gentity = &game.entities[i].header;
    }
    const int sentAndAcked[3][2] = {{100, 140}, {200, 260}, {300, -1}};  // the last not acknowledged
    for (int i = 0; i < 3; ++i) {
        svs.clients[0].frames[i] = ClientFrame{};
        svs.clients[0].frames[i].sentTime = sentAndAcked[i][0];
        svs.clients[0].frames[i].ackTime = sentAndAcked[i][1];
    }
    game.entities[1].header.serverFlags = SVFLAG_BOT;
    SV_UpdatePings();
    // The two acknowledged frames took 40 and 60 ms, which average 50. The third, with -1, is left
    // out of both sum and count.
    EXPECT_EQ(svs.clients[0].ping, 50);
    EXPECT_EQ(game.clients[0].ps.ping, 50);
    // A bot shows 0, while an active player with no acknowledged frame shows 999.
    EXPECT_EQ(svs.clients[1].ping, 0);
    EXPECT_EQ(svs.clients[2].ping, 999);
}

TEST_F(ServerTest, SilentClientsTimeOutAfterSixFrames) {
    Cvar_Set2("sv_maxclients", "2", true);
    StartLevel("testmap");
    ClientRecord *c = &svs.clients[1];
    // A client that sent its first message (one still in CS_CONNECTED is given up within
    // seconds: NetTest.HalfOpenConnectionsTimeOutAndOneAddressCannotFillTheServer).
    c->state = CS_PRIMED;
    c->address.type = ADDR_IP;
    c->lastHeardTime = svs.time;
    // One millisecond beyond 120 seconds of silence. Being late once is not enough: five checks
    // leave the client alone and the sixth frees it.
    svs.time += 120 * 1000 + 1;
    for (int i = 0; i < 5; ++i) {
        SV_ExpireClients();
        EXPECT_EQ(c->state, CS_PRIMED) << i;
    }
    SV_ExpireClients();
    EXPECT_EQ(c->state, CS_FREE);

    // A zombie needs no run of late checks: the first one made more than two seconds after its
    // last heard time frees the slot.
    c->state = CS_ZOMBIE;
    c->lastHeardTime = svs.time;
    svs.time += 2001;
    SV_ExpireClients();
    EXPECT_EQ(c->state, CS_FREE);
}

// Every row fits (size + 48) * 1000 / rate in whole numbers: 952 bytes at 25000 give 40 ms, and
// 5000 bytes, cut to 1500, give 1548000 / 25000 = 61.
TEST_F(ServerTest, RateDelayNeverDividesByZero) {
    ClientRecord client{};
    struct Case {
        int rate;
        const char *maxRate;
        int size;
        int expected;
    } cases[] = {
        {25000, "0", 952, 40},      // no cap
        {25000, "10000", 952, 100},  // capped
        {0, "0", 952, 1000},        // a rate never set paces at 1000
        {25000, "0", 5000, 61},     // size capped at 1500
    };
    for (const Case &c : cases) {
        client.rate = c.rate;
        Cvar_Set2("sv_maxRate", c.maxRate, true);
        EXPECT_EQ(SV_RateDelay(&client, c.size), c.expected) << c.rate << " " << c.maxRate;
    }
    // A cap below 1000 is raised to 1000 and written back to the variable, so the delay is 1000 ms
    // and not 2000.
    Cvar_Set2("sv_maxRate", "500", true);
    client.rate = 25000;
    EXPECT_EQ(SV_RateDelay(&client, 952), 1000);
    EXPECT_STREQ(Cvar_StringValue("sv_maxRate"), "1000");
}

TEST_F(ServerTest, StatusListsClients) {
    Run("status");
    EXPECT_EQ(TakePrinted(), "Server is not running.\n");
    Cvar_Set2("sv_maxclients", "3", true);
    StartLevel("testmap");
    ClientRecord *c = &svs.clients[1];
    c->state = CS_ACTIVE;
    c->ping = 48;
    std::strcpy(c->name, "Kim");
    c->address.type = ADDR_LOOPBACK;
    c->qport = 1234;
    c->rate = 25000;
    c->lastHeardTime = svs.time - 20;
    svs.clients[2].state = CS_CONNECTED;
    TakePrinted();
    Run("status");
    std::string out = TakePrinted();
    EXPECT_THAT(out, HasSubstr("map: testmap\n"
                               "num score ping name            lastmsg address               kport rate\n"
                               "--- ----- ---- --------------- ------- --------------------- ----- -----\n"));
    // The score column is blank in this row, and lastmsg is the 20 ms by which lastHeardTime was
    // set back.
    EXPECT_THAT(out, HasSubstr("  1         48 Kim                  20 loopback               1234 25000\n"));
    // A client that is still connecting has CNCT in the ping column instead of a number.
    EXPECT_THAT(out, HasSubstr("  2       CNCT "));
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST_F(ServerTest, InfoCommandsPrintTables) {
    StartLevel("testmap");
    TakePrinted();
    Run("serverinfo");
    std::string out = TakePrinted();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the heading comes first.
    EXPECT_EQ(out.rfind("Server info settings:\n", 0), 0u);
    EXPECT_THAT(out, HasSubstr("mapname"));
    Run("systeminfo");
    out = TakePrinted();
    EXPECT_EQ(out.rfind("System info settings:\n", 0), 0u);
    EXPECT_THAT(out, HasSubstr("sv_serverid"));
}

TEST_F(ServerTest, RestartRunsOncePerFrame) {
    Run("restart");
    EXPECT_EQ(TakePrinted(), "Server is not running.\n");
    StartLevel("testmap");
    // Moves the frame time past that of the level start. Both restarts below then share one frame
    // time, and only the first may spawn the module again.
    comFrameTime += 100;
    game.calls.clear();
    Run("restart");
    Run("restart");
    EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "spawn"), 1);
    // The one load is from the level start; a restart keeps the collision model.
    EXPECT_EQ(cm.loads, 1);
}

TEST_F(ServerTest, MapCommandChecksItsArgumentAndTheFile) {
    Run("map");
    EXPECT_EQ(TakePrinted(), "USAGE: map <map>\n");
    // The fixture has no file system: no map file can be found.
    Run("map nomap");
    EXPECT_EQ(TakePrinted(), "Can't find map maps/nomap.bsp\n");
    // The quotes keep the semicolon inside the argument, so the name check sees it instead of the
    // console splitting the line there.
    Run("map \"a;quit\"");
    EXPECT_EQ(TakePrinted(), "Bad map name a;quit\n");
    // A name that does not fit is refused, never cut to another map's name.
    Run("map " + std::string(300, 'm'));
    EXPECT_EQ(TakePrinted(), "Map name of 300 characters is too long (at most 63)\n");
    // 64 characters is the shortest length refused, one over the limit, and gamemap must apply the
    // same check as map.
    Run("gamemap " + std::string(64, 'm'));
    EXPECT_EQ(TakePrinted(), "Map name of 64 characters is too long (at most 63)\n");
    Run("gamemap");
    EXPECT_EQ(TakePrinted(), "USAGE: gamemap <map>\n");
}

TEST_F(ServerTest, KickAndDumpuserFindPlayers) {
    Cvar_Set2("sv_maxclients", "3", true);
    StartLevel("testmap");
    svs.clients[0].state = CS_ACTIVE;
    svs.clients[0].address.type = ADDR_LOOPBACK;
    std::strcpy(svs.clients[0].name, "Host");
    svs.clients[1].state = CS_ACTIVE;
    svs.clients[1].address.type = ADDR_IP;
    std::strcpy(svs.clients[1].name, "^1Red^7Fox");
    std::strcpy(svs.clients[1].userinfo, "\\name\\^1Red^7Fox");
    TakePrinted();
    // With three slots, 0 is the loopback host, 7 is out of range and 2 is free. A word that is
    // not a number is looked up as a player name.
    struct Case {
        const char *line;
        const char *printed;
    } cases[] = {
        {"kick", "Usage: kick <user>\n"},
        {"kick 0", "Can not kick host player\n"},
        {"kick 7", "Bad client slot: 7\n"},
        {"kick 2", "Client 2 is not active\n"},
        {"kick nobody", "User nobody is not on the server\n"},
        {"dumpuser", "Usage: info <userid>\n"},
    };
    for (const Case &c : cases) {
        Run(c.line);
        EXPECT_EQ(TakePrinted(), c.printed) << c.line;
    }
    // The name matches with its colour codes removed and case ignored: ^1Red^7Fox is found as
    // redfox.
    Run("dumpuser redfox");
    EXPECT_THAT(TakePrinted(), HasSubstr("userinfo\n--------\n"));
    Run("kick redfox");
    // A kicked client becomes a zombie rather than free, and its last heard time is set to now, so
    // the zombie timeout counts from the kick.
    EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
    EXPECT_EQ(svs.clients[1].lastHeardTime, svs.time);
}

// A client's name and userinfo reach the operator's console with their control characters as
// printable escapes: a bell and backspaces in a name neither ring nor rub out the status table.
TEST_F(ServerTest, ClientTextIsPrintedWithControlCharactersEscaped) {
    Cvar_Set2("sv_maxclients", "3", true);
    StartLevel("testmap");
    ClientRecord *c = &svs.clients[1];
    c->state = CS_ACTIVE;
    c->address.type = ADDR_IP;
    std::strcpy(c->name, "Bo\a\b\bb");
    std::strcpy(c->userinfo, "\\name\\Bo\a\b\bb\\model\\\x1b[2Jx\x7f");
    const struct {
        std::function<void()> print;
        const char *shown;
    } cases[] = {
        {[this] { Run("status"); }, "Bo\\x07\\x08\\x08b"},
        {[this] { Run("dumpuser 1"); }, "Bo\\x07\\x08\\x08b"},
        {[this] { Run("dumpuser 1"); }, "\\x1b[2Jx\\x7f"},
    };
    for (const auto &one : cases) {
        TakePrinted();
        one.print();
        std::string out = TakePrinted();
        EXPECT_THAT(out, HasSubstr(one.shown));
        // Newlines are the only control characters the output may contain, since the tables need
        // them.
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [](char ch) { return ch != '\n' && (ch < 0x20 || ch == 0x7f); }),
                  0)
            << out;
    }
}

TEST_F(ServerTest, KillserverCommandStops) {
    StartLevel("testmap");
    // Takes effect within the command itself, whereas the sv_killserver variable waits for the
    // next tick.
    Run("killserver");
    EXPECT_STREQ(Cvar_StringValue("sv_running"), "0");
    EXPECT_EQ(sv.state, SERVER_IDLE);
}

}  // namespace

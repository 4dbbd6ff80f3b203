// Demo recording and playback: the commands' refusals and names, what a recording holds, the
// playback's pacing and timedemo, and damaged files.
#include "tests/client/client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "tests/support/posix_file_services.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace client_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

struct DemoRecord {
    int sequence;
    std::vector<byte> bytes;
};

// A demo file read back: its records and whether it ended in (-1, -1).
struct DemoContents {
    std::vector<DemoRecord> records;
    bool endMarker = false;
};

void PutInt(std::vector<byte> &out, int32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<byte>(static_cast<uint32_t>(v) >> (8 * i)));
}

int32_t GetInt(const std::vector<byte> &in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

class DemoTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        game = dir.path() / "oxil";
        std::filesystem::create_directories(game);
        std::ofstream(game / "default.cfg") << "// defaults\n";
        test_support::InstallPosixFileServices(dir.path().string());
        Cvar_Get("fs_basepath", "", CVF_STARTUP_ONLY);
        Cvar_SetForced("fs_basepath", dir.path().c_str());
        FS_Startup("oxil");
        Cvar_Get("g_syncronousClients", "1", 0);
        Cvar_Get("nextdemo", "", 0);
        Printed();
    }
    void TearDown() override {
        ClientTest::TearDown();
        if (FS_IsStarted())
            FS_StopFileSystem();
        SysFilesSeam_Reset();
    }

    std::vector<byte> FileBytes(const std::string &name) {
        std::ifstream in(game / "demos" / name, std::ios::binary);
        return std::vector<byte>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteBytes(const std::string &name, const std::vector<byte> &bytes) {
        std::filesystem::create_directories(game / "demos");
        std::ofstream out(game / "demos" / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    DemoContents Read(const std::string &name) {
        std::vector<byte> bytes = FileBytes(name);
        DemoContents c;
        size_t at = 0;
        while (at + 8 <= bytes.size()) {
            int seq = GetInt(bytes, at), len = GetInt(bytes, at + 4);
            at += 8;
            if (seq == -1 && len == -1) {
                c.endMarker = at == bytes.size();
                break;
            }
            if (len < 0 || at + len > bytes.size())
                break;
            c.records.push_back({seq, std::vector<byte>(bytes.begin() + at, bytes.begin() + at + len)});
            at += len;
        }
        return c;
    }

    // A level on a loopback peer: a game state with two baselines, then the first snapshot.
    void InGame(LoopbackPeer &peer) {
        Run("connect localhost");
        Frame();
        peer.Read();
        peer.SendOutOfBand("connectResponse");
        peer.Deliver();
        EntityNetState base = MakeEntity(7, 1, 2, 3);
        base.angles[1] = 90;
        base.netangles[1] = 90;
        ServerMessage gs;
        gs.Gamestate(4, {{CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\77"}, {0, "\\mapname\\demo1"}, {33, "models/a.tik"}},
                     {base, MakeEntity(9, 5, 5, 5)});
        peer.Send(gs);
        peer.Deliver();
        SendSnapshot(peer, 1000, 0);
        Frame();
        ASSERT_EQ(cls.state, CA_IN_GAME);
        Printed();
    }
    void SendSnapshot(LoopbackPeer &peer, int time, int delta) {
        PlayerNetState ps{};
        ps.commandTime = time;
        ServerMessage snap;
        std::vector<EntityNetState> ents = {MakeEntity(5, time * 0.01f, 0, 0)};
        if (delta)
            snap.Snapshot(0, time, delta, 0, ps, ents, &lastPs, lastEnts);
        else
            snap.Snapshot(0, time, 0, 0, ps, ents);
        lastPs = ps;
        lastEnts = ents;
        peer.Send(snap);
        peer.Deliver();
    }

    // Writes a demo of a game state and full snapshots from 1000 ms every 50 ms up to lastTime.
    std::vector<byte> Synthetic(int lastTime, bool endMarker = true) {
        std::vector<byte> out;
        auto add = [&](int seq, ServerMessage &m) {
            PutInt(out, seq);
            PutInt(out, m.msg.curSize);
            out.insert(out.end(), m.msg.data, m.msg.data + m.msg.curSize);
        };
        ServerMessage gs;
        gs.Gamestate(1, {{CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\5"}, {0, "\\mapname\\demo1"}},
                     {MakeEntity(3, 1, 1, 1)});
        add(1, gs);
        int seq = 2;
        for (int t = 1000; t <= lastTime; t += 50) {
            PlayerNetState ps{};
            ps.commandTime = t;
            ServerMessage snap;
            snap.Snapshot(0, t, 0, 0, ps, {MakeEntity(5, 1, 2, 3)});
            add(seq++, snap);
        }
        if (endMarker) {
            PutInt(out, -1);
            PutInt(out, -1);
        }
        return out;
    }

    // Runs frames until playback ends (or a limit); the number of frames run.
    int PlayOut(int msec = 16, int limit = 2000) {
        int frames = 0;
        while (clc.demoPlaying && frames < limit) {
            Frame(msec);
            ++frames;
        }
        return frames;
    }

    test_support::ScratchDir dir;
    std::filesystem::path game;
    PlayerNetState lastPs{};
    std::vector<EntityNetState> lastEnts;
};

TEST_F(DemoTest, RecordRefusesWithItsMessages) {
    Run("record a b");
    EXPECT_EQ(Printed(), "record <demoname>\n");
    Run("record");
    EXPECT_EQ(Printed(), "You must be in a level to record.\n");
    LoopbackPeer peer;
    InGame(peer);
    Cvar_SetForced("g_syncronousClients", "0");
    Run("record");
    EXPECT_EQ(Printed(), "The server must have 'g_syncronousClients 1' set for demos\n");
    Cvar_SetForced("g_syncronousClients", "1");
    Run("record one");
    EXPECT_EQ(Printed(), "recording to demos/one.dm3.\n");
    Run("record two");
    EXPECT_EQ(Printed(), "Already recording.\n");
    Run("stoprecord");
    EXPECT_EQ(Printed(), "Stopped demo.\n");
    Run("stoprecord");
    EXPECT_EQ(Printed(), "Not recording a demo.\n");
    EXPECT_FALSE(std::filesystem::exists(game / "demos" / "two.dm3"));
}

TEST_F(DemoTest, RecordWithoutANameTakesTheFirstFreeNumber) {
    LoopbackPeer peer;
    InGame(peer);
    Run("record");
    Run("stoprecord");
    Run("record");
    Run("stoprecord");
    std::string out = Printed();
    EXPECT_THAT(out, HasSubstr("recording to demos/demo0000.dm3.\n"));
    EXPECT_THAT(out, HasSubstr("recording to demos/demo0001.dm3.\n"));
    EXPECT_TRUE(std::filesystem::exists(game / "demos" / "demo0000.dm3"));
    EXPECT_TRUE(std::filesystem::exists(game / "demos" / "demo0001.dm3"));
}

TEST_F(DemoTest, AStoppedRecordingHoldsTheGameStateAndTheEndMarker) {
    LoopbackPeer peer;
    InGame(peer);
    clc.serverMessageSequence = 40;
    Run("record quick");
    Run("stoprecord");
    DemoContents c = Read("quick.dm3");
    ASSERT_EQ(c.records.size(), 1u);
    EXPECT_TRUE(c.endMarker);
    EXPECT_EQ(c.records[0].sequence, 39);

    // The game state record parses back into the same strings and baselines, the baselines
    // written with their transmitted origin and angles.
    std::vector<byte> bytes = c.records[0].bytes;
    BitMessage msg;
    MSG_Setup(&msg, bytes.data(), static_cast<int>(bytes.size()));
    msg.curSize = static_cast<int>(bytes.size());
    EXPECT_EQ(MSG_ReadUInt8(&msg), svc_gamestate);
    EXPECT_EQ(MSG_ReadInt32(&msg), clc.serverCommandSequence);
    std::vector<std::pair<int, std::string>> strings;
    std::vector<EntityNetState> bases;
    int op;
    while ((op = MSG_ReadUInt8(&msg)) > 0) {
        if (op == svc_configstring) {
            int index = MSG_ReadInt16(&msg);
            strings.push_back({index, MSG_ReadText(&msg)});
        } else {
            ASSERT_EQ(op, svc_baseline);
            int number = MSG_TakeBits(&msg, GENTITYNUM_BITS);
            EntityNetState none, base;
            MSG_InitEntityNetState(&none);
            MSG_ParseDeltaEntity(&msg, &none, &base, number);
            bases.push_back(base);
        }
    }
    EXPECT_EQ(op, 0);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings[0], (std::pair<int, std::string>{0, "\\mapname\\demo1"}));
    EXPECT_EQ(strings[2], (std::pair<int, std::string>{33, "models/a.tik"}));
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(bases[0].number, 7);
    EXPECT_FLOAT_EQ(bases[0].origin[2], 3);
    EXPECT_FLOAT_EQ(bases[0].angles[1], 90);
    EXPECT_EQ(bases[1].number, 9);
}

TEST_F(DemoTest, RecordingStartsAtTheFirstFullSnapshotAndAsksForIt) {
    LoopbackPeer peer;
    InGame(peer);
    Run("record live");
    // Waiting: the packets ask for complete snapshots, and delta snapshots are not kept.
    Frame();
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().moveOp, clc_userMoveFull);
    SendSnapshot(peer, 1050, 1);
    Frame();
    SendSnapshot(peer, 1100, 0);
    Frame();
    SendSnapshot(peer, 1150, 1);
    Frame();
    sent = peer.Read();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().moveOp, clc_userMove);
    int lastSequence = clc.serverMessageSequence;
    Run("stoprecord");
    DemoContents c = Read("live.dm3");
    ASSERT_EQ(c.records.size(), 3u);
    EXPECT_TRUE(c.endMarker);
    EXPECT_EQ(c.records[2].sequence, lastSequence);
    EXPECT_EQ(c.records[1].sequence, lastSequence - 1);
    // The kept bytes are the message after the channel header: a snapshot operation first.
    EXPECT_EQ(c.records[1].bytes[0], svc_snapshot);
}

TEST_F(DemoTest, ClosingTheConnectionEndsTheRecording) {
    LoopbackPeer peer;
    InGame(peer);
    Run("record closed");
    CL_CloseConnection();
    EXPECT_TRUE(Read("closed.dm3").endMarker);
    EXPECT_FALSE(clc.demoRecording);
}

TEST_F(DemoTest, PlaybackPacesBySnapshotsAndSendsNothing) {
    WriteBytes("paced.dm3", Synthetic(2000));
    Cvar_SetForced("nextdemo", "set demo_next_ran 1");
    Run("demo paced");
    EXPECT_EQ(cls.state, CA_AWAITING_SNAPSHOT);
    EXPECT_TRUE(clc.demoPlaying);
    EXPECT_STREQ(cls.serverName, "paced");
    EXPECT_EQ(module.calls[0], "load");
    Frame(16);  // the first frame is skipped
    EXPECT_EQ(cls.state, CA_AWAITING_SNAPSHOT);
    Frame(16);  // reads the first snapshot
    EXPECT_EQ(cls.state, CA_IN_GAME);
    EXPECT_EQ(cl.serverTime, 1000);
    EXPECT_EQ(cl.snap.serverTime, 1050);  // read ahead of the client's time
    // A second of real time plays a second of the demo.
    for (int i = 0; i < 20; ++i)
        Frame(25);
    EXPECT_GE(cl.snap.serverTime, 1500);
    EXPECT_LE(cl.snap.serverTime, 1550);
    // No packet went out: the channel never sent, nothing waits on the server's queue.
    EXPECT_EQ(clc.netchan.nextToSend, 0);
    LoopbackPeer peer;
    EXPECT_TRUE(peer.Read().empty());
    PlayOut(25);
    EXPECT_EQ(cls.state, CA_OFFLINE);
    EXPECT_STREQ(Cvar_StringValue("demo_next_ran"), "1");
    EXPECT_STREQ(Cvar_StringValue("nextdemo"), "");
}

// A demo being played is no level to record: the recording would take the played file's handle,
// so the playback would read from the recording and the played file would be left open.
TEST_F(DemoTest, RecordDuringPlaybackIsRefusedAndThePlaybackGoesOn) {
    WriteBytes("played.dm3", Synthetic(2000));
    Cvar_SetForced("g_syncronousClients", "1");
    Cvar_SetForced("nextdemo", "set demo_next_ran 1");
    Run("demo played");
    Frame(16);
    Frame(16);
    ASSERT_EQ(cls.state, CA_IN_GAME);
    Printed();
    Run("record over");
    EXPECT_EQ(Printed(), "You must be in a level to record.\n");
    EXPECT_FALSE(clc.demoRecording);
    EXPECT_FALSE(std::filesystem::exists(game / "demos" / "over.dm3.tmp"));
    PlayOut(25);
    EXPECT_EQ(cls.state, CA_OFFLINE);
    EXPECT_STREQ(Cvar_StringValue("demo_next_ran"), "1");  // the played file was read to its end
}

TEST_F(DemoTest, FreezeDemoStopsTheClock) {
    WriteBytes("frozen.dm3", Synthetic(2000));
    Run("demo frozen");
    Frame();
    Frame();
    ASSERT_EQ(cls.state, CA_IN_GAME);
    Cvar_SetForced("cl_freezeDemo", "1");
    int time = cl.serverTime;
    for (int i = 0; i < 10; ++i)
        Frame(50);
    EXPECT_EQ(cl.serverTime, time);
    EXPECT_TRUE(clc.demoPlaying);
}

TEST_F(DemoTest, TimedemoRunsFiftyMillisecondsAFrame) {
    // Ten seconds of game time: 200 frames whatever the frame length.
    WriteBytes("timed.dm3", Synthetic(11000));
    Cvar_SetForced("timedemo", "1");
    Run("demo timed");
    Frame(1);
    Frame(1);
    ASSERT_EQ(cls.state, CA_IN_GAME);
    PlayOut(1);
    EXPECT_EQ(cls.state, CA_OFFLINE);
    EXPECT_THAT(Printed(), MatchesRegex("(.|\n)*200 frames, [0-9]+\\.[0-9] seconds: [0-9]+\\.[0-9] fps\n(.|\n)*"));
}

TEST_F(DemoTest, DemoNamesAndMissingFiles) {
    WriteBytes("intro.dm3", Synthetic(1100));
    Run("demo intro.dm3");
    EXPECT_TRUE(clc.demoPlaying);
    CL_CloseConnection();
    Printed();
    Run("demo");
    EXPECT_EQ(Printed(), "playdemo <demoname>\n");
    EXPECT_EQ(Dropped([&] { Run("demo absent"); }), "couldn't open demos/absent.dm3");
    EXPECT_EQ(cls.state, CA_OFFLINE);
    // A name that climbs out of the demos directory opens nothing, for reading or writing.
    std::ofstream(dir.path() / "outside.dm3") << "x";
    EXPECT_EQ(Dropped([&] { Run("demo ../../outside"); }), "couldn't open demos/../../outside.dm3");
    LoopbackPeer peer;
    InGame(peer);
    Run("record ../../escape");
    EXPECT_EQ(Printed(), "WARNING: record: refused file name \"../../escape\"\n");
    EXPECT_FALSE(clc.demoRecording);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.dm3"));
}

TEST_F(DemoTest, PlaybackBeforeTheClientRunsEndsAtTheFileEnd) {
    // A demo started from the start-up commands, before the client runs: the whole file is read
    // in the command, and its end closes the file although closing the connection does nothing.
    WriteBytes("early.dm3", Synthetic(1200));
    Cvar_SetForced("cl_running", "0");
    Run("demo early");
    EXPECT_FALSE(clc.demoPlaying);
    EXPECT_EQ(clc.demoFile, 0);
    EXPECT_EQ(cls.state, CA_OFFLINE);
    Cvar_SetForced("cl_running", "1");
}

// A demo's record sequences are whatever the file says: near the ends of the int range, and
// across the wrap from the largest to the smallest, each snapshot that deltas from the one
// before it (the message number one back, counted round the range) is parsed as valid and
// played, and the file plays to its end.
TEST_F(DemoTest, SequencesAtTheEndsOfTheRangePlayThrough) {
    constexpr int32_t LOWEST = std::numeric_limits<int32_t>::min();
    constexpr int32_t HIGHEST = std::numeric_limits<int32_t>::max();
    struct Case {
        const char *what;
        int32_t first;   // the game state's sequence; the snapshots follow one by one
        int firstDelta;  // the first snapshot's delta distance (0: a full snapshot)
    } cases[] = {
        {"from the lowest sequence, a delta from before it", LOWEST, 200},
        {"from the lowest sequence, full first", LOWEST, 0},
        {"across the wrap from the highest to the lowest", HIGHEST - 3, 0},
        {"the first snapshot at the lowest sequence", HIGHEST, 0},
        {"at the highest, a delta from before the wrap", HIGHEST, 255},
    };
    constexpr int SNAPSHOTS = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<byte> out;
        auto add = [&](int32_t seq, ServerMessage &m) {
            PutInt(out, seq);
            PutInt(out, m.msg.curSize);
            out.insert(out.end(), m.msg.data, m.msg.data + m.msg.curSize);
        };
        auto after = [](int32_t seq, int n) { return static_cast<int32_t>(static_cast<uint32_t>(seq) + n); };
        ServerMessage gs;
        gs.Gamestate(1, {{CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\5"}, {0, "\\mapname\\demo1"}},
                     {MakeEntity(3, 1, 1, 1)});
        add(c.first, gs);
        PlayerNetState fromPs{};
        std::vector<EntityNetState> fromEnts;
        for (int i = 0; i < SNAPSHOTS; ++i) {
            int t = 1000 + 50 * i;
            PlayerNetState ps{};
            ps.commandTime = t;
            std::vector<EntityNetState> ents = {MakeEntity(5, static_cast<float>(i), 2, 3)};
            ServerMessage snap;
            int full = c.firstDelta ? 1 : 0;  // the first full snapshot
            if (i < full)
                snap.Snapshot(0, t, c.firstDelta, 0, ps, ents);  // its base is not in the file
            else if (i == full)
                snap.Snapshot(0, t, 0, 0, ps, ents);
            else
                snap.Snapshot(0, t, 1, 0, ps, ents, &fromPs, fromEnts);
            add(after(c.first, i + 1), snap);
            fromPs = ps;
            fromEnts = ents;
        }
        PutInt(out, -1);
        PutInt(out, -1);
        WriteBytes("ends.dm3", out);
        std::string error = Dropped([&] { Run("demo ends"); });
        int lastTime = 0;
        for (int i = 0; i < 200 && clc.demoPlaying && error.empty(); ++i) {
            error = Frame(50);
            if (clc.demoPlaying && cl.snap.valid)
                lastTime = cl.snap.serverTime;
        }
        EXPECT_EQ(error, "");
        EXPECT_FALSE(clc.demoPlaying);
        EXPECT_EQ(lastTime, 1000 + 50 * (SNAPSHOTS - 1));
        std::string printed = Printed();
        EXPECT_EQ(printed.find("Delta frame too old"), std::string::npos) << printed;
        size_t invalid = printed.find("Delta from invalid frame");
        if (c.firstDelta)
            EXPECT_NE(invalid, std::string::npos) << printed;
        else
            EXPECT_EQ(invalid, std::string::npos) << printed;
    }
}

// A file many times the size of the playback's read block, its records falling across the
// block's ends: every record is played, and a cut in a later block is found as in the first.
TEST_F(DemoTest, AFileOfManyBlocksPlaysEveryRecord) {
    constexpr int SNAPSHOTS = 80;
    std::vector<byte> out;
    std::vector<size_t> recordStart;  // where each snapshot's record begins
    auto add = [&](int seq, ServerMessage &m) {
        PutInt(out, seq);
        PutInt(out, m.msg.curSize);
        out.insert(out.end(), m.msg.data, m.msg.data + m.msg.curSize);
    };
    ServerMessage gs;
    gs.Gamestate(1, {{CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\5"}, {0, "\\mapname\\demo1"}}, {});
    add(1, gs);
    for (int i = 0; i < SNAPSHOTS; ++i) {
        std::vector<EntityNetState> ents;
        for (int n = 1; n <= 250; ++n)
            ents.push_back(MakeEntity(n, 10.5f * n + i, 3.25f * n, 0.5f * i));
        PlayerNetState ps{};
        ps.commandTime = 1000 + 50 * i;
        ServerMessage snap;
        snap.Snapshot(0, 1000 + 50 * i, 0, 0, ps, ents);
        recordStart.push_back(out.size());
        add(2 + i, snap);
    }
    PutInt(out, -1);
    PutInt(out, -1);
    ASSERT_GT(out.size(), 3u * 64 * 1024);
    // Cut inside the record of the snapshot at index 60 (past the first blocks): the ones before
    // it are played.
    const int cutAt = 60;
    std::vector<byte> cut(out.begin(), out.begin() + static_cast<long>(recordStart[cutAt]) + 100);
    struct Case {
        const char *what;
        std::vector<byte> bytes;
        int lastTime;
        bool truncated;
    } cases[] = {
        {"whole", out, 1000 + 50 * (SNAPSHOTS - 1), false},
        {"cut in a later block", cut, 1000 + 50 * (cutAt - 1), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("blocks.dm3", c.bytes);
        std::string error = Dropped([&] { Run("demo blocks"); });
        int lastTime = 0, snapshots = 0;
        for (int i = 0; i < 400 && clc.demoPlaying && error.empty(); ++i) {
            error = Frame(50);
            if (clc.demoPlaying && cl.snap.valid && cl.snap.serverTime != lastTime) {
                lastTime = cl.snap.serverTime;
                ++snapshots;
                ASSERT_EQ(cl.snap.numEntities, 250);
                const EntityNetState &last = cl.parseEntities[(cl.snap.parseEntitiesNum + 249) & (MAX_PARSE_ENTITIES - 1)];
                EXPECT_EQ(last.number, 250);
                EXPECT_EQ(last.origin[0], 10.5f * 250 + (lastTime - 1000) / 50);
            }
        }
        EXPECT_EQ(error, "");
        EXPECT_FALSE(clc.demoPlaying);
        EXPECT_EQ(lastTime, c.lastTime);
        EXPECT_GT(snapshots, 0);
        EXPECT_EQ(Printed().find("Demo file was truncated.") != std::string::npos, c.truncated);
    }
}

TEST_F(DemoTest, DamagedFilesEndPlayback) {
    std::vector<byte> good = Synthetic(1500);
    std::vector<byte> unended = Synthetic(1500, false);
    std::vector<byte> cut(good.begin(), good.end() - 20);
    std::vector<byte> minusTwo = Synthetic(1200, false);
    PutInt(minusTwo, 99);
    PutInt(minusTwo, -2);
    std::vector<byte> huge = Synthetic(1200, false);
    PutInt(huge, 99);
    PutInt(huge, MAX_MSGLEN + 1);
    std::vector<byte> halfHeader = Synthetic(1200, false);
    PutInt(halfHeader, 99);  // a sequence without its length
    std::vector<byte> garbage = Synthetic(1200, false);
    PutInt(garbage, 99);
    PutInt(garbage, 1);
    garbage.push_back(svc_download);
    std::vector<byte> endOnly;
    PutInt(endOnly, -1);
    PutInt(endOnly, -1);
    struct Case {
        const char *what;
        std::vector<byte> bytes;
        bool truncated;
        std::string error;
        bool empty = false;  // said to be empty
    } cases[] = {
        {"complete", good, false, ""},
        {"no end marker", unended, false, ""},
        {"record cut in the middle", cut, true, ""},
        {"length -2", minusTwo, true, ""},
        {"end inside a record's header", halfHeader, false, ""},
        {"length above the limit", huge, false, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
        {"bad message", garbage, false, "CL_ParseServerMessage: Illegible server message"},
        {"empty file", {}, false, "", true},
        {"only the end marker", endOnly, false, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("damaged.dm3", c.bytes);
        std::string error = Dropped([&] { Run("demo damaged"); });
        for (int i = 0; i < 200 && clc.demoPlaying && error.empty(); ++i)
            error = Frame(50);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(clc.demoPlaying);
        EXPECT_EQ(cls.state, CA_OFFLINE);
        std::string out = Printed();
        if (c.truncated)
            EXPECT_THAT(out, HasSubstr("Demo file was truncated.\n"));
        else
            EXPECT_THAT(out, Not(HasSubstr("truncated")));
        if (c.empty)
            EXPECT_THAT(out, HasSubstr("Demo file was empty.\n"));
        else
            EXPECT_THAT(out, Not(HasSubstr("empty")));
    }
}

}  // namespace
}  // namespace client_test

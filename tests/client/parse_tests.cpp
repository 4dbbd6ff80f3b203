// Server messages: the game state, system info, configuration string changes, reliable server
// commands, snapshots and their entity merge walk, the drop errors, and the client's time.
#include "tests/client/client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace client_test {
namespace {

using ::testing::HasSubstr;

// Server messages are built by hand and given to the parser with Parse(m, sequence), where the
// sequence is the message number that picks the snapshot's ring slot. SetUp connects over loopback
// with two configuration strings, so a test starts with a loaded game state and no snapshot.
// Full() sends the usual snapshot; tests needing a delta or a broken layout write the message
// themselves. Dropped() returns the text of a drop error, which also ends the connection.
class ParseTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        ConnectLoopback(peer, {{0, "\\mapname\\demo1"}, {CFG_CLIENT_MODELS + 1, "models/a.tik"}});
        // Drops what connecting printed, since several tests compare the output exactly.
        Printed();
    }
    // A full snapshot of these entities at this message number.
    void Full(int sequence, const std::vector<EntityNetState> &entities, int serverTime = 1000, int flags = 0) {
        ServerMessage m;
        // Uses the fixture's player state, so a test changes ps first to send other values.
        m.Snapshot(0, serverTime, 0, flags, ps, entities);
        Parse(m, sequence);
    }
    LoopbackPeer peer;
    PlayerNetState ps{};
};

// Each row builds one message that breaks a single rule and expects the exact error text.
TEST_F(ParseTest, MalformedMessagesAreDropErrors) {
    struct Case {
        const char *name;
        std::function<void(ServerMessage &)> build;
        const char *error;
    } cases[] = {
        {"bad op", [](ServerMessage &m) { m.Op(svc_bad); }, "CL_ParseServerMessage: Illegible server message"},
        {"download", [](ServerMessage &m) { m.Op(svc_download); }, "CL_ParseServerMessage: Illegible server message"},
        {"unknown op", [](ServerMessage &m) { m.Op(42); }, "CL_ParseServerMessage: Illegible server message"},
        {"configstring index 1200",
         [](ServerMessage &m) {
             // The fields are written one by one to put a bad index where the game state reader
             // expects a valid one.
             m.Op(svc_gamestate);
             MSG_WriteInt32(&m.msg, 0);
             m.Op(svc_configstring);
             MSG_WriteInt16(&m.msg, 1200);
             MSG_WriteString(&m.msg, "x");
         },
         "configstring > MAX_CONFIGSTRINGS"},
        {"game state text overflow",
         [](ServerMessage &m) {
             // Each string is acceptable alone; the 20 together need 18000 characters and their
             // terminators, more than the game state text can hold.
             std::vector<std::pair<int, std::string>> strings;
             for (int i = 0; i < 20; ++i)
                 strings.push_back({100 + i, std::string(900, 'a')});
             m.Gamestate(0, strings);
         },
         "MAX_GAMESTATE_CHARS exceeded"},
        {"bad command byte in the game state",
         [](ServerMessage &m) {
             // A snapshot operation is valid between messages' other parts but not inside a game
             // state.
             m.Op(svc_gamestate);
             MSG_WriteInt32(&m.msg, 0);
             m.Op(svc_snapshot);
         },
         "CL_ParseGamestate: bad command byte"},
        {"area mask count above 32",
         [](ServerMessage &m) {
             // Up to the mask count the layout is right, so the reader gets that far; 40 bytes are
             // then actually there, which shows that the count itself is refused and not a short
             // message.
             m.Op(svc_snapshot);
             MSG_WriteInt32(&m.msg, 0);
             MSG_WriteInt32(&m.msg, 100);
             MSG_WriteInt8(&m.msg, 0);
             MSG_WriteInt8(&m.msg, 0);
             MSG_WriteInt8(&m.msg, 0);
             MSG_WriteInt8(&m.msg, 40);
             for (int i = 0; i < 40; ++i)
                 MSG_WriteInt8(&m.msg, 0);
         },
         "CL_ParseSnapshot: Invalid size 40 for areamask"},
        {"entity list cut short",
         [](ServerMessage &m) {
             // The message stops after the player state, without the ENTITYNUM_NONE that closes an
             // entity list, so the list reader runs into the end.
             m.Op(svc_snapshot);
             MSG_WriteInt32(&m.msg, 0);
             MSG_WriteInt32(&m.msg, 100);
             MSG_WriteInt8(&m.msg, 0);
             MSG_WriteInt8(&m.msg, 0);
             MSG_WriteInt8(&m.msg, 0);
             MSG_WriteInt8(&m.msg, 0);
             PlayerNetState ps{};
             MSG_WritePlayerStateDelta(&m.msg, nullptr, &ps);
         },
         "CL_ParsePacketEntities: end of message"},
    };
    for (const Case &c : cases) {
        ServerMessage m;
        c.build(m);
        EXPECT_EQ(Dropped([&] { Parse(m, 5); }), c.error) << c.name;
        // The drop closed the connection, so the next row needs a new one.
        ConnectLoopback(peer);
    }
}

TEST_F(ParseTest, ReadPastTheEndIsADropError) {
    ServerMessage m;
    m.Op(svc_nop);
    BitMessage read = m.msg;
    MSG_StartRead(&read);
    // Puts the read position one byte past the data, a state that reading within the message would
    // not reach.
    read.readCount = read.curSize + 1;
    EXPECT_EQ(Dropped([&] { CL_ParseServerMessage(&read); }),
              "CL_ParseServerMessage: read past end of server message");
}

TEST_F(ParseTest, GameStateKeepsStringsAndBaselines) {
    EntityNetState base = MakeEntity(12, 64, 0, 0);
    base.modelindex = 1;
    ServerMessage m;
    // The 9 is the server's command number at this point; later commands are counted from it.
    m.Gamestate(9, {{CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\5"}, {CFG_CLIENT_MODELS + 1, "models/b.tik"}}, {base});
    Parse(m, 3);
    EXPECT_EQ(cls.state, CA_AWAITING_SNAPSHOT);
    EXPECT_EQ(clc.serverCommandSequence, 9);
    EXPECT_STREQ(CL_ConfigString(CFG_CLIENT_MODELS + 1), "models/b.tik");
    // Text starts at offset 1 because offset 0 means that an index has no string.
    EXPECT_EQ(cl.gameState.stringOffsets[CFG_CLIENT_SYSTEMINFO], 1);
    EXPECT_EQ(cl.baselines[12].netorigin[0], 64);
    // Both sides of the valid range are refused with the index in the text.
    EXPECT_EQ(Dropped([] { CL_ConfigString(1200); }), "CL_ConfigString: bad index: 1200");
    EXPECT_EQ(Dropped([] { CL_ConfigString(-1); }), "CL_ConfigString: bad index: -1");
}

TEST_F(ParseTest, SystemInfoSetsOnlyNewOrSystemInfoVariables) {
    // Registered first, so the message meets existing variables with known flags: one plain, one
    // marked for system info, and the engine's own without the mark.
    Cvar_Get("cl_test_plain", "old", 0);
    Cvar_Get("cl_test_sysinfo", "old", CVF_SYSTEMINFO);
    Cvar_Get("cgamedll", "", 0);
    Cvar_Get("fs_game", "", 0);
    Cvar_Get("nextdemo", "", 0);
    ServerMessage m;
    m.Gamestate(0, {{CFG_CLIENT_SYSTEMINFO,
                     "\\sv_serverid\\3\\cheats\\1\\cl_test_new\\n\\cl_test_plain\\p\\cl_test_sysinfo\\s"
                     "\\cgamedll\\/tmp/evil.so\\fs_game\\../x\\activeAction\\quit\\nextdemo\\quit\\password\\x"
                     "\\rconPassword\\y"}});
    Parse(m, 4);
    // A name that did not exist is created, a marked one is overwritten and a plain one keeps
    // "old". The engine's variables stay empty, so a server cannot choose a library, a game
    // directory or a command to run.
    struct Case {
        const char *name;
        const char *value;
    } cases[] = {
        {"sv_serverid", "3"}, {"cl_test_new", "n"}, {"cl_test_plain", "old"}, {"cl_test_sysinfo", "s"},
        {"cgamedll", ""},     {"fs_game", ""},      {"activeAction", ""},     {"nextdemo", ""},
        {"password", ""},     {"rconPassword", ""},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(Cvar_StringValue(c.name), c.value) << c.name;
    // The server id is also taken out as a number, the one the client's packets carry.
    EXPECT_EQ(cl.serverId, 3);
}

TEST_F(ParseTest, SystemInfoCannotFillTheVariableTable) {
    // Level after level of new names: the table keeps room for the engine, no fatal error.
    for (int level = 0; level < 30; ++level) {
        // 30 levels of 40 names are 1200 new variables. The first are accepted and the last are
        // not created, and the client's own Cvar_Get after that still finds room.
        std::string info = "\\sv_serverid\\" + std::to_string(level);
        for (int i = 0; i < 40; ++i)
            info += "\\flood_" + std::to_string(level) + "_" + std::to_string(i) + "\\1";
        ServerMessage m;
        m.Gamestate(0, {{CFG_CLIENT_SYSTEMINFO, info}});
        // The message numbers rise from level to level, as they would on a live connection.
        Parse(m, 4 + level);
    }
    EXPECT_STREQ(Cvar_StringValue("flood_0_0"), "1");
    EXPECT_EQ(Cvar_Lookup("flood_29_39"), nullptr);
    Cvar_Get("engine_after_the_flood", "ok", 0);
    EXPECT_STREQ(Cvar_StringValue("engine_after_the_flood"), "ok");
}

TEST_F(ParseTest, ConfigStringChangeRepacksInIndexOrder) {
    auto change = [](const std::string &line) {
        // CL_ApplyConfigStringChange takes no arguments: it reads the index and text from the
        // command line split here.
        Cmd_SplitArgs(line.c_str());
        CL_ApplyConfigStringChange();
    };
    GameState before = cl.gameState;
    // Index 33 already holds this text, so the whole state must stay the same byte for byte.
    change("cs 33 models/a.tik");
    EXPECT_EQ(std::memcmp(&before, &cl.gameState, sizeof(GameState)), 0);

    change("cs 33 models/longer_name.tik");
    // Index 5 comes before 33, so the longer string already stored has to move up to make room.
    change("cs 5 five");
    // Every string from offset 1 in index order, no holes.
    int expected = 1;
    for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
        int offset = cl.gameState.stringOffsets[i];
        if (!offset)
            continue;
        EXPECT_EQ(offset, expected) << i;
        // Each string takes its length and a terminator: "five" at offset n puts the next string
        // at n + 5. An index with offset 0 takes no room and is passed over.
        expected += static_cast<int>(std::strlen(cl.gameState.stringData + offset)) + 1;
    }
    // The count is the offset just after the last terminator, where the next string would go.
    EXPECT_EQ(cl.gameState.dataCount, expected);
    EXPECT_STREQ(CL_ConfigString(5), "five");
    EXPECT_STREQ(CL_ConfigString(33), "models/longer_name.tik");
    // An empty text removes the string: its offset returns to 0 rather than pointing at an empty
    // entry.
    change("cs 5 \"\"");
    EXPECT_EQ(cl.gameState.stringOffsets[5], 0);
    EXPECT_EQ(Dropped([&] { change("cs 1200 x"); }), "configstring > MAX_CONFIGSTRINGS");
}

TEST_F(ParseTest, ReliableServerCommandsKeepTheNewestOnly) {
    ServerMessage m;
    // Servers repeat commands until they are confirmed, so old numbers are normal. The second 2
    // and the late 1 are passed over, and the text first stored under 2 stays.
    m.Command(1, "print one").Command(2, "print two").Command(2, "print again").Command(1, "old");
    Parse(m, 5);
    EXPECT_EQ(clc.serverCommandSequence, 2);
    EXPECT_STREQ(clc.serverCommands[2], "print two");
}

TEST_F(ParseTest, DeltaSnapshotsMergeWithTheOldList) {
    std::vector<EntityNetState> first = {MakeEntity(3, 1), MakeEntity(5, 2), MakeEntity(9, 3)};
    Full(10, first);
    ASSERT_TRUE(cl.snap.valid);
    EXPECT_EQ(cl.snap.numEntities, 3);

    // 3 unchanged, 5 moved, 7 new, 9 removed.
    std::vector<EntityNetState> second = {MakeEntity(3, 1), MakeEntity(5, 50), MakeEntity(7, 70)};
    ServerMessage m;
    // The last two arguments are the base the delta is written against; it must match what the
    // client holds under message 10.
    m.Snapshot(0, 1050, 1, 0, ps, second, &ps, first);
    Parse(m, 11);
    ASSERT_TRUE(cl.snap.valid);
    // The delta distance is 1, so message 11 builds on 11 - 1 = 10.
    EXPECT_EQ(cl.snap.deltaNum, 10);
    ASSERT_EQ(cl.snap.numEntities, 3);
    // parseEntitiesNum keeps counting up, and the mask turns it into a place in the entity ring.
    const EntityNetState *ents = &cl.parseEntities[cl.snap.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
    EXPECT_EQ(ents[0].number, 3);
    EXPECT_EQ(ents[1].number, 5);
    EXPECT_EQ(ents[1].origin[0], 50);
    // 7 takes the third place and 9 is gone: an entity missing from the new list is not copied
    // over.
    EXPECT_EQ(ents[2].number, 7);
}

// A delta from the snapshot 32 messages back reads its base from the very ring slot the new
// snapshot is kept in: the base is read whole before the slot is written.
TEST_F(ParseTest, ADeltaFromTheSnapshotWhoseSlotItTakesReadsItsBaseFirst) {
    std::vector<EntityNetState> first = {MakeEntity(3, 1), MakeEntity(5, 2)};
    ps.commandTime = 900;
    ps.origin[0] = 64;
    Full(10, first);
    PlayerNetState next = ps;
    next.commandTime = 950;
    std::vector<EntityNetState> second = {MakeEntity(3, 1), MakeEntity(5, 20)};
    ServerMessage m;
    // PACKET_BACKUP is 32, so message 42 names 10 as its base, and both fall into slot 10 of the
    // ring.
    m.Snapshot(0, 1050, PACKET_BACKUP, 0, next, second, &ps, first);
    Parse(m, 10 + PACKET_BACKUP);
    ASSERT_TRUE(cl.snap.valid);
    EXPECT_EQ(cl.snap.messageNum, 10 + PACKET_BACKUP);
    EXPECT_EQ(cl.snap.deltaNum, 10);
    EXPECT_EQ(cl.snap.ps.commandTime, 950);
    // If the slot were cleared before the base was read, this would come out as 0.
    EXPECT_EQ(cl.snap.ps.origin[0], 64);  // unchanged: from the base
    ASSERT_EQ(cl.snap.numEntities, 2);
    const EntityNetState *ents = &cl.parseEntities[cl.snap.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
    EXPECT_EQ(ents[0].origin[0], 1);
    EXPECT_EQ(ents[1].origin[0], 20);
    // The record in the ring must match the current snapshot, since later deltas are built from
    // it.
    const ClientSnapshot &kept = cl.snapshots[(10 + PACKET_BACKUP) & PACKET_MASK];
    EXPECT_TRUE(kept.valid);
    EXPECT_EQ(kept.messageNum, 10 + PACKET_BACKUP);
    EXPECT_EQ(kept.ps.commandTime, 950);
    EXPECT_EQ(kept.numEntities, 2);
}

// The ping is the real time since the newest packet that carried the snapshot's command time;
// one that matches no packet sent reads 999, and so does every snapshot before a packet is sent.
TEST_F(ParseTest, ASnapshotsPingComesFromThePacketOfItsCommandTime) {
    ps.commandTime = 700;
    Full(10, {MakeEntity(3)});
    EXPECT_EQ(cl.snap.ping, 999);
    EXPECT_EQ(cl.snapshots[10 & PACKET_MASK].ping, 999);

    // Lets the client send game packets without running frames, so the test alone sets the send
    // times.
    clc.serverMessageSequence = 10;
    cls.state = CA_IN_GAME;
    const int sentAt[] = {5000, 5016, 5032};
    const int commandTimes[] = {800, 816, 832};
    for (int i = 0; i < 3; ++i) {
        // One new command for each packet, which makes its time the packet's newest command time.
        cl.cmdNumber = i + 1;
        cl.cmds[cl.cmdNumber & CMD_MASK].time = commandTimes[i];
        cls.realTime = sentAt[i];
        CL_SendClientPacket();
    }
    peer.Read();
    cls.realTime = 5100;
    struct Case {
        int commandTime;
        int ping;
    } cases[] = {{816, 5100 - 5016}, {832, 5100 - 5032}, {800, 5100 - 5000}, {801, 999}};
    // With the clock at 5100, command time 816 was sent at 5016 and gives 84 ms, 832 gives 68 and
    // 800 gives 100. 801 lies between two packets and is not rounded to either.
    int sequence = 11;
    for (const Case &c : cases) {
        ps.commandTime = c.commandTime;
        Full(sequence, {MakeEntity(3)});
        EXPECT_EQ(cl.snap.ping, c.ping) << c.commandTime;
        EXPECT_EQ(cl.snapshots[sequence & PACKET_MASK].ping, c.ping) << c.commandTime;
        ++sequence;
    }
}

// A snapshot with an area mask of `areaBytes` bytes of 0xff and these sounds, against the
// snapshot `deltaDistance` back (0: full).
void SnapshotWithSounds(ServerMessage &m, int serverTime, int deltaDistance, int areaBytes,
                        const PlayerNetState &ps, const std::vector<SnapSound> &sounds) {
    m.Op(svc_snapshot);
    MSG_WriteInt32(&m.msg, 0);
    MSG_WriteInt32(&m.msg, serverTime);
    MSG_WriteInt8(&m.msg, 0);
    MSG_WriteInt8(&m.msg, deltaDistance);
    MSG_WriteInt8(&m.msg, 0);
    MSG_WriteInt8(&m.msg, areaBytes);
    for (int i = 0; i < areaBytes; ++i)
        MSG_WriteInt8(&m.msg, 0xff);
    // The player state is written against zero even when a distance is given; the one step that
    // uses a distance is dropped for its missing base.
    MSG_WritePlayerStateDelta(&m.msg, nullptr, &ps);
    // Closes the entity list at once, so the snapshot has no entities and the sounds follow
    // directly.
    MSG_WriteBits(&m.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteSnapSounds(&m.msg, sounds.data(), static_cast<int>(sounds.size()));
}

// The fields are filled with values other than zero, so a sound left over from an earlier snapshot
// would show in a comparison.
SnapSound Sound(int entity) {
    SnapSound s{};
    s.entityNum = entity;
    s.channel = 1;
    s.soundIndex = 7;
    s.volume = 0.5f;
    s.minDist = -1;
    return s;
}

TEST_F(ParseTest, EachSnapshotHoldsOnlyWhatItsOwnMessageCarried) {
    // Sounds and area mask bytes of an earlier snapshot, or of a dropped one, never show through
    // in a later record: the current one and its ring slot read as if built from zero.
    struct Step {
        int sequence;
        int distance;  // 0 full; a delta against an invalid frame is dropped
        int areaBytes;
        int sounds;
        bool kept;
    } steps[] = {
        {10, 0, 4, 5, true}, {11, 0, 1, 2, true}, {13, 1, 4, 9, false}, {14, 0, 0, 0, true}, {15, 0, 2, 3, true},
    };
    for (const Step &step : steps) {
        std::vector<SnapSound> sounds;
        for (int i = 0; i < step.sounds; ++i)
            sounds.push_back(Sound(100 + i));
        PlayerNetState own{};
        own.commandTime = step.sequence;
        ServerMessage m;
        SnapshotWithSounds(m, 1000 + step.sequence, step.distance, step.areaBytes, own, sounds);
        Parse(m, step.sequence);
        if (!step.kept) {
            EXPECT_NE(cl.snap.messageNum, step.sequence);
            continue;
        }
        // The expected record starts from zero and is compared whole, so old bytes beyond the
        // sound count or the mask length fail the test too.
        ClientSnapshot expect{};
        expect.valid = 1;
        expect.serverTime = 1000 + step.sequence;
        expect.messageNum = step.sequence;
        expect.deltaNum = -1;
        // No packet has been sent in this test, so the command time matches none.
        expect.ping = 999;
        std::memset(expect.areamask, 0xff, step.areaBytes);
        expect.ps = own;
        // Taken from the client because the list is empty: its start is also the running count.
        expect.parseEntitiesNum = cl.parseEntitiesNum;
        expect.serverCommandNum = clc.serverCommandSequence;
        expect.soundCount = step.sounds;
        std::copy(sounds.begin(), sounds.end(), expect.sounds);
        EXPECT_EQ(std::memcmp(&cl.snap, &expect, sizeof(expect)), 0) << step.sequence;
        EXPECT_EQ(std::memcmp(&cl.snapshots[step.sequence & PACKET_MASK], &expect, sizeof(expect)), 0)
            << step.sequence;
    }
}

TEST_F(ParseTest, ANewGameStateLeavesNoBaselineOrEntityOfTheLastLevel) {
    ServerMessage first;
    // 12 and 700 get baselines, while 40 appears only in the snapshot that follows, so both places
    // that hold entities are filled before the level changes.
    first.Gamestate(1, {{0, "\\mapname\\demo1"}}, {MakeEntity(12, 64, 77), MakeEntity(700, 5)});
    Parse(first, 3);
    Full(4, {MakeEntity(12, 64, 77), MakeEntity(40, 3)});
    ASSERT_EQ(cl.snap.numEntities, 2);

    ServerMessage second;
    second.Gamestate(2, {{0, "\\mapname\\demo1"}}, {MakeEntity(3, 9)});
    Parse(second, 5);
    static const EntityNetState zero{};
    // 12 and 700 had baselines, 40 had only a snapshot entry, and 1023 is the top of the number
    // range.
    for (int n : {12, 40, 700, 1023})
        EXPECT_EQ(std::memcmp(&cl.baselines[n], &zero, sizeof(zero)), 0) << n;
    EXPECT_EQ(cl.baselines[3].origin[0], 9);
    // Counting starts again, so no index of the new level points at an entity of the old one.
    EXPECT_EQ(cl.parseEntitiesNum, 0);
    // An entity new in the next snapshot comes from its (now empty) baseline, not the old level:
    // its y of 0 is not sent and must not come back as the old baseline's 77.
    Full(6, {MakeEntity(12, 1)});
    ASSERT_EQ(cl.snap.numEntities, 1);
    EntityNetState got;
    ASSERT_EQ(CL_GetParseEntityState(cl.snap.parseEntitiesNum, &got), 1);
    EXPECT_EQ(got.origin[0], 1);
    EXPECT_EQ(got.origin[1], 0);
}

TEST_F(ParseTest, EntityNumbersOutOfOrderComeFromTheirBaselines) {
    // An earlier list with entity 8, so the new full snapshot must not mix with it.
    Full(10, {MakeEntity(8, 1)});
    ServerMessage m;
    m.Op(svc_snapshot);
    MSG_WriteInt32(&m.msg, 0);
    MSG_WriteInt32(&m.msg, 1100);
    MSG_WriteInt8(&m.msg, 0);
    MSG_WriteInt8(&m.msg, 0);
    MSG_WriteInt8(&m.msg, 0);
    MSG_WriteInt8(&m.msg, 0);
    MSG_WritePlayerStateDelta(&m.msg, nullptr, &ps);
    EntityNetState none{};
    // 6 before 2 breaks the ascending order. Both are still taken as new entities, and the list
    // ends up with exactly these two.
    EntityNetState a = MakeEntity(6, 6), b = MakeEntity(2, 2);
    MSG_WriteDeltaEntity(&m.msg, &none, &a, true);
    MSG_WriteDeltaEntity(&m.msg, &none, &b, true);
    MSG_WriteBits(&m.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteSnapSounds(&m.msg, nullptr, 0);
    Parse(m, 11);
    EXPECT_EQ(cl.snap.numEntities, 2);
}

TEST_F(ParseTest, DeltaProblemsDropTheSnapshotAndAskForFullOnes) {
    // In the first row 12 - 1 = 11 was never received. In the second 44 - 34 = 10, but slot 10 was
    // taken over by message 42, since both give 10 under the mask.
    struct Case {
        int fullAt;  // a full snapshot first
        int sequence;
        int distance;
        const char *printed;
    } cases[] = {
        {10, 12, 1, "Delta from invalid frame (not supposed to happen!).\n"},
        // Slot 10 now holds message 42: a delta against 10 is too old.
        {42, 44, 34, "Delta frame too old.\n"},
    };
    for (const Case &c : cases) {
        Full(c.fullAt, {MakeEntity(3)});
        Printed();
        ServerMessage m;
        m.Snapshot(0, 1100, c.distance, 0, ps, {MakeEntity(3)}, &ps, {MakeEntity(3)});
        Parse(m, c.sequence);
        EXPECT_EQ(Printed(), c.printed) << c.sequence;
        // The message is read to its end, but the last good snapshot stays the current one.
        EXPECT_EQ(cl.snap.messageNum, c.fullAt);
    }
    // The client acknowledges message 44 but holds snapshot 42: its moves ask for full ones.
    clc.serverMessageSequence = 44;
    cls.state = CA_IN_GAME;
    // Gives the client a move to send; the request for a full snapshot travels as the kind of move
    // operation.
    cl.cmdNumber = 1;
    peer.Read();
    CL_SendClientPacket();
    std::vector<ClientPacket> sent = peer.Read();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].moveOp, clc_userMoveFull);
}

TEST_F(ParseTest, ParseEntitiesTooOldRefuseTheDelta) {
    Full(10, {MakeEntity(3)});
    // Acts as if a whole ring of entities had been parsed since message 10. The snapshot's record
    // is still valid, but its entities would have been overwritten, so a delta from it is refused.
    cl.parseEntitiesNum += MAX_PARSE_ENTITIES;
    ServerMessage m;
    m.Snapshot(0, 1100, 1, 0, ps, {MakeEntity(3)}, &ps, {MakeEntity(3)});
    Parse(m, 11);
    EXPECT_THAT(Printed(), HasSubstr("Delta parseEntitiesNum too old.\n"));
    EXPECT_EQ(cl.snap.messageNum, 10);
}

TEST_F(ParseTest, AGapInvalidatesTheSkippedSnapshots) {
    // Fills all 32 slots with valid snapshots.
    for (int n = 1; n <= 32; ++n)
        Full(n, {MakeEntity(3)}, 1000 + n);
    // 40 messages after the last one, more than the ring holds, so no older slot may still count
    // as valid. 72 itself goes to slot 8.
    Full(72, {MakeEntity(3)}, 2000);
    int valid = 0;
    for (const ClientSnapshot &s : cl.snapshots)
        valid += s.valid;
    EXPECT_EQ(valid, 1);
    EXPECT_TRUE(cl.snapshots[72 & PACKET_MASK].valid);
}

TEST_F(ParseTest, AnAcknowledgeOutsideTheWindowIsIgnored) {
    for (int i = 0; i < 4; ++i)
        CL_QueueReliableCommand("say x");
    // Four commands are waiting, numbered 1 to 4. 9 was never sent and -70 lies more than 64
    // commands back, so both leave the value at 2. 3 after 4 is taken: the window is measured from
    // the newest command, not from the last acknowledgement.
    struct Case {
        int ack;
        int kept;
    } cases[] = {{2, 2}, {9, 2}, {-70, 2}, {4, 4}, {3, 3}};
    for (const Case &c : cases) {
        ServerMessage m;
        m.Snapshot(c.ack, 1000, 0, 0, ps, {});
        Parse(m, 20);
        EXPECT_EQ(clc.reliableAcknowledge, c.kept) << c.ack;
    }
}

TEST_F(ParseTest, FirstSnapshotStartsTheGameAndRunsTheActiveAction) {
    Cvar_SetForced("activeAction", "set cl_test_done 1");
    // Parsing stores the snapshot; the change to CA_IN_GAME happens in the frame after it.
    Full(20, {}, 5000);
    Frame(10);
    EXPECT_EQ(cls.state, CA_IN_GAME);
    // The delta turns the client's clock into server time: real time plus delta gives 5000 at this
    // moment.
    EXPECT_EQ(cl.serverTimeDelta, 5000 - (cls.realTime));
    // Emptied when it is queued, so the action runs once and not again on the next level.
    EXPECT_STREQ(Cvar_StringValue("activeAction"), "");
    Cbuf_Run(0);
    EXPECT_STREQ(Cvar_StringValue("cl_test_done"), "1");
}

TEST_F(ParseTest, ServerTimeFollowsTheSnapshotsAndNeverGoesBack) {
    Full(20, {}, 5000);
    Frame(10);
    ASSERT_EQ(cls.state, CA_IN_GAME);
    // A nudge of 50 ms asks for an earlier time than the one already reached. The client must hold
    // its time until the clock catches up, not step back.
    Cvar_SetForced("cl_timeNudge", "50");
    int previous = cl.serverTime;
    for (int i = 0; i < 20; ++i) {
        Frame(10);
        EXPECT_GE(cl.serverTime, previous);
        previous = cl.serverTime;
    }
    // A snapshot far ahead resets the delta.
    Full(21, {}, 90000);
    Cvar_SetForced("cl_showTimeDelta", "1");
    Printed();
    Frame(10);
    EXPECT_THAT(Printed(), HasSubstr("<RESET> "));
    EXPECT_EQ(cl.serverTimeDelta, 90000 - cls.realTime);
}

TEST_F(ParseTest, APausedLocalServerHoldsTheServerTimeAcrossTheClockWrap) {
    // The offset is the server's time less the real time as the clocks wrap, so it can lie
    // anywhere in the int range: here a client up 37 days (its real time 12 days past the wrap)
    // plays on a server up 12 days, and the offset lies 30 ms above INT_MIN. The pause moves it
    // down by each frame's length, across INT_MIN.
    cls.realTime = -(1 << 30) - 10;
    Full(20, {}, (1 << 30) + 30);
    Frame(10);
    ASSERT_EQ(cls.state, CA_IN_GAME);
    ASSERT_EQ(cl.serverTimeDelta, INT_MIN + 30);
    const int held = cl.serverTime;
    // Both variables are needed: a pause holds the time only when the server runs in this process.
    Cvar_SetForced("sv_running", "1");
    Cvar_SetForced("paused", "1");
    // Five frames of 10 ms move the offset down by 50: INT_MIN + 30 - 50 lies 20 below INT_MIN and
    // wraps to INT_MAX - 19.
    for (int i = 0; i < 5; ++i)
        Frame(10);
    Cvar_SetForced("paused", "0");
    Frame(10);
    EXPECT_EQ(cl.serverTime, held + 10);  // on from where the pause held it
    EXPECT_EQ(cl.serverTimeDelta, INT_MAX - 19);
}

TEST_F(ParseTest, ASnapshotGoingBackInTimeIsADropError) {
    Full(20, {}, 5000);
    Frame(10);
    Frame(10);
    // The parser accepts the earlier time; the error comes from the next frame, which compares it
    // with the time the client has already used.
    Full(21, {}, 4000);
    EXPECT_EQ(Frame(10), "cl.snap.serverTime < cl.oldFrameServerTime");
}

// Times from the wire are checked as they are read: the client subtracts them from its own.
TEST_F(ParseTest, ASnapshotTimeOutOfRangeIsADropError) {
    // Negative times are refused, and so are those close to INT_MAX, where adding a little to the
    // time would overflow.
    for (int time : {-1, INT_MIN, INT_MAX - 120, INT_MAX}) {
        SCOPED_TRACE(time);
        ServerMessage m;
        m.Snapshot(0, time, 0, 0, ps, {});
        EXPECT_EQ(Dropped([&] { Parse(m, 30); }),
                  "CL_ParseSnapshot: server time " + std::to_string(time) + " out of range");
        // Each refused time dropped the connection, so it is made again for the next one.
        ConnectLoopback(peer);
    }
    Full(31, {}, 0x70000000);  // the last times before a server restarts its clock are taken
    EXPECT_EQ(cl.snap.serverTime, 0x70000000);
}

TEST_F(ParseTest, ScreenTextsReachTheUi) {
    // Static, so the lambdas can reach them without a capture.
    static std::string center;
    static std::string located;
    uiClientSeam.CenterPrint = [](const char *text, float) { center = text; };
    uiClientSeam.LocationPrint = [](int x, int y, const char *text, float) {
        located = std::to_string(x) + "," + std::to_string(y) + " " + text;
    };
    ServerMessage m;
    m.Op(svc_centerprint);
    MSG_WriteString(&m.msg, "Welcome");
    m.Op(svc_locprint);
    // The position comes before the text, x then y, and the result below shows that they are not
    // swapped.
    MSG_WriteInt16(&m.msg, 10);
    MSG_WriteInt16(&m.msg, 20);
    MSG_WriteString(&m.msg, "here");
    Parse(m, 6);
    EXPECT_EQ(center, "Welcome");
    EXPECT_EQ(located, "10,20 here");
}

TEST_F(ParseTest, ShownetTracesTheOperations) {
    Cvar_SetForced("cl_shownet", "3");
    Printed();
    // Entity 3 is in no earlier snapshot, so the trace must name its baseline as the source; a
    // full snapshot shows its delta as -1.
    Full(20, {MakeEntity(3)});
    std::string out = Printed();
    EXPECT_THAT(out, HasSubstr("------------------\n"));
    EXPECT_THAT(out, HasSubstr(":svc_snapshot\n"));
    EXPECT_THAT(out, HasSubstr(":playerstate\n"));
    EXPECT_THAT(out, HasSubstr(":packet entities\n"));
    EXPECT_THAT(out, HasSubstr(":  baseline: 3\n"));
    EXPECT_THAT(out, HasSubstr("   snapshot:20  delta:-1  ping:"));
    EXPECT_THAT(out, HasSubstr(":END OF MESSAGE\n"));
}

}  // namespace
}  // namespace client_test

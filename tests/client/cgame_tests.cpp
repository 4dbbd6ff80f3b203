// The client-game module interface: the import table, snapshots for the module with parents
// first, the other accessors, the server-command filter and errors raised inside module calls.
#include "tests/client/client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace client_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test begins on a loopback connection whose game state has been parsed but which has had no
// snapshot yet. A test feeds its own with Snap and then questions the accessors about it. The
// snapshot behind out is reused from call to call, so check the answer of CL_GetSnapshot before
// reading it.
class CGameTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Model string 1 is named because MakeEntity gives its entities modelindex 1; the report
        // about lost children looks the name up.
        ConnectLoopback(peer, {{0, "\\mapname\\demo1"}, {CFG_CLIENT_MODELS + 1, "models/a.tik"}});
        Printed();
    }
    // The delta distance is 0, so each snapshot is complete in itself and sequence numbers may be
    // skipped. The server time follows the sequence: message 10 carries time 1010.
    void Snap(int sequence, const std::vector<EntityNetState> &entities, int flags = 0) {
        ServerMessage m;
        m.Snapshot(0, 1000 + sequence, 0, flags, ps, entities);
        Parse(m, sequence);
    }
    static EntityNetState Child(int number, int parent) {
        EntityNetState e = MakeEntity(number);
        e.parent = parent;
        return e;
    }
    // Reads numEntities entries and no more, since what lies behind them in the array is not part
    // of the answer.
    std::vector<int> Numbers(const ClientGameSnapshot &s) {
        std::vector<int> out;
        for (int i = 0; i < s.numEntities; ++i)
            out.push_back(s.entities[i].number);
        return out;
    }
    LoopbackPeer peer;
    PlayerNetState ps{};
    std::unique_ptr<ClientGameSnapshot> out = std::make_unique<ClientGameSnapshot>();
};

TEST_F(CGameTest, ImportTableHoldsTheClientsServicesAndRendererCopies) {
    const ClientGameImports &t = module.imports;
    // The table is read as a plain array of pointers, so a slot number is a member's position in
    // the struct. Inserting or moving a member shifts the numbers used below.
    const void *const *slots = reinterpret_cast<const void *const *>(&t);
    for (int null : {0, 88, 116})
        EXPECT_EQ(slots[null], nullptr) << null;
    // The renderer's slots are copies of the client's table, in this order.
    const int rendererSlots[] = {7, 10, 15, 9, 2, 3, 4, 5, 11, 12, 14, 13, 18, 20, 16, 33, 34, 45, 24, 41, 42, 43, 48, 49, 25};
    const void *const *re = reinterpret_cast<const void *const *>(&cls.re);
    // Slot 49 + i must equal the renderer slot listed at i: i = 0 compares slot 49 with renderer
    // slot 7, and i = 24 compares slot 73 with renderer slot 25.
    for (int i = 0; i < 25; ++i) {
        if (i != 21) {  // the swipe end is the client's own empty routine
            EXPECT_EQ(slots[49 + i], re[rendererSlots[i]]) << 49 + i;
        }
    }
    EXPECT_EQ(slots[86], re[35]);
    EXPECT_EQ(slots[93], re[36]);
    // The slots copied from the renderer are left out here because the recording renderer fills in
    // just part of its table, so a correct copy may well be null.
    for (int i = 1; i < 124; ++i) {
        if (i != 88 && i != 116 && (i < 49 || i > 73) && i != 86 && i != 93) {
            EXPECT_NE(slots[i], nullptr) << i;
        }
    }
    // Comparing a few members by name ties the bare slot numbers above to real fields.
    EXPECT_EQ(reinterpret_cast<const void *>(t.RE_RegisterModel), reinterpret_cast<const void *>(cls.re.RegisterModel));
    EXPECT_EQ(reinterpret_cast<const void *>(t.RE_FillRectBlended),
              reinterpret_cast<const void *>(cls.re.FillRectBlended));
    EXPECT_EQ(t.GetSnapshot, CL_GetSnapshot);
}

TEST_F(CGameTest, ParentsComeBeforeTheirChildren) {
    // grandchild 9 -> child 8 -> parent 7, given in that order.
    Snap(10, {Child(7, ENTITYNUM_NONE), Child(8, 7), Child(9, 8)});
    // The list is ascending on the wire; reorder it in the ring so the grandchild comes first.
    EntityNetState *ring = &cl.parseEntities[cl.snap.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
    // The ring now holds 9, 8, 7, so a plain copy in ring order would fail the check below.
    // Indexing up to ring[2] without the mask requires that the snapshot does not start in the
    // last two places of the ring.
    std::swap(ring[0], ring[2]);
    cl.snapshots[10 & PACKET_MASK] = cl.snap;
    ASSERT_EQ(CL_GetSnapshot(10, out.get()), 1);
    EXPECT_EQ(Numbers(*out), (std::vector<int>{7, 8, 9}));
}

// Entities 5, 6 and 7 name parents that are not in the snapshot. Entity 8 comes after them but its
// parent 4 is present, so it must still be delivered: a lost child does not end the ordering.
TEST_F(CGameTest, ChildrenWithoutTheirParentAreLeftOutAndReported) {
    Cvar_SetForced("developer", "1");
    EntityNetState strayModel = Child(6, 500);
    strayModel.modelindex = 60000;  // no configuration string: the report must not ask for one
    Snap(10, {Child(4, ENTITYNUM_NONE), Child(5, 300), strayModel, Child(7, 2000), Child(8, 4)});
    // Throws away what parsing printed, so that the report read below comes from CL_GetSnapshot
    // alone.
    Printed();
    ASSERT_EQ(CL_GetSnapshot(10, out.get()), 1);
    EXPECT_EQ(Numbers(*out), (std::vector<int>{4, 8}));
    std::string report = Printed();
    EXPECT_THAT(report, HasSubstr("CL_GetSnapshot: Not all children could find their parents.\n"));
    // The name is model string 1 from SetUp, and the zeros are the default origin of MakeEntity.
    EXPECT_THAT(report, HasSubstr("entity 5 with parent 300 and model 'models/a.tik' at 0.00 0.00 0.00"));
    EXPECT_THAT(report, HasSubstr("entity 6 with parent 500 and model ''"));
    EXPECT_THAT(report, HasSubstr("entity 7 with parent 2000"));
}

TEST_F(CGameTest, MoreThan256EntitiesAreCutBeforeOrdering) {
    Cvar_SetForced("developer", "1");
    std::vector<EntityNetState> many;
    // Numbers 0 to 299 go in and the first 256 are kept, so the last one kept has index 255 and
    // number 255.
    for (int i = 0; i < 300; ++i)
        many.push_back(MakeEntity(i));
    Snap(10, many);
    Printed();
    ASSERT_EQ(CL_GetSnapshot(10, out.get()), 1);
    EXPECT_EQ(out->numEntities, 256);
    EXPECT_EQ(out->entities[255].number, 255);
    EXPECT_THAT(Printed(), HasSubstr("CL_GetSnapshot: truncated 300 entities to 256\n"));
}

TEST_F(CGameTest, SnapshotsFromBeforeAMapRestartAreRefused) {
    Snap(10, {});
    // Snapshot 10 is a single message older than 11, so age cannot be why it is refused; the two
    // differ in the server count flag.
    Snap(11, {}, SNAPFLAG_SERVERCOUNT);
    EXPECT_EQ(CL_GetSnapshot(11, out.get()), 1);
    EXPECT_EQ(CL_GetSnapshot(10, out.get()), 0);
}

TEST_F(CGameTest, AccessorsRefuseWhatIsGoneAndRaiseForWhatCannotExist) {
    Snap(40, {MakeEntity(1)});
    // No frame has run to build move commands, so the counter is set by hand.
    cl.cmdNumber = 100;
    EXPECT_EQ(Dropped([&] { CL_GetSnapshot(41, out.get()); }), "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum");
    // The drop ended the connection, so the connection, the snapshot and the counter are all set
    // up again for the table.
    ConnectLoopback(peer);
    Snap(40, {MakeEntity(1)});
    cl.cmdNumber = 100;
    EntityNetState state;
    MoveCommand cmd;
    // The calls run while the array is being initialised; the loop afterwards just compares.
    // Snapshot 8 is 40 - 32 and move command 36 is 100 - 64, each a whole ring behind the newest,
    // so its place now belongs to a newer entry.
    struct Case {
        const char *name;
        int answer;
        int expected;
    } cases[] = {
        {"snapshot 32 behind", CL_GetSnapshot(8, out.get()), 0},
        {"snapshot never received", CL_GetSnapshot(39, out.get()), 0},
        {"negative snapshot", CL_GetSnapshot(-5, out.get()), 0},
        {"current snapshot", CL_GetSnapshot(40, out.get()), 1},
        {"negative parse entity", CL_GetParseEntityState(-5, &state), 0},
        {"newest parse entity", CL_GetParseEntityState(cl.parseEntitiesNum - 1, &state), 1},
        {"move command 64 behind", CL_GetUserCmd(36, &cmd), 0},
        {"negative move command", CL_GetUserCmd(-5, &cmd), 0},
        {"newest move command", CL_GetUserCmd(100, &cmd), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.name;
    // The two counters end differently. parseEntitiesNum is one past the newest entity, so asking
    // for that very number raises, while cmdNumber is itself the newest command, so 100 is
    // answered and 101 raises.
    EXPECT_EQ(Dropped([&] { CL_GetParseEntityState(cl.parseEntitiesNum, &state); }),
              "CL_GetParseEntityState: " + std::to_string(cl.parseEntitiesNum) + " >= " +
                  std::to_string(cl.parseEntitiesNum));
    ConnectLoopback(peer);
    cl.cmdNumber = 100;
    EXPECT_EQ(Dropped([&] { CL_GetUserCmd(101, &cmd); }), "CL_GetUserCmd: 101 >= 100");
}

// The counters the module's lookups answer for step round the int range: the server's message and
// command sequences (a game state's, or a demo's, may start anywhere), the parse entity counter
// after 2^31 entities and the move command number after 2^31 frames (both started just below
// INT_MAX here: nothing outside sets them).
TEST_F(CGameTest, LookupsAnswerAcrossTheWrapOfTheirCounters) {
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    // Commands kMax and kMin, snapshots kMax and kMin, parse entities kMax - 1 to kMin and move
    // commands to kMin.
    auto across = [&] {
        ServerMessage gamestate;
        gamestate.Gamestate(kMax - 1, {{0, "\\mapname\\demo1"}, {CFG_CLIENT_SYSTEMINFO, "\\sv_serverid\\77"}});
        Parse(gamestate, kMax - 1);
        // Set after the game state and before the first snapshot, so that entity is stored at kMax
        // - 1. The second snapshot then stores its two at kMax and kMin, which leaves the counter
        // at kMin + 1.
        cl.parseEntitiesNum = kMax - 1;
        ServerMessage first;
        first.Snapshot(0, 1000, 0, 0, ps, {MakeEntity(5)});
        Parse(first, kMax);
        ServerMessage m;
        m.Command(kMax, "first").Command(kMin, "second");
        // A delta distance of 1 from message kMin leads back over the wrap to kMax, the snapshot
        // parsed just before. Entity 5 is unchanged and therefore not in the message, yet the
        // client must store it again beside the new entity 6.
        m.Snapshot(0, 1100, 1, 0, ps, {MakeEntity(5), MakeEntity(6)}, &ps, {MakeEntity(5)});
        Parse(m, kMin);
        // The frame below makes the next move command, which takes the number kMin.
        cl.cmdNumber = kMax;
        Frame();
    };
    across();
    // Subtracts in unsigned arithmetic because signed overflow is undefined: back(kMin, 1) is
    // kMax.
    auto back = [](int n, int steps) {
        return static_cast<int>(static_cast<uint32_t>(n) - static_cast<uint32_t>(steps));
    };
    ASSERT_EQ(cl.snap.messageNum, kMin);
    ASSERT_EQ(cl.parseEntitiesNum, kMin + 1);
    const ClientGameImports &gi = module.imports;
    ASSERT_EQ(gi.LatestMoveCommandNumber(), kMin);
    EntityNetState state;
    MoveCommand cmd;
    auto entity = [&](int index) { return gi.GetParseEntityState(index, &state) ? state.number : -1; };
    auto command = [&](int number) { return gi.GetServerCommand(number) ? std::string(gi.ArgAt(0)) : ""; };
    EXPECT_EQ(entity(kMax - 1), 5);
    EXPECT_EQ(entity(kMax), 5);
    EXPECT_EQ(entity(kMin), 6);
    EXPECT_EQ(entity(back(kMin + 1, MAX_PARSE_ENTITIES)), -1);  // 2048 behind, across the wrap
    EXPECT_EQ(gi.GetSnapshot(kMax, out.get()), 1);
    EXPECT_EQ(gi.GetSnapshot(kMin, out.get()), 1);
    EXPECT_EQ(Numbers(*out), (std::vector<int>{5, 6}));
    EXPECT_EQ(gi.GetSnapshot(back(kMin, PACKET_BACKUP), out.get()), 0);
    EXPECT_EQ(command(kMax), "first");
    EXPECT_EQ(command(kMin), "second");
    EXPECT_EQ(gi.GetUserCmd(kMax, &cmd), 1);
    EXPECT_EQ(gi.GetUserCmd(kMin, &cmd), 1);
    EXPECT_EQ(gi.GetUserCmd(back(kMin, CMD_BACKUP), &cmd), 0);

    // What lies ahead of a counter (half the range round from it counting as ahead) cannot exist.
    struct Refusal {
        // The calls are stored and not run here, since each one raises and has to run under
        // Dropped. Parse entity 1 is exactly 2^31 from the counter kMin + 1, the half-way case
        // that counts as ahead.
        std::function<void()> call;
        std::string error;
    } refusals[] = {
        {[&] { gi.GetParseEntityState(kMin + 1, &state); }, "CL_GetParseEntityState: -2147483647 >= -2147483647"},
        {[&] { gi.GetParseEntityState(1, &state); }, "CL_GetParseEntityState: 1 >= -2147483647"},
        {[&] { gi.GetSnapshot(kMin + 1, out.get()); }, "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum"},
        {[&] { gi.GetServerCommand(kMin + 1); }, "CL_GetServerCommand: requested a command not received"},
        {[&] { gi.GetServerCommand(back(kMin, MAX_RELIABLE)); },
         "CL_GetServerCommand: a reliable command was cycled out"},
        {[&] { gi.GetUserCmd(kMin + 1, &cmd); }, "CL_GetUserCmd: -2147483647 >= -2147483648"},
    };
    for (const Refusal &r : refusals) {
        EXPECT_EQ(Dropped(r.call), r.error);
        ConnectLoopback(peer);  // each drop ends the connection
        across();
    }
}

TEST_F(CGameTest, ServerCommandFilter) {
    static float fade = -1;
    static int menuRefreshes;
    // The counter is static and would otherwise keep its value when the test is repeated in one
    // process.
    menuRefreshes = 0;
    uiClientSeam.RefreshMenus = [] { ++menuRefreshes; };
    // Delivers command n in a message of its own and asks for it at once. Numbers run on from 1
    // because the game state announced command sequence 0.
    auto give = [&](int n, const char *text) {
        ServerMessage m;
        m.Command(n, text);
        Parse(m, 50 + n);
        return CL_GetServerCommand(n);
    };
    (void)fade;
    // An answer of 1 leaves the command to the module, 0 means there is nothing for it to do. The
    // cs row does both: the client stores the string and still passes the command on. The last row
    // must stay last, as its words are checked after the loop.
    struct Case {
        const char *text;
        int answer;
    } cases[] = {
        {"print hello", 1}, {"fadesound 2000", 0}, {"fadesound -5", 0}, {"fadesound nan", 0},
        {"updatemenus", 0}, {"cs 40 models/c.tik", 1}, {"clientLevelShot", 0}, {"other thing", 1},
    };
    int n = 0;
    for (const Case &c : cases)
        EXPECT_EQ(give(++n, c.text), c.answer) << c.text;
    EXPECT_EQ(menuRefreshes, 1);
    EXPECT_STREQ(CL_ConfigString(40), "models/c.tik");
    EXPECT_STREQ(Cmd_ArgAt(0), "other");

    // A mark planted in the move command ring, to show that restart clears it.
    cl.cmds[3].time = 77;
    EXPECT_EQ(give(++n, "restart"), 1);
    EXPECT_EQ(cl.cmds[3].time, 0);

    Cvar_SetForced("sv_running", "1");
    // The same command was answered with 0 in the table; what has changed is sv_running.
    EXPECT_EQ(give(++n, "clientLevelShot"), 1);
    Cvar_SetForced("sv_running", "0");

    EXPECT_EQ(Dropped([&] { CL_GetServerCommand(n + 1); }), "CL_GetServerCommand: requested a command not received");
    ConnectLoopback(peer);
    // Command 36 is 64 behind 100, just too old to be still held.
    clc.serverCommandSequence = 100;
    EXPECT_EQ(Dropped([&] { CL_GetServerCommand(36); }), "CL_GetServerCommand: a reliable command was cycled out");
    ConnectLoopback(peer);
    ServerMessage m;
    m.Command(1, "disconnect");
    Parse(m, 60);
    // Dropped answers "(disconnect)" when the frame was aborted without an error line being
    // printed.
    EXPECT_EQ(Dropped([&] { CL_GetServerCommand(1); }), "(disconnect)");
    EXPECT_EQ(cls.state, CA_OFFLINE);
}

TEST_F(CGameTest, AnErrorInsideAModuleFrameUnloadsItsLibraryAfterUnwinding) {
    Snap(10, {});
    Frame();
    ASSERT_EQ(cls.state, CA_IN_GAME);
    // The error leaves through MDraw, whose Inside guard clears insideCall on the way out. Closing
    // the library before that unwinding had finished would set unloadedInsideCall.
    module.onFrame = [&] {
        ClientGameSnapshot *s = out.get();
        module.imports.GetSnapshot(cl.snap.messageNum + 1, s);  // raises: not received yet
    };
    int unloadsBefore = module.unloads;
    EXPECT_EQ(Frame(), "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum");
    EXPECT_GT(module.unloads, unloadsBefore);
    EXPECT_FALSE(module.unloadedInsideCall);
    EXPECT_EQ(cls.state, CA_OFFLINE);

    // With the hook still in place, a later module frame would raise again.
    module.onFrame = nullptr;
    ConnectLoopback(peer);
    EXPECT_EQ(cls.state, CA_AWAITING_SNAPSHOT);
}

TEST_F(CGameTest, TheStandInUiDrawsTheOverlayInScreenPixelsAfterTheModulesScene) {
    Snap(10, {});
    Frame();
    ASSERT_EQ(cls.state, CA_IN_GAME);
    // Drops what the earlier frame drew, so the order below comes from one UpdateAndDraw.
    renderer.calls.clear();
    uiClientSeam.UpdateAndDraw();
    std::vector<std::string> order;
    for (const std::string &c : renderer.calls)
        if (c == "Set2DWindow" || c.rfind("module ", 0) == 0)
            order.push_back(c);
    // The scene leaves the view's projection set: the overlay needs the screen's window again.
    EXPECT_THAT(order, ::testing::ElementsAre("Set2DWindow", "module frame", "Set2DWindow", "module overlay"));
}

TEST_F(CGameTest, ConsoleCommandsAreOfferedToTheModule) {
    module.consoleAnswer = 1;
    Cmd_SplitArgs("cg_something");
    EXPECT_EQ(CL_CGameConsoleCommand(), 1);
    CL_CloseConnection();
    // The module is still set to answer 1, so this 0 shows that its answer is not used once the
    // connection is closed.
    EXPECT_EQ(CL_CGameConsoleCommand(), 0);
}

TEST_F(CGameTest, AModuleThatCannotBeLoadedIsFatal) {
    CL_CloseConnection();
    module.refuseLoad = true;
    // A fatal error arrives as a runtime_error from ThrowFatal. Dropped catches AbortFrame and
    // would let it through, hence the plain try block.
    try {
        ConnectLoopback(peer);
        FAIL() << "no fatal error";
    } catch (const std::runtime_error &e) {
        EXPECT_THAT(e.what(), HasSubstr("CL_InitCGameImport failed"));
    }
    // The throw cut the error handling short, so the error state, the refusal and the loaded flag
    // are put back by hand before TearDown shuts the client down.
    Com_ResetErrorState();
    module.refuseLoad = false;
    cls.cgameLoaded = false;
}

}  // namespace
}  // namespace client_test

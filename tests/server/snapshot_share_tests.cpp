// Snapshots whose entity deltas are shared between clients: the datagrams every client is sent
// are byte for byte those of encoding each client's snapshot on its own, over a play of moving,
// appearing and hidden entities with clients that acknowledge every frame, lose some of their
// acknowledgements, stay on one old frame, acknowledge nothing, or join late, and with messages
// filled to their end by reliable commands.
#include "core/wire/wire_testing.h"
#include "server/server_testing.h"
#include "tests/server/server_test_fixture.h"
#include "tests/server/test_client.h"

#include "core/wire/delta.h"
#include "core/wire/seam_sys_net.h"
#include "server/sv_entity_deltas.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace server_test;

namespace {

constexpr int CLIENTS = 6;
constexpr int FRAMES = 40;
constexpr int FIRST_BOX = 10, BOXES = 24;

// How a client acknowledges: every frame, two of three, always the first frame it saw (until
// the base is too old), never, or every frame after it joins at frame 12.
enum class Ack { Every, TwoOfThree, Stuck, Never, Late };
constexpr Ack PATTERN[CLIENTS] = {Ack::Every, Ack::TwoOfThree, Ack::Stuck, Ack::Never, Ack::Late, Ack::Every};

struct Played {
    std::vector<std::vector<std::vector<byte>>> datagrams;  // by client, sequenced ones only
    int full = 0, delta = 0;                                 // snapshots the clients decoded
    std::vector<int> vectorHits;                             // the dictionary's hit counts
    std::string printed;
    int markedApart = 0;  // entities two clients were sent with different marks in one frame
};

class SnapshotShareTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        SysNetSeam_Reset();
        TestNet_Install();
        SV_ResetOutOfBand();
        MSG_ResetChangeVectorStats();
        Cvar_Set2("sv_maxclients", "8", true);
        comFrameTime = 5000;
        StartLevel("testmap");
        PlaceBoxes();
    }
    void PlaceBoxes() {
        for (int i = 0; i < BOXES; ++i) {
            vec3_t origin = {float(40 * i), float(16 * (i % 5)), 0}, mins = {-8, -8, 0}, maxs = {8, 8, 8};
            GameEntity *box = PlaceBox(FIRST_BOX + i, origin, mins, maxs);
            box->netState.modelindex = i == 3 ? 0 : 1 + i % 4;  // box 3 has no model until frame 9
            box->netState.frame = i;
        }
        SV_BuildBaselines();
        TakePrinted();
    }
    // The level again on a listen server for the six players, whose snapshot ring holds about ten
    // frames of this play: the stuck client's base goes out of date by the ring, while the
    // states its frame reads from other slots are still there, before it is too old by age.
    void RestartOnListenRing() {
        Cvar_Set2("sv_maxclients", std::to_string(CLIENTS).c_str(), true);
        StartLevel("testmap");
        PlaceBoxes();
        Cvar_Set2("developer", "1", true);
    }
    void TearDown() override {
        ServerTest::TearDown();
        TestNet_Reset();
        SysNetSeam_Reset();
        svShareEntityDeltas = true;
    }

    static GameEntity *Box(int i) { return SV_GameEntityAt(FIRST_BOX + i); }

    // The world's changes of one frame: some boxes move every frame, some every second or third,
    // one turns, one changes an extra byte, one hides for a while and one gains its model.
    static void ChangeWorld(int frame) {
        for (int i = 0; i < BOXES; ++i) {
            GameEntity *e = Box(i);
            if (frame % (1 + i % 3) == 0) {
                e->netState.netorigin[0] = float(40 * i + frame * (i % 7));
                e->netState.netorigin[2] = i % 2 ? 0.5f * frame : float(frame);
            }
        }
        Box(5)->netState.netangles[1] = float(frame * 15 % 360);
        Box(6)->netState.extraBytes[frame % NUM_EXTRA_BYTES] = static_cast<byte>(frame);
        if (frame == 9)
            Box(3)->netState.modelindex = 7;
        if (frame == 15)
            Box(8)->serverFlags |= SVFLAG_HIDDEN;
        if (frame == 22)
            Box(8)->serverFlags &= ~SVFLAG_HIDDEN;
        if (frame == 30)
            Box(9)->active = 0;
    }

    void Join(TestClient &c, int n) {
        ASSERT_TRUE(c.Connect("\\protocol\\1\\rate\\90000\\snaps\\20\\name\\p" + std::to_string(n)));
        c.SendMoves(0);
        c.Pump();
        ASSERT_TRUE(c.gotGamestate) << TakePrinted();
        c.SendMoves(1);
        c.Pump();
    }

    // Reliable commands that fill a client's message to within a few hundred bytes of its end,
    // a little more each frame, so the entity deltas of the later frames meet the room rule.
    static void FillMessage(ClientRecord *client, int frame) {
        std::string filler(1000, 'f');
        for (int remaining = MAX_MSGLEN - 700 + frame * 17; remaining > 14;) {
            int length = std::min(1000, remaining - 14);
            SV_SendServerCommand(client, "print \"%s\"", filler.substr(0, length).c_str());
            remaining -= 14 + length;
        }
    }

    // spread: the players stand 160 units apart along the row of boxes instead of 10.
    Played Play(bool share, bool fill, bool spread = false) {
        svShareEntityDeltas = share;
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < CLIENTS; ++i) {
            // One address each: six challenges from one address in one moment pass its budget.
            std::string address = "127.0.0." + std::to_string(10 + i);
            clients.push_back(std::make_unique<TestClient>(400 + i, address.c_str(), 27960 + i));
            clients.back()->keepDatagrams = true;
        }
        for (int i = 0; i < CLIENTS; ++i)
            if (PATTERN[i] != Ack::Late)
                Join(*clients[i], i);
        for (int frame = 0; frame < FRAMES; ++frame) {
            if (frame == 12)
                for (int i = 0; i < CLIENTS; ++i)
                    if (PATTERN[i] == Ack::Late)
                        Join(*clients[i], i);
            ChangeWorld(frame);
            for (int i = 0; i < CLIENTS; ++i) {
                TestClient &c = *clients[i];
                if (!c.gotGamestate)
                    continue;
                Ack ack = PATTERN[i];
                if (ack == Ack::TwoOfThree && frame % 3 == 2)
                    continue;  // this message is lost on its way
                if (ack == Ack::Stuck && frame == 2) {
                    c.fixedAck = c.lastSequence;
                    c.acknowledge = false;
                }
                if (ack == Ack::Never) {
                    c.fixedAck = 0;
                    c.acknowledge = false;
                }
                G(i)->ps.origin[0] = float((spread ? 160 : 10) * i + frame);
                c.SendMoves(1);
            }
            for (auto &c : clients)
                c->Pump();
            if (fill)
                for (int i = 0; i < CLIENTS; ++i)
                    if (PATTERN[i] == Ack::Every)
                        FillMessage(&svs.clients[i], frame);
            SV_Tick(50);
            for (auto &c : clients)
                c->Pump();
        }
        Played played;
        std::map<std::pair<int, int>, std::set<int>> marks;  // by server time and entity
        for (auto &c : clients)
            for (const DecodedSnapshot &snap : c->snapshots)
                for (const auto &[number, state] : snap.entities)
                    marks[{snap.serverTime, number}].insert(state.renderfx);
        for (const auto &[key, seen] : marks)
            played.markedApart += seen.size() > 1;
        for (auto &c : clients) {
            EXPECT_TRUE(c->parseErrors.empty()) << c->parseErrors[0];
            std::vector<std::vector<byte>> sequenced;
            for (auto &d : c->received)
                if (d.size() < 4 || !(d[0] == 0xff && d[1] == 0xff && d[2] == 0xff && d[3] == 0xff))
                    sequenced.push_back(d);
            played.datagrams.push_back(std::move(sequenced));
            for (const DecodedSnapshot &s : c->snapshots)
                (s.deltaDistance ? played.delta : played.full)++;
        }
        for (const ChangeVector &v : changeVectors)
            played.vectorHits.push_back(v.hits);
        played.printed = TakePrinted();
        return played;
    }

    FakeClient *G(int i) { return &game.clients[i]; }
};

// Plain play, play in which two clients' messages are filled close to their end (some overflow
// and go out empty, some end within the room rule's margin), play on a ring small enough that a
// stuck client's base leaves it, play through the moment the ring's running index is moved
// back (deltas reach over it), and play with a portal and a far cull, so that in one frame the
// same entity is sent unmarked to some clients, seen through the portal to others and seen twice
// to others again (the comparison that finds a state's version is made once for each).
TEST_F(SnapshotShareTest, SharedDeltasSendTheSameDatagramsAsEncodingEachClientAlone) {
    enum Kind { Plain, Filled, SmallRing, Rebase, Portal };
    const char *names[] = {"plain play", "filled messages", "small ring", "ring index moved back", "portal"};
    for (Kind kind : {Plain, Filled, SmallRing, Rebase, Portal}) {
        SCOPED_TRACE(names[kind]);
        bool fill = kind == Filled;
        auto play = [&](bool share) {
            if (kind == SmallRing)
                RestartOnListenRing();
            if (kind == Rebase)
                svs.snapshotRingNext = SNAPSHOT_RING_REBASE - 1000;
            if (kind == Portal) {
                // Box 2 near the first players looks out at the far end of the row; the module
                // keeps each box's centre and radius for the far cull.
                game.imports.SetFarCullDistance(300);
                for (int i = 0; i < BOXES; ++i) {
                    Vec_Copy(Box(i)->position, Box(i)->centroid);
                    Box(i)->radius = 12;
                }
                Box(2)->serverFlags |= SVFLAG_PORTAL;
                Vec_Set(Box(2)->netState.origin2, 560, 0, 0);
            }
            Played played = Play(share, fill, kind == Portal);
            TearDown();
            SetUp();
            return played;
        };
        Played alone = play(false);
        Played shared = play(true);

        // The play covers what sharing must keep apart: full and delta snapshots side by side.
        EXPECT_GT(alone.full, CLIENTS);
        EXPECT_GT(alone.delta, CLIENTS * FRAMES / 2);
        EXPECT_EQ(alone.printed.find("msg overflowed") != std::string::npos, fill);
        EXPECT_EQ(alone.printed.find("out of date entities") != std::string::npos, kind == SmallRing);
        EXPECT_EQ(alone.markedApart > 0, kind == Portal) << alone.markedApart;
        ASSERT_EQ(shared.datagrams.size(), alone.datagrams.size());
        for (size_t c = 0; c < alone.datagrams.size(); ++c) {
            ASSERT_EQ(shared.datagrams[c].size(), alone.datagrams[c].size()) << "client " << c;
            for (size_t d = 0; d < alone.datagrams[c].size(); ++d)
                ASSERT_EQ(shared.datagrams[c][d], alone.datagrams[c][d]) << "client " << c << " datagram " << d;
        }
        EXPECT_EQ(shared.vectorHits, alone.vectorHits) << "the dictionary counts each delta sent";
        EXPECT_EQ(shared.full, alone.full);
        EXPECT_EQ(shared.delta, alone.delta);
        EXPECT_EQ(shared.printed, alone.printed);
    }
}

// The ring's own promise: a slot reads back the state stored in it for as long as a frame that
// holds it is usable (less than a window old), though most slots of a busy frame hold no copy of
// their own. Six clients see the same 26 entities; some change every frame, some every few, some
// never, and a portal marks one differently for two of the clients.
TEST_F(SnapshotShareTest, RingSlotsReadBackTheirStatesUntilTheirFrameIsOutOfDate) {
    int window = svs.snapshotRingWindow;
    SV_SetSnapshotRingWindow(1024);
    SV_ReserveSnapshotRing();
    constexpr int FRAMES_STORED = 120, ENTITIES = 26;
    std::vector<EntityNetState> stored(FRAMES_STORED * CLIENTS * ENTITIES);
    int first = svs.snapshotRingNext;
    for (int frame = 0; frame < FRAMES_STORED; ++frame)
        for (int client = 0; client < CLIENTS; ++client)
            for (int e = 0; e < ENTITIES; ++e) {
                EntityNetState state{};
                state.number = e;
                int period = e % 4 == 3 ? 1000 : 1 + e % 4;
                state.netorigin[0] = float(frame / period);
                state.renderfx = e == 7 && client >= 4 ? 0x400000 : 0;  // seen through a portal
                int index = svs.snapshotRingNext++;
                SV_StoreRingState(index, state);
                stored[index - first] = state;
                for (int back = 1; back < svs.snapshotRingWindow && index - back >= first; back += 37) {
                    const EntityNetState &expected = stored[index - back - first];
                    ASSERT_EQ(std::memcmp(SV_RingState(index - back), &expected, sizeof(expected)), 0)
                        << "slot " << index - back << " read " << back << " slots later";
                }
            }
    SV_SetSnapshotRingWindow(window);
    SV_ReserveSnapshotRing();
}

}  // namespace

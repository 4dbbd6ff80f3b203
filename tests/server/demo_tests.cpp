// The server on the built demo level (demo1) with the stand-in game module and the real collision
// model: what a client in the hall is sent depends on the door between the hall and the gallery,
// whose area portal the module opens and closes.
#include "server/server_testing.h"
#include "tests/server/server_test_fixture.h"
#include "tests/server/test_client.h"

#include "collision/cm_public.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "core/wire/seam_sys_net.h"
#include "core/startup/com_frame.h"
#include "platform/win32/sys_dirs.h"

#include <gmock/gmock.h>

#include <climits>

using namespace server_test;

namespace {

const char *DemoBase() { return OXIL_DEMO_BASE; }
void NoUnload() {}

class DemoTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Sys_FillSysFilesSeam();  // the platform's listing finds the pack
        sysFilesSeam.StartDir = DemoBase;
        Cvar_SetForced("fs_basepath", OXIL_DEMO_BASE);
        FS_Startup("oxil");
        ServerCollision_Reset();
        CM_ClearMap();
        serverGameSeam = {GetGameAPI, NoUnload};
        SysNetSeam_Reset();
        TestNet_Install();
        SV_ResetOutOfBand();
        Cvar_Set2("sv_maxclients", "1", true);
        comFrameTime = 7000;
        try {
            StartLevel("demo1");
        } catch (const std::exception &) {
            FAIL() << "demo1 did not start: " << TakePrinted();
        }
        TakePrinted();
    }
    void TearDown() override {
        ServerTest::TearDown();
        TestNet_Reset();
        SysNetSeam_Reset();
        CM_ClearMap();
        if (FS_IsStarted())
            FS_StopFileSystem();
        SysFilesSeam_Reset();
    }
    // The entity of a class name the module spawned (its class name follows the header and kind).
    int Find(const char *classnameValue, const char *targetnameValue) {
        for (int i = 0; i < sv.moduleEntityCount; ++i) {
            const GameEntity *e = SV_GameEntityAt(i);
            const char *name = reinterpret_cast<const char *>(e + 1) + sizeof(int);
            if (e->active && std::strcmp(name, classnameValue) == 0 && std::strcmp(name + 64, targetnameValue) == 0)
                return i;
        }
        return -1;
    }
    void Frames(TestClient &c, int count, int forward) {
        for (int i = 0; i < count; ++i) {
            c.SendMoves(1, true, forward);
            SV_Tick(50);
            c.Pump();
        }
    }
};

TEST_F(DemoTest, GalleryEntitiesReachTheHallPlayerOnlyThroughTheOpenDoor) {
    int door = Find("func_door", "hall_door");
    int actor = Find("script_model", "actor1");
    ASSERT_GE(door, 0);
    ASSERT_GE(actor, 0);
    const ServerEntity &doorRecord = sv.entities[door];
    ASSERT_NE(doorRecord.area, -1);
    ASSERT_NE(doorRecord.area2, -1);
    ASSERT_EQ(CM_AreasLinked(doorRecord.area, doorRecord.area2), 0);

    TestClient c(321);
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\hall"));
    c.SendMoves(0);
    c.Pump();
    ASSERT_TRUE(c.gotGamestate) << TakePrinted();
    c.SendMoves(1);
    c.Pump();
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);

    // Standing at the start in the hall, the door closed: the gallery's actor is not sent, the
    // door itself (in both areas) is.
    Frames(c, 10, 0);
    ASSERT_FALSE(c.snapshots.empty()) << TakePrinted();
    EXPECT_TRUE(c.snapshots.back().entities.count(0));
    EXPECT_TRUE(c.snapshots.back().entities.count(door));
    EXPECT_FALSE(c.snapshots.back().entities.count(actor));

    // Walking east to the door opens it and its area portal; the actor then arrives.
    bool seen = false;
    for (int i = 0; i < 40 && !seen; ++i) {
        Frames(c, 1, 127);
        seen = c.snapshots.back().entities.count(actor) != 0;
    }
    EXPECT_TRUE(seen);
    EXPECT_GT(c.snapshots.back().entities[0].netorigin[0], 400.0f);  // the player's own entity moved
    EXPECT_EQ(CM_AreasLinked(doorRecord.area, doorRecord.area2), 1);
    EXPECT_FLOAT_EQ(c.snapshots.back().entities[actor].netorigin[0], 900.0f);

    // Back at the far wall the door shuts behind its wait and the actor is removed again.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        Frames(c, 1, i < 30 ? -127 : 0);
        gone = CM_AreasLinked(doorRecord.area, doorRecord.area2) == 0 && !c.snapshots.back().entities.count(actor);
    }
    EXPECT_TRUE(gone);
    // The walk back ended against the hall's west wall (its face at x 0, the player 16 wide).
    EXPECT_NEAR(c.snapshots.back().entities[0].netorigin[0], 16.0f, 1.0f);
    EXPECT_TRUE(c.parseErrors.empty()) << c.parseErrors[0];
}


// A player walked forward into one of the arch's legs (their feet at x 720 and 840, rising almost
// straight up) is stopped at the foot: it never climbs the leg, never stands higher than a step
// above the floor and never ends inside the patch, whatever the command length and where along
// the leg it meets.
TEST_F(DemoTest, ForwardWalkIntoTheArchLegStaysOnTheFloor) {
    struct Case {
        float x, y;
        int msec;
        float yaw;   // 0 east into the west leg, 180 west into the east leg
        float foot;  // the leg's foot along x
    };
    const Case cases[] = {
        {128, 256, 50, 0, 720},  // from the spawn point, through the door
        {600, 256, 8, 0, 720},   {600, 256, 16, 0, 720}, {600, 256, 33, 0, 720}, {600, 256, 100, 0, 720},
        {600, 210, 50, 0, 720},  {600, 305, 50, 0, 720}, {690, 230, 25, 0, 720}, {690, 280, 200, 0, 720},
        {1000, 256, 16, 180, 840}, {1000, 300, 50, 180, 840},
    };
    constexpr float STEP = 18.0f;
    const vec3_t mins = {-16, -16, 0}, maxs = {16, 16, 56};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.x << " " << c.y << " yaw " << c.yaw << ", " << c.msec
                                        << " ms commands");
        ClientRecord *record = &svs.clients[0];
        record->state = CS_ACTIVE;
        record->address.type = ADDR_LOOPBACK;
        record->gentity = SV_GameEntityAt(0);
        MoveCommand command{};
        command.time = svs.time;
        gameExports->ClientBegin(record->gentity, &command);
        auto *ps = static_cast<PlayerNetState *>(record->gentity->clientRecord);
        ps->origin[0] = c.x;
        ps->origin[1] = c.y;
        ps->origin[2] = 1;  // falls the last unit onto the floor
        const float toward = c.yaw == 0 ? 1.0f : -1.0f;
        float highest = 0, nearest = -1e9f;  // nearest: the furthest reach toward the leg's foot
        bool insideSolid = false;
        for (int t = 0; t < 6000; t += c.msec) {
            command.time += c.msec;
            command.moveForward = 127;
            command.aimAngles[1] = static_cast<int16_t>(static_cast<int>(c.yaw * 65536.0f / 360.0f) & 0xffff);
            gameExports->ClientThink(record->gentity, &command);
            SV_CheckGameError();
            SV_Tick(c.msec);
            highest = std::max(highest, ps->origin[2]);
            nearest = std::max(nearest, toward * (ps->origin[0] - c.foot));
            TraceResult tr;
            SV_TraceBox(&tr, ps->origin, mins, maxs, ps->origin, 0, 1, 0);
            insideSolid = insideSolid || tr.startsolid || tr.allsolid;
        }
        EXPECT_LE(highest, STEP);
        EXPECT_FALSE(insideSolid);
        EXPECT_GT(nearest, -40.0f);  // it reached the leg
        EXPECT_LT(nearest, 0.0f);    // and never passed its foot
        gameExports->ClientDisconnect(record->gentity);
        record->state = CS_FREE;
    }
}

// Move command times are the client's to choose: the extremes reach the module held near the
// server's clock, so a time of INT_MIN is no overflow and a time near INT_MAX does not freeze the
// player until the clock gets there.
TEST_F(DemoTest, ClientCommandTimesAreHeldNearTheServerClock) {
    TestClient c(321);
    ASSERT_TRUE(c.Connect("\\protocol\\1\\name\\hall"));
    c.SendMoves(0);
    c.Pump();
    c.moveTime = svs.time;
    c.SendMoves(1);
    c.Pump();
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
    Frames(c, 20, 0);
    const auto *ps = static_cast<const PlayerNetState *>(svs.clients[0].gentity->clientRecord);
    for (int wild : {INT_MIN, INT_MAX - 50}) {
        SCOPED_TRACE(wild);
        c.moveTime = wild;
        c.SendMoves(1, true, 127);
        c.Pump();
        EXPECT_GE(svs.clients[0].lastMove.time, svs.time - MAX_COMMAND_LAG_MSEC);
        EXPECT_LE(svs.clients[0].lastMove.time, svs.time + MAX_COMMAND_LEAD_MSEC);
        // Back on the server's clock, the player walks again within the lead (west, so that
        // the walk does not end at the arch).
        float before = ps->origin[0];
        c.moveTime = svs.time;
        Frames(c, 2 * MAX_COMMAND_LEAD_MSEC / 50, -127);
        EXPECT_LT(ps->origin[0], before - 50.0f);
    }
}

}  // namespace

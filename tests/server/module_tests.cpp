// The stand-in game module driven by the server in-process, on a two-room map with a door built
// by the map builder and loaded by the collision model.
#include "tests/server/server_test_fixture.h"

#include "collision/cm_public.h"
#include "core/files/files.h"
#include "core/startup/com_startup.h"
#include "core/seams/seam_sys_files.h"
#include "modules/game/g_local.h"
#include "tools/fixtures.h"
#include "tests/support/full_disk.h"
#include "tests/support/scratch_dir.h"

#include <gmock/gmock.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace server_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string baseDir;
const char *StartDir() { return baseDir.c_str(); }
void MakeDir(const char *path) { mkdir(path, 0777); }
void NoUnload() {}

class ModuleTest : public ServerTest {
protected:
    test_support::ScratchDir scratch;
    void SetUp() override {
        ServerTest::SetUp();
        baseDir = scratch.str();
        ASSERT_FALSE(baseDir.empty());
        std::filesystem::create_directories(baseDir + "/oxil/maps");
        std::ofstream(baseDir + "/oxil/default.cfg") << "// defaults\n";
        tools::fixtures::WriteMapFile(tools::fixtures::TwoRoomsAndDoor(), baseDir + "/oxil/maps/rooms.bsp");
        SysFilesSeam_Reset();
        sysFilesSeam.StartDir = StartDir;
        sysFilesSeam.MakeDir = MakeDir;
        Cvar_SetForced("fs_basepath", baseDir.c_str());
        FS_Startup("oxil");
        ServerCollision_Reset();
        CM_ClearMap();
        serverGameSeam = {GetGameAPI, NoUnload};
        Cvar_Set2("sv_maxclients", maxClients, true);
        StartLevel("rooms");
    }
    void TearDown() override {
        ServerTest::TearDown();
        CM_ClearMap();
        if (FS_IsStarted())
            FS_StopFileSystem();
        SysFilesSeam_Reset();
    }

    // Puts a client in slot n into the game.
    GameEntity *Join(int n) {
        ClientRecord *client = &svs.clients[n];
        client->state = CS_ACTIVE;
        client->address.type = ADDR_LOOPBACK;
        client->gentity = SV_GameEntityAt(n);
        command = MoveCommand{};
        command.time = svs.time;
        gameExports->ClientBegin(client->gentity, &command);
        SV_CheckGameError();
        return client->gentity;
    }
    // Sends move commands of 50 ms for the given time, running a server frame after each.
    void Move(GameEntity *player, int msec, int forward, float yaw) {
        for (int t = 0; t < msec; t += 50) {
            command.time += 50;
            command.moveForward = static_cast<int8_t>(forward);
            command.aimAngles[1] = static_cast<int16_t>(static_cast<int>(yaw * 65536.0f / 360.0f) & 0xffff);
            gameExports->ClientThink(player, &command);
            SV_CheckGameError();
            SV_Tick(50);
        }
    }
    const PlayerNetState &State(const GameEntity *player) {
        return *static_cast<const PlayerNetState *>(player->clientRecord);
    }
    GameEntity *Find(const char *classnameValue) {
        for (int i = 0; i < sv.moduleEntityCount; ++i) {
            GameEntity *e = SV_GameEntityAt(i);
            // The module's class name follows the header and its kind.
            const char *name = reinterpret_cast<const char *>(e + 1) + sizeof(int);
            if (e->active && std::strcmp(name, classnameValue) == 0)
                return e;
        }
        return nullptr;
    }
    int Count(const char *classnameValue) {
        int n = 0;
        for (int i = 0; i < sv.moduleEntityCount; ++i) {
            GameEntity *e = SV_GameEntityAt(i);
            const char *name = reinterpret_cast<const char *>(e + 1) + sizeof(int);
            n += e->active && std::strcmp(name, classnameValue) == 0;
        }
        return n;
    }
    MoveCommand command{};
    const char *maxClients = "2";
};

TEST_F(ModuleTest, SpawnsTheLevelAndLinksTheDoorBetweenTwoAreas) {
    GameEntity *door = Find("func_door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->inWorld, 1);
    EXPECT_EQ(door->isBrushModel, 1);
    EXPECT_EQ(door->netState.modelindex, 1);
    EXPECT_EQ(door->solidType, SOLIDTYPE_BSP);
    const ServerEntity &s = sv.entities[door->netState.number];
    EXPECT_NE(s.area, -1);
    EXPECT_NE(s.area2, -1);
    EXPECT_EQ(CM_AreasLinked(s.area, s.area2), 0);  // a closed door closes its portal
    ASSERT_NE(Find("info_player_start"), nullptr);
    TakePrinted();
    Run("entitylist");
    EXPECT_THAT(TakePrinted(), HasSubstr("func_door        door1"));
}

TEST_F(ModuleTest, PlayerFallsToTheFloorAndIsStoppedByWalls) {
    GameEntity *player = Join(0);
    EXPECT_EQ(State(player).stats[0], 100);
    EXPECT_FLOAT_EQ(State(player).origin[2], 32.0f);
    Move(player, 1000, 0, 0);
    EXPECT_NEAR(State(player).origin[2], 0.0f, 0.25f);
    EXPECT_EQ(State(player).stats[0], 100);  // a short fall does not hurt
    // Walking west for two seconds ends against the wall at x 0 (the box is 16 wide each side).
    Move(player, 2000, 127, 180);
    EXPECT_NEAR(State(player).origin[0], 16.0f, 0.5f);
    EXPECT_NEAR(State(player).origin[1], 128.0f, 0.5f);
    EXPECT_EQ(player->inWorld, 1);
    EXPECT_FLOAT_EQ(player->position[0], State(player).origin[0]);
}

TEST_F(ModuleTest, MoveDownCrouchesAndStandsUpAgain) {
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    struct Step {
        int up;
        int viewheight;
        float top;
    };
    const Step steps[] = {{-127, 24, 32}, {-127, 24, 32}, {0, 48, 56}, {127, 48, 56}, {-64, 24, 32}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.up);
        command.moveUp = static_cast<int8_t>(step.up);
        Move(player, 50, 0, 0);
        EXPECT_EQ(State(player).viewheight, step.viewheight);
        EXPECT_FLOAT_EQ(player->boundsMax[2], step.top);
        EXPECT_FLOAT_EQ(player->worldMax[2] - State(player).origin[2], step.top + 1.0f);  // linked so
    }
}

// A crouched player passes under a slab too low to stand under, and stays crouched beneath it
// when the move down is let go; out from under it (on through the door) it stands up again.
TEST_F(ModuleTest, CrouchedPlayerPassesUnderALowSlabAndStandsUpBeyondIt) {
    tools::Scene scene = tools::fixtures::TwoRoomsAndDoor();
    scene.AddBox({160, 0, 40}, {200, 256, 128}, tools::fixtures::WALL_SHADER);  // 40 units over the floor
    tools::fixtures::WriteMapFile(scene, baseDir + "/oxil/maps/low.bsp");
    StartLevel("low");
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    Move(player, 1000, 127, 0);
    EXPECT_NEAR(State(player).origin[0], 144.0f, 0.5f);  // standing, stopped by the slab's face
    command.moveUp = -127;
    Move(player, 200, 127, 0);
    EXPECT_GT(State(player).origin[0], 160.0f);  // crouched, under it
    command.moveUp = 0;
    Move(player, 50, 0, 0);
    EXPECT_EQ(State(player).viewheight, 24);  // no room to stand
    Move(player, 1000, 127, 0);
    EXPECT_GT(State(player).origin[0], 216.0f);  // past the slab (its far face at 200, the box 16 wide)
    EXPECT_EQ(State(player).viewheight, 48);
    EXPECT_FLOAT_EQ(player->boundsMax[2], 56.0f);
}

// A command time far before the last one (INT_MIN) is ignored, not subtracted into an overflow;
// the next ordinary command moves the player.
TEST_F(ModuleTest, ExtremeCommandTimesAreClamped) {
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    MoveCommand wild = command;
    wild.moveForward = 127;
    for (int time : {INT_MIN, INT_MIN + 1}) {
        wild.time = time;
        gameExports->ClientThink(player, &wild);
        SV_CheckGameError();
    }
    EXPECT_NEAR(State(player).origin[0], 128.0f, 0.5f);
    Move(player, 500, 127, 0);
    EXPECT_GT(State(player).origin[0], 200.0f);
}

TEST_F(ModuleTest, DoorOpensItsPortalForANearbyPlayerAndClosesItAgain) {
    GameEntity *door = Find("func_door");
    ASSERT_NE(door, nullptr);
    const ServerEntity &s = sv.entities[door->netState.number];
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    // Walk east towards the door at x 256.
    Move(player, 600, 127, 0);
    EXPECT_EQ(CM_AreasLinked(s.area, s.area2), 1);
    Move(player, 1500, 0, 0);
    EXPECT_GT(door->position[2], 80.0f);  // slid up by its height less the lip
    // Walk away; after its wait the door comes down and closes the portal.
    Move(player, 1000, 127, 180);
    Move(player, 6000, 0, 0);
    EXPECT_FLOAT_EQ(door->position[2], 0.0f);
    EXPECT_EQ(CM_AreasLinked(s.area, s.area2), 0);
}

// A door whose record asks for an endless speed and wait still opens, and its wait is held to a
// range whose milliseconds fit (the conversion of 1e30 seconds would overflow).
TEST_F(ModuleTest, DoorWithHostileSpeedAndWaitOpensWithinRange) {
    struct Case {
        const char *speed, *wait;
        bool staysOpen;  // a wait below zero is none: the door comes down at once
    } cases[] = {{"1e30", "1e30", true}, {"nan", "nan", true}, {"-inf", "-5", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        tools::Scene scene = tools::fixtures::TwoRoomsAndDoor();
        scene.doors[0].keys.push_back({"speed", c.speed});
        scene.doors[0].keys.push_back({"wait", c.wait});
        tools::fixtures::WriteMapFile(scene, baseDir + "/oxil/maps/hostile.bsp");
        StartLevel("hostile");
        GameEntity *door = Find("func_door");
        ASSERT_NE(door, nullptr);
        GameEntity *player = Join(0);
        Move(player, 1000, 0, 0);
        Move(player, 600, 127, 0);
        Move(player, 1500, 0, 0);
        if (c.staysOpen) {
            EXPECT_GT(door->position[2], 80.0f);
        }
        EXPECT_TRUE(std::isfinite(door->position[2]));
        const game::Entity &ent = game::entities[door->netState.number];
        EXPECT_TRUE(std::isfinite(ent.speed) && ent.speed > 0);
        EXPECT_GE(ent.doorTimer, 0);
        EXPECT_LE(ent.doorTimer, 3600 * 1000);
    }
}

TEST_F(ModuleTest, ClientCommandsAnswerThroughReliableCommands) {
    GameEntity *player = Join(0);
    Cmd_SplitArgs("health");
    gameExports->ClientCommand(player);
    ClientRecord *client = &svs.clients[0];
    EXPECT_STREQ(client->reliableCommands[client->reliableSequence & 63], "print \"health 100\n\"");
    Cmd_SplitArgs("kill");
    gameExports->ClientCommand(player);
    EXPECT_EQ(State(player).stats[0], 100);  // respawned at full health
    EXPECT_FLOAT_EQ(State(player).origin[2], 32.0f);
}

TEST_F(ModuleTest, LevelAndPersistentFilesRoundTrip) {
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    Move(player, 500, 127, 90);
    float y = State(player).origin[1];
    gameExports->WriteLevel("save/test.sav", 0);
    gameExports->WritePersistent("save/test.spv");
    SV_CheckGameError();
    EXPECT_EQ(gameExports->LevelFileValid("save/test.sav"), 1);
    EXPECT_EQ(gameExports->LevelFileValid("save/test.spv"), 0);  // another kind of file
    EXPECT_EQ(gameExports->LevelFileValid("save/none.sav"), 0);
    Move(player, 500, 127, 270);
    EXPECT_NE(State(player).origin[1], y);
    EXPECT_EQ(gameExports->ReadLevel("save/test.sav"), 1);
    EXPECT_FLOAT_EQ(State(player).origin[1], y);
    EXPECT_FLOAT_EQ(player->position[1], y);
    EXPECT_EQ(gameExports->ReadPersistent("save/test.spv"), 1);

    FS_WriteFile("save/bad.sav", "OXGL\x01", 5);  // truncated
    EXPECT_EQ(gameExports->ReadLevel("save/bad.sav"), 0);
}

}  // namespace

namespace {

TEST_F(ModuleTest, SavedGameIsWrittenAndStartsTheLevelAgain) {
    GameEntity *door = Find("func_door");
    ASSERT_NE(door, nullptr);
    const ServerEntity &s = sv.entities[door->netState.number];
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    Move(player, 600, 127, 0);  // to the door, which opens its portal
    ASSERT_EQ(CM_AreasLinked(s.area, s.area2), 1);
    float x = State(player).origin[0];
    SV_SetConfigstring(CFG_SAVE_COMMENT, "Two rooms");
    TakePrinted();
    Run("savegame first");
    EXPECT_THAT(TakePrinted(), HasSubstr("Done.\n"));
    for (const char *ext : {"ssv", "sav"})
        EXPECT_GE(FS_ReadFile(Com_SaveGamePath("first", ext), nullptr, true), 0) << ext;
    void *header = nullptr;
    EXPECT_GT(FS_ReadFile(Com_SaveGamePath("first", "ssv"), &header, true), 200);  // the portal state follows
    EXPECT_STREQ(static_cast<const char *>(header) + 8, "Two rooms");
    EXPECT_STREQ(static_cast<const char *>(header) + 72, "rooms");
    EXPECT_STREQ(static_cast<const char *>(header) + 136, "first");
    FS_FreeFile(header);
    // Away from the door it closes; loading the save brings both the player and the portal back.
    Move(player, 1000, 127, 180);
    Move(player, 6000, 0, 0);
    ASSERT_EQ(CM_AreasLinked(s.area, s.area2), 0);
    (void)x;
    TakePrinted();
    Run("loadbrokengame first");
    EXPECT_THAT(TakePrinted(), HasSubstr("Loading broken game...first\n"));
    EXPECT_EQ(sv.state, SERVER_RUNNING);
    EXPECT_STREQ(svCurrentMap, "rooms");
}

TEST_F(ModuleTest, LoadedGameKeepsALoopingSpeakerInTheWorld) {
    // A speaker is neither solid nor drawn: only its looping sound makes it part of the world.
    tools::Scene scene = tools::fixtures::TwoRoomsAndDoor();
    scene.AddEntity({{"classname", "info_hum"}, {"origin", "400 128 64"}, {"loopsound", "sound/level/hum.wav"}});
    tools::fixtures::WriteMapFile(scene, baseDir + "/oxil/maps/hum.bsp");
    StartLevel("hum");
    GameEntity *speaker = Find("info_hum");
    ASSERT_NE(speaker, nullptr);
    ASSERT_TRUE(speaker->inWorld);
    Join(0);
    Move(SV_GameEntityAt(0), 500, 0, 0);
    Run("savegame hum");
    // The sound names of the level start before the load are not those of the loaded level.
    StartLevel("rooms");
    Run("loadbrokengame hum");
    ASSERT_STREQ(svCurrentMap, "hum");
    speaker = Find("info_hum");
    ASSERT_NE(speaker, nullptr);
    EXPECT_TRUE(speaker->inWorld);
    ASSERT_GT(speaker->netState.loopSound, 0);
    EXPECT_STREQ(SV_GetConfigstring(416 + speaker->netState.loopSound), "sound/level/hum.wav");
}

TEST_F(ModuleTest, SaveAndLoadRefusalsWriteNothing) {
    struct Case {
        const char *setup;
        const char *command;
        const char *message;
    } cases[] = {
        {"", "savegame dead", "Can't savegame when dead\n"},
        {"deathmatch 1", "savegame dm", "Can't savegame in a deathmatch\n"},
        {"", "loadbrokengame ../x", "Bad savedir.\n"},
        {"", "loadbrokengame missing", "Couldn't read"},
    };
    for (const Case &c : cases) {
        Cvar_Set2("deathmatch", "0", true);
        if (c.setup[0])
            Run(c.setup);
        TakePrinted();
        Run(c.command);
        EXPECT_THAT(TakePrinted(), HasSubstr(c.message)) << c.command;
        EXPECT_LT(FS_ReadFile(Com_SaveGamePath("dead", "ssv"), nullptr, true), 0);
        EXPECT_LT(FS_ReadFile(Com_SaveGamePath("dm", "ssv"), nullptr, true), 0);
    }
}

TEST_F(ModuleTest, SaveNameTooLongIsRefusedNotCut) {
    // A cut name would report success for a save that the same name can never load.
    Join(0);
    Move(SV_GameEntityAt(0), 500, 0, 0);
    const std::string fits(63, 'd');
    TakePrinted();
    Run(("savegame " + fits + "x").c_str());
    EXPECT_THAT(TakePrinted(), Not(HasSubstr("Done.\n")));
    EXPECT_LT(FS_ReadFile(Com_SaveGamePath(fits.c_str(), "ssv"), nullptr, true), 0);
    Run(("savegame " + fits).c_str());
    EXPECT_THAT(TakePrinted(), HasSubstr("Done.\n"));
    Run(("loadbrokengame " + fits).c_str());
    std::string printed = TakePrinted();
    EXPECT_THAT(printed, Not(HasSubstr("Bad savedir.")));
    EXPECT_THAT(printed, Not(HasSubstr("Couldn't read")));
}

TEST_F(ModuleTest, AutomaticSavesTakeTheNextFreeNumber) {
    Join(0);
    Move(SV_GameEntityAt(0), 500, 0, 0);
    Run("autosavegame");
    Run("autosavegame");
    EXPECT_GE(FS_ReadFile(Com_SaveGamePath("rooms0000", "ssv"), nullptr, true), 0);
    EXPECT_GE(FS_ReadFile(Com_SaveGamePath("rooms0001", "ssv"), nullptr, true), 0);
    void *header = nullptr;
    ASSERT_GE(FS_ReadFile(Com_SaveGamePath("rooms0000", "ssv"), &header, true), 200);
    EXPECT_EQ(std::string(static_cast<const char *>(header) + 8).rfind("Starting ", 0), 0u);
    FS_FreeFile(header);
}

}  // namespace

namespace {

// A single-player server, where loadgame is allowed.
class SaveTest : public ModuleTest {
protected:
    SaveTest() { maxClients = "1"; }
};

TEST_F(SaveTest, LoadedGameBringsBackThePlayerTheDoorAndThePortal) {
    tools::fixtures::WriteMapFile(tools::fixtures::TwoRoomsAndDoor(), baseDir + "/oxil/maps/other.bsp");
    struct Case {
        const char *name;
        const char *before;  // what runs between changing the state and loading
        bool fullReload;
    } cases[] = {
        {"same level", "", false},
        {"from another level", "map other", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartLevel("rooms");
        GameEntity *player = Join(0);
        Move(player, 1000, 0, 0);
        Move(player, 600, 127, 0);  // to the door, which opens
        Move(player, 1500, 0, 0);
        GameEntity *door = Find("func_door");
        ASSERT_NE(door, nullptr);
        int doorNumber = door->netState.number;
        ASSERT_GT(door->position[2], 80.0f);
        const float savedX = State(player).origin[0], savedY = State(player).origin[1];
        const float savedDoor = door->position[2];
        const int savedTime = svs.time;
        Run("savegame first");

        // Walk back; the door comes down and closes its portal.
        Move(player, 1000, 127, 180);
        Move(player, 6000, 0, 0);
        ASSERT_FLOAT_EQ(door->position[2], 0.0f);
        ASSERT_NE(State(player).origin[0], savedX);
        if (c.before[0])
            Run(c.before);
        TakePrinted();
        const int toggleBefore = svs.levelToggleBit;
        Run("loadgame first");
        // The server time went back: the client must see the level toggle change, or it takes the
        // older snapshot time for an error.
        EXPECT_EQ(svs.levelToggleBit ^ toggleBefore, SNAP_LEVEL_TOGGLE);
        EXPECT_THAT(TakePrinted(), HasSubstr("Loading game...first\n"));
        ASSERT_EQ(sv.state, SERVER_RUNNING);
        EXPECT_STREQ(svCurrentMap, "rooms");
        EXPECT_EQ(svs.time, savedTime);
        ClientRecord *client = &svs.clients[0];
        if (c.fullReload) {
            // The client is sent the gamestate again and enters with its first move.
            ASSERT_EQ(client->state, CS_CONNECTED);
            client->state = CS_PRIMED;
            command.time = svs.time;
            SV_ActivateClient(client, &command);
        }
        ASSERT_EQ(client->state, CS_ACTIVE);
        EXPECT_LE(client->nextSnapshotTime, svs.time + 500)
            << "snapshots resume within half a second, not after the time played since the save";
        player = SV_GameEntityAt(0);
        door = SV_GameEntityAt(doorNumber);
        EXPECT_EQ(Count("func_door"), 1);
        EXPECT_FLOAT_EQ(State(player).origin[0], savedX);
        EXPECT_FLOAT_EQ(State(player).origin[1], savedY);
        EXPECT_FLOAT_EQ(player->position[0], savedX);
        EXPECT_EQ(player->inWorld, 1);
        EXPECT_EQ(State(player).stats[0], 100);
        EXPECT_FLOAT_EQ(door->position[2], savedDoor);
        EXPECT_EQ(door->isBrushModel, 1);
        const ServerEntity &s = sv.entities[doorNumber];
        EXPECT_EQ(CM_AreasLinked(s.area, s.area2), 1);
        // The loaded level goes on: away from the player the open door's wait runs out and it
        // closes its portal.
        Move(player, 1000, 127, 180);
        Move(player, 6000, 0, 0);
        EXPECT_FLOAT_EQ(door->position[2], 0.0f);
        EXPECT_EQ(CM_AreasLinked(s.area, s.area2), 0);
    }
}

using test_support::FullDisk;

std::string SaveFileBytes(const char *name, const char *extension) {
    std::ifstream in(baseDir + "/oxil/" + Com_SaveGamePath(name, extension), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where a save's file waits before the save is committed.
std::string PendingPath(const char *name, const char *extension) {
    std::string path = Com_SaveGamePath(name, extension);
    return baseDir + "/oxil/save/pending/" + path.substr(path.rfind('/') + 1);
}

// A save that cannot be written whole says so instead of "Done." and leaves the old save of that
// name as it was (no file cut short, no temporary left behind); the old save still loads.
TEST_F(SaveTest, SaveOnAFullDiskKeepsTheOldSave) {
    struct Case {
        rlim_t room;
        const char *failed;  // the file the failure names
    } cases[] = {
        {0, "spv"},    // not even the persistent copy fits
        {64, "sav"},   // the persistent copy fits, the level file does not
        {1024, "sav"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.room);
        StartLevel("rooms");
        GameEntity *player = Join(0);
        Move(player, 1000, 0, 0);
        ASSERT_TRUE(SV_ArchivePersistantFile(false));  // what a level change carries on
        TakePrinted();
        Run("savegame s1");
        ASSERT_THAT(TakePrinted(), HasSubstr("Done.\n"));
        const float savedX = State(player).origin[0];
        std::string old[3];
        const char *extensions[3] = {"ssv", "sav", "spv"};
        for (int i = 0; i < 3; ++i) {
            old[i] = SaveFileBytes("s1", extensions[i]);
            ASSERT_FALSE(old[i].empty()) << extensions[i];
        }

        Move(player, 600, 127, 0);
        ASSERT_NE(State(player).origin[0], savedX);
        {
            FullDisk full(c.room);
            Run("savegame s1");
        }
        std::string printed = TakePrinted();
        EXPECT_THAT(printed, HasSubstr(std::string("Couldn't write ") + Com_SaveGamePath("s1", c.failed) + "\n"));
        EXPECT_THAT(printed, Not(HasSubstr("Done.")));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(SaveFileBytes("s1", extensions[i]), old[i]) << extensions[i];
            EXPECT_FALSE(std::filesystem::exists(PendingPath("s1", extensions[i]))) << extensions[i];
        }
        Run("loadgame s1");
        ASSERT_EQ(sv.state, SERVER_RUNNING);
        EXPECT_FLOAT_EQ(State(SV_GameEntityAt(0)).origin[0], savedX);
    }
}

void PutSaveFile(const char *name, const char *extension, const std::string &bytes) {
    std::ofstream(baseDir + "/oxil/" + Com_SaveGamePath(name, extension), std::ios::binary | std::ios::trunc) << bytes;
}

// A level file that is cut short, cut to nothing or longer than its records is reported as
// damaged when loaded, instead of starting the map afresh.
TEST_F(SaveTest, LoadingADamagedSaveSaysSo) {
    Join(0);
    Move(SV_GameEntityAt(0), 500, 0, 0);
    Run("savegame s1");
    const std::string whole = SaveFileBytes("s1", "sav");
    ASSERT_GT(whole.size(), 100u);
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"cut to nothing", ""},
        {"cut by one byte", whole.substr(0, whole.size() - 1)},
        {"cut after its header", whole.substr(0, 36)},
        {"a byte too many", whole + "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PutSaveFile("s1", "sav", c.bytes);
        TakePrinted();
        Run("loadgame s1");
        EXPECT_THAT(TakePrinted(), HasSubstr("Loading game...s1\nSavegame s1 is damaged.\n"));
    }
}

// A save is one unit: a set whose level or persistent file belongs to another save (a kill between
// the renames of a save) is refused, and the whole saves beside it still load.
TEST_F(SaveTest, MixedSaveIsRefusedAndWholeSavesLoad) {
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    ASSERT_TRUE(SV_ArchivePersistantFile(false));  // a persistent file to copy into each save
    Run("savegame old");
    const float oldX = State(player).origin[0];
    Move(player, 600, 127, 0);
    const float newX = State(player).origin[0];
    ASSERT_NE(newX, oldX);
    Run("savegame new");
    const std::string oldFiles[2] = {SaveFileBytes("old", "sav"), SaveFileBytes("old", "spv")};
    struct Case {
        const char *name;
        const char *extension;
        bool remove;
    } cases[] = {
        {"the new level file beside the old server file", "sav", false},
        {"the persistent file of another save", "spv", false},
        {"no persistent file where the save had one", "spv", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PutSaveFile("old", "sav", oldFiles[0]);
        PutSaveFile("old", "spv", oldFiles[1]);
        if (c.remove)
            std::filesystem::remove(baseDir + "/oxil/" + Com_SaveGamePath("old", c.extension));
        else
            PutSaveFile("old", c.extension, SaveFileBytes("new", c.extension) + (c.extension[1] == 'p' ? "!" : ""));
        const int timeBefore = svs.time;
        TakePrinted();
        Run("loadgame old");
        EXPECT_THAT(TakePrinted(), HasSubstr("Savegame old is not whole: its files are from different saves.\n"));
        EXPECT_EQ(svs.time, timeBefore);  // nothing was loaded
    }
    PutSaveFile("old", "sav", oldFiles[0]);
    PutSaveFile("old", "spv", oldFiles[1]);
    for (auto [name, x] : {std::pair{"old", oldX}, std::pair{"new", newX}}) {
        Run((std::string("loadgame ") + name).c_str());
        ASSERT_EQ(sv.state, SERVER_RUNNING);
        EXPECT_FLOAT_EQ(State(SV_GameEntityAt(0)).origin[0], x) << name;
    }
}

// A kill after a save's server file is renamed into place leaves the save's other files pending:
// loading the name moves the ones that match into place and loads the newer save whole. A pending
// file that does not match is not taken, and the set is refused.
TEST_F(SaveTest, CommittedSaveWithPendingFilesLoadsWhole) {
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    ASSERT_TRUE(SV_ArchivePersistantFile(false));  // a persistent file to copy into each save
    Run("savegame s1");
    const std::string older[2] = {SaveFileBytes("s1", "sav"), SaveFileBytes("s1", "spv")};
    Move(player, 600, 127, 0);
    game::clients[0].health = 60;  // the persistent file carries the health on
    ASSERT_TRUE(SV_ArchivePersistantFile(false));
    Run("savegame s1");
    const float newX = State(player).origin[0];
    const std::string newer[2] = {SaveFileBytes("s1", "sav"), SaveFileBytes("s1", "spv")};
    ASSERT_NE(newer[0], older[0]);
    ASSERT_NE(newer[1], older[1]);
    const char *extensions[2] = {"sav", "spv"};
    struct Case {
        const char *name;
        bool pending[2];  // level file, persistent file
        bool olderInPlace;
    } cases[] = {
        {"the level file pending", {true, false}, true},
        {"the level and persistent files pending", {true, true}, true},
        {"the first save of the name, nothing in place yet", {true, true}, false},
    };
    std::filesystem::create_directories(baseDir + "/oxil/save/pending");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; ++i) {
            if (!c.pending[i]) {
                PutSaveFile("s1", extensions[i], newer[i]);
                continue;
            }
            std::ofstream(PendingPath("s1", extensions[i]), std::ios::binary | std::ios::trunc) << newer[i];
            if (c.olderInPlace)
                PutSaveFile("s1", extensions[i], older[i]);
            else
                std::filesystem::remove(baseDir + "/oxil/" + Com_SaveGamePath("s1", extensions[i]));
        }
        Move(SV_GameEntityAt(0), 200, 0, 0);
        TakePrinted();
        Run("loadgame s1");
        EXPECT_THAT(TakePrinted(), Not(HasSubstr("not whole")));
        ASSERT_EQ(sv.state, SERVER_RUNNING);
        EXPECT_FLOAT_EQ(State(SV_GameEntityAt(0)).origin[0], newX);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(SaveFileBytes("s1", extensions[i]), newer[i]) << extensions[i];
            EXPECT_FALSE(std::filesystem::exists(PendingPath("s1", extensions[i]))) << extensions[i];
        }
    }
    PutSaveFile("s1", "sav", older[0]);
    std::ofstream(PendingPath("s1", "sav"), std::ios::binary | std::ios::trunc) << newer[0] << "!";
    const int timeBefore = svs.time;
    TakePrinted();
    Run("loadgame s1");
    EXPECT_THAT(TakePrinted(), HasSubstr("Savegame s1 is not whole: its files are from different saves.\n"));
    EXPECT_EQ(svs.time, timeBefore);
    EXPECT_EQ(SaveFileBytes("s1", "sav"), older[0]);
}

// A save's server time goes on as the server's clock: one below zero or past the clock's wrap
// is refused when read, and nothing is loaded.
TEST_F(SaveTest, SaveWithAServerTimeOutOfRangeIsRefused) {
    Join(0);
    Move(SV_GameEntityAt(0), 500, 0, 0);
    Run("savegame s1");
    const std::string whole = SaveFileBytes("s1", "ssv");
    for (int time : {-1, INT_MIN, INT_MAX - 120, TIME_WRAP_MSEC}) {
        SCOPED_TRACE(time);
        std::string bad = whole;
        std::memcpy(&bad[4], &time, 4);
        PutSaveFile("s1", "ssv", bad);
        const int timeBefore = svs.time;
        TakePrinted();
        Run("loadgame s1");
        EXPECT_THAT(TakePrinted(), HasSubstr(std::string("Couldn't read ") + Com_SaveGamePath("s1", "ssv") +
                                             ": server time " + std::to_string(time) + " is out of range\n"));
        EXPECT_EQ(svs.time, timeBefore);
    }
}

// A save's map name goes into a level start: one that leaves the game's folders, or names a map
// that is not there, is refused as the save is read, and the running level goes on untouched.
TEST_F(SaveTest, SaveWhoseMapNameIsBadOrMissingLeavesTheRunningLevel) {
    Join(0);
    Move(SV_GameEntityAt(0), 500, 0, 0);
    Run("savegame s1");
    const std::string whole = SaveFileBytes("s1", "ssv");
    const std::string path = Com_SaveGamePath("s1", "ssv");
    struct Case {
        const char *mapName;
        std::string said;
    } cases[] = {
        {"../../x", "Couldn't read " + path + "\n"},
        {"maps/../../x", "Couldn't read " + path + "\n"},
        {"/tmp/x", "Couldn't read " + path + "\n"},
        {"gone", "Couldn't read " + path + ": its map gone is not there\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mapName);
        std::string bad = whole;
        std::memset(&bad[72], 0, 64);
        std::memcpy(&bad[72], c.mapName, std::strlen(c.mapName));
        PutSaveFile("s1", "ssv", bad);
        const int timeBefore = svs.time;
        const int levelBefore = sv.levelId;
        TakePrinted();
        EXPECT_NO_THROW(Run("loadgame s1"));
        EXPECT_THAT(TakePrinted(), HasSubstr(c.said));
        EXPECT_EQ(sv.state, SERVER_RUNNING);
        EXPECT_STREQ(svCurrentMap, "rooms");
        EXPECT_EQ(sv.levelId, levelBefore);
        EXPECT_EQ(svs.time, timeBefore);
        EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    }
}

// The shot of a menu save is taken pending, before the save is committed, and moved into place
// with the save's other files.
TEST_F(SaveTest, ShotIsWrittenWithTheSave) {
    static std::vector<std::string> shots;
    shots.clear();
    // The shot is the client's: taken where a client runs (a listen server).
    Cvar_SetForced("cl_running", "1");
    Cmd_AddCommand("saveshot", [] {
        shots.push_back(Cmd_ArgAt(1));
        // The shot is written through the file system, as the renderer writes it.
        FS_WriteFile(Cmd_ArgAt(1), "picture", 7);
        // The save's server file is not there yet while its shot is taken.
        EXPECT_FALSE(std::filesystem::exists(baseDir + "/oxil/" + Com_SaveGamePath("s1", "ssv")));
    });
    Join(0);
    Move(SV_GameEntityAt(0), 500, 0, 0);
    Run("savegame s1");
    Cmd_DropCommand("saveshot");
    Cvar_SetForced("cl_running", "0");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NE(shots[0], Com_SaveGamePath("s1", "tga"));  // a temporary, renamed with the save
    EXPECT_EQ(SaveFileBytes("s1", "tga"), "picture");
    EXPECT_FALSE(std::filesystem::exists(baseDir + "/oxil/" + shots[0]));
}

// A saved level whose records hold numbers at the ends of the range (a door's timer, a prop's
// frame and frame time) loads and runs without overflowing them.
TEST_F(SaveTest, HostileLevelRecordsRunWithoutOverflow) {
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    GameEntity *door = Find("func_door");
    GameEntity *spawn = Find("info_player_start");
    ASSERT_TRUE(door && spawn);
    game::Entity &d = game::entities[door->netState.number];
    d.doorState = game::DOOR_OPEN;
    d.doorTimer = INT_MIN + 10;
    d.waitSeconds = 1e30f;
    game::Entity &p = game::entities[spawn->netState.number];
    p.kind = game::KIND_PROP;
    p.animFrames = 4;
    p.header.netState.frame = INT_MAX;
    p.frameTimeMsec = INT_MAX;
    p.nextFrameTime = 0;
    Run("savegame hostile");
    Run("loadgame hostile");
    ASSERT_EQ(sv.state, SERVER_RUNNING);
    door = SV_GameEntityAt(door->netState.number);
    spawn = SV_GameEntityAt(spawn->netState.number);
    Move(SV_GameEntityAt(0), 3000, 0, 0);
    EXPECT_GE(spawn->netState.frame, 0);
    EXPECT_LT(spawn->netState.frame, 4);
    EXPECT_NE(game::entities[door->netState.number].doorState, game::DOOR_OPEN);  // its time ran out
}

// The module's error text is raised right after its level-file check, also when the check
// answers "valid": the load stops there, before any level start.
TEST_F(SaveTest, ErrorLeftByTheLevelFileCheckStopsTheLoad) {
    Join(0);
    Run("savegame s1");
    static int (*check)(const char *);
    GameExports *table = gameExports;  // the module's own table, which the drop error unloads
    check = table->LevelFileValid;
    table->LevelFileValid = [](const char *path) {
        gameExports->errorText = "level check failed";
        return check(path);
    };
    TakePrinted();
    ExpectDrop([this] { Run("loadgame s1"); }, "level check failed");
    table->LevelFileValid = check;
    std::string printed = TakePrinted();
    EXPECT_THAT(printed, Not(HasSubstr("Server Initialization")));
}

TEST_F(ModuleTest, ImpossibleLevelFilesChangeNothing) {
    GameEntity *player = Join(0);
    Move(player, 1000, 0, 0);
    gameExports->WriteLevel("save/good.sav", 0);
    void *buffer = nullptr;
    int length = FS_ReadFile("save/good.sav", &buffer, true);
    ASSERT_GT(length, 40);
    std::string good(static_cast<const char *>(buffer), length);
    FS_FreeFile(buffer);
    // Header: tag, version, time, spawn origin and yaw, spawn flag, count (at 32); records of one
    // size from 36, each starting with its number and kind. Record 0 is the player.
    auto put = [](std::string &file, size_t at, int value) { std::memcpy(&file[at], &value, 4); };
    int count = 0;
    std::memcpy(&count, &good[32], 4);
    ASSERT_GT(count, 2);
    const size_t record = static_cast<size_t>(length - 36) / static_cast<size_t>(count);
    int second = 0;
    std::memcpy(&second, &good[36 + record], 4);
    struct Case {
        const char *name;
        size_t at;
        int value;
    } cases[] = {
        {"count below zero", 32, -1},
        {"count past the file", 32, count + 1},
        {"number out of range", 36 + record, 5000},
        {"the same number twice", 36 + 2 * record, second},
        {"a player outside the client slots", 36 + 4, 99},
        {"an unknown kind", 36 + record + 4, 99},
    };
    const float x = State(player).origin[0];
    for (const Case &c : cases) {
        std::string bad = good;
        put(bad, c.at, c.value);
        FS_WriteFile("save/bad.sav", bad.data(), static_cast<int>(bad.size()));
        Move(player, 200, 127, 90);
        float before = State(player).origin[1];
        EXPECT_EQ(gameExports->ReadLevel("save/bad.sav"), 0) << c.name;
        EXPECT_FLOAT_EQ(State(player).origin[1], before) << c.name;
        EXPECT_EQ(Count("func_door"), 1) << c.name;
        EXPECT_EQ(player->inWorld, 1) << c.name;
    }
    EXPECT_EQ(gameExports->ReadLevel("save/good.sav"), 1);
    EXPECT_FLOAT_EQ(State(player).origin[0], x);
}

TEST_F(ModuleTest, RestartSpawnsTheLevelOnce) {
    Join(0);
    for (int i = 0; i < 2; ++i) {
        SV_StartLevel("rooms", false, true);
        EXPECT_EQ(Count("func_door"), 1);
        EXPECT_EQ(Count("info_player_start"), 1);
    }
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    EXPECT_EQ(Count("player"), 1);
}

TEST_F(ModuleTest, HealthCarriesThroughGamemapAndANewGameStartsAfresh) {
    struct Case {
        const char *command;
        int health;
    } cases[] = {{"gamemap rooms", 42}, {"gamemap *rooms", 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        GameEntity *player = Join(0);
        game::clients[0].health = 42;
        Cmd_RunLine(c.command);  // at once, ahead of the automatic save it queues
        ASSERT_EQ(sv.state, SERVER_RUNNING);
        ClientRecord *client = &svs.clients[0];
        ASSERT_EQ(client->state, CS_CONNECTED) << TakePrinted();
        client->state = CS_PRIMED;
        command.time = svs.time;
        SV_ActivateClient(client, &command);
        player = SV_GameEntityAt(0);
        EXPECT_EQ(State(player).stats[0], c.health);
        EXPECT_STREQ(svCurrentMap, "rooms");
    }
}

// The items the inventory and the HUD show: names in configstrings from 896, what a player
// starts with, "use" of an item, the development stat command, and all of it in a saved game.
class ItemsTest : public ModuleTest {
protected:
    std::string Command(GameEntity *player, const char *line) {
        Cmd_SplitArgs(line);
        gameExports->ClientCommand(player);
        ClientRecord *client = &svs.clients[0];
        return client->reliableCommands[client->reliableSequence & 63];
    }
    bool Carries(GameEntity *player, int item) {
        for (int v : State(player).inventory)
            if (v == item) return true;
        return false;
    }
};

TEST_F(ItemsTest, PlayerStartsWithNamedItemsAHandedPistolAndAHealthMaximum) {
    GameEntity *player = Join(0);
    EXPECT_STREQ(SV_GetConfigstring(896 + 1), "Pistol");
    EXPECT_STREQ(SV_GetConfigstring(896 + 2), "Bullets");
    EXPECT_STREQ(SV_GetConfigstring(896 + 3), "Medkit");
    const PlayerNetState &ps = State(player);
    EXPECT_TRUE(Carries(player, 1));
    EXPECT_TRUE(Carries(player, 3));
    EXPECT_EQ(ps.ammo[0], 2);
    EXPECT_EQ(ps.ammo_amount[0], 30);
    EXPECT_EQ(ps.max_ammo_amount[0], 60);
    EXPECT_EQ(ps.items[2], -1);  // left hand empty
    EXPECT_EQ(ps.items[3], 1);   // the pistol in the right
    EXPECT_EQ(ps.items[4], -1);  // nothing held in both
    EXPECT_EQ(ps.stats[0], 100);
    EXPECT_EQ(ps.stats[3], 100);
}

TEST_F(ItemsTest, UseHealsWithTheMedkitOnceAndMovesThePistolBetweenHands) {
    struct Case {
        const char *name;
        int health;  // set before the command
        const char *line;
        const char *reply;
        int healthAfter;
        bool medkitAfter;
        int left, right, dual;
    } cases[] = {
        {"medkit heals", 50, "use Medkit", "print \"Used the Medkit: health 75\n\"", 75, false, -1, 1, -1},
        {"medkit stops at the maximum", 90, "use medkit", "print \"Used the Medkit: health 100\n\"", 100, false, -1, 1, -1},
        {"pistol to the left hand", 100, "use Pistol lefthand", "print \"Pistol in the left hand\n\"", 100, true, 1, -1, -1},
        {"pistol in both hands", 100, "use Pistol dualhand", "print \"Pistol in both hands\n\"", 100, true, -1, -1, 1},
        {"unknown item", 100, "use Sword", "print \"No item named Sword.\n\"", 100, true, -1, 1, -1},
        {"a name that is not plain", 100, "use Sword!", "print \"No such item.\n\"", 100, true, -1, 1, -1},
        {"bullets are not used", 100, "use Bullets", "print \"You have no Bullets.\n\"", 100, true, -1, 1, -1},
        {"use alone still opens doors", 100, "use", "print \"Nothing to use.\n\"", 100, true, -1, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameEntity *player = Join(0);
        game::clients[0].health = c.health;
        game::clients[0].ps.stats[0] = c.health;
        EXPECT_EQ(Command(player, c.line), c.reply);
        EXPECT_EQ(State(player).stats[0], c.healthAfter);
        EXPECT_EQ(game::clients[0].health, c.healthAfter);
        EXPECT_EQ(Carries(player, 3), c.medkitAfter);
        EXPECT_EQ(State(player).items[2], c.left);
        EXPECT_EQ(State(player).items[3], c.right);
        EXPECT_EQ(State(player).items[4], c.dual);
    }
    GameEntity *player = Join(0);
    Command(player, "use Medkit");
    EXPECT_EQ(Command(player, "use Medkit"), "print \"You have no Medkit.\n\"");
}

TEST_F(ItemsTest, SetStatWorksOnADevelopmentMapOnly) {
    GameEntity *player = Join(0);
    Cvar_Set2("cheats", "0", true);
    EXPECT_EQ(Command(player, "setstat 0 25"), "print \"setstat needs a development map (devmap).\n\"");
    EXPECT_EQ(State(player).stats[0], 100);
    Cvar_Set2("cheats", "1", true);
    struct Case {
        const char *line;
        const char *reply;
    } refused[] = {
        {"setstat 0", "print \"usage: setstat <index 0-31> <value>\n\""},
        {"setstat 32 1", "print \"setstat: the index is 0 to 31.\n\""},
        {"setstat -1 1", "print \"setstat: the index is 0 to 31.\n\""},
        {"setstat 1x 1", "print \"setstat: the index is 0 to 31.\n\""},
        {"setstat 16 32768", "print \"setstat: the value is a number from -32768 to 32767.\n\""},
        {"setstat 16 lots", "print \"setstat: the value is a number from -32768 to 32767.\n\""},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Command(player, c.line), c.reply);
    }
    EXPECT_EQ(State(player).stats[16], 0);
    EXPECT_EQ(Command(player, "setstat 16 8192"), "print \"stat 16 is 8192\n\"");
    EXPECT_EQ(State(player).stats[16], 8192);
    Command(player, "setstat 0 25");
    EXPECT_EQ(State(player).stats[0], 25);
    EXPECT_EQ(Command(player, "health"), "print \"health 25\n\"");
}

TEST_F(ItemsTest, SavedGameKeepsHealthItemsAmmoAndHands) {
    GameEntity *player = Join(0);
    Cvar_Set2("cheats", "1", true);
    Command(player, "setstat 0 30");
    Command(player, "use Medkit");
    Command(player, "use Pistol lefthand");
    game::clients[0].ps.ammo_amount[0] = 12;
    gameExports->WriteLevel("save/items.sav", 0);
    SV_CheckGameError();
    Command(player, "setstat 0 90");
    Command(player, "use Pistol righthand");
    game::clients[0].ps.ammo_amount[0] = 30;
    SV_SetConfigstring(896 + 3, "");
    ASSERT_EQ(gameExports->ReadLevel("save/items.sav"), 1);
    EXPECT_EQ(State(player).stats[0], 55);
    EXPECT_EQ(State(player).stats[3], 100);
    EXPECT_EQ(Command(player, "health"), "print \"health 55\n\"");
    EXPECT_FALSE(Carries(player, 3));
    EXPECT_TRUE(Carries(player, 1));
    EXPECT_EQ(State(player).ammo_amount[0], 12);
    EXPECT_EQ(State(player).items[2], 1);
    EXPECT_EQ(State(player).items[3], -1);
    EXPECT_STREQ(SV_GetConfigstring(896 + 3), "Medkit");  // the loaded level names its items
}

}  // namespace

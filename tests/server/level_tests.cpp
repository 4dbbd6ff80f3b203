// Level start and stop, configstrings, index ranges, userinfo and the game module's load rules.
#include "tests/server/server_test_fixture.h"

#include "core/startup/com_frame.h"
#include "core/console/cvar.h"

#include <gmock/gmock.h>

using namespace server_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Starts one level from nothing and checks what it leaves behind in cvars, configstrings, module
// calls and printed text. The name carries a "$second" suffix: the collision file is looked up
// without it, while the cvars, the server info and the module's spawn call keep the full name.
TEST_F(ServerTest, LevelStartSpawnsWithThreeFramesAndPublishesTheMap) {
    StartLevel("testmap$second");
    EXPECT_EQ(cm.lastLoaded, "maps/testmap.bsp");
    EXPECT_STREQ(Cvar_StringValue("mapname"), "testmap$second");
    EXPECT_STREQ(Cvar_StringValue("nextmap"), "map testmap$second");
    EXPECT_STREQ(Cvar_StringValue("sv_mapChecksum"), "1234");
    EXPECT_STREQ(Cvar_StringValue("sv_running"), "1");
    EXPECT_EQ(game.spawnMapname, "testmap$second");
    EXPECT_EQ(game.spawnText, cm.entityText);
    // The start itself runs three module frames of 100 ms, at 0, 100 and 200. The clock is
    // advanced after each, so it stands at 300, the time of the next frame.
    EXPECT_THAT(game.frameTimes, ElementsAre(0, 100, 200));
    EXPECT_EQ(svs.time, 300);
    EXPECT_EQ(sv.state, SERVER_RUNNING);
    EXPECT_STREQ(SV_GetConfigstring(CFG_LOADED_SAVE), "none");
    EXPECT_THAT(SV_GetConfigstring(CFG_SERVERINFO), HasSubstr("\\mapname\\testmap$second"));
    // Inline models get model indices before anything else.
    EXPECT_STREQ(SV_GetConfigstring(CFG_MODELS + 1), "*1");
    EXPECT_STREQ(SV_GetConfigstring(CFG_MODELS + 3), "*3");
    // The fake map has three inline models, in slots 1 to 3, so slot 4 is the first one free for
    // names registered later.
    EXPECT_STREQ(SV_GetConfigstring(CFG_MODELS + 4), "");
    std::string out = TakePrinted();
    EXPECT_THAT(out, HasSubstr("------ Server Initialization ------\nServer: testmap$second\n"));
    EXPECT_THAT(out, HasSubstr("-----------------------------------\n"));
}

// Contrasts the two ways to start a level over a running one: a restart, asked for by the second
// argument, and a change of map.
TEST_F(ServerTest, RestartKeepsCollisionDataAndConfigstrings) {
    StartLevel("testmap");
    SV_SetConfigstring(CFG_GAME + 5, "kept");
    int firstId = sv.levelId;
    // A restart takes the frame time as its level id, so the clock moves first. Otherwise the new
    // id could equal firstId, and the two id checks below could not tell old from new.
    comFrameTime += 50;
    game.calls.clear();
    StartLevel("testmap", true);
    EXPECT_EQ(cm.loads, 1);
    EXPECT_STREQ(SV_GetConfigstring(CFG_GAME + 5), "kept");
    EXPECT_EQ(sv.previousLevelId, firstId);
    EXPECT_EQ(sv.levelId, comFrameTime);
    // The module is not reloaded; it cleans up and spawns again.
    EXPECT_THAT(game.calls, ElementsAre("cleanup", "spawn"));

    // A new map reloads everything.
    game.calls.clear();
    StartLevel("othermap");
    EXPECT_EQ(cm.loads, 2);
    // The string set before the restart survived it but does not survive a map change, where the
    // old module is also shut down before anything else is called in it.
    EXPECT_STREQ(SV_GetConfigstring(CFG_GAME + 5), "");
    EXPECT_EQ(game.calls.front(), "shutdown");
}

// At the first level start and at a later one with nobody connected.
TEST_F(ServerTest, MaxClientsIsClampedAtEveryLevelStart) {
    struct Case {
        const char *set;
        const char *expected;
    } cases[] = {{"200", "128"}, {"0", "1"}, {"-3", "1"}, {"4", "4"}};
    // The second round first starts a level with 6 slots, so the clamp is also met while a server
    // with a different slot count is already running.
    for (bool later : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(later ? "a later level start" : "the first level start");
            if (later) {
                Cvar_Set2("sv_maxclients", "6", true);
                StartLevel("testmap");
            }
            Cvar_Set2("sv_maxclients", c.set, true);
            StartLevel("testmap");
            // The clamped value is written back to the cvar, so a reader of the cvar and
            // SV_MaxClients agree: 200 becomes 128 in both, and 0 or -3 becomes 1.
            EXPECT_STREQ(Cvar_StringValue("sv_maxclients"), c.expected) << c.set;
            EXPECT_EQ(SV_MaxClients(), std::atoi(c.expected));
            SV_StopServer("next");
        }
    }
}

// A lower limit must not cut off an occupied slot. With slot 5 in use, a request for 2 gives 6
// slots, the highest used index plus one, and the client's state survives the resize.
TEST_F(ServerTest, LoweringMaxClientsKeepsConnectedSlots) {
    Cvar_Set2("sv_maxclients", "8", true);
    StartLevel("testmap");
    svs.clients[5].state = CS_CONNECTED;
    Cvar_Set2("sv_maxclients", "2", true);
    StartLevel("testmap");
    EXPECT_EQ(SV_MaxClients(), 6);
    EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
    EXPECT_GE(svs.snapshotRingSize, SNAPSHOT_ENTITY_LIMIT);
}

TEST_F(ServerTest, StopServerReturnsToIdleAndCanStartAgain) {
    StartLevel("testmap");
    // Drains the text of the level start, because the shutdown text is compared whole below.
    TakePrinted();
    SV_StopServer("bye");
    EXPECT_EQ(TakePrinted(), "----- Server Shutdown -----\n---------------------------\n");
    EXPECT_STREQ(Cvar_StringValue("sv_running"), "0");
    EXPECT_EQ(sv.state, SERVER_IDLE);
    EXPECT_FALSE(svs.initialized);
    EXPECT_FALSE(game.loaded);
    SV_StopServer("again");  // nothing when not running
    EXPECT_EQ(TakePrinted(), "");
    StartLevel("testmap");
    EXPECT_EQ(sv.state, SERVER_RUNNING);
}

// Covers a module of the wrong version and a loader that returns no module. Both end in a drop
// error, and the wrong version also has to be unloaded again, with the server left idle.
TEST_F(ServerTest, ModuleLoadFailuresAreDropErrors) {
    game.version = 3;
    ExpectDrop([&] { StartLevel("testmap"); }, "game is version 3, not 4");
    EXPECT_FALSE(game.loaded);
    EXPECT_EQ(sv.state, SERVER_IDLE);
    EXPECT_STREQ(Cvar_StringValue("sv_running"), "0");

    serverGameSeam.Load = [](GameImports *) -> GameExports * { return nullptr; };
    ExpectDrop([&] { StartLevel("testmap"); }, "failed to load game DLL");
}

// The module reports failure by leaving text in its exports, which the server looks at after
// calling it. One StartLevel reaches all three places, since it runs init, spawn and the first
// frames.
TEST_F(ServerTest, ModuleErrorTextIsRaisedAfterEachCall) {
    struct Case {
        const char *FakeGame::*slot;
        const char *text;
    } cases[] = {
        {&FakeGame::errorOnInit, "init went wrong"},
        {&FakeGame::errorOnSpawn, "spawn went wrong"},
        {&FakeGame::errorOnFrame, "frame went wrong"},
    };
    for (const Case &c : cases) {
        game.Reset();
        game.*c.slot = c.text;
        ExpectDrop([&] { StartLevel("testmap"); }, c.text);
        // Text left in the slot would be raised a second time at the next check, after some
        // unrelated call.
        EXPECT_EQ(game.exports.errorText, nullptr) << "the slot is cleared";
        EXPECT_EQ(sv.state, SERVER_IDLE) << c.text;
    }
    // The server starts again once the module behaves.
    game.Reset();
    StartLevel("testmap");
    EXPECT_EQ(sv.state, SERVER_RUNNING);
}

// A drop error raised by server code that the module called (here a bad configstring index)
// stops the server while the module's call is still on the stack: the library must stay open
// until that call has unwound, and the server must take the next level.
TEST_F(ServerTest, DropErrorInsideAModuleCallUnloadsTheModuleAfterTheCall) {
    const std::string text = "SV_SetConfigstring: bad index 5000\n";
    struct Case {
        const char *entry;
        std::function<void()> FakeGame::*hook;
        std::function<void()> call;
    } cases[] = {
        {"spawn", &FakeGame::onSpawn, [this] { StartLevel("testmap"); }},
        {"frame", &FakeGame::onFrame, [] { SV_Tick(100); }},
        {"console command", &FakeGame::onConsole, [this] { Run("fakegamecmd"); }},
        {"client command", &FakeGame::onCommand, [] { SV_RunClientCommand(&svs.clients[0], "viewspawn *99"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        game.Reset();
        // The spawn hook fires inside StartLevel itself, so that case needs no level beforehand.
        // The others need a running level and an active client with an entity.
        if (std::string(c.entry) != "spawn") {
            StartLevel("testmap");
            svs.clients[0].state = CS_ACTIVE;
            svs.clients[0].gentity = SV_GameEntityAt(0);
        }
        // The hook is set only after the level has started: StartLevel runs module frames too, and
        // an earlier frame hook would fire there instead of in SV_Tick.
        game.*c.hook = [this] { game.imports.SetConfigstring(5000, "x"); };
        ExpectDrop(c.call, text);
        // One entry of 0 means the module was unloaded exactly once, with none of its calls still
        // running.
        EXPECT_THAT(game.callsActiveAtUnload, ElementsAre(0)) << "the library was closed under the module's call";
        EXPECT_EQ(game.activeCalls, 0);
        EXPECT_STREQ(Cvar_StringValue("sv_running"), "0");
        EXPECT_EQ(sv.state, SERVER_IDLE);
        // Without this the next start would run into the same bad index again.
        game.*c.hook = nullptr;
        StartLevel("testmap");
        EXPECT_EQ(sv.state, SERVER_RUNNING) << "the next level did not start";
        SV_StopServer("next case");
    }
}

// A module that fills a range with names too long for the gamestate is told once per level
// start and again at every tenfold, not once per name.
TEST_F(ServerTest, TooLongConfigstringWarningsAreThrottledPerLevel) {
    const std::string tooLong(1001, 'x');
    game.onSpawn = [&] {
        for (int n = 0; n < MAX_GAME_STRINGS; ++n)
            game.imports.SetConfigstringGame(n, tooLong.c_str());
    };
    // The second round shows that the count starts over with a new level: the same three lines are
    // expected, not a continuation of the first level's count.
    for (int level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        TakePrinted();
        StartLevel(level ? "othermap" : "testmap");
        std::string printed = TakePrinted();
        std::vector<std::string> warnings;
        for (size_t at = printed.find("WARNING: configstring"); at != std::string::npos;
             at = printed.find("WARNING: configstring", at + 1))
            warnings.push_back(printed.substr(at, printed.find('\n', at) - at));
        // Game strings begin at 736, so the 1st, 10th and 100th refusals fall on 736, 736 + 9 =
        // 745 and 736 + 99 = 835. The range ends before a 1000th.
        EXPECT_THAT(warnings, ElementsAre("WARNING: configstring 736 is too long, not changed",
                                          "WARNING: configstring 745 is too long, not changed (10 times)",
                                          "WARNING: configstring 835 is too long, not changed (100 times)"));
        EXPECT_STREQ(SV_GetConfigstring(CFG_GAME), "");
    }
}

// The module is unloaded before its last error is raised, so the drop error must not leave it
// loaded.
TEST_F(ServerTest, ErrorTextLeftAtShutdownIsRaisedAfterUnloading) {
    StartLevel("testmap");
    game.errorOnShutdown = "shutdown went wrong";
    ExpectDrop([&] { SV_UnloadGameModule(); }, "shutdown went wrong");
    EXPECT_FALSE(game.loaded);
}

TEST_F(ServerTest, ConfigstringRangesAndErrors) {
    StartLevel("testmap");
    // A null value is stored as an empty string.
    SV_SetConfigstring(CFG_GAME + 1, nullptr);
    EXPECT_STREQ(SV_GetConfigstring(CFG_GAME + 1), "");
    SV_SetConfigstring_Game(3, "three");
    EXPECT_STREQ(SV_GetConfigstring(739), "three");
    ExpectDrop([] { SV_SetConfigstring(1200, "x"); }, "SV_SetConfigstring: bad index 1200\n");
    ExpectDrop([] { SV_SetConfigstring(-1, "x"); }, "SV_SetConfigstring: bad index -1\n");
    ExpectDrop([] { SV_GetConfigstring(1200); }, "SV_GetConfigstring: bad index 1200\n");
    // Game strings have 160 slots, so offset 160 is refused although 736 + 160 = 896 is a valid
    // configstring index. That index belongs to the next range, and the message names it, not the
    // offset.
    ExpectDrop([] { SV_SetConfigstring_Game(160, "x"); }, "SV_SetConfigstring: bad index 896\n");
}

// A changed string goes out as a reliable command to a primed client, while one that is merely
// connected gets none.
TEST_F(ServerTest, ConfigstringChangesReachPrimedClients) {
    Cvar_Set2("sv_maxclients", "2", true);
    StartLevel("testmap");
    svs.clients[0].state = CS_PRIMED;
    svs.clients[1].state = CS_CONNECTED;
    SV_SetConfigstring(CFG_GAME, "hello");
    SV_SetConfigstring(CFG_GAME, "hello");  // unchanged: nothing sent
    EXPECT_EQ(svs.clients[0].reliableSequence, 1);
    // The sequence is raised before the command is stored, so the first command sits in slot 1,
    // not 0.
    EXPECT_STREQ(svs.clients[0].reliableCommands[1], "cs 736 \"hello\"\n");
    EXPECT_EQ(svs.clients[1].reliableSequence, 0);
}

TEST_F(ServerTest, FindIndexReusesNamesWithoutCaseAndOverflows) {
    StartLevel("testmap");
    int first = SV_FindIndex_Model("models/a.tik");
    EXPECT_EQ(SV_FindIndex_Model("MODELS/A.TIK"), first);
    // Index 0 stands for "no name": empty and null names give it without taking a slot, and real
    // names are numbered from 1.
    EXPECT_EQ(SV_FindIndex_Model(""), 0);
    EXPECT_EQ(SV_FindIndex_Model(nullptr), 0);
    // With the last argument false an unknown name is only looked up, not added.
    EXPECT_EQ(SV_FindIndex("never", CFG_SOUNDS, MAX_SOUNDS, false), 0);
    EXPECT_EQ(SV_FindIndex_Sound("sound/a.wav"), 1);
    EXPECT_STREQ(SV_GetConfigstring(CFG_SOUNDS + 1), "sound/a.wav");
    EXPECT_EQ(SV_FindIndex_Item("Pistol"), 1);
    EXPECT_STREQ(SV_GetConfigstring(CFG_ITEMS + 1), "Pistol");
    EXPECT_EQ(SV_FindIndex_Extra("extra"), 1);
    EXPECT_STREQ(SV_GetConfigstring(CFG_EXTRA_NAMES + 1), "extra");
    // The inline models took 1..3, the first name 4; fill the rest of the 383.
    for (int i = first + 1; i < MAX_MODELS; ++i)
        EXPECT_EQ(SV_FindIndex_Model(Com_Format("m%i", i)), i);
    ExpectDrop([] { SV_FindIndex_Model("one too many"); }, "SV_FindIndex: overflow");
    ExpectDrop([] { SV_FindIndex("x", -1, 10, true); }, "SV_FindIndex: bad start index -1\n");
    // From start 10, 1200 names would reach index 1209, past the last valid index, 1199.
    ExpectDrop([] { SV_FindIndex("x", 10, 1200, true); }, "SV_FindIndex: bad max index 1200\n");
}

TEST_F(ServerTest, UserinfoTakesTheNameAndChecksItsArguments) {
    Cvar_Set2("sv_maxclients", "2", true);
    StartLevel("testmap");
    SV_SetUserinfo(1, "\\name\\Player One\\rate\\25000");
    EXPECT_STREQ(svs.clients[1].name, "Player One");
    char buffer[8];
    SV_GetUserinfo(1, buffer, sizeof(buffer));
    // Eight bytes hold seven characters and the terminator, so the copy is cut after "\name\P".
    EXPECT_STREQ(buffer, "\\name\\P");
    ExpectDrop([] { SV_SetUserinfo(2, "x"); }, "SV_SetUserinfo: bad index 2\n");
    ExpectDrop([&] { SV_GetUserinfo(0, buffer, 0); }, "SV_GetUserinfo: bufferSize == 0");
    ExpectDrop([&] { SV_GetUserinfo(-1, buffer, 8); }, "SV_GetUserinfo: bad index -1\n");
}

// The boxes are placed from the spawn hook because baselines are taken during the level start.
// Being active is not enough: entity 4 was never linked and keeps -1, the mark of no baseline,
// like the untouched entity 5.
TEST_F(ServerTest, BaselinesCoverLinkedEntitiesOnly) {
    game.onSpawn = [] {
        vec3_t at = {100, 100, 0}, mins = {-8, -8, 0}, maxs = {8, 8, 16};
        PlaceBox(3, at, mins, maxs);
        FakeGame::Get().entities[4].header.active = 1;  // active but never linked
    };
    StartLevel("testmap");
    EXPECT_EQ(sv.entities[3].baseline.number, 3);
    EXPECT_EQ(sv.entities[4].baseline.number, -1);
    EXPECT_EQ(sv.entities[5].baseline.number, -1);
}

// Each call has one bad argument among good ones, so the drop error can be pinned on the count,
// the entity size or the client size.
TEST_F(ServerTest, EntityArraysFromTheModuleAreChecked) {
    StartLevel("testmap");
    GameEntity *entities = &game.entities[0].header;
    ExpectDrop([&] { SV_SetGameEntityArrays(entities, 2000, sizeof(FakeEntity), nullptr, 0); },
               "SV_SetGameEntityArrays: bad entity count 2000");
    ExpectDrop([&] { SV_SetGameEntityArrays(entities, 10, 8, nullptr, 0); },
               "SV_SetGameEntityArrays: bad entity size 8");
    ExpectDrop([&] { SV_SetGameEntityArrays(entities, 10, sizeof(FakeEntity), game.clients, 16); },
               "SV_SetGameEntityArrays: bad client size 16");
}

// The result tells the caller whether the module took the command. Before a level runs even the
// module's own command is not taken, and while one runs an unknown command still gives false.
TEST_F(ServerTest, GameConsoleCommandOnlyWhileRunning) {
    Cmd_SplitArgs("fakegamecmd");
    EXPECT_FALSE(SV_GameConsoleCommand());
    StartLevel("testmap");
    EXPECT_TRUE(SV_GameConsoleCommand());
    Cmd_SplitArgs("othercmd");
    EXPECT_FALSE(SV_GameConsoleCommand());
}

}  // namespace

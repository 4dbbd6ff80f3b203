/*
 * Runs the server in-process against a scripted game module and collision model. SetUp restarts
 * the kernel, installs the server, resets both fakes and points the module seam at FakeLoad and
 * FakeUnload. The server then reaches the fakes through plain function pointers, which carry no
 * context, so their state lives in singletons that tests script and inspect directly. Module
 * entries log themselves, run the test's hook where they have one, and may leave an error text.
 * Console output gathers in one shared string that TakePrinted and ExpectDrop read.
 */
#include "server/server_testing.h"
#include "tests/server/server_test_fixture.h"

#include "tests/server/standin_collision.h"

#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "support/quiet_kernel.h"

#include <cstring>

namespace server_test {

namespace {

std::string printed;
// Not reset between tests, so time keeps rising for the whole run.
int fakeClock = 0;

void Capture(const char *text) { printed += text; }
void ThrowFatal(const char *text) { throw FatalError(text); }
// Every call is a second apart, so a test's drop errors never form a quick run.
int SlowClock() { return fakeClock += 1000; }

// [SECTION] the fake module
FakeGame *G() { return &FakeGame::Get(); }

// The error is only left in the export table and the entry then returns normally; nothing is
// thrown here. FakeLoad rebuilds the table, so a text doesn't outlast a reload.
void Leave(const char *text) { G()->exports.errorText = text; }

// An entry of the module on the stack, until it returns or an exception leaves it.
struct InsideModule {
    InsideModule() { ++G()->activeCalls; }
    ~InsideModule() { --G()->activeCalls; }
};
// Only entries that come through here count as active; init, connect, shutdown and the like don't
// touch the counter. The hook may throw, and the guard still restores the count.
void RunHook(const std::function<void()> &hook) {
    InsideModule inside;
    if (hook) hook();
}

void GInit(int, int) {
    G()->calls.push_back("init");
    // The stride is the size of the whole FakeEntity, not of its header, so stepping from one
    // entity to the next also passes the tag.
    G()->imports.SetGameEntityArrays(&G()->entities[0].header, FAKE_ENTITIES, sizeof(FakeEntity),
                                     G()->clients, sizeof(FakeClient));
    if (G()->errorOnInit) Leave(G()->errorOnInit);
}
void GShutdown() {
    G()->calls.push_back("shutdown");
    if (G()->errorOnShutdown) Leave(G()->errorOnShutdown);
}
void GCleanup() { G()->calls.push_back("cleanup"); }
void GSpawn(const char *mapname, const char *text, int) {
    G()->calls.push_back("spawn");
    G()->spawnMapname = mapname;
    G()->spawnText = text;
    RunHook(G()->onSpawn);
    if (G()->errorOnSpawn) Leave(G()->errorOnSpawn);
}
const char *GConnect(int clientNum, int firstTime) {
    G()->calls.push_back("connect " + std::to_string(clientNum) + " " + std::to_string(firstTime));
    return G()->refusal;
}
void GBegin(GameEntity *e, const MoveCommand *) { G()->calls.push_back("begin " + std::to_string(e->netState.number)); }
void GUserinfo(GameEntity *, const char *) {}
void GDisconnect(GameEntity *e) { G()->calls.push_back("disconnect " + std::to_string(e->netState.number)); }
void GCommand(GameEntity *) { RunHook(G()->onCommand); }
void GThink(GameEntity *, const MoveCommand *) {}
void GRunFrame(int time, int msec) {
    // Recorded before the hook, so a frame whose hook throws still appears in the list.
    G()->frameTimes.push_back(time);
    RunHook(G()->onFrame);
    if (G()->errorOnFrame) Leave(G()->errorOnFrame);
}
int GConsole() {
    // The command name is read through the imports copied at load. Zero tells the caller that the
    // module didn't handle the command.
    if (std::strcmp(G()->imports.ArgAt(0), "fakegamecmd") != 0)
        return 0;
    RunHook(G()->onConsole);
    return 1;
}
void GWrite(const char *) {}
int GRead(const char *) { return 0; }
void GWriteLevel(const char *, int) {}

GameExports *FakeLoad(GameImports *imports) {
    FakeGame *g = G();
    g->imports = *imports;
    g->exports = GameExports{};
    // The version is taken at load time, so a test that wants another one must set it before the
    // level starts.
    g->exports.apiVersion = g->version;
    g->exports.Init = GInit;
    g->exports.Shutdown = GShutdown;
    g->exports.Cleanup = GCleanup;
    g->exports.SpawnEntities = GSpawn;
    g->exports.ClientConnect = GConnect;
    g->exports.ClientBegin = GBegin;
    g->exports.ClientUserinfoChanged = GUserinfo;
    g->exports.ClientDisconnect = GDisconnect;
    g->exports.ClientCommand = GCommand;
    g->exports.ClientThink = GThink;
    g->exports.RunFrame = GRunFrame;
    g->exports.ConsoleCommand = GConsole;
    g->exports.WritePersistent = GWrite;
    g->exports.ReadPersistent = GRead;
    g->exports.WriteLevel = GWriteLevel;
    g->exports.ReadLevel = GRead;
    g->exports.LevelFileValid = GRead;
    g->loaded = true;
    g->calls.push_back("load");
    return &g->exports;
}
void FakeUnload() {
    G()->callsActiveAtUnload.push_back(G()->activeCalls);
    G()->loaded = false;
    G()->calls.push_back("unload");
}

// [SECTION] the fake collision model
FakeCollision *C() { return &FakeCollision::Get(); }

// Model 0 is the world box; the others are identical slabs of 16 x 64 x 128. Bounds are filled for
// all eight array slots, whatever inlineModels says.
void StandInModels() {
    vec3_t mins[8], maxs[8];
    Vec_Set(mins[0], 0, 0, 0);
    Vec_Set(maxs[0], 1024, 1024, 256);
    for (int i = 1; i < 8; ++i) {
        Vec_Set(mins[i], -8, -32, 0);
        Vec_Set(maxs[i], 8, 32, 128);
    }
    SetStandInMap(C()->inlineModels, mins, maxs, C()->entityText.c_str());
}
int CLoad(const char *name, int) {
    C()->loads++;
    C()->lastLoaded = name;
    // The model count and entity text are read on each load, so changes to them must come before
    // it.
    StandInModels();
    return 1234;
}
int CLeafs(const vec3_t mins, const vec3_t maxs, int *list, int capacity, int *last) {
    if (C()->leafsInBox) return C()->leafsInBox(mins, maxs, list, capacity, last);
    list[0] = 0;
    if (last) *last = 0;
    return 1;
}
int CCluster(int leaf) { return C()->leafCluster ? C()->leafCluster(leaf) : 0; }
int CArea(int leaf) { return C()->leafArea ? C()->leafArea(leaf) : 0; }
// Packs the pair in decimal: areas 1 and 2 give 102. Pairs stay distinct while b is from 0 to 99.
void CPortal(int a, int b, int open) { C()->portalChanges.push_back({a * 100 + b, open}); }

}  // namespace

FakeGame &FakeGame::Get() {
    static FakeGame game;
    return game;
}

void FakeGame::Reset() {
    version = GAME_API_VERSION;
    calls.clear();
    frameTimes.clear();
    errorOnInit = errorOnSpawn = errorOnFrame = errorOnShutdown = refusal = nullptr;
    onSpawn = onFrame = onCommand = onConsole = nullptr;
    activeCalls = 0;
    callsActiveAtUnload.clear();
    // Zeroing comes first because the loop then writes the fields where zero would mislead: each
    // entity's number, and owner and parents, where 0 would name entity 0 instead of none.
    std::memset(static_cast<void *>(entities), 0, sizeof(entities));
    std::memset(static_cast<void *>(clients), 0, sizeof(clients));
    for (int i = 0; i < FAKE_ENTITIES; ++i) {
        entities[i].header.netState.number = i;
        entities[i].header.owner = ENTITYNUM_NONE;
        entities[i].header.netState.parent = ENTITYNUM_NONE;
        entities[i].header.netState.secondaryParent = ENTITYNUM_NONE;
    }
    loaded = false;
}

FakeCollision &FakeCollision::Get() {
    static FakeCollision cm;
    return cm;
}

void FakeCollision::Reset() {
    loads = 0;
    lastLoaded.clear();
    inlineModels = 4;
    entityText = "{\n\"classname\" \"worldspawn\"\n}\n";
    leafsInBox = nullptr;
    leafCluster = nullptr;
    leafArea = nullptr;
    portalChanges.clear();
    UseStandInCollision();
    // Assigned after UseStandInCollision so that these scripted functions are the ones left in
    // place.
    svCollision.LoadMap = CLoad;
    svCollision.LeafsInBox = CLeafs;
    svCollision.LeafCluster = CCluster;
    svCollision.LeafArea = CArea;
    svCollision.ChangeAreaPortalState = CPortal;
}

void ServerTest::SetUp() {
    test_support::RestartKernel({Capture, ThrowFatal, SlowClock});
    ClientSeam_Reset();
    Com_CreateFrameCvars();
    SV_ForgetOperatorCommands();
    SV_InstallSeam();
    SV_InitServer();
    ServerTiki_Reset();
    game.Reset();
    cm.Reset();
    serverGameSeam = {FakeLoad, FakeUnload};
    // Cleared last, so a test doesn't see what the start-up above printed.
    printed.clear();
}

void ServerTest::TearDown() {
    try {
        SV_StopServer("test over");
    } catch (const AbortFrame &) {
    }
    Com_ResetErrorState();
    ServerSeam_Reset();
    ServerCollision_Reset();
    ServerTiki_Reset();
    SysSeam_Reset();
}

std::string ServerTest::TakePrinted() {
    std::string out = printed;
    printed.clear();
    return out;
}

void ServerTest::Run(const std::string &text) {
    Cbuf_AddText(text.c_str());
    Cbuf_AddText("\n");
    Cbuf_Run(0);
}

void ServerTest::StartLevel(const char *text, bool restart) { SV_StartLevel(text, false, restart); }

// Clearing first keeps an earlier error from matching. The closing newline in the search rejects a
// longer message that merely begins with the text. Exceptions other than AbortFrame aren't caught
// here, and the printed text stays available to TakePrinted afterwards.
void ServerTest::ExpectDrop(const std::function<void()> &f, const std::string &text) {
    printed.clear();
    try {
        f();
    } catch (const AbortFrame &abort) {
        EXPECT_EQ(abort.severity(), SEVERITY_DROP);
        EXPECT_NE(printed.find("ERROR: " + text + "\n"), std::string::npos) << printed;
        return;
    }
    ADD_FAILURE() << "no drop error, expected: " << text;
}

// The number indexes the fake's array unchecked, so it must be from 0 to FAKE_ENTITIES - 1. Fields
// not set here keep their earlier values.
GameEntity *PlaceBox(int number, const vec3_t origin, const vec3_t mins, const vec3_t maxs, int contents,
                     int solidType) {
    GameEntity *e = &FakeGame::Get().entities[number].header;
    e->active = 1;
    e->solidType = solidType;
    e->contents = contents;
    Vec_Copy(mins, e->boundsMin);
    Vec_Copy(maxs, e->boundsMax);
    Vec_Copy(origin, e->position);
    Vec_Copy(origin, e->netState.origin);
    // Linking comes last, once bounds, contents and position are all in place; a caller that
    // changes them later has to relink.
    SV_RelinkEntity(e);
    return e;
}

}  // namespace server_test

// Test fixture of the server: the console kernel started afresh for each test, printed text
// captured, fatal errors turned into exceptions, a scripted collision model (a world box of
// 1024 x 1024 x 256 with a few inline models, leaves answered by a callback) and an in-process
// fake game module whose calls are recorded and whose answers a test sets.
#pragma once

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/text/shared_math.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"
#include "server/sv_game.h"
#include "server/sv_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server_test {

struct FatalError : std::runtime_error {
    explicit FatalError(const std::string &text) : std::runtime_error(text) {}
};

// One entity of the fake module: the header and a tag of its own.
struct FakeEntity {
    GameEntity header;
    int tag;
};
struct FakeClient {
    PlayerNetState ps;
};

constexpr int FAKE_ENTITIES = 64;
constexpr int FAKE_CLIENTS = 8;

// The fake game module: what it was asked, and what it answers.
struct FakeGame {
    GameExports exports{};
    GameImports imports{};
    int version = GAME_API_VERSION;
    std::vector<std::string> calls;
    std::vector<int> frameTimes;
    const char *errorOnInit = nullptr;
    const char *errorOnSpawn = nullptr;
    const char *errorOnFrame = nullptr;
    const char *errorOnShutdown = nullptr;
    const char *refusal = nullptr;
    std::string spawnMapname, spawnText;
    std::function<void()> onSpawn;
    // Run inside the module's frame, client-command and console-command entries.
    std::function<void()> onFrame, onCommand, onConsole;
    // Entries of the module still on the stack, and that count at each unload: a library closed
    // while one of its calls is on the stack leaves the call's frames in unmapped code.
    int activeCalls = 0;
    std::vector<int> callsActiveAtUnload;
    FakeEntity entities[FAKE_ENTITIES];
    FakeClient clients[FAKE_CLIENTS];
    bool loaded = false;

    static FakeGame &Get();
    void Reset();
};

struct FakeCollision {
    int loads = 0;
    std::string lastLoaded;
    int inlineModels = 4;
    std::string entityText = "{\n\"classname\" \"worldspawn\"\n}\n";
    // Leaves of a box: by default one leaf (cluster 0, area 0).
    std::function<int(const vec3_t, const vec3_t, int *, int, int *)> leafsInBox;
    std::function<int(int)> leafCluster;
    std::function<int(int)> leafArea;
    std::vector<std::pair<int, int>> portalChanges;  // (area pair packed, open)

    static FakeCollision &Get();
    void Reset();
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string TakePrinted();
    void Run(const std::string &text);
    // Starts a level through SV_StartLevel and swallows nothing: errors propagate.
    void StartLevel(const char *text = "testmap", bool restart = false);
    // Runs the callable, expecting the drop error with exactly this text.
    static void ExpectDrop(const std::function<void()> &f, const std::string &text);
    FakeGame &game = FakeGame::Get();
    FakeCollision &cm = FakeCollision::Get();
};

// Fills an entity of the fake module as a solid box at a position and links it.
GameEntity *PlaceBox(int number, const vec3_t origin, const vec3_t mins, const vec3_t maxs, int contents = 1,
                     int solidType = SOLIDTYPE_BOX);

}  // namespace server_test

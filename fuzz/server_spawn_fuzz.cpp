// Fuzz target for a level's entity text: the input is the map's entity text, spawned by the
// stand-in game module through the server (a level start on a box world of eight inline models,
// no TIKI model registering),
// then one server frame. Drop errors (a bad "*N" model, index overflow, a module error text) end
// the level as they would in the engine; nothing else may go wrong, and the zone stays sound.
#include "fuzz/server_fuzz_common.h"

#include <cstdint>
#include <string>

namespace {

void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    server_fuzz::StartServer(1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // the collision model hands over text up to its first terminator
    vec3_t mins[8], maxs[8];
    for (int i = 0; i < 8; ++i) {
        Vec_Set(mins[i], i * 64.0f, 0, 0);
        Vec_Set(maxs[i], i * 64.0f + 32, 32, 64);
    }
    Vec_Set(mins[0], -512, -512, -64);
    Vec_Set(maxs[0], 512, 512, 256);
    server_test::UseStandInCollision();
    server_test::SetStandInMap(8, mins, maxs, text.c_str());
    try {
        SV_StartLevel("fuzz", false, false);
        SV_Tick(50);
    } catch (const AbortFrame &) {
    }
    Com_ResetErrorState();
    try {
        SV_StopServer("next input");
    } catch (const AbortFrame &) {
    }
    Com_ResetErrorState();
    Z_CheckHeap();
    return 0;
}

// Loads random bytes as a map; when the load succeeds, traces points, boxes and capsules through
// it, tests positions and contents, lists leaves and brushes, floods the areas and projects a
// decal. Drop errors are the expected end of a bad map; anything else is a finding.
#include "collision/cm_local.h"
#include "collision/collision_testing.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/text/report.h"
#include "support/quiet_kernel.h"
#include "support/scratch_dir.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const std::string &Root() {
    static const std::string root = [] {
        const std::string &dir = test_support::ProcessScratchDir().str();
        std::filesystem::create_directories(dir + "/oxil/maps");
        test_support::ProcessScratchDir().Write("oxil/default.cfg", "");
        return dir;
    }();
    return root;
}

// Drop errors end the load; the console's rule that turns quick runs of errors fatal is for
// players, not for a fuzzer that raises thousands a second.
[[noreturn]] void ThrowDrop(ErrorSeverity severity, const char *text) {
    if (severity == SEVERITY_FATAL) {
        std::fprintf(stderr, "fatal: %s\n", text);
        std::abort();
    }
    throw AbortFrame(severity);
}

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    Cvar_SetForced("fs_basepath", Root().c_str());
    FS_Startup("oxil");
    reportSeam.RaiseError = ThrowDrop;
}

void Exercise(const uint8_t *data, size_t size) {
    // Trace endpoints come from the input's last bytes, so the fuzzer steers them too.
    float v[12] = {128, 128, 64, 128, 128, -64, 200, 40, 30, 10, 300, 90};
    if (size >= 48) std::memcpy(v, data + size - 48, 48);
    for (float &f : v)
        if (!(f > -70000 && f < 70000)) f = 0;
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    TraceResult tr;
    for (int c = 0; c < 3; c++) {
        CM_TraceBox(&tr, v, v + 3, c ? mins : nullptr, c ? maxs : nullptr, 0, -1, c == 2);
        CM_TraceBox(&tr, v + 6, v + 9, mins, maxs, 0, -1, c == 2);
        CM_TraceBox(&tr, v, v, mins, maxs, 0, -1, c == 2);
    }
    for (int m = 1; m < CM_CountInlineModels() && m < 4; m++) {
        vec3_t origin = {v[9], v[10], v[11]}, angles = {v[0], v[1], v[2]};
        CM_TraceBoxTransformed(&tr, v, v + 3, mins, maxs, m, -1, origin, angles, 0);
        CM_ContentsAtPointTransformed(v + 6, m, origin, angles);
    }
    CM_ContentsAtPoint(v, 0);
    CM_BrushAtPoint(v + 3, 0);
    int leafs[64], last;
    vec3_t bmins = {v[0] - 100, v[1] - 100, v[2] - 100}, bmaxs = {v[0] + 100, v[1] + 100, v[2] + 100};
    CM_LeafsInBox(bmins, bmaxs, leafs, 64, &last);
    CollisionBrush *brushes[32];
    CM_BrushesInBox(bmins, bmaxs, brushes, 32);
    int cluster = CM_LeafCluster(CM_LeafForPoint(v));
    CM_ClusterVisData(cluster);
    if (CM_NumAreas() >= 2) {
        CM_ChangeAreaPortalState(0, CM_NumAreas() - 1, 1);
        CM_AreasLinked(0, CM_NumAreas() - 1);
    }
    byte mask[32] = {};
    CM_AreaMaskForArea(mask, CM_LeafArea(CM_LeafForPoint(v)));
    vec3_t mark[4] = {{v[0] - 8, v[1] - 8, v[2]}, {v[0] + 8, v[1] - 8, v[2]}, {v[0] + 8, v[1] + 8, v[2]},
                      {v[0] - 8, v[1] + 8, v[2]}};
    vec3_t down = {0, 0, -64}, points[128];
    DecalFragment fragments[16];
    CM_DecalFragments(4, mark, down, 128, points, 16, fragments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    std::FILE *f = std::fopen((Root() + "/oxil/maps/fuzz.bsp").c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        int checksum;
        CM_LoadMap("maps/fuzz.bsp", 0, &checksum);
        Exercise(data, size);
    } catch (const AbortFrame &) {
    }
    CM_ClearMap();
    Z_FreeStatic();
    return 0;
}

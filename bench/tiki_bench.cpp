// TIKI benchmarks. Each case runs the engine path beside a baseline:
//   DefinitionLoad   TIKI_RegisterTiki + TIKI_FreeTiki of a definition of 60 animations with
//                    frame and init commands read from its .cik / the same definition parsed
//                    from its .tik (no .cik beside it). The animation files stay resident (a
//                    second definition holds them), so both sides do only the definition's work;
//                    the two timed in alternation (target: at most 0.2x).
//   TagChain/N/C     TIKI_Tag_OrientationEx of the last bone of an N-bone chain with C channels
//                    blended between two frames / a whole-skeleton pose of the same frames and
//                    blends: every bone decoded, slerped and composed into 3x4 matrices from its
//                    parent, then the tag read (for a chain the whole skeleton is the tag's
//                    chain, so the two do the same bones, and their tags are compared before
//                    timing); the two timed in alternation (target: at most 1.5x: composing
//                    the turns as quaternions costs little more than as matrices).
#include "tiki/tiki_local.h"

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/text/shared_math.h"
#include "platform/win32/sys_dirs.h"
#include "support/quiet_kernel.h"
#include "tools/fixtures.h"
#include "tools/tik_text.h"
#include "tools/tiki_writer.h"

#include "bench_alternate.h"

#include "bench_scratch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fx = tools::fixtures;

std::string Root() {
    static std::string root = [] {
        return bench::ScratchPath("oxil_tiki_bench_");
    }();
    return root;
}

void Write(const std::string &game, const std::string &name, const std::vector<uint8_t> &data) {
    std::filesystem::path p = std::filesystem::path(game) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

void Write(const std::string &game, const std::string &name, const std::string &text) {
    Write(game, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string RichDefinition(const std::string &skel) {
    std::string t = "TIKI\nsetup\n{\nscale 1.5\npath models/b/\nskelmodel " + skel + "\nsurface all shader body.tga\n}\n";
    t += "init\n{\nserver\n{\nclassname Actor\nhealth 100\nmass 200\n}\nclient\n{\ncache sound/a.wav\n}\n}\n";
    t += "animations\n{\n";
    for (int i = 0; i < 60; ++i) {
        t += "anim" + std::to_string(i) + " a" + std::to_string(i % 4) + ".skan weight 1.5 crossblend 100\n";
        t += "{\nserver\n{\nstart ev_start " + std::to_string(i) + "\nevery ev_tick\nexit ev_exit\n}\n";
        t += "client\n{\n2 footstep left\n5 footstep right\nentry sound snd_" + std::to_string(i) + "\n}\n}\n";
    }
    return t + "}\n";
}

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    Sys_FillSysFilesSeam();
    std::string base = Root() + "/base", game = base + "/oxil";
    Write(game, "default.cfg", std::string("// defaults\n"));
    Write(game, "models/b/body.skl", tools::WriteSkl(fx::ChainSkeleton(20)));
    for (int i = 0; i < 4; ++i)
        Write(game, "models/b/a" + std::to_string(i) + ".skan", tools::WriteSkan(fx::ChainAnimation(20, 8)));
    std::string rich = RichDefinition("body.skl");
    Write(game, "models/b/cached.tik", rich);
    Write(game, "models/b/plain.tik", rich);
    Write(game, "models/b/hold.tik", RichDefinition("body.skl"));
    for (int n : {5, 30}) {
        tools::SklModel skel = fx::ChainSkeleton(n);
        for (int b = 0; b < n / 2; ++b) skel.bones[size_t(b)].flags = 1;
        std::string dir = "models/c" + std::to_string(n) + "/";
        Write(game, dir + "chain.skl", tools::WriteSkl(skel));
        Write(game, dir + "a.skan", tools::WriteSkan(fx::ChainAnimation(n, 8)));
        Write(game, dir + "chain.tik",
              std::string("TIKI\nsetup\n{\nskelmodel chain.skl\n}\nanimations\n{\na a.skan\nb a.skan\n}\n"));
    }
    Cvar_SetForced("fs_basepath", base.c_str());
    FS_Startup("oxil");
    Cvar_SetForced("developer", "1");
    TikiHandle h = TIKI_RegisterTiki("models/b/cached.tik");  // writes the .cik
    TIKI_FreeTiki(h);
    std::filesystem::remove(game + "/models/b/plain.cik");
    Cvar_SetForced("developer", "0");
    TIKI_RegisterTiki("models/b/hold.tik");  // keeps the animation files resident
}

// Both sides in alternating batches of 4 loads (bench_alternate.h).
void DefinitionLoad(benchmark::State &state) {
    Start();
    bool loaded = true;
    auto load = [&loaded](const char *name) {
        TikiHandle h = TIKI_RegisterTiki(name);
        if (h < 0) {
            loaded = false;
            return;
        }
        TIKI_FreeTiki(h);
    };
    bench::Alternate(
        state, 4, [&load] { load("models/b/cached.tik"); }, [&load] { load("models/b/plain.tik"); });
    if (!loaded)
        state.SkipWithError("definition did not load");
}
BENCHMARK(DefinitionLoad);

TikiHandle Chain(int bones) {
    Start();
    std::string name = "models/c" + std::to_string(bones) + "/chain.tik";
    return TIKI_RegisterTiki(name.c_str());
}

struct Matrix34 {
    float m[3][3];
    float t[3];
};

void QuatToMatrix(const float *q, float m[3][3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                     {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                     {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::memcpy(m, r, sizeof r);
}

// The tag's bone as the engine is asked for it: frames 3 and 2 of the first animation blended at
// 0.3 for the first channel, frames 5 and 4 of the second at 0.6 for the second.
TagOrientation EngineTag(TikiHandle h, int bones, bool two) {
    return TIKI_Tag_OrientationEx(h, 0, 3, bones - 1, 1, nullptr, nullptr, 0, 2, 0.3f, true, two, 1, 5, 1, 4, 0.6f);
}

// The whole skeleton posed into matrices, each bone from its parent, as a renderer would: the
// same frames and blends, each bone decoded, slerped and its matrix composed from its parent's.
// Returns the last bone's place.
const Matrix34 &PoseSkeleton(const tikidef_t *def, const sklfile_t *skel, int bones, int channels,
                             std::vector<Matrix34> &world) {
    for (int pass = 0; pass < channels; ++pass) {
        const auto *anim = static_cast<const skanfile_t *>(TIKI_GetAnim(TIKI_DefAnim(def, pass)->animHandle));
        const skanbone_t *cur = TIKI_SkanFrameBones(TIKI_SkanFrame(anim, pass ? 5 : 3));
        const skanbone_t *old = TIKI_SkanFrameBones(TIKI_SkanFrame(anim, pass ? 4 : 2));
        const float f = pass ? 0.6f : 0.3f;
        for (int b = 0; b < bones; ++b) {
            if (channels == 2 && (TIKI_SkelBone(skel, b)->flags == 1) != (pass == 0)) continue;
            float qc[4], qo[4], q[4], t[3];
            for (int i = 0; i < 4; ++i) {
                qc[i] = cur[b].quat[i] * TIKI_QUAT_SCALE;
                qo[i] = old[b].quat[i] * TIKI_QUAT_SCALE;
            }
            Quat_Slerp(qo, qc, f, q);
            for (int i = 0; i < 3; ++i) t[i] = (old[b].offset[i] * (1 - f) + cur[b].offset[i] * f) * TIKI_OFFSET_SCALE;
            float local[3][3];
            QuatToMatrix(q, local);
            int parent = TIKI_SkelBone(skel, b)->parent;
            Matrix34 &w = world[size_t(b)];
            if (parent < 0) {
                std::memcpy(w.m, local, sizeof local);
                std::memcpy(w.t, t, sizeof t);
                continue;
            }
            const Matrix34 &p = world[size_t(parent)];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    w.m[r][c] = local[r][0] * p.m[0][c] + local[r][1] * p.m[1][c] + local[r][2] * p.m[2][c];
                w.t[r] = p.t[r] + t[0] * p.m[0][r] + t[1] * p.m[1][r] + t[2] * p.m[2][r];
            }
        }
    }
    return world[size_t(bones - 1)];
}

// Both sides in alternating batches of 64 tags (bench_alternate.h); the tag's place and axes from
// each are compared before timing.
void TagChain(benchmark::State &state) {
    const int bones = int(state.range(0));
    const int channels = int(state.range(1));
    TikiHandle h = Chain(bones);
    const tikidef_t *def = TIKI_GetTiki(h);
    const sklfile_t *skel = TIKI_GetSkel(def->skelHandle);
    std::vector<Matrix34> world(static_cast<size_t>(bones));
    TagOrientation tag = EngineTag(h, bones, channels == 2);
    const Matrix34 &posed = PoseSkeleton(def, skel, bones, channels, world);
    // The largest difference of the tag's origin and axes from the posed bone's.
    float apart = 0;
    for (int i = 0; i < 3; ++i) apart = std::max(apart, std::fabs(tag.origin[i] - posed.t[i]));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) apart = std::max(apart, std::fabs(tag.axis[r][c] - posed.m[r][c]));
    state.counters["apart"] = apart;
    if (!(apart < 1e-3f)) {
        state.SkipWithError("the two sides place the tag apart");
        return;
    }
    float sink = 0;
    bench::Alternate(
        state, 64,
        [&] {
            sink += EngineTag(h, bones, channels == 2).origin[2];
            benchmark::DoNotOptimize(sink);
        },
        [&] {
            sink += PoseSkeleton(def, skel, bones, channels, world).t[2];
            benchmark::DoNotOptimize(sink);
        });
}
BENCHMARK(TagChain)->Args({5, 1})->Args({5, 2})->Args({30, 1})->Args({30, 2});

}  // namespace

BENCHMARK_MAIN();

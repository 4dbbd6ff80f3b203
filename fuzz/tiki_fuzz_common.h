// Shared set-up of the TIKI fuzz targets: a quiet console kernel and a file system on a scratch
// game directory that holds a small skeletal and vertex model, so that definitions read from
// fuzzed text or caches find real animation files.
#pragma once

#include "tiki/tiki_local.h"

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "platform/win32/sys_dirs.h"
#include "support/quiet_kernel.h"
#include "support/scratch_dir.h"
#include "tools/fixtures.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace tiki_fuzz {

inline std::string &GameDir() {
    static std::string dir;
    return dir;
}

inline void WriteFile(const std::string &name, const void *data, size_t size) {
    std::filesystem::path p = std::filesystem::path(GameDir()) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(static_cast<const char *>(data), std::streamsize(size));
}

inline void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    Sys_FillSysFilesSeam();
    std::string base = test_support::ProcessScratchDir().str() + "/base";
    GameDir() = base + "/oxil";
    WriteFile("default.cfg", "//\n", 3);
    for (const tools::PakMember &m : tools::fixtures::TikiModelFiles()) WriteFile(m.name, m.data.data(), m.data.size());
    Cvar_SetForced("fs_basepath", base.c_str());
    FS_Startup("oxil");
    Cvar_SetForced("developer", "0");
}

// Reads everything a loaded definition offers through the queries, in place.
inline void Exercise(TikiHandle h) {
    if (h < 0) return;
    tikicmdlist_t list;
    TIKI_InitCommands_Server(h, &list);
    TIKI_InitCommands_Client(h, &list);
    for (int a = 0; a < TIKI_AnimCount(h); ++a) {
        TIKI_Anim_NameForNum(h, a);
        float v[3];
        TIKI_Anim_AbsoluteDelta(h, a, v);
        for (int f = -3; f < 3; ++f) {
            TIKI_Frame_Commands_Server(h, a, f, &list);
            TIKI_Frame_Commands_Client(h, a, f, &list);
        }
        for (int t = 0; t < TIKI_TagCount(h) && t < 4; ++t) TIKI_Tag_OrientationEx(h, a, 0, t, 1, nullptr, nullptr, a, 1, 0.5f, true, true, 0, 0, 0, 0, 0.5f);
    }
    for (int s = 0; s < TIKI_SurfaceCount(h); ++s) TIKI_Surface_NumToName(h, s);
    for (int t = 0; t < TIKI_TagCount(h); ++t) TIKI_Tag_NumToName(h, t);
    TIKI_Anim_PickWeighted(h, "i");
    ModelInfo(h);
    TIKI_FreeTiki(h);
}

}  // namespace tiki_fuzz

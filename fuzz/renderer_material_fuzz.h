// The renderer started once on the recording driver with an in-memory game directory, for the
// shader script and skin fuzz targets: a few pictures, one lightmap, and the file the target
// puts its input in.
#pragma once

#include "renderer/tr_image.h"
#include "renderer/tr_shader_local.h"
#include "tests/renderer/fake_gl_start.h"
#include "tests/support/mem_game_dir.h"
#include "tests/renderer/renderer_test_env.h"
#include "tools/tga_writer.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace material_fuzz {

// The shared in-memory game directory, names not logged (a fuzz run reads without end).
inline std::map<std::string, std::vector<uint8_t>> &files = test_support::gameDir.files;
using test_support::mem_game_dir::FreeFile;
using test_support::mem_game_dir::ReadQuiet;
inline int OpenNothing(const char *, FileHandle *out, bool, bool) {
    *out = 0;
    return -1;
}
inline char **GatherScripts(const char *, const char *, int *count) {
    static char name[] = "fuzz.shader";
    static char *list[] = {name, nullptr};
    *count = files.count("scripts/fuzz.shader") ? 1 : 0;
    return *count ? list : nullptr;
}
inline void ReleaseNothing(char **) {}

inline TextureImage *lightmaps[1];

inline RendererExports *Start() {
    static RendererExports *re = nullptr;
    if (re)
        return re;
    renderer_test::StartKernel();
    test_support::gameDir.logReads = false;
    for (const char *name : {"textures/a.tga", "textures/b.tga", "env/sky_rt.tga"})
        files[name] = tools::WriteTga(tools::SolidImage(4, 4, {200, 100, 50, 255}));
    static RendererImports imports = renderer_test::MakeImports(false);
    imports.FS_ReadFileQuiet = ReadQuiet;
    imports.FS_FreeFile = FreeFile;
    imports.FS_FOpenFileRead = OpenNothing;
    imports.FS_GatherFiles = GatherScripts;
    imports.FS_ReleaseFileList = ReleaseNothing;
    re = renderer_test::StartOnFakeGL(&imports);
    std::vector<uint8_t> pixels(4 * 4 * 4, 90);
    lightmaps[0] = R_CreateImage("*lightmap0", pixels.data(), 4, 4, 0, 0, 0, 0, IMG_GL_CLAMP);
    lightmaps[0]->registration = -1;
    shaderLightmaps.images = lightmaps;
    shaderLightmaps.count = 1;
    return re;
}

}  // namespace material_fuzz

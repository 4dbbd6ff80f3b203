// The renderer started once on the recording driver with an in-memory game directory, for the
// shader script and skin fuzz targets: a few pictures, one lightmap, and the file the target
// puts its input in.
#pragma once

#include "renderer/tr_image.h"
#include "renderer/tr_shader_local.h"
#include "tests/renderer/renderer_test_env.h"
#include "tools/tga_writer.h"

#include "core/console/cvar.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace material_fuzz {

inline std::map<std::string, std::vector<uint8_t>> files;

inline int ReadQuiet(const char *name, void **buffer) {
    auto found = files.find(name);
    if (found == files.end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    if (!buffer)
        return static_cast<int>(found->second.size());
    // Not terminated: readers must stay inside the length.
    auto *copy = new uint8_t[found->second.size() + 1];
    if (!found->second.empty())
        std::memcpy(copy, found->second.data(), found->second.size());
    *buffer = copy;
    return static_cast<int>(found->second.size());
}
inline void FreeFile(void *buffer) { delete[] static_cast<uint8_t *>(buffer); }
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
    Cvar_SetForced("developer", "0");
    for (const char *name : {"textures/a.tga", "textures/b.tga", "env/sky_rt.tga"})
        files[name] = tools::WriteTga(tools::SolidImage(4, 4, {200, 100, 50, 255}));
    static RendererImports imports = renderer_test::MakeImports(false);
    imports.FS_ReadFileQuiet = ReadQuiet;
    imports.FS_FreeFile = FreeFile;
    imports.FS_FOpenFileRead = OpenNothing;
    imports.FS_GatherFiles = GatherScripts;
    imports.FS_ReleaseFileList = ReleaseNothing;
    renderer_test::Set("r_glDriver", "fakegl");
    renderer_test::Set("r_mode", "0");
    renderer_test::Set("r_fullscreen", "0");
    re = R_ExchangeApi(REF_API_VERSION, &imports);
    re->StartRegistration(nullptr);
    std::vector<uint8_t> pixels(4 * 4 * 4, 90);
    lightmaps[0] = R_CreateImage("*lightmap0", pixels.data(), 4, 4, 0, 0, 0, 0, IMG_GL_CLAMP);
    lightmaps[0]->registration = -1;
    shaderLightmaps.images = lightmaps;
    shaderLightmaps.count = 1;
    return re;
}

}  // namespace material_fuzz

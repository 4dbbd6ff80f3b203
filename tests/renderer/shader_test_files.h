// What the shader and skin suites share: an in-memory game directory (scripts, pictures, skins)
// behind the renderer's file slots, a renderer started on the recording driver, and helpers
// that parse one script text or build a named shader.
#pragma once

#include "renderer/tr_image.h"
#include "renderer/tr_shader_local.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/support/mem_game_dir.h"
#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace shader_test {

using renderer_test::RendererError;

// The shared in-memory game directory, under the names the suites use; whole-file reads are
// logged in readNames.
inline std::map<std::string, std::vector<uint8_t>> &files = test_support::gameDir.files;
inline std::map<FileHandle, std::pair<std::string, size_t>> &openFiles = test_support::gameDir.open;
inline std::vector<std::string> &readNames = test_support::gameDir.names;
using test_support::mem_game_dir::Close;
using test_support::mem_game_dir::GatherFiles;
using test_support::mem_game_dir::ReleaseFileList;
using test_support::mem_game_dir::FreeFile;
using test_support::mem_game_dir::OpenRead;
using test_support::mem_game_dir::Read;
using test_support::mem_game_dir::ReadQuiet;
inline void PutText(const std::string &name, const std::string &text) {
    files[name].assign(text.begin(), text.end());
}
inline void PutPicture(const std::string &name, tools::Rgba colour = {200, 100, 50, 255}, int size = 4) {
    files[name] = tools::WriteTga(tools::SolidImage(size, size, colour));
}

class ShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer_test::StartSmallFakeWindow();
        test_support::gameDir = {};  // no files, handles or logged names
        renderer_test::Set("r_ignoreGLErrors", "1");
        renderer_test::Set("r_vertexLight", "0");
        renderer_test::Set("r_ignoreFastPath", "0");
        renderer_test::Set("r_printShaders", "0");
        renderer_test::Set("r_ext_texture_env_add", "1");
        for (const char *name : {"textures/a.tga", "textures/b.tga", "textures/c.tga", "textures/d.tga"})
            PutPicture(name);
        imports = renderer_test::MakeImports(false);
        imports.FS_ReadFileQuiet = ReadQuiet;
        imports.FS_FreeFile = FreeFile;
        imports.FS_FOpenFileRead = OpenRead;
        imports.FS_Read = Read;
        imports.FS_CloseHandle = Close;
        imports.FS_GatherFiles = GatherFiles;
        imports.FS_ReleaseFileList = ReleaseFileList;
        test_support::PrintCapture capture;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        ASSERT_NE(re, nullptr);
        re->StartRegistration(&config);
        savedActiveTexture = kglActiveTextureARB;
        savedLightmaps = shaderLightmaps;
    }
    void TearDown() override {
        kglActiveTextureARB = savedActiveTexture;
        shaderLightmaps = savedLightmaps;
        glConfig.textureEnvAdd = 1;
        textureEnvCombine = 0;
        renderer_test::Set("r_vertexLight", "0");
        if (re)
            re->Shutdown(1);
        re = nullptr;
    }
    // Reads the scripts again and starts a registration sequence. A registration start forgets
    // the world's lightmaps, so the test's own are handed over again, as a map load would.
    void Reload() {
        R_InitShaderSystem();
        re->StartRegistration(&config);
        if (!lightmapImages.empty()) {
            shaderLightmaps.images = lightmapImages.data();
            shaderLightmaps.count = int(lightmapImages.size());
        }
    }
    // Puts one script file and reloads.
    void Script(const std::string &text, const std::string &file = "scripts/test.shader") {
        PutText(file, text);
        Reload();
    }
    // Parses a shader body ("{ ... }") into the construction area; the result of the parse.
    bool Parse(const std::string &body, int lightmapIndex = LIGHTMAP_NONE) {
        R_ClearShaderBuild("test", lightmapIndex);
        parsedText = body;
        const char *text = parsedText.c_str();
        return R_ParseShaderText(&text);
    }
    // Makes count world lightmaps of 4 x 4 pixels.
    void MakeLightmaps(int count) {
        lightmapImages.clear();
        for (int i = 0; i < count; i++) {
            std::vector<uint8_t> pixels(4 * 4 * 4, static_cast<uint8_t>(40 + i));
            char name[32];
            std::snprintf(name, sizeof(name), "*lightmap%d", i);
            lightmapImages.push_back(R_CreateImage(name, pixels.data(), 4, 4, 0, 0, 0, 0, IMG_GL_CLAMP));
        }
        shaderLightmaps.images = lightmapImages.data();
        shaderLightmaps.count = count;
    }
    RendererImports imports{};
    RendererExports *re = nullptr;
    GLDriverInfo config{};
    std::string parsedText;
    std::vector<TextureImage *> lightmapImages;
    void (*savedActiveTexture)(GLenum) = nullptr;
    ShaderLightmaps savedLightmaps{};
};

}  // namespace shader_test

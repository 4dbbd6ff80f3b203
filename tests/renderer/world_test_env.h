// What the world suites share: an in-memory file store with seeks, readers and writers of map
// bytes, a map with every surface kind, and a fixture that starts the renderer on the recording
// driver (with the shader scripts a test writes) and loads maps.
#pragma once

#include "renderer/tr_world.h"

#include "renderer/tr_image.h"
#include "renderer/tr_shader.h"
#include "tests/renderer/fake_gl_start.h"
#include "tests/support/mem_game_dir.h"
#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"
#include "tools/fixtures.h"
#include "tools/map_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace world_test {

using namespace renderer_test;
using test_support::PrintCapture;

// [SECTION] an in-memory file store with seeks
// The shared in-memory game directory, under the names the suites use.
inline std::map<std::string, std::vector<uint8_t>> &files = test_support::gameDir.files;
inline std::map<FileHandle, std::pair<std::string, size_t>> &openFiles = test_support::gameDir.open;
// A file read out of a pack seeks forwards only.
inline bool &forwardOnlySeeks = test_support::gameDir.forwardOnlySeeks;
using test_support::mem_game_dir::Close;
using test_support::mem_game_dir::OpenRead;
using test_support::mem_game_dir::Read;
using test_support::mem_game_dir::Seek;

// [SECTION] reading and changing map bytes
inline int32_t GetInt(const std::vector<uint8_t> &b, size_t at) {
    int32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
inline void PutInt(std::vector<uint8_t> &b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
inline int LumpOfs(const std::vector<uint8_t> &b, int lump) { return GetInt(b, 12 + 8 * lump); }
inline int LumpLen(const std::vector<uint8_t> &b, int lump) { return GetInt(b, 16 + 8 * lump); }
inline int Count(const std::vector<uint8_t> &b, int lump, int size) { return LumpLen(b, lump) / size; }
// Word `word` of record `record` of a lump.
inline size_t At(const std::vector<uint8_t> &b, int lump, int size, int record, int word) {
    return static_cast<size_t>(LumpOfs(b, lump)) + static_cast<size_t>(record) * size + 4 * word;
}
inline void SetWord(std::vector<uint8_t> &b, int lump, int size, int record, int word, int32_t v) {
    PutInt(b, At(b, lump, size, record, word), v);
}
inline int FirstSurfaceOfType(const std::vector<uint8_t> &b, int type) {
    for (int i = 0; i < Count(b, 3, 108); i++)
        if (GetInt(b, At(b, 3, 108, i, 2)) == type)
            return i;
    return -1;
}

// A map with every surface type, a door, a fog volume and sphere lights.
inline tools::Scene FullScene() {
    tools::Scene s = tools::fixtures::TwoRoomsAndDoor();
    s.AddArch({64, 112, 0}, {192, 144, 96}, 0, tools::fixtures::CURVE_SHADER);
    s.AddPyramid({400, 64, 0}, 32, 32, tools::fixtures::WALL_SHADER);
    s.fogs.push_back({{288, 16, 0}, {512, 240, 48}, tools::fixtures::FOG_SHADER});
    s.lights.push_back({{400, 200, 100}, {1, 1, 0.5f}, 200, true});
    return s;
}

inline const std::vector<uint8_t> &FullMap() {
    static std::vector<uint8_t> bytes = tools::fixtures::MapBytes(FullScene());
    return bytes;
}

// A shader script of one white stage per name, with the given extra lines (surfaceparm and the
// like) in the shader's body.
inline std::string ShaderScript(const std::vector<std::pair<std::string, std::string>> &shaders) {
    std::string text;
    for (const auto &[name, body] : shaders)
        text += name + "\n{\n" + body + "\n{\nmap $whiteimage\n}\n}\n";
    return text;
}

class WorldLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartSmallFakeWindow();
        test_support::gameDir = {};  // no files or handles, seeks both ways
        Set("r_vertexLight", "0");
        Set("r_lightmap", "0");
        Set("r_fullbright", "0");
        Set("r_singleShader", "0");
        Set("r_mapOverBrightBits", "2");
        Set("r_subdivisions", "4");
        Set("developer", "1");
        imports = MakeImports(false);
        imports.FS_FOpenFileRead = OpenRead;
        imports.FS_Read = Read;
        imports.FS_Seek = Seek;
        imports.FS_CloseHandle = Close;
        imports.FS_ReadFileQuiet = test_support::mem_game_dir::ReadQuiet;
        imports.FS_FreeFile = test_support::mem_game_dir::FreeFile;
        imports.FS_GatherFiles = test_support::mem_game_dir::GatherFiles;
        imports.FS_ReleaseFileList = test_support::mem_game_dir::ReleaseFileList;
        PrintCapture capture;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        ASSERT_NE(re, nullptr);
        re->StartRegistration(&config);
    }
    // Starts the renderer again (keeping its window) with this shader script in the game
    // directory: scripts are read when the renderer starts.
    void RestartWithShaders(const std::string &script) {
        files["scripts/world_test.shader"].assign(script.begin(), script.end());
        PrintCapture capture;
        re->Shutdown(0);
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        ASSERT_NE(re, nullptr);
        re->StartRegistration(&config);
    }
    void TearDown() override {
        if (re)
            re->Shutdown(1);
        re = nullptr;
        Set("developer", "1");
    }
    // Loads bytes as maps/t.bsp; returns the drop error's text, "" when it loaded.
    std::string Load(const std::vector<uint8_t> &bytes, std::string *printed = nullptr) {
        files["maps/t.bsp"] = bytes;
        PrintCapture capture;
        std::string error;
        try {
            re->LoadWorldMap("maps/t.bsp");
        } catch (const RendererError &e) {
            EXPECT_EQ(e.severity, SEVERITY_DROP);
            error = e.message;
        }
        if (printed)
            *printed = capture.Take();
        EXPECT_TRUE(openFiles.empty()) << "the map file stays open";
        return error;
    }
    RendererImports imports{};
    RendererExports *re = nullptr;
    GLDriverInfo config{};
};

}  // namespace world_test

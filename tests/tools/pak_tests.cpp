// Pack packer: members read back with the zip reader (stored and deflated), names the pack
// index keeps whole, the packer's refusals, and the demo pack's listing.
#include <gtest/gtest.h>
#include <unzip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "tools/fixtures.h"
#include "tools/pak_writer.h"
#include "tools/tool_error.h"

namespace {

struct Member {
    std::vector<uint8_t> data;
    int method;
};

std::map<std::string, Member> ReadPak(const std::string &path) {
    std::map<std::string, Member> out;
    unzFile uf = unzOpen(path.c_str());
    EXPECT_NE(uf, nullptr) << path;
    if (!uf) return out;
    for (int r = unzGoToFirstFile(uf); r == UNZ_OK; r = unzGoToNextFile(uf)) {
        char name[256];
        unz_file_info info;
        EXPECT_EQ(unzGetCurrentFileInfo(uf, &info, name, sizeof(name), nullptr, 0, nullptr, 0), UNZ_OK);
        Member m;
        m.method = static_cast<int>(info.compression_method);
        m.data.resize(info.uncompressed_size);
        EXPECT_EQ(unzOpenCurrentFile(uf), UNZ_OK);
        if (!m.data.empty()) {
            EXPECT_EQ(unzReadCurrentFile(uf, m.data.data(), static_cast<unsigned>(m.data.size())), static_cast<int>(m.data.size()));
        }
        EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << "CRC of " << name;
        out[name] = m;
    }
    unzClose(uf);
    return out;
}

std::string TempPath(const char *name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()) + ".pk3")).string();
}

TEST(PakWriter, StoredAndDeflatedMembersReadBack) {
    const std::string path = TempPath("oxil_pak_");
    std::vector<uint8_t> text(5000, 'a'), bin = {0, 1, 2, 3, 255};
    tools::WritePak(path, {{"maps/m1.bsp", bin, false}, {"scripts/a.shader", text, true}, {"empty.txt", {}, true}});
    auto members = ReadPak(path);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members["maps/m1.bsp"].method, 0);
    EXPECT_EQ(members["maps/m1.bsp"].data, bin);
    EXPECT_EQ(members["scripts/a.shader"].method, Z_DEFLATED);
    EXPECT_EQ(members["scripts/a.shader"].data, text);
    EXPECT_TRUE(members["empty.txt"].data.empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    std::filesystem::remove(path);
}

TEST(PakWriter, RefusesNamesThePackIndexWouldChange) {
    const std::string path = TempPath("oxil_pak_bad_");
    const std::pair<std::string, std::string> cases[] = {
        {"Maps/M1.bsp", "pack member name \"Maps/M1.bsp\" is not lower case"},
        {"maps\\m1.bsp", "pack member name \"maps\\m1.bsp\" holds a backslash"},
        {"/maps/m1.bsp", "pack member name \"/maps/m1.bsp\" must be a relative file name"},
        {"maps/../m1.bsp", "pack member name \"maps/../m1.bsp\" holds \"..\" or \"::\""},
        {std::string(80, 'a'), "pack member name \"" + std::string(80, 'a') + "\" is longer than 79 characters"},
        {"", "a pack member has an empty name"},
    };
    for (const auto &[name, message] : cases) {
        try {
            tools::WritePak(path, {{name, {1}, true}});
            ADD_FAILURE() << name;
        } catch (const tools::ToolError &e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    try {
        tools::WritePak(path, {{"a.txt", {1}, true}, {"a.txt", {2}, true}});
        ADD_FAILURE();
    } catch (const tools::ToolError &e) {
        EXPECT_STREQ(e.what(), "pack member \"a.txt\" is listed twice");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // 79 characters is still whole.
    tools::WritePak(path, {{std::string(79, 'b'), {1}, true}});
    EXPECT_EQ(ReadPak(path).count(std::string(79, 'b')), 1u);
    std::filesystem::remove(path);
}

TEST(DemoPack, ListsTheMapModelsTexturesAndScripts) {
    const std::string dir = std::string(OXIL_BINARY_DIR) + "/demo/oxil";
    ASSERT_TRUE(std::filesystem::exists(dir + "/pak0.pk3")) << "the build makes the demo pack";
    ASSERT_TRUE(std::filesystem::exists(dir + "/default.cfg"));
    auto members = ReadPak(dir + "/pak0.pk3");
    for (const char *name : {"maps/demo1.bsp", "models/demo/actor.tik", "models/demo/actor.skl", "models/demo/actor_idle.skan",
                             "models/demo/actor_walk.skan", "models/demo/banner.tik", "models/demo/banner.tan",
                             "scripts/demo.shader", "textures/demo/wall.tga", "env/demo_sky_up.tga"})
        EXPECT_EQ(members.count(name), 1u) << name;
    for (const auto &[name, m] : members) {
        EXPECT_LE(name.size(), 79u);
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ\\"), std::string::npos) << name;
    }
    ASSERT_GE(members["maps/demo1.bsp"].data.size(), 172u);
    EXPECT_EQ(members["maps/demo1.bsp"].data[4], 12);
}

}  // namespace

namespace {

TEST(Fixtures, MapPakWithModelFilesHoldsTheirMembers) {
    const std::string path = TempPath("oxil_fixture_");
    tools::fixtures::WriteMapPak(path, "box", tools::fixtures::SealedBoxRoom(), tools::fixtures::TikiModelFiles());
    auto members = ReadPak(path);
    for (const char *name : {"maps/box.bsp", "models/test/chain.tik", "models/test/chain.skl", "models/test/chain_idle.skan",
                             "models/test/chain_walk.skan", "models/test/quad.tik", "models/test/quad.tan"})
        EXPECT_EQ(members.count(name), 1u) << name;
    const std::string tik(members["models/test/chain.tik"].data.begin(), members["models/test/chain.tik"].data.end());
    EXPECT_EQ(tik.rfind("TIKI\n", 0), 0u);
    EXPECT_NE(tik.find("skelmodel chain.skl"), std::string::npos);
    std::filesystem::remove(path);
}

}  // namespace

// Pack packer: members read back with the zip reader (stored and deflated), names the pack
// index keeps whole, the packer's refusals; the demo pack's listing, its map's shader flags
// against its scripts, and its TIKI definitions against the files they name.
#include <gtest/gtest.h>
#include <unzip.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include "tools/fixtures.h"
#include "tools/map_test_reader.h"
#include "tools/pak_writer.h"
#include "tools/tool_error.h"

namespace {

// Tests the pack writer by reading its packs back with the zip library, then uses the same reader
// to check the demo pack that the build makes. ReadPak turns a pack into a map from name to bytes
// and compression method, and the tests work on that map. The demo tests parse shader scripts and
// TIKI text by splitting words and tracking brace depth, then compare the result with fields read
// at fixed byte offsets from the map, model and animation files. The demo pack must be built
// before these tests run, while the writer and fixture tests make and remove their own temporary
// files.
struct Member {
    std::vector<uint8_t> data;
    int method;
};

// Uses EXPECT throughout, because ASSERT returns void and can't be used in a function with a
// result. A pack that can't be opened gives an empty map, so the caller's own checks fail too.
std::map<std::string, Member> ReadPak(const std::string &path) {
    std::map<std::string, Member> out;
    unzFile uf = unzOpen(path.c_str());
    EXPECT_NE(uf, nullptr) << path;
    if (!uf) return out;
    for (int r = unzGoToFirstFile(uf); r == UNZ_OK; r = unzGoToNextFile(uf)) {
        // Pack names are held to 79 characters, so they fit here together with their terminator.
        char name[256];
        unz_file_info info;
        EXPECT_EQ(unzGetCurrentFileInfo(uf, &info, name, sizeof(name), nullptr, 0, nullptr, 0), UNZ_OK);
        Member m;
        m.method = static_cast<int>(info.compression_method);
        m.data.resize(info.uncompressed_size);
        EXPECT_EQ(unzOpenCurrentFile(uf), UNZ_OK);
        // An empty member has no bytes to fetch, and its vector may have no storage to point to.
        if (!m.data.empty()) {
            EXPECT_EQ(unzReadCurrentFile(uf, m.data.data(), static_cast<unsigned>(m.data.size())), static_cast<int>(m.data.size()));
        }
        // The zip library compares the checksum on close, and only once the whole member has been
        // read, so the full read above is what makes this check count.
        EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << "CRC of " << name;
        out[name] = m;
    }
    unzClose(uf);
    return out;
}

// The process id keeps test programs that run at the same time from sharing a file. Within one
// process the name passed in must differ from test to test.
std::string TempPath(const char *name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()) + ".pk3")).string();
}

TEST(PakWriter, StoredAndDeflatedMembersReadBack) {
    const std::string path = TempPath("oxil_pak_");
    // The long run of one letter compresses well, and the short block includes 0 and 255, which
    // text handling would be likely to damage.
    std::vector<uint8_t> text(5000, 'a'), bin = {0, 1, 2, 3, 255};
    // The third value of a member asks for deflate. The empty member asks for it as well, and only
    // its length is checked afterwards.
    tools::WritePak(path, {{"maps/m1.bsp", bin, false}, {"scripts/a.shader", text, true}, {"empty.txt", {}, true}});
    auto members = ReadPak(path);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members["maps/m1.bsp"].method, 0);
    EXPECT_EQ(members["maps/m1.bsp"].data, bin);
    EXPECT_EQ(members["scripts/a.shader"].method, Z_DEFLATED);
    EXPECT_EQ(members["scripts/a.shader"].data, text);
    EXPECT_TRUE(members["empty.txt"].data.empty());
    // After a successful write, no ".tmp" file may be left beside the pack.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    std::filesystem::remove(path);
}

// Compares the whole message as well as the throw, so a name refused for the wrong reason fails
// the test.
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
            // Reached only when the writer accepted the name.
            ADD_FAILURE() << name;
        } catch (const tools::ToolError &e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    try {
        // The two members differ in content, so the refusal rests on the name alone.
        tools::WritePak(path, {{"a.txt", {1}, true}, {"a.txt", {2}, true}});
        ADD_FAILURE();
    } catch (const tools::ToolError &e) {
        EXPECT_STREQ(e.what(), "pack member \"a.txt\" is listed twice");
    }
    // Must come before the valid write below, since it shows that none of the refused calls left a
    // pack at this path.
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
    // Holds every name in the finished pack to the length, case and backslash rules that the
    // packer tests check one by one.
    for (const auto &[name, m] : members) {
        EXPECT_LE(name.size(), 79u);
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ\\"), std::string::npos) << name;
    }
    // 172 bytes are a 12-byte header and 20 lump entries of 8 bytes: 12 + 20 * 8. Stopping here
    // when the file is shorter also protects the index on the next line.
    ASSERT_GE(members["maps/demo1.bsp"].data.size(), 172u);
    // Looks at only the lowest byte of the version, which is stored as a little-endian word at
    // offset 4.
    EXPECT_EQ(members["maps/demo1.bsp"].data[4], 12);
}

// The surface parameters of the shader scripts: name, clears solid, surface flags, contents.
struct SurfaceParm {
    const char *name;
    // When true, bit 1 is removed from the contents that every shader starts with.
    bool clearsSolid;
    int surface;
    // Unsigned because the "nodrop" value, 0x80000000, doesn't fit a signed 32-bit int.
    uint32_t contents;
};
// Starting from contents 1, "water" gives (1 | 0x20) & ~1 = 0x20, while "trans" keeps the solid
// bit and gives 0x20000001. No entry has bit 1 in its own contents, so once cleared it stays
// cleared and the order of parameters in a script doesn't matter.
const SurfaceParm kSurfaceParms[] = {
    {"water", true, 0, 0x20},
    {"slime", true, 0, 0x10},
    {"lava", true, 0, 0x8},
    {"playerclip", true, 0, 0x10000},
    {"monsterclip", true, 0, 0x20000},
    {"cameraclip", true, 0, 0x40000},
    {"weaponclip", true, 0, 0x80000},
    {"nodrop", true, 0, 0x80000000u},
    {"nonsolid", true, 0x4000, 0},
    {"origin", true, 0, 0x1000000},
    {"trans", false, 0, 0x20000000},
    {"detail", false, 0, 0x8000000},
    {"structural", false, 0, 0x10000000},
    {"areaportal", true, 0, 0x8000},
    {"fog", true, 0, 0x40},
    {"sky", false, 0x4, 0},
    {"alphashadow", false, 0x800, 0},
    {"slick", false, 0x2, 0},
    {"noimpact", false, 0x10, 0},
    {"nomarks", false, 0x20, 0},
    {"ladder", false, 0x8, 0},
    {"nodamage", false, 0x1, 0},
    {"nosteps", false, 0x2000, 0},
    {"wood", false, 0x10000, 0},
    {"metal", false, 0x20000, 0},
    {"rock", false, 0x40000, 0},
    {"dirt", false, 0x80000, 0},
    {"grill", false, 0x100000, 0},
    {"organic", false, 0x200000, 0},
    {"squishy", false, 0x400000, 0},
    {"nodraw", false, 0x80, 0},
    {"castshadow", false, 0x40, 0},
    {"nolightmap", false, 0x400, 0},
    {"nodlight", false, 0x800000, 0},
    {"hint", false, 0x1000000, 0},
};

// The map's shader records carry the flags its scripts give each shader: surface flags the OR of
// its surface parameters, contents solid unless a parameter clears it, ORed with theirs.
TEST(DemoPack, MapShaderFlagsAreTheScriptsSurfaceParameters) {
    auto members = ReadPak(std::string(OXIL_BINARY_DIR) + "/demo/oxil/pak0.pk3");
    ASSERT_EQ(members.count("maps/demo1.bsp"), 1u);
    // Shader name to its surface flags (first) and contents (second).
    std::map<std::string, std::pair<int, uint32_t>> scripted;
    for (const auto &[name, m] : members) {
        // A search with rfind from position 0 can match only at the start, so this keeps names
        // that begin with "scripts/" and end in ".shader".
        if (name.rfind("scripts/", 0) != 0 || name.size() < 7 || name.substr(name.size() - 7) != ".shader") continue;
        std::istringstream words(std::string(m.data.begin(), m.data.end()));
        std::string w, shader;
        int depth = 0;
        while (words >> w) {
            // Braces are seen only as words of their own, so the scripts must put blanks around
            // them. At depth 0 a word is a shader name and starts at {0, 1}, so a repeated
            // definition starts afresh. Surface parameters count at depth 1 only, which leaves out
            // the nested stage blocks.
            if (w == "{") ++depth;
            else if (w == "}") --depth;
            else if (depth == 0) scripted[shader = w] = {0, 1};
            else if (depth == 1 && strcasecmp(w.c_str(), "surfaceparm") == 0 && words >> w) {
                for (const SurfaceParm &p : kSurfaceParms) {
                    if (strcasecmp(p.name, w.c_str()) != 0) continue;
                    // These names refer into the map entry, so the changes below are stored at
                    // once.
                    auto &[surface, contents] = scripted[shader];
                    surface |= p.surface;
                    contents |= p.contents;
                    if (p.clearsSolid) contents &= ~1u;
                }
            }
        }
    }
    maptest::MapFile map{members["maps/demo1.bsp"].data};
    // Shaders drawn only by flares are the builder's own and read by no brush or trace.
    std::vector<bool> flareOnly(map.Count(0), true);
    // The int at offset 0 of a surface record is its shader index and the one at offset 8 its
    // type, with 4 for a flare. A shader that no surface uses also keeps its true mark and is
    // skipped below.
    for (int s = 0; s < map.Count(3); ++s)
        if (map.Int(3, s, 8) != 4) flareOnly[map.Int(3, s, 0)] = false;
    for (int i = 0; i < map.Count(0); ++i) {
        // The name field is 64 bytes and may be full with no terminator, so the length has to be
        // bounded.
        const std::string name(reinterpret_cast<const char *>(map.Record(0, i)), strnlen(reinterpret_cast<const char *>(map.Record(0, i)), 64));
        if (flareOnly[i]) continue;
        SCOPED_TRACE(name);
        // Stops before the lookups below, where operator[] would quietly add a {0, 0} entry for a
        // missing shader.
        ASSERT_EQ(scripted.count(name), 1u) << "a script defines every shader the map draws";
        EXPECT_EQ(map.Int(0, i, 64), scripted[name].first);
        // Int returns a signed value, so contents with the top bit set read as negative. The cast
        // restores the bits for comparison.
        EXPECT_EQ(static_cast<uint32_t>(map.Int(0, i, 68)), scripted[name].second);
    }
}

// Gives 0 when the file is too short for the word, so a cut-off file shows up as a failed
// expectation and not as a read past its end.
int32_t Word(const std::vector<uint8_t> &f, size_t at) {
    int32_t v = 0;
    if (at + 4 <= f.size()) std::memcpy(&v, &f[at], 4);
    return v;
}

// The field may fill all 64 bytes with no terminator. A file too short for it gives an empty name.
std::string Text64(const std::vector<uint8_t> &f, size_t at) {
    if (at + 64 > f.size()) return {};
    return std::string(reinterpret_cast<const char *>(&f[at]), strnlen(reinterpret_cast<const char *>(&f[at]), 64));
}

// Surface names of a skeletal model (surface chain from header offset 84, name at 4, next at 92)
// or of a vertex animation (chain from header offset 104, name at 4, next at 100).
std::vector<std::string> ModelSurfaces(const std::vector<uint8_t> &f, bool skeletal) {
    std::vector<std::string> names;
    size_t at = static_cast<size_t>(Word(f, skeletal ? 84 : 104));
    const int count = Word(f, skeletal ? 72 : 80);
    // The next offset of a vertex animation surface sits at byte 100 and takes 4 bytes, hence 104.
    // A chain that leaves the file ends early with fewer names, and the count stops one that
    // loops.
    for (int i = 0; i < count && at + 104 <= f.size(); ++i) {
        names.push_back(Text64(f, at + 4));
        // The stored offset is relative to the surface it is in, not to the start of the file, so
        // it is added to the position.
        at += static_cast<size_t>(Word(f, at + (skeletal ? 92 : 100)));
    }
    return names;
}

// Every definition of the demo loads as the TIKI loaders would take it: its skeletal model and
// animations are in the pack with the right idents, versions and limits, they agree with each
// other, its setup surfaces name surfaces of the model, and its shaders exist.
TEST(DemoPack, TikiDefinitionsNameFilesTheLoadersAccept) {
    auto members = ReadPak(std::string(OXIL_BINARY_DIR) + "/demo/oxil/pak0.pk3");
    std::set<std::string> scriptShaders;
    for (const auto &[name, m] : members) {
        if (name.rfind("scripts/", 0) != 0) continue;
        std::istringstream words(std::string(m.data.begin(), m.data.end()));
        std::string w;
        int depth = 0;
        while (words >> w) {
            if (w == "{") ++depth;
            else if (w == "}") --depth;
            else if (depth == 0) scriptShaders.insert(w);
        }
    }
    int definitions = 0;
    for (const auto &[tikName, tikMember] : members) {
        if (tikName.size() < 4 || tikName.substr(tikName.size() - 4) != ".tik") continue;
        SCOPED_TRACE(tikName);
        ++definitions;
        std::istringstream lines(std::string(tikMember.data.begin(), tikMember.data.end()));
        // Until a "path" line changes it, the prefix is the definition's own directory:
        // "models/demo/actor.tik" gives "models/demo/".
        std::string line, section, prefix = tikName.substr(0, tikName.rfind('/') + 1), skel;
        std::vector<std::string> anims, surfaces, shaders;
        int depth = 0;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "TIKI");
        while (std::getline(lines, line)) {
            std::istringstream ws(line);
            std::vector<std::string> w;
            for (std::string x; ws >> x;) w.push_back(x);
            if (w.empty()) continue;
            if (w[0] == "{") { ++depth; continue; }
            if (w[0] == "}") { --depth; continue; }
            // A word outside all braces names the section that the following block belongs to.
            if (depth == 0) { section = w[0]; continue; }
            // The prefix is joined to names as they are read, so "path" has to come before the
            // lines that depend on it, and it must end in a slash.
            if (section == "setup" && w[0] == "path" && w.size() > 1) prefix = w[1];
            if (section == "setup" && w[0] == "skelmodel" && w.size() > 1) skel = prefix + w[1];
            if (section == "setup" && w[0] == "surface" && w.size() > 1) {
                surfaces.push_back(w[1]);
                // Looks for "shader" followed by a value. A value with a dot is a file and takes
                // the prefix, while one without is a shader name and is kept as written.
                for (size_t i = 2; i + 1 < w.size(); ++i)
                    if (w[i] == "shader") shaders.push_back(w[i + 1].find('.') != std::string::npos ? prefix + w[i + 1] : w[i + 1]);
            }
            // Only depth 1 holds animation lines, with the file as the second word. Deeper lines
            // are frame commands.
            if (section == "animations" && depth == 1 && w.size() > 1) anims.push_back(prefix + w[1]);
        }
        ASSERT_FALSE(anims.empty());
        std::vector<std::string> modelSurfaces;
        // Stays -1 for a definition without a skeletal model, whose animations take the vertex
        // branch below.
        int bones = -1;
        if (!skel.empty()) {
            ASSERT_EQ(members.count(skel), 1u) << skel;
            const auto &f = members[skel].data;
            EXPECT_EQ(Word(f, 0), 0x204C4B53);
            EXPECT_EQ(Word(f, 4), 3);
            bones = Word(f, 76);
            EXPECT_GE(bones, 1);
            EXPECT_LE(bones, 100);
            modelSurfaces = ModelSurfaces(f, true);
        }
        int tanSurfaces = -1, tanTags = -1;
        for (const std::string &a : anims) {
            SCOPED_TRACE(a);
            ASSERT_EQ(members.count(a), 1u);
            const auto &f = members[a].data;
            if (!skel.empty()) {
                EXPECT_EQ(Word(f, 0), 1312901971);  // "SKAN"
                EXPECT_EQ(Word(f, 4), 3);
                EXPECT_GT(Word(f, 76), 0);
                EXPECT_EQ(Word(f, 80), bones);
                // The frames must end exactly at the end of the file: their offset plus the frame
                // count times 40 bytes and 16 more per bone. With 10 bones a frame takes 200
                // bytes.
                EXPECT_EQ(static_cast<size_t>(Word(f, 104)) + static_cast<size_t>(Word(f, 76)) * (40 + 16 * Word(f, 80)), f.size());
            } else {
                EXPECT_EQ(Word(f, 0), 541999444);  // "TAN "
                EXPECT_EQ(Word(f, 4), 2);
                EXPECT_GT(Word(f, 72), 0);
                EXPECT_LE(Word(f, 76), 16);
                // The word at 172 is the end offset, which must match the real size.
                EXPECT_EQ(Word(f, 172), static_cast<int>(f.size()));
                // The first vertex animation supplies the surface names and sets the surface and
                // tag counts that the later ones must repeat.
                if (tanSurfaces < 0) {
                    tanSurfaces = Word(f, 80);
                    tanTags = Word(f, 76);
                    modelSurfaces = ModelSurfaces(f, false);
                }
                EXPECT_EQ(Word(f, 80), tanSurfaces);
                EXPECT_EQ(Word(f, 76), tanTags);
            }
        }
        EXPECT_FALSE(modelSurfaces.empty());
        for (const std::string &s : surfaces) {
            // "all" and names with a star stand for groups of surfaces, so there is no single name
            // to look up.
            if (s == "all" || s.find('*') != std::string::npos) continue;
            bool found = false;
            for (const std::string &m : modelSurfaces) found |= strcasecmp(m.c_str(), s.c_str()) == 0;
            EXPECT_TRUE(found) << "surface " << s;
        }
        for (const std::string &sh : shaders) {
            // A file name must be in the pack. A plain name may come from a script or from a
            // ".tga" of that name. The EXPECT macros are built so that this else still belongs to
            // the outer if.
            if (sh.find('.') != std::string::npos) EXPECT_EQ(members.count(sh), 1u) << sh;
            else EXPECT_TRUE(scriptShaders.count(sh) || members.count(sh + ".tga")) << sh;
        }
    }
    // Without this count, a pack with no definitions would pass, since the loop would check
    // nothing.
    EXPECT_EQ(definitions, 4);  // the actor, the banner and the two item models
}

}  // namespace

namespace {

// Checks that the fixture writer puts the compiled map under "maps/" and adds the model files to
// the same pack under their own names.
TEST(Fixtures, MapPakWithModelFilesHoldsTheirMembers) {
    const std::string path = TempPath("oxil_fixture_");
    tools::fixtures::WriteMapPak(path, "box", tools::fixtures::SealedBoxRoom(), tools::fixtures::TikiModelFiles());
    auto members = ReadPak(path);
    for (const char *name : {"maps/box.bsp", "models/test/chain.tik", "models/test/chain.skl", "models/test/chain_idle.skan",
                             "models/test/chain_walk.skan", "models/test/quad.tik", "models/test/quad.tan"})
        EXPECT_EQ(members.count(name), 1u) << name;
    const std::string tik(members["models/test/chain.tik"].data.begin(), members["models/test/chain.tik"].data.end());
    // The definition must begin with its header line, with nothing before it.
    EXPECT_EQ(tik.rfind("TIKI\n", 0), 0u);
    EXPECT_NE(tik.find("skelmodel chain.skl"), std::string::npos);
    std::filesystem::remove(path);
}

}  // namespace

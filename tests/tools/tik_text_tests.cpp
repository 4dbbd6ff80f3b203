// `.tik` text writing, read back with a minimal reader of the definition grammar, and the
// writer's refusals of what the engine's reader would drop or cut.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tools/tik_text.h"
#include "tools/tool_error.h"

namespace {

// What the minimal reader keeps of a definition.
struct ReadTik {
    // First word of the first line that isn't blank. Read stores it unchecked, so a test has to
    // compare it.
    std::string header;
    std::map<std::string, std::vector<std::string>> setup;  // keyword -> rest of its line (last one wins)
    // Whole lines, with the word "surface" first. They are kept out of the setup map because it
    // would hold only the last of them.
    std::vector<std::vector<std::string>> surfaces;
    std::vector<std::vector<std::string>> serverInit, clientInit;
    struct Anim {
        // Alias, file, then flags and options, as the words were written.
        std::vector<std::string> line;
        std::vector<std::vector<std::string>> server, client;
    };
    std::vector<Anim> anims;
};

// Blank lines are dropped, so each line returned has at least one word and Read can look at its
// first word without a check.
std::vector<std::vector<std::string>> Lines(const std::string &text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

// Sections are "name" then "{" ... "}"; blocks nest the same way.
ReadTik Read(const std::string &text) {
    ReadTik t;
    auto lines = Lines(text);
    size_t i = 0;
    EXPECT_FALSE(lines.empty());
    t.header = lines[i++][0];
    // Expects i at the opening brace, collects lines up to the closing one and leaves i just past
    // it. It shares i with the loops below, so they must not step over the closing brace again.
    auto block = [&](std::vector<std::vector<std::string>> &into) {
        EXPECT_EQ(lines[i][0], "{");
        ++i;
        while (i < lines.size() && lines[i][0] != "}") into.push_back(lines[i++]);
        ++i;
    };
    while (i < lines.size()) {
        const std::string section = lines[i++][0];
        EXPECT_EQ(lines[i][0], "{") << section;
        ++i;
        while (i < lines.size() && lines[i][0] != "}") {
            // Refers into lines, which doesn't change here, so it stays valid after i has moved
            // on.
            const auto &l = lines[i];
            if (section == "setup") {
                if (l[0] == "surface") t.surfaces.push_back(l);
                else t.setup[l[0]] = std::vector<std::string>(l.begin() + 1, l.end());
                ++i;
            } else if (section == "init") {
                // Steps over the "server" or "client" line so that block finds its brace. The
                // choice below still reads that line through l.
                ++i;
                block(l[0] == "server" ? t.serverInit : t.clientInit);
            } else if (section == "animations") {
                ReadTik::Anim a;
                a.line = l;
                ++i;
                // The block is optional. An animation without commands is followed directly by the
                // next animation or by the brace that ends the section.
                if (i < lines.size() && lines[i][0] == "{") {
                    ++i;
                    while (lines[i][0] != "}") {
                        std::string side = lines[i++][0];
                        // Any word other than "server" is taken as the client side.
                        block(side == "server" ? a.server : a.client);
                    }
                    ++i;
                }
                t.anims.push_back(a);
            } else {
                ADD_FAILURE() << "unknown section " << section;
                // Moves on even after the failure, so that the loop still ends.
                ++i;
            }
        }
        ++i;
    }
    return t;
}

// A valid definition that uses the optional parts of the format. The refusal cases edit a copy of
// it and rely on its two animations, two surfaces and filled command lists.
tools::TikDefinition Actor() {
    tools::TikDefinition d;
    // Given without a closing slash, which the writer is expected to add.
    d.path = "models/test";
    d.skelmodel = "body.skl";
    d.scale = 0.5f;
    // The last value is the damage, and -1 leaves it out: the first surface is written without the
    // word, the second with "damage 2".
    d.surfaces = {{"all", {"skin.tga"}, {"nomipmaps"}, -1}, {"arm*", {"metal"}, {"nodraw"}, 2}};
    d.serverInit = {{"classname", "TestActor"}};
    d.clientInit = {{"cache", "sound/x.wav"}};
    // The three numbers are the frame count, weight and crossblend time. The count isn't written
    // to the text and serves to check numbered frame keys.
    tools::TikAnimation idle{"idle", "idle.skan", 10, 2, 100, {"deltadriven", "notimecheck"}, {}, {}};
    idle.server = {{"start", {"ev_a", "1"}}, {"every", {"tick"}}, {"exit", {"bye"}}};
    idle.client = {{"end", {"footstep", "left"}}, {"5", {"sound", "step"}}};
    // With weight 1 and crossblend -1 neither option is written, so the line reads back as alias
    // and file only.
    d.animations = {idle, {"walk", "walk.skan", 0, 1, -1, {}, {}, {}}};
    return d;
}

TEST(TikText, SectionsAndCommandsReadBack) {
    ReadTik t = Read(tools::WriteTik(Actor()));
    EXPECT_EQ(t.header, "TIKI");
    EXPECT_EQ(t.setup["path"], std::vector<std::string>{"models/test/"});
    EXPECT_EQ(t.setup["skelmodel"], std::vector<std::string>{"body.skl"});
    EXPECT_EQ(t.setup["scale"], std::vector<std::string>{"0.5"});
    ASSERT_EQ(t.surfaces.size(), 2u);
    EXPECT_EQ(t.surfaces[0], (std::vector<std::string>{"surface", "all", "shader", "skin.tga", "flags", "nomipmaps"}));
    EXPECT_EQ(t.surfaces[1], (std::vector<std::string>{"surface", "arm*", "shader", "metal", "flags", "nodraw", "damage", "2"}));
    ASSERT_EQ(t.serverInit.size(), 1u);
    EXPECT_EQ(t.serverInit[0], (std::vector<std::string>{"classname", "TestActor"}));
    ASSERT_EQ(t.clientInit.size(), 1u);
    ASSERT_EQ(t.anims.size(), 2u);
    // Flags come before the options, whatever the order of the fields in the struct.
    EXPECT_EQ(t.anims[0].line, (std::vector<std::string>{"idle", "idle.skan", "deltadriven", "notimecheck", "weight", "2", "crossblend", "100"}));
    ASSERT_EQ(t.anims[0].server.size(), 3u);
    // Commands must keep their order, so the second one given is the second one read.
    EXPECT_EQ(t.anims[0].server[1], (std::vector<std::string>{"every", "tick"}));
    ASSERT_EQ(t.anims[0].client.size(), 2u);
    EXPECT_EQ(t.anims[0].client[1], (std::vector<std::string>{"5", "sound", "step"}));
    EXPECT_EQ(t.anims[1].line, (std::vector<std::string>{"walk", "walk.skan"}));
    EXPECT_TRUE(t.anims[1].server.empty());
}

TEST(TikText, VertexModelHasNoSkelmodel) {
    tools::TikDefinition d;
    d.path = "models/prop/";
    d.animations = {{"idle", "prop.tan", 0, 1, -1, {}, {}, {}}};
    ReadTik t = Read(tools::WriteTik(d));
    // Uses count because operator[] would add the keyword it is looking for.
    EXPECT_EQ(t.setup.count("skelmodel"), 0u);
    EXPECT_EQ(t.setup["path"], std::vector<std::string>{"models/prop/"});
}

struct TikRefusal {
    const char *name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*edit)(tools::TikDefinition &);
    const char *message;
};

// The test library finds this by argument lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const TikRefusal &r, std::ostream *os) { *os << r.name; }

// Many cases sit one past a limit: 48 characters for 47, 33 commands for 32, 161 for 160. Frame 10
// of 10 is refused because frames count from 0, so 9 is the last. The file name limit covers the
// joined path: 12 characters of "models/test/", 120 letters and ".skan" make 137, over 127.
const TikRefusal kTikRefusals[] = {
    {"NoAnimation", [](tools::TikDefinition &d) { d.animations.clear(); }, "a TIKI definition needs at least one animation"},
    {"LongAlias", [](tools::TikDefinition &d) { d.animations[1].alias = std::string(48, 'a'); },
     "animation alias \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is longer than 47 characters"},
    {"FiveShaders", [](tools::TikDefinition &d) { d.surfaces[1].shaders.assign(5, "metal"); },
     "surface \"arm*\" has 5 shaders, more than 4"},
    {"UnknownSurfaceFlag", [](tools::TikDefinition &d) { d.surfaces[0].flags = {"shiny"}; },
     "unknown surface flag \"shiny\" on surface \"all\""},
    {"UnknownAnimFlag", [](tools::TikDefinition &d) { d.animations[0].flags = {"loop"}; },
     "unknown animation flag \"loop\" on \"idle\""},
    {"BadFrameKey", [](tools::TikDefinition &d) { d.animations[0].client[0].frame = "middle"; },
     "animation \"idle\": \"middle\" is not a frame key"},
    {"FrameBeyondCount", [](tools::TikDefinition &d) { d.animations[0].client[1].frame = "10"; },
     "animation \"idle\": frame 10 is outside its 10 frames"},
    {"ElevenArgs", [](tools::TikDefinition &d) { d.animations[0].server[0].args.assign(11, "x"); },
     "animation \"idle\": a frame command takes 1..10 arguments, not 11"},
    {"WordWithBlank", [](tools::TikDefinition &d) { d.serverInit[0][1] = "Test Actor"; },
     "init command word \"Test Actor\" holds a character the TIKI reader treats specially"},
    {"TooManyServerCommands",
     [](tools::TikDefinition &d) { d.animations[0].server.assign(33, {"every", {"tick"}}); },
     "animation \"idle\" has 33 server frame commands, more than 32"},
    {"TooManyInitCommands", [](tools::TikDefinition &d) { d.clientInit.assign(161, {"cache", "x"}); },
     "161 client init commands are more than 160"},
    {"LongFileName", [](tools::TikDefinition &d) { d.animations[1].file = std::string(120, 'f') + ".skan"; },
     "animation file \"models/test/ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff.skan\" is longer than 127 characters"},
    {"TwentyFiveSurfaces",
     [](tools::TikDefinition &d) {
         d.surfaces.clear();
         // Surfaces without shaders or flags and with distinct names leave the count as the only
         // fault.
         for (int i = 0; i < 25; ++i) d.surfaces.push_back({"s" + std::to_string(i), {}, {}, -1});
     },
     "25 setup surfaces are more than 24"},
    {"DuplicateAlias", [](tools::TikDefinition &d) { d.animations[1].alias = "idle"; }, "animation alias \"idle\" is used twice"},
    // The token reader reads a backslash as an escape, splits at every byte up to the space and
    // cuts words after 255 characters.
    {"Backslash", [](tools::TikDefinition &d) { d.serverInit[0][1] = "Test\\Actor"; },
     "init command word \"Test\\Actor\" holds a character the TIKI reader treats specially"},
    {"ControlCharacter", [](tools::TikDefinition &d) { d.animations[0].server[0].args[0] = "ev\va"; },
     "frame command argument \"ev\va\" holds a character the TIKI reader treats specially"},
    {"LongWord", [](tools::TikDefinition &d) { d.clientInit[0][1] = std::string(256, 'w'); },
     "init command word \"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww\" is longer than the reader's 255 characters"},
    // The reader stores 1.0 for a scale of 0 or below.
    {"ScaleZero", [](tools::TikDefinition &d) { d.scale = 0; }, "scale 0 is not above 0"},
    {"ScaleNegative", [](tools::TikDefinition &d) { d.scale = -2; }, "scale -2 is not above 0"},
};

class TikRefusals : public ::testing::TestWithParam<TikRefusal> {};

TEST_P(TikRefusals, RefuseWithAMessage) {
    // Each case starts from a fresh valid definition, so a refusal comes from its one edit.
    tools::TikDefinition d = Actor();
    GetParam().edit(d);
    try {
        tools::WriteTik(d);
        FAIL() << "wrote a definition the reader would not keep whole";
    } catch (const tools::ToolError &e) {
        // The message is compared in full, which shows that the intended rule refused the edit and
        // not another one that runs earlier.
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// The case name becomes part of the test name, so names in the table must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Definitions, TikRefusals, ::testing::ValuesIn(kTikRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

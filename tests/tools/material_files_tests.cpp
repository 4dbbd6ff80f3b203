// The ".skin" and ".gst" writers: the layout of each format and the descriptions they refuse.
#include "tools/material_files.h"

#include "tools/tool_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// Checks the text that the two writers produce and the descriptions they reject with a ToolError.
// Skin output is compared whole, while gst output is cut into lines and then into blank-separated
// words so that single values can be checked by position. The refusal tests hand the writer a list
// of descriptions with one fault apiece, and the gst one ends with a texture at the limits that
// must still be written. The tests share no state, so they can run in any order.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

TEST(MaterialFilesTest, SkinPairsComeBeforeTagLines) {
    tools::SkinFile skin;
    skin.pairs = {{"head", "models/h"}, {"torso", "models/t"}};
    skin.tags = {"tag_weapon"};
    EXPECT_EQ(tools::WriteSkin(skin), "head,models/h\ntorso,models/t\ntag_weapon,\n");
    skin.quoteShaders = true;
    skin.tags.clear();
    EXPECT_EQ(tools::WriteSkin(skin), "head,\"models/h\"\ntorso,\"models/t\"\n");
}

TEST(MaterialFilesTest, SkinRefusals) {
    // Builds a skin with a single pair and nothing else, so a throw can only come from that
    // surface or shader name.
    auto pair = [](std::string surface, std::string shader) {
        tools::SkinFile skin;
        skin.pairs = {{surface, shader}};
        return skin;
    };
    tools::SkinFile tooMany;
    // The loop runs up to and including MAX_SURFACES, which gives one pair more than the limit.
    // The numbered names keep the pairs distinct, so the count is the only fault.
    for (int i = 0; i <= tools::skinfile::MAX_SURFACES; i++)
        tooMany.pairs.push_back({"s" + std::to_string(i), "x"});
    tools::SkinFile badTag;
    badTag.tags = {"weapon"};
    // A comma ends the surface name in the written line: "a,b" with shader "x" would give "a,b,x",
    // which splits in the wrong place. The last two single faults mirror each other: a surface may
    // not start with "tag_", and a tag must.
    const tools::SkinFile cases[] = {pair("", "x"),         pair("a b", "x"), pair("a,b", "x"),
                                     pair("a", "x\"y"),     pair("a", "//x"), pair(std::string(64, 'a'), "x"),
                                     pair("tag_head", "x"), tooMany,          badTag};
    for (const tools::SkinFile &skin : cases)
        EXPECT_THROW(tools::WriteSkin(skin), tools::ToolError);
}

TEST(MaterialFilesTest, GstHeaderAndOneLineOf33ValuesPerEmitter) {
    tools::GstTexture texture;
    texture.width = 64;
    texture.height = 32;
    texture.fade = true;
    texture.fadeStep = 4;
    tools::GstEmitter pixel;
    pixel.originX = 32;
    pixel.originY = 16;
    pixel.colour = 255;
    pixel.endColour = 65280;
    pixel.spawnMin = 0.25f;
    pixel.lifeMax = 2;
    pixel.lightning = true;
    pixel.boltDepth = 3;
    pixel.randomWalk = true;
    pixel.walkPeriod = 5;
    // The second emitter keeps its defaults, to show that unset values are still written out and
    // not skipped.
    texture.emitters = {pixel, tools::GstEmitter{}};
    std::vector<std::string> lines = Lines(tools::WriteGst(texture));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "gst");
    EXPECT_EQ(lines[1], "64 32 2");
    // The last two values are the fade switch and its step set above.
    EXPECT_EQ(lines[2], "0 0 1 4");
    std::vector<std::string> v = Words(lines[3]);
    ASSERT_EQ(v.size(), 33u);
    struct Field {
        int position;
        // Positions count from 1, so position 26 is read from v[25].
        const char *text;
    } fields[] = {{1, "32"}, {2, "16"}, {4, "255"}, {5, "65280"}, {8, "0.25"}, {11, "2"},
                  {26, "1"}, {30, "3"}, {31, "1"},  {32, "5"}};
    for (const Field &f : fields)
        EXPECT_EQ(v[f.position - 1], f.text) << f.position;
    EXPECT_EQ(Words(lines[4]).size(), 33u);
}

TEST(MaterialFilesTest, GstRefusals) {
    // Each change breaks one rule of a default texture. The emitter cases call resize(1) first so
    // that index 0 exists.
    const std::function<void(tools::GstTexture &)> cases[] = {
        [](tools::GstTexture &t) { t.width = 48; },
        [](tools::GstTexture &t) { t.height = 2048; },
        [](tools::GstTexture &t) { t.width = 0; },
        [](tools::GstTexture &t) { t.emitters.resize(tools::gstfile::MAX_EMITTERS + 1); },
        [](tools::GstTexture &t) { t.emitters.resize(1); t.emitters[0].boltDepth = 9; },
        [](tools::GstTexture &t) { t.emitters.resize(1); t.emitters[0].randomWalk = true; },
        [](tools::GstTexture &t) { t.word = "two words"; },
    };
    for (const auto &change : cases) {
        tools::GstTexture texture;
        change(texture);
        EXPECT_THROW(tools::WriteGst(texture), tools::ToolError);
    }
    // The largest allowed texture must pass. Together with the MAX_EMITTERS + 1 case above, this
    // fixes the emitter limit from both sides.
    tools::GstTexture largest;
    largest.width = largest.height = tools::gstfile::MAX_SIDE;
    largest.emitters.resize(tools::gstfile::MAX_EMITTERS);
    EXPECT_NO_THROW(tools::WriteGst(largest));
}

}  // namespace

// Targa images decoded with the reader's rules, shader scripts and configuration scripts, and
// the makers' refusals.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/script_maker.h"
#include "tools/tga_writer.h"
#include "tools/tool_error.h"

namespace {

// Decodes the Targa subset the engine reads: types 2 and 10, 24 or 32 bits, rows stored bottom first.
tools::Image DecodeTga(const std::vector<uint8_t> &f) {
    tools::Image img;
    EXPECT_GE(f.size(), 18u);
    EXPECT_EQ(f[1], 0) << "no colour map";
    const int type = f[2];
    EXPECT_TRUE(type == 2 || type == 10);
    // Width and height are two bytes each, low byte first: a width of 300 is stored as 44, 1 and
    // read back as 44 + 1 * 256.
    img.width = f[12] | f[13] << 8;
    img.height = f[14] | f[15] << 8;
    const int bits = f[16];
    EXPECT_TRUE(bits == 24 || bits == 32);
    img.alpha = bits == 32;
    const int bpp = bits / 8;
    img.pixels.assign(img.width * img.height, {0, 0, 0, 0});
    // The pixels start after the 18-byte header and the id field, whose length is byte 0.
    size_t at = 18 + f[0];
    // Pixels lie in the file as blue, green, red and, at 32 bits, alpha. A 24-bit pixel gets alpha
    // 255, so it compares as opaque.
    auto pixel = [&](size_t p) {
        return tools::Rgba{f[p + 2], f[p + 1], f[p], static_cast<uint8_t>(bpp == 4 ? f[p + 3] : 255)};
    };
    int row = img.height - 1, col = 0;
    auto put = [&](tools::Rgba c) {
        // A last packet may hold more pixels than the picture has left. The surplus is dropped
        // here, as row is then -1 and would index before the first pixel.
        if (row < 0) return;
        img.pixels[row * img.width + col] = c;
        if (++col == img.width) {
            col = 0;
            --row;  // a packet crossing a row end goes on with the row above
        }
    };
    while (row >= 0 && at < f.size()) {
        if (type == 2) {
            put(pixel(at));
            at += bpp;
            continue;
        }
        // The low seven bits hold the count less one and the top bit tells a run from literal
        // pixels. 0x84 is one pixel repeated five times, 0x04 is five pixels stored in full.
        const int h = f[at++], count = (h & 0x7f) + 1;
        if (h & 0x80) {
            tools::Rgba c = pixel(at);
            at += bpp;
            for (int k = 0; k < count; ++k) put(c);
        } else {
            for (int k = 0; k < count; ++k, at += bpp) put(pixel(at));
        }
    }
    // The loop stops once the top row is full, so trailing bytes or a surplus packet leave at
    // short of the end. A literal packet cut off by the end of the file moves at beyond it.
    EXPECT_EQ(at, f.size()) << "no bytes left over";
    return img;
}

// Alpha counts only when the first picture has it, since a 24-bit file cannot carry it. The size
// checks come first because the loop indexes both pixel lists with one counter.
bool SamePixels(const tools::Image &a, const tools::Image &b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const tools::Rgba &p = a.pixels[i], &q = b.pixels[i];
        if (p.r != q.r || p.g != q.g || p.b != q.b || (a.alpha && p.a != q.a)) return false;
    }
    return true;
}

TEST(TgaWriter, PlainAndRunLengthFilesDecodeToThePicture) {
    // Odd widths make run-length packets cross row ends.
    const tools::Image pictures[] = {
        tools::CheckerImage(13, 7, 3, {10, 20, 30, 255}, {200, 100, 50, 255}),
        tools::SolidImage(5, 9, {1, 2, 3, 255}),
        tools::SpotImage(16, {255, 200, 100, 255}),
        tools::GrilleImage(16, 2, {9, 9, 9, 255}),
        tools::BrickImage(32, 16, {150, 80, 60, 255}, {190, 185, 170, 255}),
    };
    for (const tools::Image &img : pictures) {
        for (bool rle : {false, true}) {
            SCOPED_TRACE(std::to_string(img.width) + "x" + std::to_string(img.height) + (rle ? " rle" : " plain"));
            std::vector<uint8_t> f = tools::WriteTga(img, rle);
            // DecodeTga picks its path from this type byte, so a wrong type would make it read
            // packets as pixels or the reverse.
            EXPECT_EQ(f[2], rle ? 10 : 2);
            EXPECT_EQ(f[16], img.alpha ? 32 : 24);
            tools::Image back = DecodeTga(f);
            EXPECT_EQ(back.alpha, img.alpha);
            EXPECT_TRUE(SamePixels(back, img));
        }
    }
}

TEST(TgaWriter, TopRowOfThePictureIsStoredLast) {
    tools::Image img = tools::SolidImage(2, 2, {0, 0, 0, 255});
    img.pixels[0] = {255, 0, 0, 255};  // top left
    // The fixed offsets below hold only for uncompressed 24-bit pixels with no id field. The
    // bottom row takes 2 * 3 = 6 bytes after the header, so the third pixel fills bytes 24 to 26.
    std::vector<uint8_t> f = tools::WriteTga(img);
    // Bottom row first: the top-left pixel is the third one stored, as B, G, R.
    EXPECT_EQ(f[18 + 2 * 3 + 2], 255);
    EXPECT_EQ(f[18 + 2 * 3], 0);
}

TEST(TgaWriter, RefusesSizesOutsideTheHeader) {
    EXPECT_THROW(tools::SolidImage(0, 4, {0, 0, 0, 255}), tools::ToolError);
    try {
        // The header has 16 bits for a side, so 70000 would not fit. The refusal already comes
        // when the picture is made, before a writer sees it.
        tools::SolidImage(70000, 1, {0, 0, 0, 255});
        FAIL();
    } catch (const tools::ToolError &e) {
        EXPECT_STREQ(e.what(), "an image of 70000 x 1 pixels is outside 1..65535");
    }
}

// Counts the shaders and the stages of each in a script: "name { general... { stage } ... }".
std::vector<std::pair<std::string, int>> ShaderStages(const std::string &text) {
    std::istringstream in(text);
    std::string tok;
    std::vector<std::pair<std::string, int>> out;
    int depth = 0;
    // Tokens are split at white space, so a brace counts only when it stands alone. For "a { cull
    // none { map x } }" the name is taken at depth 0, the second brace reaches depth 2 and adds a
    // stage, and the result is one pair, a with 1.
    while (in >> tok) {
        if (tok == "{") {
            // Needs a shader name read at depth 0 before the braces, or out has no last element.
            if (++depth == 2) ++out.back().second;
        } else if (tok == "}") {
            --depth;
        } else if (depth == 0) {
            out.push_back({tok, 0});
        }
    }
    EXPECT_EQ(depth, 0);
    return out;
}

TEST(ShaderScript, StageKindsWriteBalancedScripts) {
    std::vector<tools::ShaderDef> defs = {
        tools::LightmappedShader("textures/a/wall", "textures/a/wall.tga"),
        tools::BlendedShader("textures/a/glass", "textures/a/glass.tga", "blend"),
        tools::AlphaTestedShader("textures/a/grate", "textures/a/grate.tga"),
        tools::AnimatedShader("textures/a/lava", 5, {"textures/a/l1.tga", "textures/a/l2.tga"}),
        tools::SkyShader("textures/a/sky", "env/a", 512, "textures/a/clouds.tga"),
        tools::FogShader("textures/a/fog", 0.5f, 0.5f, 0.5f, 256),
    };
    std::string text = tools::WriteShaderScript(defs);
    auto stages = ShaderStages(text);
    // Fatal on a mismatch, because the loop below indexes six entries.
    ASSERT_EQ(stages.size(), 6u);
    // Expected stage counts in the order of defs. The lightmapped and alpha-tested shaders have
    // two stages, while fog has none and is described by its general lines only.
    const int want[] = {2, 1, 2, 1, 1, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(stages[i].first, defs[i].name);
        EXPECT_EQ(stages[i].second, want[i]) << defs[i].name;
    }
    EXPECT_NE(text.find("map $lightmap"), std::string::npos);
    EXPECT_NE(text.find("alphaFunc GE128"), std::string::npos);
    EXPECT_NE(text.find("animMap 5 textures/a/l1.tga textures/a/l2.tga"), std::string::npos);
    EXPECT_NE(text.find("skyparms env/a 512 -"), std::string::npos);
    EXPECT_NE(text.find("fogparms 0.5 0.5 0.5 256"), std::string::npos);
    EXPECT_NE(text.find("surfaceparm fog"), std::string::npos);
}

TEST(ShaderScript, RefusesWhatTheParserWouldReject) {
    // The first three scripts go one past a limit: 9 stages against 8, 5 tcMods against 4 and 65
    // frames against 64.
    tools::ShaderDef nine{"textures/a/nine", {}, std::vector<tools::ShaderStage>(9, tools::ShaderStage{{"map $lightmap"}})};
    tools::ShaderDef tcmods{"textures/a/tc", {}, {{{"map a.tga", "tcMod scale 1 1", "tcMod scale 1 1", "tcMod scale 1 1", "tcMod scale 1 1", "tcMod scale 1 1"}}}};
    std::vector<std::string> frames(65, "f.tga");
    // Made outside the try block, so AnimatedShader itself has to accept 65 frames. The refusal is
    // expected from WriteShaderScript.
    tools::ShaderDef anim = tools::AnimatedShader("textures/a/anim", 2, frames);
    tools::ShaderDef brace{"textures/a/brace", {"cull none }"}, {}};
    tools::ShaderDef comment{"textures/a/comment", {}, {{{"map textures//a.tga"}}}};
    const std::pair<std::vector<tools::ShaderDef>, const char *> cases[] = {
        {{nine}, "shader \"textures/a/nine\" has 9 stages, more than 8"},
        {{tcmods}, "shader \"textures/a/tc\" has more than 4 tcMods in one bundle"},
        {{anim}, "shader \"textures/a/anim\" animates 65 frames, more than 64"},
        {{brace}, "shader \"textures/a/brace\": the line \"cull none }\" holds a brace, quote or line break"},
        {{comment}, "shader \"textures/a/comment\": the line \"map textures//a.tga\" holds a comment start"},
        {{tools::FogShader("textures/a/F", 1, 1, 1, 1), tools::FogShader("textures/a/f", 1, 1, 1, 1)}, "shader \"textures/a/f\" is defined twice"},
    };
    // The last case names its shaders F and f, so names that differ only in case count as the
    // same, and the message gives the later one.
    for (const auto &[defs, message] : cases) {
        try {
            tools::WriteShaderScript(defs);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << message;
        } catch (const tools::ToolError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(ConfigScript, WritesBindingsAndSavedSettings) {
    tools::ConfigScript cfg;
    cfg.binds = {{"w", "+forward"}, {"MOUSE1", "+attackright"}, {"SPACE", "+moveup"}};
    cfg.settings = {{"sensitivity", "5"}};
    // The whole text is compared, which fixes the order: unbindall first so that older bindings
    // are gone, then the bindings as listed, then the settings as seta lines.
    EXPECT_EQ(tools::WriteConfigScript(cfg),
              "unbindall\nbind w \"+forward\"\nbind MOUSE1 \"+attackright\"\nbind SPACE \"+moveup\"\nseta sensitivity \"5\"\n");
    // In these initialisers the first inner list is the bindings and the second the settings. The
    // last two cases therefore leave the bindings empty to reach the checks on settings.
    const std::pair<tools::ConfigScript, const char *> bad[] = {
        {{{{"NOKEY", "+forward"}}, {}}, "unknown key name \"NOKEY\""},
        {{{{"w", "+forward; quit"}}, {}},
         "the command \"+forward; quit\" bound to w is empty or holds a quote, semicolon or line break"},
        {{{}, {{"name", "a\"b"}}}, "the value of name holds a quote, semicolon or line break"},
        {{{}, {{"bad name", "1"}}}, "\"bad name\" is not a console variable name"},
    };
    for (const auto &[c, message] : bad) {
        try {
            tools::WriteConfigScript(c);
            ADD_FAILURE() << message;
        } catch (const tools::ToolError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

}  // namespace

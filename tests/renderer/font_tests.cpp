// Fonts against the recording driver: the ".ZelvarFont" reader with its warnings and mends, the
// record table, measures and the layout of strings.
#include "renderer/renderer_testing.h"
#include "renderer/tr_draw2d.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"
#include "tools/font_maker.h"
#include "tools/tga_writer.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace renderer_test;
using test_support::PrintCapture;

namespace {

// Feeds font texts and pictures to the renderer from memory and checks what loading, measuring,
// layout and drawing make of them. A test stores a text, built by FontText or by the font maker,
// in fontFiles; LoadFont then gets it through ReadFontFile, which SetUp installs as the quiet file
// reader, and fontReads shows whether a font file was asked for. Font records are kept across
// renderer restarts, so fonts of one test can still hold records in the next, and the test that
// fills the table stands last.
std::map<std::string, std::string> fontFiles;
int fontReads = 0;

// Every font picture is a white 64 by 64 image.
std::string FontPicture() {
    tools::Image image;
    image.width = image.height = 64;
    image.alpha = true;
    image.pixels.assign(64 * 64, tools::Rgba{255, 255, 255, 255});
    std::vector<uint8_t> bytes = tools::WriteTga(image);
    return std::string(bytes.begin(), bytes.end());
}

// Returns the length and hands over a malloc block, which FreeFontFile releases. Pictures are
// recognised by folder and ending and do not touch fontReads; other names are looked up in
// fontFiles, with case.
int ReadFontFile(const char *name, void **buffer) {
    std::string path = name;
    if (path.rfind("gfx/fonts/", 0) == 0 && path.size() > 4 && path.substr(path.size() - 4) == ".tga") {
        static const std::string picture = FontPicture();
        char *bytes = static_cast<char *>(std::malloc(picture.size()));
        std::memcpy(bytes, picture.data(), picture.size());
        *buffer = bytes;
        return static_cast<int>(picture.size());
    }
    // Counted before the lookup, so asking for a missing file is a read too: loading "absent"
    // brings the count to 1.
    fontReads++;
    auto found = fontFiles.find(name);
    if (found == fontFiles.end())
        return -1;
    // One byte more than the text, for the closing zero that c_str() supplies; the returned length
    // leaves it out.
    char *text = static_cast<char *>(std::malloc(found->second.size() + 1));
    std::memcpy(text, found->second.c_str(), found->second.size() + 1);
    *buffer = text;
    return static_cast<int>(found->second.size());
}
void FreeFontFile(void *buffer) { std::free(buffer); }

// A font text: glyphs for 'A', 'B', 'C' and ' ' (0..3) in 64-unit cells, the rest without.
struct FontFields {
    // Kept as text so that a case can write "nan", "inf" or "1e30" into the file just as they
    // stand.
    std::string height = "16", aspect = "1";
    bool aspectFirst = true;
    int indirectionCount = 256;
    std::map<int, int> indirections = {{'A', 0}, {'B', 1}, {'C', 2}, {' ', 3}};
    // Goes in right after the first line, so the reader meets it before the regular declarations.
    std::string extra;
};

std::string FontText(const FontFields &font) {
    std::ostringstream out;
    out << "ZelFont\n" << font.extra << "height " << font.height << "\n";
    if (font.aspectFirst)
        out << "aspect " << font.aspect << "\n";
    out << "indirections {\n";
    for (int c = 0; c < font.indirectionCount; c++) {
        auto found = font.indirections.find(c);
        out << (found == font.indirections.end() ? -1 : found->second) << " ";
    }
    out << "}\nlocations {\n";
    for (int g = 0; g < 256; g++) {
        // Widths differ so that a sum tells which glyphs were counted: glyphs 0, 1 and 2 give 16,
        // 20 and 24, and glyph 255 gives 16 + 4 * 255 = 1036. Glyph 3, the space, is 8.
        int w = g == 3 ? 8 : 16 + 4 * g;
        // Four cells to a row, so glyph 5 starts at 64, 64. The last row begins at 63 * 64 = 4032,
        // still inside the reader's limit of 4096.
        out << "{ " << (g % 4) * 64 << " " << (g / 4) * 64 << " " << w << " 32 }\n";
    }
    out << "}\n";
    if (!font.aspectFirst)
        out << "aspect " << font.aspect << "\n";
    return out.str();
}

class FontTest : public ::testing::Test {
protected:
    // The file functions are put into the import table before R_ExchangeApi receives it, and a
    // whole registration runs before the first font. fontReads is cleared last to drop reads made
    // by the start.
    void SetUp() override {
        StartSmallFakeWindow();
        imports = MakeImports(false);
        imports.FS_ReadFileQuiet = ReadFontFile;
        imports.FS_FreeFile = FreeFontFile;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        re->StartRegistration(&config);
        re->FinishRegistration();
        fontReads = 0;
    }
    void TearDown() override { re->Shutdown(1); }
    RendererImports imports{};
    RendererExports *re = nullptr;
    GLDriverInfo config{};
};

// Each case spoils one thing in a good text. A failed load must print exactly the expected text
// and leave R_FontCount as it was, so it uses up no record.
TEST_F(FontTest, BrokenFontFilesGiveNullAndTheirWarnings) {
    const std::string error = "WARNING: Error parsing font ";
    struct Case {
        const char *name;
        FontFields fields;
        std::string expected;
    };
    FontFields aspectLate;
    aspectLate.aspectFirst = false;
    FontFields short255;
    short255.indirectionCount = 255;
    FontFields unknown;
    unknown.extra = "bogus 3\n";
    FontFields noHeight;
    noHeight.height = "0";
    FontFields noAspect;
    // Aspect 0 counts as no aspect: it brings no range warning, and the locations block then
    // reports that the aspect is not there yet.
    noAspect.aspect = "0";
    FontFields hugeHeight;
    hugeHeight.height = "1e30";
    FontFields nanHeight;
    nanHeight.height = "nan";
    FontFields negativeHeight;
    negativeHeight.height = "-16";
    FontFields endlessAspect;
    endlessAspect.aspect = "inf";
    FontFields farGlyph;
    // Puts a locations block of its own in front of the regular text. Without the aspect before it
    // the reader would stop at the aspect warning and not reach 1e30.
    farGlyph.extra = "aspect 1\nlocations {\n{ 1e30 0 8 8 }\n";
    // The texts are compared whole. The aspect warning carries no line break, so the parse error
    // follows on the same line.
    const Case cases[] = {
        {"late", aspectLate,
         "WARNING: aspect decl must be before locations in font 'late'WARNING: Error parsing font late.\n"},
        {"short", short255, error + "short.\n"},
        {"unknown", unknown, "WARNING: Unknown token 'bogus' parsing font 'unknown'\n" + error + "unknown.\n"},
        {"flat", noHeight, error + "flat.\n"},
        {"square", noAspect, "WARNING: aspect decl must be before locations in font 'square'" + error + "square.\n"},
        {"tall", hugeHeight, "WARNING: height '1e30' out of range (0 to 1024) in font 'tall'\n" + error + "tall.\n"},
        {"nan", nanHeight, "WARNING: height 'nan' out of range (0 to 1024) in font 'nan'\n" + error + "nan.\n"},
        {"low", negativeHeight, "WARNING: height '-16' out of range (0 to 1024) in font 'low'\n" + error + "low.\n"},
        {"wide", endlessAspect, "WARNING: aspect 'inf' out of range (0 to 64) in font 'wide'\n" + error + "wide.\n"},
        {"far", farGlyph,
         "WARNING: location '1e30' out of range (-4096 to 4096) in font 'far'\n" + error + "far.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fontFiles["fonts/" + std::string(c.name) + ".ZelvarFont"] = FontText(c.fields);
        PrintCapture capture;
        int before = R_FontCount();
        EXPECT_EQ(re->LoadFont(c.name), nullptr);
        EXPECT_EQ(capture.Take(), c.expected);
        EXPECT_EQ(R_FontCount(), before);
    }
}

TEST_F(FontTest, MissingAndOverlongNamesAreRefusedWithTheLoadWarning) {
    const std::string longName(300, 'x');
    for (const std::string &name : {std::string("absent"), longName}) {
        PrintCapture capture;
        EXPECT_EQ(re->LoadFont(name.c_str()), nullptr);
        EXPECT_EQ(capture.Take(), "LoadFont: Couldn't load font " + name + "\n");
    }
    // The long name never became a path.
    EXPECT_EQ(fontReads, 1);
}

TEST_F(FontTest, LoadedFontsAreFoundAgainWithoutCaseAndFailedRecordsAreReused) {
    fontFiles["fonts/good.ZelvarFont"] = FontText({});
    FontFields bad;
    bad.extra = "nonsense\n";
    fontFiles["fonts/bad.ZelvarFont"] = FontText(bad);
    fontFiles["fonts/other.ZelvarFont"] = FontText({});
    RendererFont *good = re->LoadFont("good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->height, 16);
    fontReads = 0;
    // fontFiles knows only the lower-case name, so a hit here, with no read counted, must come
    // from the record table.
    EXPECT_EQ(re->LoadFont("GOOD"), good);
    EXPECT_EQ(fontReads, 0);
    EXPECT_EQ(re->LoadFont("bad"), nullptr);
    RendererFont *other = re->LoadFont("other");
    // The record that "bad" took and gave back is used next, so "other" sits directly behind
    // "good" with no gap.
    EXPECT_EQ(other, good + 1);
    EXPECT_STREQ(other->name, "other");
}

TEST_F(FontTest, GlyphIndexesOutsideTheTableMeanNoGlyph) {
    FontFields fields;
    // 1000 and -7 lie outside the 256 glyphs and become -1, while 255 is the last valid index and
    // stays. "xyz" therefore measures the 1036 units of glyph 255 alone.
    fields.indirections = {{'A', 0}, {'x', 1000}, {'y', -7}, {'z', 255}};
    fields.aspect = "2";
    fontFiles["fonts/wide.ZelvarFont"] = FontText(fields);
    RendererFont *font = re->LoadFont("wide");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->indirections['x'], -1);
    EXPECT_EQ(font->indirections['y'], -1);
    EXPECT_EQ(font->indirections['z'], 255);
    // x and w span 256 units of the width, y and h 256 / aspect of the height.
    EXPECT_FLOAT_EQ(font->locations[5][0], 64 / 256.0f);
    // Glyph 5 lies at 64, 64 and is 36 by 32 units. Aspect 2 doubles the vertical values only: y
    // is 64 * 2 / 256 = 0.5 and h is 32 * 2 / 256 = 0.25.
    EXPECT_FLOAT_EQ(font->locations[5][1], 64 * 2 / 256.0f);
    EXPECT_FLOAT_EQ(font->locations[5][2], 36 / 256.0f);
    EXPECT_FLOAT_EQ(font->locations[5][3], 32 * 2 / 256.0f);
    // Drawing a string of those characters reads no location past the table.
    EXPECT_EQ(RE_MeasureFontString(font, "xyz", -1), 1036.0f);
}

TEST_F(FontTest, MeasuresAndLayout) {
    fontFiles["fonts/measure.ZelvarFont"] = FontText({});
    RendererFont *font = re->LoadFont("measure");
    ASSERT_NE(font, nullptr);
    // Glyph widths: A 16, B 20, C 24, space 8 units.
    struct Case {
        const char *text;
        float width;
    };
    // A limit of -1 means no limit. A tab counts as three spaces, 3 * 8 = 24, and q has no glyph
    // and adds nothing. A line break does not start a new sum, so "A\nB" is 16 + 20 = 36.
    const Case widths[] = {{"A", 16}, {"AB", 36}, {"\t", 24}, {"qqq", 0}, {"A\nB", 36}, {"", 0}};
    for (const Case &c : widths)
        EXPECT_FLOAT_EQ(RE_MeasureFontString(font, c.text, -1), c.width) << c.text;
    EXPECT_FLOAT_EQ(RE_MeasureFontHeight(font), 16);
    EXPECT_EQ(RE_MeasureFontHeight(nullptr), 0);
    EXPECT_EQ(RE_MeasureFontString(nullptr, "A", -1), 0);

    std::vector<FontQuad> quads;
    auto collect = [](const FontQuad &q, void *out) { static_cast<std::vector<FontQuad> *>(out)->push_back(q); };
    struct Layout {
        const char *text;
        int maxLength;
        std::vector<std::pair<float, float>> corners;  // x, y of each glyph
    };
    // Layout starts at 10, 5, and B follows A at 10 + 16 = 26. A line feed goes back to x 10 and
    // down by the height 16, so C is at y 21; a carriage return only goes back. The tab gives 10 +
    // 16 + 24 = 50, and two line feeds reach 5 + 32 = 37. A limit of 0 yields no glyphs, unlike
    // -1.
    const Layout layouts[] = {
        {"AB\nC", -1, {{10, 5}, {26, 5}, {10, 21}}},
        {"AB\rC", -1, {{10, 5}, {26, 5}, {10, 5}}},
        {"A\tB", -1, {{10, 5}, {50, 5}}},
        {"AqB", -1, {{10, 5}, {26, 5}}},
        {"ABC", 0, {}},
        {"ABC", 2, {{10, 5}, {26, 5}}},
        {"A\n\nB", -1, {{10, 5}, {10, 37}}},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.text);
        quads.clear();
        R_LayoutFontString(font, l.text, 10, 5, l.maxLength, collect, &quads);
        // Has to be an ASSERT, as the loop below indexes corners by the number of quads.
        ASSERT_EQ(quads.size(), l.corners.size());
        for (size_t i = 0; i < quads.size(); i++) {
            EXPECT_FLOAT_EQ(quads[i].x, l.corners[i].first);
            EXPECT_FLOAT_EQ(quads[i].y, l.corners[i].second);
            EXPECT_FLOAT_EQ(quads[i].h, 16);
        }
    }
}

TEST_F(FontTest, DrawingTakesTheFontShaderOfTheCurrentSequence) {
    fontFiles["fonts/draw.ZelvarFont"] = FontText({});
    RendererFont *font = re->LoadFont("draw");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->shader, nullptr);
    EXPECT_EQ(font->registration, tr.registrationSequence);
    // A second registration on the running renderer, without a shutdown. The shader is then
    // cleared by hand, so only DrawFontString can have filled it in again.
    re->StartRegistration(&config);
    re->FinishRegistration();
    font->shader = nullptr;
    re->DrawFontString(font, "ABC", 0, 0, -1);
    EXPECT_NE(font->shader, nullptr);
    EXPECT_EQ(font->registration, tr.registrationSequence);
    re->DrawFontString(nullptr, "ABC", 0, 0, -1);
    // A string longer than a batch goes on in further batches.
    std::string longText(1200, 'A');
    re->DrawFontString(font, longText.c_str(), 0, 0, -1);
    // The last slot of the vertex array still reads 0, so the batches break off before it is
    // filled.
    EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
}

// Font records outlive a renderer restart (vid_restart) while the shaders go with it: the first
// draw afterwards takes a shader of the new renderer, never the freed one.
TEST_F(FontTest, AFontLoadedBeforeARestartDrawsWithAShaderOfTheNewRenderer) {
    fontFiles["fonts/restart.ZelvarFont"] = FontText({});
    RendererFont *font = re->LoadFont("restart");
    ASSERT_NE(font, nullptr);
    const int before = font->registration;
    re->Shutdown(0);
    re = R_ExchangeApi(REF_API_VERSION, &imports);
    re->StartRegistration(&config);
    re->FinishRegistration();
    // If the new renderer gave out the same number again, the font's stamp would look current and
    // could not show that its shader is gone.
    EXPECT_NE(tr.registrationSequence, before);
    re->DrawFontString(font, "ABC", 0, 0, -1);
    EXPECT_EQ(font->registration, tr.registrationSequence);
    EXPECT_EQ(re->LoadFont("restart"), font);
}

TEST_F(FontTest, MadeFontsLoadAndEveryPrintableGlyphHasPixelsInItsRectangle) {
    struct Case {
        const char *name;
        tools::FontStyle style;
        float height;
    };
    const Case cases[] = {
        {"made-12", {12, false, false}, 12},
        {"made-14-bold", {14, true, false}, 14},
        {"made-20", {20, false, false}, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tools::MadeFont made = tools::MakeFont(c.style);
        // Only the font text goes through the renderer. The picture it is served is still the
        // white 64 by 64 one, so pixels are checked in made.atlas directly.
        fontFiles["fonts/" + std::string(c.name) + ".ZelvarFont"] = made.fontText;
        RendererFont *font = re->LoadFont(c.name);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->height, c.height);
        std::vector<bool> covered(256 * 256, false);
        for (int ch = 32; ch < 127; ch++) {
            int g = font->indirections[ch];
            ASSERT_NE(g, -1) << ch;
            // Locations are fractions of 256. Multiplying back can land just under the whole
            // number, so 0.5 is added before the cast cuts off the rest.
            int x0 = static_cast<int>(font->locations[g][0] * 256 + 0.5f);
            int y0 = static_cast<int>(font->locations[g][1] * 256 + 0.5f);
            int w = static_cast<int>(font->locations[g][2] * 256 + 0.5f);
            int h = static_cast<int>(font->locations[g][3] * 256 + 0.5f);
            // Where the maker put the glyph, one line high and as wide as its advance.
            EXPECT_EQ(x0, made.rects[ch][0]) << ch;
            EXPECT_EQ(y0, made.rects[ch][1]) << ch;
            EXPECT_EQ(w, made.rects[ch][2]) << ch;
            EXPECT_GT(w, 0) << ch;
            EXPECT_EQ(h, c.height) << ch;
            int lit = 0;
            for (int y = y0; y < y0 + h; y++)
                for (int x = x0; x < x0 + w; x++) {
                    covered[y * 256 + x] = true;
                    lit += made.atlas.pixels[static_cast<size_t>(y * 256 + x)].a != 0;
                }
            EXPECT_EQ(lit > 0, ch != ' ') << static_cast<char>(ch);
        }
        EXPECT_EQ(font->indirections[127], -1);
        // Nothing is drawn outside the glyph rectangles.
        for (int i = 0; i < 256 * 256; i++) {
            if (!covered[i]) {
                // Stops at the first stray pixel and names it by column and row: i = 700 is
                // printed as 188,2.
                ASSERT_EQ(made.atlas.pixels[static_cast<size_t>(i)].a, 0) << i % 256 << "," << i / 256;
            }
        }
    }
}

// Last in the table's life: fill every record.
TEST_F(FontTest, TheTwoHundredFiftySixthFontIsRefused) {
    const std::string text = FontText({});
    fontFiles["fonts/first.ZelvarFont"] = text;
    RendererFont *first = re->LoadFont("first");
    ASSERT_NE(first, nullptr);
    // Starts from the records already in use. The index in the name keeps each name new, as a
    // known name would return its old record and fill nothing.
    for (int i = R_FontCount(); i < MAX_FONTS; i++) {
        std::string name = "many" + std::to_string(i);
        fontFiles["fonts/" + name + ".ZelvarFont"] = text;
        ASSERT_NE(re->LoadFont(name.c_str()), nullptr) << name;
    }
    fontFiles["fonts/onemore.ZelvarFont"] = text;
    PrintCapture capture;
    EXPECT_EQ(re->LoadFont("onemore"), nullptr);
    EXPECT_EQ(capture.Take(), "LoadFont: Too many fonts loaded!  Couldn't load onemore\n");
    // A full table refuses new names only; one that it holds is still found.
    EXPECT_EQ(re->LoadFont("FIRST"), first);
}

}  // namespace

// Colours, border shades and typeface measuring and printing.
#include "uilib_test_fixture.h"

#include <cmath>

namespace uilib_test {
namespace {

// Pins the numbers of the colour conversions, of the border shades derived from a base colour, and
// of typeface measuring and printing. The colour tests are plain arithmetic and need no harness;
// the typeface tests run on UiTest, build a UITypeface on the harness's fake font and read the
// logged draw calls back through h(). The expected widths and heights rest on that font, which
// gives a printable character 8 units and a row 16.
struct HsvCase {
    float h, s, v;
    UIColorRGBA start, expected;
};

TEST(UIColor, HsvToRgb) {
    // Three different channels and a zero alpha, so that a conversion that leaves the colour alone
    // can be told from one that writes it.
    const UIColorRGBA marker(0.1f, 0.2f, 0.3f, 0);
    const HsvCase cases[] = {
        {0, 0.03f, 0.5f, marker, {0.5f, 0.5f, 0.5f, 1}},   // grey below the saturation threshold
        {360, 1, 1, marker, {1, 0, 0, 1}},                 // 360 counts as 0
        {0, 1, 1, marker, {1, 0, 0, 1}},
        {120, 1, 1, marker, {0, 1, 0, 1}},
        {240, 1, 1, marker, {0, 0, 1, 1}},
        {400, 1, 1, marker, {0.1f, 0.2f, 0.3f, 1}},        // no sector: only alpha changes
        {1e30f, 1, 1, marker, {0.1f, 0.2f, 0.3f, 1}},      // far outside: no sector, no overflow
    };
    for (const HsvCase &c : cases) {
        UIColorRGBA out = c.start;
        out.SetFromHSV(c.h, c.s, c.v, 1);
        EXPECT_FLOAT_EQ(out.r, c.expected.r) << c.h;
        EXPECT_FLOAT_EQ(out.g, c.expected.g) << c.h;
        EXPECT_FLOAT_EQ(out.b, c.expected.b) << c.h;
        EXPECT_FLOAT_EQ(out.a, 1) << c.h;
    }
}

TEST(UIColor, RgbToHsv) {
    UIColorHSVA grey;
    grey.SetFromRGB(0.2f, 0.2f, 0.2f, 1);
    // A hue of -1 marks a colour without one: the three channels are equal.
    EXPECT_FLOAT_EQ(grey.h, -1);
    EXPECT_FLOAT_EQ(grey.s, 0);
    EXPECT_FLOAT_EQ(grey.v, 0.2f);
    UIColorHSVA blue;
    blue.SetFromRGB(0, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(blue.h, 240);
    EXPECT_FLOAT_EQ(blue.a, 0.5f);
    UIColorHSVA magenta;
    // The hue formula gives 60 * (0 - 0.5) / 1 = -30, and adding 360 makes 330.
    magenta.SetFromRGB(1, 0, 0.5f, 1);  // red is the maximum, hue below 0 wraps
    EXPECT_FLOAT_EQ(magenta.h, 330);
    UIColorHSVA black;
    black.SetFromRGB(0, 0, 0, 1);
    // The maximum is 0 here, so saturation cannot be a division by it and has to come out as 0.
    EXPECT_FLOAT_EQ(black.s, 0);
    EXPECT_FLOAT_EQ(black.h, -1);
}

TEST(UIColor, BorderShades) {
    // The base is 0.75, and the shades are 2/3, 1/3 and 4/3 of it: 0.5, 0.25 and 1.
    UIBorderShades grey = UIBorderShades::FromColor(UIColorGrey);
    EXPECT_FLOAT_EQ(grey.dark.r, 0.5f);
    EXPECT_FLOAT_EQ(grey.darker.g, 0.25f);
    EXPECT_FLOAT_EQ(grey.light.r, 1);
    EXPECT_FLOAT_EQ(grey.light.b, 1);
    EXPECT_FLOAT_EQ(grey.base.r, 0.75f);
    UIBorderShades white = UIBorderShades::FromColor(UIColorWhite);
    EXPECT_FLOAT_EQ(white.light.r, 4.0f / 3.0f);  // not capped
    // Alpha is carried into the shades as it is; scaling it like the channels would give 1/3 and
    // 2/3.
    UIBorderShades half = UIBorderShades::FromColor({1, 0, 0, 0.5f});
    EXPECT_FLOAT_EQ(half.dark.a, 0.5f);
    EXPECT_FLOAT_EQ(half.light.a, 0.5f);
    EXPECT_FLOAT_EQ(UIColorGreen.r, 0.3f);
    EXPECT_FLOAT_EQ(UIColorGreen.g, 0.8f);
}

class UITypefaceTest : public UiTest {};

TEST_F(UITypefaceTest, Measures) {
    UITypeface face("verdana-12");
    EXPECT_EQ(face.TextWidth("abc"), 24);
    EXPECT_EQ(face.TextWidth("ab\nabcd"), 32);       // the longer line
    EXPECT_EQ(face.TextWidth("\t"), 24);             // three spaces
    EXPECT_EQ(face.TextWidth("abc\n"), 24);          // a trailing line feed adds no width
    EXPECT_EQ(face.TextHeight("abc\n"), 32);         // ... but a line
    EXPECT_EQ(face.TextWidth("abcdef", 2), 16);
    EXPECT_EQ(face.TextHeight("a\nb\nc", 3), 32);    // only the first three characters looked at
    EXPECT_EQ(face.TextWidth("\x01\xff"), 0);        // no glyphs
    EXPECT_EQ(face.CharWidth('\t'), 24);
    EXPECT_EQ(face.CharWidth('x'), 8);
    EXPECT_EQ(face.CharWidth(200), 0);
    EXPECT_EQ(face.Height(), 16);
    // Without a font the row height still falls back to 16, while text measures 0 both ways.
    face.font = nullptr;
    EXPECT_EQ(face.Height(), 16);
    EXPECT_EQ(face.TextWidth("abc"), 0);
    EXPECT_EQ(face.TextHeight("abc"), 0);
}

TEST_F(UITypefaceTest, FontHeightsBelowOneCountAsOneForRows) {
    UITypeface face("verdana-12");
    // Changed on a copy, because the harness hands the same RenderFont to whoever loads this name.
    RenderFont tiny = *face.font;
    tiny.height = 0.5f;
    face.font = &tiny;
    EXPECT_EQ(face.Height(), 0);
    EXPECT_EQ(face.RowHeight(), 1);
}

TEST_F(UITypefaceTest, PrintRules) {
    UITypeface face("verdana-12");
    face.SetColor(1, 0, 0, 1);
    face.SetAlpha(0.5f);
    // Drops what loading the font logged, so that the exact comparison below sees the print alone.
    h().Clear();
    // Positions are cut towards zero: 10.9 becomes 10 and -3.7 becomes -3, not -4.
    face.Print(10.9f, -3.7f, "hi");
    EXPECT_EQ(h().Take(), "RE_SetDrawColor 1.000 0.000 0.000 0.500\n"
                          "RE_DrawFontString \"verdana-12\" \"hi\" 10.000 -3.000 -1\n");
    struct Case {
        int horizontal, vertical;
        const char *expected;
    };
    const Case cases[] = {
        {1, 0, "10.000 20.000"},  // left, top: the rectangle's corner
        {0, 0, "38.000 20.000"},  // centred: 10 + (80 - 24) / 2
        {2, 2, "66.000 44.000"},  // right, bottom
        {1, 1, "10.000 32.000"},  // left, centred vertically: 20 + (40 - 16) / 2
        {7, 9, "0.000 0.000"},    // unknown codes give 0
    };
    for (const Case &c : cases) {
        h().Clear();
        // "abc" is 24 by 16, so right and bottom give 10 + 80 - 24 = 66 and 20 + 40 - 16 = 44.
        face.PrintAligned({10, 20, 80, 40}, c.horizontal, c.vertical, "abc");
        std::string line = h().TakeLines({"RE_DrawFontString"}).at(0);
        EXPECT_EQ(line, std::string("RE_DrawFontString \"verdana-12\" \"abc\" ") + c.expected + " -1");
    }
}

TEST_F(UITypefaceTest, MissingFontPrintsAndFallsBackToTheDefaultTypeface) {
    h().missingFonts.insert("nosuchfont");
    h().Clear();
    UITypeface face("nosuchfont");
    EXPECT_EQ(h().TakePrints(), "Couldn't load font nosuchfont\n");
    ASSERT_NE(face.font, nullptr);
    EXPECT_STREQ(face.font->name, "verdana-14");
    // The fake checks missingFonts before its cache, so this name now fails although it was loaded
    // just above.
    h().missingFonts.insert("verdana-14");
    UIWidget *w = Make(nullptr, 0, 0, 10, 10);
    UITypeface *before = uiDefaultFont;
    uiDefaultFont = nullptr;
    h().TakePrints();
    w->SetFont("nosuchfont");  // no default typeface and no default font either: no font, no error
    EXPECT_EQ(w->font->font, nullptr);
    EXPECT_EQ(w->TextHeight(), 16);
    uiDefaultFont = before;
}

}  // namespace
}  // namespace uilib_test

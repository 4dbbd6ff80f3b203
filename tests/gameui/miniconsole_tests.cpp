// The mini console: sliding in and out on the UI clock, the lines it keeps and how it draws them.
#include "gameui/oxil_miniconsole.h"

#include "uilib/uilib_test_fixture.h"

#include <string>
#include <vector>

namespace gameui_test {
namespace {

using uilib_test::UiTest;

const UIColorRGBA kInk{1, 1, 0, 1};
const UIColorRGBA kPaper{0, 0, 0.5f, 1};

class MiniconsoleTest : public UiTest {
protected:
    OxilMiniconsole *Make(float width, float height) {
        auto *m = new OxilMiniconsole;
        m->Setup(width, height, kInk, kPaper, 0.75f);
        return m;
    }
    // Frames of msec until the strip is shown or the time runs out; the time it took.
    int FramesUntil(OxilMiniconsole *m, int wanted, int msec, int limit = 10000) {
        int elapsed = 0;
        while (m->State() != wanted && elapsed < limit) {
            h().Frame(msec);
            elapsed += msec;
        }
        return elapsed;
    }
    // The texts and local heights of the lines the last frame printed.
    std::vector<std::pair<std::string, std::string>> Printed() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string &line : h().TakeLines({"RE_DrawFontString"})) {
            // RE_DrawFontString "font" "text" x y max
            size_t a = line.find('"', line.find('"', line.find('"') + 1) + 1);
            size_t b = line.find('"', a + 1);
            std::string rest = line.substr(b + 2);
            out.push_back({line.substr(a + 1, b - a - 1), rest.substr(rest.find(' ') + 1, rest.rfind(' ') - rest.find(' ') - 1)});
        }
        return out;
    }
};

// 500 wide on a 640 screen: 1500 pixels a second, so in by a third of a second at any frame
// length, and the unmoved fraction of a pixel is carried, not lost, at short frames.
TEST_F(MiniconsoleTest, SlidesInAtThreeWidthsASecondWhateverTheFrameLength) {
    for (int msec : {1, 7, 16, 50}) {
        OxilMiniconsole *m = Make(500, 100);
        EXPECT_EQ(m->State(), OxilMiniconsole::HIDDEN);
        EXPECT_FALSE(m->IsVisible());
        EXPECT_EQ(m->GetFrame().x, 640);
        m->AddText("hello\n");
        EXPECT_EQ(m->State(), OxilMiniconsole::SLIDING_IN);
        EXPECT_TRUE(m->IsVisible());
        h().Frame(msec * (100 / msec));  // about 100 ms in: 150 pixels moved
        const int t = msec * (100 / msec);
        EXPECT_EQ(m->GetFrame().x, 640 - t * 1500 / 1000) << msec;
        int took = FramesUntil(m, OxilMiniconsole::SHOWN, msec) + msec * (100 / msec);
        EXPECT_GE(took, 334) << msec;
        EXPECT_LT(took, 334 + msec) << msec;
        EXPECT_EQ(m->GetFrame().x, 140) << msec;
        delete m;
    }
}

TEST_F(MiniconsoleTest, OneMillisecondFramesLoseNoTime) {
    OxilMiniconsole *m = Make(100, 100);  // 300 pixels a second: a pixel every 3.33 ms
    m->AddText("x");
    for (int i = 0; i < 100; i++) h().Frame(1);
    EXPECT_EQ(m->GetFrame().x, 640 - 30);
    for (int i = 0; i < 10; i++) h().Frame(1);
    EXPECT_EQ(m->GetFrame().x, 640 - 33);
    delete m;
}

// Shown for five seconds after the last text, then out; text while shown postpones the slide-out,
// and text during it turns the strip back from where it is.
TEST_F(MiniconsoleTest, StaysFiveSecondsAfterTheLastTextThenSlidesOut) {
    OxilMiniconsole *m = Make(200, 100);
    m->AddText("one\n");
    FramesUntil(m, OxilMiniconsole::SHOWN, 16);
    int shownAt = h().Time();
    h().Frame(3000);
    m->AddText("two\n");  // postpones: five seconds from now
    h().Frame(4000);
    EXPECT_EQ(m->State(), OxilMiniconsole::SHOWN);
    int took = FramesUntil(m, OxilMiniconsole::SLIDING_OUT, 16);
    EXPECT_NEAR(h().Time() - shownAt, 8000, 20);
    EXPECT_LT(took, 1100);
    h().Frame(100);  // 60 pixels out
    float x = m->GetFrame().x;
    EXPECT_EQ(x, 440 + 60);
    m->AddText("three");
    EXPECT_EQ(m->State(), OxilMiniconsole::SLIDING_IN);
    h().Frame(50);
    EXPECT_EQ(m->GetFrame().x, x - 30);
    FramesUntil(m, OxilMiniconsole::SHOWN, 16);
    h().Frame(5000);
    FramesUntil(m, OxilMiniconsole::HIDDEN, 16);
    EXPECT_EQ(m->GetFrame().x, 640);
    EXPECT_FALSE(m->IsVisible());
    delete m;
}

TEST_F(MiniconsoleTest, KeepsTheNewestLinesThatFitAndBreaksLongOnes) {
    OxilMiniconsole *m = Make(300, 128);  // the harness's fonts are 16 high: 8 lines
    EXPECT_EQ(m->MaxLines(), 8);
    for (int i = 1; i <= 9; i++) m->AddText(("line " + std::to_string(i) + "\n").c_str());
    // Nine lines and the empty one the last newline began: the oldest two are gone.
    ASSERT_EQ(m->Lines().NumObjects(), 8);
    EXPECT_STREQ(m->Lines().ObjectAt(1).c_str(), "line 3");
    EXPECT_STREQ(m->Lines().ObjectAt(8).c_str(), "");

    OxilMiniconsole *wide = Make(300, 128);
    wide->AddText(std::string(300, 'a').c_str());
    wide->AddText("next");
    ASSERT_EQ(wide->Lines().NumObjects(), 2);
    EXPECT_EQ(wide->Lines().ObjectAt(1).length(), 300);
    EXPECT_STREQ(wide->Lines().ObjectAt(2).c_str(), "next");
    // Exactly 128 characters still take the next text on the same line.
    OxilMiniconsole *edge = Make(300, 128);
    edge->AddText(std::string(128, 'b').c_str());
    edge->AddText("c");
    ASSERT_EQ(edge->Lines().NumObjects(), 2);
    EXPECT_EQ(edge->Lines().ObjectAt(1).length(), 129);
    delete m;
    delete wide;
    delete edge;
}

// Bottom-up from the newest line, one font height apart, in the foreground colour, and only the
// lines that still reach into the strip.
TEST_F(MiniconsoleTest, DrawsTheNewestLineAtTheBottom) {
    OxilMiniconsole *m = Make(300, 40);  // two whole lines and part of a third
    m->MoveResize({340, 0, 300, 40});
    m->SetState(OxilMiniconsole::SHOWN);
    m->AddText("a\nb\nc\nd");
    EXPECT_EQ(m->MaxLines(), 2);
    EXPECT_EQ(m->Lines().NumObjects(), 2);
    m->MoveResize({340, 0, 300, 40});
    h().Clear();
    h().Frame(16);
    std::vector<std::pair<std::string, std::string>> want = {{"d", "24.000"}, {"c", "8.000"}};
    EXPECT_EQ(Printed(), want);
    delete m;
}

TEST_F(MiniconsoleTest, UnwantedItStaysHiddenButKeepsItsTextAndState) {
    OxilMiniconsole *m = Make(200, 100);
    m->SetWanted(false);
    m->AddText("quiet\n");
    EXPECT_EQ(m->State(), OxilMiniconsole::SLIDING_IN);
    EXPECT_FALSE(m->IsVisible());
    EXPECT_STREQ(m->Lines().ObjectAt(1).c_str(), "quiet");
    m->SetWanted(true);
    EXPECT_TRUE(m->IsVisible());
    delete m;
}

// A strip without width cannot move by speed: it snaps; a font without height keeps one line.
TEST_F(MiniconsoleTest, NoSpeedSnapsAndNoFontHeightKeepsOneLine) {
    OxilMiniconsole *m = Make(0, 100);
    m->AddText("x\n");
    h().Frame(16);
    EXPECT_EQ(m->State(), OxilMiniconsole::SHOWN);
    EXPECT_EQ(m->GetFrame().x, 640);
    delete m;

    OxilMiniconsole *flat = Make(200, 100);
    ASSERT_NE(flat->font, nullptr);
    ASSERT_NE(flat->font->font, nullptr);
    const float height = flat->font->font->height;
    flat->font->font->height = 0;
    flat->MoveResize({440, 0, 200, 90});
    EXPECT_EQ(flat->MaxLines(), 1);
    flat->AddText("a\nb\n");
    EXPECT_EQ(flat->Lines().NumObjects(), 1);
    flat->font->font->height = height;
    delete flat;
}

TEST_F(MiniconsoleTest, TheSlideOutEventIsDocumented) {
    EXPECT_STREQ(EV_Minicon_GoIn.NameOrNull(), "_minicon_goin");
    EXPECT_STREQ(EV_Minicon_GoIn.Documentation(), "Event to make the miniconsole disappear");
    OxilMiniconsole m;
    EXPECT_TRUE(m.ValidEvent("_minicon_goin"));
    EXPECT_STREQ(m.ClassName(), "OxilMiniconsole");
}

}  // namespace
}  // namespace gameui_test

// The game view's overlays: the print envelope, centre and location prints, the letterbox bars,
// the blend, the frame-rate block and what a "saveshot" frame leaves out.
#include "gameui/view3d.h"

#include "core/console/cvar.h"
#include "gameui_fixture.h"

#include <climits>

namespace gameui_test {
namespace {

class View3DOverlayTest : public GameUiTest {
protected:
    void SetUp() override {
        GameUiTest::SetUp();
        h().menuMouse = false;  // no cursor over the view
        view = new View3D;
        view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");  // the harness font: 8 by 16
    }
    void TearDown() override {
        delete view;
        for (const char *name : {"fps", "debuggraph", "timegraph"}) SetCvar(name, "0");
        GameUiTest::TearDown();
    }
    static void SetCvar(const char *name, const char *value) {
        Cvar_Get(name, "0", 0);
        Cvar_SetForced(name, value);
    }
    // One frame's lines with the given prefixes; with an empty list every line. Unless asked for,
    // the lines before the overlays (up to RE_SavePerfCounters, which begins them) are left out.
    std::vector<std::string> Draw(std::vector<std::string> prefixes, int msec = 16) {
        const bool whole = prefixes.empty() ||
                           std::find(prefixes.begin(), prefixes.end(), "RE_SavePerfCounters") != prefixes.end();
        if (!whole) prefixes.push_back("RE_SavePerfCounters");
        h().Clear();
        h().Frame(msec);
        std::vector<std::string> lines = h().TakeLines(prefixes);
        if (!whole) {
            auto start = std::find(lines.begin(), lines.end(), "RE_SavePerfCounters");
            lines.erase(lines.begin(), start == lines.end() ? start : start + 1);
        }
        return lines;
    }
    // One frame's texts, each after the draw colour it was printed in.
    std::vector<std::string> DrawTexts(int msec = 16) {
        std::vector<std::string> out;
        std::string color;
        for (const std::string &line : Draw({"RE_SetDrawColor", "RE_DrawFontString"}, msec)) {
            if (line.rfind("RE_SetDrawColor", 0) == 0)
                color = line.substr(16);
            else
                out.push_back(color + " | " + line.substr(18));
        }
        return out;
    }
    View3D *view = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(View3DOverlayTest, PrintAlphaIsThePrintsAlphaTimesTheFadeInAndOutEnvelope) {
    struct Row {
        float time, alpha, expected;
    } rows[] = {
        {4000, 1, 0},    {3625, 1, 0.5f},   {3250, 1, 1},   {2000, 1, 1},   {750, 1, 1},   {375, 1, 0.5f},
        {0, 1, 0},       {4000, 0.5f, 0},   {3625, 0.5f, 0.25f}, {2000, 0.5f, 0.5f}, {375, 0.5f, 0.25f},
        {3625, 0, 0},    {2000, 0, 0},      {375, 0, 0},
        {2000, 3, 1},  // held to 1
    };
    for (const Row &row : rows)
        EXPECT_NEAR(View3D_PrintAlpha(row.time, row.alpha), row.expected, 1e-4f)
            << "T " << row.time << " a " << row.alpha;
}

TEST_F(View3DOverlayTest, ACentrePrintIsShadowedCentredAndGoneAfterFourSeconds) {
    client().frameTime = 1000;
    view->SetCenterPrint("hello", 0.5f);
    const char *shadow = "\"verdana-12\" \"hello\" 301.000 233.000 -1";
    const char *text = "\"verdana-12\" \"hello\" 300.000 232.000 -1";
    for (const char *alpha : {"0.000", "0.500", "0.500", "0.500"}) {
        EXPECT_EQ(DrawTexts(), (Lines{std::string("0.000 0.000 0.000 ") + alpha + " | " + shadow,
                                      std::string("1.000 1.000 1.000 ") + alpha + " | " + text}));
    }
    EXPECT_FLOAT_EQ(view->printTime, 0);
    EXPECT_TRUE(DrawTexts().empty());
}

TEST_F(View3DOverlayTest, APictureCentrePrintShowsThePictureCentredAtItsImageSize) {
    client().frameTime = 1000;
    h().imageSizes["textures/menu/zelvar"] = {256, 128};
    view->SetCenterPrint("@textures/menu/zelvar", 1);
    const int handle = h().shaderHandles["textures/menu/zelvar"];
    Draw({});  // T 4000: alpha 0
    EXPECT_EQ(Draw({"RE_SetDrawColor", "RE_DrawPicStretched", "RE_DrawFontString"}),
              (Lines{"RE_SetDrawColor 1.000 1.000 1.000 1.000",
                     "RE_DrawPicStretched 192.000 176.000 256.000 128.000 0.000 0.000 1.000 1.000 " +
                         std::to_string(handle)}));

    // A picture that is not there shows nothing, not even its name, and still runs out.
    h().missingShaders.insert("textures/menu/none");
    view->SetCenterPrint("@textures/menu/none", 1);
    for (int frame = 0; frame < 4; frame++) EXPECT_EQ(Draw({"RE_DrawPicStretched", "RE_DrawFontString"}), Lines{});
    EXPECT_FLOAT_EQ(view->printTime, 0);
}

TEST_F(View3DOverlayTest, LocationPrintsArePlacedIn640By480CountedUpFromTheBottom) {
    client().frameTime = 1000;
    struct Row {
        int x, y;
        const char *shadow, *text;
    } rows[] = {
        {0, 0, "1.000 465.000", "0.000 464.000"},        // left edge, resting on the bottom
        {-1, -1, "313.000 233.000", "312.000 232.000"},  // centred both ways
        {320, 240, "321.000 225.000", "320.000 224.000"},
        {320, -1, "321.000 233.000", "320.000 232.000"},  // placed across, centred up and down
        {-1, 0, "313.000 465.000", "312.000 464.000"},
        // Places from outside at the ends of the range are held 4096 off the screen's edge.
        {INT_MAX, INT_MAX, "4097.000 -3631.000", "4096.000 -3632.000"},
        {INT_MIN, INT_MIN, "-4095.000 4561.000", "-4096.000 4560.000"},
    };
    for (const Row &row : rows) {
        view->SetLocationPrint(row.x, row.y, "ab", 1);
        Draw({});  // T 4000: alpha 0
        const std::string ab = " | \"verdana-12\" \"ab\" ";
        EXPECT_EQ(DrawTexts(), (Lines{"0.000 0.000 0.000 1.000" + ab + row.shadow + " -1",
                                      "1.000 1.000 1.000 1.000" + ab + row.text + " -1"}))
            << row.x << " " << row.y;
    }
    Draw({});
    Draw({});
    EXPECT_TRUE(view->locationPrint);
    EXPECT_TRUE(DrawTexts().empty());  // T 0: the location print ends
    EXPECT_FALSE(view->locationPrint);
}

// Places come from the command line as any int: scaled to the view they may leave the int range,
// and the print is still drawn, held at the range's end.
TEST_F(View3DOverlayTest, LocationPrintsFarOutsideTheScreenAreHeldInRange) {
    client().frameTime = 1000;
    for (int x : {2147483647, -2147483647 - 1}) {
        view->SetLocationPrint(x, 0, "hi", 1);
        Draw({});
        EXPECT_EQ(DrawTexts().size(), 2u) << x;
    }
}

TEST_F(View3DOverlayTest, LetterboxBarsGrowWithTheStatAndCoverTheViewAtItsTop) {
    struct Row {
        int stat;
        bool shown;
        Lines lines;
    } rows[] = {
        {0, false, {}},
        {-100, false, {}},
        {8192, true,
         {"RE_SetDrawColor 0.000 0.000 0.000 1.000", "RE_FillRectBlended 0.000 0.000 640.000 120.004",
          "RE_FillRectBlended 0.000 359.996 640.000 480.000"}},
        {32767, true,
         {"RE_SetDrawColor 0.000 0.000 0.000 1.000", "RE_FillRectBlended 0.000 0.000 640.000 480.000",
          "RE_FillRectBlended 0.000 0.000 640.000 480.000"}},
    };
    for (const Row &row : rows) {
        client().ps.stats[16] = row.stat;
        EXPECT_EQ(Draw({"RE_SetDrawColor", "RE_FillRectBlended"}), row.lines) << row.stat;
        EXPECT_EQ(view->letterboxShown, row.shown) << row.stat;
    }
}

TEST_F(View3DOverlayTest, TheBlendCoversTheViewBlendedOrAdditively) {
    struct Row {
        float alpha;
        int additive;
        Lines lines;
    } rows[] = {
        {0, 0, {}},
        {0.5f, 0, {"RE_SetDrawColor 0.250 0.000 1.000 0.500", "RE_FillRectBlended 0.000 0.000 640.000 480.000"}},
        {0.5f, 1, {"RE_SetDrawColor 0.250 0.000 1.000 0.500", "RE_FillRectAdditive 0.000 0.000 640.000 480.000"}},
    };
    for (const Row &row : rows) {
        client().ps.blend[0] = 0.25f, client().ps.blend[1] = 0, client().ps.blend[2] = 1;
        client().ps.blend[3] = row.alpha;
        client().ps.stats[15] = row.additive;
        EXPECT_EQ(Draw({"RE_SetDrawColor", "RE_FillRectBlended", "RE_FillRectAdditive"}), row.lines)
            << row.alpha << " " << row.additive;
    }
}

TEST_F(View3DOverlayTest, OverlaysComeInOrderAndASaveshotFrameKeepsOnlyTheSceneAndTheLetterbox) {
    client().state = UI_CA_IN_GAME;
    client().cgameLoaded = true;
    client().ps.blend[3] = 0.5f;
    client().ps.stats[16] = 32767;
    SetCvar("fps", "1");
    SetCvar("debuggraph", "1");
    view->SetCenterPrint("hi", 1);
    const std::vector<std::string> prefixes = {"SCR_DrawScreenField", "RE_SavePerfCounters", "RE_FillRectBlended",
                                               "RE_DrawFontString",   "SCR_DrawGraph",       "CG_Draw2D"};

    client().savingShot = true;
    EXPECT_EQ(Draw(prefixes), (Lines{"SCR_DrawScreenField", "RE_SavePerfCounters",
                                     "RE_FillRectBlended 0.000 0.000 640.000 480.000",
                                     "RE_FillRectBlended 0.000 0.000 640.000 480.000"}));
    EXPECT_FLOAT_EQ(view->printTime, 4000);  // the print waits for a frame that shows it

    client().savingShot = false;
    EXPECT_EQ(Draw(prefixes),
              (Lines{"SCR_DrawScreenField", "RE_SavePerfCounters",
                     "RE_FillRectBlended 0.000 0.000 640.000 480.000",  // blend
                     "RE_FillRectBlended 0.000 0.000 640.000 480.000",  // letterbox
                     "RE_FillRectBlended 0.000 0.000 640.000 480.000",
                     "RE_DrawFontString \"verdana-12\" \"FPS 60.0\" 16.000 432.000 -1",
                     "RE_DrawFontString \"verdana-12\" \"wt    0 wv    0 cl0\" 16.000 448.000 -1",
                     "RE_DrawFontString \"verdana-12\" \"t    0 v    0 Mtex 0.00\" 16.000 464.000 -1",
                     "SCR_DrawGraph", "CG_Draw2D",
                     "RE_DrawFontString \"verdana-12\" \"hi\" 313.000 233.000 -1",
                     "RE_DrawFontString \"verdana-12\" \"hi\" 312.000 232.000 -1"}));

    // Without the module, the counters and the graph, only the prints remain after the bars.
    client().cgameLoaded = false;
    SetCvar("fps", "0");
    SetCvar("debuggraph", "0");
    SetCvar("timegraph", "1");
    EXPECT_EQ(Draw({"SCR_DrawGraph", "CG_Draw2D"}), Lines{"SCR_DrawGraph"});
}

TEST_F(View3DOverlayTest, TheFrameRateBlockIsWhiteYellowOrRedByRateAndShowsTheRenderCounts) {
    SetCvar("fps", "1");
    // In the client's order: triangles, vertices, texture bytes, world triangles, world vertices,
    // clusters; each figure stands under its own label.
    const int counts[6] = {345, 6789, 1500000, 1234, 56789, 12};
    std::copy(counts, counts + 6, client().renderCounts);
    const std::string white = "1.000 1.000 1.000 1.000", yellow = "1.000 1.000 0.000 1.000",
                      red = "1.000 0.000 0.000 1.000";
    struct Row {
        float rate;
        std::string color, text;
    } rows[] = {
        {60, white, "FPS 60.0"},   {23.96f, white, "FPS 24.0"}, {23.94f, yellow, "FPS 23.9"},
        {18.01f, yellow, "FPS 18.0"}, {18, red, "FPS 18.0"},    {0, red, "FPS  0.0"},
    };
    for (const Row &row : rows) {
        client().frameRate = row.rate;
        EXPECT_EQ(DrawTexts(),
                  (Lines{row.color + " | \"verdana-12\" \"" + row.text + "\" 16.000 432.000 -1",
                         white + " | \"verdana-12\" \"wt 1234 wv56789 cl12\" 16.000 448.000 -1",
                         white + " | \"verdana-12\" \"t  345 v 6789 Mtex 1.50\" 16.000 464.000 -1"}))
            << row.rate;
    }
}

}  // namespace
}  // namespace gameui_test

// Library glue: cvar readers with the latched text first, writers, the exact rectangles of the
// primitives, the callbacks and a shutdown that leaves nothing behind.
#include "uilib_test_fixture.h"

#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"

#include <limits>

namespace uilib_test {
namespace {

// Tests the layer between the widget library and its host: float to integer conversion, cvar
// access, the fills that the drawing primitives emit, the exported callbacks and the shutdown.
// Apart from the conversion test they run on the harness, whose h() records import calls as text
// lines. Taking lines empties the whole log, so each check sees the calls made since the one
// before it.
class GlueTest : public UiTest {};

// Layout numbers become screen integers by truncation held inside the int range; the edges of
// that range, the infinities and NaN are where a faster conversion could slip.
TEST(FloatToIntTest, TruncatesInsideTheRangeAndHoldsTheEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Floats just below 2^31 lie 128 apart, which is why 2147483392 and 2147483520 are neighbours.
    // The lowest int is written as -2147483647 - 1 because 2147483648 itself does not fit an int.
    struct Case {
        float value;
        int expected;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.9f, 1},
        {-1.9f, -1},
        {639.5f, 639},
        {2147483392.0f, 2147483392},   // the largest float below the upper cut-off converts as is
        {2147483520.0f, 2147483647},   // the cut-off itself and above hold at the largest int
        {2147483648.0f, 2147483647},
        {inf, 2147483647},
        {-2147483520.0f, -2147483520}, // the smallest float above the lower edge converts as is
        {-2147483648.0f, -2147483647 - 1},
        {-4294967296.0f, -2147483647 - 1},
        {-inf, -2147483647 - 1},
        {nan, 0},
        {-nan, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(UI_FloatToInt(c.value), c.expected) << c.value;
}

TEST_F(GlueTest, CvarReadersTakeTheLatchedTextFirst) {
    Cvar_Get("ui_test_latched", "3", CVF_LATCHED);
    Cvar_Set2("ui_test_latched", "0.5", false);
    EXPECT_FLOAT_EQ(UI_CvarFloat("ui_test_latched", 9), 0.5f);
    // The text "0.5" reads as the integer 0; the default 9 is for absent variables and not for
    // fractions.
    EXPECT_EQ(UI_CvarInteger("ui_test_latched", 9), 0);
    EXPECT_STREQ(UI_CvarString("ui_test_latched", "d"), "0.5");
    EXPECT_EQ(UI_CvarInteger("ui_test_absent", 9), 9);
    EXPECT_FLOAT_EQ(UI_CvarFloat("ui_test_absent", 2.5f), 2.5f);
    EXPECT_STREQ(UI_CvarString("ui_test_absent", "d"), "d");
    // Reading with a default must not leave a variable behind, or a later reader would find it.
    EXPECT_EQ(UI_FindCvar("ui_test_absent"), nullptr);  // never created
    Cvar_Get("ui_test_plain", "7", 0);
    EXPECT_EQ(UI_CvarInteger("ui_test_plain", 0), 7);
    UI_SetCvarFloat("ui_test_plain", 1.5f);
    EXPECT_STREQ(Cvar_StringValue("ui_test_plain"), "1.500000");
    UI_SetCvarInteger("ui_test_plain", -12);
    EXPECT_STREQ(Cvar_StringValue("ui_test_plain"), "-12");
    UI_SetCvarFloat("ui_test_plain", 3.0e38f);  // the widest "%f" fits
    // 3.0e38 has 39 digits before the point; with the point and six decimals that makes 46
    // characters.
    EXPECT_EQ(std::string(Cvar_StringValue("ui_test_plain")).size(), 46u);
}

TEST_F(GlueTest, PrimitiveRectangles) {
    UIBorderShades shades = UIBorderShades::FromColor(UIColorGrey);
    h().Clear();
    // With a border of 2 the fill shrinks to 46 by 26. The four sides run round like a pinwheel,
    // each leaving one corner to its neighbour, so no corner is blended twice when the border is
    // translucent.
    UI_DrawFramedRect({0, 0, 50, 30}, UIColorRed, UIColorBlue, 2, 3, 1);
    EXPECT_EQ(h().Take({"RE_FillRectBlended"}), "RE_FillRectBlended 2.000 2.000 46.000 26.000\n"
                                                "RE_FillRectBlended 0.000 0.000 2.000 28.000\n"
                                                "RE_FillRectBlended 2.000 0.000 48.000 2.000\n"
                                                "RE_FillRectBlended 48.000 2.000 2.000 28.000\n"
                                                "RE_FillRectBlended 0.000 28.000 48.000 2.000\n");
    // A border of 0 leaves one fill over the full rectangle and no sides.
    UI_DrawFramedRect({0, 0, 50, 30}, UIColorRed, UIColorBlue, 0, 3, 1);
    EXPECT_EQ(h().Take({"RE_FillRectBlended"}), "RE_FillRectBlended 0.000 0.000 50.000 30.000\n");
    UI_DrawBevel(0, 0, 50, 30, false, shades, 1);
    std::vector<std::string> raised = h().TakeLines({"RE_FillRectBlended"});
    EXPECT_EQ(raised[1], "RE_FillRectBlended 49.000 0.000 1.000 30.000");
    EXPECT_EQ(raised[3], "RE_FillRectBlended 0.000 29.000 50.000 1.000");
    // The frame lies one unit inside the rectangle and is one unit thick, so the fill is 20 - 4 by
    // 10 - 4. Sunken means the darker shade at top and left and the light one at right and bottom;
    // again no corner is covered twice.
    UI_DrawEtchedFrame({0, 0, 20, 10}, true, shades, 1, 1);
    EXPECT_EQ(h().Take(), "RE_SetDrawColor 0.500 0.500 0.500 1.000\nRE_FillRectBlended 2.000 2.000 16.000 6.000\n"
                          "RE_SetDrawColor 0.250 0.250 0.250 1.000\nRE_FillRectBlended 1.000 1.000 18.000 1.000\n"
                          "RE_SetDrawColor 0.250 0.250 0.250 1.000\nRE_FillRectBlended 1.000 2.000 1.000 6.000\n"
                          "RE_SetDrawColor 1.000 1.000 1.000 1.000\nRE_FillRectBlended 18.000 2.000 1.000 7.000\n"
                          "RE_SetDrawColor 1.000 1.000 1.000 1.000\nRE_FillRectBlended 1.000 8.000 17.000 1.000\n");
    UI_DrawEtchedFrame({0, 0, 20, 10}, false, shades, 0, 1);
    EXPECT_EQ(h().TakeLines({"RE_FillRectBlended"}).size(), 4u);  // raised: no fill
    // The colour's alpha is multiplied by the alpha argument: 0.5 * 0.5 = 0.25.
    UI_FillRect(1, 2, 3, 4, {1, 1, 1, 0.5f}, 0.5f);
    EXPECT_EQ(h().Take(), "RE_SetDrawColor 1.000 1.000 1.000 0.250\nRE_FillRectBlended 1.000 2.000 3.000 4.000\n");
}

TEST_F(GlueTest, CallbacksAndTheFileNameList) {
    EXPECT_EQ(uiWindowManager.GetFrame().width, 640);
    EXPECT_EQ(uiWindowManager.backgroundColor.a, 0);
    EXPECT_EQ(uiWindowManager.borderStyle, BORDER_NONE);
    EXPECT_STREQ(uiWindowManager.font->font->name, "verdana-12");
    h().WriteFile("ui/a.urc", "");
    h().WriteFile("ui/b.URC", "");
    h().WriteFile("other.txt", "");
    uiImports.UI_LoadFilesWithExtension("urc");
    // The extension matches without regard to case, other.txt is left out, and the harness sorts
    // the names, which fixes head and tail.
    ASSERT_EQ(uiFileNameList.Count(), 2);
    EXPECT_STREQ(uiFileNameList.Head()->text, "ui/a.urc");
    EXPECT_STREQ(uiFileNameList.Tail()->text, "ui/b.URC");
    // Puts a shader into the manager's cache, so that the resize has one to register again.
    uiWindowManager.FindOrLoadShader("s");
    h().screenWidth = 800;
    h().screenHeight = 600;
    // The library learns the size from uiFrameState, so this has to come before the callback.
    h().FillFrameState();
    h().Clear();
    uiExports.UI_ScreenResized();
    EXPECT_EQ(uiWindowManager.GetFrame().width, 800);
    // The handle is still 1 because the harness keeps one handle per name.
    EXPECT_EQ(h().Take({"RE_RegisterShaderUnmipped"}), "RE_RegisterShaderUnmipped \"s\" -> 1\n");
}

TEST_F(GlueTest, ShutdownDestroysTheWholeTreeWhileEventsStillRun) {
    h().WriteFile("ui/m.urc", "menu m 100 100 from_left 1\nresource Widget {\nname w\nfadein 1\n}\n");
    { UILayout layout("ui/m.urc"); }
    // The UILayout object is gone by now, so the menu has to come from what the library kept of
    // it.
    UI_CreateMenusFromLayouts();
    uiMenuManager.EnterMenu("m");
    UIWidget *w = Make(nullptr, 0, 0, 1, 1);
    Send(w, "remove");  // a scheduled removal outliving the shutdown must not run on freed memory
    // The shader, the binding and the active widget are set so that the zero counts and the null
    // after the shutdown prove something.
    uiWindowManager.FindOrLoadShader("x");
    uiWindowManager.AddCommandBinding("+x");
    uiWindowManager.SetActiveWidget(w);
    uiExports.UI_LibraryShutdown();
    EXPECT_EQ(uiWindowManager.NumChildren(), 0);
    EXPECT_EQ(uiMenuManager.NumMenus(), 0);
    EXPECT_EQ(uiWindowManager.NumCachedShaders(), 0);
    EXPECT_EQ(uiWindowManager.NumCommandBindings(), 0);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), nullptr);
    EXPECT_EQ(uiDefaultFont, nullptr);
    // Any event still queued for the destroyed widgets would run here.
    RunScheduledEvents();
    uiExports.UI_LibraryInit();  // the harness's own stop shuts down again
}

}  // namespace
}  // namespace uilib_test

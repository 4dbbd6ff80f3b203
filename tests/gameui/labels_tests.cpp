// The HUD's labels: what each setting shows from the player state, the bar's fraction and
// rectangle, the flash after a change, item names and hand models, and the refusal of indices
// and values that name nothing.
#include "gameui/ui_labels.h"

#include "core/console/cvar.h"
#include "gameui/ui_local.h"
#include "gameui_fixture.h"
#include "support/print_capture.h"
#include "uilib/ui_layout.h"

#include <climits>
#include <utility>

namespace gameui_test {
namespace {

using Lines = std::vector<std::string>;
using Settings = std::vector<std::pair<const char *, std::vector<const char *>>>;

// Builds labels from layout-style settings, puts values straight into the client's player state,
// runs one frame and compares the renderer calls logged in that frame with exact text. Settings go
// in as events, the route a layout keyword takes, so parsing and drawing are exercised together.
// The player state, configstrings and UI clock are shared by the labels of one test, so a test
// sets them before it draws and deletes a label before making the next. The expected coordinates
// are relative to the label, not to its place on the screen.
class LabelTest : public GameUiTest {
protected:
    void SetUp() override {
        GameUiTest::SetUp();
        h().menuMouse = false;  // no cursor over the labels
    }
    void TearDown() override {
        // One test raises this cvar, so it is put back here whichever test ran, and before the
        // base fixture takes its state down.
        Cvar_SetForced("developer", "0");
        GameUiTest::TearDown();
    }
    // A label at (100, 50) without background or border, so that only its content draws.
    UIOxilLabel *MakeLabel(const Settings &settings = {}, float width = 200, float height = 20) {
        auto *label = Make<UIOxilLabel>(nullptr, 100, 50, width, height);
        label->backgroundColor = UIColorClear;
        label->borderStyle = BORDER_NONE;
        // Settings are applied in list order, one event each with string arguments, so a later
        // setting acts on what an earlier one left. The warnings test relies on this order for its
        // expected output.
        for (const auto &[name, args] : settings) {
            Event *ev = new Event(name);
            for (const char *a : args) ev->AppendString(a);
            label->ProcessEvent(ev);
        }
        return label;
    }
    // One frame's lines with the given prefixes; a drop error fails the test.
    Lines Draw(const std::vector<std::string> &prefixes, int msec = 16) {
        // Drops what was logged before this frame, so the lines returned are this frame's alone
        // and not left over from building the label.
        h().Clear();
        EXPECT_EQ(DropErrorOf([&] { h().Frame(msec); }), "");
        return h().TakeLines(prefixes);
    }
    // Ask for a handle only after a label has processed the setting that names the shader, since
    // that is when it gets registered.
    int Handle(const char *shader) { return h().shaderHandles[shader]; }
};

// The expected x follows from glyphs 8 wide: "Health" is 48 wide, so (200 - 48) / 2 = 76, and "75"
// gives (200 - 16) / 2 = 92. With a height of 16 in a label 20 high, y is 2. The empty hand row
// also has a title, which must not appear in place of the missing item name.
TEST_F(LabelTest, EachSettingShowsItsTextCentredAndValuesThatNameNothingShowNothing) {
    struct Row {
        const char *what;
        Settings settings;
        int stat0, item2;
        const char *text;  // null: nothing printed
    } rows[] = {
        {"no settings: a plain label", {{"title", {"Health"}}}, 0, -1, "\"Health\" 76.000 2.000"},
        {"a stat", {{"playerstat", {"0"}}}, 75, -1, "\"75\" 92.000 2.000"},
        {"a negative stat", {{"playerstat", {"0"}}}, -3, -1, "\"-3\" 92.000 2.000"},
        {"an item", {{"itemstat", {"2"}}}, 0, 3, "\"Sword\" 80.000 2.000"},
        {"the last item configstring", {{"itemstat", {"2"}}}, 0, 303, "\"Last\" 84.000 2.000"},
        {"an empty hand", {{"itemstat", {"2"}}, {"title", {"t"}}}, 0, -1, nullptr},
        {"past the item configstrings", {{"itemstat", {"2"}}}, 0, 304, nullptr},
        {"the lowest value", {{"itemstat", {"2"}}}, 0, INT_MIN, nullptr},
        {"the highest value", {{"itemstat", {"2"}}}, 0, INT_MAX, nullptr},
    };
    // An item number n names configstring 896 + n. The last one accepted is 303, which is string
    // 1199; 304 is already past the end and must print nothing.
    client().configStrings[896 + 3] = "Sword";
    client().configStrings[1199] = "Last";
    for (const Row &row : rows) {
        UIOxilLabel *label = MakeLabel(row.settings);
        client().ps.stats[0] = row.stat0;
        client().ps.items[2] = row.item2;
        Lines expected;
        // A row without text leaves the expected list empty, so any string printed at all fails
        // it.
        if (row.text) expected.push_back(std::string("RE_DrawFontString \"verdana-12\" ") + row.text + " -1");
        EXPECT_EQ(Draw({"RE_DrawFontString"}), expected) << row.what;
        // A label left alive would draw again in the next row's frame and add its own line to the
        // result.
        delete label;
    }
}

TEST_F(LabelTest, NumbersAndNamesAreInTheForegroundColour) {
    UIOxilLabel *label = MakeLabel({{"playerstat", {"0"}}, {"fgcolor", {"1", "0.5", "0", "0.25"}}});
    client().ps.stats[0] = 7;
    Lines lines = Draw({"RE_SetDrawColor", "RE_DrawFontString"});
    // Stops the test before the iterator arithmetic below, which needs at least two lines.
    ASSERT_GE(lines.size(), 2u);
    // Only the last two lines count: the colour must be the one in force when the number is
    // printed, whatever colours the frame set earlier.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"RE_SetDrawColor 1.000 0.500 0.000 0.250",
                     "RE_DrawFontString \"verdana-12\" \"7\" 96.000 2.000 -1"}));
    delete label;
}

TEST_F(LabelTest, LayoutSettingsOutOfRangeAreRefusedWithAWarning) {
    Cvar_SetForced("developer", "1");
    // The capture has to exist before the label does, because the warnings come while the settings
    // are being processed.
    test_support::PrintCapture capture;
    UIOxilLabel *label = MakeLabel({{"playerstat", {"32"}},
                                    {"maxplayerstat", {"-2"}},
                                    {"itemstat", {"1000"}},
                                    {"invmodelrender", {"-7"}},
                                    {"title", {"t"}}});
    // The comparison is exact, so it also fixes the order of the warnings and shows that the valid
    // title adds none. Taking the text empties the capture, and the check at the end sees only
    // later messages.
    EXPECT_EQ(capture.Take(),
              "UIOxilLabel::LayoutIndex : playerstat 32 is outside 0..31; ignored\n"
              "UIOxilLabel::LayoutIndex : maxplayerstat -2 is outside 0..31; ignored\n"
              "UIOxilLabel::LayoutIndex : itemstat 1000 is outside 0..31; ignored\n"
              "UIOxilLabel::LayoutIndex : invmodelrender -7 is outside 0..31; ignored\n");
    // Refused values leave the fields at -1, the unset state. That is why the label still draws
    // its title like a plain one.
    EXPECT_EQ(label->playerStat, -1);
    EXPECT_EQ(label->maxPlayerStat, -1);
    EXPECT_EQ(label->itemStat, -1);
    EXPECT_EQ(label->handIndex, -1);
    EXPECT_EQ(Draw({"RE_DrawFontString"}), Lines{"RE_DrawFontString \"verdana-12\" \"t\" 96.000 2.000 -1"});

    // The ends of the range are taken, and -1 takes a setting back.
    Send(label, "playerstat", {"31"});
    EXPECT_EQ(label->playerStat, 31);
    Send(label, "playerstat", {"-1"});
    EXPECT_EQ(label->playerStat, -1);
    Send(label, "maxplayerstat", {"0"});
    EXPECT_EQ(label->maxPlayerStat, 0);

    // An unknown orientation keeps the one set before; a missing range end counts as 0.
    Send(label, "statbar", {"vertical"});
    Send(label, "statbar", {"diagonal"});
    EXPECT_EQ(label->barOrientation, UIOxilLabel::BAR_VERTICAL);
    // The orientation is matched without regard to case. Only the start of the range is given, so
    // the end reads as 0 and the missing third argument is reported.
    Send(label, "statbar", {"HORIZONTAL", "10"});
    EXPECT_EQ(label->barOrientation, UIOxilLabel::BAR_HORIZONTAL);
    EXPECT_FLOAT_EQ(label->barMin, 10);
    EXPECT_FLOAT_EQ(label->barMax, 0);
    // No other lines may appear, which shows that 31, 0 and the resetting -1 were taken silently,
    // and that an orientation with no range at all is not reported either.
    EXPECT_EQ(capture.Take(),
              "UIOxilLabel::LayoutPlayerStat : Invalid statbar orientation: \"diagonal\"\n"
              "Client: 'statbar' : Index 3 out of range.\n");
    delete label;
}

// The fraction is the value over the whole, held to 0..1, times the label's width: 25 of 100 gives
// 0.25 * 200 = 50. For a range the whole is end minus start, so 50 in 100..300 is 50 / 200, again
// a quarter. With a whole of 0, any positive value fills the bar and zero draws nothing.
TEST_F(LabelTest, TheBarFillsTheFractionOfTheMaximumStatOrOfTheRange) {
    const char *full = "RE_FillRectBlended 0.000 0.000 200.000 20.000";
    const char *quarter = "RE_FillRectBlended 0.000 0.000 50.000 20.000";
    struct Row {
        const char *what;
        Settings settings;
        int value, maximum;
        const char *fill;  // null: nothing drawn
    } rows[] = {
        {"a quarter of the maximum stat", {{"statbar", {"horizontal"}}, {"maxplayerstat", {"1"}}}, 25, 100, quarter},
        {"above the maximum", {{"statbar", {"horizontal"}}, {"maxplayerstat", {"1"}}}, 150, 100, full},
        {"zero", {{"statbar", {"horizontal"}}, {"maxplayerstat", {"1"}}}, 0, 100, nullptr},
        {"below zero", {{"statbar", {"horizontal"}}, {"maxplayerstat", {"1"}}}, -5, 100, nullptr},
        {"a maximum of 0, a positive value", {{"statbar", {"horizontal"}}, {"maxplayerstat", {"1"}}}, 10, 0, full},
        {"a maximum of 0, zero", {{"statbar", {"horizontal"}}, {"maxplayerstat", {"1"}}}, 0, 0, nullptr},
        {"a range from 0", {{"statbar", {"horizontal", "0", "200"}}}, 50, 0, quarter},
        // A range's start only shortens the whole: the value is not counted from it.
        {"a range not from 0", {{"statbar", {"horizontal", "100", "300"}}}, 50, 0, quarter},
        {"a range not from 0, its width", {{"statbar", {"horizontal", "100", "300"}}}, 200, 0, full},
        {"no maximum and no range", {{"statbar", {"horizontal"}}}, 5, 0, full},
        {"a range that is not a number", {{"statbar", {"horizontal", "nan", "200"}}}, 50, 0, nullptr},
        {"vertical without a picture fills across", {{"statbar", {"vertical", "0", "200"}}}, 50, 0, quarter},
    };
    for (const Row &row : rows) {
        Settings settings = row.settings;
        // Each row lists only its bar settings; the stat the bar measures is added here, in front
        // of them.
        settings.insert(settings.begin(), {"playerstat", {"0"}});
        UIOxilLabel *label = MakeLabel(settings);
        client().ps.stats[0] = row.value;
        // Range rows have no maxplayerstat and leave this at 0. Were it read for them, 50 would
        // fill the bar instead of a quarter.
        client().ps.stats[1] = row.maximum;
        Lines expected;
        if (row.fill) expected.push_back(row.fill);
        // Strings are collected too, so that a bar which also printed its stat as a number would
        // fail.
        EXPECT_EQ(Draw({"RE_FillRectBlended", "RE_DrawFontString"}), expected) << row.what;
        delete label;
    }
}

// A horizontal bar narrows the picture's rectangle to the fraction, 50 of 200. A vertical one
// moves its top down by the empty part: a quarter of 100 high starts at 100 - 25 = 75.
TEST_F(LabelTest, BarPicturesAreStretchedOrTiledAndAVerticalBarRisesFromTheBottom) {
    struct Row {
        const char *what;
        Settings settings;
        float width, height;
        std::string line;  // the bar picture's handle follows
    } rows[] = {
        {"horizontal, stretched", {{"statbar", {"horizontal", "0", "200"}}, {"statbar_shader", {"bar"}}}, 200, 20,
         "RE_DrawPicStretched 0.000 0.000 50.000 20.000 0.000 0.000 1.000 1.000 "},
        {"horizontal, tiled", {{"statbar", {"horizontal", "0", "200"}}, {"statbar_tileshader", {"bar"}}}, 200, 20,
         "RE_DrawPicTiled 0.000 0.000 50.000 20.000 "},
        // The bottom quarter: the picture keeps the full height and the label's clipping cuts it.
        {"vertical, stretched", {{"statbar", {"vertical", "0", "200"}}, {"statbar_shader", {"bar"}}}, 20, 100,
         "RE_DrawPicStretched 0.000 75.000 20.000 100.000 0.000 0.000 1.000 1.000 "},
    };
    for (const Row &row : rows) {
        Settings settings = row.settings;
        settings.insert(settings.begin(), {"playerstat", {"0"}});
        UIOxilLabel *label = MakeLabel(settings, row.width, row.height);
        client().ps.stats[0] = 50;
        // Plain fills are collected as well, so a label that has a picture must not also draw the
        // untextured bar.
        EXPECT_EQ(Draw({"RE_DrawPicStretched", "RE_DrawPicTiled", "RE_FillRectBlended"}),
                  Lines{row.line + std::to_string(Handle("bar"))})
            << row.what;
        delete label;
    }
}

// Alpha is 1 - elapsed / 750. The steps after the change add up: 375 ms gives 0.5, 749 ms gives 1
// / 750, printed as 0.001, and 750 ms ends the flash.
TEST_F(LabelTest, TheFlashFadesOver750MsAfterEachChangeButNotAtTheFirstDraw) {
    client().ps.stats[1] = 100;
    std::string bar, flash;  // the pictures' handles, once a label registered them
    // What one frame draws: "bar", "bar flash <alpha>", or "" for nothing.
    auto frame = [&](int msec, int value) {
        client().ps.stats[0] = value;
        std::string out, color;
        for (const std::string &line : Draw({"RE_SetDrawColor", "RE_DrawPicStretched"}, msec)) {
            // Remembers the last component of the latest colour, the alpha, so that a flash
            // picture drawn next can be reported with it.
            if (line.rfind("RE_SetDrawColor", 0) == 0)
                color = line.substr(line.rfind(' ') + 1);
            else if (line.size() > flash.size() && line.compare(line.size() - flash.size(), flash.size(), flash) == 0)
                out += " flash " + color;
            else if (line.compare(line.size() - bar.size(), bar.size(), bar) == 0)
                out += "bar";
        }
        // Pieces are joined in drawing order, so "bar flash" also requires the flash to be drawn
        // over the bar and not under it.
        return out;
    };
    // Times are steps from the previous frame, not absolute, and each row depends on the fraction
    // the ones before it left.
    struct Step {
        int msec, value;
        const char *shown;
    } steps[] = {
        {16, 50, "bar"},               // the first draw starts no flash
        {100, 50, "bar"},
        {100, 75, "bar flash 1.000"},  // a change
        {375, 75, "bar flash 0.500"},
        {374, 75, "bar flash 0.001"},
        {1, 75, "bar"},                // 750 ms on: gone
        {16, 0, ""},                   // an empty bar draws nothing and keeps the last fraction
        {16, 75, "bar"},               // so coming back to it is no change
        {16, 50, "bar flash 1.000"},
    };
    // From the UI clock's start, and across its wrap past INT_MAX (after 24.8 days).
    for (int start : {0, INT_MAX - 300}) {
        SCOPED_TRACE(start);
        // With the late start, the change to 75 comes 216 ms in and the next frame 591 ms in. The
        // clock wraps at 300, so the elapsed time of a running flash is measured across the wrap.
        h().SetTime(start);
        // A new label for each start, because the rule that the first draw starts no flash holds
        // once per label.
        UIOxilLabel *label = MakeLabel({{"playerstat", {"0"}},
                                        {"maxplayerstat", {"1"}},
                                        {"statbar", {"horizontal"}},
                                        {"statbar_shader", {"bar"}},
                                        {"statbar_shader_flash", {"flash"}}});
        // The leading space makes the whole number match: without it, handle 1 would also match a
        // line ending in 11.
        bar = " " + std::to_string(Handle("bar"));
        flash = " " + std::to_string(Handle("flash"));
        for (const Step &step : steps) EXPECT_EQ(frame(step.msec, step.value), step.shown) << "value " << step.value;
        delete label;
    }
}

TEST_F(LabelTest, HudModelsStandBackByTheirSizeAndCentredAcrossAndUp) {
    // An asymmetric box: 10 long, 4 across (from 2 to 6), 20 high (from -5 to 15).
    const vec3_t mins = {-3, 2, -5}, maxs = {7, 6, 15};
    vec3_t origin;
    // The distance uses the box's height of 20, also its longest side: 20 * 0.5 * 1.8656716 =
    // 18.656716. The centre along the depth, 2, is not added. Across, the centre is (2 + 6) / 2 =
    // 4; up, the centre 5 is negated.
    UI_ItemModelOrigin(mins, maxs, 0.5f, origin);
    EXPECT_NEAR(origin[0], 20 * 0.5f * 1.8656716f, 1e-4f);
    EXPECT_FLOAT_EQ(origin[1], 4);  // across: the centre added (a model turned to face the camera)
    EXPECT_FLOAT_EQ(origin[2], -5);
}

TEST_F(LabelTest, AHandsModelIsLookedUpInTheSecondHalfOfEachSecondAndDropsWithItsItem) {
    auto *type = new InventoryType;
    type->name = "weapons";
    auto *sword = new InventoryItem;
    sword->name = "Sword";
    sword->hudView.model = "models/sword_hud.tik";
    type->AddItem(sword);
    uiInventoryConfig.types.Append(type);
    // Tells later whether the item still exists, so that it is deleted only if clearing the types
    // did not already do so.
    WatchRef<InventoryItem> watch(sword);
    // Also shows that the lookup ignores case, as the item is named "Sword". The skip path must
    // release the definitions itself, because it leaves before the end of the test.
    if (!UI_FindInventoryItem(&uiInventoryConfig, "sword")) {
        uiInventoryConfig.ClearTypes();
        delete watch.Get();
        GTEST_SKIP() << "the inventory's item lookup is not in this build";
    }
    client().configStrings[896 + 4] = "Sword";
    client().ps.items[3] = 4;
    UIOxilLabel *label = MakeLabel({{"invmodelrender", {"3"}}});
    const Lines model = {"RE_RegisterModel \"models/sword_hud.tik\" -> 1"};
    // A lookup result holds until the next lookup. At 1100 the emptied hand still shows its model,
    // 1600 finds nothing, 2100 is in a first half and keeps that nothing, and 2700 finds the sword
    // again.
    struct Step {
        int time, item;
        bool shown;
    } steps[] = {
        {400, 4, false},   // first half: not looked up yet
        {600, 4, true},    // second half: found
        {1100, -1, true},  // the hand is empty, but it is looked up again only at 1500 on
        {1600, -1, false},
        {2100, 4, false},
        {2700, 4, true},
    };
    for (const Step &step : steps) {
        client().ps.items[3] = step.item;
        // The frame advances the clock by 16 ms before drawing, so starting 16 earlier makes it
        // draw exactly at the step's time.
        h().SetTime(step.time - 16);
        EXPECT_EQ(Draw({"RE_RegisterModel"}), step.shown ? model : Lines{}) << "at " << step.time;
    }
    // The definitions go (inv_restart): the label lets go of the item with them.
    uiInventoryConfig.ClearTypes();
    if (watch) delete watch.Get();
    // The frame lands at 3016, in the first half of a second, when no lookup is made. The model
    // must therefore be gone because the item was released, not because a new search failed.
    h().SetTime(3000);
    EXPECT_EQ(Draw({"RE_RegisterModel"}), Lines{});
    delete label;
}

TEST_F(LabelTest, LayoutsGetThisLabelForLabelAndSetItByKeyword) {
    // The keyword in the layout is Label, yet the widget created has to be this class; the cast
    // below checks that.
    h().WriteFile("ui/hud.urc",
                  "menu hud 640 480 NONE 0\n"
                  "resource Label { name health\n"
                  "  rect 10 400 200 20\n"
                  "  playerstat 0\n"
                  "  maxplayerstat 1\n"
                  "  statbar horizontal\n"
                  "}\n");
    UILayout layout("ui/hud.urc");
    // Children are numbered from 1, so the child at the count is the last one, here the menu the
    // layout has just added.
    UIWidget *menu = uiWindowManager.ChildAt(uiWindowManager.NumChildren());
    // Checked before the child is fetched, so the cast never works on a child that is not there.
    ASSERT_EQ(menu->NumChildren(), 1);
    auto *label = dynamic_cast<UIOxilLabel *>(menu->ChildAt(1));
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->ClassName(), "UIOxilLabel");
    EXPECT_EQ(label->playerStat, 0);
    EXPECT_EQ(label->maxPlayerStat, 1);
    EXPECT_EQ(label->barOrientation, UIOxilLabel::BAR_HORIZONTAL);
}

}  // namespace
}  // namespace gameui_test

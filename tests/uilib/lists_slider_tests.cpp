// The slider: layout, track jumps and drags written to the cvar and the command, arrow steps and
// their repetition, leaving and entering, keys, the type and picture Events, and degenerate
// tracks and ranges.
#include "uilib_test_fixture.h"

#include "uilib/ui_list_base.h"
#include "uilib/ui_slider.h"

#include <sstream>

namespace uilib_test {
namespace {

class SliderTest : public UiTest {
protected:
    // The mouse over the slider without a button, so a press is not also an entry with the button held.
    void Hover(int x, int y) {
        h().SetMouse(x, y, 0);
        h().Frame(0);
    }
    // A default slider 200 wide at screen x 100, y 100, 20 high.
    UISlider *Slider(const char *cvar = "slidervar") {
        UISlider *s = Make<UISlider>(nullptr, 100, 100, 200, 20);
        if (cvar) {
            Cvar_Get(cvar, "0", 0);
            Cvar_SetForced(cvar, "0");
            Send(s, "linkcvar", {cvar});
        }
        return s;
    }
    static std::string Cvar(const char *name) { return Cvar_StringValue(name); }
};

TEST_F(SliderTest, LayoutAndTrackPress) {
    UISlider *s = Slider();
    EXPECT_FLOAT_EQ(s->leftArrowRect.x, 100);
    EXPECT_FLOAT_EQ(s->rightArrowRect.x, 285);
    EXPECT_EQ(s->trackStart, 120);
    EXPECT_EQ(s->trackEnd, 280);
    struct Case {
        int x;
        const char *written;
    } cases[] = {{200, "50"}, {120, "0"}, {118, "0"}, {280, "100"}, {284, "100"}, {160, "25"}};
    for (const Case &c : cases) {
        Hover(c.x, 110);
        h().Press(c.x, 110);
        EXPECT_EQ(Cvar("slidervar"), c.written) << c.x;
    }
}

TEST_F(SliderTest, DragFollowsAndLeavingRestoresThePressedValue) {
    UISlider *s = Slider();
    Cvar_SetForced("slidervar", "30");
    Hover(200, 110);
    EXPECT_FLOAT_EQ(s->value, 30);
    h().SetMouse(200, 110, 1);
    h().Frame();
    EXPECT_EQ(Cvar("slidervar"), "50");
    h().SetMouse(240, 110, 1);
    h().Frame();
    EXPECT_EQ(Cvar("slidervar"), "75");
    h().SetMouse(240, 300, 1);  // off the slider: the drag is cancelled
    h().Frame();
    EXPECT_EQ(Cvar("slidervar"), "30");
    EXPECT_FALSE(s->dragging);
    h().SetMouse(160, 110, 1);  // back with the button held: pressed again at the entry point
    h().Frame();
    EXPECT_TRUE(s->dragging);
    EXPECT_EQ(Cvar("slidervar"), "25");
    h().SetMouse(160, 110, 0);
    h().Frame();
    EXPECT_FALSE(s->dragging);
}

TEST_F(SliderTest, HeldArrowRepeatsWhileTheMouseStaysOnIt) {
    UISlider *s = Slider();
    Cvar_SetForced("slidervar", "50");
    Hover(110, 110);
    h().SetMouse(110, 110, 1);
    h().Frame(0);
    EXPECT_EQ(Cvar("slidervar"), "49");
    EXPECT_TRUE(s->leftPressed);
    h().Frame(190);
    EXPECT_EQ(Cvar("slidervar"), "49");
    h().Frame(10);
    EXPECT_EQ(Cvar("slidervar"), "48");
    h().Frame(100);
    h().Frame(100);
    EXPECT_EQ(Cvar("slidervar"), "46");
    // Off the arrow (still on the slider body): the repetition ends.
    h().SetMouse(150, 110, 1);
    h().Frame(100);
    EXPECT_FALSE(s->leftPressed);
    h().Frame(300);
    EXPECT_EQ(Cvar("slidervar"), "46");
    h().SetMouse(150, 110, 0);
    h().Frame();
}

TEST_F(SliderTest, CommandTextsAndTypes) {
    struct Case {
        const char *type;
        float step;
        const char *command;
        float value;
    } cases[] = {
        {"integer", 0.5f, "set_it 0\n", 0.5f},   // no cvar: the step stays 0.5, the command truncates
        {"Float", 0.5f, "set_it 0.500\n", 0.5f},
        {"int", 2.5f, "set_it 2\n", 2.5f},       // "int" is no type word: still integer
    };
    for (const Case &c : cases) {
        UISlider *s = Slider(nullptr);
        Send(s, "slidertype", {c.type});
        s->stepSize = c.step;
        Send(s, "stuffcommand", {"set_it"});
        h().TakeCommands();
        s->Increment();
        EXPECT_EQ(h().TakeCommands(), c.command) << c.type;
        EXPECT_FLOAT_EQ(s->value, c.value) << c.type;
        delete s;
    }
}

TEST_F(SliderTest, LinkedIntegerSliderWithASmallStepStillMoves) {
    UISlider *s = Slider();
    s->stepSize = 0.5f;
    for (int i = 0; i < 3; i++) {
        s->ReadLinkedCvar();
        s->Increment();
    }
    EXPECT_EQ(Cvar("slidervar"), "3");
    EXPECT_TRUE(s->HandleKey(K_LEFTARROW, 0));
    EXPECT_EQ(Cvar("slidervar"), "2");
    EXPECT_FALSE(s->HandleKey(K_UPARROW, 0));
}

TEST_F(SliderTest, FloatSliderWritesTheFloat) {
    UISlider *s = Slider();
    Send(s, "slidertype", {"float"});
    Send(s, "setrange", {"1", "20"});
    Send(s, "stepsize", {"0.5"});
    Hover(200, 110);
    h().Press(200, 110);
    EXPECT_EQ(Cvar("slidervar"), "10.500000");
    Hover(300 - 5, 110);
    h().Press(300 - 5, 110);  // right arrow
    EXPECT_EQ(Cvar("slidervar"), "11.000000");
}

TEST_F(SliderTest, DegenerateTrackAndRangeGiveTheMinimumAtTheLeft) {
    UISlider *narrow = Make<UISlider>(nullptr, 100, 100, 40, 20);  // trackStart 120 > trackEnd 120
    EXPECT_FLOAT_EQ(narrow->ValueAtX(120), 0);
    UISlider *flat = Slider();
    Send(flat, "setrange", {"5", "5"});
    flat->value = 5;
    Cvar_SetForced("slidervar", "5");
    h().Clear();
    uiWindowManager.DrawAll();
    // The thumb at the left end of the track: x = arrow width.
    EXPECT_NE(h().Take().find("RE_DrawPicStretched 15.000 0.000 10.000 20.000"), std::string::npos);
}

TEST_F(SliderTest, SharedArrowPictureDrawsABevelAndTakesItsWidth) {
    h().imageSizes["pics/arrow"] = {12, 12};
    UISlider *s = Slider();
    Send(s, "leftshader", {"pics/arrow"});
    EXPECT_EQ(s->arrowWidth, 12);
    EXPECT_FALSE(s->layoutValid);
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_TRUE(s->layoutValid);
    EXPECT_EQ(s->trackStart, 100 + 12 + 5);
    std::string draw = h().Take({"RE_DrawPicStretched"});
    EXPECT_NE(draw.find("RE_DrawPicStretched 2.000 2.000 8.000 16.000"), std::string::npos) << draw;
}

// Pictures take the foreground colour at the draw alpha, whatever the bevels set before them:
// the thumb, separate arrow pictures and a shared arrow picture drawn over its bevel.
TEST_F(SliderTest, PicturesAreDrawnInTheForegroundColour) {
    h().imageSizes["pics/arrow"] = {12, 12};
    UISlider *separate = Slider();
    UISlider *shared = Make<UISlider>(nullptr, 100, 200, 200, 20);
    Send(shared, "leftshader", {"pics/arrow"});
    for (UISlider *s : {separate, shared}) Send(s, "fgcolor", {"1", "0.5", "0.25", "0.5"});
    h().Clear();
    uiWindowManager.DrawAll();
    std::vector<std::string> lines = h().TakeLines({"RE_SetDrawColor", "RE_DrawPicStretched"});
    int pictures = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        std::istringstream words(lines[i]);
        std::string slot, x, y, width;
        words >> slot >> x >> y >> width;
        if (slot != "RE_DrawPicStretched" || width == "0.000") continue;  // the cursor is drawn at its own size
        pictures++;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(lines[i - 1], "RE_SetDrawColor 1.000 0.500 0.250 0.500") << lines[i];
    }
    EXPECT_EQ(pictures, 6);  // a thumb and two arrows each
}

TEST_F(SliderTest, ValueOutsideTheRangeDrawsTheThumbAtTheNearerEnd) {
    UISlider *s = Slider();
    struct Case {
        const char *value;
        const char *thumb;
    } cases[] = {{"-50", "RE_DrawPicStretched 15.000"}, {"500", "RE_DrawPicStretched 175.000"}};
    for (const Case &c : cases) {
        Cvar_SetForced("slidervar", c.value);
        h().Clear();
        uiWindowManager.DrawAll();
        EXPECT_NE(h().Take().find(c.thumb), std::string::npos) << c.value;
    }
    (void)s;
}

}  // namespace
}  // namespace uilib_test

// The game view's overlays and the HUD's bars drawn by the real renderer (software GL, headless):
// one frame over a flat colour standing in for the world, read back from a screenshot and probed
// at hand-worked pixels.
//
// Expected colours are sums of the drawing rules (the blend over the world, opaque bars and fills
// over that), compared as 8-bit values within 2 steps.
#include "gameui/ui_labels.h"
#include "gameui/view3d.h"

#include "gameui_fixture.h"
#include "support/quiet_kernel.h"
#include "support/screenshot_file.h"
#include "support/library_font_files.h"
#include "support/scratch_dir.h"
#include "tests/uilib/ui_replay_renderer.h"
#include "tools/font_maker.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace gameui_test {
namespace {

namespace fs = std::filesystem;
using test_support::Byte;
using test_support::Over;
using test_support::Rgb;
using test_support::Shot;

// A screenshot read back: 24-bit uncompressed Targa as the renderer writes it.
class GameUiPixels : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::WriteLibraryFonts(dir.path());
        Write("textures/hud/bar.tga", Bytes(tools::WriteTga(tools::SolidImage(8, 8, {255, 255, 255, 255}))));

        test_support::StartQuietKernel();
        ASSERT_TRUE(uilib_test::ReplayRenderer_Start({dir.path().string(), dir.path().string(), 640, 480}));
        rendererStarted = true;
        h().adjustImports = uilib_test::ReplayRenderer_RouteImports;
        h().Start(640, 480, dir.path().string());
        h().menuMouse = false;
        FakeClient::Get().Install();
    }
    void TearDown() override {
        GameUiClientSeam_Reset();
        h().Stop();
        h().adjustImports = nullptr;
        if (rendererStarted) uilib_test::ReplayRenderer_Stop();
    }

    static uilib_test::Harness &h() { return uilib_test::Harness::Get(); }
    static FakeClient &client() { return FakeClient::Get(); }
    static std::string Bytes(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }
    void Write(const std::string &name, const std::string &contents) {
        test_support::WriteGameFile(dir.path(), name, contents);
    }
    using Settings = std::initializer_list<std::pair<const char *, std::vector<const char *>>>;
    static UIOxilLabel *MakeBar(float x, float y, float w, float hgt, Settings settings) {
        auto *label = new UIOxilLabel;
        label->SetupFrame(nullptr, x, y, w, hgt, -1, "verdana-12");
        label->backgroundColor = UIColorClear;
        label->borderStyle = BORDER_NONE;
        for (const auto &[name, args] : settings) {
            Event *ev = new Event(name);
            for (const char *a : args) ev->AppendString(a);
            label->ProcessEvent(ev);
        }
        return label;
    }

    test_support::ScratchDir dir;
    bool rendererStarted = false;
};

TEST_F(GameUiPixels, BlendLetterboxAndStatBarsOverTheWorld) {
    auto *view = new View3D;
    view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    // Health 25 of 100 across a 200 by 20 bar at (100, 200), in red.
    UIOxilLabel *health = MakeBar(100, 200, 200, 20,
                                  {{"playerstat", {"0"}}, {"maxplayerstat", {"1"}}, {"statbar", {"horizontal"}},
                                   {"fgcolor", {"1", "0", "0", "1"}}});
    // 50 of the range 0..200 up a 20 by 100 bar at (400, 150) with a white picture: its bottom
    // quarter, rows 225 to 249; the picture's rectangle reaches on to row 324 and is clipped.
    UIOxilLabel *armour = MakeBar(400, 150, 20, 100,
                                  {{"playerstat", {"2"}}, {"statbar", {"vertical", "0", "200"}},
                                   {"statbar_shader", {"textures/hud/bar"}}});
    PlayerNetState &ps = client().ps;
    ps.stats[0] = 25, ps.stats[1] = 100, ps.stats[2] = 50;
    ps.stats[16] = 8192;  // a quarter of the height at the top and at the bottom
    ps.blend[0] = 0, ps.blend[1] = 0, ps.blend[2] = 1, ps.blend[3] = 0.5f;

    const float world[3] = {0.4f, 0.8f, 1};
    uilib_test::ReplayRenderer_BeginFrame(world);
    h().Frame();
    ASSERT_TRUE(uilib_test::ReplayRenderer_Shot("view"));
    uilib_test::ReplayRenderer_EndFrame();
    delete armour;
    delete health;
    delete view;

    Shot shot;
    ASSERT_TRUE(shot.Load(dir.path() / "screenshots" / "view.tga"));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    const Rgb tinted = Over({0, 0, 1}, 0.5, {0.4, 0.8, 1}), black{0, 0, 0}, red{1, 0, 0}, white{1, 1, 1};
    struct Probe {
        int x, y;
        Rgb expected;
        const char *what;
    } probes[] = {
        {320, 2, black, "top bar"},
        {320, 118, black, "top bar's last row"},
        {320, 122, tinted, "world under the blend"},
        {320, 357, tinted, "world above the bottom bar"},
        {320, 362, black, "bottom bar"},
        {320, 477, black, "bottom bar's last row"},
        {102, 210, red, "health bar's start"},
        {147, 210, red, "health bar's end"},
        {153, 210, tinted, "past the health bar"},
        {410, 222, tinted, "above the armour bar"},
        {410, 237, white, "armour bar"},  // away from the picture's filtered top edge
        {410, 247, white, "armour bar's bottom"},
        {410, 253, tinted, "below the armour label: clipped"},
        {410, 320, tinted, "further below: clipped"},
    };
    for (const Probe &p : probes) {
        std::vector<int> got = shot.At(p.x, p.y);
        int want[3] = {Byte(p.expected.r), Byte(p.expected.g), Byte(p.expected.b)};
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(got[c], want[c], 2) << p.what << " at " << p.x << "," << p.y << " channel " << c << " ("
                                            << got[0] << " " << got[1] << " " << got[2] << ")";
    }
}

}  // namespace
}  // namespace gameui_test

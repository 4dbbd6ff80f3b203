// The widget library drawn by the real renderer: ui_replay --renderer plays a script over a small
// game directory made here (fonts from the font maker, pictures from the Targa writer, layouts as
// text), writes screenshots, and the tests probe pixels of them.
//
// Expected colours are worked out by hand from the drawing rules: each is written as the sum that
// gives it (fills, border shades of a background, blends), not as a number read off a run.
// Colours are compared as 8-bit values within 2 steps, the rounding of two blends into an 8-bit
// frame buffer.
#include "support/library_font_files.h"
#include "support/scratch_dir.h"
#include "support/screenshot_file.h"
#include "tools/font_maker.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::Byte;
using test_support::Over;
using test_support::Rgb;
using test_support::Scale;
using test_support::Shot;

struct Probe {
    int x, y;  // screen pixels, y from the top
    Rgb expected;
    const char *what;
};

// A screenshot read back: 24-bit uncompressed Targa as the renderer writes it.
std::string Bytes(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

class UiPixels : public ::testing::Test {
protected:
    void SetUp() override {
        made = test_support::WriteLibraryFonts(dir.path());
        // The cursor: an 8 by 8 magenta square, so its corner and its size show exactly.
        Write("gfx/2d/mouse_arrow.tga", Bytes(tools::WriteTga(tools::SolidImage(8, 8, {255, 0, 255, 255}))));
    }

    void Write(const std::string &name, const std::string &contents) {
        test_support::WriteGameFile(dir.path(), name, contents);
    }

    std::string Read(const std::string &name) const {
        std::ifstream in(dir.path() / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs the replay tool with the script on the scratch directory (or on the layouts of another
    // game directory and the renderer's files of a data directory); its standard output.
    std::string Replay(const std::string &script, int width, int height, const std::string &gameDir = "",
                       const std::string &dataDir = "") {
        Write("script.txt", script);
        std::string game = gameDir.empty() ? dir.path().string() : gameDir;
        std::string data = dataDir.empty() ? game : dataDir;
        std::string command = std::string("'") + UI_REPLAY_PATH + "' '" + game + "' --screen " +
                              std::to_string(width) + " " + std::to_string(height) + " --renderer --data '" + data +
                              "' --out '" +
                              dir.path().string() + "' < '" + (dir.path() / "script.txt").string() + "' > '" +
                              (dir.path() / "out.txt").string() + "' 2> '" + (dir.path() / "err.txt").string() + "'";
        int status = std::system(command.c_str());
        std::string out = Read("out.txt");
        EXPECT_EQ(status, 0) << Read("err.txt") << out;
        return out;
    }

    Shot Load(const std::string &name) {
        Shot shot;
        EXPECT_TRUE(shot.Load(dir.path() / "screenshots" / (name + ".tga"))) << name;
        return shot;
    }

    static void Check(const Shot &shot, const std::vector<Probe> &probes, const char *label) {
        ASSERT_FALSE(shot.bgr.empty()) << label;
        for (const Probe &p : probes) {
            if (p.x < 0 || p.y < 0 || p.x >= shot.width || p.y >= shot.height) {
                ADD_FAILURE() << label << ": " << p.what << " at " << p.x << "," << p.y << " is off the screen";
                continue;
            }
            std::vector<int> got = shot.At(p.x, p.y);
            int want[3] = {Byte(p.expected.r), Byte(p.expected.g), Byte(p.expected.b)};
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(got[c], want[c], 2) << label << ": " << p.what << " at " << p.x << "," << p.y << " channel "
                                                << c << " (" << got[0] << " " << got[1] << " " << got[2] << ")";
        }
    }

    // A made face's first inked atlas pixel of a character, scanning rows from the top of its
    // rectangle: where its ink starts from the pen and the line's top.
    std::pair<int, int> FirstInk(const std::string &face, char c) const {
        const tools::MadeFont &font = made.at(face);
        const auto &r = font.rects[static_cast<unsigned char>(c)];
        for (int y = 0; y < r[3]; y++)
            for (int x = 0; x < r[2]; x++)
                if (font.atlas.pixels[static_cast<size_t>((r[1] + y) * 256 + r[0] + x)].a == 255) return {x, y};
        ADD_FAILURE() << "no ink in " << c;
        return {0, 0};
    }
    int TextWidth(const std::string &face, const std::string &text) const {
        int width = 0;
        for (char c : text) width += made.at(face).rects[static_cast<unsigned char>(c)][2];
        return width;
    }

    std::map<std::string, tools::MadeFont> made;
    test_support::ScratchDir dir;
};

// Border shades of a background (dark x 2/3, darker x 1/3, light: HSV saturation x 0.75 and
// value x 4/3), worked out for the colours used below:
//   (0.2, 0.4, 0.6): hue 210, saturation 2/3, value 0.6 -> light at saturation 0.5, value 0.8:
//                    sector 3, fraction 0.5: (p, q, v) = (0.4, 0.6, 0.8)
//   (1, 0, 0):       hue 0, saturation 1 -> light at saturation 0.75, value 4/3: (v, t, p) =
//                    (4/3, 1/3, 1/3), red written as 1
//   grey 0.75:       no saturation -> light = value 0.75 x 4/3 = 1
TEST_F(UiPixels, MenuBevelsHalfScreenFillClippedChildAndCursor) {
    Write("ui/pix.urc",
          "menu pix 120 80 none\n"
          "bgcolor 0.2 0.4 0.6 1\n"
          "bgfill 0 0 0 0.5\n"
          "resource Widget\n{\nname raised\nrect 10 10 40 30\nbgcolor 1 0 0 1\nborderstyle 3D_BORDER\n}\n"
          "resource Widget\n{\nname faint\nrect 60 10 30 20\nbgcolor 1 1 1 0.5\nborderstyle NONE\n}\n"
          "resource Widget\n{\nname clipped\nrect 90 50 60 20\nbgcolor 0 1 0 1\nborderstyle NONE\n}\n"
          "end.\n");
    std::string out = Replay("clear 0.4 0.8 1\nswitch pix\nmouse 20 120 0\nframe 0\nshot menu\n", 200, 150);
    EXPECT_EQ(out.find("Com_Print"), std::string::npos) << out;
    Shot shot = Load("menu");
    EXPECT_EQ(shot.width, 200);
    EXPECT_EQ(shot.height, 150);

    // The container, 120 by 80 on a 200 by 150 screen, is centred at (40, 35). Its own fill and
    // sunken bevel come first; then its bgfill darkens the whole screen, itself included, to
    // half; then its children draw at full strength.
    const Rgb clear{0.4, 0.8, 1}, bg{0.2, 0.4, 0.6};
    const Rgb screen = Scale(clear, 0.5), inside = Scale(bg, 0.5);
    const Rgb dark = Scale(bg, 2.0 / 3 * 0.5), darker = Scale(bg, 1.0 / 3 * 0.5), light = Scale({0.4, 0.6, 0.8}, 0.5);
    // Raised child at (40 + 10, 35 + 10), 40 by 30, red: right edge x 50 + 39 (darker) and 50 + 38
    // (dark), bottom edge y 45 + 29 and 45 + 28, light top and left.
    const Rgb red{1, 0, 0}, redDark{2.0 / 3, 0, 0}, redDarker{1.0 / 3, 0, 0}, redLight{1, 1.0 / 3, 1.0 / 3};
    // Faint child: white at background alpha 0.5, counted twice: 0.25 over the darkened container.
    const Rgb faint = Over({1, 1, 1}, 0.5 * 0.5, inside);
    const std::vector<Probe> probes = {
        {10, 10, screen, "screen outside the menu, half-darkened"},
        {100, 100, inside, "container fill, half-darkened"},
        {40, 70, dark, "container sunken bevel: left outer line, dark"},
        {41, 70, darker, "container sunken bevel: left inner line, darker"},
        {100, 35, dark, "container sunken bevel: top outer line"},
        {100, 36, darker, "container sunken bevel: top inner line"},
        {159, 70, light, "container sunken bevel: right line, light"},
        {100, 114, light, "container sunken bevel: bottom line, light"},
        {70, 60, red, "raised child fill"},
        {50, 60, redLight, "raised child: left line, light"},
        {70, 45, redLight, "raised child: top line, light"},
        {88, 60, redDark, "raised child: right inner line, dark"},
        {89, 60, redDarker, "raised child: right outer line, darker"},
        {89, 45, redDarker, "raised child: the outer right line reaches the top"},
        {70, 73, redDark, "raised child: bottom inner line"},
        {70, 74, redDarker, "raised child: bottom outer line"},
        {50, 74, redDarker, "raised child: the outer bottom line reaches the left"},
        {115, 55, faint, "background alpha counted twice"},
        {140, 95, {0, 1, 0}, "clipped child inside the container"},
        {159, 95, {0, 1, 0}, "clipped child: last column inside the container"},
        {160, 95, screen, "clipped child: cut at the container's right edge"},
        {185, 95, screen, "clipped child: nothing of it beyond"},
        {145, 84, inside, "above the clipped child"},
        {20, 120, {1, 0, 1}, "cursor: its corner at the mouse"},
        {27, 127, {1, 0, 1}, "cursor: drawn at its picture's own 8 by 8"},
        {28, 127, screen, "cursor: nothing right of its picture"},
        {20, 128, screen, "cursor: nothing below its picture"},
    };
    Check(shot, probes, "menu");
}

// A floating window at (40, 10), 120 by 80, title bar (0, 0, 0.5), title text white.
//   Active: bar fill (0, 0, 0.5); edge = light shade of the bar: hue 240, saturation 1, value
//   0.5 -> saturation 0.75, value 2/3: sector 4, fraction 0: (t, p, v) = (2/3 x 0.25, 2/3 x 0.25,
//   2/3); text white.
//   Inactive: fill grey 0.75; edge grey x 2/3 = 0.5; text black.
// The title bar is 20 high (y 10 to 29) with a raised bevel whose every shade is the edge. The
// close button is at (w - 18, 2) = screen (142, 12), the minimize button at (124, 12); each
// draws its marlett glyph (14 by 14) centred in 16 by 16, so glyph pixel (gx, gy) lands at
// button + (1 + gx, 1 + gy). The close cross lights (6, 6) and not (6, 2); the minimize bar
// lights (6, 10) and not (6, 3).
// The check box at (10, 100), 80 by 20: grey with its sunken bevel, then its own raised bevel
// over it, and the blue box at x = 16, y = (20 - 16) / 2 = 2: screen x 26 to 41, y 102 to 117.
TEST_F(UiPixels, FloatingWindowTitleBarButtonsAndCheckedBox) {
    Write("ui/win.urc",
          "menu win 200 150 none\n"
          "bgcolor 0.3 0.3 0.3 1\n"
          "borderstyle NONE\n"
          "resource CheckBox\n{\nname box\nrect 10 100 80 20\nlinkcvar \"pix_check\"\ninitdata 1\ntitle \"On\"\n}\n"
          "end.\n");
    std::string out = Replay("switch win\nwindow 40 10 120 80 0 0 0.5 Title\nmouse 5 5 0\nframe 0\nshot inactive\n"
                             "mouse 100 60 1\nframe\nmouse 100 60 0\nframe\nshot active\n",
                             200, 150);
    EXPECT_EQ(out.find("Com_Print"), std::string::npos) << out;

    const Rgb grey{0.75, 0.75, 0.75}, black{0, 0, 0}, white{1, 1, 1};
    const Rgb activeFill{0, 0, 0.5}, activeEdge{2.0 / 3 * 0.25, 2.0 / 3 * 0.25, 2.0 / 3};
    const Rgb inactiveEdge = Scale(grey, 2.0 / 3);
    auto window = [&](Rgb fill, Rgb edge, Rgb text) {
        return std::vector<Probe>{
            {100, 20, fill, "title bar fill"},
            {100, 27, fill, "title bar fill above the bevel's bottom lines"},
            {40, 20, edge, "title bar bevel: left line"},
            {100, 10, edge, "title bar bevel: top line"},
            {158, 20, edge, "title bar bevel: right inner line"},
            {159, 20, edge, "title bar bevel: right outer line"},
            {100, 28, edge, "title bar bevel: bottom inner line"},
            {100, 29, edge, "title bar bevel: bottom outer line"},
            {142 + 1 + 6, 12 + 1 + 6, text, "close button: the cross"},
            {142 + 1 + 6, 12 + 1 + 2, fill, "close button: its face beside the cross"},
            {124 + 1 + 6, 12 + 1 + 10, text, "minimize button: the bar"},
            {124 + 1 + 6, 12 + 1 + 3, fill, "minimize button: its face above the bar"},
            {120, 70, grey, "client area"},
            {40, 89, grey, "window frame, bottom left"},
            {20, 20, {0.3, 0.3, 0.3}, "menu behind the window"},
        };
    };
    Check(Load("inactive"), window(grey, inactiveEdge, black), "inactive window");
    Check(Load("active"), window(activeFill, activeEdge, white), "active window");

    const Rgb blue{0, 0, 1}, boxDark = Scale(grey, 2.0 / 3), boxDarker = Scale(grey, 1.0 / 3);
    const std::vector<Probe> box = {
        {33, 110, blue, "checked box"},
        {26, 102, blue, "checked box: top left at x 16, y 2"},
        {41, 117, blue, "checked box: bottom right, 16 by 16"},
        {25, 110, grey, "left of the box"},
        {42, 110, grey, "right of the box"},
        {26, 101, boxDarker, "sunken bevel's inner top line above the box"},
        {10, 110, white, "raised bevel: left line, light"},
        {11, 110, boxDarker, "sunken bevel: left inner line, left uncovered"},
        {88, 110, boxDark, "raised bevel: right inner line"},
        {89, 110, boxDarker, "raised bevel: right outer line over the sunken light one"},
        {50, 118, boxDark, "raised bevel: bottom inner line"},
        {50, 119, boxDarker, "raised bevel: bottom outer line"},
        {50, 100, white, "raised bevel: top line"},
    };
    Check(Load("active"), box, "check box");
}

// A list box at (10, 10), 100 by 132, of 100 items, font 12 high: page 132 / 12 = 11. END then
// five PGUP: selection 100 (top 89), 90 (first visible, top stays), 79 (top 78), 68, 57, 46
// (top 45). The scroll bar is its right 16 pixels (screen x 94 to 109); its track is 132 - 32 =
// 100 long from y 16; the thumb is 11 x 100 / 100 = 11 high at 45 x 100 / 100 + 16 = 61: bar
// rows 61 to 71, screen 71 to 81. Thumb: grey 0.5 with a black frame, then a raised etched frame
// inset 1 in shades of the grey: top row 62 light (0.5 x 4/3), bottom row 70 dark (0.5 x 2/3).
// The selected line 46 is the first row: cyan over (0, 0, 84, 12) with a one-pixel white frame
// at alpha 0.5.
//
// A bind list at (110, 10), 210 by 120, command column 60, key columns 64, rows 32 (header at
// y 0, row 0 at 32): the selected cell is row 0's first key (screen x 170 to 233, y 42 to 73):
// select colours (background yellow, foreground blue); the rest of row 0 has the highlight
// colours (green 0.5, white); row 1 the inactive ones (0.3 0 0, grey 0.8). Each key cell shows
// the empty-key picture (64 by 32, a white one-pixel frame, clear inside) tinted by its
// foreground, over its background, and the key name "None" (as wide as its glyphs' advances)
// centred in the cell moved by (1, 1): x = 1 + (64 - width) / 2 cut to a whole pixel, y = 1 +
// (32 - 12) / 2 = 11; the probe is the N's first inked pixel.
TEST_F(UiPixels, ListBoxThumbAtTopItem45AndSelectedBindCell) {
    std::string layout = "menu lists 320 240 none\nbgcolor 0.1 0.1 0.1 1\nborderstyle NONE\n"
                         "resource ListBox\n{\nname items\nrect 10 10 100 132\n";
    for (int i = 1; i <= 100; i++) layout += "additem \"item" + std::to_string(i) + "\"\n";
    layout += "}\nresource OxilBindList\n{\nname binds\nrect 110 10 210 120\nfilename \"ui/binds.txt\"\n}\n"
              "resource Slider\n{\nname slide\nrect 10 160 150 24\nbgcolor 0.2 0.2 0.2 1\nsetrange 0 10\n"
              "linkcvar \"pix_slider\"\ninitdata 5\n}\nend.\n";
    Write("ui/lists.urc", layout);
    Write("ui/binds.txt",
          "bind_commandwidth 60\nbind_commandheight 32\nbind_fillwidth 0\n"
          "bind_primarykeywidth 64\nbind_primarykeyheight 32\nbind_alternatekeywidth 64\nbind_alternatekeyheight 32\n"
          "header 1 \"Action\"\nheader 2 \"Key\"\nheader 3 \"Alt\"\n"
          "titleforegroundcolor 1 1 1 1\ntitlebackgroundcolor 0.2 0.2 0.2 1\n"
          "inactiveforegroundcolor 0.8 0.8 0.8 1\ninactivebackgroundcolor 0.3 0 0 1\n"
          "highlightforegroundcolor 1 1 1 1\nhighlightbackgroundcolor 0 0.5 0 1\n"
          "selectforegroundcolor 0 0 1 1\nselectbackgroundcolor 1 1 0 1\n"
          "activeforegroundcolor 1 1 1 1\nactivebackgroundcolor 0.7 0.2 0.2 1\nactivebordercolor 1 0.4 0.4 1\n"
          "binditem \"Forward\" +forward\nbinditem \"Back\" +back\n");
    tools::Image frame = tools::SolidImage(64, 32, {255, 255, 255, 0});
    frame.alpha = true;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            if (x == 0 || y == 0 || x == 63 || y == 31) frame.pixels[static_cast<size_t>(y * 64 + x)] = {255, 255, 255, 255};
    Write("textures/bind/emptykey.tga", Bytes(tools::WriteTga(frame)));
    const struct {
        const char *name;
        tools::Rgba colour;
    } sliderPictures[] = {
        {"arrow_left", {0, 255, 0, 255}},   {"arrow_left_sel", {0, 64, 0, 255}},
        {"arrow_right", {0, 0, 255, 255}},  {"arrow_right_sel", {0, 0, 64, 255}},
        {"slider_thumb", {255, 128, 0, 255}}, {"slider_thumb_sel", {64, 32, 0, 255}},
    };
    for (const auto &p : sliderPictures)
        Write(std::string("textures/menu/") + p.name + ".tga", Bytes(tools::WriteTga(tools::SolidImage(16, 16, p.colour))));
    Write("textures/menu/presskey.tga", Bytes(tools::WriteTga(tools::SolidImage(32, 16, {255, 255, 255, 255}))));
    std::string script = "switch lists\nmouse 30 15 1\nframe 0\nmouse 30 15 0\nframe\nkey 144\n";
    for (int i = 0; i < 5; i++) script += "key 142\n";
    script += "mouse 300 235 0\nframe\nshot lists\n";
    // A click on the selected key cell starts its wait.
    script += "mouse 200 57 0\nframe\nmouse 200 57 1\nframe\nmouse 200 57 0\nframe\nshot waiting\n";
    std::string out = Replay(script, 320, 240);
    EXPECT_EQ(out.find("Com_Print"), std::string::npos) << out;

    const Rgb grey{0.75, 0.75, 0.75}, thumb{0.5, 0.5, 0.5}, black{0, 0, 0}, cyan{0, 1, 1};
    const Rgb cyanFramed = Over({1, 1, 1}, 0.5, cyan);
    const std::vector<Probe> list = {
        {102, 76, thumb, "thumb inside"},
        {102, 71, black, "thumb: top frame at bar row 61"},
        {102, 81, black, "thumb: bottom frame at bar row 71"},
        {102, 72, Scale(thumb, 4.0 / 3), "thumb: etched top line, light"},
        {102, 80, Scale(thumb, 2.0 / 3), "thumb: etched bottom line, dark"},
        {102, 70, grey, "track above the thumb"},
        {102, 82, grey, "track below the thumb"},
        {13, 16, cyan, "selected line's fill"},
        {10, 16, cyanFramed, "selected line's frame: left"},
        {93, 16, cyanFramed, "selected line's frame: right, 16 short of the list's edge"},
        {50, 21, cyanFramed, "selected line's frame: bottom"},
        {13, 28, grey, "next line: not filled"},
    };
    Shot shot = Load("lists");
    Check(shot, list, "list box");

    const Rgb yellow{1, 1, 0}, blue{0, 0, 1}, green{0, 0.5, 0}, white{1, 1, 1};
    const auto [inkX, inkY] = FirstInk("verdana-12", 'N');
    const int nameX = static_cast<int>(1 + (64 - TextWidth("verdana-12", "None")) * 0.5f) + inkX, nameY = 11 + inkY;
    const Rgb inactiveBg{0.3, 0, 0}, inactiveFg{0.8, 0.8, 0.8};
    const std::vector<Probe> binds = {
        {175, 48, yellow, "selected cell: background"},
        {170, 57, blue, "selected cell: picture frame tinted by the foreground, left"},
        {200, 42, blue, "selected cell: picture frame, top"},
        {200, 73, blue, "selected cell: picture frame, bottom"},
        {233, 57, blue, "selected cell: picture frame, right"},
        {170 + nameX, 42 + nameY, blue, "selected cell: key name in the foreground"},
        {240, 48, green, "row 0's second key: highlight background"},
        {234, 57, white, "row 0's second key: highlight foreground"},
        {234 + nameX, 42 + nameY, white, "row 0's second key: key name"},
        {112, 44, green, "row 0's title: highlight background"},
        {175, 80, inactiveBg, "row 1's first key: inactive background"},
        {170, 90, inactiveFg, "row 1's first key: inactive foreground"},
        {172, 14, {0.2, 0.2, 0.2}, "header: title background"},
    };
    Check(shot, binds, "bind list");

    // The slider at (10, 160), 150 by 24, range 0 to 10 at 5, arrows 15 wide, thumb 10: track
    // from 10 + 15 + 10 / 2 = 30 to 10 + 150 - 15 - 10 / 2 = 140; thumb at local x 0.5 x (140 -
    // 30) + 15 = 70, screen 80 to 89. Its pictures show their own colours (foreground white).
    const std::vector<Probe> slider = {
        {84, 172, {1, 128.0 / 255, 0}, "slider thumb picture"},
        {79, 172, {0.2, 0.2, 0.2}, "track left of the thumb"},
        {90, 172, {0.2, 0.2, 0.2}, "track right of the thumb"},
        {12, 172, {0, 1, 0}, "left arrow picture"},
        {152, 172, {0, 0, 1}, "right arrow picture"},
    };
    Check(shot, slider, "slider");

    // Waiting for a key: the cell takes the active colours (background 0.7 0.2 0.2, foreground
    // white) and, as the modal widget, a 2-pixel frame in the base of the shades derived from the
    // active border colour (1 0.4 0.4), drawn over its picture's frame. The press-key picture
    // (32 by 16, white) is centred on the screen: ((320 - 32) / 2, (240 - 16) / 2) = (144, 112).
    const Rgb activeBg{0.7, 0.2, 0.2}, activeBorder{1, 0.4, 0.4};
    const std::vector<Probe> waiting = {
        {175, 48, activeBg, "waiting cell: background"},
        {170, 50, activeBorder, "waiting cell: frame, outer column"},
        {171, 50, activeBorder, "waiting cell: frame, inner column"},
        {172, 50, activeBg, "waiting cell: inside the frame"},
        {215, 42, activeBorder, "waiting cell: frame, top"},
        {215, 73, activeBorder, "waiting cell: frame, bottom"},
        {170 + nameX, 42 + nameY, white, "waiting cell: key name in the active foreground"},
        {240, 48, green, "row 0's second key keeps the highlight"},
        {144, 112, white, "press-key picture: top left"},
        {175, 127, white, "press-key picture: bottom right"},
        {176, 120, grey, "right of the press-key picture: the bind list"},
        {160, 128, grey, "below the press-key picture"},
    };
    Check(Load("waiting"), waiting, "waiting bind cell");
}

// The demo's main menu, its layout from the source tree and its fonts and pictures from the
// built pak0.pk3. The container (640 by 480, background (0.2, 0.25, 0.3) at alpha 0.9, no
// border) fills the screen at 0.9 x 0.9 = 0.81 over black, then its bgfill halves everything;
// the buttons and the banner draw after it at full strength.
//   Button face (0.15, 0.18, 0.22); its light shade: hue 60 x ((0.15 - 0.18) / 0.07 + 4) =
//   214.29, saturation 0.07 / 0.22 x 0.75 = 0.2386, value 0.22 x 4/3 = 0.2933: sector 3,
//   fraction 0.5714: p = (1 - 0.2386) x 0.2933 = 0.2234, q = (1 - 0.2386 x 0.5714) x 0.2933 =
//   0.2533, v = 0.2933.
//   Banner (0.3, 0.35, 0.45), sunken: left outer line x 2/3, inner line x 1/3.
//   Cursor: the demo's arrow, a black outline with a white inside, hot spot at its top left.
TEST_F(UiPixels, DemoMainMenuFromItsPack) {
    std::string out = Replay("switch demomain\nmouse 600 400 0\nframe 0\nframe 1000\nshot main\n", 640, 480,
                             OXIL_DEMO_SOURCE, OXIL_DEMO_DATA);
    EXPECT_EQ(out.find("Com_Print"), std::string::npos) << out;
    const Rgb face{0.15, 0.18, 0.22}, banner{0.3, 0.35, 0.45};
    const std::vector<Probe> probes = {
        {20, 300, Scale({0.2, 0.25, 0.3}, 0.9 * 0.9 * 0.5), "menu fill, darkened by its bgfill"},
        {245, 205, face, "Options button face"},
        {240, 215, {0.2234, 0.2533, 0.2933}, "Options button: raised bevel's light left line"},
        {399, 215, Scale(face, 1.0 / 3), "Options button: raised bevel's darker right line"},
        {300, 60, banner, "banner, faded in"},
        {140, 60, Scale(banner, 2.0 / 3), "banner: sunken bevel's left outer line"},
        {141, 60, Scale(banner, 1.0 / 3), "banner: sunken bevel's left inner line"},
        {600, 405, {0, 0, 0}, "cursor outline"},
        {602, 405, {1, 1, 1}, "cursor inside"},
        {606, 405, Scale({0.2, 0.25, 0.3}, 0.9 * 0.9 * 0.5), "right of the cursor's arrow"},
    };
    Shot shot = Load("main");
    Check(shot, probes, "demo main menu");

    // The Options button's word, letter by letter: each glyph's first inked pixel stands white
    // where the face puts it, the title centred in the button (240, 200, 160 by 32).
    const std::string word = "Options";
    const float left = 240 + (160 - TextWidth("verdana-12", word)) * 0.5f;
    std::vector<Probe> letters;
    float pen = left;
    for (char c : word) {
        const auto [inkX, inkY] = FirstInk("verdana-12", c);
        letters.push_back({static_cast<int>(pen) + inkX, 200 + 10 + inkY, {1, 1, 1}, "a letter of Options"});
        pen += made.at("verdana-12").rects[static_cast<unsigned char>(c)][2];
    }
    Check(shot, letters, "demo main menu's Options");
}

}  // namespace

// Shader scripts whose numbers are not numbers (NaN, infinities, values far past any sense) drawn
// through the whole renderer on the software GL driver: every stage is evaluated the way a frame
// does (waves, colours, alphas, texture coordinates, deforms, animation frames, sky and fog), and
// the picture shows what such a value stands for: a colour or alpha of NaN counts as 0, a table
// position of NaN or infinity reads the table's first entry.
#include "tests/renderer/view_harness.h"

#include "tools/fixtures.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fx = tools::fixtures;

constexpr int SIZE = 64;  // the window is SIZE x SIZE
constexpr const char *FOG_MAP = "numbers_fog";

void WriteFile(const std::string &relative, const std::vector<uint8_t> &bytes) {
    std::filesystem::path path = view::GamePath() + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the middle of the square shows.
enum class Shows { CLEAR, WHITE, BLACK, RED, GREEN, ANYTHING };

struct Case {
    const char *what;
    std::vector<std::string> general;  // the shader's general lines besides "cull none"
    std::vector<std::string> stage;
    Shows shows;
};

const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"alphaGen wave of a NaN base", {}, {"map $whiteimage", "blendFunc blend", "alphaGen wave sin nan 0 0 1"},
         Shows::CLEAR},
        // The table position is infinite: the first sine entry, 0, times an infinite amplitude.
        {"alphaGen wave of infinite amplitude and frequency", {},
         {"map $whiteimage", "blendFunc blend", "alphaGen wave sin 0 inf 0 inf"}, Shows::CLEAR},
        {"alphaGen wave of a NaN phase", {}, {"map $whiteimage", "blendFunc blend", "alphaGen wave sin 1 0 nan 1"},
         Shows::WHITE},
        {"rgbGen wave of a NaN amplitude", {}, {"map $whiteimage", "rgbGen wave sin 0 nan 0 1"}, Shows::BLACK},
        {"rgbGen colorwave of a NaN base", {}, {"map $whiteimage", "rgbGen colorwave 1 1 1 sin nan 0 0 1"},
         Shows::BLACK},
        {"alphaGen dot between NaN bounds", {}, {"map $whiteimage", "blendFunc blend", "alphaGen dot nan nan"},
         Shows::CLEAR},
        {"alphaGen oneMinusDot between infinite bounds", {},
         {"map $whiteimage", "blendFunc blend", "alphaGen oneMinusDot -inf inf"}, Shows::CLEAR},
        {"alphaGen portal of a NaN range", {}, {"map $whiteimage", "blendFunc blend", "alphaGen portal nan"},
         Shows::CLEAR},
        {"alphaGen lightingSpecular of a NaN scale", {},
         {"map $whiteimage", "blendFunc blend", "alphaGen lightingSpecular nan"}, Shows::CLEAR},
        {"tcMod rotate at NaN degrees", {}, {"map $whiteimage", "tcMod rotate nan"}, Shows::WHITE},
        {"tcMod rotate far past the int range", {}, {"map $whiteimage", "tcMod rotate 1e30"}, Shows::WHITE},
        {"tcMod turb of a NaN phase", {}, {"map $whiteimage", "tcMod turb 0 1 nan 1"}, Shows::WHITE},
        {"tcMod scroll and scale of NaN and infinity", {},
         {"map $whiteimage", "tcMod scroll nan inf", "tcMod scale inf nan"}, Shows::WHITE},
        {"tcMod stretch of a NaN base", {}, {"map $whiteimage", "tcMod stretch sin nan 0 0 1"}, Shows::ANYTHING},
        // The bulge's table position is NaN: the first sine entry, 0, moves nothing.
        {"deformVertexes bulge of a NaN width", {"deformVertexes bulge nan 1 1"}, {"map $whiteimage"}, Shows::WHITE},
        {"deformVertexes wave of a NaN phase", {"deformVertexes wave 100 sin 0 1 nan 1"}, {"map $whiteimage"},
         Shows::WHITE},
        {"deformVertexes normal of NaN amplitude and frequency", {"deformVertexes normal nan nan"},
         {"map $whiteimage"}, Shows::WHITE},
        {"deformVertexes move by a NaN wave", {"deformVertexes move 0 0 1 sin nan 0 0 1"}, {"map $whiteimage"},
         Shows::ANYTHING},
        {"animMap at NaN frames a second", {}, {"animMap nan numbers/red.tga numbers/green.tga"}, Shows::RED},
        // A second at 1e30 frames a second is the last frame the int range holds: an odd one.
        {"animMap at 1e30 frames a second", {}, {"animMap 1e30 numbers/red.tga numbers/green.tga"}, Shows::GREEN},
        {"skyparms of a NaN cloud height", {"skyparms - nan -"}, {"map $whiteimage", "blendFunc add"},
         Shows::ANYTHING},
    };
    return cases;
}

std::string ShaderName(size_t i) { return "numbers/case" + std::to_string(i); }

// The cases' shaders, two pictures, and a fog map: the flat room with a fog volume of a shader
// whose every number is NaN or infinite.
class NumbersViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", std::to_string(SIZE), "+set",
                     "r_customheight", std::to_string(SIZE), "+set", "r_colorbits", "32", "+set", "r_depthbits", "24",
                     "+set", "r_clear", "1", "+set", "r_picmip", "0"});
        view::Frames(2);
        std::vector<tools::ShaderDef> shaders;
        for (size_t i = 0; i < Cases().size(); i++) {
            tools::ShaderDef def{ShaderName(i), {"cull none", "surfaceparm nolightmap"}, {{Cases()[i].stage}}};
            def.general.insert(def.general.end(), Cases()[i].general.begin(), Cases()[i].general.end());
            shaders.push_back(def);
        }
        shaders.push_back({fx::FOG_SHADER, {"surfaceparm fog", "surfaceparm nolightmap", "fogparms nan inf -inf nan", "foggen sin nan inf 0 inf"}, {}});
        shaders.push_back({"numbers/white", {"cull none", "surfaceparm nolightmap"}, {{{"map $whiteimage"}}}});
        // A blended stage takes the fog's factors into its colour.
        shaders.push_back(
            {"numbers/added", {"cull none", "surfaceparm nolightmap"}, {{{"map $whiteimage", "blendFunc add"}}}});
        std::string script = tools::WriteShaderScript(shaders);
        WriteFile("scripts/numbers.shader", std::vector<uint8_t>(script.begin(), script.end()));
        WriteFile("numbers/red.tga", tools::WriteTga(tools::SolidImage(4, 4, {255, 0, 0, 255})));
        WriteFile("numbers/green.tga", tools::WriteTga(tools::SolidImage(4, 4, {0, 255, 0, 255})));
        tools::Scene fogRoom = fx::FlatWallRoom();
        fogRoom.fogs.push_back({{140, 16, 16}, {240, 240, 112}, fx::FOG_SHADER});
        WriteFile(std::string("maps/") + FOG_MAP + ".bsp", fx::MapBytes(fogRoom));
        view::Exec("vw_restart");
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new NumbersViewEnvironment);

struct Rgb {
    int r, g, b;
};

std::string Text(const Rgb &c) { return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b); }

// A square of the given shader facing the camera (by default at the origin looking along +x, the
// square 100 units ahead of it), filling the middle of the window; the screenshot's middle pixel.
Rgb MiddleOf(const std::string &shader, const std::string &camera = "0 0 0 0 0 0", float x = 100, float y = 0,
             float z = 0) {
    char poly[320];
    std::snprintf(poly, sizeof poly, "vw_poly %s 0 255 255 255 %g %g %g %g %g %g %g %g %g %g %g %g", shader.c_str(), x,
                  y + 40, z - 40, x, y - 40, z - 40, x, y - 40, z + 40, x, y + 40, z + 40);
    view::Exec("vw_clear");
    view::Exec(poly);
    view::Exec("vw_camera " + camera);
    view::Frames(2);
    view::Exec("screenshot numbers");
    view::Image image = view::ReadTga(view::GamePath() + "/screenshots/numbers.tga");
    EXPECT_TRUE(image.ok);
    int rgb[3] = {0, 0, 0};
    if (image.ok)
        image.Pixel(SIZE / 2, SIZE / 2, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

bool Near(const Rgb &c, int r, int g, int b) {
    return std::abs(c.r - r) <= 2 && std::abs(c.g - g) <= 2 && std::abs(c.b - b) <= 2;
}

TEST(ShaderNumbersView, StagesOfNumbersThatAreNotNumbersDrawAsTheirRuleSays) {
    view::Exec("vw_scenetime 1000");
    // The clear colour behind the squares, as this view draws it.
    view::Exec("vw_clear");
    view::Exec("vw_camera 0 0 0 0 0 0");
    view::Frames(2);
    view::Exec("screenshot numbers");
    view::Image empty = view::ReadTga(view::GamePath() + "/screenshots/numbers.tga");
    ASSERT_TRUE(empty.ok);
    int clear[3];
    empty.Pixel(SIZE / 2, SIZE / 2, clear);
    ASSERT_FALSE(Near({clear[0], clear[1], clear[2]}, 255, 255, 255));
    ASSERT_TRUE(Near(MiddleOf("numbers/white"), 255, 255, 255));

    for (size_t i = 0; i < Cases().size(); i++) {
        const Case &c = Cases()[i];
        SCOPED_TRACE(c.what);
        Rgb at = MiddleOf(ShaderName(i));
        switch (c.shows) {
        case Shows::CLEAR: EXPECT_TRUE(Near(at, clear[0], clear[1], clear[2])) << Text(at); break;
        case Shows::WHITE: EXPECT_TRUE(Near(at, 255, 255, 255)) << Text(at); break;
        case Shows::BLACK: EXPECT_TRUE(Near(at, 0, 0, 0)) << Text(at); break;
        case Shows::RED: EXPECT_TRUE(Near(at, 255, 0, 0)) << Text(at); break;
        case Shows::GREEN: EXPECT_TRUE(Near(at, 0, 255, 0)) << Text(at); break;
        case Shows::ANYTHING: break;  // drawn, and the frame went on
        }
    }
    view::Exec("vw_scenetime -1; vw_clear");
}

// A fog volume whose shader's colour, depth and wave are NaN or infinite fogs an opaque and a
// blended square inside it without stopping the frame; the room outside the fog is drawn as ever.
TEST(ShaderNumbersView, FogOfNumbersThatAreNotNumbersDrawsTheRoom) {
    view::Exec("vw_clear");
    view::Exec(std::string("vw_map ") + FOG_MAP);
    ASSERT_NE(view::TakeOutput().find("...loaded "), std::string::npos);
    MiddleOf("numbers/white", "60 128 64 0 0 0", 200, 128, 64);
    MiddleOf("numbers/added", "60 128 64 0 0 0", 200, 128, 64);
    view::Exec("vw_camera 60 128 64 0 180 0");  // away from the fog, at the room's west wall
    view::Frames(2);
    view::Exec("screenshot numbers");
    view::Image image = view::ReadTga(view::GamePath() + "/screenshots/numbers.tga");
    ASSERT_TRUE(image.ok);
    int rgb[3];
    image.Pixel(SIZE / 2, SIZE / 2, rgb);
    EXPECT_FALSE(rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 128) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    view::Exec("vw_clear");
}

}  // namespace

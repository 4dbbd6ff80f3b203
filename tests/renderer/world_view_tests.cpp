// The demo map drawn through the whole renderer at 320 x 240 on the software GL driver, read back
// at probe pixels: lit walls, the sky with and without r_fastsky, and the hall's doorway with the
// door's area portal closed and open.
#include "tests/renderer/view_harness.h"

#include "collision/cm_public.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class WorldViewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set", "r_customheight", "240", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "r_clear", "1"});
        view::Frames(2);
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new WorldViewEnvironment);

view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

struct Rgb {
    int r, g, b;
};
Rgb At(const view::Image &image, int x, int y) {
    int rgb[3];
    image.Pixel(x, y, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Loads the demo map once for the suite.
void LoadDemo() {
    static bool loaded = false;
    if (loaded)
        return;
    view::Exec("vw_map demo1");
    std::string output = view::TakeOutput();
    ASSERT_NE(output.find("...loaded "), std::string::npos) << output;
    loaded = true;
}

view::Image Look(const std::string &name, const std::string &camera) {
    view::Exec("vw_camera " + camera);
    view::Frames(2);
    return Shot(name);
}

TEST(WorldView, Probe) {
    LoadDemo();
    for (const char *camera : {"256 256 64 0 90 0", "256 256 64 0 0 0", "784 784 64 -70 0 0", "256 256 64 60 0 0"}) {
        view::Image image = Look("probe", camera);
        ASSERT_TRUE(image.ok);
        for (int y : {20, 120, 220})
            for (int x : {20, 160, 300}) {
                Rgb c = At(image, x, y);
                printf("%s (%d,%d): %d %d %d\n", camera, x, y, c.r, c.g, c.b);
            }
    }
    printf("%s\n", view::TakeOutput().c_str());
}

}  // namespace

// What the lighting and flare suites share: the view harness started at 320 x 240 with a fixed
// frame time (so scene time advances 100 ms a frame), demo1 loaded once, screenshots read back,
// scene entities filled in test code, and a lookup of the map's light grid done here.
#pragma once

#include "tests/renderer/view_harness.h"

#include "renderer/tr_image.h"
#include "renderer/tr_light.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_world.h"

#include "core/console/cvar.h"
#include "core/text/shared_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace light_test {

constexpr int FRAME_MSEC = 100;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        view::Start({"+set", "r_mode", "-1", "+set", "r_customwidth", "320", "+set", "r_customheight", "240", "+set",
                     "r_colorbits", "32", "+set", "r_depthbits", "24", "+set", "developer", "1"});
        Cvar_SetForced("fixedtime", std::to_string(FRAME_MSEC).c_str());
        view::Frames(2);
        view::TakeOutput();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(view::BasePath(), ec);
    }
};

struct Rgb {
    int r, g, b;
    int Sum() const { return r + g + b; }
};

inline Rgb At(const view::Image &image, int x, int y) {
    int rgb[3];
    image.Pixel(x, y, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

inline view::Image Shot(const std::string &name) {
    view::Exec("screenshot " + name);
    return view::ReadTga(view::GamePath() + "/screenshots/" + name + ".tga");
}

inline void LoadDemo() {
    static bool loaded = false;
    if (loaded)
        return;
    view::Exec("vw_map demo1");
    std::string output = view::TakeOutput();
    ASSERT_NE(output.find("...loaded "), std::string::npos) << output;
    loaded = true;
}

// The camera at from, looking at the point to (pitch positive looks down).
inline std::string CameraAt(const float from[3], const float to[3]) {
    float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    float yaw = std::atan2(d[1], d[0]) * 180.0f / static_cast<float>(M_PI);
    float pitch = -std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * 180.0f / static_cast<float>(M_PI);
    char text[160];
    std::snprintf(text, sizeof text, "%g %g %g %g %g 0", from[0], from[1], from[2], pitch, yaw);
    return text;
}

// A scene entity of model kind 0 at origin with identity axes.
inline SceneEntity MakeEntity(const float origin[3], int renderfx) {
    SceneEntity entity{};
    RefEntity e{};
    Vec_Copy(origin, e.origin);
    for (int i = 0; i < 3; i++)
        e.axis[i][i] = 1;
    e.renderfx = renderfx;
    e.scale = 1;
    std::memcpy(entity.refEntity, &e, sizeof e);
    entity.renderFlags = renderfx;
    return entity;
}

// The tests' own lookup of the map's grid at a point: eight corners weighted by their distance,
// corners past the last point taken from the last point, corners inside solid (no ambient) left
// out, and the scale cvars' defaults applied.
struct GridLight {
    float ambient[3] = {0, 0, 0}, directed[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
};
inline GridLight LookUpGrid(const RenderWorld &w, const float point[3]) {
    GridLight out;
    int cell[3];
    float frac[3];
    for (int i = 0; i < 3; i++) {
        float v = (point[i] - w.lightGridOrigin[i]) / w.lightGridSize[i];
        frac[i] = v - std::floor(v);
        cell[i] = std::clamp(static_cast<int>(std::floor(v)), 0, w.lightGridBounds[i] - 1);
    }
    float total = 0;
    for (int corner = 0; corner < 8; corner++) {
        int at[3];
        float weight = 1;
        for (int i = 0; i < 3; i++) {
            int up = (corner >> i) & 1;
            at[i] = std::min(cell[i] + up, w.lightGridBounds[i] - 1);
            weight *= up ? frac[i] : 1 - frac[i];
        }
        const uint8_t *p = w.lightGridData + 8 * (at[0] + w.lightGridBounds[0] * (at[1] + w.lightGridBounds[1] * at[2]));
        if (p[0] + p[1] + p[2] == 0)
            continue;
        total += weight;
        double theta = p[6] * 2 * M_PI / 256, phi = p[7] * 2 * M_PI / 256;
        const double n[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
        for (int i = 0; i < 3; i++) {
            out.ambient[i] += weight * p[i];
            out.directed[i] += weight * p[3 + i];
            out.dir[i] += static_cast<float>(weight * n[i]);
        }
    }
    for (int i = 0; i < 3; i++) {
        if (total > 0 && total < 0.99f) {
            out.ambient[i] /= total;
            out.directed[i] /= total;
        }
        out.ambient[i] = std::min(out.ambient[i] * 0.5f, static_cast<float>(trImages.lightScaleByte));
    }
    Vec_Normalize(out.dir);
    return out;
}

}  // namespace light_test

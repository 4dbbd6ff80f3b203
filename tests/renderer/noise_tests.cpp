// The renderer's random generator and noise table, and procedural textures from ".gst" files:
// loading and its refusals, emitters, particles, bolts, lines, fade, blur, border, upload.
#include "renderer/renderer_testing.h"
#include "tests/renderer/shade_fixture.h"

#include <set>
#include <sstream>

using namespace shade_test;

namespace {

TEST(Noise, GeneratorFollowsItsRecurrence) {
    // state x 214013 + 2531011, 15 bits from bit 16: from seed 1 the well-known 41, 18467, ...
    R_SeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int want : expected)
        EXPECT_EQ(R_Random(), want);
}

TEST(Noise, SamplesAtIntegersAreTableValuesAndInterpolateBetween) {
    R_BuildNoiseTable();
    std::set<float> values;
    for (int i = 0; i < NOISE_SIZE; i++) {
        values.insert(R_NoiseValue(i));
        EXPECT_GE(R_NoiseValue(i), -1.0f);
        EXPECT_LE(R_NoiseValue(i), 1.0f);
        EXPECT_GE(R_NoisePerm(i), 0);
        EXPECT_LE(R_NoisePerm(i), 255);
    }
    EXPECT_GT(values.size(), 200u);   // not a constant table
    const float points[][4] = {{0, 0, 0, 0}, {1, 2, 3, 4}, {-5, 7, -2, 300}, {255, 256, 257, -1}};
    for (const auto &p : points) {
        float at = RE_SampleNoise(p[0], p[1], p[2], p[3]);
        EXPECT_EQ(values.count(at), 1u) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
        float next = RE_SampleNoise(p[0], p[1], p[2], p[3] + 1);
        EXPECT_FLOAT_EQ(RE_SampleNoise(p[0], p[1], p[2], p[3] + 0.5f), 0.5f * (at + next));
        float right = RE_SampleNoise(p[0] + 1, p[1], p[2], p[3]);
        EXPECT_FLOAT_EQ(RE_SampleNoise(p[0] + 0.25f, p[1], p[2], p[3]), at + 0.25f * (right - at));
    }
}

// One emitter line of 33 values.
struct Emitter {
    int x = 4, y = 4, color = 255, endColor = 255;
    float spawnMin = 0, spawnMax = 0;
    int lifeMin = 10, lifeMax = 10;
    int angle = 0, spread = 0;
    float speedMin = 0, speedMax = 0;
    int wiggle = 0, particles = 0, stop = 0, lightning = 0;
    float boltMin = 0, boltMax = 0, jitter = 0, depth = 0;
    int walk = 0, period = 0, steer = 0;
    std::string Text() const {
        std::ostringstream out;
        out << x << " " << y << " 0 " << color << " " << endColor << " 0 0 " << spawnMin << " " << spawnMax << " "
            << lifeMin << " " << lifeMax << " " << angle << " " << spread << " 0 0 " << speedMin << " " << speedMax
            << " 0 0 0 0 " << wiggle << " " << particles << " " << stop << " 0 " << lightning << " " << boltMin << " "
            << boltMax << " " << jitter << " " << depth << " " << walk << " " << period << " " << steer << "\n";
        return out.str();
    }
};

std::string Gst(int w, int h, int blur, int decay, int fade, int step, const std::vector<Emitter> &emitters,
                int count = -1) {
    std::ostringstream out;
    out << "gst\n" << w << " " << h << " " << (count < 0 ? emitters.size() : count) << "\n"
        << blur << " " << decay << " " << fade << " " << step << "\n";
    for (const Emitter &e : emitters)
        out << e.Text();
    return out.str();
}

class Procedural : public ShadeTest {
protected:
    void SetUp() override {
        ShadeTest::SetUp();
        Animate(0);
    }
    // One client frame: a scene at sceneMsec, then the generated textures' update (whose own
    // time argument the simulations do not run on).
    void Animate(int sceneMsec) {
        RefViewDef def{};
        def.width = def.height = 64;
        def.fovX = def.fovY = 90;
        def.flags = VIEWFLAG_NO_WORLD;
        for (int k = 0; k < 3; k++)
            def.viewAxis[k][k] = 1;
        def.time = sceneMsec;
        re->RenderScene(&def);
        re->AnimateGeneratedTextures(123456);
        sceneTime = sceneMsec;
    }
    int sceneTime = 0;
    // Loads the file through the image path; the texture, or null when refused.
    ProceduralTexture *Load(const std::string &text, const char *name = "textures/p.gst") {
        files[name].assign(text.begin(), text.end());
        int before = R_NumProceduralTextures();
        image = R_FindImageFile(name, 1, 1, 0, IMG_GL_REPEAT);
        if (R_NumProceduralTextures() == before)
            return nullptr;
        return R_ProceduralTextureAt(R_NumProceduralTextures());
    }
    uint32_t Pixel(ProceduralTexture *texture, int x, int y) {
        int w, h;
        const uint32_t *pixels = R_ProceduralPixels(texture, &w, &h);
        return pixels[y * w + x];
    }
    int Lit(ProceduralTexture *texture) {
        int w, h, n = 0;
        const uint32_t *pixels = R_ProceduralPixels(texture, &w, &h);
        for (int i = 0; i < w * h; i++)
            n += pixels[i] != 0;
        return n;
    }
    TextureImage *image = nullptr;
};

TEST_F(Procedural, LoadingMakesABlackImageOfItsSizeWithoutMips) {
    Emitter e;
    ProceduralTexture *texture = Load(Gst(16, 8, 0, 0, 0, 0, {e}));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->uploadWidth, 16);
    EXPECT_EQ(image->uploadHeight, 8);
    EXPECT_EQ(image->mipmap, 0);
    EXPECT_EQ(R_ProceduralImage(texture), image);
    EXPECT_EQ(Lit(texture), 0);
}

TEST_F(Procedural, RefusedFilesGiveNoImage) {
    Emitter e;
    struct Case {
        const char *name;
        std::string text;
        const char *warning;
    } cases[] = {
        {"not a power of two", Gst(12, 8, 0, 0, 0, 0, {e}), "size 12 x 8 is not a power of two"},
        {"too wide", Gst(2048, 8, 0, 0, 0, 0, {e}), "size 2048 x 8 is not a power of two"},
        {"zero high", Gst(8, 0, 0, 0, 0, 0, {e}), "size 8 x 0 is not a power of two"},
        {"negative", Gst(-8, 8, 0, 0, 0, 0, {e}), "size -8 x 8 is not a power of two"},
        {"too many emitters", Gst(8, 8, 0, 0, 0, 0, {}, 257), "257 emitters, at most 256 allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::PrintCapture capture;
        EXPECT_EQ(Load(c.text), nullptr);
        EXPECT_EQ(image, nullptr);
        EXPECT_NE(capture.Take().find(c.warning), std::string::npos);
    }
    image = R_FindImageFile("textures/missing.gst", 1, 1, 0, IMG_GL_REPEAT);
    EXPECT_EQ(image, nullptr);
}

TEST_F(Procedural, PixelEmittersFadeAndTheBorderStaysBlack) {
    Emitter inside;
    inside.color = 200 | (100 << 8);
    Emitter corner;
    corner.x = 0;
    corner.y = 0;
    Emitter outside;
    outside.x = 500;
    outside.y = -40;
    ProceduralTexture *texture = Load(Gst(8, 8, 0, 0, 1, 30, {inside, corner, outside}));
    ASSERT_NE(texture, nullptr);
    Animate(50);
    // Drawn, then faded by the step in the same frame.
    EXPECT_EQ(Pixel(texture, 4, 4), static_cast<uint32_t>(170 | (70 << 8)));
    EXPECT_EQ(Pixel(texture, 0, 0), 0u);
    EXPECT_EQ(Lit(texture), 1);
}

TEST_F(Procedural, AStopFlagEndsTheRunForLaterEmitters) {
    Emitter stop;
    stop.stop = 1;
    Emitter pixel;
    ProceduralTexture *texture = Load(Gst(8, 8, 0, 0, 0, 0, {stop, pixel}));
    ASSERT_NE(texture, nullptr);
    for (int t = 50; t <= 200; t += 50)
        Animate(t);
    EXPECT_EQ(Lit(texture), 0);
}

TEST_F(Procedural, BlurSpreadsAnIsolatedPixelLeftAndUp) {
    Emitter pixel;
    pixel.color = 4;
    ProceduralTexture *texture = Load(Gst(8, 8, 1, 0, 0, 0, {pixel}));
    ASSERT_NE(texture, nullptr);
    Animate(50);
    EXPECT_EQ(Pixel(texture, 3, 4), 1u);   // left neighbour: (0 + 0 + 4 + 0) / 4
    EXPECT_EQ(Pixel(texture, 4, 3), 1u);   // the row before: its lower neighbour is 4
    EXPECT_EQ(Pixel(texture, 4, 4), 1u);   // (4 + the new left 1) / 4
    EXPECT_EQ(Pixel(texture, 5, 4), 0u);
    EXPECT_EQ(Lit(texture), 3);
}

TEST_F(Procedural, ParticlesSpawnByIntervalAndDieOutsideOrLate) {
    Emitter spawner;
    spawner.particles = 1;
    spawner.spawnMin = spawner.spawnMax = 0.1f;
    ProceduralTexture *texture = Load(Gst(16, 16, 0, 0, 0, 0, {spawner}));
    ASSERT_NE(texture, nullptr);
    Animate(350);   // 0.35 s after load: three particles
    EXPECT_EQ(R_ProceduralParticleCount(texture), 3);
    EXPECT_EQ(Pixel(texture, 4, 4), 255u);
    // Fast enough to leave the texture in its first step: deleted in the frame it is born.
    Emitter fast = spawner;
    fast.speedMin = fast.speedMax = 100000;
    ProceduralTexture *leaving = Load(Gst(16, 16, 0, 0, 0, 0, {fast}), "textures/fast.gst");
    ASSERT_NE(leaving, nullptr);
    Animate(500);
    EXPECT_EQ(R_ProceduralParticleCount(leaving), 0);

    // Born and dying at once: drawn in its end colour, deleted the next frame; a random walk of
    // period 0 is no walk.
    Emitter instant = spawner;
    instant.lifeMin = instant.lifeMax = 0;
    instant.endColor = 65280;
    instant.walk = 1;
    instant.period = 0;
    ProceduralTexture *brief = Load(Gst(16, 16, 0, 0, 0, 0, {instant}), "textures/brief.gst");
    ASSERT_NE(brief, nullptr);
    Animate(650);
    EXPECT_EQ(R_ProceduralParticleCount(brief), 1);
    EXPECT_EQ(Pixel(brief, 4, 4), 65280u);
    Animate(700);
    EXPECT_EQ(R_ProceduralParticleCount(brief), 0);
}

TEST_F(Procedural, SpawningStaysBoundedForOddIntervals) {
    struct Case {
        const char *name;
        float interval;
        int live;
    } cases[] = {
        {"negative: nothing", -0.5f, 0},
        {"zero: nothing", 0, 0},
        {"tiny: held at the per-emitter limit", 1e-9f, PROC_MAX_PARTICLES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Emitter spawner;
        spawner.particles = 1;
        spawner.spawnMin = spawner.spawnMax = c.interval;
        std::string name = "textures/odd" + std::to_string(&c - cases) + ".gst";
        ProceduralTexture *texture = Load(Gst(16, 16, 0, 0, 0, 0, {spawner}), name.c_str());
        ASSERT_NE(texture, nullptr);
        Animate(sceneTime + 100);
        EXPECT_EQ(R_ProceduralParticleCount(texture), c.live);
    }
}

TEST_F(Procedural, LinesAreClippedToTheTexture) {
    ProceduralTexture *texture = Load(Gst(8, 8, 0, 0, 0, 0, {}));
    ASSERT_NE(texture, nullptr);
    struct Case {
        int x0, y0, x1, y1;
        int lit;
        int probeX, probeY;
    } cases[] = {
        {-10, 2, 20, 2, 8, 7, 2},     // across the whole row
        {3, -5, 3, 100, 8, 3, 7},     // down a whole column
        {-5, -5, 20, 20, 8, 6, 6},    // the diagonal
        {-5, -1, -1, -9, 0, 0, 0},    // outside
        {1, 1, 4, 2, 4, 4, 2},        // inside, shallow
    };
    for (const Case &c : cases) {
        int w, h;
        uint32_t *pixels = const_cast<uint32_t *>(R_ProceduralPixels(texture, &w, &h));
        std::fill(pixels, pixels + w * h, 0u);
        R_ProceduralDrawLine(texture, c.x0, c.y0, c.x1, c.y1, 9);
        EXPECT_EQ(Lit(texture), c.lit) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        if (c.lit) {
            EXPECT_EQ(Pixel(texture, c.probeX, c.probeY), 9u);
        }
    }
}

TEST_F(Procedural, BoltsStayBoundedAndInside) {
    Emitter bolt;
    bolt.lightning = 1;
    bolt.boltMin = bolt.boltMax = 30;
    bolt.speedMin = bolt.speedMax = 1;   // scaled into the direction, then normalized away
    bolt.jitter = 40;
    bolt.depth = 40;   // held at 8 levels: 256 lines a frame, not 2^40
    bolt.x = 16;
    bolt.y = 16;
    ProceduralTexture *texture = Load(Gst(32, 32, 0, 0, 0, 0, {bolt}));
    ASSERT_NE(texture, nullptr);
    Animate(50);
    EXPECT_GT(Lit(texture), 10);
}

TEST_F(Procedural, UploadsEachFrameUntilItsImageIsFreed) {
    Emitter pixel;
    ProceduralTexture *texture = Load(Gst(8, 8, 0, 0, 0, 0, {pixel}));
    ASSERT_NE(texture, nullptr);
    auto calls = Recorded([&] { Animate(50); });
    EXPECT_EQ(Count(calls, "glTexSubImage2D 3553 0 0 0 8 8"), 1);
    EXPECT_EQ(Count(calls, "glTexImage2D"), 0);
    // The image is purged: the texture lets go, and no later upload lands in the record's next
    // owner.
    tr.registrationSequence++;
    R_PurgeUnusedImages();
    EXPECT_EQ(R_ProceduralImage(texture), nullptr);
    calls = Recorded([&] { Animate(100); });
    EXPECT_EQ(Count(calls, "glTexSubImage2D"), 0);
    // Loading the name again attaches every texture of that name to the new image.
    ProceduralTexture *again = Load(Gst(8, 8, 0, 0, 0, 0, {pixel}));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(R_ProceduralImage(texture), image);
    EXPECT_EQ(R_ProceduralImage(again), image);
}

// A shader refreshed over its ".gst" picture: the fresh image takes both simulations (the one
// the first image had and the one the new load made), and both go on uploading into it.
TEST_F(Procedural, ARefreshedImageGoesOnAnimating) {
    Emitter pixel;
    std::string text = Gst(8, 8, 0, 0, 0, 0, {pixel});
    files["textures/live.gst"].assign(text.begin(), text.end());
    int handle = re->RegisterShaderUnmipped("textures/live.gst");
    ASSERT_GT(handle, 0);
    auto calls = Recorded([&] { Animate(50); });
    EXPECT_EQ(Count(calls, "glTexSubImage2D 3553 0 0 0 8 8"), 1);
    EXPECT_EQ(re->RegisterShaderRefresh("textures/live.gst"), handle);
    TextureImage *fresh = trShaders.shaders[handle]->stages[0]->bundles[0].images[0];
    ASSERT_NE(fresh, nullptr);
    for (int i = 1; i <= R_NumProceduralTextures(); i++)
        EXPECT_EQ(R_ProceduralImage(R_ProceduralTextureAt(i)), fresh) << i;
    calls = Recorded([&] { Animate(100); });
    EXPECT_EQ(Count(calls, "glTexSubImage2D 3553 0 0 0 8 8"), 2);
}

}  // namespace

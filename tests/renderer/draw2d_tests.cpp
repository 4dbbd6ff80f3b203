// 2-D calls, the immediate layer, swipe trails and debug numbers against the recording driver.
#include "renderer/renderer_testing.h"
#include "renderer/tr_draw2d.h"

#include "renderer/tr_image.h"
#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace renderer_test;

namespace {

// Checks the renderer's 2-D and immediate drawing by reading back the GL calls it makes as
// strings, and the CPU-side state it leaves in `tess`, `backEnd` and the swipe table. The fixture
// starts a renderer on the fake driver before a test and shuts it down after it. A test passes a
// lambda to Record, then looks for exact call strings with Has or compares the whole list. Batch,
// back-end and swipe state is global rather than part of the fixture, so the order of calls within
// a test matters, and the first swipe test also depends on running before the others that begin
// trails.
class Draw2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartSmallFakeWindow();
        // Set before registration starts: the colour test expects full-range bytes such as 255 for
        // 1.0, which holds while the identity light scale is 1.
        Set("r_overBrightBits", "0");
        imports = MakeImports(false);
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        re->StartRegistration(&config);
        re->FinishRegistration();
    }
    void TearDown() override { re->Shutdown(1); }
    // The calls recorded while f runs.
    template <typename F>
    std::vector<std::string> Record(F f) {
        // Clearing first drops whatever an earlier Record left behind. The list is returned by
        // value, so a test can keep one result while it records the next.
        Fake().calls.clear();
        Fake().recording = true;
        f();
        Fake().recording = false;
        return Fake().calls;
    }
    // Matches the whole string, arguments included, and says nothing about order; tests that care
    // about order search for positions or compare complete lists.
    static bool Has(const std::vector<std::string> &calls, const std::string &call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    RendererImports imports{};
    RendererExports *re = nullptr;
    GLDriverInfo config{};
};

// Runs before any trail is begun in this program.
TEST_F(Draw2DTest, APointBeforeAnyTrailIsIgnored) {
    ASSERT_EQ(R_SwipeCount(), 0);
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 1};
    re->SwipeAddPoint(a, b, 10);
    EXPECT_EQ(R_SwipeCount(), 0);
    EXPECT_EQ(R_SwipeTrail(0)->numPoints, 0);
}

// Fractions are cut, not rounded: 0.25 * 255 = 63.75 gives 63 and 0.5 * 255 = 127.5 gives 127.
// Out-of-range inputs clamp, so 2 becomes 255 and -1 becomes 0, and a null colour means opaque
// white.
TEST_F(Draw2DTest, DrawColourIsScaledByTheIdentityLightAndClamped) {
    struct Case {
        const float *rgba;
        uint8_t bytes[4];
    };
    const float half[4] = {1, 0.25f, 0, 0.5f};
    const float over[4] = {2, -1, 1, 3};
    const Case cases[] = {{half, {255, 63, 0, 127}}, {over, {255, 0, 255, 255}}, {nullptr, {255, 255, 255, 255}}};
    for (const Case &c : cases) {
        auto calls = Record([&] { re->SetDrawColor(c.rgba); });
        // The recorded call shows its pointer argument just as MEM, so the bytes have to be
        // checked in the back-end state.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(backEnd.color2D[i], c.bytes[i]) << i;
        EXPECT_TRUE(Has(calls, "glColor4ubv MEM"));
    }
}

TEST_F(Draw2DTest, ColourAndScissorWaitForTheQueuedCommands) {
    // What the frame queued runs before the call's own GL, as for every other 2-D call.
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which);
        re->BeginFrame(0);
        // Recording starts after BeginFrame, so a glDrawBuffer found in this list was still queued
        // then and was run by the call under test.
        auto calls = Record([&] {
            if (which == 0)
                re->SetDrawColor(nullptr);
            else
                re->SetScissor(0, 0, 8, 8);
        });
        auto drawBuffer = std::find(calls.begin(), calls.end(), "glDrawBuffer 1029");
        auto own = std::find(calls.begin(), calls.end(), which == 0 ? "glColor4ubv MEM" : "glScissor 0 0 8 8");
        // Both calls must be present before their positions are compared; a missing one would sit
        // at the end of the list and could make the order look right.
        ASSERT_NE(drawBuffer, calls.end());
        ASSERT_NE(own, calls.end());
        EXPECT_LT(drawBuffer - calls.begin(), own - calls.begin());
        re->FinishFrame(nullptr, nullptr);
    }
}

TEST_F(Draw2DTest, FillsLinesAndScissorIssueTheirGLCalls) {
    auto blended = Record([&] { re->FillRectBlended(1, 2, 3, 4); });
    EXPECT_TRUE(Has(blended, "glDisable 3553"));
    EXPECT_TRUE(Has(blended, "glBegin 7"));
    // The far corner is position plus size: 1 + 3 and 2 + 4.
    EXPECT_TRUE(Has(blended, "glVertex2f 4 6"));
    // Texturing has to be back on as the very last call, or textured drawing that follows would
    // come out flat.
    EXPECT_EQ(blended.back(), "glEnable 3553");
    auto additive = Record([&] { re->FillRectAdditive(0, 0, 8, 8); });
    EXPECT_TRUE(Has(additive, "glBlendFunc 1 1"));

    // The fractions show that line loop vertexes are cut to whole pixels: 1.7 becomes 1 and 9.9
    // becomes 9.
    const float loop[6] = {1.7f, 2.2f, 10, 2, 10, 9.9f};
    auto stippled = Record([&] { re->DrawLineLoop(loop, 3, 2, 0xAAAA); });
    const std::vector<std::string> expected = {"glDisable 3553",  "glEnable 2852",   "glLineStipple 2 43690",
                                               "glBegin 2",       "glVertex2i 1 2",  "glVertex2i 10 2",
                                               "glVertex2i 10 9", "glEnd",           "glEnable 3553",
                                               "glDisable 2852"};
    EXPECT_EQ(stippled, expected);
    // With a stipple factor of 0 the stipple state is not touched at all, neither switched on nor
    // reset.
    auto plain = Record([&] { re->DrawLineLoop(loop, 3, 0, 0xFFFF); });
    EXPECT_FALSE(Has(plain, "glEnable 2852"));
    EXPECT_FALSE(Has(plain, "glDisable 2852"));

    auto scissor = Record([&] { re->SetScissor(1, 2, 30, 40); });
    EXPECT_TRUE(Has(scissor, "glEnable 3089"));
    EXPECT_TRUE(Has(scissor, "glScissor 1 2 30 40"));
}

TEST_F(Draw2DTest, TheWindowTakesTheTwoDTimeOncePerFrame) {
    re->BeginFrame(0);
    auto calls = Record([&] { re->Set2DWindow(0, 0, 64, 48, 0, 64, 48, 0, 0, 1); });
    EXPECT_TRUE(Has(calls, "glViewport 0 0 64 48"));
    EXPECT_TRUE(Has(calls, "glOrtho 0 64 48 0 0 1"));
    EXPECT_TRUE(Has(calls, "glDisable 2884"));
    EXPECT_EQ(backEnd.projection2D, 1);
    // Plants a marker value: if the second window call of the frame took the time again, the 7
    // would be overwritten. FinishFrame then clears the 2-D flag, so the next frame's window call
    // starts afresh.
    backEnd.scene.time = 7;
    re->Set2DWindow(0, 0, 64, 48, 0, 64, 48, 0, 0, 1);
    EXPECT_EQ(backEnd.scene.time, 7);
    re->FinishFrame(nullptr, nullptr);
    EXPECT_EQ(backEnd.projection2D, 0);
}

TEST_F(Draw2DTest, StretchRawNeedsPowersOfTwoAndReusesTheTexture) {
    std::vector<uint8_t> pixels(256 * 128 * 4, 200);
    auto first = Record([&] { re->DrawStretchRaw(0, 0, 64, 48, 256, 128, 4, pixels.data()); });
    EXPECT_TRUE(Has(first, "glTexImage2D 3553 0 3 256 128 0 6408 5121 MEM"));
    // Texture coordinates are inset by half a texel, so filtering stays inside the picture: 0.5 /
    // 256 = 0.00195312 and 0.5 / 128 = 0.00390625.
    EXPECT_TRUE(Has(first, "glTexCoord2f 0.00195312 0.00390625"));
    auto second = Record([&] { re->DrawStretchRaw(0, 0, 64, 48, 256, 128, 4, pixels.data()); });
    EXPECT_TRUE(Has(second, "glTexSubImage2D 3553 0 0 0 256 128 6408 5121 MEM"));
    EXPECT_FALSE(Has(second, "glTexImage2D 3553 0 3 256 128 0 6408 5121 MEM"));
    // A changed size needs a new texture image rather than a sub-image update; it also shows that
    // 1 counts as a power of two.
    auto small = Record([&] { re->DrawStretchRaw(0, 0, 64, 48, 1, 2, 4, pixels.data()); });
    EXPECT_TRUE(Has(small, "glTexImage2D 3553 0 3 1 2 0 6408 5121 MEM"));

    struct Case {
        int columns, rows;
    };
    // 0 is the delicate case, since a bare n & (n - 1) test would accept it. The buffer holds 256
    // by 128 pixels, fewer than 320 by 240, so the size must be refused before pixels are read.
    for (Case c : {Case{320, 240}, Case{256, 0}, Case{-4, 4}}) {
        try {
            re->DrawStretchRaw(0, 0, 64, 48, c.columns, c.rows, 4, pixels.data());
            ADD_FAILURE() << c.columns << " by " << c.rows << " drew";
        } catch (const RendererError &e) {
            EXPECT_EQ(e.severity, SEVERITY_DROP);
            EXPECT_EQ(e.message, "Draw_StretchRaw: size not a power of 2: " + std::to_string(c.columns) + " by " +
                                     std::to_string(c.rows));
        }
    }
}

TEST_F(Draw2DTest, ImmediateStripsGoOnInANewBatchWhenTheBatchFills) {
    RB_ImmediateBegin(trShaders.defaultShader, 0);
    for (int i = 0; i < 999; i++)
        RB_ImmediateVertex2f(static_cast<float>(i), 0);
    ASSERT_EQ(tess.numVertexes, 999);
    RB_ImmediateVertex2f(999, 0);
    // The strip's next triangle had an odd place, (998, 997, 999): the new batch starts so.
    ASSERT_EQ(tess.numVertexes, 3);
    EXPECT_EQ(tess.xyz[0][0], 998);
    EXPECT_EQ(tess.xyz[1][0], 997);
    EXPECT_EQ(tess.xyz[2][0], 999);
    // 999 vertexes were the most a batch took, so 2000 more cross the limit again. Their x is 1,
    // so a write to the last slot of the array would show up as a value other than 0 in the check
    // below.
    for (int i = 0; i < 2000; i++) {
        RB_ImmediateVertex2f(1, 1);
        ASSERT_LT(tess.numVertexes, SHADER_MAX_VERTEXES);
    }
    EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
    RB_ImmediateEnd();

    // A strip inside a batch: fewer than three vertexes are taken back.
    RB_BeginBatch(trShaders.defaultShader, 0);
    // This loose vertex takes index 0 and belongs to no strip, so it must survive the short
    // strip's removal, and the next strip's indexes start at 1.
    RB_ImmediateVertex2f(0, 0);
    RB_StripBegin();
    RB_ImmediateVertex2f(1, 0);
    RB_ImmediateVertex2f(2, 0);
    RB_StripEnd();
    EXPECT_EQ(tess.numVertexes, 1);
    RB_StripBegin();
    for (int i = 0; i < 4; i++)
        RB_ImmediateVertex2f(static_cast<float>(i), 0);
    RB_StripEnd();
    // Four vertexes make two triangles. The second swaps its first two corners, 3 2 4 instead of 2
    // 3 4, to keep the same winding as the first.
    const uint32_t triangles[6] = {1, 2, 3, 3, 2, 4};
    ASSERT_EQ(tess.numIndexes, 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(tess.indexes[i], triangles[i]);
    RB_EndSurface();
}

TEST_F(Draw2DTest, SwipeBeginsPerFrameStopAtThirtyTwo) {
    re->BeginFrame(0);
    for (int i = 0; i < 33; i++)
        re->SwipeBegin(100, 50, i + 1);
    // The 33rd begin is dropped without replacing a trail: slot 31 still holds shader 32, not 33.
    EXPECT_EQ(R_SwipeCount(), 32);
    EXPECT_EQ(R_SwipeTrail(31)->shader, 32);
    re->FinishFrame(nullptr, nullptr);
    // A frame without a begin keeps them; the first begin of a frame starts again at 0.
    re->BeginFrame(0);
    EXPECT_EQ(R_SwipeCount(), 32);
    re->SwipeBegin(100, 50, 77);
    EXPECT_EQ(R_SwipeCount(), 1);
    EXPECT_EQ(R_SwipeTrail(0)->shader, 77);
    re->FinishFrame(nullptr, nullptr);

    test_support::PrintCapture capture;
    re->BeginFrame(0);
    re->SwipeBegin(0, 50, -1);
    EXPECT_EQ(capture.Take(), "RE_SwipeBegin: Invalid shader handle\n");
    // The refused begin does not restart the table either, so the trail from the frame before is
    // still counted.
    EXPECT_EQ(R_SwipeCount(), 1);
    re->FinishFrame(nullptr, nullptr);
}

TEST_F(Draw2DTest, SwipePointsFadeWithAge) {
    re->BeginFrame(0);
    // Trail time 1000 and life 100. The point at 950 is half its life old, so its alpha is 0.5 *
    // 255 cut to 127, while the one at 1000 is new and gets 255.
    re->SwipeBegin(1000, 100, 0);
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 10};
    for (float time : {880.0f, 950.0f, 1010.0f, 1000.0f})
        re->SwipeAddPoint(a, b, time);
    SwipeTrail *copies[MAX_SWIPES];
    ASSERT_EQ(R_PrepareSwipeSurfaces(5000, copies), 1);
    RB_BeginBatch(trShaders.defaultShader, 0);
    RB_TessSwipe(copies[0]);
    // 880 is past its life, 1010 lies after the trail's time: two points, four vertexes.
    ASSERT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.vertexColors[0][3], 127);
    EXPECT_EQ(tess.vertexColors[2][3], 255);
    EXPECT_FLOAT_EQ(tess.texCoords[0][0][0], 0.25f);
    EXPECT_FLOAT_EQ(tess.texCoords[0][0][1], 1);
    EXPECT_FLOAT_EQ(tess.texCoords[1][0][1], 0);
    EXPECT_EQ(tess.numIndexes, 6);
    RB_EndSurface();
    // The back end draws the frame block's copy: later points go to the table only.
    EXPECT_NE(copies[0], R_SwipeTrail(0));
    re->SwipeAddPoint(a, b, 1000);
    // The copy still counts 4 points although two were not drawn: unsuitable points are skipped
    // while tessellating, not taken out of the copy.
    EXPECT_EQ(copies[0]->numPoints, 4);
    EXPECT_EQ(R_SwipeTrail(0)->numPoints, 5);

    // Two views of one scene advance the trail once; a later scene by its elapsed time.
    R_PrepareSwipeSurfaces(5000, copies);
    EXPECT_FLOAT_EQ(R_SwipeTrail(0)->time, 1000);
    // Scene times and trail times are separate clocks, and just the difference between scenes is
    // carried over: 5050 - 5000 moves the trail from 1000 to 1050, and the repeated 5050 adds
    // nothing.
    R_PrepareSwipeSurfaces(5050, copies);
    R_PrepareSwipeSurfaces(5050, copies);
    EXPECT_FLOAT_EQ(R_SwipeTrail(0)->time, 1050);
    // Once the newest point has faded the trail is queued no more.
    EXPECT_EQ(R_PrepareSwipeSurfaces(5200, copies), 0);
    EXPECT_EQ(R_SwipeTrail(0)->numPoints, 0);
    re->FinishFrame(nullptr, nullptr);
}

TEST_F(Draw2DTest, LongTrailsDrawInSeveralBatches) {
    re->BeginFrame(0);
    // The long life keeps the oldest point, 1000 behind the trail's time, from fading. The ten
    // points beyond the table's size are dropped and do not push out older ones, so the newest x
    // is MAX_SWIPE_POINTS - 1.
    re->SwipeBegin(2000, 5000, 0);
    for (int i = 0; i < MAX_SWIPE_POINTS + 10; i++) {
        const float a[3] = {static_cast<float>(i), 0, 0}, b[3] = {static_cast<float>(i), 0, 10};
        re->SwipeAddPoint(a, b, 1000 + i * 0.5f);
    }
    EXPECT_EQ(R_SwipeTrail(R_SwipeCount() - 1)->numPoints, MAX_SWIPE_POINTS);
    SwipeTrail *copies[MAX_SWIPES];
    ASSERT_GE(R_PrepareSwipeSurfaces(100, copies), 1);
    // Asking again with the same scene time does not advance the trail; the last pointer belongs
    // to the trail begun last.
    copies[0] = copies[R_PrepareSwipeSurfaces(100, copies) - 1];
    RB_BeginBatch(trShaders.defaultShader, 0);
    RB_TessSwipe(copies[0]);
    EXPECT_LT(tess.numVertexes, SHADER_MAX_VERTEXES);
    EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
    // The last batch ends with the newest point.
    EXPECT_EQ(tess.xyz[tess.numVertexes - 1][0], MAX_SWIPE_POINTS - 1);
    RB_EndSurface();
    re->FinishFrame(nullptr, nullptr);
}

TEST_F(Draw2DTest, DebugNumbersAreCentredSegments) {
    struct Segment {
        float from[3], to[3];
    };
    // Static so that the lambda can reach it without a capture. It therefore keeps its contents
    // between calls and has to be cleared before each number.
    static std::vector<Segment> segments;
    auto add = [](const float *from, const float *to, float, float, float, float) {
        segments.push_back({{from[0], from[1], from[2]}, {to[0], to[1], to[2]}});
    };
    const float origin[3] = {0, 0, 0}, right[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    struct Case {
        float value;
        int decimals;
        size_t count;
        float minX, maxX;
    };
    // Cells are 10 apart and strokes reach 4 to either side of a cell's centre. For "12" the 1 has
    // just its right edge, -5 + 4 = -1, and the 2 ends at 5 + 4 = 9. In "-1.5" the sign and the
    // point take a cell each, giving -15 - 4 = -19 and 15 + 4 = 19.
    const Case cases[] = {
        {12, 0, 2 + 5, -1, 9},        // "12": the 1 in the cell at -5, the 2 in the cell at +5
        {12.9f, 0, 2 + 5, -1, 9},     // truncated
        {-1.5f, 1, 1 + 2 + 4 + 5, -19, 19},   // "-1.5": cells at -15, -5, 5, 15
        {7, 0, 2, -4, 4},             // one cell on the origin
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        segments.clear();
        R_DebugNumberSegments(origin, right, up, c.value, c.decimals, 1, 0, 0, add);
        ASSERT_EQ(segments.size(), c.count);
        float lo = 1e9f, hi = -1e9f;
        for (const Segment &s : segments) {
            lo = std::min({lo, s.from[0], s.to[0]});
            hi = std::max({hi, s.from[0], s.to[0]});
            // Right is x and up is z, so the strokes must stay in that plane, with y at 0.
            EXPECT_EQ(s.from[1], 0);
        }
        EXPECT_FLOAT_EQ(lo, c.minX);
        EXPECT_FLOAT_EQ(hi, c.maxX);
    }
    // The 1 of "12": segments 4 and 5, the right edge of the cell at -5.
    segments.clear();
    R_DebugNumberSegments(origin, right, up, 12, 0, 1, 0, 0, add);
    EXPECT_FLOAT_EQ(segments[0].from[0], -1);
    // The 1 runs from height 8 down to 0, so the number is centred along the right axis but stands
    // on the origin rather than around it.
    EXPECT_FLOAT_EQ(segments[0].from[2], 8);
    EXPECT_FLOAT_EQ(segments[1].to[2], 0);
}

}  // namespace

// The shading suites' fixture: the renderer started on the recording GL driver with an
// in-memory file store, and helpers that build stage and shader records and fill the batch.
#pragma once

#include "renderer/renderer_testing.h"
#include "renderer/tr_image.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"
#include "tests/support/mem_game_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace shade_test {

// The shared in-memory game directory; whole-file reads end in a NUL, as the file system's do.
inline std::map<std::string, std::vector<uint8_t>> &files = test_support::gameDir.files;
using test_support::mem_game_dir::FreeFile;
using test_support::mem_game_dir::ReadQuiet;

// The drop error a call raises, "" when none.
inline std::string DropOf(const std::function<void()> &call) {
    // Only the renderer's own error type is caught; any other exception passes through and fails
    // the test. Comparing the result with an empty string therefore checks that no drop happened.
    try {
        call();
    } catch (const renderer_test::RendererError &e) {
        return e.message;
    }
    return "";
}

// Starts a complete renderer on the fake GL driver for each test and shuts it down afterwards.
// SetUp also resets the global state that the shading code reads, so tests don't inherit each
// other's view, entity or inputs. Pass and Shader create records owned by the fixture, and Batch
// loads vertices for one of those shaders into tess.
class ShadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace renderer_test;
        StartSmallFakeWindow();
        // Assigning to the object in place drops files left by an earlier test while the files
        // reference above stays bound to the same map.
        test_support::gameDir = {};
        test_support::gameDir.logReads = false;
        test_support::gameDir.pastTheEnd = '\0';
        Set("r_ignoreGLErrors", "1");
        Set("r_primitives", "0");
        Set("r_lightmap", "0");
        Set("r_vertexLight", "0");
        Set("r_debugSort", "0");
        Set("r_showtris", "0");
        Set("r_shownormals", "0");
        Set("r_fastsky", "0");
        Set("r_showsky", "0");
        imports = MakeImports(false);
        imports.FS_ReadFileQuiet = ReadQuiet;
        imports.FS_FreeFile = FreeFile;
        // Collects what the renderer prints while starting; it ends with SetUp, before the test
        // body makes captures of its own.
        test_support::PrintCapture capture;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        // A failure here leaves SetUp at once, but TearDown still runs, which is why it tests re
        // before using it.
        ASSERT_NE(re, nullptr);
        re->StartRegistration(&config);
        backEnd.currentEntity = &worldEntity;
        backEnd.orientation = {};
        // An identity view: forward is x, left is y and up is z. The copy into backEnd.view comes
        // after this loop so that both hold the same axes.
        for (int k = 0; k < 3; k++)
            backEnd.orientation.axis[k][k] = 1;
        backEnd.view = {};
        backEnd.view.orientation = backEnd.orientation;
        backEnd.shaderTime = 0;
        shadeInputs = {};
    }
    void TearDown() override {
        R_ClearProceduralTextures();
        if (re)
            re->Shutdown(1);
        re = nullptr;
        // Recording is switched off here too, in case an exception left Recorded before it could
        // do so.
        renderer_test::Fake().recording = false;
    }

    // Returns a pass that draws one texture in plain white. The reference stays valid when more
    // passes are added, and the record lives as long as the fixture.
    ShaderPass &Pass(TextureImage *image = nullptr) {
        passes.emplace_back();
        ShaderPass &pass = passes.back();
        pass = {};
        pass.active = 1;
        pass.bundles[0].images[0] = image ? image : trImages.whiteImage;
        pass.bundles[0].numImages = 1;
        pass.bundles[0].tcGen = TCGEN_TEXTURE;
        pass.rgbGen = CGEN_IDENTITY;
        pass.stateBits = GSB_DEPTH_WRITE;
        return pass;
    }
    // Stores the pass pointers in order without copying, so a test can go on changing a pass
    // afterwards. Names count up from test1, which lets the tests match them in error messages.
    RenderShader &Shader(std::initializer_list<ShaderPass *> stages, float sort = SS_OPAQUE) {
        shaders.emplace_back();
        RenderShader &shader = shaders.back();
        shader = {};
        std::snprintf(shader.name, sizeof(shader.name), "test%zu", shaders.size());
        shader.sort = sort;
        shader.portalRange = 256;
        for (ShaderPass *pass : stages)
            shader.stages[shader.numStages++] = pass;
        shader.stageIterator = RB_StageIteratorGeneric;
        return shader;
    }
    // Opens a batch of n vertices on a row along x (normals up, colours white) and one triangle
    // per three vertices.
    void Batch(RenderShader &shader, int n, int fogNum = 0) {
        RB_BeginBatch(&shader, fogNum);
        for (int i = 0; i < n; i++) {
            tess.xyz[i][0] = static_cast<float>(i);
            tess.xyz[i][1] = tess.xyz[i][2] = 0;
            tess.normal[i][0] = tess.normal[i][1] = 0;
            tess.normal[i][2] = 1;
            tess.texCoords[i][0][0] = tess.texCoords[i][1][0] = 0.25f * i;
            tess.texCoords[i][0][1] = tess.texCoords[i][1][1] = 0.5f;
            std::memset(tess.vertexColors[i], 255, 4);
        }
        tess.numVertexes = n;
        tess.numIndexes = 0;
        // Vertices beyond the last whole triangle get no index: 4 vertices give 3 indexes, 11 give
        // 9 and 1 gives none.
        for (int i = 0; i + 2 < n; i += 3)
            for (int k = 0; k < 3; k++)
                tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(i + k);
    }
    // Returns only the GL calls made by the given function, as the earlier log is cleared first.
    // The result is a copy, so a later recording doesn't change it.
    std::vector<std::string> Recorded(const std::function<void()> &call) {
        auto &fake = renderer_test::Fake();
        fake.calls.clear();
        fake.recording = true;
        call();
        fake.recording = false;
        return fake.calls;
    }
    static int Count(const std::vector<std::string> &calls, const std::string &prefix) {
        int n = 0;
        // Counts calls that start with the prefix; one shorter than the prefix doesn't match.
        for (const std::string &call : calls)
            n += call.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    RendererImports imports{};
    RendererExports *re = nullptr;
    GLDriverInfo config{};
    // A deque keeps references to its elements valid when it grows at the end, which Pass and
    // Shader rely on; a vector could move them.
    std::deque<ShaderPass> passes;
    std::deque<RenderShader> shaders;
};

}  // namespace shade_test

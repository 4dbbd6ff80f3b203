// Fixture of the game UI suites: the widget library's harness (recorded 2-D slots, real kernel,
// one fake clock, scratch game directory) with a fake client behind the game UI's client seam.
//
// The fake client answers from plain fields the tests set: connection state, the player state,
// configstrings, key catchers, the menu mouse, bindings, the "saveshot" flag, render counts and
// the frame rate. Its renderer table forwards the 2-D slots to the harness's recorders (so
// UI_FillImports copies recorders) and logs the calls the game UI makes on it directly
// (models, scenes, additive fills, registration, the world field) as harness lines.
#pragma once

#include "abi/net_state.h"
#include "abi/r_public.h"
#include "gameui/ui_client.h"
#include "uilib/uilib_test_fixture.h"

#include <map>
#include <string>
#include <vector>

namespace gameui_test {

struct FakeClient {
    int state = UI_CA_OFFLINE;
    int frameTime = 16;
    float frameRate = 60;
    PlayerNetState ps{};
    std::map<int, std::string> configStrings;
    int keyCatchers = UI_CATCH_UI;
    bool uiMouse = true;
    bool savingShot = false;
    bool cgameLoaded = false;
    bool rendererRunning = true;
    int renderCounts[6] = {0, 0, 0, 0, 0, 0};
    GLDriverInfo driverInfo{};
    RendererExports renderer{};
    // Model bounds by model name for ModelBoundingBox; handles are given out in order.
    std::map<std::string, std::pair<vec3_t, vec3_t>> modelBounds;
    std::map<std::string, int> modelHandles;
    int serverTime = 0;
    // Every entity and view handed to the scene calls, in order.
    std::vector<RefEntity> sceneEntities;
    std::vector<RefViewDef> sceneViews;

    static FakeClient &Get();
    // Resets every field, points the seam at the fake and the fake's 2-D slots at the harness.
    void Install();
};

class GameUiTest : public uilib_test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        FakeClient::Get().Install();
    }
    void TearDown() override {
        GameUiClientSeam_Reset();
        UiTest::TearDown();
    }
    FakeClient &client() { return FakeClient::Get(); }
    // Puts the harness's own recorders back into every import slot (after UI_FillImports put the
    // engine's routines in the slots the harness does not record through the renderer).
    void RestoreHarnessImports() { h().FillImports(); }
};

}  // namespace gameui_test

// Benchmark of the inventory's item column: the column of 16 held items drawn on a null renderer
// (per item the held test, the model registration and bounds, the scene and the region
// restored).
//
// Beside it, as a bound and not a ratio: every call it makes out of itself, with their arguments
// worked out beforehand: the column's region and colour, the player state and each held item's
// configuration string from the client, and per item the model's registration and bounds, the
// UI_RenderItemModel scene and the region restored after it (the renderer's window and
// scissor). The column cannot draw with less; what it does above them is its own work (the held
// test, a hash probe and a name compare, the placement arithmetic from the bounds, the widget's
// drawing pass and the region's conversion to whole pixels). Both are timed in alternating
// batches ("engine_ns", "bound_ns": one column each) and the column is judged by what it adds
// ("added_ns_per_item", the difference over the 16 items): at most 50 ns an item on two shared
// cores; measured 19-36 ns, the calls themselves 73-94 ns an item. On a real renderer a scene
// costs microseconds, and the column's share of a frame is lost in it.
#include "abi/net_state.h"
#include "abi/r_public.h"
#include "gameui/ui_client.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "bench_alternate.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {


constexpr int ITEMS = 16;

// [SECTION] a null renderer and a client holding every item

PlayerNetState playerState;
std::vector<std::string> itemNames;
GLDriverInfo driverInfo;
RendererExports nullRenderer;
long sceneCalls = 0;

const PlayerNetState *PlayerState() { return &playerState; }
const char *ConfigString(int index) {
    int n = index - UI_CS_ITEMS - 1;
    return n >= 0 && n < ITEMS ? itemNames[n].c_str() : "";
}
RendererExports *Renderer() { return &nullRenderer; }
GLDriverInfo *DriverInfo() { return &driverInfo; }
int ServerTime() { return 1000; }
int RegisterModel(const char *) { return 1; }
void ModelBoundingBox(int, float *mins, float *maxs) {
    for (int i = 0; i < 3; i++) mins[i] = -8, maxs[i] = 8 + i;
}
int GetModelTiki(int) { return -1; }
void ResetScene() { sceneCalls++; }
void AddEntity(const RefEntity *entity) { sceneCalls += entity->hModel; }
void RenderScene(const RefViewDef *view) { sceneCalls += view->width; }
void TiledOffset(float, float, float, float, int, int, int) { sceneCalls++; }

InventoryType *MakeType() {
    auto *type = new InventoryType;
    type->name = "bench";
    for (int i = 0; i < ITEMS; i++) {
        auto *item = new InventoryItem;
        item->name = itemNames[i].c_str();
        item->width = 64, item->height = 48;
        item->view.model = "models/item.tik";
        item->view.move = 2;
        type->AddItem(item);
    }
    return type;
}

void Start() {
    uilib_bench::Start();
    for (int i = 0; i < ITEMS; i++) itemNames.push_back("Item" + std::to_string(i));
    for (int i = 0; i < ITEMS; i++) playerState.inventory[i] = i + 1;
    driverInfo.width = 640, driverInfo.height = 480;
    nullRenderer.RegisterModel = RegisterModel;
    nullRenderer.ModelBoundingBox = ModelBoundingBox;
    nullRenderer.GetModelTiki = GetModelTiki;
    nullRenderer.ResetScene = ResetScene;
    nullRenderer.AddRefEntityToScene = AddEntity;
    nullRenderer.RenderScene = RenderScene;
    nullRenderer.DrawPicTiledOffset = TiledOffset;
    gameUiClientSeam.PlayerState = PlayerState;
    gameUiClientSeam.ConfigString = ConfigString;
    gameUiClientSeam.Renderer = Renderer;
    gameUiClientSeam.DriverInfo = DriverInfo;
    gameUiClientSeam.ServerTime = ServerTime;
}

// The column drawn once (its region, then every item), beside the 16 model renders alone.
void ItemColumnFrame(benchmark::State &state) {
    Start();
    InventoryType *type = MakeType();
    auto *column = new OxilItemList;
    column->type = type;
    column->Create(400, 10, nullptr);
    column->currentItem = type->items.ObjectAt(3);

    struct Call {
        float x, y, w, h;
        vec3_t origin, angles;
    };
    std::vector<Call> calls;
    for (int i = 0; i < ITEMS; i++)
        calls.push_back({400.0f - 64, 10.0f + 48.0f * static_cast<float>(i), 64, 48, {30, -1, -1}, {0, 0, 0}});
    const vec3_t zero = {0, 0, 0};
    const int x = UI_FloatToInt(column->globalOrigin.x), y = UI_FloatToInt(column->globalOrigin.y);
    const int w = UI_FloatToInt(column->globalSize.x), h = UI_FloatToInt(column->globalSize.y);
    const float white[4] = {1, 1, 1, 1};

    bench::AlternateBeside(
        state, 64, [&] { column->Render(uiWindowManager.GetFrame(), 1); },
        [&] {
            benchmark::DoNotOptimize(gameUiClientSeam.PlayerState());
            uiImports.RE_Set2DWindow(x, y, w, h, 0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
            uiImports.RE_SetScissor(x, y, w, h);
            uiImports.RE_SetDrawColor(white);
            for (int i = 0; i < ITEMS; i++)
                benchmark::DoNotOptimize(gameUiClientSeam.ConfigString(UI_CS_ITEMS + 1 + i));
            for (const Call &c : calls) {
                int model = nullRenderer.RegisterModel("models/item.tik");
                vec3_t mins, maxs;
                nullRenderer.ModelBoundingBox(model, mins, maxs);
                UI_RenderItemModel(c.x, c.y, c.w, c.h, model, c.origin, zero, zero, c.angles, "");
                uiImports.RE_Set2DWindow(x, y, w, h, 0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
                uiImports.RE_SetScissor(x, y, w, h);
            }
        });
    benchmark::DoNotOptimize(sceneCalls);
    state.counters["added_ns_per_item"] = (state.counters["engine_ns"] - state.counters["bound_ns"]) / ITEMS;
    delete column;
    delete type;  // and its items with it
}
BENCHMARK(ItemColumnFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

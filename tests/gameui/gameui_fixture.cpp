// The fake client behind the game UI's client seam.
#include "gameui_fixture.h"

#include "tests/gameui/renderer_from_imports.h"

#include "core/console/common.h"

#include <cstring>

namespace gameui_test {

namespace {

// The functions below play the client: they answer from FakeClient's fields or the uilib
// harness's, and many record the call as a log line instead of doing real work.
// FakeClient::Install resets the state and puts their addresses into the renderer table and
// gameUiClientSeam, through which the game UI calls them. A test steers the UI by setting fields
// and checks it through the log, sceneEntities and sceneViews.
FakeClient &C() { return FakeClient::Get(); }
uilib_test::Harness &H() { return uilib_test::Harness::Get(); }

// Switching logging off drops only the lines; the callers' changes to state still happen.
void Log(const std::string &line) {
    if (H().logging) H().Log(line);
}

std::string F(float v) { return uilib_test::Float3(v); }

int State() { return C().state; }
// Time comes from the harness clock, but FrameTime is a separate field, so advancing the clock
// does not change it.
int RealTime() { return H().Time(); }
int FrameTime() { return C().frameTime; }
float FrameRate() { return C().frameRate; }
const PlayerNetState *PlayerState() { return &C().ps; }
// Like the client: an index outside the configstrings is a drop error.
const char *ConfigString(int index) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_RaiseError(SEVERITY_DROP, "CL_ConfigString: bad index: %i", index);
    auto it = C().configStrings.find(index);
    // An index in range that was never set reads as empty text, not null. The pointer refers to
    // the stored string, so it lasts only until that entry is changed or cleared.
    return it == C().configStrings.end() ? "" : it->second.c_str();
}
int KeyCatchers() { return C().keyCatchers; }
void SetKeyCatchers(int value) { C().keyCatchers = value; }
// Null while rendererRunning is false, which lets a test take the renderer away without touching
// the table.
RendererExports *Renderer() { return C().rendererRunning ? &C().renderer : nullptr; }
GLDriverInfo *DriverInfo() { return &C().driverInfo; }
bool SavingShot() { return C().savingShot; }
const int *RenderCounts() { return C().renderCounts; }
bool CGameLoaded() { return C().cgameLoaded; }
void CGameDraw2D() { Log("CG_Draw2D"); }
void DrawScreenField() { Log("SCR_DrawScreenField"); }
void DrawGraph() { Log("SCR_DrawGraph"); }
// The mouse state is held twice, here and in the harness, so both flags must change together, as
// they do in DisableUIMouse.
void EnableUIMouse() {
    C().uiMouse = true;
    H().menuMouse = true;
    Log("CL_EnableUIMouse");
}
void DisableUIMouse() {
    C().uiMouse = false;
    H().menuMouse = false;
    Log("CL_DisableUIMouse");
}
bool UIMouseEnabled() { return C().uiMouse; }
// The position is reported even while the UI mouse is off, but the buttons then read as 0. Each
// pointer may be null.
void GetUIMouseState(int *x, int *y, int *buttons) {
    if (x) *x = H().mouseX;
    if (y) *y = H().mouseY;
    if (buttons) *buttons = C().uiMouse ? H().mouseButtons : 0;
}
void SetUIMousePosition(int x, int y) {
    H().mouseX = x, H().mouseY = y;
    Log("CL_SetUIMousePosition " + std::to_string(x) + " " + std::to_string(y));
}
int KeyIsDown(int key) { return H().keysDown.count(key) ? 1 : 0; }
const char *KeyBinding(int key) {
    auto it = H().bindings.find(key);
    return it == H().bindings.end() ? nullptr : it->second.c_str();
}
// Only logged: the command bound to the key is not run.
void RunKeyBinding(int key, int time) { Log("CL_RunKeyBinding " + std::to_string(key) + " " + std::to_string(time)); }
const char *KeyNameForCommand(const char *command) {
    for (auto &[key, text] : H().bindings)
        if (text == command) {
            // Static so that the text outlives the call; the next successful lookup overwrites it,
            // so a caller must use or copy it first.
            static std::string name;
            name = H().KeyName(key);
            return name.c_str();
        }
    return "Unknown Command";
}
// A null command is stored as empty text, so KeyBinding then gives "" for this key, while a key
// never bound gives null.
void BindKey(int key, const char *command) { H().bindings[key] = command ? command : ""; }
// Gives up to two keys whose binding equals the command exactly, and -1 for each one not found. If
// keys 20, 30 and 40 match and are met in that order, the answer is 20 and 30.
void KeysForCommand(const char *command, int *first, int *second) {
    *first = *second = -1;
    for (auto &[key, text] : H().bindings)
        if (text == command) {
            if (*first < 0)
                *first = key;
            else if (*second < 0)
                *second = key;
        }
}
const char *KeyNameForNumber(int key) {
    static std::string name;
    name = H().KeyName(key);
    return name.c_str();
}
int ServerTime() { return C().serverTime; }

// [SECTION] the renderer calls the game UI makes itself

void StartRegistration(GLDriverInfo *) { Log("RE_StartRegistration"); }
void FinishRegistration() { Log("RE_FinishRegistration"); }
int RegisterModel(const char *name) {
    auto &handles = C().modelHandles;
    auto it = handles.find(name);
    // Computed before the name is inserted, so the first new model gets 1 and the second 2. A name
    // seen before keeps its handle, and 0 is never given out.
    int handle = it != handles.end() ? it->second : static_cast<int>(handles.size()) + 1;
    handles[name] = handle;
    Log(std::string("RE_RegisterModel ") + uilib_test::Quote(name) + " -> " + std::to_string(handle));
    return handle;
}
// Goes from handle to name to bounds. Bounds are kept by name, so a test can set them before the
// model is registered; an unknown handle or a model without bounds gives a box of zeros.
void ModelBoundingBox(int handle, float *mins, float *maxs) {
    for (auto &[name, h] : C().modelHandles)
        if (h == handle) {
            auto it = C().modelBounds.find(name);
            if (it != C().modelBounds.end()) {
                std::memcpy(mins, it->second.first, sizeof(vec3_t));
                std::memcpy(maxs, it->second.second, sizeof(vec3_t));
                return;
            }
        }
    for (int i = 0; i < 3; i++) mins[i] = maxs[i] = 0;
}
int GetModelTiki(int) { return 0; }
// Does not empty sceneEntities, which goes on growing over several scenes until it is cleared, as
// Install does.
void ResetScene() { Log("RE_ResetScene"); }
void AddRefEntityToScene(const RefEntity *entity) {
    // Stored as a copy, so a test can examine the entity after the caller's own is gone.
    C().sceneEntities.push_back(*entity);
    Log("RE_AddRefEntityToScene");
}
void RenderScene(const RefViewDef *view) {
    C().sceneViews.push_back(*view);
    Log("RE_RenderScene");
}
void SavePerfCounters() { Log("RE_SavePerfCounters"); }
void FillRectAdditive(float x, float y, float w, float h) {
    Log("RE_FillRectAdditive " + F(x) + " " + F(y) + " " + F(w) + " " + F(h));
}
void DrawPicTiledOffset(float x, float y, float w, float h, int shader, int ox, int oy) {
    Log("RE_DrawPicTiledOffset " + F(x) + " " + F(y) + " " + F(w) + " " + F(h) + " " + std::to_string(shader) + " " +
        std::to_string(ox) + " " + std::to_string(oy));
}
void AnimateGeneratedTextures(int time) { Log("RE_AnimateGeneratedTextures " + std::to_string(time)); }

}  // namespace

// One client serves the whole process, so its state carries over between tests until Install
// resets it.
FakeClient &FakeClient::Get() {
    static FakeClient client;
    return client;
}

void FakeClient::Install() {
    state = UI_CA_OFFLINE;
    frameTime = 16;
    frameRate = 60;
    ps = PlayerNetState{};
    // Must follow the reset of ps, which would otherwise put the items back to 0.
    for (int &item : ps.items) item = -1;
    configStrings.clear();
    keyCatchers = UI_CATCH_UI;
    uiMouse = true;
    savingShot = false;
    cgameLoaded = false;
    rendererRunning = true;
    std::memset(renderCounts, 0, sizeof(renderCounts));
    driverInfo = GLDriverInfo{};
    // Copied once, so the harness needs its screen size before Install; a later change does not
    // reach driverInfo.
    driverInfo.width = H().screenWidth;
    driverInfo.height = H().screenHeight;
    modelBounds.clear();
    // Handles start from 1 again, so logged handle numbers do not depend on earlier tests.
    modelHandles.clear();
    serverTime = 0;
    sceneEntities.clear();
    sceneViews.clear();

    // The 2-D slots are the harness's recorders, so the import table copies them as it would
    // copy a renderer's.
    RendererExports &r = renderer;
    r = RendererExports{};
    // Comes after the table is cleared, which would wipe the copied slots, and needs uiImports to
    // be filled already.
    Copy2DSlotsFromImports(r, uiImports);
    r.StartRegistration = StartRegistration;
    r.FinishRegistration = FinishRegistration;
    r.RegisterModel = RegisterModel;
    r.ModelBoundingBox = ModelBoundingBox;
    r.GetModelTiki = GetModelTiki;
    r.ResetScene = ResetScene;
    r.AddRefEntityToScene = AddRefEntityToScene;
    r.RenderScene = RenderScene;
    r.SavePerfCounters = SavePerfCounters;
    r.FillRectAdditive = FillRectAdditive;
    r.DrawPicTiledOffset = DrawPicTiledOffset;
    r.AnimateGeneratedTextures = AnimateGeneratedTextures;

    // The entries are matched by position, so they must keep the member order of GameUiClientSeam.
    // Several share a signature, such as State, RealTime and FrameTime, and swapping those would
    // still compile.
    gameUiClientSeam = GameUiClientSeam{
        State,          RealTime,       FrameTime,        FrameRate,        PlayerState,  ConfigString,
        KeyCatchers,    SetKeyCatchers, Renderer,         DriverInfo,       SavingShot,   RenderCounts,
        CGameLoaded,    CGameDraw2D,    DrawScreenField,  DrawGraph,        EnableUIMouse, DisableUIMouse,
        UIMouseEnabled, GetUIMouseState, SetUIMousePosition, KeyIsDown,      KeyBinding,   RunKeyBinding,
        KeyNameForCommand, BindKey,     KeysForCommand,   KeyNameForNumber, ServerTime,
    };
}

}  // namespace gameui_test

// Fuzzes the open inventory with outside values: the player-state arrays (held items, ammo kinds,
// amounts and maxima, the cinematic bit) and the item configstrings come from the input, then the
// rest of it drives commands, keys, mouse moves and clicks, clock steps and changes to the arrays
// through frames that draw both columns. A configstring asked for outside 0..1199 (the client's
// drop error) aborts the run.
#include "abi/key_numbers.h"
#include "abi/net_state.h"
#include "abi/r_public.h"
#include "gameui/ui_client.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Entries read for each player-state array, and the modulus that keeps an input-chosen index
// inside it.
constexpr int ARRAY = 32;

// Lives across runs: the entry point refills four arrays and the cinematic stat each time, and
// touches no other field.
PlayerNetState playerState;
std::map<int, std::string> configStrings;
GLDriverInfo driverInfo;
RendererExports nullRenderer;
// Not reset between runs, so a run starts with whatever the last SetKeyCatchers call left.
int keyCatchers = UI_CATCH_UI;

uilib_test::Harness &H() { return uilib_test::Harness::Get(); }

const PlayerNetState *PlayerState() { return &playerState; }
// An unset index gives an empty string, not null. The pointer refers into the map, which is filled
// before the operations begin and left alone while they run.
const char *ConfigString(int index) {
    if (index < 0 || index > UI_CS_LAST) abort();  // would be a drop error in the client
    auto it = configStrings.find(index);
    return it == configStrings.end() ? "" : it->second.c_str();
}
RendererExports *Renderer() { return &nullRenderer; }
GLDriverInfo *DriverInfo() { return &driverInfo; }
// Server time is the harness clock, the same one that stamps the keys, so a single clock step
// moves both.
int ServerTime() { return H().Time(); }
int KeyCatchers() { return keyCatchers; }
void SetKeyCatchers(int value) { keyCatchers = value; }
void EnableUIMouse() { H().menuMouse = true; }
void DisableUIMouse() { H().menuMouse = false; }
void SetUIMousePosition(int x, int y) { H().mouseX = x, H().mouseY = y; }
// Null means unbound, as for 'x' in KEYS. The text belongs to the harness's table, which Define
// replaces.
const char *KeyBinding(int key) {
    auto it = H().bindings.find(key);
    return it == H().bindings.end() ? nullptr : it->second.c_str();
}
void RunKeyBinding(int, int) {}
// The handle is the name's first byte, or 0 for an empty name, so no model file is needed.
int RegisterModel(const char *name) { return name[0] ? static_cast<unsigned char>(name[0]) : 0; }
// The box follows from the handle: 109 ('m') gives mins of -4 and maxs of 4, 5, 6, while handle 0
// gives a box with no extent on the first axis.
void ModelBoundingBox(int handle, float *mins, float *maxs) {
    for (int i = 0; i < 3; i++) mins[i] = -static_cast<float>(handle % 7), maxs[i] = static_cast<float>(handle % 5 + i);
}
int GetModelTiki(int) { return -1; }
void ResetScene() {}
void AddEntity(const RefEntity *) {}
void RenderScene(const RefViewDef *) {}
void TiledOffset(float, float, float, float, int, int, int) {}

// The caller must hand the new item to a type, whose clearing frees it. The heights used for
// weapons, 40, 50 and 30, give moves 1, 2 and 0.
InventoryItem *MakeItem(const char *name, int equip, int width, int height) {
    auto *item = new InventoryItem;
    item->name = name;
    item->equip = equip;
    item->width = width, item->height = height;
    item->view.model = std::string("models/").append(name).c_str();
    item->view.move = height % 3;
    return item;
}

// Runs for every input because the run's end clears the types; without that clearing, Append would
// pile up duplicates.
void Define() {
    InventoryConfig &c = uiInventoryConfig;
    c.typeWidth = 64, c.typeHeight = 48, c.vertOffset = 10, c.align = 2, c.cascade = 0;
    c.selectSound = "select", c.rejectSound = "reject", c.changeSound = "";
    auto *weapons = new InventoryType;
    weapons->name = "weapons";
    weapons->selShader = uiWindowManager.FindOrLoadShader("inv/sel");
    InventoryItem *gun = MakeItem("Gun", EQUIP_LEFT | EQUIP_RIGHT, 80, 40);
    gun->ammo = "Bullets";
    gun->checkAmmo = true;
    gun->barShader = uiWindowManager.FindOrLoadShader("inv/bar");
    gun->selShader = uiWindowManager.FindOrLoadShader("inv/sel");
    weapons->AddItem(gun);
    weapons->AddItem(MakeItem("Sword", EQUIP_DUAL, 80, 50));
    InventoryItem *bow = MakeItem("Bow", EQUIP_USE, 60, 30);
    bow->ammo = "Arrows";
    // Borrows the gun's shader, so the gun must be set up first.
    bow->barShader = gun->barShader;
    bow->barWidth = 8, bow->barHeight = 32;
    bow->selOnTop = true;
    weapons->AddItem(bow);
    auto *items = new InventoryType;
    items->name = "items";
    items->bgShader = uiWindowManager.FindOrLoadShader("inv/bg");
    items->bgTile = true;
    InventoryItem *medkit = MakeItem("Medkit", EQUIP_USE, 80, 40);
    medkit->command = "heal";
    items->AddItem(medkit);
    items->AddItem(MakeItem("Key", EQUIP_NONE, 80, 40));
    c.types.Append(weapons);
    c.types.Append(items);

    // The table varies on purpose in form: a type name in capitals, and a command with two spaces
    // and a spare argument.
    H().bindings = {{'a', "+attackleft"},     {'b', "+attackright"}, {'c', "warpinv weapons"},
                    {'d', "warpinv ITEMS"},   {'e', "inventory"},    {'f', "nextinv"},
                    {'g', "previnv  x"},      {'h', "+forward"},     {K_MOUSE1, "+attackleft"},
                    {K_MOUSE1 + 1, "+attackright"}};
}

// Called only when UilibFuzz_Start returns true. The seam keeps these pointers, so they refer to
// functions and objects that last as long as the process.
void Start() {
    driverInfo.width = 640, driverInfo.height = 480;
    nullRenderer.RegisterModel = RegisterModel;
    nullRenderer.ModelBoundingBox = ModelBoundingBox;
    nullRenderer.GetModelTiki = GetModelTiki;
    nullRenderer.ResetScene = ResetScene;
    nullRenderer.AddRefEntityToScene = AddEntity;
    nullRenderer.RenderScene = RenderScene;
    nullRenderer.DrawPicTiledOffset = TiledOffset;
    GameUiClientSeam &s = gameUiClientSeam;
    s.PlayerState = PlayerState;
    s.ConfigString = ConfigString;
    s.Renderer = Renderer;
    s.DriverInfo = DriverInfo;
    s.ServerTime = ServerTime;
    s.KeyCatchers = KeyCatchers;
    s.SetKeyCatchers = SetKeyCatchers;
    s.EnableUIMouse = EnableUIMouse;
    s.DisableUIMouse = DisableUIMouse;
    s.SetUIMousePosition = SetUIMousePosition;
    s.KeyBinding = KeyBinding;
    s.RunKeyBinding = RunKeyBinding;
}

// Low byte first: 34 12 reads as 4660 and FF FF as -1. A value not wholly inside the input reads
// as 0, so short inputs still fill the arrays.
int16_t Int16(const uint8_t *data, size_t size, size_t at) {
    if (at + 1 >= size) return 0;
    return static_cast<int16_t>(data[at] | data[at + 1] << 8);
}

const int KEYS[] = {K_UPARROW, K_DOWNARROW, K_LEFTARROW, K_RIGHTARROW, K_MWHEELUP, K_MWHEELDOWN,
                    'a',       'b',         'c',         'd',          'e',        'f',
                    'g',       'h',         'x'};

}  // namespace

// Each run defines the types, fills the client state, plays the operations, then tears down what
// it defined. State must be complete before the first operation, since any frame may read it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (UilibFuzz_Start()) Start();
    Define();
    // The harness keeps what was queued, played and printed; one run's worth is enough.
    H().commands.clear();
    H().sounds.clear();
    H().prints.clear();

    // The arrays as the snapshot carries them: 16-bit values, sign-extended.
    size_t at = 0;
    // The offset advances even past the end, which fixes the layout: the four arrays start at
    // bytes 0, 64, 128 and 192, the cinematic byte is 256 and names start at 257.
    for (int i = 0; i < ARRAY; i++, at += 2) playerState.inventory[i] = Int16(data, size, at);
    for (int i = 0; i < ARRAY; i++, at += 2) playerState.ammo[i] = Int16(data, size, at);
    for (int i = 0; i < ARRAY; i++, at += 2) playerState.ammo_amount[i] = Int16(data, size, at);
    for (int i = 0; i < ARRAY; i++, at += 2) playerState.max_ammo_amount[i] = Int16(data, size, at);
    playerState.stats[UI_STAT_CINEMATIC] = at < size ? data[at] & 1 : 0;
    at++;
    // Item names: configstrings 897 on, one line each, up to a zero byte.
    configStrings.clear();
    int n = UI_CS_ITEMS + 1;
    std::string line;
    // "Gun", a line feed, "Sword" and a zero byte set 897 to Gun and 898 to Sword. Lines past
    // UI_CS_LAST are read but dropped.
    for (; at < size && data[at] != 0; at++) {
        if (data[at] == '\n') {
            if (n <= UI_CS_LAST) configStrings[n++] = line;
            line.clear();
        } else {
            line += static_cast<char>(data[at]);
        }
    }
    // Stores the last line, which has no line feed to end it.
    if (n <= UI_CS_LAST) configStrings[n] = line;
    // Steps over the zero byte; if the names ran to the end of the input, the loop below does not
    // start.
    at++;

    // Operations are byte pairs, so a lone last byte is ignored. Those that need no argument still
    // use one up.
    for (; at + 1 < size; at += 2) {
        uint8_t op = data[at], arg = data[at + 1];
        switch (op % 11) {
        case 0: UI_NextInvCommand(); break;
        case 1: UI_PrevInvCommand(); break;
        case 2: UI_InventoryCommand(); break;
        case 3: UI_CloseInventory(); break;
        case 4: uiWindowManager.HandleKey(KEYS[arg % (sizeof KEYS / sizeof KEYS[0])], H().Time()); break;
        case 5:
            // The products wrap to stay on the 640 by 480 screen: 255 gives x 125, y 345.
            H().SetMouse(arg * 3 % 640, arg * 7 % 480, 0);
            H().Frame();
            break;
        case 6:
            // The argument's low bit also picks the button, so a given place is always pressed
            // with the same one.
            H().Press(arg * 3 % 640, arg * 7 % 480, arg & 1 ? 1 : 2);
            break;
        case 7: H().Frame(arg * 40); break;
        case 8: playerState.stats[UI_STAT_CINEMATIC] ^= 1; break;
        // One byte gives both the entry and its value: 5 puts 1285 in entry 5, and 133 puts -31611
        // there, as it is -123 when signed.
        case 9: playerState.inventory[arg % ARRAY] = static_cast<int8_t>(arg) * 257; break;
        case 10:
            // Null when no inventory is open, and the operation then does nothing.
            if (OxilInventory *open = uiInventoryWidget.Get()) open->WarpToType(arg & 1 ? "items" : "weapons");
            break;
        }
    }
    // The long step lets timed work run out first. The inventory is closed before the records it
    // shows are cleared, and both the shown copy and the configuration are emptied so that the
    // next Define starts from nothing.
    H().Frame(6000);
    UI_CloseInventory();
    uiShownInventory.ClearTypes();
    uiInventoryConfig.ClearTypes();  // each item goes with the last type listing it
    return 0;
}

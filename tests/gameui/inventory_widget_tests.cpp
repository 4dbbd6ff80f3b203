// [Inventory] widgets: the key tree, clicks and item use, the mouse over the columns, what the
// columns draw (pictures, ammo bars, one scene per held item) and the model's scene records.
#include "abi/key_numbers.h"
#include "inventory_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gameui_test {
namespace {

constexpr int KEY_W = 'w';
constexpr int KEY_E = 'e';

class InventoryWidgetTest : public InventoryTest {
protected:
    // Opens for browsing (inventory) or quick selection (nextinv), then makes the item current.
    void OpenWith(bool browsing, const char *current) {
        if (browsing)
            UI_InventoryCommand();
        else
            UI_NextInvCommand();
        ASSERT_TRUE(Column());
        Column()->SetCurrentItem(current[0] ? Item(current) : nullptr, false);
    }
    // The centre of an item's box in the item column, in screen pixels.
    std::pair<int, int> Centre(const char *name) {
        OxilItemList *list = Column();
        int y = static_cast<int>(list->globalOrigin.y);
        for (int i = 1; i <= list->type->items.NumObjects(); i++) {
            InventoryItem *item = list->type->items.ObjectAt(i);
            if (item->name == name) return {static_cast<int>(list->globalOrigin.x) + item->width / 2, y + item->height / 2};
            y += item->height;
        }
        return {-1, -1};
    }
    // Moves onto the item (which makes it current), then presses and releases the buttons there.
    void Click(const char *name, int buttons) {
        auto [x, y] = Centre(name);
        h().SetMouse(0, 0, 0);
        h().Frame();
        h().SetMouse(x, y, 0);
        h().Frame();
        h().Press(x, y, buttons);
    }
    std::string Cursor() { return std::to_string(h().mouseX) + " " + std::to_string(h().mouseY); }
    std::string Handle(const char *shaderName) {
        return std::to_string(uiWindowManager.FindOrLoadShader(shaderName)->handle);
    }
};

// (binding of the key, key, open mode, current item, cascade) -> (open type, current item, the
// binding run, closed).
TEST_F(InventoryWidgetTest, KeyTree) {
    struct Case {
        const char *label;
        const char *binding;  // of the key; null: unbound
        int key;
        bool browsing;
        const char *current;
        int cascade;
        const char *type;  // afterwards; "-" closed
        const char *after;
        bool runsBinding;
        const char *cursor;  // null: not checked
    } cases[] = {
        {"down opens the next type", nullptr, K_DOWNARROW, true, "", 0, "items", "", false, "608 82"},
        {"up wraps to the last type", nullptr, K_UPARROW, true, "", 0, "items", "", false, "608 82"},
        {"quick: arrows are not types", nullptr, K_DOWNARROW, false, "", 0, "weapons", "", false, nullptr},
        {"quick: the wheel is", nullptr, K_MWHEELDOWN, false, "", 0, "items", "", false, nullptr},
        {"left into the items", nullptr, K_LEFTARROW, true, "", 0, "weapons", "Sword", false, "536 30"},
        {"right is away from them", nullptr, K_RIGHTARROW, true, "", 0, "weapons", "", false, nullptr},
        {"right into items cascading right", nullptr, K_RIGHTARROW, true, "", 1, "weapons", "Sword", false, nullptr},
        {"a movement key is consumed", "+forward", KEY_W, true, "", 0, "weapons", "", false, nullptr},
        {"with an item it runs", "+forward", KEY_W, true, "Bow", 0, "weapons", "Bow", true, nullptr},
        {"an unbound key runs too", nullptr, KEY_E, false, "Sword", 0, "weapons", "Sword", true, nullptr},
        {"quick: up runs its binding", nullptr, K_UPARROW, false, "Sword", 0, "weapons", "Sword", true, nullptr},
        {"right back to the types", nullptr, K_RIGHTARROW, true, "Bow", 0, "weapons", "", false, "608 34"},
        {"left back, cascading right", nullptr, K_LEFTARROW, true, "Bow", 1, "weapons", "", false, nullptr},
        {"left while in the items", nullptr, K_LEFTARROW, true, "Bow", 0, "weapons", "Bow", false, nullptr},
        {"down steps", nullptr, K_DOWNARROW, true, "Bow", 0, "weapons", "Axe", false, "536 120"},
        {"up steps", nullptr, K_UPARROW, true, "Bow", 0, "weapons", "Sword", false, "536 30"},
        {"down wraps", nullptr, K_DOWNARROW, true, "Axe", 0, "weapons", "Sword", false, "536 30"},
        {"wheel up wraps", nullptr, K_MWHEELUP, false, "Sword", 0, "weapons", "Axe", false, "536 120"},
        {"warp to the open type steps", "warpinv Weapons", KEY_E, false, "Axe", 0, "weapons", "Sword", false, nullptr},
        {"warp to another type", "warpinv items", KEY_E, false, "Bow", 0, "items", "Medkit", false, "536 30"},
        {"warp with nothing current", "warpinv items", KEY_E, true, "", 0, "items", "Medkit", false, "536 30"},
        {"the inventory key closes", "inventory", KEY_E, true, "Bow", 0, "-", "", false, nullptr},
        {"nextinv steps inside", "nextinv", KEY_E, true, "Sword", 0, "weapons", "Bow", false, nullptr},
        {"previnv steps inside", "previnv  extra", KEY_E, false, "Bow", 0, "weapons", "Sword", false, nullptr},
        {"a hand without an item", "+attackleft", KEY_E, true, "", 0, "weapons", "", false, nullptr},
        {"the binding's word ignores case", "NextInv", KEY_E, true, "Sword", 0, "weapons", "Bow", false, nullptr},
    };
    for (const Case &c : cases) {
        HoldAll();
        uiInventoryConfig.cascade = c.cascade;
        h().bindings.clear();
        if (c.binding) h().bindings[c.key] = c.binding;
        OpenWith(c.browsing, c.current);
        h().Clear();
        h().SetMouse(0, 0, 0);
        EXPECT_TRUE(Open()->HandleKey(c.key, 77)) << c.label;
        std::string run = h().Take({"CL_RunKeyBinding"});
        EXPECT_EQ(run, c.runsBinding ? "CL_RunKeyBinding " + std::to_string(c.key) + " 77\n" : "") << c.label;
        if (std::string(c.type) == "-") {
            EXPECT_FALSE(Open()) << c.label;
            continue;
        }
        ASSERT_TRUE(Open()) << c.label;
        EXPECT_EQ(OpenTypeName(), c.type) << c.label;
        EXPECT_EQ(CurrentName(), c.after) << c.label;
        if (c.cursor) {
            EXPECT_EQ(Cursor(), c.cursor) << c.label;
        }
        UI_CloseInventory();
    }
}

TEST_F(InventoryWidgetTest, HandledKeysPostponeTheTimeOutAndBindingsRunDoNot) {
    HoldAll();
    OpenWith(true, "");
    h().Frame(4000);
    EXPECT_TRUE(Open()->HandleKey(KEY_W, 0));  // consumed: +5 s on the pending time-out
    h().Frame(5900);
    ASSERT_TRUE(Open());
    h().Frame(100);
    EXPECT_FALSE(Open());

    OpenWith(true, "Bow");  // the time-out restarts with the current item
    h().Frame(4000);
    EXPECT_TRUE(Open()->HandleKey(KEY_W, 0));  // its binding runs: no postponing
    h().Frame(1000);
    EXPECT_FALSE(Open());
}

// (equip, command, held, ammo, MOUSE1 and MOUSE2 bindings, button) -> queued text or reject.
TEST_F(InventoryWidgetTest, UsingAnItemByClick) {
    struct Case {
        const char *label;
        int equip;
        const char *command;
        bool held;
        bool checkAmmo;
        int ammo;
        const char *mouse1;  // null: unbound
        int button;          // 1 left, 2 right
        const char *queued;  // "" with the reject sound, null with no sound at all
    } cases[] = {
        {"left hand", EQUIP_LEFT | EQUIP_USE, "", true, false, 0, "+attackleft", 1, "use \"Sword\" lefthand\n"},
        {"right click uses", EQUIP_LEFT | EQUIP_USE, "", true, false, 0, "+attackleft", 2, "use \"Sword\"\n"},
        {"left only, right click", EQUIP_LEFT, "", true, false, 0, "+attackleft", 2, ""},
        {"right hand", EQUIP_RIGHT, "", true, false, 0, "+attackleft", 2, "use \"Sword\" righthand\n"},
        {"dual first", EQUIP_DUAL | EQUIP_LEFT | EQUIP_USE, "", true, false, 0, "+attackleft", 1,
         "use \"Sword\" dualhand\n"},
        {"own command, left", EQUIP_USE, "heal 25", true, false, 0, "+attackleft", 1, "heal 25\n"},
        {"own command, right", EQUIP_LEFT, "heal 25", true, false, 0, "+attackleft", 2, "heal 25\n"},
        {"MOUSE1 on the right hand", EQUIP_RIGHT, "", true, false, 0, "+attackright", 1, "use \"Sword\" righthand\n"},
        {"MOUSE1 unbound goes on", EQUIP_LEFT, "", true, false, 0, nullptr, 1, "use \"Sword\" lefthand\n"},
        {"MOUSE1 on something else", EQUIP_LEFT, "", true, false, 0, "+forward", 1, nullptr},
        {"not held", EQUIP_USE, "", false, false, 0, "+attackleft", 1, ""},
        {"equip none", EQUIP_NONE | EQUIP_USE, "heal", true, false, 0, "+attackleft", 1, ""},
        {"no ammo", EQUIP_USE, "", true, true, 0, "+attackleft", 1, ""},
        {"ammo", EQUIP_USE, "", true, true, 3, "+attackleft", 1, "use \"Sword\"\n"},
        {"ammo not checked", EQUIP_USE, "", true, false, 0, "+attackleft", 1, "use \"Sword\"\n"},
    };
    for (const Case &c : cases) {
        InventoryItem *sword = Item("Sword");
        sword->equip = c.equip;
        sword->command = c.command;
        sword->checkAmmo = c.checkAmmo;
        sword->ammo = "Bullets";
        if (c.held) Hold({"Sword"}); else Hold({});
        Ammo("Bullets", c.ammo, 10);
        h().bindings.clear();
        if (c.mouse1) h().bindings[K_MOUSE1] = c.mouse1;
        h().bindings[K_MOUSE1 + 1] = "+attackright";
        OpenWith(true, "");
        h().commands.clear();
        Click("Sword", c.button);
        h().sounds.erase(std::remove(h().sounds.begin(), h().sounds.end(), "inv_change"), h().sounds.end());
        std::string queued = h().TakeCommands();
        if (!c.queued) {
            EXPECT_EQ(queued, "") << c.label;
            EXPECT_TRUE(h().sounds.empty()) << c.label;
        } else if (!c.queued[0]) {
            EXPECT_EQ(queued, "") << c.label;
            EXPECT_EQ(h().sounds, std::vector<std::string>{"inv_reject"}) << c.label;
        } else {
            EXPECT_EQ(queued, c.queued) << c.label;
            EXPECT_EQ(h().sounds, std::vector<std::string>{"inv_select"}) << c.label;
        }
        EXPECT_TRUE(Open()) << c.label;  // browsing: a use leaves it open
        UI_CloseInventory();
        h().sounds.clear();
    }
}

// The use command quotes the name: blanks and other characters are sent as they are; only a name
// that could leave its quotes (a double quote, a ';', a control character) is refused.
TEST_F(InventoryWidgetTest, ItemNamesAreRefusedOnlyForWhatLeavesTheirQuotes) {
    struct Case {
        const char *name;
        bool sent;
    } cases[] = {
        {"Great Bow", true}, {"Hunter's Bow", true}, {"Bow+1", true}, {"Bow (old)", true},
        {"Sword\";quit", false}, {"Sword;quit", false}, {"Sword\nquit", false}, {"Sword\tquit", false},
    };
    h().bindings[K_MOUSE1] = "+attackleft";
    InventoryItem *sword = Item("Sword");
    for (const Case &c : cases) {
        sword->name = c.name;
        Hold({c.name});
        OpenWith(true, c.name);
        h().TakePrints();
        h().commands.clear();
        h().sounds.clear();
        Column()->UseLeft(nullptr);
        EXPECT_EQ(h().TakeCommands(), c.sent ? std::string("use \"") + c.name + "\"\n" : "") << c.name;
        EXPECT_EQ(h().sounds, std::vector<std::string>{c.sent ? "inv_select" : "inv_reject"}) << c.name;
        EXPECT_EQ(h().TakePrints().find("not usable in a command") != std::string::npos, !c.sent) << c.name;
        UI_CloseInventory();
    }
}

// A long name still ends the command with its closing quote and line end.
TEST_F(InventoryWidgetTest, LongItemNameIsSentWhole) {
    const std::string name(20000, 'A');
    InventoryItem *sword = Item("Sword");
    sword->name = name.c_str();
    sword->equip = EQUIP_LEFT;
    Hold({name.c_str()});
    OpenWith(true, name.c_str());
    h().commands.clear();
    Column()->UseLeft(nullptr);
    EXPECT_EQ(h().TakeCommands(), "use \"" + name + "\" lefthand\n");
}

// Quick selection closes after a use, from the column's own click handler or from a key that
// uses the item; the close waits until the handler has returned (ASan watches).
TEST_F(InventoryWidgetTest, QuickSelectionClosesAfterAUse) {
    Hold({"Sword"});
    h().bindings[K_MOUSE1] = "+attackleft";
    h().bindings[KEY_E] = "+attackleft";
    OpenWith(false, "Sword");
    Click("Sword", 1);
    EXPECT_EQ(h().TakeCommands(), "use \"Sword\"\n");
    EXPECT_FALSE(Open());

    OpenWith(false, "Sword");
    EXPECT_TRUE(Open()->HandleKey(KEY_E, 0));
    EXPECT_EQ(h().TakeCommands(), "use \"Sword\"\n");
    h().Frame();
    EXPECT_FALSE(Open());

    // A rejected use keeps it open.
    Hold({});
    OpenWith(false, "Sword");
    EXPECT_TRUE(Open()->HandleKey(KEY_E, 0));
    h().Frame();
    EXPECT_TRUE(Open());

    // A click while a cinematic runs closes it and uses nothing.
    Hold({"Sword"});
    client().ps.stats[UI_STAT_CINEMATIC] = 1;
    Column()->UseLeft(nullptr);
    h().Frame();
    EXPECT_FALSE(Open());
    EXPECT_EQ(h().TakeCommands(), "");
}

TEST_F(InventoryWidgetTest, MouseOpensTypesAndHighlightsItems) {
    HoldAll();
    OpenWith(true, "");
    auto cursorMoves = [&] {
        std::string moves;
        for (const std::string &line : h().TakeLines({"CL_SetUIMousePosition"})) moves += line.substr(22) + ";";
        return moves;
    };
    h().Clear();
    h().Press(608, 82);  // the items button
    EXPECT_EQ(OpenTypeName(), "items");
    EXPECT_EQ(CurrentName(), "");
    EXPECT_EQ(cursorMoves(), "608 82;");
    h().Press(608, 82);  // again: its first item, with the cursor on it
    EXPECT_EQ(CurrentName(), "Medkit");
    EXPECT_EQ(cursorMoves(), "608 82;536 30;");
    h().Press(608, 40, 2);  // the right button opens a type too
    EXPECT_EQ(OpenTypeName(), "weapons");
    EXPECT_EQ(CurrentName(), "");

    // Moving over the column makes the item under the cursor current, without moving it.
    h().SetMouse(500, 60, 0);  // inside Bow (y 50..100)
    h().Frame();
    EXPECT_EQ(CurrentName(), "Bow");
    EXPECT_EQ(Cursor(), "500 60");
    h().SetMouse(575, 99, 0);
    h().Frame();
    EXPECT_EQ(CurrentName(), "Bow");
    h().SetMouse(575, 100, 0);
    h().Frame();
    EXPECT_EQ(CurrentName(), "Axe");
}

TEST_F(InventoryWidgetTest, TypeButtonsShowWhichTypeIsOpenAndHovered) {
    OpenWith(true, "");
    h().SetMouse(10, 10, 0);
    h().Clear();
    h().Frame();
    std::vector<std::string> pictures;
    for (const std::string &line : h().TakeLines({"RE_DrawPicStretched"})) pictures.push_back(line);
    const std::string picture = "RE_DrawPicStretched 0.000 ";
    auto has = [&](const std::string &y, const char *shader) {
        std::string line = picture + y + " 64.000 48.000 0.000 0.000 1.000 1.000 " + Handle(shader);
        return std::find(pictures.begin(), pictures.end(), line) != pictures.end();
    };
    EXPECT_TRUE(has("0.000", "inv/sel_weapons"));
    EXPECT_TRUE(has("48.000", "inv/button_items"));
    EXPECT_FALSE(has("0.000", "inv/hover_weapons"));

    h().SetMouse(600, 60, 0);  // over the type column
    h().Frame();
    h().Clear();
    h().Frame();
    pictures = h().TakeLines({"RE_DrawPicStretched"});
    EXPECT_TRUE(has("0.000", "inv/hover_weapons"));
    EXPECT_TRUE(has("48.000", "inv/button_items"));
}

// (amount, maximum, bar width and height, item) -> the bar's rectangle in the column.
TEST_F(InventoryWidgetTest, AmmoBarRectangles) {
    struct Case {
        int amount, maximum, barWidth, barHeight;
        const char *item;
        const char *rect;
    } cases[] = {
        {30, 60, 0, 0, "Sword", "0.000 20.000 80.000 20.000"},  // the lower half of the 40 high box
        {30, 60, 8, 32, "Sword", "0.000 24.000 8.000 16.000"},  // 16 of 32 on the box's bottom
        {5, 0, 0, 0, "Sword", "0.000 40.000 80.000 0.000"},     // no maximum: nothing visible
        {90, 60, 0, 0, "Sword", "0.000 0.000 80.000 40.000"},   // above the maximum: full
        {-5, 60, 0, 0, "Sword", "0.000 40.000 80.000 0.000"},
        {25, 50, 0, 0, "Bow", "0.000 65.000 80.000 25.000"},    // second box, 50 high, from y 40
    };
    for (const Case &c : cases) {
        InventoryItem *item = Item(c.item);
        item->ammo = "Bullets";
        item->barShader = uiWindowManager.FindOrLoadShader("inv/bar");
        item->barWidth = c.barWidth, item->barHeight = c.barHeight;
        item->barOffsetX = 3, item->barOffsetY = -2;
        Ammo("Bullets", c.amount, c.maximum);
        OpenWith(true, "");
        h().Clear();
        h().Frame();
        EXPECT_EQ(h().Take({"RE_DrawPicTiledOffset"}), "RE_DrawPicTiledOffset " + std::string(c.rect) + " " +
                                                            Handle("inv/bar") + " 3 -2\n")
            << c.amount << "/" << c.maximum << " " << c.item;
        UI_CloseInventory();
        item->barShader = nullptr;
    }
    // Without a bar picture there is no bar.
    Item("Sword")->ammo = "Bullets";
    OpenWith(true, "");
    h().Clear();
    h().Frame();
    EXPECT_EQ(h().Take({"RE_DrawPicTiledOffset"}), "");
}

// Per frame: one scene per held item, the column's draw region set again after every item, and
// the highlight drawn below or above the model as the item asks.
TEST_F(InventoryWidgetTest, OneScenePerHeldItemWithTheRegionRestored) {
    Hold({"Sword", "Axe"});
    InventoryItem *sword = Item("Sword");
    sword->selShader = uiWindowManager.FindOrLoadShader("inv/sel");
    OpenWith(true, "Sword");
    const std::string column = "RE_Set2DWindow 496 ";
    const std::string sel = "RE_DrawPicStretched 0.000 0.000 80.000 40.000 0.000 0.000 1.000 1.000 " + Handle("inv/sel");
    auto frameLines = [&] {
        h().Clear();
        client().sceneEntities.clear();
        client().sceneViews.clear();
        h().Frame();
        std::vector<std::string> kept;
        bool inColumn = false;
        for (const std::string &line : h().TakeLines({"RE_Set2DWindow", "RE_ResetScene", "RE_RenderScene",
                                                       "RE_AddRefEntityToScene", "RE_DrawPicStretched"})) {
            if (line.rfind("RE_Set2DWindow", 0) == 0) {
                inColumn = line.rfind(column, 0) == 0;
                if (inColumn) kept.push_back("region");
            } else if (inColumn && line.rfind("RE_DrawPicStretched", 0) == 0) {
                if (line == sel) kept.push_back("sel");
            } else if (inColumn) {
                kept.push_back(line);
            }
        }
        return kept;
    };
    using V = std::vector<std::string>;
    const V below = {"region", "sel", "RE_ResetScene", "RE_AddRefEntityToScene", "RE_RenderScene", "region",
                     "region", "RE_ResetScene", "RE_AddRefEntityToScene", "RE_RenderScene", "region"};
    EXPECT_EQ(frameLines(), below);
    EXPECT_EQ(client().sceneEntities.size(), 2u);
    EXPECT_EQ(client().sceneViews.size(), 2u);
    EXPECT_EQ(frameLines(), below);  // built anew every frame
    EXPECT_EQ(client().sceneEntities.size(), 2u);

    sword->selOnTop = true;
    const V above = {"region", "RE_ResetScene", "RE_AddRefEntityToScene", "RE_RenderScene", "region", "sel",
                     "region", "RE_ResetScene", "RE_AddRefEntityToScene", "RE_RenderScene", "region"};
    EXPECT_EQ(frameLines(), above);

    // Model windows: the Axe's box starts at y 90 of the column at (496, 10).
    Item("Axe")->modelWindow[0] = 0.25f, Item("Axe")->modelWindow[1] = 0.5f;
    Item("Axe")->modelWindow[2] = 0.5f, Item("Axe")->modelWindow[3] = 0.5f;
    frameLines();
    ASSERT_EQ(client().sceneViews.size(), 2u);
    const RefViewDef &axe = client().sceneViews[1];
    EXPECT_EQ(axe.x, 516);
    EXPECT_EQ(axe.y, 120);
    EXPECT_EQ(axe.width, 40);
    EXPECT_EQ(axe.height, 20);
}

TEST_F(InventoryWidgetTest, ItemModelsStandCentredAtTheirDistance) {
    Hold({"Sword"});
    InventoryItem *sword = Item("Sword");
    // An asymmetric box: 20 x 16 x 30, its centre at y 4 and z 15.
    auto &bounds = client().modelBounds["models/Sword.tik"];
    const float mins[3] = {-10, -4, 0}, maxs[3] = {10, 12, 30};
    std::copy(mins, mins + 3, bounds.first);
    std::copy(maxs, maxs + 3, bounds.second);
    struct Case {
        float scale;
        float x;
    } cases[] = {{1, 30 * 1.8656716f}, {2, 60 * 1.8656716f}};
    for (const Case &c : cases) {
        sword->view.scale = c.scale;
        OpenWith(true, "");
        client().sceneEntities.clear();
        h().Frame();
        ASSERT_EQ(client().sceneEntities.size(), 1u);
        const RefEntity &e = client().sceneEntities[0];
        EXPECT_NEAR(e.origin[0], c.x, 1e-3);
        EXPECT_FLOAT_EQ(e.origin[1], 4);
        EXPECT_FLOAT_EQ(e.origin[2], -15);
        UI_CloseInventory();
    }
}

// Only the current item moves: a spin turns by t / 333 times the deltas, a bob by sin of it.
TEST_F(InventoryWidgetTest, CurrentItemSpinsOrBobs) {
    Hold({"Sword", "Bow"});
    for (const char *name : {"Sword", "Bow"}) {
        Item(name)->view.angleDeltas[0] = 0, Item(name)->view.angleDeltas[1] = 10;
        Item(name)->view.angleDeltas[2] = 0;
    }
    Item("Sword")->view.move = 2;
    Item("Bow")->view.move = 1;
    auto yawOf = [](const RefEntity &e) { return std::atan2(e.axis[0][1], e.axis[0][0]) * 180 / 3.14159265f; };

    OpenWith(true, "Sword");
    h().SetTime(2997 - 16);  // spin phase 2997 / 333 x 10 = 90 degrees
    client().sceneEntities.clear();
    h().Frame();
    ASSERT_EQ(client().sceneEntities.size(), 2u);
    EXPECT_NEAR(yawOf(client().sceneEntities[0]), 90, 0.01);
    EXPECT_NEAR(yawOf(client().sceneEntities[1]), 0, 1e-4);  // Bow is not current

    Column()->SetCurrentItem(Item("Bow"), false);
    h().SetTime(523 - 16);  // bob phase near pi / 2: sin 1 x 10 degrees
    client().sceneEntities.clear();
    h().Frame();
    ASSERT_EQ(client().sceneEntities.size(), 2u);
    EXPECT_NEAR(yawOf(client().sceneEntities[0]), 0, 1e-4);
    EXPECT_NEAR(yawOf(client().sceneEntities[1]), 10, 0.01);
}

// Script numbers at the ends of the int range are placed, stepped, clicked and drawn without an
// overflow (UBSan watches).
TEST_F(InventoryWidgetTest, ExtremeScriptNumbers) {
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    struct Case {
        int typeWidth, typeHeight, horizOffset, itemHeight;
    } cases[] = {{big, big, big, big}, {big, 1, small, big}, {1, big, -big, 1}};
    for (const Case &c : cases) {
        uiInventoryConfig.typeWidth = c.typeWidth, uiInventoryConfig.typeHeight = c.typeHeight;
        uiInventoryConfig.horizOffset = c.horizOffset;
        for (InventoryItem *item : made) item->height = c.itemHeight, item->width = c.itemHeight;
        HoldAll();
        UI_WarpInvCommand();
        UI_InventoryCommand();
        ASSERT_TRUE(Open());
        Open()->WarpToType("items");
        Open()->NextItem();
        Column()->SetCurrentItem(Item("Map"), true);
        h().SetMouse(600, 300, 1);
        h().Frame();
        h().SetMouse(300, 200, 0);
        h().Frame();
        if (Open()) {  // a click may have used an item and closed it
            EXPECT_TRUE(Open()->HandleKey(K_DOWNARROW, 0));
        }
        UI_CloseInventory();
    }
}

TEST_F(InventoryWidgetTest, RenderItemModelSceneRecords) {
    client().serverTime = 12345;
    const vec3_t origin = {100, 2, 3}, rotateOffset = {1, 0, 0}, offset = {0, 0, 5}, angles = {0, 90, 0};
    UI_RenderItemModel(10.7f, 20.2f, 30.9f, 40.5f, 7, origin, rotateOffset, offset, angles, "");
    EXPECT_EQ(h().Take({"RE_ResetScene", "RE_AddRefEntityToScene", "RE_RenderScene"}),
              "RE_ResetScene\nRE_AddRefEntityToScene\nRE_RenderScene\n");
    ASSERT_EQ(client().sceneEntities.size(), 1u);
    const RefEntity &e = client().sceneEntities[0];
    EXPECT_EQ(e.reType, 0);
    EXPECT_EQ(e.hModel, 7);
    EXPECT_NEAR(e.axis[0][0], 0, 1e-6);  // forward turned to +y
    EXPECT_NEAR(e.axis[0][1], 1, 1e-6);
    EXPECT_NEAR(e.origin[0], 100, 1e-4);  // the rotate offset turned with the model
    EXPECT_NEAR(e.origin[1], 3, 1e-4);
    EXPECT_NEAR(e.origin[2], 8, 1e-4);
    EXPECT_EQ(e.anim, 0);
    EXPECT_EQ(e.oldAnim, 0);
    EXPECT_EQ(e.frame, 0);
    EXPECT_EQ(e.scale, 1);
    EXPECT_EQ(e.crossblendLerp, -1);
    EXPECT_EQ(e.hasLegsAnim, 1);
    EXPECT_EQ(e.hasTorsoAnim, 0);
    EXPECT_EQ(e.renderfx, 0);
    const RefViewDef &v = client().sceneViews[0];
    EXPECT_EQ(v.x, 10);
    EXPECT_EQ(v.y, 20);
    EXPECT_EQ(v.width, 30);
    EXPECT_EQ(v.height, 40);
    EXPECT_EQ(v.fovX, 30);
    EXPECT_EQ(v.fovY, 30);
    EXPECT_EQ(v.flags, 1);
    EXPECT_EQ(v.time, 12345);
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(v.viewOrigin[r], 0);
        for (int k = 0; k < 3; k++) EXPECT_EQ(v.viewAxis[r][k], r == k ? 1 : 0);
    }

    // A name the model does not have puts -1 into both animation numbers.
    UI_RenderItemModel(0, 0, 1, 1, 7, origin, rotateOffset, offset, angles, "idle");
    EXPECT_EQ(client().sceneEntities[1].anim, -1);
    EXPECT_EQ(client().sceneEntities[1].oldAnim, -1);

    // Without a renderer nothing is drawn.
    client().rendererRunning = false;
    h().Clear();
    UI_RenderItemModel(0, 0, 1, 1, 7, origin, rotateOffset, offset, angles, "");
    EXPECT_EQ(h().Take({"RE_"}), "");
}

}  // namespace
}  // namespace gameui_test

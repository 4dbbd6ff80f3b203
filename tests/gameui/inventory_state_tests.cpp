// [Inventory] state and commands: which items the player holds, opening and placement, command
// sequences, the inactivity time-out, the cinematic bit and the sounds.
#include "abi/key_numbers.h"
#include "core/console/cmd.h"
#include "gameui/ui_held_items.h"
#include "gameui/view3d.h"
#include "inventory_fixture.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace gameui_test {
namespace {

class InventoryStateTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        client().uiMouse = false;  // in play the game has the mouse
        h().menuMouse = false;
    }

    // Runs a command as the console would: the line split into arguments, then the handler.
    void Run(const std::string &line) {
        Cmd_SplitArgs(line.c_str());
        std::string name = Cmd_ArgAt(0);
        if (name == "inventory") UI_InventoryCommand();
        if (name == "nextinv") UI_NextInvCommand();
        if (name == "previnv") UI_PrevInvCommand();
        if (name == "warpinv") UI_WarpInvCommand();
    }
    std::string Cursor() { return std::to_string(h().mouseX) + " " + std::to_string(h().mouseY); }
};

TEST_F(InventoryStateTest, HeldItemsAndAmmoComeFromTheItemConfigstrings) {
    client().configStrings[UI_CS_ITEMS + 1] = "Sword";
    client().configStrings[UI_CS_ITEMS + 2] = "Medkit";
    client().configStrings[UI_CS_LAST + 1] = "Bow";  // past the item range: names nothing
    struct Case {
        int entry;
        const char *name;
        bool held;
    } cases[] = {
        {1, "Sword", true},   {1, "sWORD", true},          {2, "Sword", false}, {0, "Sword", false},
        {-1, "Sword", false}, {UI_CS_LAST + 1 - UI_CS_ITEMS, "Bow", false}, {40000, "Bow", false},
    };
    for (const Case &c : cases) {
        client().ps.inventory[31] = c.entry;
        EXPECT_EQ(UI_PlayerHasItem(c.name), c.held) << c.entry << " " << c.name;
        UIHeldItems held;  // what the item column asks every frame
        held.Gather();
        EXPECT_EQ(held.Has(c.name), c.held) << c.entry << " " << c.name;
    }
    // Names alike in length and ends are still told apart.
    client().configStrings[UI_CS_ITEMS + 3] = "Axle";
    client().ps.inventory[31] = 3;
    UIHeldItems held;
    held.Gather();
    EXPECT_TRUE(held.Has("AXLE"));
    EXPECT_FALSE(held.Has("Able"));
    EXPECT_FALSE(UI_PlayerHasItem("Able"));

    client().ps.ammo[3] = 2, client().ps.ammo_amount[3] = 7, client().ps.max_ammo_amount[3] = 9;
    client().ps.ammo[5] = 2, client().ps.ammo_amount[5] = 1, client().ps.max_ammo_amount[5] = 1;
    int amount = -1, maximum = -1;
    UI_PlayerAmmo("medkit", &amount, &maximum);
    EXPECT_EQ(amount, 7);  // the first matching entry
    EXPECT_EQ(maximum, 9);
    UI_PlayerAmmo("Sword", &amount, &maximum);
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(maximum, 0);
}

// A full inventory of names that share one key (length and ends) beside names with keys of their
// own: the column's gathered names answer every question as UI_PlayerHasItem does.
TEST_F(InventoryStateTest, HeldItemsWithSharedKeysAnswerAsThePlayerState) {
    auto alike = [](int n) {
        char name[16];
        std::snprintf(name, sizeof name, "K%02dxey", n);
        return std::string(name);
    };
    for (int n = 1; n <= 40; n++)
        client().configStrings[UI_CS_ITEMS + n] = n <= 34 ? alike(n) : "Item" + std::to_string(n);
    // All 32 entries: the alike names 1..31 but 2, one name of its own, one empty entry.
    int e = 0;
    for (int n = 1; n <= 31; n++)
        if (n != 2) client().ps.inventory[e++] = n;
    client().ps.inventory[e++] = 36;
    client().ps.inventory[e++] = 0;
    ASSERT_EQ(e, static_cast<int>(std::size(client().ps.inventory)));
    UIHeldItems held;
    held.Gather();
    std::vector<std::string> asked = {"Item36", "ITEM36", "Item35", "item3", ""};
    for (int n = 1; n <= 34; n++) asked.push_back(alike(n));
    asked.push_back("k07XEY");
    for (const std::string &name : asked)
        EXPECT_EQ(held.Has(name.c_str()), UI_PlayerHasItem(name.c_str())) << name;
    EXPECT_TRUE(held.Has("k07XEY"));
    EXPECT_FALSE(held.Has(alike(2).c_str()));
    EXPECT_FALSE(held.Has(alike(32).c_str()));
}

TEST_F(InventoryStateTest, OpensAtTheScriptsEdgeWithTheFocusAndItemColumnBeside) {
    struct Case {
        int align, horizOffset, cascade;
        float typeX, columnX;
    } cases[] = {
        {2, 0, 0, 576, 496},   // right edge, items to the left
        {2, -20, 0, 556, 476},
        {1, 5, 1, 5, 69},      // left edge, items to the right
        {1, 100, 0, 100, 20},
    };
    for (const Case &c : cases) {
        uiInventoryConfig.align = c.align;
        uiInventoryConfig.horizOffset = c.horizOffset;
        uiInventoryConfig.cascade = c.cascade;
        Run("inventory");
        ASSERT_TRUE(Open());
        const UIFrameRect &f = Open()->GetFrame();
        EXPECT_EQ(f.x, c.typeX) << c.align << " " << c.horizOffset;
        EXPECT_EQ(f.y, 10);
        EXPECT_EQ(f.width, 64);
        EXPECT_EQ(f.height, 96);
        EXPECT_EQ(uiWindowManager.ActiveWidget(), Open());
        ASSERT_TRUE(Column());
        const UIFrameRect &col = Column()->GetFrame();
        EXPECT_EQ(col.x, c.columnX);
        EXPECT_EQ(col.y, 10);
        EXPECT_EQ(col.width, 80);
        EXPECT_EQ(col.height, 130);  // 40 + 50 + 40: may reach below the type column
        EXPECT_TRUE(UI_CloseInventory());
        EXPECT_FALSE(Open());
        EXPECT_FALSE(UI_CloseInventory());
    }
}

TEST_F(InventoryStateTest, WithoutTypesNothingOpens) {
    uiInventoryConfig.ClearTypes();
    for (const char *line : {"inventory", "nextinv", "previnv", "warpinv weapons"}) {
        Run(line);
        EXPECT_FALSE(Open()) << line;
    }
}

// Each sequence runs from a closed inventory; the state is read after its last command.
TEST_F(InventoryStateTest, CommandSequences) {
    struct Case {
        std::vector<const char *> held;
        std::vector<const char *> lines;
        const char *type;
        const char *current;
        int openedByCommand;
        bool mouse;
        const char *cursor;
    } cases[] = {
        {{"Sword", "Bow"}, {"nextinv"}, "weapons", "Sword", 0, false, "608 34"},
        {{"Sword", "Bow"}, {"nextinv", "nextinv"}, "weapons", "Bow", 0, false, "608 34"},
        // past the last held item into a type of which nothing is held: its item 1
        {{"Sword", "Bow"}, {"nextinv", "nextinv", "nextinv"}, "items", "Medkit", 0, false, "608 34"},
        {{"Sword", "Key"}, {"nextinv", "nextinv"}, "items", "Key", 0, false, "608 34"},
        // from the console the first type opens again, at item 1
        {{"Sword", "Key"}, {"nextinv", "nextinv", "nextinv"}, "weapons", "Sword", 0, false, "608 34"},
        {{"Sword", "Medkit", "Key"}, {"previnv"}, "weapons", "Sword", 0, false, "608 34"},
        {{"Sword", "Medkit", "Key"}, {"previnv", "previnv"}, "items", "Key", 0, false, "608 34"},
        {{"Sword", "Bow", "Axe"}, {"nextinv", "nextinv", "previnv"}, "weapons", "Sword", 0, false, "608 34"},
        {{}, {"warpinv ITEMS"}, "items", "Medkit", 0, false, "536 30"},
        {{}, {"inventory"}, "weapons", "", 1, true, "608 34"},
        {{"Sword"}, {"nextinv", "inventory"}, "weapons", "Sword", 0, false, "608 34"},
        {{}, {"inventory", "warpinv items"}, "items", "Medkit", 1, true, "536 30"},
        {{}, {"warpinv"}, "", "", 0, false, "0 0"},
        {{}, {"warpinv nosuch"}, "", "", 0, false, "0 0"},
        {{}, {"nextinv", "warpinv nosuch"}, "weapons", "Sword", 0, false, "608 34"},
    };
    for (const Case &c : cases) {
        std::ostringstream label;
        for (const char *line : c.lines) label << line << "; ";
        for (int &entry : client().ps.inventory) entry = 0;
        int slot = 0;
        for (const char *name : c.held) client().ps.inventory[slot++] = ItemNumber(name);
        h().SetMouse(0, 0, 0);
        for (const char *line : c.lines) Run(line);
        ASSERT_TRUE(Open()) << label.str();
        EXPECT_EQ(OpenTypeName(), c.type) << label.str();
        EXPECT_EQ(CurrentName(), c.current) << label.str();
        EXPECT_EQ(Open()->openedByCommand, c.openedByCommand) << label.str();
        EXPECT_EQ(client().uiMouse, c.mouse) << label.str();
        EXPECT_EQ(Cursor(), c.cursor) << label.str();
        UI_CloseInventory();
        client().uiMouse = false;
        h().menuMouse = false;
    }
}

TEST_F(InventoryStateTest, WarpinvWithoutANameTellsTheUsage) {
    h().TakePrints();
    Run("warpinv");
    EXPECT_EQ(h().TakePrints(), "Usage: warpinv <slot_name>");
    Run("warpinv a b");
    EXPECT_EQ(h().TakePrints(), "Usage: warpinv <slot_name>");
    Run("warpinv items");
    EXPECT_EQ(h().TakePrints(), "");
}

TEST_F(InventoryStateTest, ClosesAfterFiveSecondsWithoutActivity) {
    HoldAll();
    Run("nextinv");
    h().Frame(4900);
    EXPECT_TRUE(Open());
    h().Frame(100);
    EXPECT_FALSE(Open());

    // A step restarts the five seconds.
    Run("nextinv");
    h().Frame(4000);
    Run("nextinv");
    EXPECT_EQ(CurrentName(), "Bow");
    h().Frame(4900);
    EXPECT_TRUE(Open());
    h().Frame(100);
    EXPECT_FALSE(Open());

    // A handled key adds five seconds to what is pending.
    Run("inventory");
    h().Frame(4900);
    EXPECT_TRUE(Open()->HandleKey('x', h().Time()));  // unbound, no item current: consumed
    h().Frame(5000);
    EXPECT_TRUE(Open());
    h().Frame(100);
    EXPECT_FALSE(Open());
}

TEST_F(InventoryStateTest, CinematicBitKeepsItClosedAndClosesItOnAKey) {
    client().ps.stats[UI_STAT_CINEMATIC] = 3;
    for (const char *line : {"inventory", "nextinv", "previnv", "warpinv weapons"}) {
        Run(line);
        EXPECT_FALSE(Open()) << line;
    }
    client().ps.stats[UI_STAT_CINEMATIC] = 2;  // bit 0 clear
    Run("nextinv");
    ASSERT_TRUE(Open());
    client().ps.stats[UI_STAT_CINEMATIC] = 1;
    EXPECT_FALSE(Open()->HandleKey(K_DOWNARROW, 0));
    EXPECT_FALSE(Open());
}

TEST_F(InventoryStateTest, SoundsOfEachKindAndEmptyNamesSilent) {
    Run("inventory");
    ASSERT_TRUE(Open());
    h().sounds.clear();
    for (int kind : {0, 1, 2, 3, -1}) Open()->PlaySound(kind);
    EXPECT_EQ(h().sounds, (std::vector<std::string>{"inv_select", "inv_reject", "inv_change"}));

    uiShownInventory.rejectSound = "";
    h().sounds.clear();
    Open()->PlaySound(1);
    EXPECT_TRUE(h().sounds.empty());

    // Opening another type and making an item current each sound the change.
    h().sounds.clear();
    Open()->OpenTypeAt(2);
    Column()->SetCurrentItem(Item("Key"), false);
    Column()->SetCurrentItem(Item("Key"), false);
    EXPECT_EQ(h().sounds, (std::vector<std::string>{"inv_change", "inv_change", "inv_change"}));
}

// A column that goes away (type switch or close) clears its item without a sound or a re-armed
// time-out.
TEST_F(InventoryStateTest, ClosingPlaysNothingAndLeavesNothingPending) {
    HoldAll();
    Run("nextinv");
    h().sounds.clear();
    Open()->OpenTypeAt(2);
    EXPECT_EQ(h().sounds, (std::vector<std::string>{"inv_change"}));
    Open()->NextItem();
    h().sounds.clear();
    EXPECT_TRUE(UI_CloseInventory());
    EXPECT_TRUE(h().sounds.empty());
    h().Frame(6000);
    EXPECT_TRUE(h().sounds.empty());
    EXPECT_FALSE(Open());
}

// Closing hands the focus back to the game view, whose activation closes the inventory in turn:
// the inventory being deleted is no longer open by then.
TEST_F(InventoryStateTest, ClosingWithTheGameViewBehind) {
    auto *view = new View3D;
    view->SetupFrame(nullptr, 0, 0, 640, 480, BORDER_NONE, "verdana-12");
    uiWindowManager.SetActiveWidget(view);
    for (bool byTimeOut : {false, true}) {
        HoldAll();
        Run("nextinv");
        ASSERT_EQ(uiWindowManager.ActiveWidget(), Open());
        if (byTimeOut)
            h().Frame(5000);
        else
            EXPECT_TRUE(UI_CloseInventory());
        EXPECT_FALSE(Open());
        EXPECT_EQ(uiWindowManager.ActiveWidget(), view) << byTimeOut;
    }
    // Taking the focus back closes an open inventory.
    Run("inventory");
    uiWindowManager.SetActiveWidget(view);
    EXPECT_FALSE(Open());
    delete view;
}

// The UI's teardown deletes the window manager's children whichever of the two columns is
// above the other.
TEST_F(InventoryStateTest, TeardownWithTheInventoryOpen) {
    for (bool raised : {false, true}) {
        HoldAll();
        Run("nextinv");
        ASSERT_TRUE(Column());
        if (raised) Open()->Raise();
        uiWindowManager.DestroyChildren();
        EXPECT_FALSE(Open()) << raised;
        h().Frame(6000);  // nothing left pending
        EXPECT_FALSE(Open());
    }
}

}  // namespace
}  // namespace gameui_test

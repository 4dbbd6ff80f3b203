// The inventory script: every line is one Event of an `invlistener` that fills the record, the
// type and the item being defined; the loop that reads the lines, and the checks that the whole
// record must pass before the inventory can show it.
#include "gameui/ui_inventory_script.h"

#include "uilib/ui_imports.h"
#include "uilib/ui_script.h"
#include "uilib/ui_window_manager.h"

#include <cstdint>
#include <cstring>
#include <string>

// clang-format off
Event EV_Inv_ChangeSound("inv_changesound", -1, "s", "sound", "Set the sound to play when the inventory changes items");
Event EV_Inv_SelectSound("inv_selectsound", -1, "s", "sound", "Set the sound to play when an inventory item is selected");
Event EV_Inv_RejectSound("inv_rejectsound", -1, "s", "sound", "Set the sound to play when an invalid inventory item is selected");
Event EV_Inv_Width("inv_width", -1, "i", "width", "Specifies the width of each of the main inv buttons");
Event EV_Inv_Height("inv_height", -1, "i", "height", "Specifies the height of each of the main inv buttons");
Event EV_Inv_VertOffset("inv_vert_offset", -1, "i", "offset", "Specifies the vertical offset from the top of the screen for the inventory");
Event EV_Inv_HorizOffset("inv_horiz_offset", -1, "i", "offset", "Specifies the horizontal offset from the right of the screen for the inventory");
Event EV_Inv_Align("inv_align", -1, "s", "side", "Specifies the side of the screen the inventory stands at (left or right)");
Event EV_Inv_Cascade("inv_cascade", -1, "s", "side", "Specifies the side which to cascade inventory items");
Event EV_Inv_Typedef("typedef", -1, "s", "type", "Specifies which class of item you're editing");
// A brace is looked up like any other keyword, so it needs its own line: "typedef weapon {" would
// give typedef two arguments and end the load with "bad arg count".
Event EV_Inv_OpenBrace("{", -1, nullptr, nullptr, "Open brace, useless");
Event EV_Inv_CloseBrace("}", -1, nullptr, nullptr, "Close brace, useless");
Event EV_Inv_ButtonShader("button_shader", -1, "s", "shader", "The shader for the class button");
Event EV_Inv_HoverShader("hover_shader", -1, "s", "shader", "The shader for the class button when hovering");
Event EV_Inv_SelShader("sel_shader", -1, "s", "shader", "The shader for the class button when selected");
Event EV_Inv_Bg("bg", -1, "s", "shader", "Shader for the background of the class submenu");
Event EV_Inv_BgTile("bg_tile", -1, nullptr, nullptr, "Specifies to tile the background of the class submenu");
// This and the five size keywords after it write to the current item once there is one, and before
// that to the defaults its type hands to new items.
Event EV_Inv_ItemWidth("width", -1, "i", "width", "The width of the current item, or default width of all items depending on context");
Event EV_Inv_ItemHeight("height", -1, "i", "height", "The height of the current item, or default height of all items depending on context");
Event EV_Inv_BarWidth("barwidth", -1, "i", "width", "The width of the current item's ammo bar or default width of all items bar's depending on context");
Event EV_Inv_BarHeight("barheight", -1, "i", "height", "The height of the current item's ammo bar or default height of all items bar's depending on context");
Event EV_Inv_BarOffsetX("baroffsetx", -1, "i", "offset", "The x offset used to calculate ammo bar");
Event EV_Inv_BarOffsetY("baroffsety", -1, "i", "offset", "The y offset used to calculate ammo bar");
Event EV_Inv_Item("item", -1, "s", "name", "The name of the current item");
Event EV_Inv_Ammo("ammo", -1, "s", "name", "The name of the current item's ammo");
Event EV_Inv_Equip("equip", -1, "sSSSSSSSSS", "way1 way2 way3 way4 way5 way6 way7 way8 way9 way10", "Which ways you can use this item");
Event EV_Inv_CheckAmmo("checkammo", -1, "b", "check", "Check if the weapon has ammo before using it");
Event EV_Inv_Command("command", -1, "s", "command", "Command to execute");
Event EV_Inv_Model("model", -1, "s", "model", "Which model this item is");
Event EV_Inv_Anim("anim", -1, "s", "anim", "Which anim this item uses");
Event EV_Inv_Scale("scale", -1, "f", "scale", "How much to scale the model");
Event EV_Inv_Angles("angles", -1, "v", "angles", "The orientation of the model");
Event EV_Inv_AngleDeltas("angledeltas", -1, "v", "deltas", "How to spin or bob the model");
Event EV_Inv_Move("move", -1, "s", "move", "How to move the model when selected.\n either bob or spin");
Event EV_Inv_RotateOffset("rotateoffset", -1, "v", "offset", "Offsets the origin of the model for rotation");
Event EV_Inv_Offset("offset", -1, "v", "offset", "Offsets the origin of the model for moving");
// The eight hud keywords mirror those from "model" to "offset": the same setters run, but on the
// item's hudView instead of its view.
Event EV_Inv_HudModel("hudmodel", -1, "s", "model", "Which model this item is");
Event EV_Inv_HudAnim("hudanim", -1, "s", "anim", "Which anim this item uses");
Event EV_Inv_HudScale("hudscale", -1, "f", "scale", "How much to scale the model");
Event EV_Inv_HudAngles("hudangles", -1, "v", "angles", "The orientation of the model");
Event EV_Inv_HudAngleDeltas("hudangledeltas", -1, "v", "deltas", "How to spin or bob the model");
Event EV_Inv_HudMove("hudmove", -1, "s", "move", "How to move the model when selected.\n either bob or spin");
Event EV_Inv_HudRotateOffset("hudrotateoffset", -1, "v", "offset", "Offsets the origin of the model for rotation");
Event EV_Inv_HudOffset("hudoffset", -1, "v", "offset", "Offsets the origin of the model for moving");
Event EV_Inv_ItemBgShader("bgshader", -1, "s", "shader", "Shader to draw on the background of the item widget");
Event EV_Inv_ItemBarShader("barshader", -1, "s", "shader", "Shader to draw on the background of the item widget to display ammo counts");
Event EV_Inv_ItemSelShader("selitem_shader", -1, "s", "shader", "The shader for an item that is currently selected in the class submenu");
Event EV_Inv_ItemSelOnTop("selitem_shaderontop", -1, nullptr, nullptr, "Whether the sel shader should be rendered after the model");
Event EV_Inv_ModelWindow("modelwindow", -1, "ffff", "x y width height", "Specifies the dimensions of the model window for the inventory in normalized coordinates");
// clang-format on

CLASS_DECLARATION(Listener, invlistener, nullptr){
    {&EV_Inv_ChangeSound, &invlistener::ChangeSound},
    {&EV_Inv_SelectSound, &invlistener::SelectSound},
    {&EV_Inv_RejectSound, &invlistener::RejectSound},
    {&EV_Inv_Width, &invlistener::Width},
    {&EV_Inv_Height, &invlistener::Height},
    {&EV_Inv_VertOffset, &invlistener::VertOffset},
    {&EV_Inv_HorizOffset, &invlistener::HorizOffset},
    {&EV_Inv_Align, &invlistener::Align},
    {&EV_Inv_Cascade, &invlistener::Cascade},
    {&EV_Inv_Typedef, &invlistener::Typedef},
    {&EV_Inv_OpenBrace, &invlistener::OpenBrace},
    {&EV_Inv_CloseBrace, &invlistener::CloseBrace},
    {&EV_Inv_ButtonShader, &invlistener::ButtonShader},
    {&EV_Inv_HoverShader, &invlistener::HoverShader},
    {&EV_Inv_SelShader, &invlistener::SelShader},
    {&EV_Inv_Bg, &invlistener::Bg},
    {&EV_Inv_BgTile, &invlistener::BgTile},
    {&EV_Inv_ItemWidth, &invlistener::ItemWidth},
    {&EV_Inv_ItemHeight, &invlistener::ItemHeight},
    {&EV_Inv_BarWidth, &invlistener::BarWidth},
    {&EV_Inv_BarHeight, &invlistener::BarHeight},
    {&EV_Inv_BarOffsetX, &invlistener::BarOffsetX},
    {&EV_Inv_BarOffsetY, &invlistener::BarOffsetY},
    {&EV_Inv_Item, &invlistener::Item},
    {&EV_Inv_Ammo, &invlistener::Ammo},
    {&EV_Inv_Equip, &invlistener::Equip},
    {&EV_Inv_CheckAmmo, &invlistener::CheckAmmo},
    {&EV_Inv_Command, &invlistener::Command},
    {&EV_Inv_Model, &invlistener::Model},
    {&EV_Inv_Anim, &invlistener::Anim},
    {&EV_Inv_Scale, &invlistener::Scale},
    {&EV_Inv_Angles, &invlistener::Angles},
    {&EV_Inv_AngleDeltas, &invlistener::AngleDeltas},
    {&EV_Inv_Move, &invlistener::Move},
    {&EV_Inv_RotateOffset, &invlistener::RotateOffset},
    {&EV_Inv_Offset, &invlistener::Offset},
    {&EV_Inv_HudModel, &invlistener::HudModel},
    {&EV_Inv_HudAnim, &invlistener::HudAnim},
    {&EV_Inv_HudScale, &invlistener::HudScale},
    {&EV_Inv_HudAngles, &invlistener::HudAngles},
    {&EV_Inv_HudAngleDeltas, &invlistener::HudAngleDeltas},
    {&EV_Inv_HudMove, &invlistener::HudMove},
    {&EV_Inv_HudRotateOffset, &invlistener::HudRotateOffset},
    {&EV_Inv_HudOffset, &invlistener::HudOffset},
    {&EV_Inv_ItemBgShader, &invlistener::ItemBgShader},
    {&EV_Inv_ItemBarShader, &invlistener::ItemBarShader},
    {&EV_Inv_ItemSelShader, &invlistener::ItemSelShader},
    {&EV_Inv_ItemSelOnTop, &invlistener::ItemSelOnTop},
    {&EV_Inv_ModelWindow, &invlistener::ModelWindow},
    // A script line must not reach the two Events every Listener answers: "immediateremove"
    // would delete the reader in the middle of its own loop.
    {&EV_Listener_DeleteSelf, nullptr},
    {&EV_Listener_Remove, nullptr},
    {nullptr, nullptr},
};

namespace {
// The pointer is stored, not the characters, and is read after the throwing handler has been
// unwound, so pass only string literals.
[[noreturn]] void Fail(const char *text) { throw InventoryScriptError{text}; }

// Reads argument 1 without testing that it exists; callers run NeedOneArgument first.
UIShaderRef *Shader(Event *ev) { return uiWindowManager.FindOrLoadShader(ev->GetString(1).c_str()); }

// The flag of one equip word; the words are compared with case.
int EquipFlag(const str &word) {
    static const struct {
        const char *word;
        int flag;
    } words[] = {
        {"left", EQUIP_LEFT}, {"right", EQUIP_RIGHT}, {"dual", EQUIP_DUAL}, {"use", EQUIP_USE}, {"none", EQUIP_NONE},
    };
    for (const auto &w : words)
        if (word == w.word) return w.flag;
    // 0 stands for an unknown word, so every flag in the table, EQUIP_NONE included, has to be
    // non-zero or Equip would reject its word.
    return 0;
}
}  // namespace

// [SECTION] context tests

void invlistener::NeedOneArgument(Event *ev) {
    // The count leaves out the keyword itself: for "width 64" NumArgs is 1 and the value is
    // argument 1.
    if (ev->NumArgs() != 1) Fail("bad arg count");
}

// Throws until the first typedef line has been read; after that the latest type stays current,
// since a closing brace does not end it.
InventoryType &invlistener::NeedType() {
    if (!currentType) Fail("no current type");
    return *currentType;
}

// Throws between a typedef line and that type's first item, because Typedef sets currentItem back
// to null.
InventoryItem &invlistener::NeedItem() {
    if (!currentItem) Fail("no current item");
    return *currentItem;
}

// The count is tested before the item, so a line that fails both tests is reported as "bad arg
// count". The setters called with the result rely on this and read argument 1 untested.
ItemModelView &invlistener::CurrentView(Event *ev, bool hud) {
    NeedOneArgument(ev);
    InventoryItem &item = NeedItem();
    return hud ? item.hudView : item.view;
}

// [SECTION] the inventory as a whole

void invlistener::ChangeSound(Event *ev) {
    // The keywords of this section need no type or item and write straight to the record, so they
    // may stand anywhere in the script, and a repeated line replaces the earlier value.
    NeedOneArgument(ev);
    config->changeSound = ev->GetString(1);
}

void invlistener::SelectSound(Event *ev) {
    NeedOneArgument(ev);
    config->selectSound = ev->GetString(1);
}

void invlistener::RejectSound(Event *ev) {
    NeedOneArgument(ev);
    config->rejectSound = ev->GetString(1);
}

void invlistener::Width(Event *ev) {
    NeedOneArgument(ev);
    config->typeWidth = ev->GetInteger(1);
}

void invlistener::Height(Event *ev) {
    NeedOneArgument(ev);
    config->typeHeight = ev->GetInteger(1);
}

void invlistener::VertOffset(Event *ev) {
    NeedOneArgument(ev);
    config->vertOffset = ev->GetInteger(1);
}

void invlistener::HorizOffset(Event *ev) {
    NeedOneArgument(ev);
    config->horizOffset = ev->GetInteger(1);
}

void invlistener::Align(Event *ev) {
    NeedOneArgument(ev);
    str side = ev->GetString(1);
    // icmp ignores case and gives 0 on a match. UI_DoInventory treats any value but 1 as right:
    // with offset -10, screen width 640 and button width 64 the inventory starts at x = -10 + 640
    // - 64 = 566. An unknown side only warns and keeps the value held so far; it does not end the
    // load.
    if (!side.icmp("left"))
        config->align = 1;
    else if (!side.icmp("right"))
        config->align = 2;
    else
        ReportWarning("invlistener::Align", "Invalid align side '%s'\n", side.c_str());
}

void invlistener::Cascade(Event *ev) {
    NeedOneArgument(ev);
    str side = ev->GetString(1);
    // With 1, OpenType shifts the item list by the inventory's own width, so that it starts at the
    // right edge of the buttons; with 0 it starts at their left edge. As in Align, an unknown side
    // warns and changes nothing.
    if (!side.icmp("left"))
        config->cascade = 0;
    else if (!side.icmp("right"))
        config->cascade = 1;
    else
        ReportWarning("invlistener::Cascade", "Invalid cascade side '%s'\n", side.c_str());
}

// [SECTION] types

void invlistener::Typedef(Event *ev) {
    NeedOneArgument(ev);
    auto *type = new InventoryType;
    type->name = ev->GetString(1);
    // Appended before its other lines are read, so that if one of them fails, the half-read type
    // is already in the record when ClearTypes runs.
    config->types.Append(type);
    currentType = type;
    // Without this reset, size lines ahead of the new type's first item would change the last item
    // of the previous type instead of the defaults.
    currentItem = nullptr;
    // Defaults belong to one type. An item whose type gives no width or height, and which sets
    // none itself, keeps 0 and is refused by CheckItem.
    defaultWidth = defaultHeight = 0;
    defaultBarWidth = defaultBarHeight = 0;
    defaultBarOffsetX = defaultBarOffsetY = 0;
}

// Nesting is not tracked: the braces only have to be known keywords, since a line starting with an
// unknown one ends the load.
void invlistener::OpenBrace(Event *) {}

// Leaves currentType and currentItem alone, so a size line after an item's closing brace still
// changes that item.
void invlistener::CloseBrace(Event *) {}

void invlistener::ButtonShader(Event *ev) {
    NeedOneArgument(ev);
    // CheckRecord demands the button, hover and selected shaders of every type, while the
    // background shader may stay unset.
    NeedType().buttonShader = Shader(ev);
}

void invlistener::HoverShader(Event *ev) {
    NeedOneArgument(ev);
    NeedType().hoverShader = Shader(ev);
}

void invlistener::SelShader(Event *ev) {
    NeedOneArgument(ev);
    NeedType().selShader = Shader(ev);
}

void invlistener::Bg(Event *ev) {
    NeedOneArgument(ev);
    NeedType().bgShader = Shader(ev);
}

void invlistener::BgTile(Event *ev) {
    NeedOneArgument(ev);
    InventoryType &type = NeedType();
    type.bgShader = Shader(ev);
    type.bgTile = true;
}

// [SECTION] item sizes

void invlistener::SetSize(Event *ev, int InventoryItem::*field, int &fallback) {
    // The member pointer names which field of the item to set, and fallback is the matching
    // default. With "width 64" before the first item and "width 32" inside it, that item gets 32
    // and the next one starts at 64 again, because the second line never touches the default.
    NeedOneArgument(ev);
    int value = ev->GetInteger(1);
    if (currentItem)
        currentItem->*field = value;
    else
        fallback = value;
}

// Each of these six pairs a field with the default that Item copies into the same field; a new
// size keyword needs both, plus a reset in Typedef.
void invlistener::ItemWidth(Event *ev) { SetSize(ev, &InventoryItem::width, defaultWidth); }
void invlistener::ItemHeight(Event *ev) { SetSize(ev, &InventoryItem::height, defaultHeight); }
void invlistener::BarWidth(Event *ev) { SetSize(ev, &InventoryItem::barWidth, defaultBarWidth); }
void invlistener::BarHeight(Event *ev) { SetSize(ev, &InventoryItem::barHeight, defaultBarHeight); }
void invlistener::BarOffsetX(Event *ev) { SetSize(ev, &InventoryItem::barOffsetX, defaultBarOffsetX); }
void invlistener::BarOffsetY(Event *ev) { SetSize(ev, &InventoryItem::barOffsetY, defaultBarOffsetY); }

// [SECTION] items

void invlistener::Item(Event *ev) {
    NeedOneArgument(ev);
    // Tested before the allocation, so an item line outside any type throws with nothing yet
    // created.
    InventoryType &type = NeedType();
    auto *item = new InventoryItem;
    item->name = ev->GetString(1);
    // The defaults are copied at this moment; they can only be set before the type's first item,
    // as later size lines go to the current item.
    item->width = defaultWidth;
    item->height = defaultHeight;
    item->barWidth = defaultBarWidth;
    item->barHeight = defaultBarHeight;
    item->barOffsetX = defaultBarOffsetX;
    item->barOffsetY = defaultBarOffsetY;
    // An item without an equip line can therefore be used and passes the equip test in CheckItem.
    item->equip = EQUIP_USE;
    // From here the item is reached through its type; currentItem is only a second pointer to it
    // for the lines that follow.
    type.AddItem(item);
    currentItem = item;
}

void invlistener::Ammo(Event *ev) {
    NeedOneArgument(ev);
    NeedItem().ammo = ev->GetString(1);
}

void invlistener::Equip(Event *ev) {
    InventoryItem &item = NeedItem();
    if (ev->NumArgs() < 1) Fail("equip needs one or more args");
    // Clears the EQUIP_USE that Item set, and the words of any earlier equip line, so "equip left
    // right" gives exactly EQUIP_LEFT | EQUIP_RIGHT.
    item.equip = 0;
    for (int i = 1; i <= ev->NumArgs(); i++) {
        int flag = EquipFlag(ev->GetString(i));
        // One unknown word ends the whole load, even when the words before it were good.
        if (!flag) Fail("bad equip arguments");
        item.equip |= flag;
    }
}

void invlistener::CheckAmmo(Event *ev) {
    // No count test: without an argument the Event reports the missing index and reads 0.
    NeedItem().checkAmmo = ev->GetInteger(1) != 0;
}

void invlistener::Command(Event *ev) {
    InventoryItem &item = NeedItem();
    if (ev->NumArgs() < 1) Fail("command needs one or more args");
    // Only the first argument is kept, so a command of several words has to arrive as a single
    // token.
    item.command = ev->GetString(1);
}

void invlistener::SetMove(Event *ev, ItemModelView &view) {
    // CurrentView has already tested the count. Unlike Align, these words are compared with case,
    // and an unknown one ends the load instead of warning.
    str word = ev->GetString(1);
    if (word == "bob")
        view.move = 1;
    else if (word == "spin")
        view.move = 2;
    else
        Fail("bad move arguments");
}

void invlistener::ItemBgShader(Event *ev) {
    NeedOneArgument(ev);
    // CheckItem does not ask for any of the three item shaders, so an item may leave them unset.
    NeedItem().bgShader = Shader(ev);
}

void invlistener::ItemBarShader(Event *ev) {
    NeedOneArgument(ev);
    NeedItem().barShader = Shader(ev);
}

void invlistener::ItemSelShader(Event *ev) {
    NeedOneArgument(ev);
    NeedItem().selShader = Shader(ev);
}

// A bare keyword: its presence sets the flag, arguments after it are ignored, and no line turns it
// off again.
void invlistener::ItemSelOnTop(Event *) { NeedItem().selOnTop = true; }

void invlistener::ModelWindow(Event *ev) {
    if (ev->NumArgs() != 4) Fail("ModelWindow: bad arg count");
    InventoryItem &item = NeedItem();
    // Event arguments count from 1 and the array from 0, hence i + 1: x, y, width and height land
    // in elements 0 to 3.
    for (int i = 0; i < 4; i++) item.modelWindow[i] = ev->GetFloat(i + 1);
}

// [SECTION] the reading loop and the checks after it

namespace {
// The first failed check of one item, or null.
const char *CheckItem(InventoryItem &item) {
    if (item.equip == 0) return "no equip types";
    // The sizes are final only now, whether they came from the item's own lines or from the type's
    // defaults; 0 means neither gave one.
    if (item.width == 0 || item.height == 0) return "bad item width/height";
    if (item.view.model.length() == 0) return "no model";
    // This check also completes the item: without a hudmodel line the hud view shows the ordinary
    // model. Only the model is copied, so scale, angles and the rest of hudView stay as they were.
    // It must follow the model test, which ensures there is a name to copy.
    if (item.hudView.model.length() == 0) item.hudView.model = item.view.model;
    if (item.name.length() == 0) return "no name";
    return nullptr;
}

// The first failed check of the record as a composed text ("type X: item Y: text"); empty when
// the record passes.
std::string CheckRecord(InventoryConfig &config) {
    // These two tests concern the whole record, so their texts carry no "type" prefix.
    if (config.typeWidth == 0 || config.typeHeight == 0) return "type width/height not specified";
    if (config.types.NumObjects() == 0) return "no inventory types specified";
    // These containers count from 1, so the loops run up to and including NumObjects.
    for (int i = 1; i <= config.types.NumObjects(); i++) {
        InventoryType &type = *config.types.ObjectAt(i);
        std::string error;
        if (!type.hoverShader)
            error = "no hover shader";
        else if (!type.selShader)
            error = "no selected shader";
        else if (!type.buttonShader)
            error = "no button shader";
        else if (type.name.length() == 0)
            error = "no name";
        else if (type.items.NumObjects() == 0)
            error = "no items";
        // Entered only if the type itself passed, and left at the first bad item, so a single
        // fault is reported per load.
        for (int j = 1; error.empty() && j <= type.items.NumObjects(); j++) {
            InventoryItem &item = *type.items.ObjectAt(j);
            // An item "colt" without a model in type "pistol" gives "item colt: no model" here and
            // "type pistol: item colt: no model" below.
            if (const char *text = CheckItem(item)) error = std::string("item ") + item.name.c_str() + ": " + text;
        }
        if (!error.empty()) return std::string("type ") + type.name.c_str() + ": " + error;
    }
    return "";
}
}  // namespace

namespace {
// The keyword Events of the reader: the rows of its own response table (its superclass's rows are
// hidden), so a name is found here exactly when the listener's ValidEvent answers it. Event names
// compare without case. The table is open-addressed and hashed over the length and three bytes
// of the name (first, middle, last), folded to lower case: a script line then costs a length,
// one multiply and, almost always, one comparison, where the event registry searches every Event
// name of the program.
class KeywordTable {
public:
    KeywordTable() {
        // The list ends at the row with a null Event. Rows with a null handler are skipped, which
        // is how "immediateremove" becomes an invalid token in a script.
        for (const ResponseEntry *row = invlistener::responses; row->event; row++)
            if (row->handler) Insert(row->event);
    }

    const Event *Find(const char *keyword) const {
        const size_t length = std::strlen(keyword);
        // Starts at the hashed slot and steps forward, wrapping from 127 to 0. The loop has no
        // other bound: it ends because the table always keeps free slots.
        for (uint32_t i = Hash(keyword, length);; i = (i + 1) & kMask) {
            const Slot &slot = slots[i];
            // A free slot proves the name absent, because Insert would have used it and nothing is
            // ever removed.
            if (!slot.event) return nullptr;
            // Comparing the lengths first keeps Same from reading past the end of the shorter
            // name.
            if (slot.length == length && Same(slot.name, keyword, length)) return slot.event;
        }
    }

private:
    static constexpr uint32_t kBits = 7;
    static constexpr uint32_t kSize = 1u << kBits;  // over twice the 49 keywords
    // Works as a wrap-around only while kSize is a power of two.
    static constexpr uint32_t kMask = kSize - 1;

    // The name is borrowed from the Event, not copied; a null event marks the slot as free.
    struct Slot {
        const char *name = nullptr;
        size_t length = 0;
        const Event *event = nullptr;
    };

    // Folds only A to Z. The unsigned result matters to Hash: a negative char would spread its
    // sign bits over the other bytes of the key.
    static unsigned char Fold(char c) {
        return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    // Names as registered are mostly written as scripts write them: the exact compare first.
    static bool Same(const char *a, const char *b, size_t length) {
        if (std::memcmp(a, b, length) == 0) return true;
        for (size_t i = 0; i < length; i++)
            if (Fold(a[i]) != Fold(b[i])) return false;
        return true;
    }
    static uint32_t Hash(const char *name, size_t length) {
        // Without this test an empty name would read the character before its start.
        if (length == 0) return 0;
        // For "item" the bytes are length 4, 'i', 'e' (index 4 / 2 = 2) and 'm', which makes
        // 0x6D656904. A one-character name such as "{" uses that character three times. Names with
        // equal keys are told apart by Same.
        uint32_t key = static_cast<uint32_t>(length) | uint32_t(Fold(name[0])) << 8 |
                       uint32_t(Fold(name[length / 2])) << 16 | uint32_t(Fold(name[length - 1])) << 24;
        // The shift by 32 - 7 = 25 leaves seven bits, so the result is a slot from 0 to 127.
        return (key * 2654435761u) >> (32 - kBits);  // Fibonacci hashing: the top bits
    }
    void Insert(const Event *ev) {
        const char *name = ev->NameOrNull();
        const size_t length = std::strlen(name);
        uint32_t i = Hash(name, length);
        while (slots[i].event) i = (i + 1) & kMask;
        // Duplicates are not looked for: of two rows with the same name, the earlier one lies
        // first on the probe path and is the one Find returns.
        slots[i] = {name, length, ev};
    }

    Slot slots[kSize];
};

// The Event a keyword names when the reader answers it, else null.
const Event *KeywordEvent(const char *keyword) {
    static const KeywordTable table;  // built at the first script, after every Event registered
    return table.Find(keyword);
}
}  // namespace

bool UI_ParseInventoryScript(invlistener *listener, Script *script) {
    // The listener's constructor accepts a null record, but this function needs a real one.
    InventoryConfig &config = *listener->config;
    const char *error = nullptr;
    try {
        // With true the script looks beyond the end of the line for the next keyword; with false,
        // below, it stops there. That is what makes one line one Event.
        while (script->HasMoreTokens(true)) {
            const Event *keyword = KeywordEvent(script->NextToken(true));
            // Thrown inside the try block, so an unknown keyword is reported with its line number
            // just like an error from a handler.
            if (!keyword) Fail("invalid token");
            // A fresh copy for each line, since the arguments are appended to it and the
            // registered Event must stay without them.
            Event *ev = new Event(*keyword);
            while (script->HasMoreTokens(false)) ev->AppendString(script->NextToken(false));
            // The handler has to run within this call: its InventoryScriptError is caught only by
            // the block around this loop.
            listener->ProcessEvent(ev);
        }
    } catch (const InventoryScriptError &e) {
        error = e.text;
    }
    if (error) {
        uiImports.Com_Print("inv: error on line %d: %s\n", script->CurrentLine(), error);
        // The listener's currentType and currentItem are not reset here, so use a new listener for
        // each script.
        config.ClearTypes();
        return false;
    }
    // Done after the last line because a type's or item's keywords may come in any order; no
    // single line is to blame, so the message has no line number.
    std::string failed = CheckRecord(config);
    if (!failed.empty()) {
        uiImports.Com_Print("inv: error after load: %s\n", failed.c_str());
        config.ClearTypes();
        return false;
    }
    return true;
}

bool UI_LoadInventoryFile(const char *fileName, InventoryConfig &config) {
    uiImports.Com_Print("Loading inventory...\n");
    // Typedef appends to the list, so without this a second load would add its types to the old
    // ones.
    config.ClearTypes();
    invlistener listener(&config);
    Script script;
    // A missing or malformed script must not stop start-up: the tokenizer's errors come back
    // as values here and are printed like a definition error, leaving the record without types.
    script.SetReportErrors(true);
    try {
        script.LoadFile(fileName ? fileName : "");
        // The parser has already printed its own errors when it returns false. Tokenizer errors
        // pass through it, as it catches only InventoryScriptError, and arrive at the handler
        // below.
        return UI_ParseInventoryScript(&listener, &script);
    } catch (const ScriptError &e) {
        // Copied so that trailing newlines can be cut off; the print format adds its own.
        std::string text = e.message;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        uiImports.Com_Print("inv: error on line %d: %s\n", script.CurrentLine(), text.c_str());
        config.ClearTypes();
        return false;
    } catch (...) {
        // Any other error leaves a record without half-read types all the same.
        config.ClearTypes();
        // Passes the same exception on to the caller: only script errors are turned into a false
        // result.
        throw;
    }
}

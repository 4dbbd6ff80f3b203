// The inventory script reader: `invlistener`, a short-lived Listener whose 49 Events fill an
// InventoryConfig (one Event a script line), and the loop that reads a script into it and checks
// the result.
#pragma once

#include "gameui/ui_inventory_config.h"
#include "object/listener.h"

class Script;

// A definition error a keyword's handler raises: one of the fixed texts ("bad arg count", ...).
// Only the reading loop catches it; tokenizer and engine errors are other types and pass it.
struct InventoryScriptError {
    const char *text;
};

class invlistener : public Listener {
    CLASS_PROTOTYPE(invlistener);

public:
    explicit invlistener(InventoryConfig *record = nullptr) : config(record) {}

    // [SECTION] the inventory as a whole
    void ChangeSound(Event *ev);
    void SelectSound(Event *ev);
    void RejectSound(Event *ev);
    void Width(Event *ev);
    void Height(Event *ev);
    void VertOffset(Event *ev);
    void HorizOffset(Event *ev);
    void Align(Event *ev);
    void Cascade(Event *ev);

    // [SECTION] types
    void Typedef(Event *ev);
    void OpenBrace(Event *ev);
    void CloseBrace(Event *ev);
    void ButtonShader(Event *ev);
    void HoverShader(Event *ev);
    void SelShader(Event *ev);
    void Bg(Event *ev);
    void BgTile(Event *ev);

    // [SECTION] item sizes: the current item's, or the type's defaults before its first item
    void ItemWidth(Event *ev);
    void ItemHeight(Event *ev);
    void BarWidth(Event *ev);
    void BarHeight(Event *ev);
    void BarOffsetX(Event *ev);
    void BarOffsetY(Event *ev);

    // [SECTION] items
    void Item(Event *ev);
    void Ammo(Event *ev);
    void Equip(Event *ev);
    void CheckAmmo(Event *ev);
    void Command(Event *ev);
    void Model(Event *ev) { SetModel(ev, CurrentView(ev, false)); }
    void Anim(Event *ev) { SetAnim(ev, CurrentView(ev, false)); }
    void Scale(Event *ev) { SetScale(ev, CurrentView(ev, false)); }
    void Angles(Event *ev) { SetVector(ev, CurrentView(ev, false).angles); }
    void AngleDeltas(Event *ev) { SetVector(ev, CurrentView(ev, false).angleDeltas); }
    void Move(Event *ev) { SetMove(ev, CurrentView(ev, false)); }
    void RotateOffset(Event *ev) { SetVector(ev, CurrentView(ev, false).rotateOffset); }
    void Offset(Event *ev) { SetVector(ev, CurrentView(ev, false).offset); }
    void HudModel(Event *ev) { SetModel(ev, CurrentView(ev, true)); }
    void HudAnim(Event *ev) { SetAnim(ev, CurrentView(ev, true)); }
    void HudScale(Event *ev) { SetScale(ev, CurrentView(ev, true)); }
    void HudAngles(Event *ev) { SetVector(ev, CurrentView(ev, true).angles); }
    void HudAngleDeltas(Event *ev) { SetVector(ev, CurrentView(ev, true).angleDeltas); }
    void HudMove(Event *ev) { SetMove(ev, CurrentView(ev, true)); }
    void HudRotateOffset(Event *ev) { SetVector(ev, CurrentView(ev, true).rotateOffset); }
    void HudOffset(Event *ev) { SetVector(ev, CurrentView(ev, true).offset); }
    void ItemBgShader(Event *ev);
    void ItemBarShader(Event *ev);
    void ItemSelShader(Event *ev);
    void ItemSelOnTop(Event *ev);
    void ModelWindow(Event *ev);

    InventoryConfig *config;
    InventoryType *currentType = nullptr;
    InventoryItem *currentItem = nullptr;
    int defaultWidth = 0, defaultHeight = 0;
    int defaultBarWidth = 0, defaultBarHeight = 0;
    int defaultBarOffsetX = 0, defaultBarOffsetY = 0;

private:
    // The context tests; each raises its fixed text.
    static void NeedOneArgument(Event *ev);
    InventoryType &NeedType();
    InventoryItem &NeedItem();
    // The view a model keyword sets on the current item after its count and item tests.
    ItemModelView &CurrentView(Event *ev, bool hud);
    // An item number keyword: the current item's field, else the type's default.
    void SetSize(Event *ev, int InventoryItem::*field, int &fallback);
    static void SetModel(Event *ev, ItemModelView &view) { view.model = ev->GetString(1); }
    static void SetAnim(Event *ev, ItemModelView &view) { view.anim = ev->GetString(1); }
    static void SetScale(Event *ev, ItemModelView &view) { view.scale = ev->GetFloat(1); }
    static void SetVector(Event *ev, vec3_t out) { ev->GetVector(1, out); }
    static void SetMove(Event *ev, ItemModelView &view);
};

// The reading loop over a loaded script, then the checks of the whole record. A definition error
// prints "inv: error on line %d: %s\n", a failed check "inv: error after load: %s\n"; either
// clears the record's types and gives false. Tokenizer errors are not caught here.
bool UI_ParseInventoryScript(invlistener *listener, Script *script);

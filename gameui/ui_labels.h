// UIOxilLabel: the HUD's label. Layouts ask for "Label" and get this class, which without any
// settings of its own is a plain UILabel. Its settings make it show, from the current player
// state on every draw, a stat as a number or as a bar (with a flash picture after each change),
// the name of an item the player holds, or the HUD model of the item in a hand.
#pragma once

#include "gameui/ui_inventory_config.h"
#include "uilib/ui_label.h"

extern Event EV_OxilLabel_PlayerStat;
extern Event EV_OxilLabel_MaxPlayerStat;
extern Event EV_OxilLabel_ItemStat;
extern Event EV_OxilLabel_InvModelRender;
extern Event EV_OxilLabel_StatBar;
extern Event EV_OxilLabel_StatBarShader;
extern Event EV_OxilLabel_StatBarTileShader;
extern Event EV_OxilLabel_StatBarShaderFlash;
extern Event EV_OxilLabel_StatBarTileShaderFlash;

class UIOxilLabel : public UILabel {
    CLASS_PROTOTYPE(UIOxilLabel);

public:
    enum : int { BAR_NONE = 0, BAR_HORIZONTAL = 1, BAR_VERTICAL = 2 };

    UIOxilLabel() = default;
    ~UIOxilLabel() override = default;

    void DrawContent() override;
    // The bar filled to the fraction (0..1), and the flash picture over it after a change.
    void DrawStatBar(float fraction);
    // The bar's fraction for a stat value: over the maximum stat when one is set, else over the
    // range's width barMax - barMin; held to 0..1.
    float BarFraction(float value) const;

    void OnPlayerStat(Event *ev);
    void OnMaxPlayerStat(Event *ev);
    void OnItemStat(Event *ev);
    void OnInvModelRender(Event *ev);
    void OnStatBar(Event *ev);
    void OnStatBarShader(Event *ev);
    void OnStatBarTileShader(Event *ev);
    void OnStatBarShaderFlash(Event *ev);
    void OnStatBarTileShaderFlash(Event *ev);

    WatchRef<InventoryItem> item;
    int playerStat = -1;
    int maxPlayerStat = -1;
    int itemStat = -1;
    int handIndex = -1;
    int barOrientation = BAR_NONE;
    float barMin = -1;
    float barMax = -1;
    // Below 0 until the bar is first drawn: the first fraction shown starts no flash.
    float lastFraction = -1;
    // UI time (ms) the fraction last changed, once it has.
    bool flashed = false;
    int flashStart = 0;
    UIShaderRef *barShader = nullptr;
    UIShaderRef *flashShader = nullptr;

private:
    // A layout's index into the player state's 32-entry arrays, or -1 for none; anything else
    // is refused with a warning and the setting stays as it was.
    void SetIndex(int &field, Event *ev, const char *keyword);
    void DrawHandModel();
};

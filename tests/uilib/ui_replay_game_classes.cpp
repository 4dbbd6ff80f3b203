// Stand-ins, for the replay tool, of the game's own widget classes that the demo's layouts name:
// its stat label (the game maps "Label" to it, and the harness does the same once the class
// exists) and its saved-game list. They draw as the library's label and list control and take
// their layout settings without acting on them, so that the demo's layouts read here as the game
// reads them, without a message.
#include "uilib/ui_label.h"
#include "uilib/ui_list_ctrl.h"

namespace {

Event EV_ReplayStat_PlayerStat("playerstat", -1, "i", "playerstatValue", "set playerstat for layout\n");
Event EV_ReplayStat_MaxPlayerStat("maxplayerstat", -1, "i", "maxPlayerstatValue", "set the stat of the maximum");
Event EV_ReplayStat_ItemStat("itemstat", -1, "i", "itemstatValue", "set itemstat for layout\n");
Event EV_ReplayStat_InvModelRender("invmodelrender", -1, "i", "handindex", "set the hand index of a model");
Event EV_ReplayStat_StatBar("statbar", -1, "s", "orientation", "present the stat as a bar");
Event EV_ReplayStat_BarShader("statbar_shader", -1, "s", "shader", "set the shader for this statbar");
Event EV_ReplayStat_BarTileShader("statbar_tileshader", -1, "s", "shader", "set the tile shader for this statbar");
Event EV_ReplayStat_FlashShader("statbar_shader_flash", -1, "s", "shader", "set the flash shader for this statbar");
Event EV_ReplayStat_FlashTileShader("statbar_tileshader_flash", -1, "s", "shader",
                                    "set the flash tile shader for this statbar");

}  // namespace

class UIOxilLabel : public UILabel {
    CLASS_PROTOTYPE(UIOxilLabel);

public:
    void Ignore(Event *) {}
};

CLASS_DECLARATION(UILabel, UIOxilLabel, nullptr){
    {&EV_ReplayStat_PlayerStat, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_MaxPlayerStat, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_ItemStat, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_InvModelRender, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_StatBar, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_BarShader, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_BarTileShader, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_FlashShader, &UIOxilLabel::Ignore},
    {&EV_ReplayStat_FlashTileShader, &UIOxilLabel::Ignore},
    {nullptr, nullptr},
};

class UIOXILLoadGameClass : public UIListCtrl {
    CLASS_PROTOTYPE(UIOXILLoadGameClass);
};

CLASS_DECLARATION(UIListCtrl, UIOXILLoadGameClass, nullptr){
    {nullptr, nullptr},
};

// ToggleCVar: flips its console variable between 0 and 1 when its linked button sends
// "button_pressed".
#include "uilib/ui_toggle_cvar.h"

#include "uilib/ui_button.h"
#include "uilib/ui_glue.h"

// Turns a button's press signal into a cvar flip; SetButton moves the link and OnButtonPressed
// does the flip.
CLASS_DECLARATION(USignal, ToggleCVar, nullptr){
    {&EV_Button_Pressed, &ToggleCVar::OnButtonPressed},
    {nullptr, nullptr},
};

ToggleCVar::ToggleCVar(UIWidget *widget, const char *name) {
    SetButton(widget);
    if (name) cvarName = name;
}

void ToggleCVar::SetButton(UIWidget *widget) {
    // Without this the old button would go on flipping the cvar.
    if (UIWidget *old = button.Get()) old->Unlink(this, EV_Button_Pressed);
    button = widget;
    if (widget) widget->Link(this, EV_Button_Pressed, EV_Button_Pressed);
}

void ToggleCVar::OnButtonPressed(Event *) {
    if (!cvarName.length()) return;
    // A nonzero value counts as on: 5 becomes 0, then 1.
    UI_SetCvarInteger(cvarName, UI_CvarInteger(cvarName, 0) == 0 ? 1 : 0);
}

// ToggleCVar: a signal receiver that flips a console variable between 0 and 1 whenever the
// button it is linked to is pressed.
#pragma once

#include "uilib/ui_widget.h"

class ToggleCVar : public USignal {
    CLASS_PROTOTYPE(ToggleCVar);

public:
    ToggleCVar() = default;
    ToggleCVar(UIWidget *button, const char *cvarName);

    // Unlinks from the old button's "button_pressed" and links to the new one (may be none).
    void SetButton(UIWidget *button);
    void SetCvar(const char *name) { cvarName = name; }
    UIWidget *Button() const { return button.Get(); }

    void OnButtonPressed(Event *ev);

    str cvarName;
    WatchRef<UIWidget> button;  // not owned; clears itself when the button dies
};

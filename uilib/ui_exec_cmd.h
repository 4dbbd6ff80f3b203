// ExecCmd: a signal receiver that queues a command line whenever the button it is linked to is
// pressed.
#pragma once

#include "uilib/ui_widget.h"

class ExecCmd : public USignal {
    CLASS_PROTOTYPE(ExecCmd);

public:
    ExecCmd() = default;
    ExecCmd(UIWidget *button, const char *commandText);

    // Unlinks from the old button's "button_pressed" and links to the new one (may be none).
    void SetButton(UIWidget *button);
    void SetCommand(const char *text) { command = text ? text : ""; }
    UIWidget *Button() const { return button.Get(); }

    void OnButtonPressed(Event *ev);

    WatchRef<UIWidget> button;  // not owned; clears itself when the button dies
    str command;
};

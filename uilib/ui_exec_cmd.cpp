// ExecCmd: queues its command line when its linked button sends "button_pressed".
#include "uilib/ui_exec_cmd.h"

#include "uilib/ui_button.h"

// Queues a command line when the linked button is pressed; relinking drops the old link first, so
// an earlier button no longer triggers it, and an empty command queues nothing.
CLASS_DECLARATION(USignal, ExecCmd, nullptr){
    {&EV_Button_Pressed, &ExecCmd::OnButtonPressed},
    {nullptr, nullptr},
};

ExecCmd::ExecCmd(UIWidget *widget, const char *commandText) {
    SetButton(widget);
    SetCommand(commandText);
}

void ExecCmd::SetButton(UIWidget *widget) {
    if (UIWidget *old = button.Get()) old->Unlink(this, EV_Button_Pressed);
    button = widget;
    if (widget) widget->Link(this, EV_Button_Pressed, EV_Button_Pressed);
}

void ExecCmd::OnButtonPressed(Event *) {
    if (command.length()) uiImports.Cbuf_AddText(command + "\n");
}

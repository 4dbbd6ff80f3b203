// UICheckBox: a small box bound to a console variable, toggled by a click or the space bar, with
// optional commands and pictures for its two states.
#pragma once

#include "uilib/ui_widget.h"

extern Event EV_CheckBox_CheckedCommand;
extern Event EV_CheckBox_UncheckedCommand;
extern Event EV_CheckBox_CheckedShader;
extern Event EV_CheckBox_UncheckedShader;

class UICheckBox : public UIWidget {
    CLASS_PROTOTYPE(UICheckBox);

public:
    UICheckBox();

    // Writes the state to the linked cvar and runs the widget's command with " 1\n" or " 0\n".
    void ApplyState();
    void DrawContent() override;
    void HandleChar(int character) override;
    void SyncLinkedCvar() override;

    void OnCheckedCommand(Event *ev);
    void OnUncheckedCommand(Event *ev);
    void OnCheckedShader(Event *ev);
    void OnUncheckedShader(Event *ev);
    void OnLeftMouseDown(Event *ev);
    void OnLeftMouseUp(Event *ev);
    void OnMouseEntered(Event *ev);
    void OnMouseExited(Event *ev);

    str checkedCommand;
    str uncheckedCommand;
    UIShaderRef *checkedShader = nullptr;
    UIShaderRef *uncheckedShader = nullptr;
    bool checked = false;
    bool pressed = false;
    float boxWidth = 16;
    float boxHeight = 16;
};

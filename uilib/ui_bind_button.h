// UIBindButton: a key cell of the bind menu. Shows the key bound to its command (first or second
// key), and once activated waits, as the window manager's modal widget, for the next key or mouse
// button and binds it.
#pragma once

#include "uilib/ui_button.h"

extern Event EV_BindButton_BindCommand;  // bindcommand ("s")

class UIBindButton : public UIButton {
    CLASS_PROTOTYPE(UIBindButton);

public:
    UIBindButton();
    UIBindButton(const char *enterSoundName, const char *activeSoundName);

    bool HandleKey(int key, int time) override;
    void DrawPressedFace() override;
    void DrawNormalFace() override;

    void SetBindCommand(const char *commandText);
    void SetSecondSlot(int flag) { secondSlot = flag; }
    void StartWaiting();
    void ClearBinding();

    void EvBindCommand(Event *ev);
    void OnMouseDown(Event *ev);

    str bindCommand;
    int bindingIndex = -1;
    int waiting = 0;
    int secondSlot = 0;
    str enterSound;
    str activeSound;
    str shownKeyName;
    UIShaderRef *keyPicture = nullptr;
};

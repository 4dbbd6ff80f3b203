// UIBindButton: waiting for a key (keys and mouse buttons MOUSE1-MOUSE5), binding, clearing and
// the key picture or the key name it shows.
#include "uilib/ui_bind_button.h"

#include "uilib/ui_bind_list.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

// Takes one key cell through two states, idle and waiting. A left click or the owning list starts
// the wait, which makes the cell the window manager's modal widget; HandleKey then binds the next
// key or mouse button and ends the wait. The bindings live in the window manager, and drawing asks
// it for the key name each time, so the cell follows changes made elsewhere.
Event EV_BindButton_BindCommand("bindcommand", -1, "s", "cmd", "Command to bind");

CLASS_DECLARATION(UIButton, UIBindButton, nullptr){
    {&EV_BindButton_BindCommand, &UIBindButton::EvBindCommand},
    {&EV_Mouse_AnyDown, &UIBindButton::OnMouseDown},
    {nullptr, nullptr},
};

UIBindButton::UIBindButton() = default;

UIBindButton::UIBindButton(const char *enterSoundName, const char *activeSoundName)
    : enterSound(enterSoundName ? enterSoundName : ""), activeSound(activeSoundName ? activeSoundName : "") {
    keyPicture = uiWindowManager.FindOrLoadShader("textures/bind/emptykey");
    shader = keyPicture;
}

// Until this runs, bindingIndex stays -1 and DrawNormalFace shows no key. A null command is stored
// as an empty one.
void UIBindButton::SetBindCommand(const char *commandText) {
    bindCommand = commandText ? commandText : "";
    bindingIndex = uiWindowManager.AddCommandBinding(bindCommand.c_str());
}

void UIBindButton::EvBindCommand(Event *ev) { SetBindCommand(ev->GetString(1).c_str()); }

void UIBindButton::StartWaiting() {
    waiting = 1;
    uiWindowManager.SetModalWidget(this);
}

void UIBindButton::ClearBinding() {
    int key1 = -1, key2 = -1;
    uiWindowManager.KeyNameForBinding(bindCommand.c_str(), bindingIndex, secondSlot != 0, &key1, &key2);
    if (secondSlot && key2 > 0)
        uiWindowManager.BindKeyToCommand("", key2, bindingIndex, true);
    else if (key1 > 0)
        uiWindowManager.BindKeyToCommand("", key1, bindingIndex, false);
}

void UIBindButton::OnMouseDown(Event *ev) {
    int buttons = ev->GetInteger(3);
    if (waiting) {
        // Bit 0 of the mask stands for K_MOUSE1, so mask 4 gives K_MOUSE1 + 2. The first set bit
        // ends the wait; HandleKey treats a further one as a key for the owner.
        for (int key = K_MOUSE1; key <= K_MOUSE5; key++)
            if (buttons & (1 << (key - K_MOUSE1))) HandleKey(key, 0);
        return;
    }
    if (!(buttons & 1)) return;
    UIWidget *owner = Parent();
    if (owner && ClassRecordDerivesFrom(&UIOxilBindList::classRecord, owner->GetClassRecord())) {
        // In a list the first click only selects the cell; SelectButton returns true when it was
        // selected already, so the second click starts the wait.
        if (!static_cast<UIOxilBindList *>(owner)->SelectButton(this)) return;
    }
    StartWaiting();
    uiImports.S_PlayLocalAlias(activeSound.c_str());
}

bool UIBindButton::HandleKey(int key, int) {
    if (!waiting) {
        // A top-level button has no owner to ask: the window manager would hand the key back here.
        UIWidget *owner = Parent();
        if (!owner || owner == &uiWindowManager) return false;
        return owner->HandleKey(key, 0);
    }
    // Escape leaves the binding as it was but still ends the wait and plays the sound.
    if (key != K_ESCAPE) uiWindowManager.BindKeyToCommand(bindCommand.c_str(), key, bindingIndex, secondSlot != 0);
    waiting = 0;
    if (uiWindowManager.ModalWidget() == this) uiWindowManager.SetModalWidget(nullptr);
    uiImports.S_PlayLocalAlias(enterSound.c_str());
    return true;
}

void UIBindButton::DrawNormalFace() {
    if (uiWindowManager.ModalWidget() == this)
        UI_DrawFramedRect(LocalBounds(), borderShades.base, borderShades.base, 2, 2, 1);
    if (bindingIndex <= 0) return;
    str keyName = uiWindowManager.KeyNameForBinding(bindCommand.c_str(), bindingIndex, secondSlot != 0);
    if (font) font->SetColor(foregroundColor);
    // Shaders are looked up again only when the key name changes. A key without a picture gets the
    // empty one as its shader, while keyPicture keeps the failed lookup, which makes the name
    // print below.
    if (str::cmp(keyName, shownKeyName) != 0) {
        keyPicture = uiWindowManager.FindOrLoadShader((str("textures/bind/") + keyName).c_str());
        shader = keyPicture && keyPicture->handle ? keyPicture : uiWindowManager.FindOrLoadShader("textures/bind/emptykey");
        shownKeyName = keyName;
    }
    if ((!keyPicture || keyPicture->handle == 0) && font) font->PrintAligned({1, 1, frame.width, frame.height}, 0, 1, keyName);
}

// Pressed or not, the cell looks the same.
void UIBindButton::DrawPressedFace() { DrawNormalFace(); }

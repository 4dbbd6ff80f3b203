// The generic picker: the listener's Event sent once with the chosen path, and UI_PickFile.
#include "gameui/ui_pick_file.h"

#include "gameui/ui_local.h"

CLASS_DECLARATION(FilePickerClass, UIPickFileClass, nullptr){
    {nullptr, nullptr},
};

UIPickFileClass::UIPickFileClass(Listener *listener, const Event *ev)
    : target(listener), pending(ev ? new Event(*ev) : nullptr) {}

// Frees the copy when the picker goes without having sent it; after a send, pending is null and
// this does nothing.
UIPickFileClass::~UIPickFileClass() { delete pending; }

void UIPickFileClass::FileChosen(const str &, const str &, const str &path) {
    Listener *listener = target.Get();
    if (listener && pending) {
        // Both members are cleared before the call, so a further choice, even one made while the
        // listener handles this event, sends nothing.
        Event *ev = pending;
        pending = nullptr;
        target = nullptr;
        ev->AppendString(path);
        listener->ProcessEvent(ev);
    }
    Close();
}

// The caller keeps ownership of ev, since only a copy is held.
void UI_PickFile(const char *path, Listener *target, Event *ev) {
    auto *picker = new UIPickFileClass(target, ev);
    picker->Setup("", UI_PathFolder(path).c_str(), ".*");
}

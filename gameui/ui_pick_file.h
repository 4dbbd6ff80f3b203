// The generic picker behind UI_PickFile: a file picker over the whole file system, opened in the
// folder of a given path, whose double click on a file sends the path to a listener.
#pragma once

#include "gameui/ui_file_picker.h"

class UIPickFileClass : public FilePickerClass {
    CLASS_PROTOTYPE(UIPickFileClass);

public:
    UIPickFileClass() = default;
    // Holds the listener by a watching reference and its own copy of the Event.
    UIPickFileClass(Listener *listener, const Event *ev);
    ~UIPickFileClass() override;
    void FileChosen(const str &folder, const str &name, const str &path) override;

    WatchRef<Listener> target;
    Event *pending = nullptr;
};

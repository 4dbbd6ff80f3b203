// The sound picker (soundpicker): a file picker over sound/, opened in the folder of the last
// picked sound; a click plays a sound, a double click stores it in ui_pickedsound.
#pragma once

#include "gameui/ui_file_picker.h"

class SoundPickerClass : public FilePickerClass {
    CLASS_PROTOTYPE(SoundPickerClass);

public:
    SoundPickerClass();
    void FileSelected(const str &folder, const str &name, const str &path) override;
    void FileChosen(const str &folder, const str &name, const str &path) override;
};

// The model list (viewspawnlist): a file picker over models/ whose double click on a model
// spawns it in view.
#pragma once

#include "gameui/ui_file_picker.h"

class ViewSpawnerClass : public FilePickerClass {
    CLASS_PROTOTYPE(ViewSpawnerClass);

public:
    void FileChosen(const str &folder, const str &name, const str &path) override;
};

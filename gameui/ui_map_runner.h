// The map list (maplist): a file picker over maps/ whose double click on a level runs it.
#pragma once

#include "gameui/ui_file_picker.h"

class MapRunnerClass : public FilePickerClass {
    CLASS_PROTOTYPE(MapRunnerClass);

public:
    void FileChosen(const str &folder, const str &name, const str &path) override;
};

// The model list: spawning the chosen model, and the viewspawnlist command that opens the list.
#include "gameui/ui_view_spawner.h"

#include "gameui/ui_local.h"

CLASS_DECLARATION(FilePickerClass, ViewSpawnerClass, nullptr){
    {nullptr, nullptr},
};

void ViewSpawnerClass::FileChosen(const str &, const str &, const str &path) {
    QueueQuoted("viewspawn", path);
    Close();
}

void UI_ViewSpawnListCommand() { (new ViewSpawnerClass)->Setup("models", "models", ".tik"); }

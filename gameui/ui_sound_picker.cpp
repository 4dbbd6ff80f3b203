// The sound picker: playing and storing sounds, and the soundpicker command that opens it.
#include "gameui/ui_sound_picker.h"

#include "core/console/cvar.h"
#include "gameui/ui_local.h"

CLASS_DECLARATION(FilePickerClass, SoundPickerClass, nullptr){
    {nullptr, nullptr},
};

SoundPickerClass::SoundPickerClass() {
    str folder = UI_PathFolder(Cvar_StringValue("ui_pickedsound"));
    Setup("sound", folder.length() ? folder.c_str() : "sound", ".*");
}

void SoundPickerClass::FileSelected(const str &, const str &, const str &path) { uiImports.S_PlayLocalAlias(path.c_str()); }

void SoundPickerClass::FileChosen(const str &, const str &, const str &path) {
    uiImports.UI_SetCvar("ui_pickedsound", path.c_str());
    Close();
}

void UI_SoundPickerCommand() { new SoundPickerClass; }

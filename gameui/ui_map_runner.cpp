// The map list: running the chosen level, and the maplist command that opens the list.
#include "gameui/ui_map_runner.h"

#include "core/console/cmd.h"
#include "gameui/ui_local.h"

#include <cstring>
#include <string>

CLASS_DECLARATION(FilePickerClass, MapRunnerClass, nullptr){
    {nullptr, nullptr},
};

namespace {

// A folder named by a command argument: a listable name without "..", a drive or a leading
// separator, so that it names a folder inside the picker's root.
bool FolderArgumentAllowed(const char *name) {
    return UI_PickerNameAllowed(name) && !std::strstr(name, "..") && !std::strchr(name, ':') && name[0] != '/' &&
           name[0] != '\\';
}

}  // namespace

void MapRunnerClass::FileChosen(const str &, const str &, const str &path) {
    // "maps/dm/test.bsp" runs "dm/test": the root and the extension go.
    int n = path.length();
    if (n > 9) QueueQuoted("map", str(std::string(path.c_str() + 5, size_t(n - 9)).c_str()));
    Close();
}

void UI_MapListCommand() {
    str folder = "maps";
    if (Cmd_ArgCount() == 2 && std::strcmp(Cmd_ArgAt(1), ".") != 0) {
        const char *name = Cmd_ArgAt(1);
        if (!FolderArgumentAllowed(name)) {
            uiImports.Com_Print("maplist: bad folder name\n");
            return;
        }
        folder = str("maps/") + name;
    }
    (new MapRunnerClass)->Setup("maps", folder.c_str(), ".bsp");
}

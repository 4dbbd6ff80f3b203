// The load/save game list: reading the saves' headers into rows, the three columns, the shot of
// the selected save, and loading, deleting and saving. Every action names the save by its file
// name, checked by the server's save-name rule; the name stored in the header is never used,
// since a hostile file could put any text there.
#include "gameui/ui_save_list.h"

#include "core/console/cmd.h"
#include "core/files/files.h"
#include "core/startup/com_startup.h"
#include "core/text/shared_string.h"
#include "uilib/ui_window_manager.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// clang-format off
Event EV_LoadGame_LoadGame("loadgame", -1, nullptr, nullptr, "Load the currently selected game");
Event EV_LoadGame_RemoveGame("removegame", -1, nullptr, nullptr, "Delete the currently selected game");
Event EV_LoadGame_SaveGame("savegame", -1, nullptr, nullptr, "Save the currently selected game");
// clang-format on

CLASS_DECLARATION(UIListCtrl, UIOXILLoadGameClass, nullptr){
    {&EV_LoadGame_LoadGame, &UIOXILLoadGameClass::OnLoadGame},
    {&EV_LoadGame_RemoveGame, &UIOXILLoadGameClass::OnRemoveGame},
    {&EV_LoadGame_SaveGame, &UIOXILLoadGameClass::OnSaveGame},
    {&EV_ListBase_ItemSelected, &UIOXILLoadGameClass::OnItemSelected},
    {&EV_ListBase_ItemDoubleClicked, &UIOXILLoadGameClass::OnLoadGame},
    {nullptr, nullptr},
};

namespace {

constexpr int HEADER_TEXT_BYTES = 64;
constexpr const char *SAVE_DIRECTORY = "save";
constexpr const char *SERVER_FILE_EXTENSION = ".ssv";

int32_t ReadInt32(const unsigned char *p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t out;
    std::memcpy(&out, &v, sizeof(out));
    return out;
}

str ReadHeaderText(const unsigned char *p) {
    size_t n = 0;
    char text[HEADER_TEXT_BYTES + 1];
    while (n < size_t(HEADER_TEXT_BYTES) && p[n]) ++n;
    std::memcpy(text, p, n);
    text[n] = 0;
    return str(text);
}

// A decimal integer at the start of the text, held inside the int range; 0 when there is none.
int LeadingInteger(const char *text) {
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

bool EndsWithNoCase(const char *text, size_t length, const char *suffix) {
    size_t s = std::strlen(suffix);
    return length >= s && K_strncasecmp(text + length - s, suffix, int(s)) == 0;
}

// The file name prefix of this configuration's saves: "<config stem>_", from the save path of
// an empty name ("save/<stem>_.ssv"); empty when even that path does not fit.
str SaveFilePrefix() {
    const char *path = Com_SaveGamePath("", "ssv");
    size_t length = std::strlen(path), dir = std::strlen(SAVE_DIRECTORY) + 1, ext = std::strlen(SERVER_FILE_EXTENSION);
    if (length < dir + ext) return str();
    return str(std::string(path + dir, length - dir - ext).c_str());
}

}  // namespace

// [SECTION] header, names and cell texts

bool UI_ParseSaveHeader(const unsigned char *bytes, int length, SaveHeaderInfo *out) {
    if (!bytes || length != SAVE_HEADER_BYTES || !out) return false;
    out->saveTime = ReadInt32(bytes);
    out->levelTime = ReadInt32(bytes + 4);
    out->comment = ReadHeaderText(bytes + 8);
    out->mapName = ReadHeaderText(bytes + 72);
    out->saveName = ReadHeaderText(bytes + 136);
    return true;
}

bool UI_SaveNameAllowed(const char *name) {
    if (!name || !name[0] || std::strlen(name) > size_t(SAVE_NAME_MAX) || std::strstr(name, "..")) return false;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.' || c == '$';
        if (!ok) return false;
    }
    return true;
}

namespace {

// The save name of a listed file, given this configuration's file name prefix.
bool SaveNameFromFileName(const char *fileName, const str &prefix, str *name) {
    size_t length = std::strlen(fileName), p = size_t(prefix.length()), ext = std::strlen(SERVER_FILE_EXTENSION);
    if (p == 0 || length <= p + ext) return false;
    if (K_strncasecmp(fileName, prefix.c_str(), int(p)) != 0 || !EndsWithNoCase(fileName, length, SERVER_FILE_EXTENSION))
        return false;
    // The save's paths are "save/" and the file name with another three-letter extension; one
    // that does not fit would be cut by the path buffer, so the save is refused instead.
    if (std::strlen(SAVE_DIRECTORY) + 1 + length >= size_t(SAVE_PATH_SIZE)) return false;
    str candidate(std::string(fileName + p, length - p - ext).c_str());
    if (!UI_SaveNameAllowed(candidate.c_str())) return false;
    *name = candidate;
    return true;
}

}  // namespace

str UI_FormatElapsed(int seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    Com_sprintf(text, sizeof(text), "%d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return text;
}

str UI_FormatSaveTime(int64_t secondsSince1970) {
    std::time_t t = std::time_t(secondsSince1970);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "\n";
    char text[64];
    // The C library's fixed form: weekday, month, day padded with a blank, time, year.
    if (std::strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y\n", &local) == 0) return "\n";
    return text;
}

// [SECTION] rows

SaveGameRow::SaveGameRow(const str &location, const str &elapsed, const str &time, const str &saveName)
    : texts{location, elapsed, time, saveName} {}

int SaveGameRow::CellKind(int) { return 0; }

str SaveGameRow::CellText(int columnId) {
    switch (columnId) {
        case 0:
        case 3: return texts[columnId];
        case 1: return UI_FormatElapsed(LeadingInteger(texts[1].c_str()));
        case 2: return UI_FormatSaveTime(LeadingInteger(texts[2].c_str()));
        default: return str();
    }
}

int SaveGameRow::CellNumber(int columnId) {
    if (columnId < 0 || columnId > 3) return 0;
    return LeadingInteger(texts[columnId].c_str());
}

void SaveGameRow::DrawCell(int, UIFrameRect, bool) {}

// [SECTION] the list

UIOXILLoadGameClass::UIOXILLoadGameClass() {
    ApplyBackgroundColor(UIColorWhite, true);
    Link(this, EV_ListBase_ItemDoubleClicked, EV_ListBase_ItemDoubleClicked);
    Link(this, EV_ListBase_ItemSelected, EV_ListBase_ItemSelected);
    SetFocusable(true);
}

UIOXILLoadGameClass::~UIOXILLoadGameClass() { ReleaseRows(); }

void UIOXILLoadGameClass::ReleaseRows() {
    UIListCtrl::RemoveAllItems();
    ownedRows.clear();
}

SaveGameRow *UIOXILLoadGameClass::SelectedRow() const {
    if (selectedIndex < 1 || selectedIndex > rows.NumObjects()) return nullptr;
    return static_cast<SaveGameRow *>(rows.ObjectAt(selectedIndex));
}

void UIOXILLoadGameClass::SetupColumns() {
    RemoveAllColumns();
    float w = LocalBounds().width;
    AddColumn("Location", 0, UI_FloatToInt(w * 0.4f), false, false);
    AddColumn("Elapased Time", 1, UI_FloatToInt(w * 0.2f), true, true);
    AddColumn("Date & Time", 2, UI_FloatToInt(w * 0.4f), true, true);
    uiWindowManager.SetActiveWidget(this);
    Rescan();
}

void UIOXILLoadGameClass::Rescan() {
    ReleaseRows();
    int count = 0;
    str prefix = SaveFilePrefix();
    char **names = FS_GatherFiles(SAVE_DIRECTORY, SERVER_FILE_EXTENSION, &count);
    for (int i = 0; names && i < count && names[i]; i++) {
        str saveName;
        if (!SaveNameFromFileName(names[i], prefix, &saveName)) continue;
        std::string path = std::string(SAVE_DIRECTORY) + "/" + names[i];
        FileHandle f = 0;
        int length = FS_FOpenFileRead(path.c_str(), &f, false, true);
        if (!f) continue;
        unsigned char header[SAVE_HEADER_BYTES] = {};
        int got = length >= SAVE_HEADER_BYTES ? FS_Read(header, SAVE_HEADER_BYTES, f) : 0;
        FS_CloseHandle(f);
        SaveHeaderInfo info;
        if (!UI_ParseSaveHeader(header, got, &info)) continue;
        char elapsed[16], saved[16];
        Com_sprintf(elapsed, sizeof(elapsed), "%d", info.levelTime / 1000);
        Com_sprintf(saved, sizeof(saved), "%d", info.saveTime);
        auto row = std::make_unique<SaveGameRow>(info.comment, elapsed, saved, saveName);
        AddRow(row.get());
        ownedRows.push_back(std::move(row));
    }
    FS_ReleaseFileList(names);
    SortByColumn(2);
    SelectItem(1);
    UpdateShot();
}

void UIOXILLoadGameClass::UpdateShot() {
    str picture = UI_NO_SAVES_PICTURE;
    if (SaveGameRow *row = SelectedRow()) {
        picture = Com_SaveGamePath(row->Text(3).c_str(), "tga");
        if (picture.length() == 0) return;  // checked when listed; a changed config cannot cut it
    }
    UIWidget *shot = FindSibling("LoadSaveShot");
    if (!shot) return;
    uiWindowManager.ReloadShader(picture.c_str());
    shot->shader = uiWindowManager.FindOrLoadShader(picture.c_str());
}

void UIOXILLoadGameClass::LoadGame() {
    SaveGameRow *row = SelectedRow();
    if (!row || !UI_SaveNameAllowed(row->Text(3).c_str())) return;
    char text[128];
    Com_sprintf(text, sizeof(text), "loadgame \"%s\"\n", row->Text(3).c_str());
    uiImports.Cbuf_AddText(text);
}

void UIOXILLoadGameClass::RemoveGame() {
    SaveGameRow *row = SelectedRow();
    if (!row) return;
    str name = row->Text(3);
    if (!UI_SaveNameAllowed(name.c_str()) || !Com_SaveGamePath(name.c_str(), "ssv")[0]) return;
    Com_WipeSaveGame(name.c_str());
    Rescan();
}

void UIOXILLoadGameClass::SaveGame() {
    Cbuf_ExecuteText(WHEN_NOW, "savegame");
    Rescan();
}

void UIOXILLoadGameClass::SelectAndShow(int index) {
    SelectItem(index);
    UpdateShot();
}

bool UIOXILLoadGameClass::HandleKey(int key, int time) {
    switch (key) {
        case K_DEL:
            RemoveGame();
            return true;
        case K_ENTER:
            LoadGame();
            return true;
        case K_UPARROW:
            if (selectedIndex <= 1) return false;
            SelectAndShow(selectedIndex - 1);
            return true;
        case K_DOWNARROW:
            if (selectedIndex >= ItemCount()) return false;
            SelectAndShow(selectedIndex + 1);
            return true;
        default:
            return UIListBase::HandleKey(key, time);
    }
}

void UIOXILLoadGameClass::OnLoadGame(Event *) { LoadGame(); }
void UIOXILLoadGameClass::OnRemoveGame(Event *) { RemoveGame(); }
void UIOXILLoadGameClass::OnSaveGame(Event *) { SaveGame(); }
void UIOXILLoadGameClass::OnItemSelected(Event *) { UpdateShot(); }

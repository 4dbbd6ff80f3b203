// The list of saved games in the load and save menus: a list control of the saves' server files
// (where, how long the level had been played, when), newest first, with the selected save's
// shot in a sibling widget named "LoadSaveShot". Enter or a double click loads, Del deletes.
#pragma once

#include "uilib/ui_list_ctrl.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int SAVE_HEADER_BYTES = 200;
constexpr int SAVE_NAME_MAX = 63;  // the longest save name the server accepts
constexpr const char *UI_NO_SAVES_PICTURE = "textures/menu/no_saved_games.tga";

extern Event EV_LoadGame_LoadGame;    // loadgame
extern Event EV_LoadGame_RemoveGame;  // removegame
extern Event EV_LoadGame_SaveGame;    // savegame

// The fields of a server file's 200-byte header the list shows; each text ends at its first zero
// byte and never runs past its 64-byte field.
struct SaveHeaderInfo {
    int32_t saveTime = 0;   // seconds since 1970
    int32_t levelTime = 0;  // milliseconds
    str comment;
    str mapName;
    str saveName;
};
// False unless exactly a whole header is given (a truncated file is no save).
bool UI_ParseSaveHeader(const unsigned char *bytes, int length, SaveHeaderInfo *out);

// The server's rule for save names: 1..63 characters of letters, digits and _ - . $, no "..".
bool UI_SaveNameAllowed(const char *name);

// "H:MM:SS" of a number of seconds (negative counts as 0).
str UI_FormatElapsed(int seconds);
// The local time in the fixed 24-character form ("Fri Mar  5 09:07:02 1999") and a line feed.
str UI_FormatSaveTime(int64_t secondsSince1970);

// A row: location, elapsed seconds, save time and save name, as texts.
class SaveGameRow final : public UIListCtrlRow {
public:
    SaveGameRow(const str &location, const str &elapsed, const str &time, const str &saveName);
    ~SaveGameRow() = default;

    int CellKind(int columnId) override;
    str CellText(int columnId) override;
    int CellNumber(int columnId) override;
    void DrawCell(int columnId, UIFrameRect cell, bool selected) override;

    const str &Text(int index) const { return texts[index]; }

private:
    str texts[4];
};

class UIOXILLoadGameClass : public UIListCtrl {
    CLASS_PROTOTYPE(UIOXILLoadGameClass);

public:
    UIOXILLoadGameClass();
    ~UIOXILLoadGameClass() override;

    bool HandleKey(int key, int time) override;
    // Each showing of the menu: the columns are rebuilt for the current width and the saves read.
    void ReadLinkedCvar() override { SetupColumns(); }

    void SetupColumns();
    void Rescan();
    void UpdateShot();
    void LoadGame();
    void RemoveGame();
    void SaveGame();

    void OnLoadGame(Event *ev);
    void OnRemoveGame(Event *ev);
    void OnSaveGame(Event *ev);
    void OnItemSelected(Event *ev);

    SaveGameRow *SelectedRow() const;

private:
    void ReleaseRows();
    void SelectAndShow(int index);
    // The list control never deletes its rows; these are the ones it shows.
    std::vector<std::unique_ptr<SaveGameRow>> ownedRows;
};

// File pickers: a floating window "File Picker" listing one folder of the game's file system
// (folders first, then the files with one extension), walking into folders and back up but
// never above a root. A click and a double click on a file are the two virtual operations each
// kind of picker answers: the map list runs the map, the model list spawns the model, the sound
// picker plays and stores a sound, and the generic picker sends the path to a listener.
//
// A picker owns its window and its rows. It learns of its window's death (the window's own close
// button removes only the window) through the window's widget_destroyed signal, and then
// removes itself later; it never deletes the window a second time.
#pragma once

#include "uilib/ui_floating_window.h"
#include "uilib/ui_list_ctrl.h"

#include <memory>
#include <vector>

extern Event EV_FilePicker_WindowDestroyed;  // filepicker_window_destroyed

// Whether a name may be listed: no ';', no '"' and no control character, so that a path made
// of listed names stays one quoted argument of one command.
bool UI_PickerNameAllowed(const char *name);

class FilePickerRow final : public UIListCtrlRow {
public:
    enum Kind { ROW_UP, ROW_FOLDER, ROW_FILE };
    FilePickerRow(Kind kind, const str &name, const str &date, const str &size);
    ~FilePickerRow() = default;

    int CellKind(int columnId) override;
    str CellText(int columnId) override;
    int CellNumber(int columnId) override;
    void DrawCell(int columnId, UIFrameRect cell, bool selected) override;

    Kind kind;
    str entry;  // the folder's or file's own name (without the brackets a folder shows)

private:
    str texts[3];  // name, date, size
};

class FilePickerClass : public USignal {
    CLASS_PROTOTYPE(FilePickerClass);

public:
    FilePickerClass();
    ~FilePickerClass() override;

    virtual void FileSelected(const str &folder, const str &name, const str &path);
    virtual void FileChosen(const str &folder, const str &name, const str &path);

    void Setup(const char *root, const char *current, const char *fileExtension);
    void Refresh();
    void EnterDirectory(const str &name);
    void GoUp();
    // Removes the picker (and with it its window) once the current Event is over; once only.
    void Close();

    void OnItemSelected(Event *ev);
    void OnItemDoubleClicked(Event *ev);
    void OnWindowDestroyed(Event *ev);

    UIFloatingWindow *Window() const { return window.Get(); }
    UIListCtrl *List() const { return list.Get(); }
    const str &CurrentFolder() const { return currentFolder; }
    const str &RootFolder() const { return rootFolder; }
    bool Closing() const { return closing; }

protected:
    FilePickerRow *SelectedRow() const;

    WatchRef<UIFloatingWindow> window;
    WatchRef<UIListCtrl> list;
    str currentFolder;
    str rootFolder;
    str extension;
    bool closing = false;
    // The list control never deletes rows: these are the ones it shows. Refresh reserves room
    // for a whole listing before the first row goes in, so the rows never move.
    std::vector<FilePickerRow> ownedRows;
};

class MapRunnerClass : public FilePickerClass {
    CLASS_PROTOTYPE(MapRunnerClass);

public:
    void FileChosen(const str &folder, const str &name, const str &path) override;
};

class ViewSpawnerClass : public FilePickerClass {
    CLASS_PROTOTYPE(ViewSpawnerClass);

public:
    void FileChosen(const str &folder, const str &name, const str &path) override;
};

class SoundPickerClass : public FilePickerClass {
    CLASS_PROTOTYPE(SoundPickerClass);

public:
    SoundPickerClass();
    void FileSelected(const str &folder, const str &name, const str &path) override;
    void FileChosen(const str &folder, const str &name, const str &path) override;
};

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

// The folder part of a path: up to and including its last '/', empty without one.
str UI_PathFolder(const char *path);

// File pickers: a floating window "File Picker" listing one folder of the game's file system
// (folders first, then the files with one extension), walking into folders and back up but
// never above a root. A click and a double click on a file are the two virtual operations each
// kind of picker answers: the map list runs the map (MapRunnerClass), the model list spawns the
// model (ViewSpawnerClass), the sound picker plays and stores a sound (SoundPickerClass), and
// the generic picker sends the path to a listener (UIPickFileClass).
//
// A picker owns its window and its rows. It learns of its window's death (the window's own close
// button removes only the window) through the window's widget_destroyed signal, and then
// removes itself later; it never deletes the window a second time.
#pragma once

#include "gameui/ui_file_picker_row.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_list_ctrl.h"

#include <vector>

extern Event EV_FilePicker_WindowDestroyed;  // filepicker_window_destroyed

// Whether a name may be listed: no ';', no '"' and no control character, so that a path made
// of listed names stays one quoted argument of one command.
bool UI_PickerNameAllowed(const char *name);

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
    // Queues `command "argument"` on the command buffer (the argument is made of listed names).
    static void QueueQuoted(const char *command, const str &argument);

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

// The folder part of a path: up to and including its last '/', empty without one.
str UI_PathFolder(const char *path);

// UINotepad: a small text-file editor in a floating window: a File and an Edit menu, the text
// area (UINotepadEdit) and a status line that shows the caret position or serves as a one-line
// prompt (go to line, find, save as, the save question before closing). Files go through the
// import table; "open" asks the game UI's file picker, which answers with "openfile".
#pragma once

#include "uilib/ui_floating_window.h"
#include "uilib/ui_notepad_edit.h"
#include "uilib/ui_popup_menu.h"
#include "uilib/ui_pulldown_menu.h"
#include "uilib/ui_status_bar.h"

#include <memory>
#include <string>
#include <vector>

enum NotepadStatusMode : int {
    NOTEPAD_STATUS_NONE = 0,     // caret position shown
    NOTEPAD_STATUS_GOTO = 1,     // go to line
    NOTEPAD_STATUS_FIND = 2,     // find text
    NOTEPAD_STATUS_SAVEAS = 3,   // save under a new name
    NOTEPAD_STATUS_MESSAGE = 4,  // timed message
    NOTEPAD_STATUS_SAVE_PROMPT = 5,  // save before closing?
};

constexpr int NOTEPAD_MESSAGE_MSEC = 3000;  // how long status messages stay up
constexpr float NOTEPAD_STATUS_HEIGHT = 20;

extern Event EV_Notepad_Open;
extern Event EV_Notepad_Save;
extern Event EV_Notepad_SaveAs;
extern Event EV_Notepad_Find;
extern Event EV_Notepad_Goto;
extern Event EV_Notepad_Copy;
extern Event EV_Notepad_Cut;
extern Event EV_Notepad_Paste;
extern Event EV_Notepad_OpenFile;  // openfile ("s", nameOfFile)
extern Event EV_Notepad_ChildSizeChanged;

// Reads a file back from the folder files are written to, not through the search order (where a
// pack holding the same name comes first): how Save checks that the write took. The game UI points
// it at the engine's write folder; while null, Save reads back through the import table.
extern bool (*uiReadBackWrittenFile)(const char *name, std::string *bytes);

// Opens a notepad on the file (none for an empty window) at (100, 100, 450, 300) and gives it the
// focus; always true.
bool UI_OpenNotepad(const char *fileName);

class UINotepad : public UIFloatingWindow {
    CLASS_PROTOTYPE(UINotepad);

public:
    UINotepad();
    ~UINotepad() override;

    // Builds the window and its parts and loads the file; true also when the file is unreadable.
    bool Create(UIWidget *parentWidget, const UIFrameRect &rect, const char *file);
    // False for no name, an unreadable file, or one holding a NUL byte (not text: never edited).
    bool LoadFile(const char *name);
    void SetFileName(const char *name);
    // Writes the text and reads it back: true (and "Saved ...") only when the file holds it.
    // Without a file name it starts the save-as prompt and is false.
    bool Save();
    void ShowMessage(const char *text, int milliseconds);
    // Shortcuts and prompt input; whether the character was used.
    bool HandleStatusChar(int character);

    UINotepadEdit *Edit() const { return edit.Get(); }
    UIStatusBar *StatusBar() const { return statusBar.Get(); }
    UIPulldownMenu *MenuBar() const { return menuBar.Get(); }

    void DrawContent() override;
    void OnFrameSetup() override;

    void OnOpen(Event *ev);
    void OnSave(Event *ev);
    void OnSaveAs(Event *ev);
    void OnFind(Event *ev);
    void OnGoto(Event *ev);
    void OnCopy(Event *ev);
    void OnCut(Event *ev);
    void OnPaste(Event *ev);
    void OnOpenFile(Event *ev);
    void OnChildSizeChanged(Event *ev = nullptr);
    void OnClosePressed(Event *ev);

    // The items of the two menus; the menu bar only points at them.
    std::vector<std::unique_ptr<UIPopupMenuItem>> menus;
    int statusMode = NOTEPAD_STATUS_NONE;
    str promptText;
    int messageExpiry = 0;
    str messageText;
    str lastFind;
    str fileName;
    // The parts are children in the tree, which owns them; these clear themselves when it deletes them.
    WatchRef<UINotepadEdit> edit;
    WatchRef<UIStatusBar> statusBar;
    WatchRef<UIPulldownMenu> menuBar;

private:
    void StartPrompt(int mode, const char *text);
    void UpdateStatusLine();
    void AddMenuItem(const char *menuName, const char *itemTitle, const Event *ev);
};

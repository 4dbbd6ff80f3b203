// UINotepad: the notepad window's menus, loading and saving files, and the status line's
// messages and prompts.
#include "uilib/ui_notepad.h"

#include "core/text/msec_clock.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

// clang-format off
Event EV_Notepad_Open("_notepad_open", -1, nullptr, nullptr, "Event sent when user selected Open");
Event EV_Notepad_Save("_notepad_save", -1, nullptr, nullptr, "Event sent when user selected Save");
Event EV_Notepad_SaveAs("_notepad_saveas", -1, nullptr, nullptr, "Event sent when user selected Save As...");
Event EV_Notepad_Find("_notepad_find", -1, nullptr, nullptr, "Event sent when user selected Find");
Event EV_Notepad_Goto("_notepad_goto", -1, nullptr, nullptr, "Event sent when user selected Go to line");
Event EV_Notepad_Copy("_notepad_copy", -1, nullptr, nullptr, "Event sent when user selected Copy");
Event EV_Notepad_Cut("_notepad_cut", -1, nullptr, nullptr, "Event sent when user selected Cut");
Event EV_Notepad_Paste("_notepad_paste", -1, nullptr, nullptr, "Event sent when user selected Paste");
Event EV_Notepad_OpenFile("openfile", -1, "s", "nameOfFile", "called to open a file in the notepad");
Event EV_Notepad_ChildSizeChanged("_notepad_childsizechanged", -1, nullptr, nullptr, "Signal that the child area of the floating window has changed");
// clang-format on

bool (*uiReadBackWrittenFile)(const char *name, std::string *bytes) = nullptr;

// The Close menu item and Ctrl+W both send the floating window's own close event, and this class
// answers it itself so that unsaved text can be asked about first.
CLASS_DECLARATION(UIFloatingWindow, UINotepad, nullptr){
    {&EV_Notepad_Open, &UINotepad::OnOpen},
    {&EV_Notepad_Save, &UINotepad::OnSave},
    {&EV_Notepad_SaveAs, &UINotepad::OnSaveAs},
    {&EV_Notepad_Find, &UINotepad::OnFind},
    {&EV_Notepad_Goto, &UINotepad::OnGoto},
    {&EV_Notepad_Copy, &UINotepad::OnCopy},
    {&EV_Notepad_Cut, &UINotepad::OnCut},
    {&EV_Notepad_Paste, &UINotepad::OnPaste},
    {&EV_Notepad_OpenFile, &UINotepad::OnOpenFile},
    {&EV_Notepad_ChildSizeChanged, &UINotepad::OnChildSizeChanged},
    {&EV_FloatingWindow_ClosePressed, &UINotepad::OnClosePressed},
    {nullptr, nullptr},
};

namespace {
constexpr UIColorRGBA PROMPT_FILL{0.5f, 0, 0, 0.5f};  // UIColorRed at half strength
constexpr UIColorRGBA WINDOW_FILL{0.1f, 0.1f, 0.1f, 1};

// Ctrl+letter shortcuts: they work in every status mode.
struct Shortcut {
    char letter;
    const Event *ev;
};
// A letter listed here takes its control code before a prompt sees it. So h, i and m must stay
// out: they are codes 8, 9 and 13, which the prompts use for backspace, tab and Enter.
const Shortcut SHORTCUTS[] = {
    {'o', &EV_Notepad_Open},                 // Ctrl+O
    {'s', &EV_Notepad_Save},                 // Ctrl+S
    {'a', &EV_Notepad_SaveAs},               // Ctrl+A
    {'w', &EV_FloatingWindow_ClosePressed},  // Ctrl+W
    {'f', &EV_Notepad_Find},                 // Ctrl+F
    {'g', &EV_Notepad_Goto},                 // Ctrl+G
    {'c', &EV_Notepad_Copy},                 // Ctrl+C
    {'x', &EV_Notepad_Cut},                  // Ctrl+X
    {'v', &EV_Notepad_Paste},                // Ctrl+V
};

// The leading decimal digits of a text (0 when there are none), held inside the int range.
int LeadingNumber(const char *text) {
    // Wider than int so that the check sees an overflow before the cast: 99999999999 returns
    // INT_MAX, 12ab gives 12 and abc gives 0.
    long long value = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}
}  // namespace

// True means the window was made, not that the file was read. A file that can't be loaded leaves
// an empty, unnamed notepad.
bool UI_OpenNotepad(const char *fileName) {
    auto *pad = new UINotepad;
    pad->Create(nullptr, {100, 100, 450, 300}, fileName);
    uiWindowManager.SetActiveWidget(pad);
    return true;
}

UINotepad::UINotepad() = default;

UINotepad::~UINotepad() {
    // The bar points at the items this window owns: it goes first (closing any open popup).
    delete menuBar.Get();
}

// The bar gets a plain pointer while menus owns the item, so the items must outlive the bar. A
// null event makes a separator, and the title is then ignored.
void UINotepad::AddMenuItem(const char *menuName, const char *itemTitle, const Event *ev) {
    UIPulldownMenu *bar = menuBar.Get();
    if (!bar) return;
    auto item = ev ? std::make_unique<UIPopupMenuItem>(itemTitle, *ev)
                   : std::make_unique<UIPopupMenuItem>("", POPUP_ITEM_SEPARATOR);
    bar->AddItem(menuName, item.get());
    menus.push_back(std::move(item));
}

bool UINotepad::Create(UIWidget *parentWidget, const UIFrameRect &rect, const char *file) {
    UIFloatingWindow::Create(parentWidget, rect, "", WINDOW_FILL, UIColorWhite);
    UIChildSpaceWidget *client = ChildSpace();
    if (!client) return true;
    // Create builds the parts; a later frame setup (a menu shown again) only lays them out.
    if (!edit) {
        auto *text = new UINotepadEdit(this);
        edit = text;
        // The 20 by 20 size is a placeholder: the size signal sent near the end of Create fits the
        // text to the client area.
        text->SetupFrame(client, 0, 0, 20, 20, BORDER_NONE, "verdana-12");
        text->ApplyBackgroundColor(UIColorWhite, true);
        text->ApplyForegroundColor(UIColorBlack);
        text->SetFont("verdana-14");
    }
    if (!statusBar) {
        auto *bar = new UIStatusBar(STATUSBAR_ALIGN_BOTTOM, NOTEPAD_STATUS_HEIGHT);
        statusBar = bar;
        bar->SetupFrame(client, 0, 0, 20, 20, BORDER_NONE, "verdana-12");
        bar->SetResizeTarget(this);
    }
    if (!menuBar) {
        auto *bar = new UIPulldownMenu;
        menuBar = bar;
        bar->Create(client, this);
        bar->ApplyForegroundColor(UIColorBlack);
        AddMenuItem("File", "Open (Ctrl-O)", &EV_Notepad_Open);
        AddMenuItem("File", "Save (Ctrl-S)", &EV_Notepad_Save);
        AddMenuItem("File", "Save As...(Ctrl-A)", &EV_Notepad_SaveAs);
        AddMenuItem("File", nullptr, nullptr);
        AddMenuItem("File", "Close (Ctrl-W)", &EV_FloatingWindow_ClosePressed);
        AddMenuItem("Edit", "Copy (Ctrl-C)", &EV_Notepad_Copy);
        AddMenuItem("Edit", "Cut (Ctrl-X)", &EV_Notepad_Cut);
        AddMenuItem("Edit", "Paste (Ctrl-V)", &EV_Notepad_Paste);
        AddMenuItem("Edit", nullptr, nullptr);
        AddMenuItem("Edit", "Find (Ctrl-F)", &EV_Notepad_Find);
        AddMenuItem("Edit", "Go to line... (Ctrl-G)", &EV_Notepad_Goto);
    }
    // The name starts empty and LoadFile replaces it only on success, so after a failed load the
    // first save asks for a name.
    SetFileName("");
    LoadFile(file);
    client->Link(this, EV_Widget_SizeChanged, EV_Notepad_ChildSizeChanged);
    client->EmitSignal(EV_Widget_SizeChanged);
    client->SetFocusable(false);
    return true;
}

void UINotepad::OnFrameSetup() {
    UIFloatingWindow::OnFrameSetup();
    // The floating window makes its client area focusable again: the keys belong to the text.
    UIChildSpaceWidget *client = ChildSpace();
    if (!client || !edit) return;
    client->SetFocusable(false);
    OnChildSizeChanged();
}

// The bar is told of the new size before its height is read, because the text starts right below
// it. In a client 280 high, a bar of 24 and a status line of 20 would leave 236 for the text; a
// client too small gives 0, not a negative height.
void UINotepad::OnChildSizeChanged(Event *) {
    UIChildSpaceWidget *client = ChildSpace();
    if (!client) return;
    UIPulldownMenu *bar = menuBar.Get();
    if (bar) bar->OnScreenResized();
    float barHeight = bar ? bar->GetSize().y : 0;
    UIPointF size = client->GetSize();
    float textHeight = size.y - NOTEPAD_STATUS_HEIGHT - barHeight;
    if (UINotepadEdit *text = edit.Get()) text->MoveResize({0, barHeight, size.x, textHeight > 0 ? textHeight : 0});
}

bool UINotepad::LoadFile(const char *name) {
    // No name opens no file (the file system takes an empty name for a fatal error).
    if (!name || !name[0]) return false;
    void *buffer = nullptr;
    int length = uiImports.FS_ReadFileQuiet(name, &buffer);
    if (length < 0) return false;
    const char *bytes = static_cast<const char *>(buffer);
    // Built with an explicit length so that NUL bytes survive into the string and the test below
    // can find them. The copy also lets the file buffer be freed before the returns that follow.
    std::string text(bytes && length > 0 ? bytes : "", bytes && length > 0 ? static_cast<size_t>(length) : 0);
    if (buffer) uiImports.FS_FreeFile(buffer);
    // A NUL byte marks a binary file: editing and saving it would cut it at the first one.
    if (text.find('\0') != std::string::npos) {
        ShowMessage((str("Can't edit ") + name + ": it is not a text file").c_str(), NOTEPAD_MESSAGE_MSEC);
        return false;
    }
    // Name and text change only from here on: a missing or binary file keeps the old ones, so a
    // later save still goes to the old file.
    SetFileName(name);
    if (UINotepadEdit *area = edit.Get()) {
        area->Clear();
        area->SetText(text.c_str());
    }
    return true;
}

void UINotepad::SetFileName(const char *name) {
    fileName = name ? name : "";
    SetTitle((fileName + " - Notepad").c_str());
}

// Returns true only when the file was written and read back equal. False can also mean that a
// prompt for a name was opened; entering a name there calls Save again.
bool UINotepad::Save() {
    if (!fileName.length()) {
        StartPrompt(NOTEPAD_STATUS_SAVEAS, "");
        return false;
    }
    UINotepadEdit *area = edit.Get();
    str text = area ? area->GetText() : str("");
    uiImports.FS_WriteTextFile(fileName.c_str(), text.c_str(), static_cast<int>(text.length()));
    // The file system may refuse the name or fail to write: only a file that reads back equal
    // counts as saved. Line ends may come back as CR LF.
    std::string bytes;
    // Kept apart from the bytes, because an empty file is a success with no bytes: length 0 counts
    // as readable, a negative length does not.
    bool readable = false;
    if (uiReadBackWrittenFile) {
        readable = uiReadBackWrittenFile(fileName.c_str(), &bytes);
    } else {
        void *buffer = nullptr;
        int length = uiImports.FS_ReadFileQuiet(fileName.c_str(), &buffer);
        readable = length >= 0;
        if (buffer && length > 0) bytes.assign(static_cast<const char *>(buffer), static_cast<size_t>(length));
        if (buffer) uiImports.FS_FreeFile(buffer);
    }
    // SetText drops each CR, so they are dropped here too before comparing: a CR LF b then matches
    // a LF b.
    std::string back;
    for (char c : bytes)
        if (c != '\r') back += c;
    bool same = readable && back == text.c_str();
    if (!same) {
        ShowMessage((str("Couldn't save ") + fileName).c_str(), NOTEPAD_MESSAGE_MSEC);
        return false;
    }
    // Cleared only after the check, so that closing the window after a failed write still asks
    // about the text.
    if (area) area->modified = false;
    ShowMessage((str("Saved ") + fileName).c_str(), NOTEPAD_MESSAGE_MSEC);
    return true;
}

// A message takes over the status line and so ends an open prompt. UpdateStatusLine returns to the
// idle mode once the expiry has passed.
void UINotepad::ShowMessage(const char *text, int milliseconds) {
    messageText = text ? text : "";
    messageExpiry = Msec_Add(uiFrameState.time, milliseconds);
    statusMode = NOTEPAD_STATUS_MESSAGE;
}

void UINotepad::StartPrompt(int mode, const char *text) {
    statusMode = mode;
    promptText = text ? text : "";
}

// Returns true when the character was used here and false when it is left to the caller. While a
// prompt is open every character counts as used, even one without a case below, so nothing typed
// at a prompt lands in the text.
bool UINotepad::HandleStatusChar(int c) {
    if (c >= 1 && c <= 26) {
        // Ctrl+A arrives as 1 and Ctrl+Z as 26: code 19 gives 'a' + 18, which is 's'.
        char letter = static_cast<char>('a' + c - 1);
        for (const Shortcut &s : SHORTCUTS) {
            if (s.letter != letter) continue;
            ScheduleEvent(new Event(*s.ev), 0, 0);
            return true;
        }
    }
    if (statusMode == NOTEPAD_STATUS_NONE || statusMode == NOTEPAD_STATUS_MESSAGE) return false;
    if (c == 8) {
        if (promptText.length()) promptText = str(promptText, 0, promptText.length() - 1);
    } else if (c == 9 || c == 27) {
        statusMode = NOTEPAD_STATUS_NONE;
    } else if (c >= 32 && c <= 126) {
        if (statusMode == NOTEPAD_STATUS_SAVE_PROMPT) promptText = "";
        char one[2] = {static_cast<char>(c), 0};
        promptText += one;
    } else if (c == 13) {
        // A copy, because Save can open another prompt, which overwrites promptText.
        str typed = promptText;
        UINotepadEdit *area = edit.Get();
        switch (statusMode) {
            case NOTEPAD_STATUS_GOTO:
                // An empty entry just closes the prompt. ShowMessage sets the message mode itself,
                // so a line that doesn't exist closes the prompt too, with the message in its
                // place.
                if (typed.length() && !(area && area->GotoLine(LeadingNumber(typed.c_str()))))
                    ShowMessage((str("Line '") + typed + "' doesn't exist.").c_str(), NOTEPAD_MESSAGE_MSEC);
                else
                    statusMode = NOTEPAD_STATUS_NONE;
                break;
            case NOTEPAD_STATUS_FIND:
                if (!typed.length()) {
                    statusMode = NOTEPAD_STATUS_NONE;
                    break;
                }
                // A match keeps the prompt open: the next Enter finds the next one.
                if (!(area && area->Find(typed.c_str(), 1)))
                    ShowMessage((str("Text: '") + typed + "' could not be found.").c_str(), NOTEPAD_MESSAGE_MSEC);
                // Kept after a miss as well, so the next Find starts with this text.
                lastFind = typed;
                break;
            case NOTEPAD_STATUS_SAVEAS:
                // Reset before Save, not after: Save sets the mode to show its message, and a
                // later reset would wipe that out.
                statusMode = NOTEPAD_STATUS_NONE;
                if (typed.length()) {
                    SetFileName(typed.c_str());
                    Save();
                }
                break;
            case NOTEPAD_STATUS_SAVE_PROMPT: {
                // Reset first for the same reason; here Save may also switch to the Save As
                // prompt.
                statusMode = NOTEPAD_STATUS_NONE;
                // An empty answer becomes 0, which like any letter other than y and n closes the
                // prompt and keeps the window.
                int answer = typed.length() ? std::tolower(static_cast<unsigned char>(typed[0])) : 0;
                // "y" closes only once the text is safely on disk: an unnamed text first asks for
                // a name, a failed write shows its message, and the window stays either way.
                if (answer == 'n' || (answer == 'y' && Save())) ScheduleEvent(new Event(EV_Listener_DeleteSelf), 0, 0);
                break;
            }
            default:
                statusMode = NOTEPAD_STATUS_NONE;
                break;
        }
    }
    return true;
}

// Unmodified text closes at once; otherwise the prompt starts with y, so Enter alone saves and
// closes. The delete is posted because this handler is still running on the window.
void UINotepad::OnClosePressed(Event *) {
    uiWindowManager.SetActiveWidget(this);
    UINotepadEdit *area = edit.Get();
    if (!area || !area->modified) {
        ScheduleEvent(new Event(EV_Listener_DeleteSelf), 0, 0);
        return;
    }
    StartPrompt(NOTEPAD_STATUS_SAVE_PROMPT, "y");
}

void UINotepad::OnOpen(Event *) {
    // Nothing is loaded here: the picker is handed an openfile event, whose handler OnOpenFile
    // does the loading.
    Event chosen(EV_Notepad_OpenFile);
    uiImports.UI_PickFile(fileName.c_str(), this, &chosen);
}

void UINotepad::OnSave(Event *) { Save(); }
void UINotepad::OnSaveAs(Event *) { StartPrompt(NOTEPAD_STATUS_SAVEAS, ""); }
// Starts with the last text searched for, so Enter alone repeats the search.
void UINotepad::OnFind(Event *) { StartPrompt(NOTEPAD_STATUS_FIND, lastFind.c_str()); }
void UINotepad::OnGoto(Event *) { StartPrompt(NOTEPAD_STATUS_GOTO, ""); }

void UINotepad::OnCopy(Event *) {
    if (UINotepadEdit *area = edit.Get()) area->Copy();
}

void UINotepad::OnCut(Event *) {
    UINotepadEdit *area = edit.Get();
    if (!area) return;
    area->Copy();
    // Read-only text is copied but never cut.
    if (area->editable) area->DeleteSelection();
}

void UINotepad::OnPaste(Event *) {
    if (UINotepadEdit *area = edit.Get()) area->Paste();
}

void UINotepad::OnOpenFile(Event *ev) {
    if (ev->NumArgs() < 1) return;
    str name = ev->GetString(1);
    LoadFile(name.c_str());
}

void UINotepad::UpdateStatusLine() {
    UIStatusBar *bar = statusBar.Get();
    if (!bar) return;
    // Messages end here, at drawing time, not by a timer. A positive difference means that the
    // expiry has passed.
    if (statusMode == NOTEPAD_STATUS_MESSAGE && Msec_Diff(uiFrameState.time, messageExpiry) > 0) statusMode = NOTEPAD_STATUS_NONE;
    UIColorRGBA fill = PROMPT_FILL, text = UIColorWhite;
    str line;
    switch (statusMode) {
        case NOTEPAD_STATUS_GOTO:
            line = str("Goto line (tab cancels): ") + promptText;
            break;
        case NOTEPAD_STATUS_FIND:
            line = str("Find text (tab cancels): ") + promptText;
            break;
        case NOTEPAD_STATUS_SAVEAS:
            line = str("Save As (tab cancels): ") + promptText;
            break;
        case NOTEPAD_STATUS_SAVE_PROMPT:
            line = str("Save ") + fileName + "? (yes/no/cancel) " + promptText;
            break;
        case NOTEPAD_STATUS_MESSAGE:
            fill = GetBackgroundColor();
            text = UIColorRed;
            line = messageText;
            break;
        default: {
            fill = GetBackgroundColor();
            text = UIColorBlack;
            TextPosition at = edit ? edit->caret : TextPosition{};
            char position[64];
            snprintf(position, sizeof(position), "Line %d, column %d", at.line + 1, at.column + 1);
            line = position;
            break;
        }
    }
    bar->ApplyBackgroundColor(fill, true);
    bar->ApplyForegroundColor(text);
    bar->SetTitle(line.c_str());
}

void UINotepad::DrawContent() {
    UpdateStatusLine();
    UIFloatingWindow::DrawContent();
}

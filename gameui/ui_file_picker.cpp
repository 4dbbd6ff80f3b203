// The file picker every kind of picker is made of: its window and list, listing a folder,
// walking the folders, telling its kind of a click and a double click on a file, and closing.
#include "gameui/ui_file_picker.h"

#include "core/files/files.h"
#include "core/text/shared_string.h"
#include "gameui/ui_local.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
Event EV_FilePicker_WindowDestroyed("filepicker_window_destroyed", -1, nullptr, nullptr, "The picker's window has been destroyed");
// clang-format on

CLASS_DECLARATION(USignal, FilePickerClass, nullptr){
    {&EV_ListBase_ItemSelected, &FilePickerClass::OnItemSelected},
    {&EV_ListBase_ItemDoubleClicked, &FilePickerClass::OnItemDoubleClicked},
    {&EV_FilePicker_WindowDestroyed, &FilePickerClass::OnWindowDestroyed},
    {nullptr, nullptr},
};

namespace {

constexpr int DATE_TEXT_SIZE = 64;
constexpr int SIZE_TEXT_SIZE = 32;

// A folder as Setup keeps it: with a '/' appended when longer than one character.
str WithSlash(const char *folder) {
    str out = folder ? folder : "";
    int n = out.length();
    if (n > 1 && out.c_str()[n - 1] != '/') out += "/";
    return out;
}

bool StartsWith(const str &text, const str &prefix) {
    return text.length() >= prefix.length() && str::cmpn(text.c_str(), prefix.c_str(), prefix.length()) == 0;
}

// Every picker alive: a picker's own removal is a scheduled Event, which the client's shutdown of
// the event system drops, so the teardown deletes the pickers still open itself.
std::vector<FilePickerClass *> &LivePickers() {
    static std::vector<FilePickerClass *> pickers;
    return pickers;
}

}  // namespace

bool UI_PickerNameAllowed(const char *name) {
    if (!name) return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
        if (*p == ';' || *p == '"' || *p < 32 || *p == 127) return false;
    return true;
}

str UI_PathFolder(const char *path) {
    if (!path) return str();
    const char *slash = std::strrchr(path, '/');
    if (!slash) return str();
    return str(std::string(path, size_t(slash - path) + 1).c_str());
}

void UI_DeleteFilePickers() {
    while (!LivePickers().empty()) delete LivePickers().back();
}

FilePickerClass::FilePickerClass() {
    LivePickers().push_back(this);
    auto *frameWindow = new UIFloatingWindow;
    window = frameWindow;
    frameWindow->Create(nullptr, {100, 50, 400, 300}, "File Picker", {0.1f, 0.1f, 0.1f, 1}, UIColorWhite);
    frameWindow->Link(this, EV_Widget_Destroyed, EV_FilePicker_WindowDestroyed);

    auto *fileList = new UIListCtrl;
    list = fileList;
    UIWidget *client = frameWindow->ChildSpace();
    UIFrameRect area = client ? client->LocalBounds() : UIFrameRect{0, 0, 400, 300};
    fileList->SetupFrame(client ? client : frameWindow, area.x, area.y, area.width, area.height, BORDER_NONE,
                         "verdana-12");
    fileList->ApplyBackgroundColor(UIColorWhite, true);
    fileList->ApplyForegroundColor(UIColorBlack);
    fileList->AddColumn("File Name", 0, 175, false, false);
    fileList->AddColumn("Date", 1, 125, false, false);
    fileList->AddColumn("Size", 2, 100, true, false);
    fileList->Link(this, EV_ListBase_ItemDoubleClicked, EV_ListBase_ItemDoubleClicked);
    fileList->Link(this, EV_ListBase_ItemSelected, EV_ListBase_ItemSelected);
    fileList->SetFocusable(true);
}

FilePickerClass::~FilePickerClass() {
    std::vector<FilePickerClass *> &live = LivePickers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (UIListCtrl *fileList = list.Get()) fileList->RemoveAllItems();
    if (UIFloatingWindow *frameWindow = window.Get()) {
        frameWindow->Unlink(this, EV_Widget_Destroyed);
        delete frameWindow;  // the list is inside it
    }
    ownedRows.clear();
}

void FilePickerClass::FileSelected(const str &, const str &, const str &) {}
void FilePickerClass::FileChosen(const str &, const str &, const str &) {}

void FilePickerClass::Setup(const char *root, const char *current, const char *fileExtension) {
    rootFolder = WithSlash(root);
    currentFolder = WithSlash(current);
    // Going up stops at the root only when the walk starts at or below it.
    if (!StartsWith(currentFolder, rootFolder)) currentFolder = rootFolder;
    extension = fileExtension ? fileExtension : "";
    Refresh();
}

void FilePickerClass::Refresh() {
    UIListCtrl *fileList = list.Get();
    if (!fileList) return;
    fileList->RemoveAllItems();
    ownedRows.clear();
    // One read of the folder gives both lists and, for the names in it, their dates and sizes;
    // FS_FileDateSize answers for the rest.
    FSFolderListing listing;
    FS_ListFolder(currentFolder.c_str(), extension.c_str(), &listing);
    // The rows stand in one block that never moves while the list shows them.
    ownedRows.reserve(size_t(1 + listing.folderCount + listing.fileCount));
    auto add = [&](FilePickerRow::Kind kind, const str &name, const char *date, const char *size) {
        ownedRows.emplace_back(kind, name, date, size);
        fileList->AddRow(&ownedRows.back());
    };
    if (str::cmp(currentFolder.c_str(), rootFolder.c_str()) != 0) add(FilePickerRow::ROW_UP, "..", "", "");
    auto dateSize = [this](const FSListedName &entry, char *date, char *size, int sizeSize) {
        if (entry.dated)
            FS_FormatFileDateSize(entry.mtime, entry.size, date, DATE_TEXT_SIZE, size, sizeSize);
        else
            FS_FileDateSize((currentFolder + entry.name).c_str(), date, DATE_TEXT_SIZE, size, sizeSize);
    };
    // A pack names its folders with a '/' after them (the listed folder's own entry is empty)
    // and lists the members of sub-folders too: a row is one name directly in this folder.
    std::vector<std::string> folderNames;
    for (int i = 0; i < listing.folderCount; i++) {
        std::string name = listing.folders[i].name;
        if (!name.empty() && name.back() == '/') name.pop_back();
        if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || !UI_PickerNameAllowed(name.c_str()))
            continue;
        if (std::find(folderNames.begin(), folderNames.end(), name) != folderNames.end()) continue;
        folderNames.push_back(name);
        char date[DATE_TEXT_SIZE] = {};
        dateSize(listing.folders[i], date, nullptr, 0);
        add(FilePickerRow::ROW_FOLDER, name.c_str(), date, "");
    }
    for (int i = 0; i < listing.fileCount; i++) {
        const char *name = listing.files[i].name;
        if (std::strchr(name, '/') || !UI_PickerNameAllowed(name)) continue;
        char date[DATE_TEXT_SIZE] = {}, size[SIZE_TEXT_SIZE] = {};
        dateSize(listing.files[i], date, size, SIZE_TEXT_SIZE);
        add(FilePickerRow::ROW_FILE, name, date, size);
    }
    FS_ReleaseFolderListing(&listing);
    if (UIFloatingWindow *frameWindow = window.Get()) frameWindow->SetTitle(currentFolder.c_str());
}

void FilePickerClass::EnterDirectory(const str &name) {
    currentFolder = currentFolder + name + "/";
    Refresh();
}

void FilePickerClass::GoUp() {
    if (currentFolder == rootFolder.c_str()) return;
    std::string folder = currentFolder.c_str();
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    size_t slash = folder.rfind('/');
    currentFolder = slash == std::string::npos ? "" : folder.substr(0, slash + 1).c_str();
    Refresh();
}

void FilePickerClass::Close() {
    if (closing) return;
    closing = true;
    ScheduleEvent(new Event(EV_Listener_DeleteSelf), 0, 0);
}

FilePickerRow *FilePickerClass::SelectedRow() const {
    UIListCtrl *fileList = list.Get();
    if (!fileList || fileList->selectedIndex < 1 || fileList->selectedIndex > fileList->rows.NumObjects()) return nullptr;
    return static_cast<FilePickerRow *>(fileList->RowAt(fileList->selectedIndex));
}

void FilePickerClass::OnItemSelected(Event *) {
    FilePickerRow *row = SelectedRow();
    if (closing || !row || row->kind != FilePickerRow::ROW_FILE) return;
    FileSelected(currentFolder, row->entry, currentFolder + row->entry);
}

void FilePickerClass::OnItemDoubleClicked(Event *) {
    FilePickerRow *row = SelectedRow();
    if (closing || !row) return;
    switch (row->kind) {
        case FilePickerRow::ROW_FOLDER: EnterDirectory(row->entry); break;
        case FilePickerRow::ROW_UP: GoUp(); break;
        case FilePickerRow::ROW_FILE: {
            // The row goes with the next listing; the texts are copied first.
            str name = row->entry;
            FileChosen(currentFolder, name, currentFolder + name);
            break;
        }
    }
}

void FilePickerClass::OnWindowDestroyed(Event *) {
    // The window deletes the list with itself; the rows it showed go with the picker.
    window = nullptr;
    list = nullptr;
    Close();
}

void FilePickerClass::QueueQuoted(const char *command, const str &argument) {
    str text = str(command) + " \"" + argument + "\"\n";
    uiImports.Cbuf_AddText(text.c_str());
}

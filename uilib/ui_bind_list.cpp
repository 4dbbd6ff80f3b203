// UIOxilBindList: building the table from its script, per-frame colours and placement, the key
// table and the press-key picture; UIOxilBindListLabel selects its cell when clicked.
#include "uilib/ui_bind_list.h"

#include "uilib/ui_bind_button.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_list_base.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>

// Builds a table of commands and their two keys from a script and lets mouse and keyboard select,
// rebind and clear them. LoadFile reads the script, sizes the scroll bar and calls Build, which
// fills cells three to a row. Clicks and arrow keys change the selected row and column or the
// bar's top item, and DrawContent turns that state into colours, positions and visibility. A cell
// waiting for a key is the window manager's modal widget; DrawContent moves the selection to it
// and shows the press-key picture.
Event EV_BindList_Filename("filename", -1, "s", "filename", "Filename that holds bind definitions");

CLASS_DECLARATION(UIWidget, UIOxilBindList, nullptr){
    {&EV_BindList_Filename, &UIOxilBindList::EvFilename},
    {nullptr, nullptr},
};

CLASS_DECLARATION(UILabel, UIOxilBindListLabel, nullptr){
    {&EV_Mouse_LeftDown, &UIOxilBindListLabel::OnMouseDown},
    {nullptr, nullptr},
};

void UIOxilBindListLabel::OnMouseDown(Event *) {
    if (UIOxilBindList *list = owner.Get()) list->SelectCell(this);
}

// The bar has no parent until LoadFile, which gives it a page size and an item count.
UIOxilBindList::UIOxilBindList() {
    auto *bar = new UIVertScroll;
    scrollBar = bar;
    pressKeyPicture = uiWindowManager.FindOrLoadShader("textures/menu/presskey");
    SetFocusable(true);
}

UIOxilBindList::~UIOxilBindList() {
    dying = true;
    // The press-key label is a top-level widget: it would outlive the list that shows it.
    if (UILabel *label = pressKeyLabel.Get()) delete label;
    // A bar never placed is no child yet and would not be deleted with the children.
    if (UIVertScroll *bar = scrollBar.Get())
        if (!bar->placed) delete bar;
}

void UIOxilBindList::EvFilename(Event *ev) { LoadFile(ev->GetString(1).c_str()); }

// The lists are cleared after the deletes so that they keep no dangling pointers. The selection
// goes back to column 2, the first key of the top row.
void UIOxilBindList::DeleteBuiltWidgets() {
    auto drop = [](Container<UIWidget *> &list) {
        for (int i = list.NumObjects(); i >= 1; i--) delete list.ObjectAt(i);
        list.ClearObjectList();
    };
    drop(cells);
    drop(fills);
    drop(headers);
    if (UILabel *label = pressKeyLabel.Get()) delete label;
    selectedRow = 0;
    selectedColumn = 2;
}

void UIOxilBindList::LoadFile(const char *fileName) {
    // A second script replaces the first table instead of stacking a second one behind it.
    if (uiWindowManager.ModalWidget() && cells.ObjectInList(uiWindowManager.ModalWidget()))
        uiWindowManager.SetModalWidget(nullptr);
    // The modal widget has to be let go before this call, which may delete it.
    DeleteBuiltWidgets();
    config = std::make_unique<BindMenuConfig>();
    UI_LoadBindMenuFile(fileName, config.get());
    UIVertScroll *bar = scrollBar.Get();
    if (bar) {
        // The header takes one row off the page: a frame 240 high with rows of 20 gives 11 rows.
        // The lower bound of 1 avoids a division by zero.
        float h = static_cast<float>(std::max(config->commandHeight, 1));
        bar->pageSize = UI_FloatToInt((frame.height - h) / h);
        bar->itemCount = config->items.NumObjects();
        bar->AttachToParent(this);
    }
    Build();
}

void UIOxilBindList::Colour(UIWidget *cell, const UIColorRGBA &fg, const UIColorRGBA &bg) const {
    cell->ApplyForegroundColor(fg);
    cell->ApplyBackgroundColor(bg, true);
}

void UIOxilBindList::Build() {
    if (!config) return;
    const BindMenuConfig &c = *config;
    float W = static_cast<float>(c.commandWidth), H = static_cast<float>(c.commandHeight);
    float F = static_cast<float>(c.fillWidth), P = static_cast<float>(c.primaryKeyWidth);
    float A = static_cast<float>(c.alternateKeyWidth);
    // With widths of 200 for commands, 10 for fills and 100 for each key, the columns start at 0,
    // 210 and 320, and the fills below stand at 200, 310 and 420.
    float xs[3] = {0, W + F, W + 2 * F + P};
    float ws[3] = {W, P, A};
    for (int i = 0; i < 3; i++) {
        auto *header = new UILabel;
        header->SetupFrame(this, xs[i], 0, ws[i], H, BORDER_3D, "verdana-12");
        header->SetName(c.headerNames[i].c_str());
        if (c.headerMaterials[i])
            header->shader = c.headerMaterials[i];
        else
            header->SetTitle(c.headerNames[i].c_str());
        Colour(header, c.titleForeground, c.titleBackground);
        headers.Append(header);
    }
    if (c.fillWidth != 0) {
        float fx[3] = {W, W + F + P, W + 2 * F + P + A};
        for (float x : fx) {
            auto *fill = new UILabel;
            fill->SetupFrame(this, x, 0, F, frame.height, BORDER_NONE, "verdana-12");
            fill->shader = c.fillMaterial;
            fill->flags |= WF_TILE_SHADER;
            fill->SetVisible(true);
            fills.Append(fill);
        }
    }
    for (int i = 1; i <= c.items.NumObjects(); i++) {
        const BindItem *item = c.items.ObjectAt(i);
        // Items count from 1, so the first one lands a row down, below the headers.
        float y = H * static_cast<float>(i);
        auto *title = new UIOxilBindListLabel(this);
        title->SetupFrame(this, 0, y, W, H, BORDER_NONE, "verdana-12");
        title->SetName(item->name.c_str());
        if (item->material)
            title->shader = item->material;
        else
            title->SetTitle(item->name.c_str());
        Colour(title, c.inactiveForeground, c.inactiveBackground);
        auto *first = new UIBindButton(c.enterSound.c_str(), c.activeSound.c_str());
        first->SetBindCommand(item->command.c_str());
        first->SetupFrame(this, W + F, y, P, static_cast<float>(c.primaryKeyHeight), BORDER_NONE, "verdana-12");
        Colour(first, c.inactiveForeground, c.inactiveBackground);
        auto *second = new UIBindButton(c.enterSound.c_str(), c.activeSound.c_str());
        second->SetBindCommand(item->command.c_str());
        // Both buttons carry the same command; this flag makes the second one show and bind the
        // alternate key.
        second->SetSecondSlot(1);
        second->SetupFrame(this, W + 2 * F + P, y, A, static_cast<float>(c.alternateKeyHeight), BORDER_NONE, "verdana-12");
        Colour(second, c.inactiveForeground, c.inactiveBackground);
        // The order title, first key, second key is what lets the other methods turn an index into
        // a row and a column; another cell per row would mean changing each 3 in their formulas.
        cells.Append(title);
        cells.Append(first);
        cells.Append(second);
    }
    auto *label = new UILabel;
    label->shader = pressKeyPicture;
    label->SetupFrame(nullptr, 0, 0, 100, 100, BORDER_NONE, "verdana-12");
    label->SetVisible(false);
    pressKeyLabel = label;
}

// Rows count from 0, columns and cells from 1: row 2, column 3 is cell 9. An empty table gives
// index 2 with no cells, hence null.
UIWidget *UIOxilBindList::SelectedCell() const {
    int index = 3 * selectedRow + selectedColumn;
    if (index < 1 || index > cells.NumObjects()) return nullptr;
    return cells.ObjectAt(index);
}

void UIOxilBindList::PlayChangeSound() const {
    if (config) uiImports.S_PlayLocalAlias(config->changeSound.c_str());
}

void UIOxilBindList::PlayActiveSound() const {
    if (config) uiImports.S_PlayLocalAlias(config->activeSound.c_str());
}

void UIOxilBindList::SelectCell(UIWidget *widget) {
    int index = cells.IndexOfObject(widget);
    if (index) {
        // Reverses SelectedCell: cell 9 gives row 8 / 3 = 2 and column 8 % 3 + 1 = 3. A widget
        // that is not in the table has index 0 and leaves the selection alone.
        selectedRow = (index - 1) / 3;
        selectedColumn = (index - 1) % 3 + 1;
    }
    PlayChangeSound();
}

bool UIOxilBindList::SelectButton(UIWidget *widget) {
    int index = cells.IndexOfObject(widget);
    if (!index) return false;
    int row = (index - 1) / 3, column = (index - 1) % 3 + 1;
    // Has to be compared before the assignments below, or the first click on a button would
    // already start its wait.
    bool already = row == selectedRow && column == selectedColumn;
    selectedRow = row;
    selectedColumn = column;
    return already;
}

void UIOxilBindList::ShowPressKey() {
    UILabel *label = pressKeyLabel.Get();
    if (!label) return;
    int handle = pressKeyPicture ? pressKeyPicture->handle : 0;
    float w = static_cast<float>(uiImports.RE_ShaderImageWidth(handle));
    float h = static_cast<float>(uiImports.RE_ShaderImageHeight(handle));
    const UIFrameRect &screen = uiWindowManager.GetFrame();
    // The label has no parent, so it is centred on the window manager's frame: a picture 256 wide
    // on a screen 640 wide starts at 192.
    label->MoveResize({(screen.x + screen.width - w) * 0.5f, (screen.y + screen.height - h) * 0.5f, w, h});
    label->SetVisible(true);
    label->RaiseWindowChain();
}

void UIOxilBindList::DrawContent() {
    if (!config) return;
    const BindMenuConfig &c = *config;
    int top = scrollBar ? scrollBar->topItem : 0;
    // Hidden first on each draw, so the picture goes away on the first draw after the wait ends.
    if (UILabel *label = pressKeyLabel.Get()) label->SetVisible(false);
    UIWidget *modal = uiWindowManager.ModalWidget();
    if (modal && cells.ObjectInList(modal)) {
        int index = cells.IndexOfObject(modal);
        selectedRow = (index - 1) / 3;
        selectedColumn = (index - 1) % 3 + 1;
        ShowPressKey();
    }
    float H = static_cast<float>(c.commandHeight);
    for (int r = 0; r < RowCount(); r++) {
        for (int col = 1; col <= 3; col++) {
            UIWidget *cell = cells.ObjectAt(3 * r + col);
            if (r == selectedRow) {
                Colour(cell, c.highlightForeground, c.highlightBackground);
                if (col == selectedColumn) {
                    if (modal) {
                        cell->ApplyForegroundColor(c.activeForeground);
                        cell->ApplyBackgroundColor(c.activeBackground, false);
                        cell->SetBorderShades(UIBorderShades::FromColor(c.activeBorder));
                    } else {
                        Colour(cell, c.selectForeground, c.selectBackground);
                    }
                } else {
                    cell->SetBorderShades(UIBorderShades::FromColor(c.inactiveBackground));
                }
            } else {
                Colour(cell, c.inactiveForeground, c.inactiveBackground);
            }
            UIFrameRect rect = cell->GetFrame();
            if (r >= top) {
                // With top item 3 and rows of 20, row 5 goes to 2 * 20 + 20 = 60; the added row is
                // the header's.
                rect.y = static_cast<float>(r - top) * H + H;
                cell->SetVisible(true);
            } else {
                cell->SetVisible(false);
            }
            // A row that starts inside the frame stays visible even if it ends below it; one that
            // starts at the bottom edge is hidden.
            if (rect.y >= frame.height) cell->SetVisible(false);
            cell->MoveResize(rect);
        }
    }
}

bool UIOxilBindList::HandleKey(int key, int) {
    UIVertScroll *bar = scrollBar.Get();
    int top = bar ? bar->topItem : 0;
    int rows = RowCount();
    UIWidget *cell = SelectedCell();
    // The table holds titles as well as buttons, so the class is checked before the cast. On a
    // title, Enter and the delete keys are consumed without effect.
    auto *button = cell && ClassRecordDerivesFrom(&UIBindButton::classRecord, cell->GetClassRecord())
                       ? static_cast<UIBindButton *>(cell)
                       : nullptr;
    switch (key) {
        case K_ENTER:
            if (button) {
                button->StartWaiting();
                PlayActiveSound();
            }
            return true;
        case K_BACKSPACE:
        case K_DEL:
            if (button) {
                button->ClearBinding();
                PlayActiveSound();
            }
            return true;
        case K_MWHEELUP:
            // The wheel moves the view but not the selection, which can scroll out of sight.
            if (bar) bar->SetTopItem(top - 1);
            PlayChangeSound();
            return true;
        case K_MWHEELDOWN:
            if (bar) bar->SetTopItem(top + 1);
            PlayChangeSound();
            return true;
        case K_RIGHTARROW:
            selectedColumn = std::min(selectedColumn + 1, 3);
            PlayChangeSound();
            return true;
        case K_LEFTARROW:
            // The arrows stop at column 2 and do not reach the titles. From a clicked title,
            // column 1, left gives max(0, 2) and so lands on the first key.
            selectedColumn = std::max(selectedColumn - 1, 2);
            PlayChangeSound();
            return true;
        case K_UPARROW:
            if (selectedRow == 0) return true;
            if (selectedRow == top && bar) {
                bar->SetTopItem(top - 1);
                // Takes the row the bar ended up at instead of assuming top - 1, so the selection
                // stays on the top row shown.
                selectedRow = bar->topItem;
            } else {
                selectedRow--;
            }
            PlayChangeSound();
            return true;
        case K_DOWNARROW:
            if (rows == 0 || selectedRow >= rows - 1) return true;
            // On the last row of a page the view moves on by a page: with 11 rows and top 0, row
            // 10 asks for row 11 as the new top, and the selection follows only if SetTopItem
            // returns true.
            if (bar && selectedRow - top + 1 >= bar->pageSize) {
                if (bar->SetTopItem(selectedRow + 1)) selectedRow++;
            } else {
                selectedRow++;
                PlayChangeSound();
            }
            return true;
        default:
            return false;
    }
}

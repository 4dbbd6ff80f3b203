// UIOxilBindList: the key-bind table. One row per bindable command of its bind-menu script (a
// title label and two key buttons) under a header row, with tiled fills between the columns, a
// scroll bar, a selected cell moved by keys and mouse, colours set every frame and a centred
// press-key picture while a key is awaited. UIOxilBindListLabel is the row title that selects
// its cell when clicked.
#pragma once

#include "uilib/ui_bind_menu_config.h"
#include "uilib/ui_label.h"
#include "uilib/ui_vert_scroll.h"

#include <memory>

extern Event EV_BindList_Filename;  // filename ("s")

class UIOxilBindList : public UIWidget {
    CLASS_PROTOTYPE(UIOxilBindList);

public:
    UIOxilBindList();
    ~UIOxilBindList() override;

    void DrawContent() override;
    bool HandleKey(int key, int time) override;

    void LoadFile(const char *fileName);
    void SelectCell(UIWidget *widget);
    bool SelectButton(UIWidget *widget);
    void ShowPressKey();
    UIWidget *SelectedCell() const;
    int RowCount() const { return cells.NumObjects() / 3; }

    void EvFilename(Event *ev);

    WatchRef<UIVertScroll> scrollBar;
    UIShaderRef *pressKeyPicture = nullptr;
    WatchRef<UILabel> pressKeyLabel;
    Container<UIWidget *> cells;
    int selectedRow = 0;
    int selectedColumn = 2;
    std::unique_ptr<BindMenuConfig> config;

private:
    void Build();
    void DeleteBuiltWidgets();
    void PlayChangeSound() const;
    void PlayActiveSound() const;
    void Colour(UIWidget *cell, const UIColorRGBA &fg, const UIColorRGBA &bg) const;
    Container<UIWidget *> fills;
    Container<UIWidget *> headers;
};

class UIOxilBindListLabel : public UILabel {
    CLASS_PROTOTYPE(UIOxilBindListLabel);

public:
    UIOxilBindListLabel() = default;
    explicit UIOxilBindListLabel(UIOxilBindList *list) : owner(list) {}

    void OnMouseDown(Event *ev);

    WatchRef<UIOxilBindList> owner;
};

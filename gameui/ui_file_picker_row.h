// One row of a file picker's list: the folder above ("..", while not at the root), a folder
// (shown in brackets) or a file, with its date and size.
#pragma once

#include "uilib/ui_list_ctrl.h"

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

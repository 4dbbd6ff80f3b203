// A file picker's row: its three texts, and the size column read as a number for sorting.
#include "gameui/ui_file_picker_row.h"

#include <climits>
#include <cstdlib>

FilePickerRow::FilePickerRow(Kind rowKind, const str &name, const str &date, const str &size)
    : kind(rowKind), entry(name), texts{rowKind == ROW_FOLDER ? "[" + name + "]" : name, date, size} {}

int FilePickerRow::CellKind(int) { return 0; }

str FilePickerRow::CellText(int columnId) { return columnId >= 0 && columnId < 3 ? texts[columnId] : str(); }

int FilePickerRow::CellNumber(int columnId) {
    if (columnId < 0 || columnId >= 3) return 0;
    long long v = std::strtoll(texts[columnId].c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

void FilePickerRow::DrawCell(int, UIFrameRect, bool) {}

// Fuzzes input on a menu holding a list box, a list control, a slider, a pull-down bar and a bind
// list: the bytes choose mouse moves and buttons, keys, characters and clock steps.
#include "uilib/ui_bind_list.h"
#include "uilib/ui_list_box.h"
#include "uilib/ui_list_ctrl.h"
#include "uilib/ui_pulldown_menu.h"
#include "uilib/ui_slider.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A row that answers the same for every column: its kind is fixed at construction and the column
// argument is ignored.
class FuzzRow final : public UIListCtrlRow {
public:
    FuzzRow(int n, int k) : number(n), kind(k) {}
    int CellKind(int) override { return kind; }
    // Scrambles the number so that text order differs from number order: row 1 reads 919 and row 2
    // reads 838.
    str CellText(int) override { return std::to_string(number * 7919 % 1000).c_str(); }
    int CellNumber(int) override { return number; }
    void DrawCell(int, UIFrameRect, bool) override {}
    int number, kind;
};

// Indexed with a % 16, so the table must keep 16 entries.
const int KEYS[] = {13, 27, 127, 132, 133, 134, 135, 140, 141, 142, 143, 144, 183, 184, 'a', 'w'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    if (UilibFuzz_Start()) {
        h.WriteFile("ui/fuzz_binds.txt", "binditem A +a\nbinditem B +b\nbinditem C +c\nbind_commandheight 16\n");
    }
    // The rows are owned here and the control is given plain pointers, so this vector has to
    // outlive it; root is deleted before the function returns.
    std::vector<std::unique_ptr<FuzzRow>> rows;
    auto *root = new UIWidget;
    root->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    auto *box = new UIListBox;
    box->SetupFrame(root, 0, 40, 150, 100, -1, "verdana-12");
    for (int i = 0; i < 12; i++) box->AddItem(std::to_string(i).c_str());
    auto *ctrl = new UIListCtrl;
    ctrl->SetupFrame(root, 160, 40, 300, 120, -1, "verdana-12");
    ctrl->AddColumn("a", 1, 100, false, false);
    ctrl->AddColumn("b", 2, 80, true, true);
    for (int i = 0; i < 20; i++) {
        // Rows 0, 5, 10 and 15 get kind 1 and the others 0, so sorting meets both kinds in one
        // column.
        rows.push_back(std::make_unique<FuzzRow>(i, i % 5 == 0 ? 1 : 0));
        ctrl->AddRow(rows.back().get());
    }
    auto *slider = new UISlider;
    slider->SetupFrame(root, 0, 200, 200, 20, -1, "verdana-12");
    auto *bar = new UIPulldownMenuContainer;
    bar->SetupFrame(root, 0, 0, 640, 30, -1, "verdana-12");
    for (const char *args : {"File|Open|command|open", "File|-|separator|", "Edit|Copy|cvar|copy"}) {
        std::string s = args;
        Event *ev = new Event("addpopup");
        size_t start = 0;
        // Splits into exactly four arguments. In "File|-|separator|" the last bar leaves start at
        // the end of the string, where substr still returns an empty text, so the fourth argument
        // is empty and not absent.
        for (int k = 0; k < 4; k++) {
            size_t end = s.find('|', start);
            ev->AppendString(s.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
            start = end == std::string::npos ? s.size() : end + 1;
        }
        bar->ProcessEvent(ev);
    }
    auto *binds = new UIOxilBindList;
    binds->SetupFrame(root, 220, 200, 400, 200, -1, "verdana-12");
    binds->LoadFile("ui/fuzz_binds.txt");

    for (size_t i = 0; i + 2 < size; i += 3) {
        uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        switch (op % 6) {
        case 0:
        // The buttons come from bits 3 to 5 of op and the longer frame from its top two bits: op
        // 72 gives case 0, buttons 1 and a step of 100.
        case 1: h.SetMouse(a * 640 / 256, b * 480 / 256, op >> 3 & 7); h.Frame(op >> 6 ? 100 : 16); break;
        case 2: h.Key(KEYS[a % 16]); break;
        // Asks for column 1, 2 or 3, though only two were added, so a sort by a column that does
        // not exist is tried too.
        case 3: ctrl->SortByColumn(1 + a % 3); break;
        // Items count from 1: with 12 left, a = 26 removes item 3. The count is tested first
        // because a modulus by zero is undefined. An odd a empties the box, and no step refills
        // it.
        case 4: if (a & 1) box->RemoveAllItems(); else if (box->ItemCount() > 0) box->RemoveItem(1 + a % box->ItemCount()); break;
        case 5: h.Frame(a * 4); break;
        }
    }
    // Releases the buttons in the shared harness and lets the widgets see it while they still
    // exist.
    h.SetMouse(0, 0, 0);
    h.Frame();
    // Cleared before the delete, as an open popup or prompt may still be the modal widget.
    uiWindowManager.SetModalWidget(nullptr);
    delete root;
    h.Frame();
    return 0;
}

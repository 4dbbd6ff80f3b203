// Fixture of the widget library suites: the harness started on a 640 by 480 screen for each test
// and stopped after it, with helpers to build widgets by Events as a layout file would.
#pragma once

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_widget.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace uilib_test {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { Harness::Get().Start(); }
    void TearDown() override { Harness::Get().Stop(); }

    Harness &h() { return Harness::Get(); }

    // Processes the named Event with text arguments on the object, as a layout line does.
    static void Send(Listener *object, const char *name, std::initializer_list<const char *> args = {}) {
        Event *ev = new Event(name);
        for (const char *a : args) ev->AppendString(a);
        object->ProcessEvent(ev);
    }

    // A widget of class T set up under parent (the window manager when null) at the rectangle.
    template <class T = UIWidget>
    static T *Make(UIWidget *parent, float x, float y, float w, float hgt) {
        T *widget = new T;
        widget->SetupFrame(parent, x, y, w, hgt, -1, "verdana-12");
        return widget;
    }

    // The drop error text fn raises (empty when it raises none).
    static std::string DropErrorOf(const std::function<void()> &fn) {
        try {
            fn();
        } catch (const AbortFrame &) {
            for (const std::string &line : Harness::Get().TakeLines({"Com_RaiseError"})) return line;
            return "?";
        }
        Com_ResetErrorState();
        return "";
    }
};

}  // namespace uilib_test

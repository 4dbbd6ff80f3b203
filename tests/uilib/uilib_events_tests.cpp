// The definitions of the library's Events as they are registered: format, argument names and
// documentation, which the event documentation commands print.
#include "uilib_test_fixture.h"

#include "uilib/ui_container.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"

namespace uilib_test {
namespace {

// Compares a selection of the library's Event objects with the definitions expected of them. A
// table row pairs an event's address with its name, format, argument names and documentation, and
// one loop reads the same four texts through the event's accessors. The match is exact, so a
// changed space or line feed in a documentation text fails the test.
struct Definition {
    const Event *ev;
    const char *name, *format, *argumentNames, *documentation;
};

// Turns a null text into a visible marker, since a std::string must not be built from null. It
// also keeps null apart from an empty text, which stays "".
std::string Text(const char *s) { return s ? s : "(none)"; }

TEST(UIEventDefinitions, FormatsNamesAndDocumentation) {
    // A null in a row means that the event is defined without that text. Where a format is given,
    // it has one letter per argument name: "sffsF" goes with the five names of the menu event.
    const Definition table[] = {
        {&EV_Widget_OriginChanged, "origin_changed", nullptr, nullptr, "Specifies that the origin f the widget has changed."},
        {&EV_Widget_Disable, "disable", nullptr, nullptr, "enable the widget."},
        {&EV_Widget_Font, "font", "s", "title", "Set the font of the widget"},
        {&EV_Widget_BorderStyle, "borderstyle", "s", "style", "Set the borderstyle of the widget(NONE, 3D_BORDER, INDENT_BORDER) "},
        {&EV_Widget_HoverShader, "hovershader", "s", "shaderName",
         "Set the shader to on the background of the widget when the mouse is over the widget"},
        {&EV_Widget_Direction, "direction", "sF", "direction time",
         "Set the direction the widget will appear from on the screen\n(from_top, from_bottom, from_left, or "
         "from_right)\nTime is specified to determine how fast the widget will scroll in\n"},
        {&EV_Widget_OrderNumber, "ordernumber", "d", "num", "Set the order the widget should be activated in"},
        {&EV_Widget_AliasCache, "aliascache", "ssSSSSSS", "alias realPath arg1 arg2 arg3 arg4 arg5 arg6",
         "Create an alias to the specified path and cache the resource"},
        {&EV_Mouse_CenterDragged, "center_mousedragged", "ffi", "xpos ypos buttons",
         "Mouse was moved in a widget with the center button down"},
        {&EV_Mouse_AnyUp, "any_mouse_up", "ffi", "xpos ypos buttons", "Any mouse button has been released"},
        {&EV_Container_Fullscreen, "fullscreen", "b", "fullscreen",
         "Set container to be fullscreen.  This will disable the game rendering if it's active"},
        {&EV_Layout_Menu, "menu", "sffsF", "name width height direction motion_time", "Sets up the layout of the menu."},
        {&EV_MenuManager_PushMenu, "pushmenu", "s", "menuname", "Pushes the menu on the stack"},
        {&EV_Menu_ShowMenu, "showmenu", "B", "activate", "Shows the menu."},
        {&EV_Menu_HideMenu, "hidemenu", nullptr, nullptr, "Hides the menu."},
    };
    for (const Definition &d : table) {
        EXPECT_STREQ(d.ev->Name().c_str(), d.name);
        // Both sides pass through Text, so a null format matches just a null one. The event's name
        // is added to the message because the failing line is the same for all rows.
        EXPECT_EQ(Text(d.ev->Format()), Text(d.format)) << d.name;
        EXPECT_EQ(Text(d.ev->ArgumentNames()), Text(d.argumentNames)) << d.name;
        EXPECT_EQ(Text(d.ev->Documentation()), Text(d.documentation)) << d.name;
    }
}

}  // namespace
}  // namespace uilib_test

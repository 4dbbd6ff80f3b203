// Library callbacks, globals, cvar access and the drawing primitives.
#include "uilib/ui_glue.h"

#include "core/console/cvar.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Connects the widget library to its host and supplies the shared helpers for console variables
// and drawing. Calls to the host go through the uiImports table, so it must be filled before any
// variable is read or anything is drawn, and UI_FillExports sets the entry points offered in
// return. The screen size in uiFrameState has to be set before UI_LibraryInit, which gives the
// root window that size. The drawing helpers all come down to UI_FillRect, which sets the colour
// before each rectangle.
UIImports uiImports;
UIFrameState uiFrameState;
UIExports uiExports;
UITypeface *uiDefaultFont = nullptr;
StringList uiFileNameList;

void StringList::Add(const char *text) {
    Node *node = new Node;
    node->text = text;
    node->prev = tail;
    // An empty list has no tail, so the first node becomes the head as well.
    if (tail) tail->next = node;
    else head = node;
    tail = node;
    count++;
}

void StringList::Clear() {
    while (head) {
        // The link is read before the node that holds it is deleted.
        Node *next = head->next;
        delete head;
        head = next;
    }
    // Without this reset the next Add would attach its node to a deleted one.
    tail = nullptr;
    count = 0;
}

void UI_FillExports() {
    uiExports.UI_AddFileName = UI_AddFileName;
    uiExports.UI_ScreenResized = UI_ScreenResized;
    uiExports.UI_LibraryInit = UI_LibraryInit;
    uiExports.UI_LibraryShutdown = UI_LibraryShutdown;
}

void UI_AddFileName(const char *name) { uiFileNameList.Add(name); }

void UI_ScreenResized() {
    // The root window takes the new screen size before the shaders are reloaded.
    uiWindowManager.MoveResize({0, 0, static_cast<float>(uiFrameState.screenWidth), static_cast<float>(uiFrameState.screenHeight)});
    uiWindowManager.ReloadAllShaders();
}

void UI_LibraryInit() {
    uiDefaultFont = new UITypeface();
    uiWindowManager.SetupRoot({0, 0, static_cast<float>(uiFrameState.screenWidth), static_cast<float>(uiFrameState.screenHeight)},
                              "verdana-12");
    uiWindowManager.ApplyBackgroundColor(UIColorClear, true);
}

// Everything the library made goes here, while the event system still runs: the menus, every
// widget, the caches and the default typeface. Nothing is left for the static destructors.
void UI_LibraryShutdown() {
    delete uiDefaultFont;
    uiDefaultFont = nullptr;
    uiMenuManager.Reset();
    uiWindowManager.DestroyChildren();
}

// [SECTION] console variables

int UI_CvarInteger(const char *name, int defaultValue) {
    ConsoleVar *var = uiImports.Cvar_Lookup(name);
    if (!var) return defaultValue;
    // A latched string is a value still waiting to take effect. It wins over the current number,
    // so a menu shows the latest choice; text that is not a number gives 0.
    if (var->latchedString) return atoi(var->latchedString);
    return var->integer;
}

float UI_CvarFloat(const char *name, float defaultValue) {
    ConsoleVar *var = uiImports.Cvar_Lookup(name);
    if (!var) return defaultValue;
    if (var->latchedString) return static_cast<float>(atof(var->latchedString));
    return var->value;
}

str UI_CvarString(const char *name, const char *defaultValue) {
    const char *text = uiImports.UI_CvarLatchedString(name, defaultValue);
    // A null result becomes an empty string, so callers need no check of their own.
    return text ? str(text) : str();
}

ConsoleVar *UI_FindCvar(const char *name) { return uiImports.Cvar_Lookup(name); }

void UI_SetCvarInteger(const char *name, int value) {
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    uiImports.UI_SetCvar(name, text);
}

void UI_SetCvarFloat(const char *name, float value) {
    char text[64];  // "%f" of the largest float needs 47 characters
    snprintf(text, sizeof text, "%f", static_cast<double>(value));
    uiImports.UI_SetCvar(name, text);
}

// [SECTION] primitives

void UI_SetDrawColor(const UIColorRGBA &color, float alpha) {
    // The two opacities multiply: a colour with alpha 0.5 drawn at 0.5 comes out at 0.25.
    const float rgba[4] = {color.r, color.g, color.b, color.a * alpha};
    uiImports.RE_SetDrawColor(rgba);
}

void UI_FillRect(float x, float y, float w, float h, const UIColorRGBA &color, float alpha) {
    UI_SetDrawColor(color, alpha);
    uiImports.RE_FillRectBlended(x, y, w, h);
}

void UI_FillFrameRect(const UIFrameRect &r, const UIColorRGBA &color, float alpha) {
    UI_FillRect(r.x, r.y, r.width, r.height, color, alpha);
}

void UI_DrawBevel(float x, float y, float w, float h, bool sunken, const UIBorderShades &s, float alpha) {
    if (!sunken) {
        // In a raised 10 by 10 box the dark lines lie at 8 and the darker ones at 9. The light
        // edges are only 9 long, which leaves the top right and bottom left corners to the darker
        // shade.
        UI_FillRect(x + w - 2, y + 1, 1, h - 2, s.dark, alpha);
        UI_FillRect(x + w - 1, y, 1, h, s.darker, alpha);
        UI_FillRect(x + 1, y + h - 2, w - 2, 1, s.dark, alpha);
        UI_FillRect(x, y + h - 1, w, 1, s.darker, alpha);
        UI_FillRect(x, y, 1, h - 1, s.light, alpha);
        UI_FillRect(x, y, w - 1, 1, s.light, alpha);
    } else {
        // Sunken swaps the sides: the two dark lines go to the left and top, and a single light
        // line closes the right and bottom.
        UI_FillRect(x, y, 1, h - 1, s.dark, alpha);
        UI_FillRect(x + 1, y + 1, 1, h - 3, s.darker, alpha);
        UI_FillRect(x, y, w - 1, 1, s.dark, alpha);
        UI_FillRect(x + 1, y + 1, w - 3, 1, s.darker, alpha);
        UI_FillRect(x + w - 1, y, 1, h, s.light, alpha);
        UI_FillRect(x, y + h - 1, w, 1, s.light, alpha);
    }
}

void UI_DrawBevelRect(const UIFrameRect &r, bool sunken, const UIBorderShades &s, float alpha) {
    UI_DrawBevel(r.x, r.y, r.width, r.height, sunken, s, alpha);
}

void UI_DrawEtchedFrame(const UIFrameRect &r, bool sunken, const UIBorderShades &s, float i, float alpha) {
    float x = r.x, y = r.y, w = r.width, h = r.height;
    const UIColorRGBA &topLeft = sunken ? s.darker : s.light;
    const UIColorRGBA &bottomRight = sunken ? s.light : s.dark;
    if (sunken) UI_FillRect(x + i + 1, y + i + 1, w - 2 * i - 2, h - 2 * i - 2, s.dark, alpha);
    // The four lines meet without overlapping. For a 20 by 20 frame inset by 2, the top covers x 2
    // to 17, the right side y 3 to 17, the bottom x 2 to 16 and the left side y 3 to 16, so a
    // translucent colour is blended once in each corner.
    UI_FillRect(x + i, y + i, w - 2 * i, 1, topLeft, alpha);
    UI_FillRect(x + i, y + i + 1, 1, h - 2 * i - 2, topLeft, alpha);
    UI_FillRect(x + w - i - 1, y + i + 1, 1, h - 2 * i - 1, bottomRight, alpha);
    UI_FillRect(x + i, y + h - i - 1, w - 2 * i - 1, 1, bottomRight, alpha);
}

void UI_DrawFramedRect(const UIFrameRect &r, const UIColorRGBA &fill, const UIColorRGBA &border, float b, int parts,
                       float alpha) {
    float x = r.x, y = r.y, w = r.width, h = r.height;
    // Bit 1 of parts asks for the fill and bit 2 for the border, so 3 draws both. The fill stays
    // inside the border's width even when the border is not drawn.
    if (parts & 1) UI_FillRect(x + b, y + b, w - 2 * b, h - 2 * b, fill, alpha);
    if ((parts & 2) && b != 0) {
        // Each strip stops short of one corner and leaves it to its neighbour: with size 10 and
        // border 1, the left strip covers y 0 to 8 and the bottom strip takes the corner at 9.
        UI_FillRect(x, y, b, h - b, border, alpha);
        UI_FillRect(x + b, y, w - b, b, border, alpha);
        UI_FillRect(x + w - b, y + b, b, h - b, border, alpha);
        UI_FillRect(x, y + h - b, w - b, b, border, alpha);
    }
}

// The library's glue: the four callbacks the game UI drives it with, its few globals, the
// drawing primitives every widget uses (fills, bevels, etched and framed rectangles) and the
// console-variable readers and writers. Everything reaches the engine through uiImports.
#pragma once

#include "core/text/str.h"
#include "uilib/ui_color.h"

struct ConsoleVar;

// A doubly linked list of texts with a count (file names, console history, edit lines).
class StringList {
public:
    struct Node {
        str text;
        Node *prev = nullptr;
        Node *next = nullptr;
    };
    StringList() = default;
    ~StringList() { Clear(); }
    StringList(const StringList &) = delete;
    StringList &operator=(const StringList &) = delete;

    void Add(const char *text);
    void Clear();
    int Count() const { return count; }
    Node *Head() const { return head; }
    Node *Tail() const { return tail; }

private:
    Node *head = nullptr;
    Node *tail = nullptr;
    int count = 0;
};

struct UIExports {
    void (*UI_AddFileName)(const char *name);  // slot 0
    void (*UI_ScreenResized)();                // slot 1
    void (*UI_LibraryInit)();                  // slot 2
    void (*UI_LibraryShutdown)();              // slot 3
};

extern UIExports uiExports;
extern UITypeface *uiDefaultFont;
extern StringList uiFileNameList;

void UI_FillExports();
void UI_AddFileName(const char *name);
void UI_ScreenResized();
void UI_LibraryInit();
void UI_LibraryShutdown();

// [SECTION] console variables (a pending latched text counts before the value)
int UI_CvarInteger(const char *name, int defaultValue);
float UI_CvarFloat(const char *name, float defaultValue);
str UI_CvarString(const char *name, const char *defaultValue);
ConsoleVar *UI_FindCvar(const char *name);
void UI_SetCvarInteger(const char *name, int value);
void UI_SetCvarFloat(const char *name, float value);

// [SECTION] draw primitives, in the current draw region
void UI_SetDrawColor(const UIColorRGBA &color, float alpha);
void UI_FillRect(float x, float y, float w, float h, const UIColorRGBA &color, float alpha);
void UI_FillFrameRect(const UIFrameRect &rect, const UIColorRGBA &color, float alpha);
void UI_DrawBevel(float x, float y, float w, float h, bool sunken, const UIBorderShades &shades, float alpha);
void UI_DrawBevelRect(const UIFrameRect &rect, bool sunken, const UIBorderShades &shades, float alpha);
void UI_DrawEtchedFrame(const UIFrameRect &rect, bool sunken, const UIBorderShades &shades, float inset, float alpha);
// parts: bit 1 the inside fill, bit 2 the border.
void UI_DrawFramedRect(const UIFrameRect &rect, const UIColorRGBA &fill, const UIColorRGBA &border, float borderWidth,
                       int parts, float alpha);

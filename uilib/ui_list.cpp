// UIList: stepping through the items with the arrows, keys and clicks, the linked console
// variable, and drawing the current item between its arrows.
#include "uilib/ui_list.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

// clang-format off
Event EV_List_AddItem("additem", -1, "s", "itemname", "Add an item to the list");
// clang-format on

CLASS_DECLARATION(UIWidget, UIList, nullptr){
    {&EV_List_AddItem, &UIList::OnAddItem},
    {&EV_Mouse_LeftDown, &UIList::OnLeftMouseDown},
    {&EV_Mouse_LeftUp, &UIList::OnLeftMouseUp},
    {nullptr, nullptr},
};

namespace {
// The right and bottom edges are outside: a rectangle at x 100 with width 15 takes 100 up to, but
// not including, 115.
bool Inside(const UIFrameRect &r, float x, float y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}
}  // namespace

UIList::UIList() {
    indentX = 0;
    focusable = true;
    leftArrowShader = uiWindowManager.FindOrLoadShader("gfx/2d/arrow_left.tga");
    if (!leftArrowShader || !leftArrowShader->handle)
        uiImports.Com_Print("UIList::Ulist : Could not register shader gfx/2d/arrow_left.tga");
    rightArrowShader = uiWindowManager.FindOrLoadShader("gfx/2d/arrow_right.tga");
    if (!rightArrowShader || !rightArrowShader->handle)
        uiImports.Com_Print("UIList::Ulist : Could not register shader gfx/2d/arrow_right.tga");
}

UIList::~UIList() {
    for (int i = items.NumObjects(); i >= 1; i--) delete items.ObjectAt(i);
    items.ClearObjectList();
}

void UIList::AddItem(const char *value, const char *label) {
    UIListItem *item = new UIListItem;
    item->value = value;
    item->label = label;
    items.Append(item);
    // Every added item moves the selection back to the first one. This also takes current from 0,
    // which means no item, to a valid 1-based index.
    current = 1;
}

void UIList::Next() {
    // Stops at the last item without wrapping; in an empty list current stays 0.
    if (current < items.NumObjects()) current++;
}

void UIList::Previous() {
    if (current > 1) current--;
}

void UIList::SetLinkedCvar(const char *name) {
    UIWidget::SetLinkedCvar(name);
    // A new name deserves its own attempt at creation, even if the previous variable could not be
    // made.
    cvarUnmakeable = false;
}

// Sends the current item out: to the linked variable, and as a command line, so command "foo" with
// value "3" queues "foo 3". The steppers call it even when the selection was already at an end, so
// the same value is then sent again.
void UIList::SyncLinkedCvar() {
    if (!current) return;
    const UIListItem *item = items.ObjectAt(current);
    if (linkCvarName.length()) uiImports.UI_SetCvar(linkCvarName, item->value);
    if (command.length()) uiImports.Cbuf_AddText(command + " " + item->value + "\n");
}

void UIList::ReadLinkedCvar() {
    if (!linkCvarName.length() || !items.NumObjects() || cvarUnmakeable) return;
    // A missing variable is created from the first item. If it is still missing afterwards, the
    // flag stops DrawContent from writing it and queuing the command on every frame.
    if (!UI_FindCvar(linkCvarName)) {
        current = 1;
        SyncLinkedCvar();
        if (!UI_FindCvar(linkCvarName)) cvarUnmakeable = true;
        return;
    }
    str value = UI_CvarString(linkCvarName, nullptr);
    // The first item with an equal value wins; when none matches, the selection stays as it was.
    for (int i = 1; i <= items.NumObjects(); i++)
        if (items.ObjectAt(i)->value == value.c_str()) {
            current = i;
            return;
        }
}

void UIList::ComputeArrowRects() {
    leftArrowRect = {globalOrigin.x, globalOrigin.y, arrowWidth, frame.height};
    // These rectangles start from globalOrigin, unlike the local coordinates used for drawing.
    // With origin x 100, width 200 and arrow width 15, the right arrow covers 285 to 300.
    rightArrowRect = {globalOrigin.x + frame.width - arrowWidth, globalOrigin.y, arrowWidth, frame.height};
}

void UIList::OnFrameSetup() { ComputeArrowRects(); }

bool UIList::HandleKey(int key, int) {
    if (!items.NumObjects()) return false;
    if (key == K_RIGHTARROW) {
        // The key counts as handled even at the end of the list; only an empty list or another key
        // returns false.
        Next();
        SyncLinkedCvar();
        return true;
    }
    if (key == K_LEFTARROW) {
        Previous();
        SyncLinkedCvar();
        return true;
    }
    return false;
}

void UIList::OnAddItem(Event *ev) {
    str value = ev->GetString(1);
    str label = ev->NumArgs() >= 2 ? ev->GetString(2) : str();
    AddItem(value, label);
}

void UIList::OnLeftMouseDown(Event *ev) {
    if (!items.NumObjects()) return;
    // Refreshed before the hit test, since the widget's origin may have changed after OnFrameSetup
    // last computed them.
    ComputeArrowRects();
    float x = ev->GetFloat(1), y = ev->GetFloat(2);
    if (Inside(leftArrowRect, x, y)) {
        leftPressed = true;
        Previous();
        SyncLinkedCvar();
    } else if (Inside(rightArrowRect, x, y)) {
        rightPressed = true;
        Next();
        SyncLinkedCvar();
    }
}

void UIList::OnLeftMouseUp(Event *) { leftPressed = rightPressed = false; }

void UIList::DrawContent() {
    if (!items.NumObjects()) return;
    // Read on each draw, so a change made to the variable elsewhere shows up in the next frame.
    ReadLinkedCvar();
    if (const UIListItem *item = CurrentItem()) {
        const str &shown = item->label.length() ? item->label : item->value;
        if (shown.length() && font) {
            font->SetColor(foregroundColor);
            float x = frame.width / 2 - static_cast<float>(font->TextWidth(shown) / 2);
            // Centres the line one unit high and drops the fraction: height 20 with a font height
            // of 13 gives 2.5, so y is 2.
            float y = static_cast<float>(UI_FloatToInt((frame.height - font->Height()) / 2 - 1));
            font->Print(x, y, shown);
        }
    }
    UI_DrawBevel(0, 0, arrowWidth, frame.height, leftPressed, borderShades, drawAlpha);
    if (leftArrowShader)
        uiImports.RE_DrawPicStretched(2, 2, arrowWidth - 4, frame.height - 4, 0, 0, 1, 1, leftArrowShader->handle);
    float rx = frame.width - arrowWidth;
    UI_DrawBevel(rx, 0, arrowWidth, frame.height, rightPressed, borderShades, drawAlpha);
    if (rightArrowShader)
        uiImports.RE_DrawPicStretched(rx + 2, 2, arrowWidth - 4, frame.height - 4, 0, 0, 1, 1,
                                      rightArrowShader->handle);
}

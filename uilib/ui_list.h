// UIList: a one-line value selector: the current item's text between a left and a right arrow;
// arrows and clicks step through a fixed list, the current item follows a linked cvar.
#pragma once

#include "uilib/ui_widget.h"

struct UIListItem {
    str value;
    str label;
};

extern Event EV_List_AddItem;

class UIList : public UIWidget {
    CLASS_PROTOTYPE(UIList);

public:
    UIList();
    ~UIList() override;

    void AddItem(const char *value, const char *label);
    void Next();
    void Previous();
    int NumItems() const { return items.NumObjects(); }
    int Current() const { return current; }
    const UIListItem *CurrentItem() const { return current ? items.ObjectAt(current) : nullptr; }

    void DrawContent() override;
    void OnFrameSetup() override;
    bool HandleKey(int key, int time) override;
    void SyncLinkedCvar() override;
    void ReadLinkedCvar() override;
    void SetLinkedCvar(const char *name) override;

    void OnAddItem(Event *ev);
    void OnLeftMouseDown(Event *ev);
    void OnLeftMouseUp(Event *ev);

    Container<UIListItem *> items;
    int current = 0;
    float arrowWidth = 15;
    UIFrameRect rightArrowRect;
    UIFrameRect leftArrowRect;
    UIShaderRef *leftArrowShader = nullptr;
    UIShaderRef *rightArrowShader = nullptr;
    bool leftPressed = false;
    bool rightPressed = false;

private:
    void ComputeArrowRects();
    // Set when writing a missing linked cvar did not make it: the frame does not try again.
    bool cvarUnmakeable = false;
};

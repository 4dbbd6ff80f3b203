// UIStatusBar: keeping to its parent's bottom edge, placing the size grip and drawing its
// text.
#include "uilib/ui_status_bar.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_sizer.h"

// Keeps a text strip along its parent's bottom edge with a size grip in the strip's right-hand
// corner. OnFrameSetup links the bar to its own size_changed and to its parent's, which arrives as
// realign_widget: the parent's signal moves the bar through Realign, the bar's own places the grip
// again through UpdateSizer.
CLASS_DECLARATION(UIWidget, UIStatusBar, nullptr){
    {&EV_Widget_SizeChanged, &UIStatusBar::UpdateSizer},
    {&EV_Widget_Realign, &UIStatusBar::Realign},
    {nullptr, nullptr},
};

void UIStatusBar::SetResizeTarget(UIWidget *widget) {
    resizeTarget = widget;
    // Before OnFrameSetup the bar has no frame to place a grip in, so the target is only stored.
    if (frameReady) UpdateSizer();
}

void UIStatusBar::OnFrameSetup() {
    frameReady = true;
    Link(this, EV_Widget_SizeChanged, EV_Widget_SizeChanged);
    if (parent) parent->Link(this, EV_Widget_SizeChanged, EV_Widget_Realign);
    UpdateSizer();
    Realign();
}

void UIStatusBar::Realign(Event *) {
    if (alignment != STATUSBAR_ALIGN_BOTTOM || !parent) return;
    UIPointF size = parent->GetSize();
    MoveResize({0, size.y - barHeight, size.x, barHeight});
}

void UIStatusBar::UpdateSizer(Event *) {
    UIWidget *target = resizeTarget.Get();
    UIWindowSizer *grip = sizer.Get();
    if (!target) {
        // Deleting a null grip does nothing, so a bar without a target passes here unharmed.
        delete grip;
        sizer = nullptr;
        return;
    }
    if (!grip) {
        grip = new UIWindowSizer(target);
        grip->SetupFrame(this, 0, 0, 16, 16, BORDER_NONE, "verdana-12");
        sizer = grip;
    } else if (grip->Target() != target) {
        grip->SetTarget(target);
    }
    UIPointF size = grip->GetSize();
    // A 640 by 20 bar puts a 16 by 16 grip at (624, 4).
    grip->MoveResize({frame.width - size.x, frame.height - size.y, size.x, size.y});
}

void UIStatusBar::DrawContent() {
    if (alignment == STATUSBAR_ALIGN_BOTTOM) UI_FillRect(0, 0, frame.width, 1, borderShades.dark, 1);
    if (font) {
        font->SetColor(foregroundColor);
        font->PrintAligned(LocalBounds(), 1, 1, title);
    }
    if (UIWindowSizer *grip = sizer.Get()) {
        grip->ApplyForegroundColor(foregroundColor);
        grip->ApplyBackgroundColor(backgroundColor, true);
        grip->ApplyAlpha(0);
    }
}

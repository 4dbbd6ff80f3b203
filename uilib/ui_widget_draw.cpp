// UIWidget geometry (screen origin, clip cut), the draw region with its flipped y, the render
// steps with the alpha chain, screen alignment, and the slide and fade motions.
#include "core/text/msec_clock.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_widget.h"
#include "uilib/ui_window_manager.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
float ScreenW() { return static_cast<float>(uiFrameState.screenWidth); }
float ScreenH() { return static_cast<float>(uiFrameState.screenHeight); }

// Screen height minus the integer part of a bottom edge, held inside the int range.
int FlippedY(int bottom) {
    // The subtraction is done in 64 bits because the bottom edge can already sit at an int limit.
    // With a height of 480, a bottom of 150 gives 330, while a bottom of -2147483648 gives
    // 2147484128, which is cut to 2147483647 instead of wrapping negative.
    long long y = static_cast<long long>(uiFrameState.screenHeight) - bottom;
    if (y > 2147483647LL) return 2147483647;
    if (y < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int>(y);
}
}  // namespace

void UIWidget::MoveResize(const UIFrameRect &rect) {
    // The sizes are compared before the frame is overwritten, and both signals wait until the
    // geometry is current, so a receiver reads the new origin and clip. The frame signal goes out
    // even for an unchanged rectangle; the size signal only for a changed width or height.
    bool sizeDiffers = rect.width != frame.width || rect.height != frame.height;
    frame = rect;
    UpdateGeometry();
    EmitSignal(EV_Widget_FrameChanged);
    if (sizeDiffers) EmitSignal(EV_Widget_SizeChanged);
}

void UIWidget::SetSize(float width, float height) {
    // An unchanged size stops here without a signal, so a receiver that sets the same size again
    // does not start a loop.
    if (width == frame.width && height == frame.height) return;
    frame.width = width;
    frame.height = height;
    UpdateGeometry();
    EmitSignal(EV_Widget_SizeChanged);
}

UIPointF UIWidget::GlobalToLocal(UIPointF point) const {
    if (!parent) return point;
    return {point.x - globalOrigin.x, point.y - globalOrigin.y};
}

UIPointF UIWidget::MouseEventToLocal(Event *ev) const {
    return {ev->GetFloat(1) - globalOrigin.x, ev->GetFloat(2) - globalOrigin.y};
}

UIWidget *UIWidget::WidgetAtPoint(UIPointF p) {
    if (!visible) return nullptr;
    // The right and bottom edges are exclusive: a clip at x 10 with width 20 takes 10 up to but
    // not including 30, so two widgets side by side never both claim a point on the shared edge.
    if (p.x < clipRect.x || p.y < clipRect.y || p.x >= clipRect.x + clipRect.width || p.y >= clipRect.y + clipRect.height)
        return nullptr;
    // Children are asked last first, the reverse of the order Render draws them in, so the topmost
    // widget under the point wins.
    for (int i = children.NumObjects(); i >= 1; i--)
        if (UIWidget *hit = children.ObjectAt(i)->WidgetAtPoint(p)) return hit;
    return this;
}

// Reads the parent's childOrigin and clipRect, so these must already be current. The recursion at
// the end keeps that order: a widget finishes its own values before its children derive theirs.
void UIWidget::UpdateGeometry() {
    if (!parent || (flags & WF_NO_PARENT_ADJUST)) {
        globalOrigin = {frame.x, frame.y};
        globalSize = {frame.width, frame.height};
        clipRect = frame;
        childOrigin = {0, 0};
    } else {
        globalOrigin = {parent->childOrigin.x + frame.x, parent->childOrigin.y + frame.y};
        globalSize = {frame.width, frame.height};
        childOrigin = globalOrigin;
        clipRect = {globalOrigin.x, globalOrigin.y, globalSize.x, globalSize.y};
    }
    // Cuts the clip to the parent's. With a parent clip at x 100 and width 200, a widget at x 80
    // and width 50 loses 20 on the left and ends at x 100, width 30. The left and top cuts come
    // first because the right and bottom cuts use the moved x and y. A widget wholly outside gets
    // a width or height of 0, not a negative one.
    if (parent && !(flags & WF_NO_PARENT_CLIP)) {
        const UIFrameRect &pc = parent->clipRect;
        if (clipRect.x < pc.x) {
            clipRect.width = std::fmax(0.0f, clipRect.width - (pc.x - clipRect.x));
            clipRect.x = pc.x;
        }
        if (clipRect.y < pc.y) {
            clipRect.height = std::fmax(0.0f, clipRect.height - (pc.y - clipRect.y));
            clipRect.y = pc.y;
        }
        if (clipRect.x + clipRect.width > pc.x + pc.width) clipRect.width = std::fmax(0.0f, pc.x + pc.width - clipRect.x);
        if (clipRect.y + clipRect.height > pc.y + pc.height)
            clipRect.height = std::fmax(0.0f, pc.y + pc.height - clipRect.y);
    }
    for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->UpdateGeometry();
}

void UIWidget::SetDrawRegion() {
#if defined(__SSE2__)
    // The eight numbers are converted four at a time when all of them lie inside the range that
    // UI_FloatToInt truncates as is (a NaN fails both ordered compares); anything else takes the
    // one-at-a-time conversion with its clamps. Both give the same integers.
    const __m128 window = _mm_setr_ps(globalOrigin.x, globalOrigin.y + frame.height, globalSize.x, globalSize.y);
    const __m128 scissor = _mm_setr_ps(clipRect.x, clipRect.y + clipRect.height, clipRect.width, clipRect.height);
    // 2147483520 is the largest float below 2^31. Both compares are strict, so a number exactly on
    // either limit also takes the clamped conversion.
    const __m128 low = _mm_set1_ps(-2147483648.0f), high = _mm_set1_ps(2147483520.0f);
    const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(window, low), _mm_cmplt_ps(window, high)),
                                     _mm_and_ps(_mm_cmpgt_ps(scissor, low), _mm_cmplt_ps(scissor, high)));
    int w[4], c[4];
    if (__builtin_expect(_mm_movemask_ps(inside) == 0xF, 1)) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w), _mm_cvttps_epi32(window));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c), _mm_cvttps_epi32(scissor));
    } else {
        float wf[4], cf[4];
        _mm_storeu_ps(wf, window);
        _mm_storeu_ps(cf, scissor);
        for (int i = 0; i < 4; i++) w[i] = UI_FloatToInt(wf[i]), c[i] = UI_FloatToInt(cf[i]);
    }
#else
    const float wf[4] = {globalOrigin.x, globalOrigin.y + frame.height, globalSize.x, globalSize.y};
    const float cf[4] = {clipRect.x, clipRect.y + clipRect.height, clipRect.width, clipRect.height};
    int w[4], c[4];
    for (int i = 0; i < 4; i++) w[i] = UI_FloatToInt(wf[i]), c[i] = UI_FloatToInt(cf[i]);
#endif
    // The renderer counts y from the bottom of the screen, so the bottom edge is what gets
    // flipped: on a 480 high screen, a widget at y 100 with height 50 starts at 330. The
    // projection spans 0 to the widget's size, which is why drawing code works from 0, 0 at the
    // widget's top left corner.
    uiImports.RE_Set2DWindow(w[0], FlippedY(w[1]), w[2], w[3], 0, static_cast<float>(w[2]), static_cast<float>(w[3]),
                             0, -1, 1);
    // The window keeps the widget's full size and only the scissor uses the cut clip, so a partly
    // hidden widget loses its hidden part instead of being squeezed.
    uiImports.RE_SetScissor(c[0], FlippedY(c[1]), c[2], c[3]);
}

void UIWidget::Render(const UIFrameRect &, float parentAlpha) {
    if (!visible) return;
    // Motion runs before the alpha and the draw region are computed, so this frame is drawn at the
    // position and fade just reached.
    if (motionDirection != MOTION_NONE || fadeTime != 0) UpdateMotion();
    // Alpha multiplies down the tree: a widget at 0.5 under a parent drawn at 0.5 is drawn at
    // 0.25, and hands 0.25 to its children.
    drawAlpha = parentAlpha * alpha;
    SetDrawRegion();
    const float white[4] = {1, 1, 1, drawAlpha};
    uiImports.RE_SetDrawColor(white);
    float w = frame.width, h = frame.height;
    if (backgroundColor.a != 0) UI_FillRect(0, 0, w, h, backgroundColor, backgroundColor.a * drawAlpha);
    if (borderStyle == BORDER_3D || borderStyle == BORDER_INDENT)
        UI_DrawBevel(0, 0, w, h, borderStyle == BORDER_INDENT, borderShades, drawAlpha);
    else if (borderStyle == BORDER_FRAME)
        UI_DrawFramedRect({0, 0, w, h}, UIColorClear, borderShades.base, 2, 2, drawAlpha);
    if (shader) {
        const float tint[4] = {foregroundColor.r, foregroundColor.g, foregroundColor.b, foregroundColor.a * drawAlpha};
        uiImports.RE_SetDrawColor(tint);
        if (flags & WF_TILE_SHADER)
            uiImports.RE_DrawPicTiled(0, 0, w, h, shader->handle);
        else
            uiImports.RE_DrawPicStretched(0, 0, w, h, 0, 0, 1, 1, shader->handle);
    }
    if (hoverShader && highlighted) uiImports.RE_DrawPicStretched(0, 0, w, h, 0, 0, 1, 1, hoverShader->handle);
    DrawContent();
    // A leaf has nothing more to draw; the watcher below is only needed while children are walked.
    if (children.NumObjects() == 0) return;
    // A child may leave the tree while it draws (a fade that deletes it): walk by a watched copy.
    WatchRef<UIWidget> self(this);
    for (int i = 1; self && i <= children.NumObjects(); i++) children.ObjectAt(i)->Render(frame, drawAlpha);
}

// Stretching comes first because the alignment uses the resulting width and height. On a 640 wide
// screen, a widget of width 200 is centred at x 220 and right-aligned at x 440. Right wins over
// left, bottom over top, and each of these four overrides centring on its axis.
void UIWidget::AlignedFrame(UIFrameRect &r) const {
    float W = ScreenW(), H = ScreenH();
    if (flags & WF_STRETCH_VERTICAL) r.y = 0, r.height = H;
    if (flags & WF_STRETCH_HORIZONTAL) r.x = 0, r.width = W;
    if (alignFlags & WA_CENTERX) r.x = W * 0.5f - r.width * 0.5f;
    if (alignFlags & WA_RIGHT) r.x = W - r.width;
    else if (alignFlags & WA_LEFT) r.x = 0;
    if (alignFlags & WA_CENTERY) r.y = H * 0.5f - r.height * 0.5f;
    if (alignFlags & WA_BOTTOM) r.y = H - r.height;
    else if (alignFlags & WA_TOP) r.y = 0;
}

void UIWidget::ApplyScreenAlignment() {
    UIFrameRect r = frame;
    AlignedFrame(r);
    MoveResize(r);
}

void UIWidget::OnScreenResized() {
    UIFrameRect r = frame;
    AlignedFrame(r);
    if ((alignFlags & (WA_LEFT | WA_RIGHT | WA_TOP | WA_BOTTOM | WA_CENTERX | WA_CENTERY)) ||
        (flags & (WF_STRETCH_VERTICAL | WF_STRETCH_HORIZONTAL))) {
        MoveResize(r);
        // The home position follows the new alignment; otherwise the next slide in would end where
        // the widget belonged on the old screen size.
        homeOrigin = {r.x, r.y};
    }
}

UIFrameRect UIWidget::MotionEdgeFrame() const {
    UIFrameRect r = frame;
    // Frames are relative to the parent, so its offset is taken off to reach the screen edge. With
    // a parent origin at y 30 and a height of 50, sliding from the top starts at -80, which is -50
    // on screen, just out of sight.
    float px = parent ? parent->childOrigin.x : 0, py = parent ? parent->childOrigin.y : 0;
    switch (motionDirection) {
    case MOTION_FROM_BOTTOM: r.y = ScreenH(); break;
    case MOTION_FROM_TOP: r.y = -r.height - py; break;
    case MOTION_FROM_LEFT: r.x = -r.width - px; break;
    case MOTION_FROM_RIGHT: r.x = ScreenW(); break;
    default: break;
    }
    return r;
}

void UIWidget::StartMotion(bool outward) {
    ApplyScreenAlignment();
    // UpdateMotion clears motionDirection when a slide ends, so each new motion takes it again
    // from the lasting direction.
    motionDirection = direction;
    motionOutward = outward ? 1 : 0;
    if (!outward) {
        if (motionDirection != MOTION_NONE) {
            MoveResize(MotionEdgeFrame());
        } else {
            MoveResize(frame);
            // Without a slide, UpdateMotion never reaches the end step that calls OnFrameSetup, so
            // it is called here.
            OnFrameSetup();
        }
    }
    motionStartMsec = uiFrameState.time;
}

void UIWidget::UpdateMotion() {
    // Seconds since the motion began, counted across the frame time's wrap and without the loss
    // of whole frames that float seconds of a long-running clock would bring.
    float elapsed = static_cast<float>(Msec_Diff(uiFrameState.time, motionStartMsec)) * 0.001f;
    if (fadeTime != 0) {
        // The fraction is held at 1 once the time is up. With a fadeTime of 0.5 and 0.125 seconds
        // gone it is 0.25, giving alpha 0.25 on the way in and 0.75 on the way out.
        float a = std::fmin(1.0f, elapsed / fadeTime);
        alpha = motionOutward == 1 ? 1 - a : a;
    }
    if (motionDirection == MOTION_NONE) return;
    // A slide without a time ends at once.
    float f = motionTime != 0 ? elapsed / motionTime : 1.0f;
    bool ended = false;
    float t;
    if (motionOutward == 1) {
        t = 1 - f;
        if (t <= 0) {
            // The edge must be computed before motionDirection is cleared, since MotionEdgeFrame
            // chooses the side by it.
            MoveResize(MotionEdgeFrame());
            motionDirection = MOTION_NONE;
            ended = true;
        }
    } else {
        t = f;
        if (f >= 1) {
            MoveResize({homeOrigin.x, homeOrigin.y, frame.width, frame.height});
            motionDirection = MOTION_NONE;
            ended = true;
            WatchRef<UIWidget> self(this);
            OnFrameSetup();
            for (int i = 1; self && i <= children.NumObjects(); i++) children.ObjectAt(i)->OnFrameSetup();
            if (!self) return;
        }
    }
    if (!ended) {
        float W = ScreenW(), H = ScreenH();
        UIFrameRect r = frame;
        switch (motionDirection) {
        case MOTION_FROM_LEFT: {
            // B is the distance that hides the widget left of the screen. With a parent at 30,
            // width 100 and home x 20, B is 130: t 0 gives x -130, t 0.5 gives -55 and t 1 gives
            // 20.
            float B = parent ? parent->childOrigin.x + frame.width : 0;
            r.x = (B + homeOrigin.x) * t - B;
            break;
        }
        case MOTION_FROM_RIGHT: r.x = W - (W - homeOrigin.x) * t; break;
        case MOTION_FROM_BOTTOM: r.y = H - (H - homeOrigin.y) * t; break;
        case MOTION_FROM_TOP: {
            float B = parent ? parent->childOrigin.y + frame.height : 0;
            r.y = (B + homeOrigin.y) * t - B;
            break;
        }
        default: break;
        }
        MoveResize(r);
    }
    // Only a finished slide gets here with ended set; a fade without a direction has already
    // returned above.
    if (ended && stopSound.length() > 0) uiImports.S_PlayLocalAlias(stopSound);
}

// Colour conversions, border shades and the typeface's measuring and printing.
#include "uilib/ui_color.h"

#include "uilib/ui_glue.h"

#include <cmath>
#include <cstdlib>

namespace {
// Both conversions use this limit. SetFromRGB gives such colours the hue -1, and SetFromHSV
// ignores the hue for them, so the marker is not taken for an angle.
constexpr float GREY_SATURATION = 0.035f;  // at or below this a colour has no hue
}

// Hue is in degrees, split into six sectors of 60. For h = 90, s = 1, v = 1: f = 1.5, sector 1,
// frac 0.5, so q = 0.5 and p = 0, giving the colour (0.5, 1, 0).
void UIColorRGBA::SetFromHSV(float h, float s, float v, float alpha) {
    a = alpha;
    if (std::fabs(s) <= GREY_SATURATION) {
        r = g = b = v;
        return;
    }
    // 360 is the same hue as 0, but would land in sector 6, which has no case.
    if (h == 360.0f) h = 0;
    float f = h * (1.0f / 60.0f);
    // Written as a negated test because every comparison with NaN is false. It guards the cast
    // below, which is undefined for values an int cannot hold. Alpha is already set; red, green
    // and blue keep their old values.
    if (!(std::fabs(f) < 8.0f)) return;  // far outside 0..360 (or NaN): no sector
    int sector = static_cast<int>(f);
    float frac = f - static_cast<float>(sector);
    float p = (1 - s) * v;
    float q = (1 - s * frac) * v;
    float t = (1 - s * (1 - frac)) * v;
    switch (sector) {
    case 0: Set(v, t, p, alpha); break;
    case 1: Set(q, v, p, alpha); break;
    case 2: Set(p, v, t, alpha); break;
    case 3: Set(p, q, v, alpha); break;
    case 4: Set(t, p, v, alpha); break;
    case 5: Set(v, p, q, alpha); break;
    default: break;
    }
}

// The reverse conversion: (0.5, 1, 0) has green as its maximum, so h = (0 - 0.5) / 1 + 2 = 1.5,
// times 60 is 90.
void UIColorHSVA::SetFromRGB(float red, float green, float blue, float alpha) {
    a = alpha;
    float mx = std::fmax(red, std::fmax(green, blue));
    float mn = std::fmin(red, std::fmin(green, blue));
    v = mx;
    // Black has a maximum of 0, so the division is skipped and saturation is 0.
    s = mx != 0 ? (mx - mn) / mx : 0;
    if (std::fabs(s) <= GREY_SATURATION) {
        h = -1;
        return;
    }
    // Cannot be zero here, since equal components give saturation 0 and have already returned.
    float delta = mx - mn;
    if (red == mx)
        h = (green - blue) / delta;
    else if (green == mx)
        h = (blue - red) / delta + 2;
    else
        h = (red - green) / delta + 4;
    h *= 60;
    // Reds with more blue than green come out negative: (1, 0, 0.5) gives -30, which becomes 330.
    if (h < 0) h += 360;
}

// The dark shades scale the components directly; the light one goes through HSV to be paler as
// well as brighter. (0.6, 0, 0) gives dark 0.4 and darker 0.2 in red, and light (0.8, 0.2, 0.2).
// Nothing is clamped, so a bright colour can pass 1.
UIBorderShades UIBorderShades::FromColor(const UIColorRGBA &c) {
    constexpr float twoThirds = 2.0f / 3.0f;
    constexpr float oneThird = 1.0f / 3.0f;
    UIBorderShades shades;
    shades.dark = UIColorRGBA(c.r * twoThirds, c.g * twoThirds, c.b * twoThirds, c.a);
    shades.darker = UIColorRGBA(c.r * oneThird, c.g * oneThird, c.b * oneThird, c.a);
    UIColorHSVA hsv;
    hsv.SetFromRGB(c.r, c.g, c.b, c.a);
    shades.light.SetFromHSV(hsv.h, hsv.s * 0.75f, hsv.v * (4.0f / 3.0f), c.a);
    shades.base = c;
    return shades;
}

UITypeface::UITypeface() { Load(UI_DEFAULT_FONT_NAME, "Couldn't load font Verdana\n"); }

UITypeface::UITypeface(const char *name) { Load(name ? name : "", nullptr); }

// A font the renderer cannot give is reported and replaced by the default typeface's font, so one
// missing font file leaves text drawn in the default face instead of ending the UI.
void UITypeface::Load(const char *name, const char *failMessage) {
    color = UIColorBlack;
    font = uiImports.LoadFont(name);
    if (font) return;
    if (failMessage)
        uiImports.Com_Print("%s", failMessage);
    else
        uiImports.Com_Print("Couldn't load font %s\n", name);
    // The default typeface cannot borrow from itself, and a default font that has just failed is
    // not tried again by name. The font can therefore still be null, which the measuring methods
    // allow for.
    if (uiDefaultFont && uiDefaultFont != this && uiDefaultFont->font)
        font = uiDefaultFont->font;
    else if (str::icmp(name, UI_DEFAULT_FONT_NAME) != 0)
        font = uiImports.LoadFont(UI_DEFAULT_FONT_NAME);
}

void UITypeface::Print(float x, float y, const char *text, int maxLength) const {
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    uiImports.RE_SetDrawColor(rgba);
    uiImports.RE_DrawFontString(font, text, static_cast<float>(UI_FloatToInt(x)), static_cast<float>(UI_FloatToInt(y)),
                                maxLength);
}

// Returns the width of the widest line, with a tab counted as three spaces. A maxLength of -1
// means no limit.
int UITypeface::TextWidth(const char *text, int maxLength) const {
    if (!font || !text) return 0;
    float line = 0, widest = 0;
    for (int i = 0; text[i] && (maxLength == -1 || i < maxLength); i++) {
        // Without the cast, bytes above 127 could be negative where char is signed.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t')
            line += 3 * GlyphWidth(' ');
        else if (c == '\n')
            line = 0;
        else
            line += GlyphWidth(c);
        // Checked after each character, because a line end resets the running width.
        if (line > widest) widest = line;
    }
    return UI_FloatToInt(widest * 256);
}

// Counts line ends plus one, so "a\nb" is two lines and a null text still counts as one.
int UITypeface::TextHeight(const char *text, int maxLength) const {
    if (!font) return 0;
    int lines = 1;
    for (int i = 0; text && text[i] && (maxLength == -1 || i < maxLength); i++)
        if (text[i] == '\n') lines++;
    return Height() * lines;
}

int UITypeface::Height() const { return font ? UI_FloatToInt(font->height) : 16; }

int UITypeface::RowHeight() const { return Height() < 1 ? 1 : Height(); }

// Horizontal 0 is centred, 1 left, 2 right; vertical 0 is top, 1 middle, 2 bottom. With x = 10,
// width 100 and a text 40 wide, centred starts at 40 and right at 70. Text of several lines is
// placed as one block.
void UITypeface::PrintAligned(const UIFrameRect &rect, int horizontal, int vertical, const char *text) const {
    // Top left needs no measuring, so it prints at once.
    if (horizontal == 1 && vertical == 0) {
        Print(rect.x, rect.y, text);
        return;
    }
    float width = horizontal == 1 ? 0 : static_cast<float>(TextWidth(text));
    float height = static_cast<float>(TextHeight(text));
    float x = 0, y = 0;
    if (horizontal == 0) x = rect.x + (rect.width - width) * 0.5f;
    else if (horizontal == 1) x = rect.x;
    else if (horizontal == 2) x = rect.x + rect.width - width;
    if (vertical == 0) y = rect.y;
    else if (vertical == 1) y = rect.y + (rect.height - height) * 0.5f;
    else if (vertical == 2) y = rect.y + rect.height - height;
    Print(x, y, text);
}

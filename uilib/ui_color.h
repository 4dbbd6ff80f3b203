// Colours of the widget library (RGBA, HSV, the four border shades derived from a background,
// the ten named constants) and UITypeface, a renderer font with a draw colour and the measuring
// and printing rules every widget shares.
#pragma once

#include "uilib/ui_imports.h"

struct UIFrameRect {
    float x = 0, y = 0, width = 0, height = 0;
};

struct UIPointF {
    float x = 0, y = 0;
};

struct UIColorRGBA {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr UIColorRGBA() = default;
    constexpr UIColorRGBA(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
    void Set(float red, float green, float blue, float alpha) { r = red, g = green, b = blue, a = alpha; }
    void SetFromHSV(float h, float s, float v, float alpha);
};

struct UIColorHSVA {
    float h = 0, s = 0, v = 0, a = 0;  // hue in degrees, -1 for a grey without hue
    void SetFromRGB(float red, float green, float blue, float alpha);
};

// dark (x 2/3), darker (x 1/3), light (saturation x 0.75, value x 4/3, not capped), base.
struct UIBorderShades {
    UIColorRGBA dark, darker, light, base;
    static UIBorderShades FromColor(const UIColorRGBA &color);
};

// Constant expressions, so that static widgets (the window manager) may use them at load time.
inline constexpr UIColorRGBA UIColorClear{0, 0, 0, 0};
inline constexpr UIColorRGBA UIColorWhite{1, 1, 1, 1};
inline constexpr UIColorRGBA UIColorBlack{0, 0, 0, 1};
inline constexpr UIColorRGBA UIColorLightGrey{0.875f, 0.875f, 0.875f, 1};
inline constexpr UIColorRGBA UIColorGrey{0.75f, 0.75f, 0.75f, 1};
inline constexpr UIColorRGBA UIColorDarkGrey{0.5f, 0.5f, 0.5f, 1};
inline constexpr UIColorRGBA UIColorRed{1, 0, 0, 1};
inline constexpr UIColorRGBA UIColorGreen{0.3f, 0.8f, 0, 1};
inline constexpr UIColorRGBA UIColorBlue{0, 0, 1, 1};
inline constexpr UIColorRGBA UIColorYellow{1, 1, 0, 1};

// Name of the default typeface's font.
constexpr const char *UI_DEFAULT_FONT_NAME = "verdana-14";

class UITypeface {
public:
    UITypeface();                         // "verdana-14"
    explicit UITypeface(const char *name);
    UITypeface(const UITypeface &) = delete;
    UITypeface &operator=(const UITypeface &) = delete;

    void SetColor(float r, float g, float b, float a) { color.Set(r, g, b, a); }
    void SetColor(const UIColorRGBA &c) { color = c; }
    void SetAlpha(float a) { color.a = a; }
    void Print(float x, float y, const char *text, int maxLength = -1) const;
    // horizontal 0 centre, 1 left, 2 right; vertical 0 top, 1 centre, 2 bottom.
    void PrintAligned(const UIFrameRect &rect, int horizontal, int vertical, const char *text) const;
    int TextWidth(const char *text, int maxLength = -1) const;
    int TextHeight(const char *text, int maxLength = -1) const;
    int Height() const;
    // Height() held at 1 or more, for code that divides by a row height.
    int RowHeight() const;
    // Inline: the console wraps every printed line by it, character by character.
    int CharWidth(unsigned char c) const {
        if (!font) return 0;
        if (c == '\t') return UI_FloatToInt(GlyphWidth(' ') * 768);
        return UI_FloatToInt(GlyphWidth(c) * 256);
    }

    UIColorRGBA color{0, 0, 0, 1};
    RenderFont *font = nullptr;

private:
    void Load(const char *name, const char *failMessage);
    float GlyphWidth(unsigned char c) const {
        int index = font->indirections[c];
        if (index < 0 || index > 255) return 0;
        return font->locations[index][2];
    }
};

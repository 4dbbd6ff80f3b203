// Bitmap fonts: the "fonts/<name>.ZelvarFont" reader, the font's shader, measures and strings.
// A font string is one batch: its glyphs are appended to the back end's batch and drawn with one
// end of the batch (long strings split where the batch fills).
#include "renderer/tr_draw2d.h"

#include "core/text/shared_string.h"
#include "core/text/text_parse.h"
#include "renderer/renderer_testing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

RendererFont fonts[MAX_FONTS];
int numFonts = 0;

// Ranges of a font's numbers, far beyond any real font: a height of 1e30 or a NaN would turn
// every layout built on the font into overflowing integers.
constexpr float MAX_FONT_HEIGHT = 1024;     // virtual screen units
constexpr float MAX_FONT_ASPECT = 64;
constexpr float MAX_FONT_LOCATION = 4096;  // glyph positions and sizes in the font picture

// Reads one number of the font into out; false (with a warning) when it is not finite or lies
// outside [low, high].
bool FontNumber(const char **cursor, float low, float high, const char *what, const RendererFont *font,
                float *out) {
    const char *token = Text_ParseAny(cursor);
    double value = std::atof(token);
    if (!std::isfinite(value) || value < low || value > high) {
        ri.Printf(RPRINT_ALWAYS, "WARNING: %s '%s' out of range (%g to %g) in font '%s'\n", what, token, low, high,
                  font->name);
        return false;
    }
    *out = static_cast<float>(value);
    return true;
}

bool ParseFontText(RendererFont *font, const char *text) {
    const char *cursor = text;
    for (;;) {
        const char *token = Text_ParseAny(&cursor);
        if (!token[0])
            return true;
        if (!K_strcasecmp(token, "ZelFont")) {
            // The magic word: nothing to do.
        } else if (!K_strcasecmp(token, "indirections")) {
            if (std::strcmp(Text_ParseAny(&cursor), "{"))
                return false;
            for (int i = 0; i < 256; i++) {
                token = Text_ParseAny(&cursor);
                if (!token[0])
                    return false;
                int glyph = std::atoi(token);
                // A glyph index outside the table means no glyph.
                font->indirections[i] = glyph < 0 || glyph > 255 ? -1 : glyph;
            }
            if (std::strcmp(Text_ParseAny(&cursor), "}"))
                return false;
        } else if (!K_strcasecmp(token, "locations")) {
            if (std::strcmp(Text_ParseAny(&cursor), "{"))
                return false;
            for (int i = 0; i < 256; i++) {
                if (std::strcmp(Text_ParseAny(&cursor), "{"))
                    return false;
                if (font->aspect == 0) {
                    ri.Printf(RPRINT_ALWAYS, "WARNING: aspect decl must be before locations in font '%s'", font->name);
                    return false;
                }
                float x, y, w, h;
                if (!FontNumber(&cursor, -MAX_FONT_LOCATION, MAX_FONT_LOCATION, "location", font, &x) ||
                    !FontNumber(&cursor, -MAX_FONT_LOCATION, MAX_FONT_LOCATION, "location", font, &y) ||
                    !FontNumber(&cursor, 0, MAX_FONT_LOCATION, "location", font, &w) ||
                    !FontNumber(&cursor, 0, MAX_FONT_LOCATION, "location", font, &h))
                    return false;
                font->locations[i][0] = x / 256.0f;
                font->locations[i][1] = y * font->aspect / 256.0f;
                font->locations[i][2] = w / 256.0f;
                font->locations[i][3] = h * font->aspect / 256.0f;
                if (std::strcmp(Text_ParseAny(&cursor), "}"))
                    return false;
            }
            if (std::strcmp(Text_ParseAny(&cursor), "}"))
                return false;
        } else if (!K_strcasecmp(token, "height")) {
            if (!FontNumber(&cursor, 0, MAX_FONT_HEIGHT, "height", font, &font->height))
                return false;
        } else if (!K_strcasecmp(token, "aspect")) {
            if (!FontNumber(&cursor, 0, MAX_FONT_ASPECT, "aspect", font, &font->aspect))
                return false;
        } else {
            ri.Printf(RPRINT_ALWAYS, "WARNING: Unknown token '%s' parsing font '%s'\n", token, font->name);
            return false;
        }
        if (!cursor)
            return true;
    }
}

}  // namespace

// Reads the font text into the record; false on a parse error (the warnings are printed).
bool R_ParseFontText(RendererFont *font, const char *text) { return ParseFontText(font, text); }

namespace {

int GlyphOf(const RendererFont *font, unsigned char c) { return font->indirections[c]; }

struct BatchTarget {
    uint8_t color[4];
};

void AppendGlyph(const FontQuad &q, void *context) {
    const auto *target = static_cast<const BatchTarget *>(context);
    RB_Check2DRoom(4, 6);
    int v = tess.numVertexes;
    const float corners[4][4] = {
        {q.x, q.y, q.s, q.t},
        {q.x + q.w, q.y, q.s + q.sw, q.t},
        {q.x, q.y + q.h, q.s, q.t + q.th},
        {q.x + q.w, q.y + q.h, q.s + q.sw, q.t + q.th},
    };
    for (int k = 0; k < 4; k++) {
        tess.xyz[v + k][0] = corners[k][0];
        tess.xyz[v + k][1] = corners[k][1];
        tess.xyz[v + k][2] = 0;
        tess.texCoords[v + k][0][0] = corners[k][2];
        tess.texCoords[v + k][0][1] = corners[k][3];
        std::memcpy(tess.vertexColors[v + k], target->color, 4);
    }
    const uint32_t order[6] = {0, 1, 2, 1, 3, 2};
    for (int k = 0; k < 6; k++)
        tess.indexes[tess.numIndexes + k] = static_cast<uint32_t>(v) + order[k];
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

}  // namespace

int R_FontCount() { return numFonts; }

void R_LoadFontShader(RendererFont *font) {
    char name[MAX_KPATH];
    std::snprintf(name, sizeof(name), "gfx/fonts/%.53s", font->name);
    // Images loaded for a font are never purged: they belong to no registration sequence.
    int sequence = tr.registrationSequence;
    tr.registrationSequence = -1;
    RenderShader *shader = R_AcquireShader(name, LIGHTMAP_NONE, 0, 0, 0);
    tr.registrationSequence = sequence;
    // Font text takes the 2-D draw colour. The default shader (a missing picture) is shared with
    // everything else and stays as it is.
    if (shader && shader != trShaders.defaultShader) {
        for (int i = 0; i < MAX_SHADER_STAGES; i++) {
            ShaderPass *stage = shader->stages[i];
            if (!stage || !stage->active)
                continue;
            stage->rgbGen = CGEN_GLOBAL;
            stage->alphaGen = AGEN_GLOBAL;
        }
    }
    font->shader = shader;
    font->registration = tr.registrationSequence;
}

RendererFont *LoadFont(const char *name) {
    if (!name)
        return nullptr;
    for (int i = 0; i < numFonts; i++)
        if (!K_strcasecmp(fonts[i].name, name))
            return &fonts[i];
    if (numFonts >= MAX_FONTS) {
        ri.Printf(RPRINT_WARNING, "LoadFont: Too many fonts loaded!  Couldn't load %s\n", name);
        return nullptr;
    }
    // A name whose file path would not fit is refused before any path is formed.
    char path[MAX_KPATH];
    if (std::strlen(name) + std::strlen("fonts/.ZelvarFont") >= sizeof(path)) {
        ri.Printf(RPRINT_WARNING, "LoadFont: Couldn't load font %s\n", name);
        return nullptr;
    }
    std::snprintf(path, sizeof(path), "fonts/%s.ZelvarFont", name);
    void *buffer = nullptr;
    if (ri.FS_ReadFileQuiet(path, &buffer) < 0 || !buffer) {
        ri.Printf(RPRINT_WARNING, "LoadFont: Couldn't load font %s\n", name);
        return nullptr;
    }
    RendererFont *font = &fonts[numFonts];
    *font = {};
    for (int &glyph : font->indirections)
        glyph = -1;
    K_strncpyz(font->name, name, sizeof(font->name));
    bool ok = ParseFontText(font, static_cast<const char *>(buffer));
    R_LoadFontShader(font);
    if (font->height == 0 || font->aspect == 0)
        ok = false;
    ri.FS_FreeFile(buffer);
    if (!ok) {
        ri.Printf(RPRINT_WARNING, "WARNING: Error parsing font %s.\n", name);
        return nullptr;
    }
    numFonts++;
    return font;
}

float RE_MeasureFontHeight(const RendererFont *font) { return font ? font->height : 0; }

float RE_MeasureFontString(const RendererFont *font, const char *text, int) {
    if (!font || !text)
        return 0;
    float width = 0;
    for (const char *c = text; *c; c++) {
        if (*c == '\t') {
            int space = GlyphOf(font, ' ');
            if (space != -1)
                width += 3 * font->locations[space][2];
            continue;
        }
        int glyph = GlyphOf(font, static_cast<unsigned char>(*c));
        if (glyph != -1)
            width += font->locations[glyph][2];
    }
    return width * 256.0f;
}

int R_LayoutFontString(const RendererFont *font, const char *text, float x, float y, int maxLength,
                       void (*emit)(const FontQuad &quad, void *context), void *context) {
    if (!font || !text)
        return 0;
    float height = font->height;
    float startX = x, lineTop = y;
    int count = 0;
    for (int i = 0; text[i]; i++) {
        if (maxLength != -1 && i >= maxLength)
            break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            int space = GlyphOf(font, ' ');
            if (space != -1)
                x += 3 * font->locations[space][2] * 256.0f;
            continue;
        }
        if (c == '\n') {
            lineTop += height;
            y = lineTop;
            x = startX;
            continue;
        }
        if (c == '\r') {
            x = startX;
            continue;
        }
        int glyph = GlyphOf(font, c);
        if (glyph == -1)
            continue;
        const float *loc = font->locations[glyph];
        FontQuad quad{x, y, loc[2] * 256.0f, height, loc[0], loc[1], loc[2], loc[3]};
        emit(quad, context);
        count++;
        x += quad.w;
    }
    return count;
}

void RE_DrawFontString(const RendererFont *constFont, const char *text, float x, float y, int maxLength) {
    if (!constFont)
        return;
    // The records are the renderer's own; the slot hands them back as const.
    RendererFont *font = const_cast<RendererFont *>(constFont);
    R_SubmitCommandList();
    if (font->registration != tr.registrationSequence)
        font->shader = nullptr;
    if (!font->shader)
        R_LoadFontShader(font);
    BatchTarget target;
    std::memcpy(target.color, backEnd.color2D, 4);
    RB_BeginBatch(font->shader, 0);
    R_LayoutFontString(font, text, x, y, maxLength, AppendGlyph, &target);
    tess.vertexColorValid = 1;
    RB_EndSurface();
}

// Lens flares, coronas and the sun: the three flare objects read from "scripts/lensflare2.txt"
// at each registration, the front end's share of each view's flare pass (positions and the
// visibility traces), the back end's pass that draws them in screen space with the sun's glare,
// and the worldspawn keys that set the sun and the ambient light.
//
// Console variables read: r_sunflare, r_sunflare_inportalsky, r_place_sunflare (which writes
// r_sunflare), r_lightcoronasize.
#include "renderer/tr_light.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_draw2d.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

#include "collision/cm_public.h"
#include "core/text/shared_math.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *FLARE_FILE = "scripts/lensflare2.txt";
constexpr const char *CORONA_SHADER = "textures/sprites/corona";

RenderShader *RegisterFlareShader(const char *name) { return R_AcquireShader(name, LIGHTMAP_NONE, 0, 0, 1); }

// The base of the three flare objects: the look read from one section of the script.
class FlareDefinition {
public:
    virtual ~FlareDefinition() = default;
    // True when something of the flare was drawn.
    virtual bool Draw(const FlareSource &source) = 0;
    virtual void Load(const char *text, const char *section);

    // Cosine of the half-angle around the view direction in which the flare shows; 0.8 is about 37
    // degrees. The flare fades in from 0 at this edge to 1 straight ahead.
    float dotMin = 0.8f;
    float fullScale = 0.7f;
    int numElements = 0;
    FlareElement elements[MAX_FLARE_ELEMENTS] = {};
    RenderShader *fullscreenShader = nullptr;
    // Milliseconds of scene time the fullscreen blend takes to die away after timeLastVisible, the
    // last moment LensFlare::Draw succeeded.
    int fullFade = 0;
    int timeLastVisible = 0;
    int loaded = 0;
    // Records that the section had a fullscreen line, because fullscreenShader stays null when
    // shaders are not registered and cannot tell that by itself.
    int fullscreenGiven = 0;
    // Tests and fuzzing read a section without registering its shaders.
    bool registerShaders = true;

    // Old entries stay in elements, but with numElements at 0 no loop reaches them. The loaded
    // flag, timeLastVisible and registerShaders are left to the caller.
    void Reset() {
        dotMin = 0.8f;
        fullScale = 0.7f;
        numElements = 0;
        fullscreenShader = nullptr;
        fullscreenGiven = 0;
        fullFade = 0;
    }
};

// A flare drawn at a point: the sun's and the entities'.
class LensFlare : public FlareDefinition {
public:
    bool Draw(const FlareSource &source) override;
    void DrawFullscreenBlend();
    bool Project(const float position[3]);
    void DrawElements(float fade);

    // The entity and corona objects are shared by many sources, so RB_DrawLensFlares sets this
    // before each of their draws. The sun's stays white.
    float color[3] = {1, 1, 1};
    float alpha = 1.0f;
    // Position in the -1 to 1 range of the flare pass's projection, written by Project and read by
    // the drawing that follows.
    float screen[2] = {0, 0};
    float lastDot = 0;
    float fullscreenStrength = 0;
    // Set by a successful Draw and kept while the source is hidden, so that the fullscreen blend
    // can fade out; DrawFullscreenBlend clears it when the fade is over.
    int visible = 0;
};

// The corona of dynamic lights and RFX_CORONA entities: the "dlight" flare and a corona quad.
class CoronaFlare : public LensFlare {
public:
    bool Draw(const FlareSource &source) override;
    void Load(const char *text, const char *section) override {
        LensFlare::Load(text, section);
        if (registerShaders)
            coronaShader = RegisterFlareShader(CORONA_SHADER);
    }
    RenderShader *coronaShader = nullptr;
};

// Both sides use these three objects: the front end reads the cone limits to decide on traces, and
// the back end projects and draws with them.
LensFlare sunFlare;
LensFlare entityFlare;
CoronaFlare lightCorona;

// The flare sources each frame block's views resolved, and the frame that filled them.
FlareSource frameFlares[2][MAX_FRAME_FLARES];
// Two blocks, chosen by the low bit of the frame number, let the front end fill one while the back
// end draws from the other. The stamp is the tr.frameCount that last restarted a block, -1 for
// none.
int frameFlareCount[2];
int frameFlareStamp[2] = {-1, -1};

void Warn(const char *format, ...) OXIL_PRINTF(1, 2);
void Warn(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign from the
    // script is printed as it stands. Text beyond the 512 bytes is cut off.
    ri.Printf(RPRINT_WARNING, "%s", text);
}

// The next token on the current line ("" when the line or the text ends).
const char *LineToken(const char **cursor) {
    if (!*cursor)
        return "";
    return Text_ParseToken(cursor, false);
}

int SceneNow() { return backEnd.scene.time; }

}  // namespace

void FlareDefinition::Load(const char *text, const char *section) {
    // Cleared before the first possible return, so a missing file or section leaves the flare
    // unloaded. For the sun that turns off the whole flare pass.
    loaded = 0;
    if (!text) {
        Warn("WARNING: Could not open lens flare info file!\n");
        return;
    }
    const char *cursor = text;
    bool found = false;
    while (cursor) {
        const char *token = Text_ParseToken(&cursor, true);
        if (!token[0])
            break;
        // The name after "begin" is read only once "begin" has matched. For another section both
        // tokens are used up and the search goes on through its body.
        if (K_strcasecmp(token, "begin") == 0 && K_strcasecmp(LineToken(&cursor), section) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        Warn("WARNING: could not find begin for section '%s' in lensflares\n", section);
        return;
    }
    // Defaults are restored only now that the section is known to exist, so keys it leaves out do
    // not keep values from an earlier load.
    Reset();
    loaded = 1;
    bool ended = false;
    int flareLines = 0;
    // A word that matches no key is passed over by itself, and its arguments are then looked at as
    // keys in turn.
    while (cursor) {
        char key[TEXT_TOKEN_SIZE];
        K_strncpyz(key, Text_ParseToken(&cursor, true), sizeof key);
        if (!key[0])
            break;
        if (K_strcasecmp(key, "end") == 0) {
            ended = true;
            break;
        }
        if (K_strcasecmp(key, "dot_min") == 0) {
            const char *value = LineToken(&cursor);
            if (!value[0])
                Warn("WARNING: invalid dot_min in lensflares\n");
            else
                dotMin = static_cast<float>(std::atof(value));
        } else if (K_strcasecmp(key, "flare") == 0) {
            // Two counters serve the warnings: number is the slot the element would take, while
            // line also counts flare lines that were dropped. Once the table is full number stands
            // still, and line still tells the dropped lines apart.
            int number = numElements;
            int line = flareLines++;
            char args[3][TEXT_TOKEN_SIZE];
            int have = 0;
            for (; have < 3; have++) {
                K_strncpyz(args[have], LineToken(&cursor), sizeof args[have]);
                if (!args[have][0])
                    break;
            }
            // Size, offset and shader are all required. A line with only two of them stops at have
            // 2, is reported as lacking argument 3, and adds no element.
            if (have < 3) {
                Warn("WARNING: no flare arg %d for flare '%d' in lensflares\n", have + 1, number);
                continue;
            }
            // The optional fourth value is read before the test for a full table, so that a
            // dropped line is still used up and its alpha is not taken for a key.
            const char *alphaText = LineToken(&cursor);
            float elementAlpha = alphaText[0] ? static_cast<float>(std::atof(alphaText)) : 1.0f;
            // The element table holds 20: further lines are read and dropped.
            if (numElements >= MAX_FLARE_ELEMENTS) {
                Warn("WARNING: more than %d flares in section '%s' of lensflares, flare '%d' ignored\n",
                     MAX_FLARE_ELEMENTS, section, line);
                continue;
            }
            FlareElement &e = elements[numElements++];
            e.size = static_cast<float>(std::atof(args[0]));
            e.offset = static_cast<float>(std::atof(args[1]));
            e.shader = registerShaders ? RegisterFlareShader(args[2]) : nullptr;
            e.alpha = elementAlpha;
        } else if (K_strcasecmp(key, "fullscale") == 0) {
            const char *value = LineToken(&cursor);
            if (!value[0])
                Warn("WARNING: no arg for fullscale, assuming default (in lensflares)\n");
            else
                fullScale = static_cast<float>(std::atof(value));
        } else if (K_strcasecmp(key, "fullscreen") == 0) {
            const char *value = LineToken(&cursor);
            if (!value[0])
                Warn("WARNING: no arg for fullsreen in lensflares\n");
            else {
                fullscreenGiven = 1;
                fullscreenShader = registerShaders ? RegisterFlareShader(value) : nullptr;
            }
        } else if (K_strcasecmp(key, "fullfade") == 0) {
            const char *value = LineToken(&cursor);
            if (!value[0])
                Warn("WARNING: no arg for fullfade in lensflares\n");
            else
                fullFade = std::atoi(value);
        }
    }
    // A missing "end" is only reported: what was read up to the end of the text is kept, and the
    // flare stays loaded.
    if (!ended)
        Warn("WARNING: could not find end for section '%s' in lensflares\n", section);
    if (numElements == 0)
        Warn("WARNING: no lensflares defined!\n");
    // Only the sun is checked because it is the only flare whose DrawFullscreenBlend is called.
    if (K_strcasecmp(section, "sun") == 0 && !fullscreenGiven)
        Warn("WARNING: no full screen blend shader!\n");
    // Puts the last sighting a full fade into the past. At time 5000 with a fullFade of 300 this
    // is 4700, so the blend's strength starts at 0 and none shows before the flare has been seen.
    timeLastVisible = SceneNow() - fullFade;
}

bool LensFlare::Project(const float position[3]) {
    float eye[4], clip[4];
    R_ModelPointToClip(position, backEnd.view.world.modelMatrix, backEnd.view.projectionMatrix, eye, clip);
    // With w at 0 there is nothing to divide by, so the position is set to the centre and the
    // point counts as off screen.
    if (clip[3] == 0) {
        screen[0] = screen[1] = 0;
        return false;
    }
    // The position is stored before the bounds test, so CoronaFlare::Draw can use it even when the
    // test fails.
    screen[0] = clip[0] / clip[3];
    screen[1] = clip[1] / clip[3];
    // A point behind the viewer has a negative w, which no absolute value is below, so it fails
    // here without a test of its own.
    return std::fabs(clip[0]) < clip[3] && std::fabs(clip[1]) < clip[3] && std::fabs(clip[2]) < clip[3];
}

namespace {

// The cosine between the view direction and the direction to a point.
float ViewDot(const ViewParameters &view, const float position[3]) {
    float dir[3];
    Vec_Subtract(position, view.orientation.origin, dir);
    Vec_Normalize(dir);
    // Gives 1 straight ahead, 0 at a right angle and a negative value behind the viewer.
    return Vec_Dot(view.orientation.axis[0], dir);
}

// Size is half the side in the pass's -1 to 1 space, so 0.1 covers a tenth of the view in each
// direction whatever its shape. A null shader, as left by a load without registration, draws
// nothing.
void DrawScreenQuad(RenderShader *shader, float cx, float cy, float size, const float rgb[3], float a) {
    if (!shader)
        return;
    RB_ImmediateColor4f(rgb[0], rgb[1], rgb[2], a);
    RB_ImmediateBegin(shader, 0);
    RB_ImmediateTexCoord2f(0, 0);
    RB_ImmediateVertex2f(cx - size, cy + size);
    RB_ImmediateTexCoord2f(1, 0);
    RB_ImmediateVertex2f(cx + size, cy + size);
    RB_ImmediateTexCoord2f(0, 1);
    RB_ImmediateVertex2f(cx - size, cy - size);
    RB_ImmediateTexCoord2f(1, 1);
    RB_ImmediateVertex2f(cx + size, cy - size);
    RB_ImmediateEnd();
}

}  // namespace

void LensFlare::DrawElements(float fade) {
    for (int i = 0; i < numElements; i++) {
        const FlareElement &e = elements[i];
        // Places elements on the line through the source and the screen centre: offset 0 is the
        // source, 0.5 the centre, and 1 the mirrored point. A source at (0.6, 0.4) puts an element
        // of offset 1 at (-0.6, -0.4).
        float scale = 1 - 2 * e.offset;
        DrawScreenQuad(e.shader, screen[0] * scale, screen[1] * scale, e.size, color, e.alpha * alpha * fade);
    }
}

bool LensFlare::Draw(const FlareSource &source) {
    if (!Project(source.position))
        return false;
    float dot = ViewDot(backEnd.view, source.position);
    lastDot = dot;
    // Written as a negated test so that a NaN is rejected too. The trace result comes from the
    // front end; no trace is made here.
    if (!(dot > dotMin) || !source.visible)
        return false;
    // Rescales the cone to 0 at its edge and 1 straight ahead. With dotMin 0.8, a dot of 0.9 gives
    // a fade of 0.5.
    float fade = (dot - dotMin) / (1 - dotMin);
    DrawElements(fade);
    visible = 1;
    timeLastVisible = SceneNow();
    // The fourth power keeps the blend weak until the view nears the source: a fade of 0.5 with
    // fullScale 0.7 gives about 0.044. A failed draw leaves the old strength, which the blend then
    // fades from.
    fullscreenStrength = fade * fade * fade * fade * fullScale;
    return true;
}

bool CoronaFlare::Draw(const FlareSource &source) {
    float size = r_lightcoronasize->value;
    bool drawn = LensFlare::Draw(source);
    if (!source.visible)
        return drawn;
    // The corona needs only to be in front of the viewer, so it also shows outside the cone that
    // limits the flare elements drawn above.
    if (!(ViewDot(backEnd.view, source.position) > 0))
        return drawn;
    // The result is ignored because a corona whose centre is off screen can still reach into view
    // with part of its quad. Unlike the elements, the quad is not dimmed by the angle.
    Project(source.position);
    DrawScreenQuad(coronaShader, screen[0], screen[1], size, color, alpha);
    return true;
}

void LensFlare::DrawFullscreenBlend() {
    if (!fullscreenShader || !visible)
        return;
    int elapsed = SceneNow() - timeLastVisible;
    // With the default fullFade of 0 and a flare seen at this very time, the ratio is 0 / 0; the
    // NaN fails the comparison below and no blend is drawn.
    if (elapsed <= fullFade) {
        // Falls evenly from the stored strength to 0: with a fullFade of 200 and 50 elapsed, 150 /
        // 200 leaves three quarters of it.
        float strength = static_cast<float>(fullFade - elapsed) / static_cast<float>(fullFade) * fullscreenStrength;
        if (strength > 0.0001f) {
            RB_ImmediateColor4f(1, 1, 1, strength);
            RB_ImmediateBegin(fullscreenShader, 0);
            RB_ImmediateTexCoord2f(0, 0);
            RB_ImmediateVertex2f(-1, 1);
            RB_ImmediateTexCoord2f(1, 0);
            RB_ImmediateVertex2f(1, 1);
            RB_ImmediateTexCoord2f(0, 1);
            RB_ImmediateVertex2f(-1, -1);
            RB_ImmediateTexCoord2f(1, 1);
            RB_ImmediateVertex2f(1, -1);
            RB_ImmediateEnd();
            return;
        }
    }
    // Reached when the fade is over or too weak to matter. Later calls then return at once until
    // Draw sees the source again.
    visible = 0;
}

// [SECTION] loading
void R_ClearFlares() {
    for (LensFlare *flare : {&sunFlare, &entityFlare, static_cast<LensFlare *>(&lightCorona)}) {
        flare->Reset();
        flare->loaded = 0;
        flare->visible = 0;
        flare->registerShaders = true;
    }
    lightCorona.coronaShader = nullptr;
    worldspawnLight.sunFlareGiven = 0;
    worldspawnLight.sunFlareInPortalSky = 0;
    frameFlareCount[0] = frameFlareCount[1] = 0;
    // No frame has the stamp -1, so the next view to resolve its flares restarts its block instead
    // of adding to old sources.
    frameFlareStamp[0] = frameFlareStamp[1] = -1;
}

void R_LoadFlareDefinitions() {
    // This forgets a sunflare key read earlier, so R_ReadWorldspawnLightKeys has to run after this
    // function for the map's flare to count.
    worldspawnLight.sunFlareGiven = 0;
    void *buffer = nullptr;
    int length = ri.FS_ReadFileQuiet(FLARE_FILE, &buffer);
    const char *text = nullptr;
    std::string copy;
    if (buffer && length >= 0) {
        // The copy ends in a zero byte, as the parser needs, and lets the file buffer be freed
        // before parsing. If the file cannot be read, text stays null and each Load warns and
        // leaves its flare unloaded.
        copy.assign(static_cast<const char *>(buffer), static_cast<size_t>(length));
        text = copy.c_str();
    }
    if (buffer)
        ri.FS_FreeFile(buffer);
    sunFlare.Load(text, "sun");
    entityFlare.Load(text, "entity");
    lightCorona.Load(text, "dlight");
    if (!lightCorona.coronaShader)
        lightCorona.coronaShader = RegisterFlareShader(CORONA_SHADER);
}

FlareDefinitionInfo R_FlareInfo(int section) {
    // Section 0 is the sun and 1 the entity flare; every other number gives the light corona.
    const LensFlare &f = section == 0 ? sunFlare : section == 1 ? entityFlare : lightCorona;
    FlareDefinitionInfo info{};
    info.loaded = f.loaded;
    info.dotMin = f.dotMin;
    info.fullScale = f.fullScale;
    info.numElements = f.numElements;
    std::memcpy(info.elements, f.elements, sizeof info.elements);
    info.fullscreenShader = f.fullscreenShader;
    info.hasFullscreen = f.fullscreenGiven;
    info.fullFade = f.fullFade;
    info.timeLastVisible = f.timeLastVisible;
    info.visible = f.visible;
    return info;
}

bool R_ParseFlareSection(const char *text, const char *section, FlareDefinitionInfo *out) {
    LensFlare scratch;
    // Must be set before Load, which would otherwise register shaders. The scratch object keeps
    // the three live flares untouched, and its shader pointers stay null, so hasFullscreen is what
    // tells whether the line was given.
    scratch.registerShaders = false;
    scratch.Load(text, section);
    if (out) {
        *out = {};
        out->loaded = scratch.loaded;
        out->dotMin = scratch.dotMin;
        out->fullScale = scratch.fullScale;
        out->numElements = scratch.numElements;
        std::memcpy(out->elements, scratch.elements, sizeof out->elements);
        out->fullscreenShader = scratch.fullscreenShader;
        out->hasFullscreen = scratch.fullscreenGiven;
        out->fullFade = scratch.fullFade;
    }
    return scratch.loaded != 0;
}

// [SECTION] the front end's share
namespace {

// Where a flare source stands for this view; sky-scene points are seen through the sky portal's
// camera and traced towards the sky.
void FlarePosition(const float point[3], int inSkyPortal, float position[3], float farPoint[3]) {
    if (!inSkyPortal) {
        Vec_Copy(point, position);
        Vec_Copy(point, farPoint);
        return;
    }
    const float *viewOrigin = tr.view.orientation.origin;
    float v[3], turned[3], dir[3];
    // The point's offset from the sky camera is turned by the sky axes and set off from the
    // viewer. With a sky origin of (0, 0, 100) and unturned axes, a point at (0, 0, 150) appears
    // 50 units above the eye.
    Vec_Subtract(point, tr.scene.skyOrigin, v);
    Vec_RotateByAxis(v, tr.scene.skyAxis, turned);
    Vec_Add(viewOrigin, turned, position);
    Vec_NormalizeTo(v, dir);
    Vec_MA(viewOrigin, SUN_TRACE_DISTANCE, dir, farPoint);
}

bool FlareTrace(const float farPoint[3], int inSkyPortal) {
    TraceResult trace{};
    // Starting from an unobstructed result gives the tests below a defined value even if the trace
    // writes nothing.
    trace.fraction = 1.0f;
    const float zero[3] = {0, 0, 0};
    ri.CM_TraceBox(&trace, tr.view.orientation.origin, farPoint, zero, zero, 0, CONTENTS_SOLID_MASK, 0);
    // A sky source is visible when the ray ends on a sky surface, and hitting nothing does not
    // count. For an ordinary source it is the reverse: anything solid in between hides it.
    if (inSkyPortal)
        return trace.fraction < 1.0f && (trace.surfaceFlags & SURF_SKY);
    return trace.fraction >= 1.0f;
}

// Projects with the view being submitted (the back end repeats it with the command's copy).
bool OnScreen(const float position[3], float *w) {
    float eye[4], clip[4];
    R_ModelPointToClip(position, tr.view.world.modelMatrix, tr.view.projectionMatrix, eye, clip);
    *w = clip[3];
    return std::fabs(clip[0]) < clip[3] && std::fabs(clip[1]) < clip[3] && std::fabs(clip[2]) < clip[3];
}

void AddSource(FlareView *out, int kind, const float point[3], int inSkyPortal, const float color[3]) {
    int block = tr.smpFrame & 1;
    // When the block is full the source is dropped without being counted, so the view still draws
    // those it already has.
    if (frameFlareCount[block] >= MAX_FRAME_FLARES)
        return;
    FlareSource &s = frameFlares[block][frameFlareCount[block]];
    s = {};
    s.kind = kind;
    s.inSkyPortal = inSkyPortal;
    float farPoint[3];
    FlarePosition(point, inSkyPortal, s.position, farPoint);
    Vec_Copy(color, s.color);
    // Trace only what the pass would test: on screen within the cone for a flare, in front of
    // the viewer for a corona.
    float w;
    bool onScreen = OnScreen(s.position, &w);
    float dot = ViewDot(tr.view, s.position);
    const LensFlare &look = kind == FLARE_SUN ? sunFlare : kind == FLARE_ENTITY ? entityFlare : lightCorona;
    // The same conditions as in the Draw methods, so a source they would reject costs no trace.
    bool wanted = kind == FLARE_CORONA ? dot > 0 : onScreen && dot > look.dotMin;
    s.tested = wanted;
    // The && skips the trace for an unwanted source, which then counts as hidden. The tested flag
    // beside it lets the back end count the traces made.
    s.visible = wanted && FlareTrace(farPoint, inSkyPortal);
    // Both counts grow together, so a view's sources lie side by side from first to first + count
    // - 1.
    frameFlareCount[block]++;
    out->count++;
}

}  // namespace

void R_ResolveFlaresForView(FlareView *out) {
    *out = {};
    // The light pass's debug lines belong to the scene's own views, not to its sky-portal view.
    out->lightLines = !feView.skyPortalDrawing;
    // Entity flares and coronas depend on the sun as well: without a loaded sun section that has
    // elements, drawFlares stays 0 and no source is added.
    if (!sunFlare.loaded || sunFlare.numElements == 0 || feView.skyPortalDrawing)
        return;
    int block = tr.smpFrame & 1;
    // Only a frame's first view restarts the block, and later views append. If the first view adds
    // 3 sources, the second starts at first = 3.
    if (frameFlareStamp[block] != tr.frameCount) {
        frameFlareStamp[block] = tr.frameCount;
        frameFlareCount[block] = 0;
    }
    out->drawFlares = 1;
    out->first = frameFlareCount[block];
    const ViewParameters &view = tr.view;
    if (r_place_sunflare->integer) {
        float end[3];
        Vec_MA(view.orientation.origin, SUN_TRACE_DISTANCE, view.orientation.axis[0], end);
        TraceResult trace{};
        trace.fraction = 1.0f;
        // If the trace leaves the end point alone, the flare is placed at the far end of the ray.
        Vec_Copy(end, trace.endpos);
        const float zero[3] = {0, 0, 0};
        ri.CM_TraceBox(&trace, view.orientation.origin, end, zero, zero, 0, CONTENTS_SOLID_MASK, 0);
        float at[3];
        // Steps back a little from the surface that was hit, so that the surface does not block
        // the visibility trace to the point itself.
        Vec_MA(trace.endpos, -0.01f, view.orientation.axis[0], at);
        char text[128];
        std::snprintf(text, sizeof text, "%f %f %f", at[0], at[1], at[2]);
        ri.Cvar_SetForced("r_sunflare", text);
        out->placeSunflare = 1;
    }
    const float white[3] = {1, 1, 1};
    // Any value but "0" overrides the map's sunflare key, and coordinates missing from the string
    // stay 0. The sun must be added before the other sources, because RB_DrawLensFlares looks for
    // it only in the view's first place.
    if (std::strcmp(r_sunflare->string, "0") != 0) {
        float point[3] = {0, 0, 0};
        std::sscanf(r_sunflare->string, "%f %f %f", &point[0], &point[1], &point[2]);
        AddSource(out, FLARE_SUN, point, r_sunflare_inportalsky->integer, white);
    } else if (worldspawnLight.sunFlareGiven) {
        AddSource(out, FLARE_SUN, worldspawnLight.sunFlare, worldspawnLight.sunFlareInPortalSky, white);
    }
    BackEndFrameData *frame = backEndData[tr.smpFrame];
    for (int i = 0; frame && i < tr.scene.numEntities; i++) {
        RefEntity e;
        std::memcpy(&e, frame->entities[tr.scene.firstEntity + i].refEntity, sizeof e);
        if (e.renderfx & RFX_SKY_PORTAL)
            continue;
        float color[3] = {e.shaderRGBA[0] / 255.0f, e.shaderRGBA[1] / 255.0f, e.shaderRGBA[2] / 255.0f};
        // The two flags are tested separately, so an entity with both adds two sources, a corona
        // and a flare, in its own colour.
        if (e.renderfx & RFX_CORONA)
            AddSource(out, FLARE_CORONA, e.origin, 0, color);
        if (e.renderfx & RFX_LENS_FLARE)
            AddSource(out, FLARE_ENTITY, e.origin, 0, color);
    }
    for (int i = 0; frame && i < tr.scene.numDlights; i++) {
        const SceneDynamicLight &light = frame->dlights[tr.scene.firstDlight + i];
        if (light.type & 3)
            AddSource(out, FLARE_CORONA, light.origin, 0, light.color);
    }
}

// [SECTION] the back end's pass
void RB_DrawLensFlares(const FlareView &flares) {
    R_ResetVertexColorFunc(nullptr);
    // The light counters and debug lines are handled before the early return, so views without
    // flares get them too.
    backEnd.pc.lightsGathered += RB_TakeLightsGathered(backEnd.smpFrame);
    if (flares.lightLines)
        RB_DrawLightLines();
    if (!flares.drawFlares || !sunFlare.loaded || sunFlare.numElements == 0)
        return;
    // What is still in the open batch belongs to the scene and must be drawn before the matrices
    // change.
    RB_EndOpenBatch();
    kglMatrixMode(GL_PROJECTION);
    kglPushMatrix();
    kglLoadIdentity();
    // With this projection a vertex at -1 or 1 lies on the view's edge, so the values Project
    // computes can be used as coordinates directly. Project itself reads backEnd.view, which is
    // not changed here.
    kglOrtho(-1, 1, -1, 1, -100000, 100000);
    kglMatrixMode(GL_MODELVIEW);
    kglPushMatrix();
    kglLoadIdentity();
    SceneEntity *savedEntity = backEnd.currentEntity;
    backEnd.currentEntity = &worldEntity;
    const FlareSource *sources = frameFlares[backEnd.smpFrame & 1] + flares.first;
    // The counters: sources added for this view, visibility traces made for them, flares drawn.
    backEnd.pc.flareAdds += flares.count;
    for (int i = 0; i < flares.count; i++)
        backEnd.pc.flareTests += sources[i].tested;
    int i = 0;
    // The sun is drawn before noFarPlaneFog is set, so the flag covers only the other flares and
    // the fullscreen blend. If the first source is of another kind, i stays 0 and the loop below
    // takes them all.
    if (i < flares.count && sources[0].kind == FLARE_SUN)
        backEnd.pc.flareRenders += sunFlare.Draw(sources[i++]);
    tess.noFarPlaneFog = 1;
    for (; i < flares.count; i++) {
        const FlareSource &s = sources[i];
        LensFlare &flare = s.kind == FLARE_ENTITY ? entityFlare : static_cast<LensFlare &>(lightCorona);
        Vec_Copy(s.color, flare.color);
        backEnd.pc.flareRenders += flare.Draw(s);
    }
    // Runs even when this view has no sun source, so that an earlier sighting can go on fading.
    // While the sun flare is being placed the blend is left out and does not cover the view.
    if (!flares.placeSunflare)
        sunFlare.DrawFullscreenBlend();
    tess.noFarPlaneFog = 0;
    // The entity and both matrices are put back for whatever is drawn next; each push above needs
    // its pop here, and the modelview matrix is left selected.
    backEnd.currentEntity = savedEntity;
    kglMatrixMode(GL_PROJECTION);
    kglPopMatrix();
    kglMatrixMode(GL_MODELVIEW);
    kglPopMatrix();
}

// [SECTION] worldspawn keys
WorldspawnLight worldspawnLight;

void R_ReadWorldspawnLightKeys() {
    // Only the sun switch and the ambient light start anew here. The sunflare fields are cleared
    // by R_ClearFlares, so a key read before would otherwise remain.
    worldspawnLight.sunEnabled = 0;
    Vec_Clear(worldspawnLight.ambientLight);
    R_ResetVertexColorFunc(R_VertexColorsDirectional);
    const char *text = ri.CM_GetEntityText();
    if (!text)
        return;
    // A power of two from the difference of the two bit counts: 2 and 1 give a factor of 2, and
    // equal counts give 1. It is applied to suncolor alone, not to ambientlight.
    float shift = std::ldexp(1.0f, r_mapOverBrightBits->integer - tr.overbrightShift);
    const char *cursor = text;
    // The text is walked as plain tokens without regard to braces, so a matching key takes effect
    // wherever it stands, and a later one replaces an earlier one.
    while (cursor) {
        char key[TEXT_TOKEN_SIZE];
        K_strncpyz(key, Text_ParseAny(&cursor), sizeof key);
        // An empty token ends the scan only when the cursor is null as well; a quoted empty string
        // in the text also gives one, and the scan goes on.
        if (!key[0] && !cursor)
            break;
        bool isKey = !std::strcmp(key, "suncolor") || !std::strcmp(key, "sundirection") ||
                     !std::strcmp(key, "sunflare") || !std::strcmp(key, "sunflare_inportalsky") ||
                     !std::strcmp(key, "ambientlight");
        if (!isKey)
            continue;
        if (!cursor)
            break;
        const char *value = Text_ParseAny(&cursor);
        if (!value[0] && !cursor)
            break;  // the text ended after the key: no value to take
        float v[3] = {0, 0, 0};
        // Numbers missing from the value stay 0, so "90" is read as (90, 0, 0).
        std::sscanf(value, "%f %f %f", &v[0], &v[1], &v[2]);
        if (!std::strcmp(key, "suncolor")) {
            Vec_Scale(v, shift, worldspawnLight.sunColor);
            worldspawnLight.sunEnabled = 1;
        } else if (!std::strcmp(key, "sundirection")) {
            // The key holds angles, and only the forward vector made from them is kept. Either
            // this key or suncolor is enough to enable the sun.
            Angles_ToVectors(v, worldspawnLight.sunDirection, nullptr, nullptr);
            worldspawnLight.sunEnabled = 1;
        } else if (!std::strcmp(key, "sunflare")) {
            Vec_Copy(v, worldspawnLight.sunFlare);
            worldspawnLight.sunFlareGiven = 1;
        } else if (!std::strcmp(key, "sunflare_inportalsky")) {
            // Can only switch the flag on: a value of 0 leaves it as it was, and R_ClearFlares is
            // what resets it.
            if (std::atof(value) != 0)
                worldspawnLight.sunFlareInPortalSky = 1;
        } else {
            Vec_Copy(v, worldspawnLight.ambientLight);
        }
    }
}

// The sky: surfaces of a sky shader are never drawn as geometry; their triangles mark which parts
// of an infinitely distant box are visible this view. The box's six pictures are drawn over those
// parts at the far plane, then the shader's own stages as cloud layers on a curved dome.
//
// Console variables read: r_fastsky, r_showsky.
#include "renderer/tr_shade.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_image.h"

#include "core/text/text_parse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// With steps from -4 to 4 a side has 9 points each way, so code that indexes a grid adds
// HALF_SKY_SUBDIVISIONS to its step.
constexpr int GRID = SKY_SUBDIVISIONS + 1;   // points per side and row
constexpr float ON_EPSILON = 0.1f;
constexpr float CLOUD_RADIUS = 4096.0f;

const char *const SUFFIXES[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
// Maps a side, numbered +x, -x, +y, -y, +z, -z, to its picture in SUFFIXES order. Sides 1 and 2
// swap: side 1 (-x) takes picture 2, "lf".
const int SIDE_ORDER[6] = {0, 2, 1, 3, 4, 5};

// For a direction, which coordinates give s, t and the depth (1..3 = x, y, z, negative negated).
const int VEC_TO_ST[6][3] = {
    {-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3},
};
// For a box point, which of (s × size, t × size, size) each of x, y, z takes.
const int ST_TO_VEC[6][3] = {
    {3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3},
};
// Normals of the diagonal planes through the eye that separate the box's sides, such as x + y = 0.
// Once a polygon is cut by all six, each piece belongs to one side.
const float CLIP_PLANES[6][3] = {
    {1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1},
};

// Per side, the s and t extent of the sky seen through the triangles clipped last. A side from
// edge to edge runs from -1 to 1.
SkyBounds bounds;
// One set of tables serves the whole renderer: each R_BuildCloudTexCoords call overwrites it, and
// FillCloudySkySide reads whatever was built last.
float cloudTexCoords[6][GRID][GRID][2];
float cloudDistance[6][GRID][GRID];
// The view far distance the box points are sized from (1024 before any view).
float FarDistance() { return backEnd.view.zFar > 0 ? backEnd.view.zFar : 1024.0f; }

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Widens the bounds of the one side the polygon faces. The points are relative to the eye, and
// their sum gives the main direction: a sum of (-300, 40, 20) picks side 1, the -x side.
void AddSkyPolygon(int numPoints, const float *points) {
    float sum[3] = {0, 0, 0};
    for (int i = 0; i < numPoints; i++)
        for (int k = 0; k < 3; k++)
            sum[k] += points[3 * i + k];
    float av[3] = {std::fabs(sum[0]), std::fabs(sum[1]), std::fabs(sum[2])};
    int axis;
    if (av[0] > av[1] && av[0] > av[2])
        axis = sum[0] < 0 ? 1 : 0;
    else if (av[1] > av[2] && av[1] > av[0])
        axis = sum[1] < 0 ? 3 : 2;
    else
        axis = sum[2] < 0 ? 5 : 4;
    for (int i = 0; i < numPoints; i++) {
        const float *p = points + 3 * i;
        // Codes count from 1 so that a sign can mean negation. On side 1 the codes {2, 3, -1} turn
        // the point (-100, 20, 10) into depth 100, s 0.2 and t 0.1.
        auto Coordinate = [p](int code) { return code < 0 ? -p[-code - 1] : p[code - 1]; };
        float depth = Coordinate(VEC_TO_ST[axis][2]);
        // Points level with the eye or behind it on this axis are skipped, as dividing by such a
        // depth would blow up or mirror s and t.
        if (depth < 0.001f)
            continue;
        float s = Coordinate(VEC_TO_ST[axis][0]) / depth;
        float t = Coordinate(VEC_TO_ST[axis][1]) / depth;
        bounds.mins[axis][0] = std::min(bounds.mins[axis][0], s);
        bounds.mins[axis][1] = std::min(bounds.mins[axis][1], t);
        bounds.maxs[axis][0] = std::max(bounds.maxs[axis][0], s);
        bounds.maxs[axis][1] = std::max(bounds.maxs[axis][1], t);
    }
}

void ClearBounds() {
    for (int i = 0; i < 6; i++) {
        // Minimums above maximums mark a side as unseen: the first point replaces both, and
        // SideRange rejects a side that got none.
        bounds.mins[i][0] = bounds.mins[i][1] = 9999;
        bounds.maxs[i][0] = bounds.maxs[i][1] = -9999;
    }
}

// The range of grid steps (-4..4) a side's bounds cover; false when the side is not visible.
bool SideRange(int side, int *sMin, int *tMin, int *sMax, int *tMax) {
    float mins[2], maxs[2];
    for (int k = 0; k < 2; k++) {
        // Rounds outwards to whole grid steps so that the visible part stays covered: with 4 steps
        // per half side, -0.3 to 0.6 becomes -0.5 to 0.75, which is steps -2 to 3.
        mins[k] = std::floor(bounds.mins[side][k] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
        maxs[k] = std::ceil(bounds.maxs[side][k] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
    }
    if (mins[0] >= maxs[0] || mins[1] >= maxs[1])
        return false;
    // Held to the grid before rounding, NaN at its low end.
    auto Step = [](float v) {
        constexpr float HALF = HALF_SKY_SUBDIVISIONS;
        float scaled = v * HALF;
        return static_cast<int>(std::lround(scaled > -HALF ? (scaled < HALF ? scaled : HALF) : -HALF));
    };
    *sMin = Step(mins[0]);
    *tMin = Step(mins[1]);
    *sMax = Step(maxs[0]);
    *tMax = Step(maxs[1]);
    // Holding to the grid can close a range that was open before: 1.2 to 1.4 lies off the side,
    // and both its ends become step 4.
    return *sMin < *sMax && *tMin < *tMax;
}

// Fills all six entries, with the default image for each picture that is not found.
// RB_DrawSkyStages looks at entry 0 alone to decide whether there is a box to draw.
void FindBoxImages(TextureImage **box, const char *name, int force32bit) {
    for (int i = 0; i < 6; i++) {
        char picture[IMAGE_NAME_SIZE];
        int written = std::snprintf(picture, sizeof(picture), "%s_%s.tga", name, SUFFIXES[i]);
        TextureImage *image = nullptr;
        // A name that does not fit is not cut down to some other picture's name.
        if (written > 0 && written < static_cast<int>(sizeof(picture)))
            image = R_FindImageFile(picture, 1, 1, force32bit, IMG_GL_CLAMP);
        box[i] = image ? image : tr.defaultImage;
    }
}

}  // namespace

const SkyBounds &R_SkyBounds() { return bounds; }

// Cuts the polygon by one plane per stage and recurses with the pieces; at stage 6 a piece goes
// into the bounds. The polygon must be convex, so that a cut adds at most two points to either
// half.
void ClipSkyPolygon(int numPoints, float *points, int stage) {
    // Leaves room for the two points a cut can add and for the repeated first entry in sides and
    // dists.
    if (numPoints > SKY_MAX_CLIP_VERTS - 2)
        RB_ShadeDropError("ClipSkyPolygon: MAX_CLIP_VERTS");
    if (stage == 6) {
        AddSkyPolygon(numPoints, points);
        return;
    }
    const float *normal = CLIP_PLANES[stage];
    float dists[SKY_MAX_CLIP_VERTS];
    int sides[SKY_MAX_CLIP_VERTS];
    bool front = false, back = false;
    for (int i = 0; i < numPoints; i++) {
        float d = Dot(points + 3 * i, normal);
        if (d > ON_EPSILON) {
            front = true;
            sides[i] = 0;
        } else if (d < -ON_EPSILON) {
            back = true;
            sides[i] = 1;
        } else {
            sides[i] = 2;
        }
        dists[i] = d;
    }
    // A polygon that does not cross the plane goes on whole. This also covers one lying within
    // ON_EPSILON of it, which has neither a front nor a back.
    if (!front || !back) {
        ClipSkyPolygon(numPoints, points, stage + 1);
        return;
    }
    // The first point is repeated at the end so that the closing edge is handled like the others.
    sides[numPoints] = sides[0];
    dists[numPoints] = dists[0];
    float wrapped[(SKY_MAX_CLIP_VERTS + 1) * 3];
    std::memcpy(wrapped, points, sizeof(float) * 3 * numPoints);
    std::memcpy(wrapped + 3 * numPoints, points, sizeof(float) * 3);
    float newPoints[2][SKY_MAX_CLIP_VERTS * 3];
    int counts[2] = {0, 0};
    for (int i = 0; i < numPoints; i++) {
        const float *p = wrapped + 3 * i;
        auto Emit = [&](int half, const float *v) {
            std::memcpy(newPoints[half] + 3 * counts[half], v, sizeof(float) * 3);
            counts[half]++;
        };
        switch (sides[i]) {
        case 0: Emit(0, p); break;
        case 1: Emit(1, p); break;
        default:
            // A point on the plane belongs to both halves, so its edges need no extra cut point.
            Emit(0, p);
            Emit(1, p);
            break;
        }
        if (sides[i] == 2 || sides[i + 1] == 2 || sides[i + 1] == sides[i])
            continue;
        // The two distances have opposite signs here, so the divisor cannot be zero. Distances of
        // 3 and -1 give 0.75, three quarters of the way to the next point.
        float d = dists[i] / (dists[i] - dists[i + 1]);
        float mid[3];
        for (int k = 0; k < 3; k++)
            mid[k] = p[k] + d * (p[3 + k] - p[k]);
        Emit(0, mid);
        Emit(1, mid);
    }
    ClipSkyPolygon(counts[0], newPoints[0], stage + 1);
    ClipSkyPolygon(counts[1], newPoints[1], stage + 1);
}

// Rebuilds the bounds from the batch in tess, so it must run before that batch is emptied and
// before the bounds are read.
void R_ClipSkyTriangles() {
    ClearBounds();
    const float *eye = backEnd.view.orientation.origin;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        float points[SKY_MAX_CLIP_VERTS * 3];
        for (int j = 0; j < 3; j++) {
            const float *xyz = tess.xyz[tess.indexes[i + j]];
            for (int k = 0; k < 3; k++)
                points[3 * j + k] = xyz[k] - eye[k];
        }
        ClipSkyPolygon(3, points, 0);
    }
}

void R_SkyBoxPoint(float s, float t, int side, float *outSt, float *outXyz) {
    // The farthest points of the box are its corners, at size times the square root of 3. Dividing
    // by 1.75 keeps them just inside the far distance: for 1024 the size is about 585 and a corner
    // lies about 1013 away.
    float size = FarDistance() / 1.75f;
    float b[3] = {s * size, t * size, size};
    for (int k = 0; k < 3; k++) {
        int code = ST_TO_VEC[side][k];
        outXyz[k] = code < 0 ? -b[-code - 1] : b[code - 1];
    }
    if (outSt) {
        // Keeps the coordinates a little off the picture's edge, where filtering would show a seam
        // between sides.
        float u = std::clamp((s + 1) * 0.5f, 1.0f / 256, 255.0f / 256);
        float v = std::clamp((t + 1) * 0.5f, 1.0f / 256, 255.0f / 256);
        outSt[0] = u;
        // The picture's vertical axis runs against t: the top edge, t = 1, gives 1/256.
        outSt[1] = 1.0f - v;
    }
}

void R_BuildCloudTexCoords(float height) {
    // The dome is built for a far distance of 1024; the view's own is put back after.
    float saved = backEnd.view.zFar;
    backEnd.view.zFar = 1024.0f;
    const float radius = CLOUD_RADIUS;
    for (int side = 0; side < 6; side++) {
        for (int t = 0; t < GRID; t++) {
            for (int s = 0; s < GRID; s++) {
                float v[3];
                R_SkyBoxPoint((s - HALF_SKY_SUBDIVISIONS) / static_cast<float>(HALF_SKY_SUBDIVISIONS),
                              (t - HALF_SKY_SUBDIVISIONS) / static_cast<float>(HALF_SKY_SUBDIVISIONS), side, nullptr,
                              v);
                float lengthSq = Dot(v, v);
                // Solves for the p at which p * v meets a sphere of radius 4096 + height centred
                // 4096 below the eye. Straight up, p * v comes out exactly height above the eye.
                float root = 2 * radius * height * lengthSq + height * height * (v[0] * v[0] + v[1] * v[1]) +
                             v[2] * v[2] * (height * height + radius * radius);
                // A negative height can make the root negative; holding it to 0 avoids a NaN. The
                // divisor is positive because one coordinate of v is always the full box size.
                float p = (2 * std::sqrt(std::max(root, 0.0f)) - 2 * radius * v[2]) / (2 * lengthSq);
                // This factor depends on the box size, unlike the texture coordinates, which is
                // why the fixed far distance matters here.
                cloudDistance[side][t][s] = p;
                float w[3] = {p * v[0], p * v[1], p * v[2] + radius};
                float length = std::sqrt(Dot(w, w));
                for (float &c : w)
                    c = length > 0 ? c / length : 0;
                // The coordinates are the angles between the dome's normal and the x and y axes.
                // Straight up both are acos(0), about 1.571. The clamp stops rounding from pushing
                // acos out of its range.
                cloudTexCoords[side][t][s][0] = std::acos(std::clamp(w[0], -1.0f, 1.0f));
                cloudTexCoords[side][t][s][1] = std::acos(std::clamp(w[1], -1.0f, 1.0f));
            }
        }
    }
    backEnd.view.zFar = saved;
}

void R_CloudTexCoords(int side, int t, int s, float out[2], float *distance) {
    out[0] = cloudTexCoords[side][t][s][0];
    out[1] = cloudTexCoords[side][t][s][1];
    if (distance)
        *distance = cloudDistance[side][t][s];
}

// Reads outer box, cloud height and inner box from one line, with "-" for no box. isSky is set
// only at the end, so a line that breaks off leaves it untouched, though earlier values are
// already stored.
void R_ParseShaderSkyParms(RenderShader *shader, const char **text, int force32bit) {
    auto Missing = [shader]() {
        ri.Printf(RPRINT_WARNING, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader->name);
    };
    const char *token = Text_ParseTokenLine(text, false);
    if (!token[0]) {
        Missing();
        return;
    }
    if (std::strcmp(token, "-") != 0) {
        char name[IMAGE_NAME_SIZE];
        // A token cut short here fills the buffer, so no suffix fits after it and FindBoxImages
        // falls back to the default image.
        std::snprintf(name, sizeof(name), "%s", token);
        FindBoxImages(shader->outerBox, name, force32bit);
    }
    token = Text_ParseTokenLine(text, false);
    if (!token[0]) {
        Missing();
        return;
    }
    shader->cloudHeight = static_cast<float>(std::atof(token));
    // atof gives 0 for text that is no number, so "-" also means a height of 512.
    if (shader->cloudHeight == 0)
        shader->cloudHeight = 512;
    R_BuildCloudTexCoords(shader->cloudHeight);
    token = Text_ParseTokenLine(text, false);
    if (!token[0]) {
        Missing();
        return;
    }
    if (std::strcmp(token, "-") != 0) {
        char name[IMAGE_NAME_SIZE];
        std::snprintf(name, sizeof(name), "%s", token);
        FindBoxImages(shader->innerBox, name, force32bit);
    }
    shader->isSky = 1;
}

void FillCloudySkySide(const RenderShader *shader, int stage) {
    (void)shader;
    // Stops before side 5, the one facing straight down, so no clouds are drawn there.
    for (int side = 0; side < 5; side++) {
        int sMin, tMin, sMax, tMax;
        if (!SideRange(side, &sMin, &tMin, &sMax, &tMax))
            continue;
        int first = tess.numVertexes;
        int rowWidth = sMax - sMin + 1;
        for (int t = tMin; t <= tMax; t++) {
            for (int s = sMin; s <= sMax; s++) {
                if (tess.numVertexes >= SHADER_MAX_VERTEXES - 1)
                    RB_ShadeDropError("SHADER_MAX_VERTEXES hit in FillCloudySkySide()\n");
                float point[3];
                R_SkyBoxPoint(s / static_cast<float>(HALF_SKY_SUBDIVISIONS),
                              t / static_cast<float>(HALF_SKY_SUBDIVISIONS), side, nullptr, point);
                float *xyz = tess.xyz[tess.numVertexes];
                // The points lie on the flat box around the eye; the curve of the dome comes from
                // the texture coordinates alone.
                for (int k = 0; k < 3; k++)
                    xyz[k] = backEnd.view.orientation.origin[k] + point[k];
                const float *st = cloudTexCoords[side][t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS];
                tess.texCoords[tess.numVertexes][0][0] = st[0];
                tess.texCoords[tess.numVertexes][0][1] = st[1];
                tess.numVertexes++;
            }
        }
        if (stage != 0)
            continue;
        for (int t = 0; t < tMax - tMin; t++) {
            for (int s = 0; s < sMax - sMin; s++) {
                if (tess.numIndexes + 6 >= SHADER_MAX_INDEXES)
                    RB_ShadeDropError("SHADER_MAX_INDEXES hit in FillCloudySkySide()\n");
                uint32_t v = static_cast<uint32_t>(first);
                uint32_t w = static_cast<uint32_t>(rowWidth);
                // Two triangles per cell, counted from this side's first vertex. With 3 points per
                // row and first 0, the first cell is 0, 3, 1 and 3, 4, 1.
                uint32_t cell[6] = {v + s + t * w,       v + s + (t + 1) * w,     v + s + 1 + t * w,
                                    v + s + (t + 1) * w, v + s + 1 + (t + 1) * w, v + s + 1 + t * w};
                for (uint32_t index : cell)
                    tess.indexes[tess.numIndexes++] = index;
            }
        }
    }
}

void RB_DrawSkyStages() {
    if (r_fastsky->integer)
        return;
    RenderShader *shader = tess.shader;
    R_ClipSkyTriangles();
    // A range of 0 to 0 puts the sky in front of everything, 1 to 1 behind everything. The full
    // range must come back at the end, or later surfaces would be squeezed to that one depth.
    if (r_showsky->integer)
        kglDepthRange(0, 0);
    else
        kglDepthRange(1, 1);

    if (shader->outerBox[0] && shader->outerBox[0] != tr.defaultImage) {
        // Under far-plane fog (the far plane culls) the box stands at the far plane, where the
        // fog is whole: it shows the far colour alone, as the cleared view beyond the plane does.
        bool fogged = tess.fogNum == FOGNUM_FARPLANE;
        if (fogged) {
            const float *far = backEnd.view.farPlaneColor;
            kglColor3f(far[0] * tr.identityLight, far[1] * tr.identityLight, far[2] * tr.identityLight);
        } else {
            float scale = trImages.lightScale;
            kglColor3f(scale, scale, scale);
        }
        kglPushMatrix();
        GL_State(0);
        // The box is seen from inside whatever culling the last batch left.
        GL_CullFace(CT_TWO_SIDED);
        const float *eye = backEnd.view.orientation.origin;
        // Box points are relative to the eye, so the matrix moves them there. The cloud points
        // have the eye added already and must be drawn after the pop.
        kglTranslatef(eye[0], eye[1], eye[2]);
        kglDisableClientState(GL_COLOR_ARRAY);
        kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if (fogged)
            kglDisable(GL_TEXTURE_2D);
        for (int side = 0; side < 6; side++) {
            int sMin, tMin, sMax, tMax;
            if (!SideRange(side, &sMin, &tMin, &sMax, &tMax))
                continue;
            float st[GRID][GRID][2], xyz[GRID][GRID][3];
            for (int t = tMin; t <= tMax; t++)
                for (int s = sMin; s <= sMax; s++)
                    R_SkyBoxPoint(s / static_cast<float>(HALF_SKY_SUBDIVISIONS),
                                  t / static_cast<float>(HALF_SKY_SUBDIVISIONS), side,
                                  st[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS],
                                  xyz[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS]);
            if (!fogged)
                GL_Bind(shader->outerBox[SIDE_ORDER[side]]);
            for (int t = tMin; t < tMax; t++) {
                // One strip per row of cells, alternating between its lower and upper edge.
                kglBegin(GL_TRIANGLE_STRIP);
                for (int s = sMin; s <= sMax; s++) {
                    for (int row = 0; row < 2; row++) {
                        int ti = t + row + HALF_SKY_SUBDIVISIONS, si = s + HALF_SKY_SUBDIVISIONS;
                        kglTexCoord2fv(st[ti][si]);
                        kglVertex3fv(xyz[ti][si]);
                    }
                }
                kglEnd();
            }
        }
        kglPopMatrix();
        kglColor4f(1, 1, 1, 1);
        if (fogged)
            kglEnable(GL_TEXTURE_2D);
    }

    // The sky's own triangles have served their purpose in the bounds; emptying the batch keeps
    // them from being drawn and makes room for the dome.
    tess.numVertexes = tess.numIndexes = 0;
    // Only the first stage's copy of the dome is indexed, and every stage draws from the same
    // vertices: the dome goes in once for all cloud stages, so three layers fit as well as one.
    if (shader->cloudHeight != 0 && tess.xstages && tess.numPasses > 0 && tess.xstages[0])
        FillCloudySkySide(shader, 0);
    if (tess.numIndexes > 0)
        RB_StageIteratorGeneric();
    kglDepthRange(0, 1);
    backEnd.skyRenderedThisView = 1;
}

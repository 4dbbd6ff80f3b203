// Surface drawing: every queued record starts with its kind word, and the function for that kind
// appends the record's vertices and indexes to the batch (or, for the debug and effect kinds,
// draws at once through GL). World faces copy their prepared index lists; grids drop columns and
// rows whose error the distance hides; triangle soups collapse vertices through their map.
#include "renderer/tr_local.h"
#include "renderer/tr_draw2d.h"
#include "renderer/tr_image.h"
#include "renderer/tr_model.h"
#include "renderer/tr_model_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_surface.h"
#include "renderer/tr_tiki.h"
#include "renderer/tr_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The scene's polygon record as the front end queues it: kind word, then the polygon's index.
struct QueuedPoly {
    // Has to stay first, since RB_DrawSurface reads the kind through a plain int pointer before it
    // knows the record's type.
    int surfaceKind;
    int poly;
};

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The output must not be the same array as either input, because later components still read the
// inputs after out[0] is written.
void Cross(const float *a, const float *b, float *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Returns the length from before scaling, which callers use both as the beam length and as a test
// for a degenerate vector. A zero vector is left at zero, so there is no division by zero.
float Normalize(float *v) {
    float length = std::sqrt(Dot(v, v));
    if (length > 0) {
        for (int k = 0; k < 3; k++)
            v[k] /= length;
    }
    return length;
}

// The batch is closed and reopened with the same shader and fog.
void RestartBatch() {
    // Shader and fog are copied out first, so the reopened batch does not depend on what
    // RB_EndSurface leaves in tess.
    RenderShader *shader = tess.shader;
    int fogNum = tess.fogNum;
    RB_EndSurface();
    RB_BeginBatch(shader, fogNum);
}

// Normals are copied only when a stage or a dynamic light reads them.
bool NeedsNormals() {
    // With any dynamic light in the scene normals are copied for every shader, and a null shader
    // counts as not needing them itself.
    const RenderShader *shader = tess.shader;
    return (shader && (shader->needsNormals || shader->usesDiffuseLighting)) || backEnd.scene.numDlights > 0;
}

// The dynamic-light bits of a world surface for the frame block being drawn.
int SurfaceDlightBits(const int bits[2]) {
    // The surface holds one mask for each of two frame blocks. The low bit of smpFrame picks the
    // one that belongs to the frame being drawn.
    int mine = bits[backEnd.smpFrame & 1];
    // A shader with either of these surface flags takes no dynamic lights, so the mask of the
    // whole batch is cleared, not just this surface's share.
    if (tess.shader && (tess.shader->surfaceFlags & 0x800004)) {
        tess.dlightBits = 0;
        return 0;
    }
    // The batch mask is the union over its surfaces, while the returned value goes into each
    // vertex so that surfaces sharing a batch keep their own lights. Masks 1 and 4 give a batch
    // mask of 5.
    tess.dlightBits |= mine;
    return mine;
}

const RefEntity &CurrentRefEntity() {
    return *reinterpret_cast<const RefEntity *>(backEnd.currentEntity->refEntity);
}

void EntityColorTimes(float factor, uint8_t out[4]) {
    const RefEntity &e = CurrentRefEntity();
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<uint8_t>(static_cast<float>(e.shaderRGBA[k]) * factor);
    out[3] = e.shaderRGBA[3];
}

}  // namespace

// Call this before reading tess.numVertexes or tess.numIndexes for a base or an output pointer,
// since a flush changes both.
void RB_CheckOverflow(int verts, int indexes) {
    // The comparison is strict, so a surface that would fill the batch exactly to the limit also
    // starts a new one and the last slot stays free.
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES)
        return;
    RB_EndSurface();
    if (verts >= SHADER_MAX_VERTEXES)
        RB_ShadeDropError("RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES)
        RB_ShadeDropError("RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    RB_BeginBatch(tess.shader, tess.fogNum);
}

void RB_AddBillboardQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4],
                         float s1, float t1, float s2, float t2) {
    // Same strict room test as RB_CheckOverflow, with the fixed needs of a quad: four vertices and
    // six indexes.
    if (tess.numVertexes + 4 >= SHADER_MAX_VERTEXES || tess.numIndexes + 6 >= SHADER_MAX_INDEXES)
        RestartBatch();
    int v = tess.numVertexes;
    uint32_t *index = tess.indexes + tess.numIndexes;
    // Corners run around the quad, so the two triangles 0-1-3 and 3-1-2 share the diagonal between
    // corners 1 and 3.
    const uint32_t order[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; i++)
        index[i] = static_cast<uint32_t>(v) + order[i];
    // Corner 0 is left and up, 1 right and up, 2 right and down, 3 left and down. The texture
    // coordinates below follow that order, so (s1, t1) lands on the upper left corner.
    const float signLeft[4] = {1, -1, -1, 1}, signUp[4] = {1, 1, -1, -1};
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    const float *forward = backEnd.view.orientation.axis[0];
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 3; k++) {
            tess.xyz[v + c][k] = origin[k] + signLeft[c] * left[k] + signUp[c] * up[k];
            // The normal points back along the view direction, so all four corners are lit as if
            // the quad faced the viewer squarely.
            tess.normal[v + c][k] = -forward[k];
        }
        tess.texCoords[v + c][0][0] = st[c][0];
        tess.texCoords[v + c][0][1] = st[c][1];
        std::memcpy(tess.vertexColors[v + c], color, 4);
    }
    tess.vertexColorValid = 1;
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddBillboard(const float origin[3], const float left[3], const float up[3], const uint8_t color[4]) {
    RB_AddBillboardQuad(origin, left, up, color, 0, 0, 1, 1);
}

void RB_TessBad(const int *) { ri.Printf(RPRINT_ALWAYS, "Bad surface tesselated.\n"); }

// Appends a flat world face. Its index list is used unchanged apart from the shift to the batch's
// first free vertex, so with 100 vertices already queued a face index of 3 becomes 103.
void RB_TessFace(const FaceSurface *face) {
    RB_CheckOverflow(face->numPoints, face->numIndices);
    int bits = SurfaceDlightBits(face->dlightBits);
    // The index list is reached through a byte offset counted from the start of the face
    // structure, hence the cast to a byte pointer before adding.
    const auto *indexes =
        reinterpret_cast<const int *>(reinterpret_cast<const uint8_t *>(face) + face->ofsIndices);
    int base = tess.numVertexes;
    uint32_t *out = tess.indexes + tess.numIndexes;
    for (int i = 0; i < face->numIndices; i++)
        out[i] = static_cast<uint32_t>(indexes[i] + base);
    tess.numIndexes += face->numIndices;

    // Decided once for the whole face; the answer cannot change inside the loop.
    bool normals = NeedsNormals();
    for (int p = 0; p < face->numPoints; p++) {
        const float *point = face->points[p];
        int v = base + p;
        tess.xyz[v][0] = point[0];
        tess.xyz[v][1] = point[1];
        tess.xyz[v][2] = point[2];
        if (normals) {
            // A face is planar, so every vertex takes the plane's normal.
            for (int k = 0; k < 3; k++)
                tess.normal[v][k] = face->plane.normal[k];
        }
        // A point is a row of floats: position in 0 to 2, texture coordinates in 3 and 4, lightmap
        // coordinates in 5 and 6.
        tess.texCoords[v][0][0] = point[3];
        tess.texCoords[v][0][1] = point[4];
        tess.texCoords[v][1][0] = point[5];
        tess.texCoords[v][1][1] = point[6];
        // Slot 7 holds four colour bytes stored in the space of a float. They must be copied as
        // raw bytes, since converting the value as a number would scramble them.
        std::memcpy(tess.vertexColors[v], &point[7], 4);
        tess.vertexDlightBits[v] = bits;
    }
    tess.numVertexes += face->numPoints;
}

namespace {

// Columns (or rows) kept at this error limit: the first, the inner ones whose error the limit
// allows, and the last.
int KeptLines(const float *errors, int count, float limit, int *kept) {
    int n = 0;
    kept[n++] = 0;
    for (int i = 1; i < count - 1; i++) {
        if (errors[i] <= limit)
            kept[n++] = i;
    }
    kept[n++] = count - 1;
    return n;
}

}  // namespace

// Picks the columns and rows to keep for the current distance, then sends the reduced grid in
// chunks of whole rows. This lets a grid larger than the space left, or than a whole batch, be
// drawn in several parts.
void RB_TessGrid(const GridSurface *grid) {
    int bits = SurfaceDlightBits(grid->dlightBits);

    const Orientation &o = backEnd.orientation;
    float origin[3];
    // Moves the grid's level-of-detail centre from the entity's space into world space, so it can
    // be compared with the view origin.
    for (int k = 0; k < 3; k++)
        origin[k] = o.origin[k] + grid->lodOrigin[0] * o.axis[0][k] + grid->lodOrigin[1] * o.axis[1][k] +
                    grid->lodOrigin[2] * o.axis[2][k];
    const Orientation &view = backEnd.view.orientation;
    float delta[3] = {origin[0] - view.origin[0], origin[1] - view.origin[1], origin[2] - view.origin[2]};
    // Depth along the view axis, not straight-line distance. The absolute value treats a grid
    // behind the viewer like one in front, and subtracting the radius measures to the near side.
    float d = std::fabs(Dot(delta, view.axis[0])) - grid->lodRadius;
    // The allowed error shrinks with distance, so fewer lines pass. With a setting of 250, a depth
    // of 600 and a radius of 100, the limit is 250 / 500 = 0.5. The floor of 1 avoids division by
    // zero or a negative limit when the viewer is inside the radius.
    float limit = r_lodCurveError->value / std::max(d, 1.0f);

    int columns[MAX_GRID_SIZE], rows[MAX_GRID_SIZE];
    int n = KeptLines(grid->widthLodError, grid->width, limit, columns);
    int numRows = KeptLines(grid->heightLodError, grid->height, limit, rows);
    bool normals = NeedsNormals();

    int row = 0;  // the first kept row not sent yet (after the first chunk: the shared boundary)
    while (row < numRows - 1) {
        // The last vertex slot is the batch's guard and stays unused.
        int vertexRows = (SHADER_MAX_VERTEXES - 1 - tess.numVertexes) / n;
        // A row of cells needs 6 * (n - 1) indexes. Dividing by 6 * n is slightly cautious and
        // keeps the divisor above zero.
        int indexRows = (SHADER_MAX_INDEXES - 1 - tess.numIndexes) / (6 * n);
        // One row of cells needs two rows of vertices, so less room than that means the batch has
        // to be flushed first.
        if (vertexRows < 2 || indexRows < 1) {
            RestartBatch();
            // Tests the capacity of an empty batch. Without this, a grid too wide for any batch
            // would restart and retry forever.
            if ((SHADER_MAX_VERTEXES - 1) / n < 2 || (SHADER_MAX_INDEXES - 1) / (6 * n) < 1)
                RB_ShadeDropError("RB_CheckOverflow: verts > MAX (%d > %d)", 2 * n, SHADER_MAX_VERTEXES);
            continue;
        }
        // Takes the smallest of what the indexes allow, what the vertices allow and what is left.
        // Room for 3 vertex rows gives 2 rows of cells, because n cell rows use n + 1 vertex rows.
        int cellRows = std::min({indexRows, vertexRows - 1, numRows - 1 - row});
        int base = tess.numVertexes;
        // The upper bound is inclusive, as the bottom edge of the last cell row needs its vertices
        // too.
        for (int r = row; r <= row + cellRows; r++) {
            for (int c = 0; c < n; c++) {
                // The kept lists translate reduced positions back to full-grid ones, and the row
                // stride is the grid's full width, not n.
                const WorldVertex &src = grid->verts[rows[r] * grid->width + columns[c]];
                int v = tess.numVertexes++;
                for (int k = 0; k < 3; k++)
                    tess.xyz[v][k] = src.xyz[k];
                if (normals) {
                    for (int k = 0; k < 3; k++)
                        tess.normal[v][k] = src.normal[k];
                }
                tess.texCoords[v][0][0] = src.st[0];
                tess.texCoords[v][0][1] = src.st[1];
                tess.texCoords[v][1][0] = src.lightmap[0];
                tess.texCoords[v][1][1] = src.lightmap[1];
                std::memcpy(tess.vertexColors[v], src.color, 4);
                tess.vertexDlightBits[v] = bits;
            }
        }
        for (int r = 0; r < cellRows; r++) {
            for (int c = 0; c < n - 1; c++) {
                // Indexes address the reduced grid just written, so the stride is n. With base 10,
                // n 3, row 0 and column 1, the cell becomes 11, 14, 12 and 12, 14, 15.
                uint32_t v = static_cast<uint32_t>(base + r * n + c), w = static_cast<uint32_t>(n);
                uint32_t *out = tess.indexes + tess.numIndexes;
                out[0] = v;
                out[1] = v + w;
                out[2] = v + 1;
                out[3] = v + 1;
                out[4] = v + w;
                out[5] = v + w + 1;
                tess.numIndexes += 6;
            }
        }
        // Advances by cell rows, so the last vertex row of this chunk is written again as the
        // first of the next. The copy is needed because indexes cannot reach into a batch that was
        // already drawn.
        row += cellRows;
    }
}

void RB_TessTriangleSoup(const SoupSurface *soup) {
    // Progressive level of detail: the fraction of a sphere of 1.5 radii around the soup's centre
    // (as the view being drawn sees it) keeps that share of the vertices; soups carry no minimum.
    const Orientation &o = backEnd.orientation;
    float centre[3];
    for (int k = 0; k < 3; k++)
        centre[k] = o.origin[k] + soup->localOrigin[0] * o.axis[0][k] + soup->localOrigin[1] * o.axis[1][k] +
                    soup->localOrigin[2] * o.axis[2][k];
    float fraction = R_LodFractionInView(backEnd.view, centre, 1.5f * soup->radius, 1.0f, 0.0f);
    // The product is cut to a whole number: a fraction of 0.5 on 101 vertices keeps 50. The clamp
    // holds it within the soup, and a result of 0 draws nothing.
    int keep = std::clamp(static_cast<int>(fraction * static_cast<float>(soup->numVerts)), 0, soup->numVerts);
    RB_TessTriangleSoupVertices(soup, keep);
}

// Relies on vertices being ordered by importance, with the ones to keep longest at the front. Only
// the first k are copied, and the index list is rewritten so that no triangle refers to a later
// one.
void RB_TessTriangleSoupVertices(const SoupSurface *soup, int keep) {
    int bits = SurfaceDlightBits(soup->dlightBits);
    int k = std::min(keep, soup->numVerts);
    if (k < 1)
        return;
    // Reserves the full index count even for a reduced soup. Collapsing can only remove triangles,
    // so this is an upper bound.
    RB_CheckOverflow(k, soup->numIndexes);
    int base = tess.numVertexes;
    uint32_t *out = tess.indexes + tess.numIndexes;
    if (k == soup->numVerts) {
        for (int i = 0; i < soup->numIndexes; i++)
            out[i] = static_cast<uint32_t>(soup->indexes[i] + base);
        tess.numIndexes += soup->numIndexes;
    } else {
        // Vertices past k fold into their collapse target's entry; the targets come earlier.
        static int map[SHADER_MAX_VERTEXES];
        for (int v = 0; v < k; v++)
            map[v] = v;
        for (int v = k; v < soup->numVerts; v++) {
            int target;
            // The first lightmap float of a soup vertex carries an integer, the number of its
            // collapse target. Copying the bytes reads it as stored, without a float conversion.
            std::memcpy(&target, &soup->verts[v].lightmap[0], sizeof target);
            // Going upwards makes each target's entry final before it is used, so chains resolve
            // in one step. With k = 4, vertex 4 folding to 1 and vertex 5 to 4, map[5] = map[4] =
            // 1. A target that is negative or not earlier falls back to vertex 0.
            map[v] = (target >= 0 && target < v) ? map[target] : 0;
        }
        int n = 0;
        for (int i = 0; i + 2 < soup->numIndexes; i += 3) {
            int a = soup->indexes[i], b = soup->indexes[i + 1], c = soup->indexes[i + 2];
            // A triangle with an index outside the soup is skipped whole, before its corners are
            // looked up in the map.
            if (a < 0 || b < 0 || c < 0 || a >= soup->numVerts || b >= soup->numVerts || c >= soup->numVerts)
                continue;
            a = map[a];
            b = map[b];
            c = map[c];
            // Two equal corners after folding leave a triangle without area, so it is left out.
            if (a == b || b == c || a == c)
                continue;
            out[n++] = static_cast<uint32_t>(a + base);
            out[n++] = static_cast<uint32_t>(b + base);
            out[n++] = static_cast<uint32_t>(c + base);
        }
        tess.numIndexes += n;
    }
    bool normals = NeedsNormals();
    for (int i = 0; i < k; i++) {
        const WorldVertex &src = soup->verts[i];
        int v = base + i;
        for (int j = 0; j < 3; j++)
            tess.xyz[v][j] = src.xyz[j];
        if (normals) {
            for (int j = 0; j < 3; j++)
                tess.normal[v][j] = src.normal[j];
        }
        // Only the first coordinate set is written, since the lightmap field holds the collapse
        // target.
        tess.texCoords[v][0][0] = src.st[0];
        tess.texCoords[v][0][1] = src.st[1];
        std::memcpy(tess.vertexColors[v], src.color, 4);
        tess.vertexDlightBits[v] = bits;
    }
    tess.numVertexes += k;
    tess.vertexColorValid = 1;
}

// Appends one scene polygon as a triangle fan. The queued record holds just a number, and the
// polygon and its vertices are looked up in the frame block selected by smpFrame.
void RB_TessPolygon(const int *surface) {
    const auto *queued = reinterpret_cast<const QueuedPoly *>(surface);
    const BackEndFrameData *frame = backEndData[backEnd.smpFrame & 1];
    if (queued->poly < 0 || queued->poly >= MAX_SCENE_POLYS)
        return;
    const ScenePoly &poly = frame->polys[queued->poly];
    int n = poly.numVerts;
    // Rejects polygons with fewer than three corners and any whose vertex range would run outside
    // the shared vertex pool.
    if (n < 3 || poly.firstVert < 0 || poly.firstVert + n > MAX_SCENE_POLYVERTS)
        return;
    RB_CheckOverflow(n, 3 * (n - 2));
    int base = tess.numVertexes;
    for (int i = 0; i < n; i++) {
        const ScenePolyVertex &src = frame->polyVerts[poly.firstVert + i];
        for (int k = 0; k < 3; k++)
            tess.xyz[base + i][k] = src.xyz[k];
        tess.texCoords[base + i][0][0] = src.st[0];
        tess.texCoords[base + i][0][1] = src.st[1];
        std::memcpy(tess.vertexColors[base + i], src.modulate, 4);
    }
    uint32_t *out = tess.indexes + tess.numIndexes;
    // Every triangle starts at the first corner, which covers a convex polygon. Five corners give
    // three triangles: 0-1-2, 0-2-3 and 0-3-4.
    for (int i = 0; i < n - 2; i++) {
        out[3 * i] = static_cast<uint32_t>(base);
        out[3 * i + 1] = static_cast<uint32_t>(base + i + 1);
        out[3 * i + 2] = static_cast<uint32_t>(base + i + 2);
    }
    tess.numIndexes += 3 * (n - 2);
    tess.numVertexes += n;
    tess.vertexColorValid = 1;
}

// A quad along the beam from start to end, up × width either side.
void RB_RailQuad(const float start[3], const float end[3], const float up[3], float length, float width) {
    RB_CheckOverflow(4, 6);
    int v = tess.numVertexes;
    uint8_t color[4];
    // The beam takes a quarter of the entity's colour, with alpha unchanged.
    EntityColorTimes(0.25f, color);
    const float sides[4] = {1, -1, 1, -1};
    // The texture repeats every 256 units along the beam, so a length of 512 runs s from 0 to 2
    // and the pattern does not stretch with distance.
    const float st[4][2] = {{0, 0}, {0, 1}, {length / 256, 0}, {length / 256, 1}};
    for (int c = 0; c < 4; c++) {
        const float *from = c < 2 ? start : end;
        for (int k = 0; k < 3; k++)
            tess.xyz[v + c][k] = from[k] + sides[c] * up[k] * width;
        tess.texCoords[v + c][0][0] = st[c][0];
        tess.texCoords[v + c][0][1] = st[c][1];
        std::memcpy(tess.vertexColors[v + c], color, 4);
    }
    // Corners 0 and 1 lie at the start and 2 and 3 at the end, so the triangles 0-1-2 and 2-1-3
    // share the edge 1-2.
    const uint32_t order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = static_cast<uint32_t>(v) + order[i];
    tess.numIndexes += 6;
    tess.numVertexes += 4;
    tess.vertexColorValid = 1;
}

namespace {

// A unit vector across the beam in the plane that holds the view origin.
void AcrossBeam(const float start[3], const float dir[3], float out[3]) {
    const float *eye = backEnd.orientation.viewOrigin;
    float toEye[3] = {eye[0] - start[0], eye[1] - start[1], eye[2] - start[2]};
    // The result is at right angles to both the beam and the line to the eye, which turns the flat
    // side of the quad towards the viewer.
    Cross(dir, toEye, out);
    // The product vanishes when the eye lies on the beam's own line. Some fixed axis then has to
    // stand in, as in Perpendicular.
    if (Normalize(out) == 0) {
        const float z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
        Cross(dir, std::fabs(dir[2]) < 0.9f ? z : x, out);
        Normalize(out);
    }
}

// Rodrigues' rotation formula, which needs a unit axis. Turning (1, 0, 0) by 90 degrees around (0,
// 0, 1) gives (0, 1, 0).
void RotateAround(const float axis[3], const float in[3], float degrees, float out[3]) {
    float r = degrees * static_cast<float>(M_PI) / 180.0f, c = std::cos(r), s = std::sin(r);
    float cross[3];
    Cross(axis, in, cross);
    float d = Dot(axis, in);
    for (int k = 0; k < 3; k++)
        out[k] = in[k] * c + cross[k] * s + axis[k] * d * (1 - c);
}

void Perpendicular(const float dir[3], float out[3]) {
    const float z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    // A nearly vertical direction is crossed with x instead of z, because crossing almost parallel
    // vectors gives a tiny, unreliable result. The direction (0, 0, 1) yields (0, 1, 0).
    Cross(dir, std::fabs(dir[2]) < 0.9f ? z : x, out);
    Normalize(out);
}

// Draws a six-sided tube of radius 4 at once through GL, bypassing the batch. The direction must
// be non-zero, as the sides are built by turning a perpendicular around it.
void DrawBeam(const RefEntity &e) {
    float dir[3] = {e.oldorigin[0] - e.origin[0], e.oldorigin[1] - e.origin[1], e.oldorigin[2] - e.origin[2]};
    float length = Normalize(dir);
    if (length == 0)
        return;
    float perp[3];
    Perpendicular(dir, perp);
    float start[6][3], end[6][3];
    for (int i = 0; i < 6; i++) {
        float p[3];
        RotateAround(dir, perp, 60.0f * static_cast<float>(i), p);
        for (int k = 0; k < 3; k++) {
            start[i][k] = e.origin[k] + p[k] * 4;
            end[i][k] = start[i][k] + dir[k] * length;
        }
    }
    GL_Bind(trImages.whiteImage);
    // Adds the beam's colour to the picture. The depth-write bit is absent, so the beam does not
    // hide what is drawn after it.
    GL_State(GSB_SRCBLEND_ONE | GSB_DSTBLEND_ONE);
    kglColor3f(1, 0, 0);
    kglBegin(GL_TRIANGLE_STRIP);
    // Runs one step past the sixth side, and the modulo returns to the first pair of points, which
    // closes the tube.
    for (int i = 0; i <= 6; i++) {
        kglVertex3fv(start[i % 6]);
        kglVertex3fv(end[i % 6]);
    }
    kglEnd();
}

void DrawRailRings(const RefEntity &e) {
    float dir[3] = {e.oldorigin[0] - e.origin[0], e.oldorigin[1] - e.origin[1], e.oldorigin[2] - e.origin[2]};
    float length = Normalize(dir);
    if (length == 0)
        return;
    // The floor of 1 prevents division by zero and an excessive number of rings from a very small
    // setting.
    float spacing = std::max(r_railSegmentLength->value, 1.0f);
    // At least one ring is drawn, and with more than one the last is left off. A length of 100 at
    // spacing 32 gives 3, then 2 rings, at distances 0 and 32; a length of 20 gives one.
    int segments = std::max(static_cast<int>(length / spacing), 1);
    if (segments > 1)
        segments--;
    float right[3], up[3];
    Perpendicular(dir, right);
    Cross(dir, right, up);
    float radius = r_railWidth->value / 4;
    uint8_t color[4];
    EntityColorTimes(1.0f, color);
    // The corners lie on a circle around the beam, 90 degrees apart, so each ring is a square
    // across the beam with the radius as its half diagonal.
    const float corners[4] = {45, 135, 225, 315};
    const float s[4] = {1, 1, 0, 0}, t[4] = {0, 1, 1, 0};
    for (int seg = 0; seg < segments; seg++) {
        // Room is checked for each ring separately, so a long trail can spread over several
        // batches. The vertex base must therefore be read again after it.
        RB_CheckOverflow(4, 6);
        int v = tess.numVertexes;
        for (int c = 0; c < 4; c++) {
            float a = corners[c] * static_cast<float>(M_PI) / 180.0f;
            for (int k = 0; k < 3; k++)
                tess.xyz[v + c][k] = e.origin[k] + dir[k] * spacing * static_cast<float>(seg) +
                                     (right[k] * std::cos(a) + up[k] * std::sin(a)) * radius;
            tess.texCoords[v + c][0][0] = s[c];
            tess.texCoords[v + c][0][1] = t[c];
            std::memcpy(tess.vertexColors[v + c], color, 4);
        }
        const uint32_t order[6] = {0, 1, 3, 3, 1, 2};
        for (int i = 0; i < 6; i++)
            tess.indexes[tess.numIndexes + i] = static_cast<uint32_t>(v) + order[i];
        tess.numIndexes += 6;
        tess.numVertexes += 4;
    }
    tess.vertexColorValid = 1;
}

// Marks the entity's origin with lines of 16 units along the axes: red for x, green for y, blue
// for z.
void DrawAxisLines(const RefEntity &e) {
    GL_Bind(trImages.whiteImage);
    GL_State(GSB_DEPTH_WRITE);
    kglLineWidth(3);
    kglBegin(GL_LINES);
    for (int axis = 0; axis < 3; axis++) {
        float color[3] = {0, 0, 0}, end[3] = {e.origin[0], e.origin[1], e.origin[2]};
        color[axis] = 1;
        end[axis] += 16;
        kglColor3f(color[0], color[1], color[2]);
        kglVertex3fv(e.origin);
        kglVertex3fv(end);
    }
    kglEnd();
    // Back to the default width, which later line drawing would otherwise inherit.
    kglLineWidth(1);
}

}  // namespace

// Ignores its record, because everything it needs comes from the current entity.
// backEnd.currentEntity must be set before the call.
void RB_TessEntity(const int *) {
    const RefEntity &e = CurrentRefEntity();
    switch (e.reType) {
    case 3:
        DrawBeam(e);
        break;
    case 4: {
        // This kind runs from oldorigin to origin, the reverse of the other beams. If the two
        // points coincide, direction and up stay zero and the quad has no area.
        float dir[3] = {e.origin[0] - e.oldorigin[0], e.origin[1] - e.oldorigin[1], e.origin[2] - e.oldorigin[2]};
        float length = Normalize(dir);
        float up[3];
        AcrossBeam(e.oldorigin, dir, up);
        RB_RailQuad(e.oldorigin, e.origin, up, length, r_railCoreWidth->value);
        break;
    }
    case 5:
        DrawRailRings(e);
        break;
    case 6: {
        float dir[3] = {e.oldorigin[0] - e.origin[0], e.oldorigin[1] - e.origin[1], e.oldorigin[2] - e.origin[2]};
        float length = Normalize(dir);
        float up[3];
        AcrossBeam(e.origin, dir, up);
        // Four quads at 0, 45, 90 and 135 degrees. Each extends to both sides of the beam, so half
        // a turn covers all directions and the bolt has substance from any angle.
        for (int i = 0; i < 4; i++) {
            RB_RailQuad(e.origin, e.oldorigin, up, length, 8);
            float next[3];
            RotateAround(dir, up, 45, next);
            std::memcpy(up, next, sizeof up);
        }
        break;
    }
    default:
        DrawAxisLines(e);
        break;
    }
}

// A display-list record: kind word, then the GL list number.
void RB_TessDisplayList(const int *surface) { kglCallList(static_cast<GLuint>(surface[1])); }

void RB_DrawSurface(const SortedSurface &surface) {
    // The dispatch index is checked before any table is indexed with it.
    int kind = surface.surface ? *surface.surface : -1;
    if (kind < 0 || kind > 14)
        RB_ShadeDropError("RB_DrawSurface: bad surface kind %i", kind);
    // Each cast below depends on the kind word matching the real type of the record, as nothing
    // else verifies it.
    switch (kind) {
    case SF_BAD:
        RB_TessBad(surface.surface);
        break;
    case SF_FACE:
        RB_TessFace(reinterpret_cast<const FaceSurface *>(surface.surface));
        break;
    case SF_GRID:
        RB_TessGrid(reinterpret_cast<const GridSurface *>(surface.surface));
        break;
    case SF_TRIANGLES:
        RB_TessTriangleSoup(reinterpret_cast<const SoupSurface *>(surface.surface));
        break;
    case SF_POLY:
        RB_TessPolygon(surface.surface);
        break;
    case SF_MD3:
        RB_TessMD3(reinterpret_cast<const Md3Surface *>(surface.surface));
        break;
    case SF_MD4:
        RB_TessMD4(reinterpret_cast<const Md4Surface *>(surface.surface));
        break;
    case 9:
        RB_TessEntity(surface.surface);
        break;
    case 10:
        RB_TessDisplayList(surface.surface);
        break;
    case SF_TIKI_TAN:
        RB_SurfaceTikiAnimated(surface.surface);
        break;
    case SF_TIKI_SKEL:
        RB_SurfaceSkeletal(surface.surface);
        break;
    case 13:
        RB_TessSwipe(reinterpret_cast<SwipeTrail *>(surface.surface));
        break;
    case 14:
        RB_TessSprite(reinterpret_cast<const SceneSprite *>(surface.surface));
        break;
    default:
        // Skip, flares (their own pass), and the model kinds their areas draw.
        break;
    }
}

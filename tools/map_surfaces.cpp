// Drawing surfaces of the map: the visible parts of box faces, slanted brush faces, curved
// patches, triangle soups, flares and the doors' faces, with the leaves that list them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/byte_writer.h"
#include "tools/map_builder_local.h"
#include "tools/tool_error.h"

namespace tools::mapc {

namespace {

// Fills b.surfaces from the scene and records, in each leaf, the indexes of the world surfaces
// that leaf shows. MakeSurfaces sets the order: world brushes, patches, soups and flares come
// first and form one run that worldSurfaceCount closes, then every door adds its own block.
// Leaves, brushes and shader tables must be ready before it runs, because the helpers read them
// while they append. Flat faces, whether cut from boxes, clipped from slanted brushes or taken
// from doors, all pass through PlanarFace. Surfaces leave here with lightmapNum at -1 and any
// lightmap coordinates still counted in luxels.
int FogFor(const Builder &b, const Box3 &bounds) {
    // The centre alone decides, so a surface that reaches into a fog but has its centre outside
    // gets -1. Where fogs overlap, the lowest index wins.
    Vec3 centre = Scale(Add(bounds.mins, bounds.maxs), 0.5f);
    for (size_t i = 0; i < b.scene.fogs.size(); ++i) {
        const SceneFog &f = b.scene.fogs[i];
        bool in = true;
        for (int k = 0; k < 3; ++k)
            if (centre[k] < f.mins[k] || centre[k] > f.maxs[k]) in = false;
        if (in) return static_cast<int>(i);
    }
    return -1;
}

// One of the three flags is enough to leave a surface without a lightmap.
bool NeedsLightmap(const SceneShader &s) {
    return !(s.surfaceFlags & (bsp::SURF_SKY | bsp::SURF_NOLIGHTMAP | bsp::SURF_NODRAW));
}

// The list must not be empty, since the first point seeds both corners. Patches and soups check
// their point counts before calling, and windings arrive with at least three points.
Box3 BoundsOf(const std::vector<Vec3> &pts) {
    Box3 bx{pts[0], pts[0]};
    for (const Vec3 &p : pts)
        for (int k = 0; k < 3; ++k) {
            bx.mins[k] = std::min(bx.mins[k], p[k]);
            bx.maxs[k] = std::max(bx.maxs[k], p[k]);
        }
    return bx;
}

// A planar face from a winding that runs clockwise seen from the front of `normal`.
BuiltSurface PlanarFace(Builder &b, const std::vector<Vec3> &winding, const Vec3 &normal, int shader) {
    if (static_cast<int>(winding.size()) > bsp::MAX_FACE_POINTS)
        Refuse("a face of %zu points is more than %d", winding.size(), bsp::MAX_FACE_POINTS);
    BuiltSurface s;
    s.rec.shaderNum = shader;
    s.rec.surfaceType = bsp::MST_PLANAR;
    s.rec.lightmapNum = -1;
    s.normal = normal;
    for (int k = 0; k < 3; ++k) s.rec.normal[k] = normal[k];
    s.bounds = BoundsOf(winding);
    s.rec.fogNum = FogFor(b, s.bounds);
    // Texture and lightmap axes follow the dominant axis of the normal.
    int axis = 0;
    // The strict comparison keeps the lower axis on a tie. Dropping the dominant axis gives the
    // largest projection of the face, and keeps the division by normal[axis] in onPlane away from
    // zero.
    for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    s.lightmapped = NeedsLightmap(b.ShaderInfo(shader));
    if (s.lightmapped) {
        float su = s.bounds.maxs[u] - s.bounds.mins[u], sv = s.bounds.maxs[v] - s.bounds.mins[v];
        // The extra luxel puts samples on both edges. With 16-unit luxels, a side of 128 needs 128
        // / 16 + 1 = 9, and a side of 100 needs ceil(6.25) + 1 = 8.
        s.lmWidth = static_cast<int>(std::ceil(su / LUXEL_SIZE)) + 1;
        s.lmHeight = static_cast<int>(std::ceil(sv / LUXEL_SIZE)) + 1;
        // Luxel (x, y) sits on the face's plane above (u0 + 16x, v0 + 16y).
        auto onPlane = [&](float cu, float cv) {
            Vec3 p{};
            p[u] = cu;
            p[v] = cv;
            float d = Dot(normal, winding[0]);
            // Solves the plane equation for the dropped axis, so that the luxel grid lies on the
            // face even when it slants.
            p[axis] = (d - normal[u] * cu - normal[v] * cv) / normal[axis];
            return p;
        };
        s.lmOrigin = onPlane(s.bounds.mins[u], s.bounds.mins[v]);
        // The steps are vectors on the plane, measured along the projected axes. On a face at 45
        // degrees a step of 16 along u also moves 16 along the dropped axis, so it is about 22.6
        // units long.
        s.lmS = Sub(onPlane(s.bounds.mins[u] + LUXEL_SIZE, s.bounds.mins[v]), s.lmOrigin);
        s.lmT = Sub(onPlane(s.bounds.mins[u], s.bounds.mins[v] + LUXEL_SIZE), s.lmOrigin);
    }
    for (const Vec3 &p : winding) {
        bsp::DrawVert dv{};
        for (int k = 0; k < 3; ++k) {
            dv.xyz[k] = p[k];
            dv.normal[k] = normal[k];
        }
        // Texture coordinates come from world positions and not from the face's own corner, so the
        // pieces of a side that was cut up continue the same texture without a seam.
        dv.st[0] = p[u] / TEXTURE_REPEAT;
        dv.st[1] = -p[v] / TEXTURE_REPEAT;
        // Lightmap coordinates are filled once the face has its place on a page.
        dv.lightmap[0] = (p[u] - s.bounds.mins[u]) / LUXEL_SIZE;
        dv.lightmap[1] = (p[v] - s.bounds.mins[v]) / LUXEL_SIZE;
        std::memset(dv.color, 255, 4);
        s.verts.push_back(dv);
    }
    // A fan around point 0 that keeps the winding's clockwise order: four points give (0, 1, 2)
    // and (0, 2, 3). It relies on the winding being convex.
    for (size_t i = 2; i < winding.size(); ++i) s.indexes.insert(s.indexes.end(), {0, static_cast<int>(i - 1), static_cast<int>(i)});
    return s;
}

// The rectangle lo..hi on the face of a box at `coord` on `axis`, facing +axis (positive) or -axis.
std::vector<Vec3> AxialQuad(int axis, bool positive, float coord, const Vec3 &lo, const Vec3 &hi) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    auto at = [&](float cu, float cv) {
        Vec3 p{};
        p[axis] = coord;
        p[u] = cu;
        p[v] = cv;
        return p;
    };
    // u x v = +axis, so (lo, +v, +u+v, +u) runs clockwise seen from +axis.
    if (positive) return {at(lo[u], lo[v]), at(lo[u], hi[v]), at(hi[u], hi[v]), at(hi[u], lo[v])};
    return {at(lo[u], lo[v]), at(hi[u], lo[v]), at(hi[u], hi[v]), at(lo[u], hi[v])};
}

// Adds the visible faces of an axial box: the parts of each side that border open leaves.
void AddBoxFaces(Builder &b, int brushNum) {
    const WorldBrush &br = b.brushes[brushNum];
    if (b.ShaderInfo(br.shader).surfaceFlags & bsp::SURF_NODRAW) return;
    // Sides run -x, +x, -y, +y, -z, +z: the half of the number is the axis and the odd ones face
    // the positive way. Side 5 is thus the top.
    for (int side = 0; side < 6; ++side) {
        const int axis = side / 2;
        const bool positive = side & 1;
        const float coord = positive ? br.bounds.maxs[axis] : br.bounds.mins[axis];
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (size_t li = 0; li < b.leaves.size(); ++li) {
            const Cell &c = b.leaves[li];
            if (!c.inside) continue;
            // A side facing +axis borders leaves that begin where the box ends. For a box with its
            // top at z = 64, those are the leaves whose mins z is 64.
            float touch = positive ? c.bounds.mins[axis] : c.bounds.maxs[axis];
            if (std::fabs(touch - coord) > EPSILON) continue;
            Vec3 lo{}, hi{};
            bool ok = true;
            for (int k : {u, v}) {
                lo[k] = std::max(c.bounds.mins[k], br.bounds.mins[k]);
                hi[k] = std::min(c.bounds.maxs[k], br.bounds.maxs[k]);
                // A leaf that meets the side only along an edge or a corner has no area in common
                // with it and gets no face.
                if (hi[k] - lo[k] < EPSILON) ok = false;
            }
            if (!ok) continue;
            // Cut large faces into chunks that fit a lightmap page.
            for (float cu = lo[u]; cu < hi[u] - EPSILON; cu += MAX_FACE_CHUNK) {
                for (float cv = lo[v]; cv < hi[v] - EPSILON; cv += MAX_FACE_CHUNK) {
                    Vec3 clo = lo, chi = hi;
                    clo[u] = cu;
                    clo[v] = cv;
                    chi[u] = std::min(hi[u], cu + MAX_FACE_CHUNK);
                    chi[v] = std::min(hi[v], cv + MAX_FACE_CHUNK);
                    Vec3 n{0, 0, 0};
                    n[axis] = positive ? 1.0f : -1.0f;
                    b.surfaces.push_back(PlanarFace(b, AxialQuad(axis, positive, coord, clo, chi), n, br.shader));
                    // Each piece was clipped to this leaf's bounds, so it is listed here alone,
                    // unlike slanted faces, which may be in several leaves.
                    b.leaves[li].surfaces.push_back(static_cast<int>(b.surfaces.size()) - 1);
                }
            }
        }
    }
}

// The polygon of one side of a convex brush: a large square on the plane clipped by the others.
std::vector<Vec3> SideWinding(const WorldBrush &br, size_t side) {
    const PlaneF &pl = br.planes[side];
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(pl.normal[k]) > std::fabs(pl.normal[axis])) axis = k;
    Vec3 up{0, 0, 0};
    // The helper axis is z, or x when the normal is mostly along z. It is therefore never parallel
    // to the normal, and the projection on the next line has a length to normalise.
    up[axis == 2 ? 0 : 2] = 1;
    up = Normalize(Sub(up, Scale(pl.normal, Dot(up, pl.normal))));
    Vec3 right = Cross(up, pl.normal);
    Vec3 org = Scale(pl.normal, pl.dist);
    const float big = 65536;
    // right x up = normal: (org - r - u, org - r + u, org + r + u, org + r - u) runs clockwise.
    std::vector<Vec3> w = {Add(Sub(org, Scale(right, big)), Scale(up, -big)), Add(Sub(org, Scale(right, big)), Scale(up, big)),
                           Add(Add(org, Scale(right, big)), Scale(up, big)), Add(Add(org, Scale(right, big)), Scale(up, -big))};
    // Plane normals point out of the brush, so each pass keeps what lies behind one more plane.
    // Clipping stops early once nothing is left, as happens for a plane that does not bound the
    // brush.
    for (size_t other = 0; other < br.planes.size() && !w.empty(); ++other) {
        if (other == side) continue;
        const PlaneF &cp = br.planes[other];
        std::vector<Vec3> out;
        for (size_t i = 0; i < w.size(); ++i) {
            const Vec3 &p = w[i], &q = w[(i + 1) % w.size()];
            float dp = Dot(cp.normal, p) - cp.dist, dq = Dot(cp.normal, q) - cp.dist;
            if (dp <= EPSILON) out.push_back(p);
            // An edge is cut only when its ends lie clearly on opposite sides; an end within
            // EPSILON of the plane was already kept as it is. With dp = -3 and dq = 1 the cut
            // falls at -3 / -4 = 0.75 of the way from p to q.
            if ((dp < -EPSILON && dq > EPSILON) || (dp > EPSILON && dq < -EPSILON)) out.push_back(Add(p, Scale(Sub(q, p), dp / (dp - dq))));
        }
        w = std::move(out);
    }
    // Drop points that coincide after clipping.
    std::vector<Vec3> clean;
    for (const Vec3 &p : w) {
        if (!clean.empty()) {
            Vec3 d = Sub(p, clean.back());
            if (Dot(d, d) < EPSILON * EPSILON) continue;
        }
        clean.push_back(p);
    }
    // The loop above compares neighbours in list order, so the closing pair, last and first, needs
    // its own test.
    if (clean.size() > 1) {
        Vec3 d = Sub(clean.front(), clean.back());
        if (Dot(d, d) < EPSILON * EPSILON) clean.pop_back();
    }
    // Fewer than three points enclose no area. Callers take the empty list to mean that this side
    // has no face.
    if (clean.size() < 3) clean.clear();
    return clean;
}

// Works on bounding boxes, so a slanted or curved surface can be listed in a leaf that its box
// touches but the surface itself does not. The surface must already be in b.surfaces.
void AddToOverlappingLeaves(Builder &b, int surfaceNum) {
    for (Cell &c : b.leaves)
        if (c.inside && BoxesTouch(c.bounds, b.surfaces[surfaceNum].bounds)) c.surfaces.push_back(surfaceNum);
}

void AddSlantFaces(Builder &b, int brushNum) {
    const WorldBrush &br = b.brushes[brushNum];
    if (b.ShaderInfo(br.shader).surfaceFlags & bsp::SURF_NODRAW) return;
    for (size_t side = 0; side < br.planes.size(); ++side) {
        // Slanted faces stay whole: they are neither cut at leaf borders nor split into chunks as
        // box faces are.
        std::vector<Vec3> w = SideWinding(br, side);
        if (w.empty()) continue;
        b.surfaces.push_back(PlanarFace(b, w, br.planes[side].normal, br.shader));
        AddToOverlappingLeaves(b, static_cast<int>(b.surfaces.size()) - 1);
    }
}

void AddPatch(Builder &b, int index) {
    const ScenePatch &p = b.scene.patches[index];
    // The sides must be odd because a patch is a grid of 3 x 3 pieces that share their border
    // points: 5 points across make two pieces, points 0 to 2 and 2 to 4.
    if (p.width < 3 || p.height < 3 || p.width % 2 == 0 || p.height % 2 == 0)
        Refuse("patch %d is %d x %d control points; each side must be odd and at least 3", index, p.width, p.height);
    if (p.width > bsp::MAX_PATCH_SIDE || p.height > bsp::MAX_PATCH_SIDE)
        Refuse("patch %d is %d x %d control points; a side holds at most %d", index, p.width, p.height, bsp::MAX_PATCH_SIDE);
    if (p.width * p.height > bsp::MAX_PATCH_POINTS)
        Refuse("patch %d has %d control points, more than %d", index, p.width * p.height, bsp::MAX_PATCH_POINTS);
    // This check must precede BoundsOf and the row * width + col lookups below, which trust the
    // list to be full.
    if (static_cast<int>(p.points.size()) != p.width * p.height)
        Refuse("patch %d lists %zu control points for %d x %d", index, p.points.size(), p.width, p.height);
    BuiltSurface s;
    s.rec.shaderNum = b.ShaderNum(p.shader, "a patch");
    s.rec.surfaceType = bsp::MST_PATCH;
    s.rec.lightmapNum = -1;
    s.rec.patchWidth = p.width;
    s.rec.patchHeight = p.height;
    s.bounds = BoundsOf(p.points);
    for (int k = 0; k < 3; ++k) {
        // A patch has no single plane, so vecA and vecB carry the corners of its bounds.
        s.rec.vecA[k] = s.bounds.mins[k];
        s.rec.vecB[k] = s.bounds.maxs[k];
    }
    s.rec.fogNum = FogFor(b, s.bounds);
    s.patch = index;
    s.lightmapped = NeedsLightmap(b.ShaderInfo(s.rec.shaderNum));
    s.lmWidth = s.lmHeight = PATCH_LUXELS;
    for (int row = 0; row < p.height; ++row) {
        for (int col = 0; col < p.width; ++col) {
            const Vec3 &c = p.points[row * p.width + col];
            float u = static_cast<float>(col) / (p.width - 1), v = static_cast<float>(row) / (p.height - 1);
            Vec3 pos, n;
            // The vertex stores the control point itself, which may lie off the curve. Only the
            // normal is taken from the evaluated surface; pos is not used.
            EvaluatePatch(p, u, v, &pos, &n);
            bsp::DrawVert dv{};
            for (int k = 0; k < 3; ++k) {
                dv.xyz[k] = c[k];
                dv.normal[k] = n[k];
            }
            // The texture repeats twice across the width and once down the height, whatever the
            // patch measures. In a patch 5 points wide, column 2 has u = 0.5 and st[0] = 1.
            dv.st[0] = u * 2;
            dv.st[1] = v;
            dv.lightmap[0] = u * (PATCH_LUXELS - 1);
            dv.lightmap[1] = v * (PATCH_LUXELS - 1);
            std::memset(dv.color, 255, 4);
            s.verts.push_back(dv);
        }
    }
    b.surfaces.push_back(std::move(s));
    AddToOverlappingLeaves(b, static_cast<int>(b.surfaces.size()) - 1);
}

void AddSoup(Builder &b, int index) {
    const SceneSoup &soup = b.scene.soups[index];
    if (soup.points.empty() || soup.indexes.empty() || soup.indexes.size() % 3 != 0)
        Refuse("triangle soup %d needs points and whole triangles of indexes", index);
    // The indexes are used below to look up points and normals, and are copied unchanged into the
    // surface, so they are checked first.
    for (int i : soup.indexes)
        if (i < 0 || i >= static_cast<int>(soup.points.size()))
            Refuse("triangle soup %d: index %d is outside its %zu points", index, i, soup.points.size());
    BuiltSurface s;
    s.rec.shaderNum = b.ShaderNum(soup.shader, "a triangle soup");
    s.rec.surfaceType = bsp::MST_TRIANGLE_SOUP;
    s.rec.lightmapNum = -1;
    s.bounds = BoundsOf(soup.points);
    s.rec.fogNum = FogFor(b, s.bounds);
    std::vector<Vec3> normals(soup.points.size(), Vec3{0, 0, 0});
    for (size_t t = 0; t < soup.indexes.size(); t += 3) {
        const Vec3 &a = soup.points[soup.indexes[t]], &c1 = soup.points[soup.indexes[t + 1]],
                   &c2 = soup.points[soup.indexes[t + 2]];
        // Clockwise seen from the front: the normal is (c2 - a) x (c1 - a).
        Vec3 n = Cross(Sub(c2, a), Sub(c1, a));
        // The cross product is added without normalising, so larger triangles weigh more in a
        // shared vertex. A right triangle with legs of 4 adds a vector of length 16, one with legs
        // of 1 a vector of length 1.
        for (int k = 0; k < 3; ++k) normals[soup.indexes[t + k]] = Add(normals[soup.indexes[t + k]], n);
    }
    for (size_t i = 0; i < soup.points.size(); ++i) {
        bsp::DrawVert dv{};
        Vec3 n = Normalize(normals[i]);
        for (int k = 0; k < 3; ++k) {
            dv.xyz[k] = soup.points[i][k];
            dv.normal[k] = n[k];
        }
        dv.st[0] = (soup.points[i][0] + soup.points[i][1]) / TEXTURE_REPEAT;
        dv.st[1] = -soup.points[i][2] / TEXTURE_REPEAT;
        dv.color[3] = 255;
        s.verts.push_back(dv);
    }
    s.indexes = soup.indexes;
    b.surfaces.push_back(std::move(s));
    AddToOverlappingLeaves(b, static_cast<int>(b.surfaces.size()) - 1);
}

constexpr const char *FLARE_SHADER = "flareshader";

void AddFlares(Builder &b) {
    for (const SceneLight &l : b.scene.lights) {
        if (!l.flare) continue;
        // The shader is registered at the first flare, so a scene without flares gets no extra
        // entry, and later flares reuse the same index.
        if (!b.shaderIndex.count(FLARE_SHADER)) {
            bsp::Shader rec{};
            SetName(rec.name, FLARE_SHADER, "shader");
            b.shaderIndex[FLARE_SHADER] = static_cast<int>(b.shaders.size());
            b.shaders.push_back(rec);
        }
        BuiltSurface s;
        s.rec.shaderNum = b.shaderIndex[FLARE_SHADER];
        s.rec.surfaceType = bsp::MST_FLARE;
        s.rec.lightmapNum = -1;
        for (int k = 0; k < 3; ++k) {
            // A flare has no vertices. Its position travels in lightmapOrigin and its colour in
            // vecA, fields that other surface types use differently.
            s.rec.lightmapOrigin[k] = l.origin[k];
            s.rec.vecA[k] = l.color[k];
        }
        s.rec.normal[2] = -1;
        s.bounds = {l.origin, l.origin};
        s.rec.fogNum = FogFor(b, s.bounds);
        b.surfaces.push_back(std::move(s));
        // The bounds are a single point, so the flare goes into the one leaf found for its origin,
        // with no overlap test.
        b.leaves[b.LeafForPoint(l.origin)].surfaces.push_back(static_cast<int>(b.surfaces.size()) - 1);
    }
}

}  // namespace

void MakeSurfaces(Builder &b) {
    for (int i = 0; i < b.worldBrushCount; ++i) {
        const WorldBrush &br = b.brushes[i];
        if (br.contents & bsp::CONTENTS_FOG) continue;  // a fog volume draws through its shader, not faces
        if (br.axialBox) AddBoxFaces(b, i);
        else AddSlantFaces(b, i);
    }
    for (size_t i = 0; i < b.scene.patches.size(); ++i) AddPatch(b, static_cast<int>(i));
    for (size_t i = 0; i < b.scene.soups.size(); ++i) AddSoup(b, static_cast<int>(i));
    AddFlares(b);
    // Must be taken after the flares and before the doors, since it marks where the world's
    // surfaces end.
    b.worldSurfaceCount = static_cast<int>(b.surfaces.size());
    // Doors draw all six sides, as their own models.
    for (size_t d = 0; d < b.scene.doors.size(); ++d) {
        // Each door adds exactly six surfaces, so door d starts at worldSurfaceCount + 6 * d. They
        // are not added to the leaves, nor clipped against them.
        b.doorFirstSurface.push_back(static_cast<int>(b.surfaces.size()));
        const WorldBrush &br = b.brushes[b.doorFirstBrush[d]];
        for (int side = 0; side < 6; ++side) {
            int axis = side / 2;
            bool positive = side & 1;
            Vec3 n{0, 0, 0};
            n[axis] = positive ? 1.0f : -1.0f;
            float coord = positive ? br.bounds.maxs[axis] : br.bounds.mins[axis];
            b.surfaces.push_back(PlanarFace(b, AxialQuad(axis, positive, coord, br.bounds.mins, br.bounds.maxs), n, br.shader));
        }
    }
}

// Unlike the surface lists, this covers leaves that are not inside and keeps fog brushes. Doors
// are left out because the loop ends at worldBrushCount. The test uses boxes, so a slanted brush
// may be listed where only its bounds reach.
void MakeLeafBrushes(Builder &b) {
    for (Cell &c : b.leaves)
        for (int i = 0; i < b.worldBrushCount; ++i)
            if (BoxesTouch(c.bounds, b.brushes[i].bounds)) c.brushes.push_back(i);
}

}  // namespace tools::mapc

// Lighting of the map: lightmap pages for faces and patches, vertex colours of triangle soups,
// the light grid, and the leaves the sphere lights stand in.
#include <algorithm>
#include <cmath>

#include "tools/map_builder_local.h"
#include "tools/tool_error.h"

namespace tools::mapc {

namespace {

// Rounding comes before the clamp, so light brighter than the byte range saturates at 255 and
// negative light stops at 0. Without the clamp the cast would wrap, and an overbright spot would
// turn dark.
uint8_t LightByte(float v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v * LIGHT_BYTE_SCALE), 0L, 255L));
}

// Places rectangles on 128 x 128 pages, shelf by shelf.
class PagePacker {
public:
    // Fills the current shelf from left to right and never goes back to an earlier shelf or page.
    // For example, a 100 x 20 rectangle lands at (0, 0); a 40 x 10 one would end at 140, past 128,
    // so it opens a new shelf at (0, 20). Pages are only counted here; the caller allocates them
    // from Pages() once everything is placed.
    void Place(int w, int h, int *page, int *x, int *y) {
        if (w > bsp::LIGHTMAP_SIZE || h > bsp::LIGHTMAP_SIZE)
            Refuse("a surface needs %d x %d lightmap texels, more than a %d x %d page", w, h, bsp::LIGHTMAP_SIZE,
                   bsp::LIGHTMAP_SIZE);
        if (pages_ == 0 || cursorX_ + w > bsp::LIGHTMAP_SIZE) {
            shelfY_ += shelfH_;
            cursorX_ = 0;
            shelfH_ = 0;
        }
        // This must follow the shelf step, which may just have moved shelfY_ down. On the first
        // call both tests pass because pages_ is 0, which opens page 0 with all cursors at zero.
        if (pages_ == 0 || shelfY_ + h > bsp::LIGHTMAP_SIZE) {
            ++pages_;
            shelfY_ = cursorX_ = shelfH_ = 0;
        }
        *page = pages_ - 1;
        *x = cursorX_;
        *y = shelfY_;
        cursorX_ += w;
        // The shelf is as high as its tallest rectangle so far, so the next shelf starts below all
        // of them.
        shelfH_ = std::max(shelfH_, h);
    }
    int Pages() const { return pages_; }

private:
    int pages_ = 0, shelfY_ = 0, shelfH_ = 0, cursorX_ = 0;
};

// True when the point lies in or on the bounds of a leaf of the level's open space, clear of solid.
bool InOpenSpace(const Builder &b, const Vec3 &p) {
    // The leaf test below compares bounding boxes only, and a box can also cover solid space, so
    // solid points are ruled out first.
    if (b.PointInSolid(p)) return false;
    for (const Cell &c : b.leaves) {
        if (!c.inside) continue;
        bool in = true;
        for (int k = 0; k < 3; ++k)
            if (p[k] < c.bounds.mins[k] - EPSILON || p[k] > c.bounds.maxs[k] + EPSILON) in = false;
        if (in) return true;
    }
    return false;
}

}  // namespace

// Sums ambient and each unblocked light, unclamped; callers clamp when they convert to bytes. The
// normal must have unit length for facing to be the cosine of the angle. A light of radius 400 at
// distance 100 with facing 0.5 adds (1 - 0.25) * 0.5 = 0.375 of its colour.
Vec3 LightAt(const Builder &b, const Vec3 &point, const Vec3 &normal, bool twoSided) {
    Vec3 v = b.scene.ambient;
    for (const SceneLight &l : b.scene.lights) {
        Vec3 toLight = Sub(l.origin, point);
        float d = std::sqrt(Dot(toLight, toLight));
        // Skipping at the radius keeps the falloff from going negative, and also keeps a zero
        // radius away from the division below.
        if (d >= l.radius) continue;
        // A light exactly on the point has no direction; using the normal counts it as shining
        // straight on.
        Vec3 dir = d > 0 ? Scale(toLight, 1.0f / d) : normal;
        float facing = Dot(normal, dir);
        Vec3 side = normal;
        // For a two-sided surface the side facing the light is the lit one. The normal used for
        // the shadow test's starting offset turns too, otherwise the segment would start behind
        // the surface.
        if (twoSided && facing < 0) {
            facing = -facing;
            side = Scale(normal, -1);
        }
        if (facing <= 0) continue;
        // Start a unit off the surface so the surface's own brush does not shadow it.
        if (b.SegmentBlocked(Add(point, side), l.origin)) continue;
        float amount = (1 - d / l.radius) * facing;
        v = Add(v, Scale(l.color, amount));
    }
    return v;
}

// Works in two passes, because the number of pages is known only after every rectangle is placed.
// The first pass fixes positions and texture coordinates, the second computes light. The first
// pass rewrites the vertices' lightmap coordinates in place, so it must run just once per surface.
void LightSurfaces(Builder &b) {
    PagePacker packer;
    for (BuiltSurface &s : b.surfaces) {
        if (!s.lightmapped) continue;
        int page, x, y;
        packer.Place(s.lmWidth, s.lmHeight, &page, &x, &y);
        s.rec.lightmapNum = page;
        s.rec.lightmapX = x;
        s.rec.lightmapY = y;
        s.rec.lightmapWidth = s.lmWidth;
        s.rec.lightmapHeight = s.lmHeight;
        for (int k = 0; k < 3; ++k) s.rec.lightmapOrigin[k] = s.lmOrigin[k];
        for (bsp::DrawVert &dv : s.verts) {
            // Before this line the coordinate counts luxels within the surface; after it, it is a
            // 0..1 position on the page. The half moves it to a texel's centre: luxel 0 of a
            // rectangle at x = 10 becomes 10.5 / 128.
            dv.lightmap[0] = (x + 0.5f + dv.lightmap[0]) / bsp::LIGHTMAP_SIZE;
            dv.lightmap[1] = (y + 0.5f + dv.lightmap[1]) / bsp::LIGHTMAP_SIZE;
        }
    }
    b.lightmapPages.assign(packer.Pages(), std::vector<uint8_t>(bsp::LIGHTMAP_BYTES, 0));

    for (BuiltSurface &s : b.surfaces) {
        if (s.rec.surfaceType == bsp::MST_TRIANGLE_SOUP) {
            for (bsp::DrawVert &dv : s.verts) {
                Vec3 p = {dv.xyz[0], dv.xyz[1], dv.xyz[2]}, n = {dv.normal[0], dv.normal[1], dv.normal[2]};
                Vec3 c = LightAt(b, p, n, false);
                for (int k = 0; k < 3; ++k) dv.color[k] = LightByte(c[k]);
                dv.color[3] = 255;
            }
            continue;
        }
        if (!s.lightmapped) {
            for (bsp::DrawVert &dv : s.verts) dv.lightmap[0] = dv.lightmap[1] = 0;
            continue;
        }
        std::vector<uint8_t> &page = b.lightmapPages[s.rec.lightmapNum];
        // Planar luxels past the face's far edge are pulled back onto it.
        float maxS = 0, maxT = 0;
        // lmS and lmT are the world steps from one luxel to the next, so a projected distance
        // divided by the step length counts luxels. With a step of 16 units and the farthest
        // vertex 40 units out, maxS is 2.5, and column 3 is sampled at 2.5.
        if (s.patch < 0) {
            float lenS = std::sqrt(Dot(s.lmS, s.lmS)), lenT = std::sqrt(Dot(s.lmT, s.lmT));
            Vec3 ds = Scale(s.lmS, 1.0f / lenS), dt = Scale(s.lmT, 1.0f / lenT);
            float spanS = 0, spanT = 0;
            for (const bsp::DrawVert &dv : s.verts) {
                Vec3 rel = Sub({dv.xyz[0], dv.xyz[1], dv.xyz[2]}, s.lmOrigin);
                spanS = std::max(spanS, Dot(rel, ds) / lenS);
                spanT = std::max(spanT, Dot(rel, dt) / lenT);
            }
            maxS = spanS;
            maxT = spanT;
        }
        for (int y = 0; y < s.lmHeight; ++y) {
            for (int x = 0; x < s.lmWidth; ++x) {
                Vec3 p, n;
                bool twoSided = false;
                if (s.patch >= 0) {
                    // Dividing by size minus one puts the first and last luxels exactly on the
                    // patch's edges: five columns sample at 0, 0.25, 0.5, 0.75 and 1.
                    EvaluatePatch(b.scene.patches[s.patch], static_cast<float>(x) / (s.lmWidth - 1),
                                  static_cast<float>(y) / (s.lmHeight - 1), &p, &n);
                    twoSided = true;
                } else {
                    float fx = std::min(static_cast<float>(x), maxS), fy = std::min(static_cast<float>(y), maxT);
                    p = Add(s.lmOrigin, Add(Scale(s.lmS, fx), Scale(s.lmT, fy)));
                    n = s.normal;
                }
                Vec3 c = LightAt(b, p, n, twoSided);
                // Pages are rows of 128 RGB texels. Luxel (1, 2) of a rectangle at (10, 20) starts
                // at byte (22 * 128 + 11) * 3 = 8481.
                uint8_t *px = &page[((s.rec.lightmapY + y) * bsp::LIGHTMAP_SIZE + s.rec.lightmapX + x) * 3];
                for (int k = 0; k < 3; ++k) px[k] = LightByte(c[k]);
            }
        }
    }
}

// Needs the world bounds, leaves and solids in place. Points are stored with x running fastest,
// then y, then z, and lightLeaf gets one entry per light in scene order.
void ComputeLightGrid(Builder &b) {
    for (const SceneLight &l : b.scene.lights) b.lightLeaf.push_back(b.LeafForPoint(l.origin));

    // The same sizes the renderer derives from the world model's bounds.
    float origin[3];
    int bounds[3];
    for (int i = 0; i < 3; ++i) {
        const float size = bsp::GRID_CELL[i];
        // Grid points sit on multiples of the cell size inside the world. Bounds of -500..500 with
        // 192-unit cells give -384..384, which is 768 / 192 + 1 = 5 points. If no multiple falls
        // inside, the count is 0 and the grid stays empty.
        origin[i] = size * std::ceil(b.world.mins[i] / size);
        float top = size * std::floor(b.world.maxs[i] / size);
        bounds[i] = static_cast<int>((top - origin[i]) / size + 1);
        if (bounds[i] < 0) bounds[i] = 0;
    }
    b.grid.clear();
    for (int z = 0; z < bounds[2]; ++z) {
        for (int y = 0; y < bounds[1]; ++y) {
            for (int x = 0; x < bounds[0]; ++x) {
                Vec3 p = {origin[0] + x * bsp::GRID_CELL[0], origin[1] + y * bsp::GRID_CELL[1],
                          origin[2] + z * bsp::GRID_CELL[2]};
                // The renderer skips grid points whose ambient bytes are all 0 as points inside
                // solid: points outside the level's open space are written all zero, and an open
                // point never reads as one.
                if (!InOpenSpace(b, p)) {
                    // The entry is still written, since a point is found by its position in the
                    // array; leaving it out would shift all later ones.
                    b.grid.push_back(bsp::GridPoint{});
                    continue;
                }
                Vec3 directed{0, 0, 0}, dir{0, 0, 0};
                for (const SceneLight &l : b.scene.lights) {
                    Vec3 toLight = Sub(l.origin, p);
                    float d = std::sqrt(Dot(toLight, toLight));
                    if (d >= l.radius || b.SegmentBlocked(p, l.origin)) continue;
                    float amount = 1 - d / l.radius;
                    directed = Add(directed, Scale(l.color, amount));
                    // Directions are weighted by each light's falloff, so near lights dominate. A
                    // light exactly on the point adds colour but no direction.
                    if (d > 0) dir = Add(dir, Scale(toLight, amount / d));
                }
                bsp::GridPoint gp{};
                for (int k = 0; k < 3; ++k) {
                    // A quarter of the light goes into ambient and three quarters stay
                    // directional, so the two shares add up to the full amount.
                    gp.ambient[k] = LightByte(b.scene.ambient[k] + directed[k] * 0.25f);
                    gp.directed[k] = LightByte(directed[k] * 0.75f);
                }
                if (gp.ambient[0] == 0 && gp.ambient[1] == 0 && gp.ambient[2] == 0)
                    gp.ambient[0] = gp.ambient[1] = gp.ambient[2] = 1;
                // With no light reaching the point, or with directions that cancel out, there is
                // nothing to normalize, so straight up is used.
                Vec3 n = Dot(dir, dir) > 0 ? Normalize(dir) : Vec3{0, 0, 1};
                const float turn = 2 * 3.14159265f;
                float theta = std::acos(std::clamp(n[2], -1.0f, 1.0f));
                float phi = std::atan2(n[1], n[0]);
                if (phi < 0) phi += turn;
                // A horizontal direction has theta of a quarter turn, stored as 64. The mask
                // matters for the azimuth: an angle just under a full turn rounds to 256 and must
                // wrap to 0.
                gp.latLong[0] = static_cast<uint8_t>(std::lround(theta / turn * 256) & 255);
                gp.latLong[1] = static_cast<uint8_t>(std::lround(phi / turn * 256) & 255);
                b.grid.push_back(gp);
            }
        }
    }
}

}  // namespace tools::mapc

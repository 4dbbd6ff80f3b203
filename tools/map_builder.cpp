// The map builder's main stages: brushes, the partition tree, open space, areas and clusters,
// drawing surfaces, and writing the twenty lumps.
#include "tools/map_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/byte_writer.h"
#include "tools/map_builder_local.h"
#include "tools/tool_error.h"

namespace tools {
namespace mapc {

// Turns a Scene into the bytes of a map file by passing one Builder through a fixed chain of
// stages, with later stages reading what earlier ones stored in it. Scene elements become brushes,
// the faces of their bounds split the world box into a tree of axis-aligned leaves, and a flood
// from entities and lights finds the open leaves, which then get areas and clusters. Surfaces,
// visibility and lighting are added next, and the writer serializes everything into lumps.
// Positions in the Builder's vectors become indexes in the file, so their order must not change
// once stored. Inconsistent input ends the build through Refuse.
Vec3 Normalize(const Vec3 &v) {
    float len = std::sqrt(Dot(v, v));
    if (len <= 0) return {0, 0, 1};
    return Scale(v, 1.0f / len);
}

// EPSILON widens the test, so boxes up to 0.01 apart still count as touching. SegmentBlocked uses
// it as a cheap rejection, where a false "yes" costs time but a false "no" would lose a blocker.
bool BoxesTouch(const Box3 &a, const Box3 &b) {
    for (int i = 0; i < 3; ++i)
        if (a.mins[i] > b.maxs[i] + EPSILON || a.maxs[i] < b.mins[i] - EPSILON) return false;
    return true;
}

// EPSILON narrows the test here: boxes spanning 0..64 and 64..128 on an axis share only a face and
// do not overlap. BuildTree relies on this to keep a box out of the half it merely borders.
bool BoxesOverlap(const Box3 &a, const Box3 &b) {
    for (int i = 0; i < 3; ++i)
        if (a.mins[i] >= b.maxs[i] - EPSILON || a.maxs[i] <= b.mins[i] + EPSILON) return false;
    return true;
}

// Matches the exact name. Nothing is returned after Refuse, so this depends on Refuse throwing;
// `user` serves only its message.
int Builder::ShaderNum(const std::string &name, const char *user) {
    auto it = shaderIndex.find(name);
    if (it != shaderIndex.end()) return it->second;
    Refuse("shader \"%s\" used by %s is not declared", name.c_str(), user);
}

// Returns the index of an existing plane only when all four floats compare equal; there is no
// tolerance, so nearly equal planes get separate entries. Indexes stay valid because planes are
// only appended.
int Builder::PlaneNum(const Vec3 &normal, float dist) {
    auto key = std::make_tuple(normal[0], normal[1], normal[2], dist);
    auto it = planeIndex.find(key);
    if (it != planeIndex.end()) return it->second;
    bsp::Plane p{};
    for (int i = 0; i < 3; ++i) p.normal[i] = normal[i];
    p.dist = dist;
    planes.push_back(p);
    int n = static_cast<int>(planes.size()) - 1;
    planeIndex[key] = n;
    return n;
}

// Walks from node 0, which must exist. A child of zero or more is a node, and a negative child is
// leaf -1 - n, so -1 means leaf 0 and -5 means leaf 4. A point exactly on a split goes to child 0,
// the side with the larger coordinates.
int Builder::LeafForPoint(const Vec3 &p) const {
    int n = 0;
    while (n >= 0) {
        const TreeNode &node = nodes[n];
        n = node.children[p[node.axis] >= node.dist ? 0 : 1];
    }
    return -1 - n;
}

// The point must lie at least `margin` behind every plane, so with a positive margin a point on a
// face counts as outside.
static bool InsideBrush(const WorldBrush &br, const Vec3 &p, float margin) {
    for (const PlaneF &pl : br.planes)
        if (Dot(pl.normal, p) - pl.dist > -margin) return false;
    return true;
}

// Looks only at the world brushes, so a point inside a door is not in solid. Unlike a leaf's solid
// flag, this test also sees the slanted brushes.
bool Builder::PointInSolid(const Vec3 &p) const {
    for (int i = 0; i < worldBrushCount; ++i)
        if ((brushes[i].contents & bsp::CONTENTS_SOLID) && InsideBrush(brushes[i], p, EPSILON)) return true;
    return false;
}

// Clips the segment against each solid brush's planes, keeping the part from t0 to t1 that lies
// behind all of them. Doors come after worldBrushCount and so never block.
bool Builder::SegmentBlocked(const Vec3 &a, const Vec3 &b) const {
    Box3 seg;
    for (int i = 0; i < 3; ++i) {
        seg.mins[i] = std::min(a[i], b[i]);
        seg.maxs[i] = std::max(a[i], b[i]);
    }
    for (int i = 0; i < worldBrushCount; ++i) {
        const WorldBrush &br = brushes[i];
        if (!(br.contents & bsp::CONTENTS_SOLID) || !BoxesTouch(br.bounds, seg)) continue;
        float t0 = 0, t1 = 1;
        bool outside = false;
        for (const PlaneF &pl : br.planes) {
            float d0 = Dot(pl.normal, a) - pl.dist, d1 = Dot(pl.normal, b) - pl.dist;
            // Grazing a face is not passing through the brush.
            if (d0 >= -EPSILON && d1 >= -EPSILON) {
                outside = true;
                break;
            }
            // Both ends lie behind this plane, so it clips nothing. Past this line one end is
            // below -EPSILON and the other is not, so d0 and d1 differ and the division below
            // cannot be by zero.
            if (d0 < -EPSILON && d1 < -EPSILON) continue;
            // The fraction along a-b at which the plane is crossed. With d0 = 8 and d1 = -24 it is
            // 8 / 32 = 0.25; the distance falls, so the segment enters there and t0 rises to 0.25.
            // A rising distance means it leaves, which lowers t1.
            float t = d0 / (d0 - d1);
            if (d0 > d1) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
            if (t0 >= t1) {
                outside = true;
                break;
            }
        }
        // A remaining stretch of at most a ten-thousandth of the segment is treated as touching a
        // corner or edge, not as blocked.
        if (!outside && t1 - t0 > 1e-4f) return true;
    }
    return false;
}

// Neighbouring pieces share a row or column of control points, so a width of 5 holds two pieces.
// Width and height must be odd and at least 3, or there is no piece to pick.
void EvaluatePatch(const ScenePatch &p, float u, float v, Vec3 *point, Vec3 *normal) {
    const int pu = (p.width - 1) / 2, pv = (p.height - 1) / 2;
    float fu = u * pu, fv = v * pv;
    // The clamp keeps u = 1 in the last piece. With width 5, u = 0.75 gives fu = 1.5, piece 1 and
    // tu = 0.5, while u = 1 gives fu = 2, still piece 1, with tu = 1.
    int su = std::min(static_cast<int>(fu), pu - 1), sv = std::min(static_cast<int>(fv), pv - 1);
    float tu = fu - su, tv = fv - sv;
    // Quadratic Bernstein weights for the three control points in each direction; du and dv are
    // their derivatives. The derivatives are per piece rather than per whole patch, which is
    // enough because only the direction of their cross product is used.
    const float bu[3] = {(1 - tu) * (1 - tu), 2 * tu * (1 - tu), tu * tu};
    const float bv[3] = {(1 - tv) * (1 - tv), 2 * tv * (1 - tv), tv * tv};
    const float du[3] = {-2 * (1 - tu), 2 - 4 * tu, 2 * tu};
    const float dv[3] = {-2 * (1 - tv), 2 - 4 * tv, 2 * tv};
    Vec3 pos{}, dU{}, dV{};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const Vec3 &c = p.points[(2 * sv + j) * p.width + 2 * su + i];
            pos = Add(pos, Scale(c, bu[i] * bv[j]));
            dU = Add(dU, Scale(c, du[i] * bv[j]));
            dV = Add(dV, Scale(c, bu[i] * dv[j]));
        }
    }
    *point = pos;
    // The order dV x dU decides which side the normal faces. Where control points coincide the
    // product can vanish, and the normal then falls back to +z.
    Vec3 n = Cross(dV, dU);
    *normal = Dot(n, n) > 1e-8f ? Normalize(n) : Vec3{0, 0, 1};
}

namespace {

// The negated comparison refuses equal bounds and NaN as well as reversed ones, so later stages
// can count on positive extent on every axis.
void CheckBox(const Vec3 &mins, const Vec3 &maxs, const char *what, int index) {
    for (int i = 0; i < 3; ++i)
        if (!(mins[i] < maxs[i]))
            Refuse("%s %d: mins (%g %g %g) are not below maxs (%g %g %g)", what, index, mins[0], mins[1], mins[2],
                   maxs[0], maxs[1], maxs[2]);
}

// The six axial sides of a box, in the order the loaders expect.
std::vector<PlaneF> AxialPlanes(const Vec3 &mins, const Vec3 &maxs) {
    // Normals point outward and a point is inside when Dot(normal, p) - dist is negative for all
    // six. For 16..48 on x the planes are (-1 0 0) at -16 and (1 0 0) at 48; x = 20 gives -4 and
    // -28. Index 5 is +z, which the fog records rely on.
    std::vector<PlaneF> planes;
    for (int axis = 0; axis < 3; ++axis) {
        Vec3 n{0, 0, 0};
        n[axis] = -1;
        planes.push_back({n, -mins[axis]});
        n[axis] = 1;
        planes.push_back({n, maxs[axis]});
    }
    return planes;
}

// A brush of the six axial sides of a box, drawn with `shader`; `user` names the scene element
// in a refusal of an unknown shader.
WorldBrush BoxBrush(Builder &b, const Vec3 &mins, const Vec3 &maxs, const std::string &shader, const char *user) {
    // Needs the shader already registered, since the contents are read back through its number.
    // axialBox stays false; only the solid box loop sets it.
    WorldBrush br;
    br.planes = AxialPlanes(mins, maxs);
    br.bounds = {mins, maxs};
    br.shader = b.ShaderNum(shader, user);
    br.contents = b.ShaderInfo(br.shader).contentFlags;
    return br;
}

// [SECTION] Brushes

void MakeBrushes(Builder &b) {
    // Shaders are registered first because every brush looks its shader up. The brush order after
    // that is fixed: solid boxes, slanted brushes, fogs, then doors, one brush per element, and
    // WriteFile computes fog brush numbers from it.
    const Scene &s = b.scene;
    for (size_t i = 0; i < s.shaders.size(); ++i) {
        bsp::Shader rec{};
        SetName(rec.name, s.shaders[i].name, "shader");
        rec.surfaceFlags = s.shaders[i].surfaceFlags;
        rec.contentFlags = s.shaders[i].contentFlags;
        if (b.shaderIndex.count(s.shaders[i].name)) Refuse("shader \"%s\" is declared twice", s.shaders[i].name.c_str());
        b.shaderIndex[s.shaders[i].name] = static_cast<int>(i);
        b.shaders.push_back(rec);
    }
    if (b.shaders.empty()) Refuse("the scene declares no shaders");
    if (s.solids.empty()) Refuse("the scene has no solid boxes");

    for (size_t i = 0; i < s.solids.size(); ++i) {
        const SceneBox &box = s.solids[i];
        CheckBox(box.mins, box.maxs, "box", static_cast<int>(i));
        WorldBrush br = BoxBrush(b, box.mins, box.maxs, box.shader, "a solid box");
        // Only a plain box with solid contents may turn whole leaves solid. Boxes of other
        // contents still become brushes but do not shape the tree.
        br.axialBox = (br.contents & bsp::CONTENTS_SOLID) != 0;
        b.brushes.push_back(br);
    }
    for (size_t i = 0; i < s.slants.size(); ++i) {
        const SceneSlant &sl = s.slants[i];
        CheckBox(sl.mins, sl.maxs, "slanted brush", static_cast<int>(i));
        Vec3 n = Normalize(sl.normal);
        // Normalize returns +z for a zero vector, so the original length has to be checked
        // separately. It also rescales the distance: normal (0 3 4) with dist 10 becomes (0 0.6
        // 0.8) with dist 2, the same plane.
        float len = std::sqrt(Dot(sl.normal, sl.normal));
        if (len < 1e-6f) Refuse("slanted brush %d has a zero plane normal", static_cast<int>(i));
        int axial = 0;
        for (int k = 0; k < 3; ++k) axial += std::fabs(n[k]) > 0.9999f;
        if (axial) Refuse("slanted brush %d: its plane is axial; use a box", static_cast<int>(i));
        WorldBrush br = BoxBrush(b, sl.mins, sl.maxs, sl.shader, "a slanted brush");
        br.planes.push_back({n, sl.dist / len});
        // The cut must leave part of the box on both sides, else the brush is a box or nothing.
        int below = 0, above = 0;
        // Each bit of c picks the upper bound on one axis, so c = 5 is the corner at max x, min y,
        // max z. Plane 6 is the cut just added after the six axial sides. Corners within EPSILON
        // of it count for neither side.
        for (int c = 0; c < 8; ++c) {
            Vec3 p = {(c & 1) ? sl.maxs[0] : sl.mins[0], (c & 2) ? sl.maxs[1] : sl.mins[1],
                      (c & 4) ? sl.maxs[2] : sl.mins[2]};
            float d = Dot(br.planes[6].normal, p) - br.planes[6].dist;
            below += d < -EPSILON;
            above += d > EPSILON;
        }
        if (!below || !above) Refuse("slanted brush %d: its plane does not cut its box", static_cast<int>(i));
        b.brushes.push_back(br);
    }
    for (size_t i = 0; i < s.fogs.size(); ++i) {
        const SceneFog &f = s.fogs[i];
        CheckBox(f.mins, f.maxs, "fog volume", static_cast<int>(i));
        WorldBrush br = BoxBrush(b, f.mins, f.maxs, f.shader, "a fog volume");
        if (!(br.contents & bsp::CONTENTS_FOG))
            Refuse("fog volume %d uses shader \"%s\" without fog contents (0x40)", static_cast<int>(i), f.shader.c_str());
        b.brushes.push_back(br);
    }
    // Taken before the doors are added: brushes below this count form the world model and take
    // part in solidity tests, while each door's brush belongs to its own model.
    b.worldBrushCount = static_cast<int>(b.brushes.size());

    // The world itself takes one model slot, hence the 1 added to the doors.
    if (1 + s.doors.size() > static_cast<size_t>(bsp::MAX_MAP_MODELS))
        Refuse("%zu doors are too many: the world and its inline models are at most %d", s.doors.size(),
               bsp::MAX_MAP_MODELS);
    for (size_t i = 0; i < s.doors.size(); ++i) {
        const SceneDoor &d = s.doors[i];
        CheckBox(d.mins, d.maxs, "door", static_cast<int>(i));
        WorldBrush br = BoxBrush(b, d.mins, d.maxs, d.shader, "a door");
        b.doorFirstBrush.push_back(static_cast<int>(b.brushes.size()));
        b.brushes.push_back(br);
    }

    // Brush 0 exists because a scene without solid boxes was refused above. Doors are left out, so
    // a door reaching beyond the world brushes does not enlarge the world.
    b.world = b.brushes[0].bounds;
    for (int i = 0; i < b.worldBrushCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            b.world.mins[k] = std::min(b.world.mins[k], b.brushes[i].bounds.mins[k]);
            b.world.maxs[k] = std::max(b.world.maxs[k], b.brushes[i].bounds.maxs[k]);
        }
    }
}

// [SECTION] Partition tree
// Axial splits on the faces of boxes, slanted brushes' bounds and doors, until every leaf lies
// wholly inside a solid box or is crossed by no face at all.

struct Splitter {
    Box3 bounds;
    // When true, a cell covered by these bounds becomes a solid leaf. Slanted brushes, doors and
    // fogs leave it false: their faces split cells, but the cells inside them stay open.
    bool solidBox;
};

// Returns a node index, or -1 - leaf index for a leaf, the encoding LeafForPoint decodes. `near`
// must hold every splitter overlapping `cell`. Each split uses a face more than EPSILON inside the
// cell, so no face is used twice along a branch and the recursion ends.
int BuildTree(Builder &b, const std::vector<Splitter> &all, const std::vector<int> &near, const Box3 &cell) {
    for (int i : near) {
        const Splitter &s = all[i];
        if (!s.solidBox) continue;
        bool covers = true;
        for (int k = 0; k < 3; ++k)
            if (s.bounds.mins[k] > cell.mins[k] + EPSILON || s.bounds.maxs[k] < cell.maxs[k] - EPSILON) covers = false;
        if (covers) {
            Cell leaf;
            leaf.bounds = cell;
            leaf.solid = true;
            b.leaves.push_back(leaf);
            return -static_cast<int>(b.leaves.size());
        }
    }
    int bestAxis = -1;
    float bestDist = 0;
    int bestScore = 0;
    for (int i : near) {
        for (int axis = 0; axis < 3; ++axis) {
            for (float v : {all[i].bounds.mins[axis], all[i].bounds.maxs[axis]}) {
                if (v <= cell.mins[axis] + EPSILON || v >= cell.maxs[axis] - EPSILON) continue;
                int front = 0, back = 0, cut = 0;
                for (int j : near) {
                    if (all[j].bounds.mins[axis] >= v - EPSILON) ++front;
                    else if (all[j].bounds.maxs[axis] <= v + EPSILON) ++back;
                    else ++cut;
                }
                // Cutting a splitter costs three times as much as one unit of imbalance. One cut
                // with 4 in front and 2 behind scores 3 + 2 = 5, the same as no cut with 5 against
                // 0. On a tie the first candidate found stays, which keeps the tree repeatable.
                int score = cut * 3 + std::abs(front - back);
                if (bestAxis < 0 || score < bestScore) {
                    bestAxis = axis;
                    bestDist = v;
                    bestScore = score;
                }
            }
        }
    }
    if (bestAxis < 0) {
        Cell leaf;
        leaf.bounds = cell;
        b.leaves.push_back(leaf);
        return -static_cast<int>(b.leaves.size());
    }
    // The node is appended before its children are built, so the root is always node 0, where
    // LeafForPoint starts.
    int n = static_cast<int>(b.nodes.size());
    b.nodes.emplace_back();
    b.nodes[n].axis = bestAxis;
    b.nodes[n].dist = bestDist;
    b.nodes[n].bounds = cell;
    Vec3 normal{0, 0, 0};
    normal[bestAxis] = 1;
    b.nodes[n].planeNum = b.PlaneNum(normal, bestDist);
    Box3 front = cell, back = cell;
    front.mins[bestAxis] = bestDist;
    back.maxs[bestAxis] = bestDist;
    // Side 0 is the half above the split and side 1 the half below, matching the child choice in
    // LeafForPoint.
    for (int side = 0; side < 2; ++side) {
        const Box3 &sub = side == 0 ? front : back;
        std::vector<int> subNear;
        for (int i : near)
            if (BoxesOverlap(all[i].bounds, sub)) subNear.push_back(i);
        // Recursion appends to b.nodes and may move its storage, so the node is reached by index
        // again afterwards; a reference held across this call could dangle.
        int child = BuildTree(b, all, subNear, sub);
        b.nodes[n].children[side] = child;
    }
    return n;
}

void MakeTree(Builder &b) {
    std::vector<Splitter> all;
    for (int i = 0; i < b.worldBrushCount; ++i)
        if (b.brushes[i].contents & bsp::CONTENTS_SOLID)
            all.push_back({b.brushes[i].bounds, b.brushes[i].axialBox});
    // Door and fog faces also split the tree, so no leaf straddles a door's side.
    // AssignAreasAndClusters needs that to find leaves lying wholly within a door.
    for (const SceneDoor &d : b.scene.doors) all.push_back({{d.mins, d.maxs}, false});
    for (const SceneFog &f : b.scene.fogs) all.push_back({{f.mins, f.maxs}, false});
    std::vector<int> near;
    for (size_t i = 0; i < all.size(); ++i)
        if (BoxesOverlap(all[i].bounds, b.world)) near.push_back(static_cast<int>(i));
    // A negative root means the whole world is a single leaf, solid or open, leaving no node for
    // LeafForPoint to start from.
    int root = BuildTree(b, all, near, b.world);
    if (root < 0 || b.nodes.empty())
        Refuse("the scene gives no partition: it needs solid boxes with open space beside them");
}

// [SECTION] Open space, areas and clusters

void FindAdjacency(Builder &b) {
    const size_t n = b.leaves.size();
    b.adjacency.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        if (b.leaves[i].solid) continue;
        for (size_t j = i + 1; j < n; ++j) {
            if (b.leaves[j].solid) continue;
            const Box3 &a = b.leaves[i].bounds, &c = b.leaves[j].bounds;
            int touching = 0, overlapping = 0;
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(a.maxs[k] - c.mins[k]) < EPSILON || std::fabs(c.maxs[k] - a.mins[k]) < EPSILON) ++touching;
                else if (a.mins[k] < c.maxs[k] - EPSILON && c.mins[k] < a.maxs[k] - EPSILON) ++overlapping;
            }
            // Touching on one axis and overlapping on the other two means a shared face with real
            // area. Leaves at x 0..64 and 64..128 with the same y and z qualify; leaves meeting
            // only along an edge touch on two axes and do not. Solid leaves keep empty lists, so a
            // flood cannot enter them.
            if (touching == 1 && overlapping == 2) {
                b.adjacency[i].push_back(static_cast<int>(j));
                b.adjacency[j].push_back(static_cast<int>(i));
            }
        }
    }
}

// Uses the first "origin" key only. Returns false and leaves *origin alone when there is none, but
// refuses an origin that does not start with three numbers.
bool ParseOrigin(const KeyValues &kv, Vec3 *origin) {
    for (const auto &[k, v] : kv) {
        if (k == "origin") {
            float x, y, z;
            if (sscanf(v.c_str(), "%f %f %f", &x, &y, &z) != 3) Refuse("entity origin \"%s\" is not three numbers", v.c_str());
            *origin = {x, y, z};
            return true;
        }
    }
    return false;
}

std::string EntityName(const KeyValues &kv) {
    for (const auto &[k, v] : kv)
        if (k == "classname") return v;
    return "entity";
}

// Marks every open leaf reachable from an entity origin or a light. Only solid boxes stop the
// flood: leaves holding a slanted brush or a door are not solid, so space must be sealed with
// boxes.
void FloodOpenSpace(Builder &b) {
    FindAdjacency(b);
    struct Seed {
        Vec3 origin;
        std::string name;
    };
    std::vector<Seed> seeds;
    for (const KeyValues &kv : b.scene.entities) {
        Vec3 o;
        if (ParseOrigin(kv, &o)) seeds.push_back({o, EntityName(kv)});
    }
    for (const SceneLight &l : b.scene.lights) seeds.push_back({l.origin, "light"});
    if (seeds.empty()) Refuse("the scene has no entity or light to find its open space from");
    for (size_t i = 0; i < b.scene.lights.size(); ++i)
        if (!(b.scene.lights[i].radius > 0)) Refuse("light %zu has a radius of %g; it must be above 0", i, b.scene.lights[i].radius);

    std::vector<int> stack;
    for (const Seed &s : seeds) {
        // Checked before the tree lookup, because LeafForPoint would return some leaf even for a
        // point outside the world.
        for (int k = 0; k < 3; ++k)
            if (s.origin[k] <= b.world.mins[k] || s.origin[k] >= b.world.maxs[k])
                Refuse("%s at (%g %g %g) is outside the world", s.name.c_str(), s.origin[0], s.origin[1], s.origin[2]);
        int leaf = b.LeafForPoint(s.origin);
        // Both tests are needed: the leaf flag covers solid boxes, and PointInSolid catches a
        // point inside a slanted brush, whose leaf is not solid.
        if (b.leaves[leaf].solid || b.PointInSolid(s.origin))
            Refuse("%s at (%g %g %g) is inside solid", s.name.c_str(), s.origin[0], s.origin[1], s.origin[2]);
        // An earlier seed already flooded this region and checked it for leaks.
        if (b.leaves[leaf].inside) continue;
        b.leaves[leaf].inside = true;
        stack.push_back(leaf);
        while (!stack.empty()) {
            int c = stack.back();
            stack.pop_back();
            const Box3 &cb = b.leaves[c].bounds;
            // The outer faces of the world box have nothing beyond them, so an open leaf reaching
            // one is not enclosed.
            for (int k = 0; k < 3; ++k)
                if (cb.mins[k] <= b.world.mins[k] + EPSILON || cb.maxs[k] >= b.world.maxs[k] - EPSILON)
                    Refuse("the scene leaks: the open space around %s at (%g %g %g) reaches the edge of the world",
                           s.name.c_str(), s.origin[0], s.origin[1], s.origin[2]);
            for (int nb : b.adjacency[c]) {
                if (!b.leaves[nb].inside) {
                    // Marked when pushed rather than when popped, so a leaf enters the stack only
                    // once.
                    b.leaves[nb].inside = true;
                    stack.push_back(nb);
                }
            }
        }
    }
}

void AssignAreasAndClusters(Builder &b) {
    const auto &doors = b.scene.doors;
    for (Cell &c : b.leaves) {
        if (!c.inside) continue;
        for (const SceneDoor &d : doors) {
            Box3 db{d.mins, d.maxs};
            bool within = true;
            // A leaf must lie wholly within the door, give or take EPSILON. Such leaves are
            // skipped by the area flood below, which is what separates the two sides.
            for (int k = 0; k < 3; ++k)
                if (c.bounds.mins[k] < db.mins[k] - EPSILON || c.bounds.maxs[k] > db.maxs[k] + EPSILON) within = false;
            if (within) c.doorCell = true;
        }
    }
    // Areas: open space split at the doors.
    int areas = 0;
    std::vector<int> stack;
    for (size_t i = 0; i < b.leaves.size(); ++i) {
        Cell &c = b.leaves[i];
        // Each unassigned open leaf starts a new area, so areas are numbered by their lowest leaf.
        // Solid, unreached and door leaves are passed over.
        if (!c.inside || c.doorCell || c.area >= 0) continue;
        c.area = areas;
        stack.push_back(static_cast<int>(i));
        while (!stack.empty()) {
            int cur = stack.back();
            stack.pop_back();
            for (int nb : b.adjacency[cur]) {
                Cell &n = b.leaves[nb];
                if (n.inside && !n.doorCell && n.area < 0) {
                    n.area = areas;
                    stack.push_back(nb);
                }
            }
        }
        ++areas;
    }
    if (areas > bsp::MAX_AREAS) Refuse("the scene has %d areas, more than %d", areas, bsp::MAX_AREAS);
    // Each door's own leaves join the lowest area beside it; the door must touch exactly two.
    for (size_t di = 0; di < doors.size(); ++di) {
        const SceneDoor &d = doors[di];
        Box3 db{d.mins, d.maxs};
        std::vector<int> doorLeaves, beside;
        for (size_t i = 0; i < b.leaves.size(); ++i)
            if (b.leaves[i].doorCell && BoxesOverlap(b.leaves[i].bounds, db)) doorLeaves.push_back(static_cast<int>(i));
        // Collects the distinct areas bordering the door's leaves. Leaves of other doors are
        // ignored, as they may have no area yet.
        for (int dl : doorLeaves)
            for (int nb : b.adjacency[dl])
                if (b.leaves[nb].inside && !b.leaves[nb].doorCell &&
                    std::find(beside.begin(), beside.end(), b.leaves[nb].area) == beside.end())
                    beside.push_back(b.leaves[nb].area);
        if (doorLeaves.empty() || beside.empty())
            Refuse("door %zu at (%g %g %g) is not in the open space of the level", di, d.mins[0], d.mins[1], d.mins[2]);
        if (beside.size() != 2)
            Refuse("door %zu at (%g %g %g) joins %zu areas; a door must stand between exactly two", di, d.mins[0],
                   d.mins[1], d.mins[2], beside.size());
        // A door between areas 2 and 5 has its leaves put in area 2.
        int low = std::min(beside[0], beside[1]);
        for (int dl : doorLeaves) b.leaves[dl].area = low;
    }
    for (Cell &c : b.leaves)
        if (c.inside && c.area < 0) Refuse("a leaf inside the doors at (%g %g %g) belongs to no area", c.bounds.mins[0],
                                           c.bounds.mins[1], c.bounds.mins[2]);
    b.areaCount = areas;
    int clusters = 0;
    // Every open leaf is its own cluster, numbered in leaf order; the others keep -1, which later
    // code reads as "no cluster".
    for (Cell &c : b.leaves)
        if (c.inside) c.cluster = clusters++;
    b.clusterCount = clusters;
}

// [SECTION] Entity text

void AppendEntity(std::string &text, const KeyValues &kv) {
    text += "{\n";
    for (const auto &[k, v] : kv) {
        for (const std::string *s : {&k, &v})
            if (s->find_first_of("\"\n\r{}") != std::string::npos)
                Refuse("entity key or value \"%s\" holds a quote, brace or line break", s->c_str());
        text += "\"" + k + "\" \"" + v + "\"\n";
    }
    text += "}\n";
}

std::string FormatVec(const Vec3 &v) {
    char buf[96];
    snprintf(buf, sizeof(buf), "%g %g %g", v[0], v[1], v[2]);
    return buf;
}

std::string EntityText(const Builder &b) {
    std::string text;
    KeyValues world = {{"classname", "worldspawn"}};
    world.insert(world.end(), b.scene.worldspawn.begin(), b.scene.worldspawn.end());
    AppendEntity(text, world);
    for (const KeyValues &kv : b.scene.entities) AppendEntity(text, kv);
    for (size_t i = 0; i < b.scene.doors.size(); ++i) {
        KeyValues kv;
        bool hasClass = false;
        // A door may name its own classname; func_door is added only when it does not, so the key
        // is not written twice.
        for (const auto &[k, v] : b.scene.doors[i].keys) hasClass |= k == "classname";
        if (!hasClass) kv.emplace_back("classname", "func_door");
        kv.insert(kv.end(), b.scene.doors[i].keys.begin(), b.scene.doors[i].keys.end());
        // Model 0 is the world, so door 0 is "*1". This holds only while WriteFile writes the door
        // models in scene order right after the world.
        kv.emplace_back("model", "*" + std::to_string(i + 1));
        AppendEntity(text, kv);
    }
    for (const SceneLight &l : b.scene.lights) {
        char radius[32];
        snprintf(radius, sizeof(radius), "%g", l.radius);
        AppendEntity(text, {{"classname", "light"}, {"origin", FormatVec(l.origin)}, {"_color", FormatVec(l.color)},
                            {"light", radius}});
    }
    return text;
}

// [SECTION] Writing

template <class T> void PutRecords(ByteWriter &w, const std::vector<T> &recs) {
    for (const T &r : recs) w.Record(r);
}

// Takes the Builder by non-const reference because writing still changes it: surface records get
// their offsets, brush sides may add planes, and the statistics are filled in.
std::vector<uint8_t> WriteFile(Builder &b) {
    std::vector<ByteWriter> lumps(bsp::NUM_LUMPS);
    PutRecords(lumps[bsp::LUMP_SHADERS], b.shaders);
    for (const auto &page : b.lightmapPages) lumps[bsp::LUMP_LIGHTMAPS].Bytes(page.data(), page.size());

    // Surfaces with their vertices and indexes.
    for (BuiltSurface &s : b.surfaces) {
        // The starts come from what the lumps already hold, so they must be read before this
        // surface's data is appended. After surfaces of 4 and 6 vertices, the next one starts at
        // vertex 10.
        s.rec.firstVert = static_cast<int>(lumps[bsp::LUMP_DRAWVERTS].Size() / sizeof(bsp::DrawVert));
        s.rec.numVerts = static_cast<int>(s.verts.size());
        s.rec.firstIndex = static_cast<int>(lumps[bsp::LUMP_INDEXES].Size() / 4);
        s.rec.numIndexes = static_cast<int>(s.indexes.size());
        PutRecords(lumps[bsp::LUMP_DRAWVERTS], s.verts);
        for (int i : s.indexes) lumps[bsp::LUMP_INDEXES].I32(i);
        lumps[bsp::LUMP_SURFACES].Record(s.rec);
    }

    // Leaves with their surface and brush lists.
    int leafSurfaces = 0, leafBrushes = 0;
    for (const Cell &c : b.leaves) {
        bsp::Leaf l{};
        l.cluster = c.cluster;
        l.area = c.area;
        for (int k = 0; k < 3; ++k) {
            // Integer bounds are rounded outward so they still enclose the leaf: 10.5..20.25
            // becomes 10..21, and a minimum of -3.2 becomes -4.
            l.mins[k] = static_cast<int32_t>(std::floor(c.bounds.mins[k]));
            l.maxs[k] = static_cast<int32_t>(std::ceil(c.bounds.maxs[k]));
        }
        // The running totals count entries already written by earlier leaves, so the two list
        // lumps must be filled in this same leaf order.
        l.firstLeafSurface = leafSurfaces;
        l.numLeafSurfaces = static_cast<int>(c.surfaces.size());
        l.firstLeafBrush = leafBrushes;
        l.numLeafBrushes = static_cast<int>(c.brushes.size());
        for (int s : c.surfaces) lumps[bsp::LUMP_LEAFSURFACES].I32(s);
        for (int br : c.brushes) lumps[bsp::LUMP_LEAFBRUSHES].I32(br);
        leafSurfaces += l.numLeafSurfaces;
        leafBrushes += l.numLeafBrushes;
        lumps[bsp::LUMP_LEAFS].Record(l);
    }
    for (const TreeNode &n : b.nodes) {
        bsp::Node rec{};
        rec.planeNum = n.planeNum;
        rec.children[0] = n.children[0];
        rec.children[1] = n.children[1];
        for (int k = 0; k < 3; ++k) {
            rec.mins[k] = static_cast<int32_t>(std::floor(n.bounds.mins[k]));
            rec.maxs[k] = static_cast<int32_t>(std::ceil(n.bounds.maxs[k]));
        }
        lumps[bsp::LUMP_NODES].Record(rec);
    }

    // Brushes and their sides (planes made now; the tree's planes came first).
    int sides = 0;
    for (const WorldBrush &br : b.brushes) {
        bsp::Brush rec{sides, static_cast<int>(br.planes.size()), br.shader};
        for (const PlaneF &pl : br.planes) {
            // PlaneNum may append here, so the planes lump can only be written after this loop;
            // earlier it would lack planes these sides refer to. Tree nodes keep their numbers
            // because new planes go at the end.
            bsp::BrushSide side{b.PlaneNum(pl.normal, pl.dist), br.shader};
            lumps[bsp::LUMP_BRUSHSIDES].Record(side);
            ++sides;
        }
        lumps[bsp::LUMP_BRUSHES].Record(rec);
    }
    PutRecords(lumps[bsp::LUMP_PLANES], b.planes);

    // Fogs: the fog brushes follow the solid boxes and slanted brushes.
    const int firstFogBrush = static_cast<int>(b.scene.solids.size() + b.scene.slants.size());
    for (size_t i = 0; i < b.scene.fogs.size(); ++i) {
        bsp::Fog f{};
        SetName(f.shader, b.scene.fogs[i].shader, "fog shader");
        f.brushNum = firstFogBrush + static_cast<int>(i);
        f.visibleSide = 5;  // the top (+z) side is the fog's surface
        lumps[bsp::LUMP_FOGS].Record(f);
    }

    // Models: the world, then one per door.
    bsp::Model world{};
    for (int k = 0; k < 3; ++k) {
        world.mins[k] = b.world.mins[k];
        world.maxs[k] = b.world.maxs[k];
    }
    world.firstSurface = 0;
    world.numSurfaces = b.worldSurfaceCount;
    world.firstBrush = 0;
    world.numBrushes = b.worldBrushCount;
    lumps[bsp::LUMP_MODELS].Record(world);
    for (size_t d = 0; d < b.scene.doors.size(); ++d) {
        bsp::Model m{};
        for (int k = 0; k < 3; ++k) {
            m.mins[k] = b.scene.doors[d].mins[k];
            m.maxs[k] = b.scene.doors[d].maxs[k];
        }
        m.firstSurface = b.doorFirstSurface[d];
        // One surface per side of the door's box; the six must be consecutive in b.surfaces,
        // starting at doorFirstSurface.
        m.numSurfaces = 6;
        m.firstBrush = b.doorFirstBrush[d];
        m.numBrushes = 1;
        lumps[bsp::LUMP_MODELS].Record(m);
    }

    std::string entities = EntityText(b);
    lumps[bsp::LUMP_ENTITIES].Bytes(entities.c_str(), entities.size() + 1);  // with its terminator

    // Two counts, then one bit row per cluster. ClusterVisible reads the same layout: cluster 10
    // is bit 2 of byte 1 in a row.
    lumps[bsp::LUMP_VISIBILITY].I32(b.clusterCount);
    lumps[bsp::LUMP_VISIBILITY].I32(b.visRowBytes);
    lumps[bsp::LUMP_VISIBILITY].Bytes(b.visRows.data(), b.visRows.size());

    PutRecords(lumps[bsp::LUMP_LIGHTGRID], b.grid);

    // Sphere lights and, for each leaf, the lights it may be lit by.
    for (size_t i = 0; i < b.scene.lights.size(); ++i) {
        const SceneLight &l = b.scene.lights[i];
        bsp::SphereLight rec{};
        for (int k = 0; k < 3; ++k) {
            rec.origin[k] = l.origin[k];
            rec.color[k] = l.color[k];
        }
        rec.intensity = l.radius;
        rec.leaf = b.lightLeaf[i];
        rec.traceFlag = 1;
        rec.spotDir[2] = -1;
        lumps[bsp::LUMP_SPHERELIGHTS].Record(rec);
    }
    // Each leaf writes a list of light numbers ending in -1. Leaves without a cluster still write
    // the -1, so the lists stay in step with the leaves.
    for (const Cell &c : b.leaves) {
        if (c.cluster >= 0) {
            for (size_t i = 0; i < b.scene.lights.size(); ++i) {
                const SceneLight &l = b.scene.lights[i];
                int lc = b.leaves[b.lightLeaf[i]].cluster;
                if (lc < 0 || !b.ClusterVisible(c.cluster, lc)) continue;
                float d2 = 0;
                for (int k = 0; k < 3; ++k) {
                    // Distance from the light to the leaf's box along one axis, zero when the
                    // light is within its span. For a span of 0..64 and a light at 100, the
                    // candidates are -100, 0 and 36, giving 36.
                    float e = std::max({c.bounds.mins[k] - l.origin[k], 0.0f, l.origin[k] - c.bounds.maxs[k]});
                    d2 += e * e;
                }
                // Compares squares to avoid a root; a leaf exactly at the radius is left out.
                if (d2 < l.radius * l.radius) lumps[bsp::LUMP_SPHERELIGHTVIS].I32(static_cast<int>(i));
            }
        }
        lumps[bsp::LUMP_SPHERELIGHTVIS].I32(-1);
    }

    // Header, then the lumps in order, each on a 4-byte boundary.
    ByteWriter out;
    bsp::Header h{};
    std::memcpy(h.ident, "OXBM", 4);
    h.version = bsp::MAP_VERSION;
    size_t offset = sizeof(bsp::Header);
    for (int i = 0; i < bsp::NUM_LUMPS; ++i) {
        h.lumps[i].fileofs = static_cast<int32_t>(offset);
        h.lumps[i].filelen = static_cast<int32_t>(lumps[i].Size());
        // Rounds up to a multiple of 4: a 13-byte lump advances the offset by 16, while filelen
        // stays 13. The writing loop below must pad by the same formula, or the offsets in the
        // header would be wrong.
        offset += (lumps[i].Size() + 3) & ~size_t(3);
    }
    // The checksum is a plain hash of the lump bytes: servers and clients only compare it.
    uint32_t hash = 2166136261u;
    // Covers the lump contents in order but neither the padding nor the header. The unsigned
    // multiplication wraps around by definition, so equal lumps give equal hashes on every
    // platform.
    for (int i = 0; i < bsp::NUM_LUMPS; ++i)
        for (uint8_t c : lumps[i].Data()) hash = (hash ^ c) * 16777619u;
    h.checksum = static_cast<int32_t>(hash);
    out.Record(h);
    for (int i = 0; i < bsp::NUM_LUMPS; ++i) {
        out.Bytes(lumps[i].Data().data(), lumps[i].Size());
        out.Zeros(((lumps[i].Size() + 3) & ~size_t(3)) - lumps[i].Size());
    }

    // Taken last so that the plane count includes those added for brush sides.
    b.stats.shaders = static_cast<int>(b.shaders.size());
    b.stats.planes = static_cast<int>(b.planes.size());
    b.stats.nodes = static_cast<int>(b.nodes.size());
    b.stats.leaves = static_cast<int>(b.leaves.size());
    b.stats.clusters = b.clusterCount;
    b.stats.areas = b.areaCount;
    b.stats.brushes = static_cast<int>(b.brushes.size());
    b.stats.surfaces = static_cast<int>(b.surfaces.size());
    b.stats.lightmaps = static_cast<int>(b.lightmapPages.size());
    b.stats.models = 1 + static_cast<int>(b.scene.doors.size());
    b.stats.fogs = static_cast<int>(b.scene.fogs.size());
    b.stats.lights = static_cast<int>(b.scene.lights.size());
    b.stats.gridPoints = static_cast<int>(b.grid.size());
    return out.Take();
}

}  // namespace
}  // namespace mapc

// The order is binding: the flood needs the tree, areas need the flood's adjacency lists and open
// leaves, and WriteFile needs the visibility rows and light leaves. The Builder only refers to
// `scene`, which must stay unchanged during the build. `stats` may be null and is written only
// when the build succeeds.
std::vector<uint8_t> BuildMap(const Scene &scene, MapStats *stats) {
    mapc::Builder b(scene);
    mapc::MakeBrushes(b);
    mapc::MakeTree(b);
    mapc::FloodOpenSpace(b);
    mapc::AssignAreasAndClusters(b);
    mapc::MakeSurfaces(b);
    mapc::MakeLeafBrushes(b);
    mapc::ComputeVisibility(b);
    mapc::LightSurfaces(b);
    mapc::ComputeLightGrid(b);
    if (scene.lights.size() > static_cast<size_t>(bsp::MAX_SPHERE_LIGHTS))
        Refuse("%zu lights are more than %d", scene.lights.size(), bsp::MAX_SPHERE_LIGHTS);
    std::vector<uint8_t> bytes = mapc::WriteFile(b);
    if (stats) *stats = b.stats;
    return bytes;
}

}  // namespace tools

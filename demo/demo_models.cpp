// The demo's TIKI models: a seven-bone actor with idle and walk animations, a banner of vertex
// animation with a tag at the top of its pole, and the inventory's item models (one-bone blocks
// posed still, so the inventory and the HUD can draw them without a world).
#include <algorithm>
#include <cmath>

#include "demo/demo_assets.h"
#include "tools/tik_text.h"
#include "tools/tiki_writer.h"

namespace demo {

namespace {

using tools::Vec3;

constexpr float PI = 3.14159265f;

struct BoneShape {
    const char *name;
    int parent;
    Vec3 offset;      // from the parent, at rest
    Vec3 boxMin, boxMax;  // the bone's block, in its own space
};

// Pelvis first; every parent before its children.
const BoneShape ACTOR_BONES[] = {
    {"pelvis", -1, {0, 0, 38}, {-7, -4, -4}, {7, 4, 4}},
    {"spine", 0, {0, 0, 4}, {-8, -5, 0}, {8, 5, 20}},
    {"head", 1, {0, 0, 22}, {-5, -5, 0}, {5, 5, 10}},
    {"arm_left", 1, {-10, 0, 18}, {-3, -3, -20}, {3, 3, 0}},
    {"arm_right", 1, {10, 0, 18}, {-3, -3, -20}, {3, 3, 0}},
    {"leg_left", 0, {-5, 0, -4}, {-3, -3, -34}, {3, 3, 0}},
    {"leg_right", 0, {5, 0, -4}, {-3, -3, -34}, {3, 3, 0}},
};
constexpr int ACTOR_BONE_COUNT = sizeof(ACTOR_BONES) / sizeof(ACTOR_BONES[0]);

// Appends a block of 24 vertices (4 per side, so each side has its own normal) weighted to one bone.
void AddBlock(tools::SklSurface &s, int bone, const Vec3 &lo, const Vec3 &hi) {
    for (int axis = 0; axis < 3; ++axis) {
        for (int positive = 0; positive < 2; ++positive) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            Vec3 n{0, 0, 0};
            n[axis] = positive ? 1.0f : -1.0f;
            const int first = static_cast<int>(s.verts.size());
            const float cu[4] = {lo[u], lo[u], hi[u], hi[u]}, cv[4] = {lo[v], hi[v], hi[v], lo[v]};
            for (int k = 0; k < 4; ++k) {
                tools::SklVertex vert;
                vert.normal = n;
                Vec3 p{};
                p[axis] = positive ? hi[axis] : lo[axis];
                p[u] = cu[k];
                p[v] = cv[k];
                vert.st[0] = k >= 2 ? 1.0f : 0.0f;
                vert.st[1] = (k == 1 || k == 2) ? 1.0f : 0.0f;
                vert.weights.push_back({bone, 1.0f, p});
                s.verts.push_back(vert);
            }
            // Clockwise seen from outside: reverse the order on the negative sides.
            if (positive) s.triangles.insert(s.triangles.end(), {{first, first + 1, first + 2}, {first, first + 2, first + 3}});
            else s.triangles.insert(s.triangles.end(), {{first, first + 2, first + 1}, {first, first + 3, first + 2}});
        }
    }
}

tools::SklModel ActorSkeleton() {
    tools::SklModel m;
    m.name = "actor";
    tools::SklSurface body;
    body.name = "body";
    for (int i = 0; i < ACTOR_BONE_COUNT; ++i) {
        const BoneShape &b = ACTOR_BONES[i];
        // The legs follow the first channel when a lower-body animation blends with another.
        m.bones.push_back({b.name, b.parent, i >= 5 ? 1 : 0});
        AddBlock(body, i, b.boxMin, b.boxMax);
    }
    m.surfaces.push_back(body);
    return m;
}

tools::SkanBonePose Pose(int bone, const Vec3 &axis, float angle) {
    tools::SkanBonePose p;
    float s = std::sin(angle / 2);
    p.quat[0] = axis[0] * s;
    p.quat[1] = axis[1] * s;
    p.quat[2] = axis[2] * s;
    p.quat[3] = std::cos(angle / 2);
    p.offset = ACTOR_BONES[bone].offset;
    return p;
}

// idle: the spine and head sway gently; walk: legs and arms swing while the actor moves forward.
tools::SkanAnimation ActorAnimation(bool walk) {
    tools::SkanAnimation a;
    a.name = walk ? "actor_walk" : "actor_idle";
    a.numBones = ACTOR_BONE_COUNT;
    const int frames = walk ? 16 : 20;
    a.frameTime = walk ? 0.05f : 0.1f;
    for (int f = 0; f < frames; ++f) {
        const float phase = 2 * PI * f / frames;
        tools::SkanFrame fr;
        fr.mins = {-16, -16, 0};
        fr.maxs = {16, 16, 74};
        fr.radius = 42;
        fr.delta = walk ? Vec3{5, 0, 0} : Vec3{0, 0, 0};
        for (int b = 0; b < ACTOR_BONE_COUNT; ++b) {
            float angle = 0;
            Vec3 axis{1, 0, 0};
            if (!walk) {
                if (b == 1) { axis = {0, 0, 1}; angle = 0.08f * std::sin(phase); }
                if (b == 2) { axis = {0, 1, 0}; angle = 0.05f * std::sin(phase * 2); }
            } else {
                float swing = 0.5f * std::sin(phase);
                if (b == 5) angle = swing;
                if (b == 6) angle = -swing;
                if (b == 3) angle = -0.6f * swing;
                if (b == 4) angle = 0.6f * swing;
            }
            fr.bones.push_back(Pose(b, axis, angle));
        }
        a.frames.push_back(fr);
    }
    return a;
}

// A banner on a pole: the cloth is a 5 x 3 grid that waves along y; the tag sits on the pole's top.
tools::TanModel Banner() {
    tools::TanModel m;
    m.name = "banner";
    m.numFrames = 8;
    m.frameTime = 0.125f;
    tools::TanSurface cloth;
    cloth.name = "cloth";
    tools::TanSurface pole;
    pole.name = "pole";
    const int cols = 5, rows = 3;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) cloth.st.push_back({c / float(cols - 1), r / float(rows - 1)});
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            int i = r * cols + c;
            cloth.triangles.push_back({i, i + cols, i + cols + 1});
            cloth.triangles.push_back({i, i + cols + 1, i + 1});
        }
    pole.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    pole.triangles = {{0, 3, 2}, {0, 2, 1}};
    tools::TanTag top;
    top.name = "tag_top";
    for (int f = 0; f < m.numFrames; ++f) {
        const float phase = 2 * PI * f / m.numFrames;
        std::vector<Vec3> pts, normals;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                float x = 2 + 10.0f * c;
                float wave = 4 * std::sin(phase + c * 0.9f) * (c / float(cols - 1));
                pts.push_back({x, wave, 96 - 16.0f * r});
                normals.push_back({0, -1, 0});
            }
        cloth.positions.push_back(pts);
        cloth.normals.push_back(normals);
        pole.positions.push_back({{-1, 0, 0}, {1, 0, 0}, {1, 0, 100}, {-1, 0, 100}});
        tools::TagFrame tf;
        tf.origin = {0, 0, 100};
        top.frames.push_back(tf);
    }
    m.surfaces = {cloth, pole};
    m.tags.push_back(top);
    return m;
}

// An item model: blocks on one bone and a one-frame pose, the skeleton, the pose and the
// definition written under models/items/<name>.
struct ItemBlock {
    Vec3 lo, hi;
};

void Add(std::vector<tools::PakMember> &pak, const std::string &name, const std::vector<uint8_t> &data);
void AddText(std::vector<tools::PakMember> &pak, const std::string &name, const std::string &text);

void AddItemModel(std::vector<tools::PakMember> &pak, const std::string &name, const std::vector<ItemBlock> &blocks) {
    tools::SklModel m;
    m.name = name;
    m.bones.push_back({"root", -1, 0});
    tools::SklSurface body;
    body.name = "body";
    Vec3 lo = blocks[0].lo, hi = blocks[0].hi;
    for (const ItemBlock &b : blocks) {
        AddBlock(body, 0, b.lo, b.hi);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], b.lo[k]);
            hi[k] = std::max(hi[k], b.hi[k]);
        }
    }
    m.surfaces.push_back(body);
    tools::SkanAnimation still;
    still.name = name + "_idle";
    still.numBones = 1;
    tools::SkanFrame frame;
    frame.mins = lo;
    frame.maxs = hi;
    frame.radius = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    frame.bones.push_back({});
    still.frames.push_back(frame);
    tools::CheckSkeletalSet(m, {&still});
    Add(pak, "models/items/" + name + ".skl", tools::WriteSkl(m));
    Add(pak, "models/items/" + name + "_idle.skan", tools::WriteSkan(still));
    tools::TikDefinition def;
    def.path = "models/items";
    def.skelmodel = name + ".skl";
    def.surfaces.push_back({"body", {"models/items/" + name}, {}, -1});
    def.animations.push_back({"idle", name + "_idle.skan", 1, 1, -1, {}, {}, {}});
    AddText(pak, "models/items/" + name + ".tik", tools::WriteTik(def));
}

void Add(std::vector<tools::PakMember> &pak, const std::string &name, const std::vector<uint8_t> &data) {
    pak.push_back({name, data, true});
}

void AddText(std::vector<tools::PakMember> &pak, const std::string &name, const std::string &text) {
    pak.push_back({name, std::vector<uint8_t>(text.begin(), text.end()), true});
}

}  // namespace

void AddModels(std::vector<tools::PakMember> &pak) {
    const tools::SkanAnimation idle = ActorAnimation(false), walk = ActorAnimation(true);
    const tools::SklModel skeleton = ActorSkeleton();
    tools::CheckSkeletalSet(skeleton, {&idle, &walk});
    Add(pak, "models/demo/actor.skl", tools::WriteSkl(skeleton));
    Add(pak, "models/demo/actor_idle.skan", tools::WriteSkan(idle));
    Add(pak, "models/demo/actor_walk.skan", tools::WriteSkan(walk));

    tools::TikDefinition actor;
    actor.path = "models/demo";
    actor.skelmodel = "actor.skl";
    actor.surfaces.push_back({"body", {"models/demo/actor"}, {}, -1});
    actor.serverInit = {{"classname", "Actor"}, {"health", "100"}};
    actor.animations.push_back({"idle", "actor_idle.skan", static_cast<int>(idle.frames.size()), 1, -1, {}, {},
                                {{"start", {"idle_start"}}}});
    actor.animations.push_back({"walk", "actor_walk.skan", static_cast<int>(walk.frames.size()), 1, 150, {"deltadriven"},
                                {{"every", {"walk_step"}}},
                                {{"0", {"footstep", "left"}}, {"8", {"footstep", "right"}}}});
    AddText(pak, "models/demo/actor.tik", tools::WriteTik(actor));

    const tools::TanModel banner = Banner();
    Add(pak, "models/demo/banner.tan", tools::WriteTan(banner));
    tools::TikDefinition bannerDef;
    bannerDef.path = "models/demo";
    bannerDef.surfaces.push_back({"cloth", {"models/demo/banner"}, {}, -1});
    bannerDef.surfaces.push_back({"pole", {"models/demo/pole"}, {}, -1});
    bannerDef.animations.push_back({"idle", "banner.tan", banner.numFrames, 1, -1, {}, {}, {}});
    AddText(pak, "models/demo/banner.tik", tools::WriteTik(bannerDef));

    // The pistol: a barrel along +x over a grip below its back end, so its box is centred on
    // neither axis. The medkit: a flat case with a handle on top.
    AddItemModel(pak, "pistol", {{{-4, -2, 0}, {14, 2, 5}}, {{-4, -2, -9}, {1, 2, 0}}});
    AddItemModel(pak, "medkit", {{{-8, -5, -5}, {8, 5, 5}}, {{-3, -1, 5}, {3, 1, 7}}});
}

}  // namespace demo

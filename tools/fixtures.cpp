// Ready-made scenes and TIKI models for tests.
#include "tools/fixtures.h"

#include <cmath>
#include <cstdio>

#include "tools/file_util.h"
#include "tools/tik_text.h"

namespace tools::fixtures {

// Builds small assets in memory through the scene, model and pack builders, and can write them out
// as a map file, loose files or a pack. Scene functions declare the shaders first, then add rooms,
// entities and lights; a scene becomes map bytes when BuildMap runs. The skeleton, the animations
// and the TIKI text repeat each other's bone counts, 8-unit bone spacing, frame counts and surface
// names, so a change to one has to be carried into the others.
void DeclareTestShaders(Scene &s) {
    s.DeclareShader(WALL_SHADER, 0, bsp::CONTENTS_SOLID);
    s.DeclareShader(SKY_SHADER, bsp::SURF_SKY | bsp::SURF_NOLIGHTMAP, bsp::CONTENTS_SOLID);
    s.DeclareShader(DOOR_SHADER, 0, bsp::CONTENTS_SOLID);
    s.DeclareShader(CURVE_SHADER, 0, bsp::CONTENTS_SOLID);
    s.DeclareShader(FOG_SHADER, bsp::SURF_NOLIGHTMAP, bsp::CONTENTS_FOG);
    s.DeclareShader(MIRROR_SHADER, bsp::SURF_NOLIGHTMAP, bsp::CONTENTS_SOLID);
    s.DeclareShader(PORTALSKY_SHADER, bsp::SURF_NOLIGHTMAP, bsp::CONTENTS_SOLID);
    s.DeclareShader(FLAT_SHADER, 0, bsp::CONTENTS_SOLID);
}

namespace {

// Two rooms; the first's ceiling of the given shader, the second's of another.
Scene TwoFarRooms(const char *firstCeiling, const char *secondCeiling) {
    Scene s;
    DeclareTestShaders(s);
    s.AddRoom({0, 0, 0}, {256, 256, 128}, 16, WALL_SHADER, WALL_SHADER, firstCeiling);
    s.AddRoom({1024, 0, 0}, {1280, 256, 128}, 16, WALL_SHADER, WALL_SHADER, secondCeiling);
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}, {"angle", "0"}});
    // Stands at the centre of the second room: 1152 is midway between 1024 and 1280. The interiors
    // are 768 units apart in x, with no opening between them.
    s.AddEntity({{"classname", "info_notnull"}, {"origin", "1152 128 64"}});
    s.lights.push_back({{128, 128, 100}, {1, 1, 1}, 400, false});
    s.lights.push_back({{1152, 128, 100}, {1, 1, 1}, 400, false});
    return s;
}

}  // namespace

Scene MirrorRooms() {
    Scene s = TwoFarRooms(WALL_SHADER, WALL_SHADER);
    // The slab stands inside the room, flush against the west wall's inner face at x = 0.
    s.AddBox({0, 64, 16}, {4, 192, 112}, MIRROR_SHADER);
    return s;
}

Scene SkyPortalRooms() { return TwoFarRooms(PORTALSKY_SHADER, SKY_SHADER); }

Scene FlatWallRoom() {
    Scene s;
    DeclareTestShaders(s);
    s.AddRoom({0, 0, 0}, {256, 256, 128}, 16, FLAT_SHADER, FLAT_SHADER, FLAT_SHADER);
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}, {"angle", "0"}});
    s.ambient = {0.3f, 0.25f, 0.2f};
    return s;
}

Scene SealedBoxRoom() {
    Scene s;
    DeclareTestShaders(s);
    s.AddRoom({0, 0, 0}, {256, 256, 128}, 16, WALL_SHADER, WALL_SHADER, WALL_SHADER);
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}, {"angle", "0"}});
    s.lights.push_back({{128, 128, 100}, {1, 1, 1}, 300, false});
    return s;
}

Scene TwoRoomsAndDoor() {
    Scene s;
    DeclareTestShaders(s);
    s.AddRoom({0, 0, 0}, {256, 256, 128}, 16, WALL_SHADER, WALL_SHADER, WALL_SHADER);
    s.AddRoom({272, 0, 0}, {528, 256, 128}, 16, WALL_SHADER, WALL_SHADER, WALL_SHADER);
    // With walls 16 thick, the first room's east wall and the second's west wall both fill x
    // 256..272, so one cut opens both. The door below uses the same box; the two have to move
    // together.
    s.Carve({256, 96, 0}, {272, 160, 96});
    s.doors.push_back({{256, 96, 0}, {272, 160, 96}, DOOR_SHADER, {{"targetname", "door1"}}});
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}, {"angle", "0"}});
    s.lights.push_back({{128, 128, 100}, {1, 0.9f, 0.8f}, 300, false});
    s.lights.push_back({{400, 128, 100}, {0.8f, 0.9f, 1}, 300, false});
    return s;
}

Scene RoomWithPatch() {
    Scene s = SealedBoxRoom();
    s.AddArch({64, 112, 0}, {192, 144, 96}, 0, CURVE_SHADER);
    return s;
}

std::vector<uint8_t> MapBytes(const Scene &scene, MapStats *stats) { return BuildMap(scene, stats); }

void WriteMapFile(const Scene &scene, const std::string &path) { WriteBinaryFile(path, BuildMap(scene)); }

SklModel ChainSkeleton(int bones) {
    SklModel m;
    m.name = "chain";
    // Bone 0 gets parent -1 as the root, and each parent comes before its child.
    for (int i = 0; i < bones; ++i) m.bones.push_back({"bone" + std::to_string(i), i - 1, 0});
    SklSurface s;
    s.name = "body";
    // A one-bone chain has no bone 1, so both weights then name bone 0 and the index stays in
    // range.
    const int second = bones > 1 ? 1 : 0;
    const float corners[4][2] = {{-8, 0}, {8, 0}, {8, 16}, {-8, 16}};
    for (int v = 0; v < 4; ++v) {
        SklVertex vert;
        vert.st[0] = v == 1 || v == 2 ? 1.0f : 0.0f;
        vert.st[1] = v >= 2 ? 1.0f : 0.0f;
        vert.weights.push_back({0, 0.5f, {corners[v][0], 0, corners[v][1]}});
        // The position is relative to the bone, and ChainAnimation sets bone 1 8 units above bone
        // 0, so 8 comes off z. Corner 2 has z 16 from bone 0 and 8 + 8 = 16 from bone 1: while no
        // bone is turned, both halves agree.
        vert.weights.push_back({second, 0.5f, {corners[v][0], 0, corners[v][1] - 8}});
        s.verts.push_back(vert);
    }
    s.triangles = {{0, 3, 2}, {0, 2, 1}};
    m.surfaces.push_back(s);
    return m;
}

SkanAnimation ChainAnimation(int bones, int frames) {
    SkanAnimation a;
    a.name = "chain_anim";
    a.numBones = bones;
    a.frameTime = 0.1f;
    for (int f = 0; f < frames; ++f) {
        SkanFrame fr;
        fr.mins = {-16, -16, 0};
        fr.maxs = {16, 16, 8.0f * bones};
        fr.radius = 8.0f * bones;
        fr.delta = {2, 0, 0};
        for (int b = 0; b < bones; ++b) {
            SkanBonePose p;
            // Frame 0 turns nothing; later frames turn bones more the further they are along the
            // chain. Frame 3, bone 2 gets 0.1 * 3 * 3 = 0.9 radians, and the quaternion takes half
            // of that.
            float angle = 0.1f * f * (b + 1);
            p.quat[2] = std::sin(angle / 2);
            p.quat[3] = std::cos(angle / 2);
            p.offset = {0, 0, b == 0 ? 0.0f : 8.0f};
            fr.bones.push_back(p);
        }
        a.frames.push_back(fr);
    }
    return a;
}

TanModel TaggedQuad(int frames) {
    TanModel m;
    m.name = "quad";
    m.numFrames = frames;
    TanSurface s;
    s.name = "quad";
    s.triangles = {{0, 3, 2}, {0, 2, 1}};
    s.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    TanTag tag;
    tag.name = "tag_top";
    for (int f = 0; f < frames; ++f) {
        // The quad is 16 high in frame 0 and grows by 4 a frame, reaching 28 in frame 3; the tag
        // rides at the middle of its top edge. Each pass adds one set of positions and one tag
        // frame, which keeps both in step with numFrames.
        float h = 16 + 4.0f * f;
        s.positions.push_back({{-8, 0, 0}, {8, 0, 0}, {8, 0, h}, {-8, 0, h}});
        TagFrame tf;
        tf.origin = {0, 0, h};
        tag.frames.push_back(tf);
    }
    m.surfaces.push_back(s);
    m.tags.push_back(tag);
    return m;
}

std::vector<PakMember> TikiModelFiles() {
    std::vector<PakMember> files;
    auto text = [](const std::string &t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    files.push_back({"models/test/chain.skl", WriteSkl(ChainSkeleton(3)), true});
    SkanAnimation idle = ChainAnimation(3, 4), walk = ChainAnimation(3, 8);
    CheckSkeletalSet(ChainSkeleton(3), {&idle, &walk});
    files.push_back({"models/test/chain_idle.skan", WriteSkan(idle), true});
    files.push_back({"models/test/chain_walk.skan", WriteSkan(walk), true});
    TikDefinition chain;
    chain.path = "models/test";
    chain.skelmodel = "chain.skl";
    chain.surfaces.push_back({"body", {"textures/test/wall"}, {}, -1});
    // The 4 here and the 8 below match the frame counts given to ChainAnimation above.
    chain.animations.push_back({"idle", "chain_idle.skan", 4, 1, -1, {}, {{"start", {"idle_begins"}}}, {}});
    chain.animations.push_back({"walk", "chain_walk.skan", 8, 1, -1, {"deltadriven"}, {}, {{"every", {"step"}}}});
    files.push_back({"models/test/chain.tik", text(WriteTik(chain)), true});
    files.push_back({"models/test/quad.tan", WriteTan(TaggedQuad(4)), true});
    TikDefinition quad;
    quad.path = "models/test";
    quad.surfaces.push_back({"quad", {"textures/test/wall"}, {}, -1});
    quad.animations.push_back({"idle", "quad.tan", 4, 1, -1, {}, {}, {}});
    files.push_back({"models/test/quad.tik", text(WriteTik(quad)), true});
    return files;
}

void WriteLooseFiles(const std::string &dir, const std::vector<PakMember> &members) {
    // Member names carry their own directories, which WriteBinaryFile creates:
    // "models/test/quad.tik" under "game" becomes "game/models/test/quad.tik".
    for (const PakMember &m : members) WriteBinaryFile(dir + "/" + m.name, m.data);
}

void WriteMapPak(const std::string &path, const std::string &mapName, const Scene &scene,
                 const std::vector<PakMember> &extra) {
    std::vector<PakMember> members = {{"maps/" + mapName + ".bsp", BuildMap(scene), true}};
    members.insert(members.end(), extra.begin(), extra.end());
    WritePak(path, members);
}

ShaderDef ProjectionShadowShader() {
    char color[64];
    // Gives "rgbGen const 0.5 0.5 0.5". The blend multiplies the white image, scaled by this
    // colour, with the pixel already drawn, so 0.8 becomes 0.4.
    std::snprintf(color, sizeof color, "rgbGen const %g %g %g", PROJECTION_SHADOW_DARKEN, PROJECTION_SHADOW_DARKEN,
                  PROJECTION_SHADOW_DARKEN);
    return {"projectionShadow",
            {"polygonOffset", "deformVertexes projectionShadow"},
            {{{"map $whiteimage", "blendFunc GL_DST_COLOR GL_ZERO", color}}}};
}

}  // namespace tools::fixtures

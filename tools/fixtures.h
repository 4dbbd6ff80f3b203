// Small ready-made assets for tests of the collision model, the server and the renderer:
// scenes and maps, TIKI files and packs, each built in a line or two through the builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/map_builder.h"
#include "tools/map_scene.h"
#include "tools/pak_writer.h"
#include "tools/script_maker.h"
#include "tools/tiki_writer.h"

namespace tools::fixtures {

// Shader names the fixture scenes declare.
constexpr const char *WALL_SHADER = "textures/test/wall";    // solid
constexpr const char *SKY_SHADER = "textures/test/sky";      // solid, sky surface, no lightmap
constexpr const char *DOOR_SHADER = "textures/test/door";    // solid
constexpr const char *CURVE_SHADER = "textures/test/curve";  // solid patch
constexpr const char *FOG_SHADER = "textures/test/fog";      // fog contents
constexpr const char *MIRROR_SHADER = "textures/test/mirror";        // solid, no lightmap
constexpr const char *PORTALSKY_SHADER = "textures/test/portalsky";  // solid, no lightmap
constexpr const char *FLAT_SHADER = "textures/test/flat";            // solid

// Declares the fixture shaders in a scene.
void DeclareTestShaders(Scene &scene);

// One sealed room, interior (0 0 0)-(256 256 128), walls 16 thick, a spawn point and a light.
Scene SealedBoxRoom();
// Two rooms side by side along x, interiors (0 0 0)-(256 256 128) and (272 0 0)-(528 256 128),
// joined through an opening in the shared wall x 256..272, y 96..160, z 0..96 filled by a door
// (inline model *1); the rooms are areas 0 and 1.
Scene TwoRoomsAndDoor();
// The sealed room with a 5 x 3 curved arch standing across it (x 64..192, y 112..144, z 0..96).
Scene RoomWithPatch();

// Two sealed rooms far apart, interiors (0 0 0)-(256 256 128) and (1024 0 0)-(1280 256 128):
// the first has a mirror slab on its west wall (its face x = 4, y 64..192, z 16..112), the second
// is where a portal camera can look from.
Scene MirrorRooms();
// The same two rooms; the first's ceiling is a portalsky surface, the second's a sky.
Scene SkyPortalRooms();
// The sealed room with every face of one flat shader, lit by its ambient light alone (no lights),
// so that its lightmaps hold one value.
Scene FlatWallRoom();

// Builds the map bytes of a scene; writes them to a file.
std::vector<uint8_t> MapBytes(const Scene &scene, MapStats *stats = nullptr);
void WriteMapFile(const Scene &scene, const std::string &path);

// A skeletal model of `bones` bones in a chain (bone 0 the root), one surface of a quad
// weighted to the first two bones; a two-frame animation of the same skeleton; a vertex
// animation of a quad with one tag "tag_top".
SklModel ChainSkeleton(int bones);
SkanAnimation ChainAnimation(int bones, int frames);
TanModel TaggedQuad(int frames);

// The files of two TIKI models, as pack members: models/test/chain.tik (a 3-bone skeletal model
// chain.skl with the animations idle, 4 frames, and walk, 8 frames, from chain_idle.skan and
// chain_walk.skan) and models/test/quad.tik (the vertex animation quad.tan, 4 frames, tag_top).
std::vector<PakMember> TikiModelFiles();
// Writes members as loose files under a directory (a game directory of a test).
void WriteLooseFiles(const std::string &dir, const std::vector<PakMember> &members);
// Writes a pack holding maps/<mapName>.bsp built from the scene, followed by `extra` members.
void WriteMapPak(const std::string &path, const std::string &mapName, const Scene &scene,
                 const std::vector<PakMember> &extra = {});

// The shader the renderer draws projected shadows with ("projectionShadow"): the batch flattened
// onto the entity's shadow plane, lifted off the ground by a polygon offset, multiplying what lies
// beneath by PROJECTION_SHADOW_DARKEN.
constexpr float PROJECTION_SHADOW_DARKEN = 0.5f;
ShaderDef ProjectionShadowShader();

}  // namespace tools::fixtures

// [Collision] Map loading: the header and lumps, the inline and box models, the entity text,
// the reuse of the server's map by the client, and every corrupted map ending in its drop error.
#include "cm_test_fixture.h"

#include "collision/collision_testing.h"
#include "core/console/console_testing.h"
#include "core/startup/com_frame.h"

#include <functional>

namespace cm_test {
namespace {

using tools::bsp::Lump;
namespace bsp = tools::bsp;
namespace fx = tools::fixtures;

// LoadBytes and LoadScene write a map under maps/<name>.bsp, load it and return the checksum the
// loader reported. The name defaults to "test" and the client flag to 0, so a test that passes
// neither makes a server load of maps/test.bsp.
class LoadTest : public CollisionTest {};

TEST_F(LoadTest, SealedRoomLoadsWithItsChecksumCountsAndTerminatedEntityText) {
    MapEditor map{fx::MapBytes(fx::SealedBoxRoom())};
    // Byte 8 of the header holds the checksum, right after the version at byte 4. A recognisable
    // value shows that the loader hands on the stored number.
    map.SetInt(8, 0x1234abcd);
    EXPECT_EQ(LoadBytes(map.bytes), 0x1234abcd);
    EXPECT_STREQ(CM_MapName(), "maps/test.bsp");
    EXPECT_EQ(CM_CountInlineModels(), map.Count(bsp::LUMP_MODELS));
    EXPECT_EQ(CM_NumLeafs(), map.Count(bsp::LUMP_LEAFS));
    std::string text = CM_GetEntityText();
    const char *lump = reinterpret_cast<const char *>(map.bytes.data() + map.LumpOffset(bsp::LUMP_ENTITIES));
    // The expected text ends at the first zero byte or at the lump's length, whichever comes
    // first, so the comparison holds whether or not the lump carries its own terminator.
    EXPECT_EQ(text, std::string(lump, strnlen(lump, size_t(map.LumpLength(bsp::LUMP_ENTITIES)))));
    EXPECT_NE(text.find("info_player_start"), std::string::npos);
    // The cvars the loader registers.
    ConsoleVar *noCurves = Cvar_Lookup("cm_noCurves");
    ASSERT_NE(noCurves, nullptr);
    EXPECT_EQ(noCurves->flags & CVF_CHEAT, CVF_CHEAT);
    ConsoleVar *clip = Cvar_Lookup("cm_playerCurveClip");
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->string, "1");
    // Comparing the masked flags with the whole mask demands both bits; a plain non-zero check
    // would pass with only one of them set.
    EXPECT_EQ(clip->flags & (CVF_SAVED | CVF_CHEAT), CVF_SAVED | CVF_CHEAT);
    EXPECT_NE(Cvar_Lookup("cm_noAreas"), nullptr);
}

TEST_F(LoadTest, EntityTextWithoutTerminatorIsTerminated) {
    MapEditor map{fx::MapBytes(fx::SealedBoxRoom())};
    // Three bytes with no zero at the end: the loader has only the lump length to tell it where
    // the text stops.
    map.ReplaceLump(bsp::LUMP_ENTITIES, {'{', ' ', '}'});
    map.bytes.push_back('X');  // a byte after the lump that must not be read as text
    LoadBytes(map.bytes);
    EXPECT_STREQ(CM_GetEntityText(), "{ }");
}

TEST_F(LoadTest, ClipHandlesNameModelsTheBoxOrFail) {
    LoadScene(fx::TwoRoomsAndDoor());
    // The count is read at run time because the first error message below contains it.
    int models = CM_CountInlineModels();
    ASSERT_GE(models, 2);
    EXPECT_EQ(CM_ClipHandleToModel(BOX_MODEL_HANDLE), &boxModel);
    EXPECT_EQ(CM_ClipHandleToModel(1), &cm.cmodels[1]);
    // Bad handles give two messages. One from the model count up to 383, other than the box's,
    // gives the long form with the count and the limit, as 200 does here; a negative one or one
    // from 384 up gives the short form, as -1 and 400 do.
    EXPECT_EQ(ErrorOf([] { CM_ClipHandleToModel(200); }),
              "CM_ClipHandleToModel: bad handle " + std::to_string(models) + " < 200 < 384");
    EXPECT_EQ(ErrorOf([] { CM_ClipHandleToModel(-1); }), "CM_ClipHandleToModel: bad handle -1");
    EXPECT_EQ(ErrorOf([] { CM_ClipHandleToModel(400); }), "CM_ClipHandleToModel: bad handle 400");
    EXPECT_EQ(CM_InlineModel(1), 1);
    EXPECT_EQ(ErrorOf([] { CM_InlineModel(-1); }), "CM_InlineModel: bad number");
    // Valid numbers run from 0 to models - 1, so the count itself is the first one refused. The
    // leaf check on CM_NumLeafs() below probes the same edge.
    EXPECT_EQ(ErrorOf([&] { CM_InlineModel(models); }), "CM_InlineModel: bad number");
    EXPECT_EQ(ErrorOf([] { CM_LeafCluster(-1); }), "CM_LeafCluster: bad number");
    EXPECT_EQ(ErrorOf([] { CM_LeafArea(CM_NumLeafs()); }), "CM_LeafArea: bad number");

    // The door's bounds come widened by one unit; the box model keeps no bounds of its own.
    vec3_t mins, maxs;
    // Model 0 is the world and model 1 the door. The door spans x 256 to 272 and z 0 to 96, so one
    // unit on each side gives 255, 273, -1 and 97.
    CM_InlineModelBounds(1, mins, maxs);
    EXPECT_FLOAT_EQ(mins[0], 255);
    EXPECT_FLOAT_EQ(maxs[0], 273);
    EXPECT_FLOAT_EQ(mins[2], -1);
    EXPECT_FLOAT_EQ(maxs[2], 97);
    vec3_t bmins = {-8, -8, -8}, bmaxs = {8, 8, 8};
    EXPECT_EQ(CM_BoxModelForBounds(bmins, bmaxs, CONTENTS_SOLID), BOX_MODEL_HANDLE);
    // The box was just set up with a maximum of 8, yet the bounds query reports 0. Code that needs
    // the size of a box model must keep the mins and maxs it passed in.
    CM_InlineModelBounds(BOX_MODEL_HANDLE, mins, maxs);
    EXPECT_FLOAT_EQ(maxs[0], 0);
}

TEST_F(LoadTest, ClientLoadOfTheServersMapReusesItAndAnotherMapLoadsInFull) {
    int checksum = LoadScene(fx::SealedBoxRoom(), "room");
    int leafs = CM_NumLeafs();
    // The file is now broken: a reuse never reads it.
    WriteMap("room", {1, 2, 3});
    int again = 0;
    // The path has to equal the name stored by the server load for the reuse to happen. The
    // checksum is still written through the pointer, although the file is not opened.
    CM_LoadMap("maps/room.bsp", 1, &again);
    EXPECT_EQ(again, checksum);
    EXPECT_EQ(CM_NumLeafs(), leafs);

    // A client load of another map loads it but does not become the stored name.
    LoadBytes(fx::MapBytes(fx::TwoRoomsAndDoor()), "other", 1);
    EXPECT_STREQ(CM_MapName(), "");
    EXPECT_GE(CM_CountInlineModels(), 2);
}

TEST_F(LoadTest, AClientsOwnLoadsAreFreedByTheNextLoadAndOnDisconnect) {
    std::vector<uint8_t> bytes = fx::MapBytes(fx::TwoRoomsAndDoor());
    // The baseline is taken before the first load, so the later comparisons count only the blocks
    // that map loading adds to the static zone.
    int before = Z_PoolBlockCount(ZONE_STATIC);
    LoadBytes(bytes, "remote", 1);
    int loaded = Z_PoolBlockCount(ZONE_STATIC);
    EXPECT_GT(loaded, before);
    for (int level = 0; level < 10; level++) LoadBytes(bytes, "remote", 1);
    // Ten further loads leave the count where one load put it. A single block left behind per load
    // would show up here as ten extra.
    EXPECT_EQ(Z_PoolBlockCount(ZONE_STATIC), loaded);
    // The result tells whether a client-owned map was there to free. It is true here, and the
    // block count falls back to the baseline; for the server's map below it is false and nothing
    // is released.
    EXPECT_TRUE(CM_FreeClientMap());
    EXPECT_EQ(Z_PoolBlockCount(ZONE_STATIC), before);
    EXPECT_EQ(CM_CountInlineModels(), 0);

    // A server load is the server's to free: the client's disconnect leaves it.
    LoadBytes(bytes, "served", 0);
    loaded = Z_PoolBlockCount(ZONE_STATIC);
    // Reusing the server's map does not pass ownership to the client, which is why the following
    // CM_FreeClientMap must refuse.
    LoadBytes(bytes, "served", 1);  // reused
    EXPECT_FALSE(CM_FreeClientMap());
    EXPECT_EQ(Z_PoolBlockCount(ZONE_STATIC), loaded);
    EXPECT_STREQ(CM_MapName(), "maps/served.bsp");
}

TEST_F(LoadTest, AMapMayHaveModelsUpToTheBoxModelsHandle) {
    // Models after the world without brushes or surfaces; handle 383 stays the box's.
    for (int count : {383, 384}) {
        SCOPED_TRACE(count);
        MapEditor map{fx::MapBytes(fx::SealedBoxRoom())};
        // A model record is 40 bytes. The first is copied from the real map so that the world
        // stays valid; the zeroed rest have empty brush and surface ranges, which pass the range
        // checks.
        std::vector<uint8_t> models(size_t(40) * size_t(count), 0);
        std::memcpy(models.data(), map.bytes.data() + map.LumpOffset(bsp::LUMP_MODELS), 40);
        map.ReplaceLump(bsp::LUMP_MODELS, models);
        if (count == 384) {
            EXPECT_EQ(ErrorOf([&] { LoadBytes(map.bytes); }), "MAX_SUBMODELS exceeded");
            continue;
        }
        LoadBytes(map.bytes);
        EXPECT_EQ(CM_CountInlineModels(), 383);
        EXPECT_EQ(CM_ClipHandleToModel(382), &cm.cmodels[382]);
        vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
        // The box is requested while the model table is as full as it may get, the case in which a
        // model and the box would be confused if the limit were one higher.
        ClipHandle box = CM_BoxModelForBounds(mins, maxs, CONTENTS_SOLID);
        EXPECT_EQ(CM_ClipHandleToModel(box), &boxModel);
        // A trace through the box stops on its top.
        TraceResult tr = Trace({0, 0, 200}, {0, 0, -200}, {0, 0, 0}, {0, 0, 0}, box);
        EXPECT_LT(tr.fraction, 1.0f);
        // The box reaches up to z 8. The trace is 400 units long and covers about 192 of them, a
        // fraction near 0.48; the tolerance allows for stopping slightly short of the surface.
        EXPECT_NEAR(tr.endpos[2], 8, 0.2f);
    }
}

TEST_F(LoadTest, WithoutVisibilityEveryClusterSeesEveryOther) {
    MapEditor map{fx::MapBytes(fx::TwoRoomsAndDoor())};
    // A lump of length zero is accepted as a map without visibility, unlike a lump too short for
    // its header, which is a drop error in the corruption table below.
    map.SetLump(bsp::LUMP_VISIBILITY, 0, 0);
    LoadBytes(map.bytes);
    EXPECT_EQ(CM_GetVisData(), nullptr);
    ASSERT_GE(CM_NumClusters(), 1);
    // The row size is the cluster count rounded up to a multiple of 32: 5 clusters give (5 + 31) &
    // ~31 = 32, and 33 give 64.
    EXPECT_EQ(CM_ClusterBytes(), (CM_NumClusters() + 31) & ~31);
    const byte *row = CM_ClusterVisData(0);
    for (int i = 0; i < CM_ClusterBytes(); i++) EXPECT_EQ(row[i], 0xff);
    // This compares pointers, not contents: the first and last cluster get the very same row, so a
    // caller must not write to it.
    EXPECT_EQ(CM_ClusterVisData(CM_NumClusters() - 1), row);
}

TEST_F(LoadTest, DeveloperPrintNamesTheMapAndTheClientFlag) {
    SetCvar("developer", "1");
    // Taking the output here empties the buffer, so the search below sees only what the load
    // prints.
    TakePrinted();
    LoadScene(fx::SealedBoxRoom());
    EXPECT_NE(TakePrinted().find("CM_LoadMap( maps/test.bsp, 0 )\n"), std::string::npos);
}

TEST_F(LoadTest, NameAndFileErrors) {
    EXPECT_EQ(ErrorOf([] { CM_LoadMap("", 0, nullptr); }), "CM_LoadMap: NULL name");
    EXPECT_EQ(ErrorOf([] { CM_LoadMap(nullptr, 0, nullptr); }), "CM_LoadMap: NULL name");
    EXPECT_EQ(ErrorOf([] { CM_LoadMap("maps/none.bsp", 0, nullptr); }), "Couldn't load maps/none.bsp");
}

// One corruption of a valid map and the drop error it must end in.
struct Corruption {
    // Printed with a failed expectation, since all cases share the same assertion lines.
    const char *what;
    // Edits the map in place. It is handed a fresh copy of the valid map, so it can rely on the
    // original offsets and counts.
    std::function<void(MapEditor &)> apply;
    std::string message;  // "%s" stands for the map name
};

// Replaces the first "%s" only and returns a message without one unchanged. The name filled in has
// to match the one LoadError loads the map under.
std::string Named(const std::string &message) {
    std::string out = message;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, "maps/bad.bsp");
    return out;
}

TEST_F(LoadTest, EveryCorruptedMapEndsInItsDropError) {
    // Each case should trip only the check it names, because the loader stops at its first error
    // and the text is compared in full. Field takes a lump, a record index and a byte offset in
    // that record. Many values sit just past the valid range: a negative node child c means leaf
    // -1 - c, so with 5 leafs -1 to -5 are valid and -6, which is -1 - count, is the first bad
    // one. The leaf surface case sets first to the count and the length to 1, ending one past the
    // lump.
    const std::vector<Corruption> cases = {
        {"version", [](MapEditor &m) { m.SetInt(4, 46); },
         "CM_LoadMap: %s has wrong version number (46 should be 12)"},
        {"short header", [](MapEditor &m) { m.bytes.resize(100); }, "CM_LoadMap: short header in %s"},
        {"brush lump of 100 bytes", [](MapEditor &m) { m.SetLump(bsp::LUMP_BRUSHES, m.LumpOffset(bsp::LUMP_BRUSHES), 100); },
         "CM_LoadMap: funny lump size in %s"},
        {"no shaders", [](MapEditor &m) { m.SetLump(bsp::LUMP_SHADERS, 0, 0); }, "Map with no shaders"},
        {"no planes", [](MapEditor &m) { m.SetLump(bsp::LUMP_PLANES, 0, 0); }, "Map with no planes"},
        {"no leafs", [](MapEditor &m) { m.SetLump(bsp::LUMP_LEAFS, 0, 0); }, "Map with no leafs"},
        {"no nodes", [](MapEditor &m) { m.SetLump(bsp::LUMP_NODES, 0, 0); }, "Map has no nodes"},
        {"no models", [](MapEditor &m) { m.SetLump(bsp::LUMP_MODELS, 0, 0); }, "Map with no models"},
        {"too many models",
         [](MapEditor &m) { m.ReplaceLump(bsp::LUMP_MODELS, std::vector<uint8_t>(40 * 385, 0)); },
         "MAX_SUBMODELS exceeded"},
        {"lump beyond the file", [](MapEditor &m) { m.SetLump(bsp::LUMP_PLANES, int(m.bytes.size()) - 8, 16); },
         "CM_LoadMap: lump outside the file in %s"},
        {"negative lump offset", [](MapEditor &m) { m.SetLump(bsp::LUMP_NODES, -36, 36); },
         "CM_LoadMap: lump outside the file in %s"},
        {"negative lump length", [](MapEditor &m) { m.SetLump(bsp::LUMP_ENTITIES, 0, -5); },
         "CM_LoadMap: lump outside the file in %s"},
        {"node plane", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_NODES, 0, 0), m.Count(bsp::LUMP_PLANES)); },
         "CM_LoadMap: bad node plane number in %s"},
        {"negative node plane", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_NODES, 0, 0), -1); },
         "CM_LoadMap: bad node plane number in %s"},
        {"side plane", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_BRUSHSIDES, 3, 0), 1 << 30); },
         "CM_LoadMap: bad brush side plane number in %s"},
        {"side shader", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_BRUSHSIDES, 0, 4), 99); },
         "CMod_LoadBrushSides: bad shaderNum: 99"},
        {"brush shader", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_BRUSHES, 0, 8), -2); },
         "CMod_LoadBrushes: bad shaderNum: -2"},
        {"node child past the nodes", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_NODES, 0, 4), m.Count(bsp::LUMP_NODES)); },
         "CM_LoadMap: bad node child in %s"},
        {"node child past the leafs",
         [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_NODES, 0, 8), -1 - m.Count(bsp::LUMP_LEAFS)); },
         "CM_LoadMap: bad node child in %s"},
        {"node child far past the leafs", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_NODES, 0, 8), INT32_MIN); },
         "CM_LoadMap: bad node child in %s"},
        {"node loop to the root", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_NODES, m.Count(bsp::LUMP_NODES) - 1, 4), 0); },
         "CM_LoadMap: node tree has a cycle in %s"},
        {"node to itself", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_NODES, 0, 8), 0); },
         "CM_LoadMap: node tree has a cycle in %s"},
        {"node tree deeper than the walks go",
         [](MapEditor &m) {
             // A chain of 3000 nodes, each with leaf 0 behind it.
             std::vector<uint8_t> chain(36 * 3000, 0);
             for (int i = 0; i < 3000; i++) {
                 // Each node leads to the next, and the last one, 2999, has leaf 0 on both sides.
                 // The children are all in range and none points back, so neither the child check
                 // nor the cycle check fires before the depth check.
                 int32_t front = i + 1 < 3000 ? i + 1 : -1, back = -1;
                 // Node records are 36 bytes with the children at bytes 4 and 8. The plane number
                 // at byte 0 stays 0, which is a valid plane.
                 std::memcpy(chain.data() + 36 * i + 4, &front, 4);
                 std::memcpy(chain.data() + 36 * i + 8, &back, 4);
             }
             m.ReplaceLump(bsp::LUMP_NODES, chain);
         },
         "CM_LoadMap: node tree too deep in %s"},
        {"leaf brush range",
         [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 44), m.Count(bsp::LUMP_LEAFBRUSHES) + 1); },
         "CM_LoadMap: bad leaf brush range in %s"},
        {"leaf brush negative first", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 1, 40), -1); },
         "CM_LoadMap: bad leaf brush range in %s"},
        {"leaf surface range",
         [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 32), m.Count(bsp::LUMP_LEAFSURFACES)); m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 36), 1); },
         "CM_LoadMap: bad leaf surface range in %s"},
        {"leaf brush value", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFBRUSHES, 0, 0), m.Count(bsp::LUMP_BRUSHES)); },
         "CM_LoadMap: bad leaf brush in %s"},
        {"leaf surface value", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFSURFACES, 0, 0), -7); },
         "CM_LoadMap: bad leaf surface in %s"},
        {"brush sides past the lump", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_BRUSHES, 0, 4), m.Count(bsp::LUMP_BRUSHSIDES) + 1); },
         "CM_LoadMap: bad brush side range in %s"},
        {"brush of three sides", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_BRUSHES, 0, 4), 3); },
         "CM_LoadMap: brush with fewer than six sides in %s"},
        {"model brushes", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_MODELS, 1, 36), m.Count(bsp::LUMP_BRUSHES)); },
         "CM_LoadMap: bad model brush range in %s"},
        {"model surfaces", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_MODELS, 1, 24), m.Count(bsp::LUMP_SURFACES)); m.SetInt(m.Field(bsp::LUMP_MODELS, 1, 28), 1); },
         "CM_LoadMap: bad model surface range in %s"},
        {"leaf cluster below -1", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 0), -5); },
         "CM_LoadMap: bad leaf cluster in %s"},
        {"leaf cluster past the leaf count", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 0), 0x7fffffff); },
         "CM_LoadMap: bad leaf cluster in %s"},
        {"more than 256 areas", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 4), 256); },
         "CM_LoadMap: more than 256 areas in %s"},
        {"leaf area at the top of the range", [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 4), 0x7fffffff); },
         "CM_LoadMap: more than 256 areas in %s"},
        {"visibility rows past the lump", [](MapEditor &m) { m.SetInt(size_t(m.LumpOffset(bsp::LUMP_VISIBILITY)), 1000); },
         "CM_LoadMap: bad visibility lump in %s"},
        {"visibility row too short", [](MapEditor &m) { m.SetInt(size_t(m.LumpOffset(bsp::LUMP_VISIBILITY)) + 4, 0); },
         "CM_LoadMap: bad visibility lump in %s"},
        {"visibility lump shorter than its header", [](MapEditor &m) { m.SetLump(bsp::LUMP_VISIBILITY, m.LumpOffset(bsp::LUMP_VISIBILITY), 5); },
         "CM_LoadMap: bad visibility lump in %s"},
        {"leaf cluster past the visibility",
         [](MapEditor &m) { m.SetInt(m.Field(bsp::LUMP_LEAFS, 0, 0), m.Int(size_t(m.LumpOffset(bsp::LUMP_VISIBILITY)))); },
         "CM_LoadMap: leaf cluster beyond the visibility clusters in %s"},
    };
    const std::vector<uint8_t> good = fx::MapBytes(fx::TwoRoomsAndDoor());
    for (const Corruption &c : cases) {
        // A new copy per case keeps one corruption from leaking into the next.
        MapEditor map{good};
        c.apply(map);
        // LoadError returns the text of the drop error. The whole string must match, including the
        // map name.
        EXPECT_EQ(LoadError(map.bytes), Named(c.message)) << c.what;
        // Nothing of a failed load stays reachable.
        EXPECT_EQ(CM_NumLeafs(), 0) << c.what;
        // The drop leaves the load halfway through, so static blocks it had allocated are released
        // here and do not pile up over the cases.
        Z_FreeStatic();
    }
}

// Patch records of a corrupted map: the first patch surface of the room with the arch.
struct PatchCorruption {
    const char *what;
    // The second argument is the index of the patch surface to damage.
    std::function<void(MapEditor &, int)> apply;
    // May be just the beginning of the error, because some generator messages go on with the
    // offending values.
    std::string message;
};

TEST_F(LoadTest, CorruptedPatchSurfacesEndInTheirDropErrors) {
    const std::vector<uint8_t> good = fx::MapBytes(fx::RoomWithPatch());
    MapEditor probe{good};
    int patch = -1;
    // The surface type is at byte 8 of the record. The loop does not stop at a match, so with
    // several patches the last one is used; -1 remains if there is none, and the assertion below
    // then ends the test.
    for (int i = 0; i < probe.Count(bsp::LUMP_SURFACES); i++)
        if (probe.Int(probe.Field(bsp::LUMP_SURFACES, i, 8)) == bsp::MST_PATCH) patch = i;
    ASSERT_GE(patch, 0);
    // Width and height are at bytes 96 and 100. 33 x 33 is 1089 points, over the limit. 65537 x
    // 65537 does not fit in an int and must still count as too many. -3 x -3 is 9, small enough to
    // pass a limit on the product, so the generator has to refuse the signs itself. Starting two
    // vertices before the end of the lump leaves too few for even a 3 x 3 patch.
    const std::vector<PatchCorruption> cases = {
        {"too many points", [](MapEditor &m, int s) { m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 96), 33); m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 100), 33); },
         "ParseMesh: MAX_PATCH_VERTS"},
        {"size overflowing int", [](MapEditor &m, int s) { m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 96), 65537); m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 100), 65537); },
         "ParseMesh: MAX_PATCH_VERTS"},
        {"negative sizes", [](MapEditor &m, int s) { m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 96), -3); m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 100), -3); },
         "CM_GeneratePatchFacets: bad parameters"},
        {"even width", [](MapEditor &m, int s) { m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 96), 4); m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 100), 3); },
         "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
        {"vertices past the lump", [](MapEditor &m, int s) { m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 12), m.Count(bsp::LUMP_DRAWVERTS) - 2); },
         "CM_LoadMap: bad patch vertex range in %s"},
        {"shader number", [](MapEditor &m, int s) { m.SetInt(m.Field(bsp::LUMP_SURFACES, s, 0), 1000); },
         "CM_LoadMap: bad surface shader number in %s"},
    };
    for (const PatchCorruption &c : cases) {
        MapEditor map{good};
        c.apply(map, patch);
        std::string error = LoadError(map.bytes);
        // Only as many characters as the expected message has are compared, which lets the
        // generator append its details. A load that raises nothing yields a shorter string and
        // still fails.
        EXPECT_EQ(error.substr(0, Named(c.message).size()), Named(c.message)) << c.what;
        Z_FreeStatic();
    }
}

TEST_F(LoadTest, EachLumpRefreshesTheLoadingScreen) {
    // The callback below captures nothing, so the counter it changes must be static. Being static
    // it also outlives the test body, hence the separate reset to zero, which keeps a repeated run
    // correct.
    static int refreshes;
    refreshes = 0;
    clientSeam.RefreshLoadingScreen = [] { refreshes++; };
    LoadScene(fx::SealedBoxRoom());
    // The hook is removed before the check, so later loads in the same process no longer reach
    // this counter.
    ClientSeam_Reset();
    // The count is exact: a loading step that is added, dropped or no longer refreshes the screen
    // changes it, and this number has to follow.
    EXPECT_EQ(refreshes, 12);
}

}  // namespace
}  // namespace cm_test

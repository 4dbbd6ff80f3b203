// World map loading against the recording driver: builder maps load with the builder's counts,
// every corrupted copy ends in its drop error, the lighting colour shift, lightmaps, visibility,
// the light grid, sphere lights, the model table's inline models and the registration start.
#include "renderer/renderer_testing.h"
#include "tests/renderer/world_test_env.h"

#include <climits>
#include <functional>

using namespace world_test;
namespace bsp = tools::bsp;

namespace {

// The fixtures are built and loaded one by one. The expected numbers come from the MapStats that
// MapBytes fills while it builds the same bytes, so a changed fixture needs no edit here.
TEST_F(WorldLoadTest, FixturesLoadWithTheBuildersCounts) {
    struct Case {
        const char *name;
        tools::Scene scene;
    } cases[] = {
        {"sealed room", tools::fixtures::SealedBoxRoom()},
        {"door", tools::fixtures::TwoRoomsAndDoor()},
        {"patch", tools::fixtures::RoomWithPatch()},
        {"full", FullScene()},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        tools::MapStats stats;
        std::vector<uint8_t> bytes = tools::fixtures::MapBytes(c.scene, &stats);
        // Tallies word 2, the type, of each 108-byte record in lump 3. The type indexes the array
        // directly, so it has to be 0 to 4. The counts then make up the exact summary line that
        // the load must print.
        int types[5] = {};
        for (int i = 0; i < Count(bytes, 3, 108); i++)
            types[GetInt(bytes, At(bytes, 3, 108, i, 2))]++;
        std::string printed;
        ASSERT_EQ(Load(bytes, &printed), "");
        char expected[128];
        std::snprintf(expected, sizeof(expected), "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", types[1],
                      types[2], types[3], types[4]);
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
        ASSERT_EQ(tr_world, &worldRecord);
        EXPECT_EQ(tr_world->numSurfaces, stats.surfaces);
        EXPECT_EQ(tr_world->numDecisionNodes, stats.nodes);
        // Decision nodes and leaves share one array with the decision nodes first, so leaf n is
        // nodes[numDecisionNodes + n].
        EXPECT_EQ(tr_world->numNodes, stats.nodes + stats.leaves);
        EXPECT_EQ(tr_world->numClusters, stats.clusters);
        // Slot 0 means no fog. Surfaces hold the map's fog number plus one, so -1 in the map
        // becomes 0 and fog 0 becomes 1.
        EXPECT_EQ(tr_world->numFogs, stats.fogs + 1);
        EXPECT_EQ(tr_world->numBModels, stats.models);
        EXPECT_EQ(tr_world->numSphereLights, stats.lights);
        EXPECT_EQ(numWorldLightmaps, stats.lightmaps);
        EXPECT_EQ(tr_world->numPlanes, stats.planes);
        EXPECT_STREQ(tr_world->baseName, "t");
        EXPECT_STREQ(worldBaseName, "t");
        EXPECT_NE(tr_world->vis, nullptr);
        EXPECT_NE(tr_world->lightGridData, nullptr);
        // The load enters the brush models in the model table as "*0", "*1" and so on. Registering
        // such a name finds that entry, and handle 0 belongs to the bad model, so success means a
        // positive handle.
        for (int m = 0; m < stats.models; m++) {
            char name[16];
            std::snprintf(name, sizeof(name), "*%d", m);
            int handle = re->RegisterModel(name);
            ASSERT_GT(handle, 0) << name;
            EXPECT_EQ(R_GetModelByHandle(handle)->type, MODEL_BRUSH);
            EXPECT_EQ(R_GetModelByHandle(handle)->bmodel, &tr_world->bmodels[m]);
        }
        // The tree holds together: every child's parent is its node, every leaf's surfaces are
        // the world's.
        for (int i = 0; i < tr_world->numDecisionNodes; i++)
            for (WorldNode *child : tr_world->nodes[i].children)
                EXPECT_EQ(child->parent, &tr_world->nodes[i]);
        // Node 0 is the root. Its null parent is what ends a walk up the tree.
        EXPECT_EQ(tr_world->nodes[0].parent, nullptr);
    }
}

// The flag is set before Load so that the whole read runs under it. The fog and node counts show
// that data arrived, not merely that no error came back.
TEST_F(WorldLoadTest, LoadsFromAFileThatSeeksForwardsOnly) {
    forwardOnlySeeks = true;
    ASSERT_EQ(Load(FullMap()), "");
    EXPECT_EQ(tr_world->numFogs, 2);
    EXPECT_GT(tr_world->numNodes, 0);
}

// Reads the surface records straight from the map bytes and compares them with the loaded surfaces
// index by index, so the loader has to keep the map's order.
TEST_F(WorldLoadTest, SurfacesConvertByKind) {
    ASSERT_EQ(Load(FullMap()), "");
    const std::vector<uint8_t> &b = FullMap();
    for (int i = 0; i < tr_world->numSurfaces; i++) {
        int type = GetInt(b, At(b, 3, 108, i, 2));
        int fog = GetInt(b, At(b, 3, 108, i, 1));
        const WorldSurface &s = tr_world->surfaces[i];
        EXPECT_EQ(s.fogIndex, fog + 1) << i;
        // Indexed by the map's type number: type 2, a patch, must come out as SF_GRID. The kind is
        // the first thing a surface structure holds, so reading it through `data` tells which
        // structure the pointer may be cast to below.
        const int expectedKind[5] = {0, SF_FACE, SF_GRID, SF_TRIANGLES, SF_FLARE};
        EXPECT_EQ(*s.data, expectedKind[type]) << i;
        if (type == 1) {
            auto *face = reinterpret_cast<const FaceSurface *>(s.data);
            EXPECT_EQ(face->numPoints, GetInt(b, At(b, 3, 108, i, 4)));
            EXPECT_EQ(face->numIndices, GetInt(b, At(b, 3, 108, i, 6)));
            // Words 21 to 23 hold the face's normal. The plane distance has to be the dot product
            // of that normal with the face's first loaded point.
            float normal[3];
            std::memcpy(normal, &b[At(b, 3, 108, i, 21)], 12);
            EXPECT_FLOAT_EQ(face->plane.distance, Vec_Dot(face->points[0], normal));
        } else if (type == 2) {
            auto *grid = reinterpret_cast<const GridSurface *>(s.data);
            // Words 15 to 17 and 18 to 20 of a patch record are two opposite corners, and the
            // level-of-detail origin is the point halfway between them: corners at 0 and 64 give
            // 32. It comes from the record and not from the finished grid, so patches given the
            // same corners get the same origin.
            float mins[3], maxs[3];
            std::memcpy(mins, &b[At(b, 3, 108, i, 15)], 12);
            std::memcpy(maxs, &b[At(b, 3, 108, i, 18)], 12);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(grid->lodOrigin[k], 0.5f * (mins[k] + maxs[k]));
        } else if (type == 3) {
            auto *soup = reinterpret_cast<const SoupSurface *>(s.data);
            // Word 4 is the vertex count. The indexes count from the surface's own first vertex,
            // so they must stay below it.
            EXPECT_EQ(soup->numVerts, GetInt(b, At(b, 3, 108, i, 4)));
            for (int k = 0; k < soup->numIndexes; k++)
                EXPECT_LT(soup->indexes[k], soup->numVerts);
        }
    }
}

// Each corrupted copy of the full map ends its load with its own drop error.
TEST_F(WorldLoadTest, CorruptedMapsGiveTheirDropErrors) {
    using Bytes = std::vector<uint8_t>;
    // `corrupt` edits a copy of the full map. `error` need only be a part of the drop message,
    // which lets an entry leave out numbers that depend on the fixture, such as the surface's own.
    struct Case {
        const char *what;
        std::function<void(Bytes &)> corrupt;
        const char *error;
    };
    // Makes an edit that overwrites one word in the first surface of a type. The surface is looked
    // up when the edit runs, since there are no map bytes yet while the table is built. The values
    // are captured by copy because the outer call's parameters are gone by then.
    auto surfaceWord = [](int type, int word, int value) {
        return [=](Bytes &b) { SetWord(b, 3, 108, FirstSurfaceOfType(b, type), word, value); };
    };
    // Lump n has its offset at byte 12 + 8n and its length at 16 + 8n: lump 3 uses bytes 36 and
    // 40. An edit should break only the rule it is named for, because the first failed check ends
    // the load and hides later ones. In the "fog side" case, Count - 5 leaves just five sides
    // between the brush's first side and the end of lump 10.
    const Case cases[] = {
        {"version", [](Bytes &b) { PutInt(b, 4, 11); },
         "RE_LoadWorldMap: maps/t.bsp has wrong version number (11 should be 12)"},
        {"short header", [](Bytes &b) { b.resize(100); }, "LoadMap: maps/t.bsp is too short for its header"},
        {"lump past the end", [](Bytes &b) { PutInt(b, 12 + 8 * 3, static_cast<int>(b.size())); },
         "LoadMap: lump 3 lies outside maps/t.bsp"},
        {"negative lump length", [](Bytes &b) { PutInt(b, 16 + 8 * 9, -36); }, "LoadMap: lump 9 lies outside maps/t.bsp"},
        {"funny lump size", [](Bytes &b) { PutInt(b, 16 + 8 * 1, LumpLen(b, 1) - 4); },
         "LoadMap: funny lump size in maps/t.bsp"},
        {"unterminated shader name", [](Bytes &b) { std::memset(&b[At(b, 0, 76, 0, 0)], 'a', 64); },
         "LoadMap: shader 0 has an unterminated name in maps/t.bsp"},
        {"shader number", surfaceWord(1, 0, 999), "ShaderForShaderNum: bad num 999"},
        {"surface type", surfaceWord(1, 2, 7), "Bad surfaceType"},
        {"fog number", surfaceWord(1, 1, 5), "names fog 5 of 1 in maps/t.bsp"},
        {"face vertices", surfaceWord(1, 3, 1 << 30), "has vertices out of range"},
        {"face index range", surfaceWord(1, 6, 1 << 30), "has indexes out of range"},
        {"face index", [](Bytes &b) {
             // Word 5 gives the face's first index and word 4 its vertex count. Writing the count
             // itself tests the smallest bad value: with 4 vertices the indexes 0 to 3 are allowed
             // and 4 is not.
             int s = FirstSurfaceOfType(b, 1);
             PutInt(b, At(b, 5, 4, GetInt(b, At(b, 3, 108, s, 5)), 0), GetInt(b, At(b, 3, 108, s, 4)));
         }, "has a bad index"},
        {"soup index", [](Bytes &b) {
             // The face case above tests the upper end of the range; -1 tests the lower end.
             int s = FirstSurfaceOfType(b, 3);
             PutInt(b, At(b, 5, 4, GetInt(b, At(b, 3, 108, s, 5)), 0), -1);
         }, "Bad index in triangle surface"},
        {"patch vertices", surfaceWord(2, 3, -5), "has vertices out of range"},
        {"leaf surface entry", [](Bytes &b) { SetWord(b, 7, 4, 0, 0, Count(b, 3, 108)); }, "names surface"},
        {"leaf surface range", [](Bytes &b) { SetWord(b, 8, 48, 0, 8, Count(b, 7, 4)); SetWord(b, 8, 48, 0, 9, 1); },
         "LoadMap: leaf 0 has leaf surfaces out of range in maps/t.bsp"},
        {"node plane", [](Bytes &b) { SetWord(b, 9, 36, 0, 0, Count(b, 1, 16)); }, "LoadMap: a node names plane"},
        {"node child out of range", [](Bytes &b) { SetWord(b, 9, 36, 0, 1, Count(b, 9, 36)); },
         "LoadMap: node 0 has a bad child"},
        // A leaf number so far down that working out its index would overflow.
        {"node child below every leaf", [](Bytes &b) { SetWord(b, 9, 36, 0, 1, INT_MIN); },
         "LoadMap: node 0 has a bad child -2147483648"},
        {"node child loops to the root", [](Bytes &b) { SetWord(b, 9, 36, Count(b, 9, 36) - 1, 2, 0); },
         "has a bad child 0"},
        {"node child shared", [](Bytes &b) {
             // The last node gets the root's first child as its own, so that child would have two
             // parents. A node stores a single parent, so the loader must refuse this even though
             // the child number itself is in range.
             int n = Count(b, 9, 36);
             SetWord(b, 9, 36, n - 1, 1, GetInt(b, At(b, 9, 36, 0, 1)));
         }, "has a bad child"},
        {"leaf area", [](Bytes &b) { SetWord(b, 8, 48, 1, 1, 256); }, "LoadMap: leaf 1 has a bad area 256"},
        {"leaf cluster at the largest number", [](Bytes &b) { SetWord(b, 8, 48, 1, 0, INT_MAX); },
         "LoadMap: leaf 1 has a bad cluster 2147483647"},
        {"leaf cluster past the rows", [](Bytes &b) { SetWord(b, 8, 48, 1, 0, GetInt(b, At(b, 15, 4, 0, 0))); },
         "names cluster"},
        {"fog brush", [](Bytes &b) { SetWord(b, 12, 72, 0, 16, Count(b, 11, 12)); }, "fog brushNumber out of range"},
        {"fog brush negative", [](Bytes &b) { SetWord(b, 12, 72, 0, 16, -1); }, "fog brushNumber out of range"},
        {"fog side", [](Bytes &b) { SetWord(b, 11, 12, GetInt(b, At(b, 12, 72, 0, 16)), 0, Count(b, 10, 8) - 5); },
         "fog brush sideNumber out of range"},
        {"fog side plane", [](Bytes &b) {
             // Follows the chain from the fog to its brush (word 16) and from the brush to its
             // first side (word 0), then breaks that side's plane number.
             SetWord(b, 10, 8, GetInt(b, At(b, 11, 12, GetInt(b, At(b, 12, 72, 0, 16)), 0)), 0, -3);
         }, "LoadMap: a fog side names plane -3"},
        {"fog visible side", [](Bytes &b) { SetWord(b, 12, 72, 0, 17, 1000); }, "has a bad visible side 1000"},
        {"unterminated fog name", [](Bytes &b) { std::memset(&b[At(b, 12, 72, 0, 0)], 'f', 64); },
         "LoadMap: fog 0 has an unterminated shader name"},
        {"model surfaces", [](Bytes &b) { SetWord(b, 13, 40, 1, 7, Count(b, 3, 108)); },
         "LoadMap: model 1 has surfaces out of range in maps/t.bsp"},
        {"visibility rows past the lump", [](Bytes &b) { SetWord(b, 15, 4, 0, 1, 1 << 20); },
         "LoadMap: the visibility of maps/t.bsp does not fit its lump"},
        {"visibility rows too short for the clusters", [](Bytes &b) {
             // Word 0 of the lump is the number of clusters and word 1 the bytes in a row, with
             // one bit for each cluster. A row of 4 bytes serves 32 clusters, so this writes 33,
             // one more than fits.
             SetWord(b, 15, 4, 0, 0, 8 * GetInt(b, At(b, 15, 4, 0, 1)) + 1);
         }, "does not fit its lump"},
        {"sphere light leaf", [](Bytes &b) { SetWord(b, 17, 56, 0, 7, Count(b, 8, 48)); },
         "LoadMap: sphere light 0 names leaf"},
        {"sphere light lump size", [](Bytes &b) { PutInt(b, 16 + 8 * 17, LumpLen(b, 17) - 4); },
         "LoadMap: funny lump size in spherelight data for maps/t.bsp\n"},
        {"sphere light vis size", [](Bytes &b) { PutInt(b, 16 + 8 * 18, LumpLen(b, 18) - 2); },
         "LoadMap: funny lump size in spherelight vis data for maps/t.bsp\n"},
        {"sphere light list entry", [](Bytes &b) {
             // Empty lists consist of a lone -1, so the lump may start with several of them. They
             // are passed over to reach a real light number; overwriting a -1 would join two lists
             // instead of naming a bad light.
             for (int i = 0; i < Count(b, 18, 4); i++)
                 if (GetInt(b, At(b, 18, 4, i, 0)) != -1) {
                     SetWord(b, 18, 4, i, 0, 77);
                     return;
                 }
         }, "lists sphere light 77"},
        {"sphere light lists run past the lump", [](Bytes &b) {
             // The last -1 becomes light 0, a number that is fine in itself. The final leaf's list
             // then has no end inside the lump, and only the lump's length can stop the reading.
             SetWord(b, 18, 4, Count(b, 18, 4) - 1, 0, 0);
         }, "LoadMap: the sphere-light lists of maps/t.bsp run past their lump"},
    };
    // Each case takes a fresh copy, so damage does not add up. After a drop tr_world has to be
    // null, so that no half-built world is left for later calls.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = FullMap();
        c.corrupt(bytes);
        std::string error = Load(bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
        EXPECT_EQ(tr_world, nullptr);
    }
    // A missing map.
    try {
        // Calls the renderer directly, so the drop arrives here as a RendererError. The failure
        // line is reached only if the call returns.
        re->LoadWorldMap("maps/none.bsp");
        ADD_FAILURE() << "loaded a missing map";
    } catch (const RendererError &e) {
        EXPECT_EQ(e.message, "RE_LoadWorldMap: maps/none.bsp not found");
    }
}

// 1532 is the largest count that loads and 1533 the smallest that is refused, so the pair pins the
// limit from both sides.
TEST_F(WorldLoadTest, SphereLightLimits) {
    const std::vector<uint8_t> &base = FullMap();
    for (int count : {1532, 1533}) {
        SCOPED_TRACE(count);
        // The sphere-light lump grows at the end of the file; its visibility holds lone -1s.
        std::vector<uint8_t> b = base;
        // The loader checks the leaf number of each light, so the copies need a leaf that exists.
        // The other fields stay zero.
        bsp::SphereLight light{};
        light.leaf = 1;
        // The offset must be written before the lights are appended, while b.size() is still the
        // place where the new lump will start. At 56 bytes a light, 1532 lights take 85792 bytes.
        PutInt(b, 12 + 8 * 17, static_cast<int>(b.size()));
        PutInt(b, 16 + 8 * 17, count * 56);
        for (int i = 0; i < count; i++)
            b.insert(b.end(), reinterpret_cast<uint8_t *>(&light), reinterpret_cast<uint8_t *>(&light) + 56);
        // The lists are stored one per leaf, so one -1 for each leaf is a complete set of empty
        // lists that ends exactly with the lump. That is why the accepted load must show no lights
        // on any node.
        int leaves = Count(b, 8, 48);
        PutInt(b, 12 + 8 * 18, static_cast<int>(b.size()));
        PutInt(b, 16 + 8 * 18, leaves * 4);
        for (int i = 0; i < leaves; i++) {
            int32_t end = -1;
            b.insert(b.end(), reinterpret_cast<uint8_t *>(&end), reinterpret_cast<uint8_t *>(&end) + 4);
        }
        std::string error = Load(b);
        if (count == 1532) {
            ASSERT_EQ(error, "");
            EXPECT_EQ(tr_world->numSphereLights, 1532);
            for (int i = 0; i < tr_world->numNodes; i++)
                EXPECT_EQ(tr_world->nodes[i].numLights, 0);
        } else {
            EXPECT_EQ(error, "LoadMap: Too many spherelights on map maps/t.bsp, limit is 1532\n");
        }
    }
}

TEST_F(WorldLoadTest, SphereLightListsReachTheirLeaves) {
    ASSERT_EQ(Load(FullMap()), "");
    const std::vector<uint8_t> &b = FullMap();
    // The lists follow one another in leaf order with no lengths or offsets, so pos runs on across
    // leaves and must not be reset. Entries 0 2 -1 -1 1 -1 give leaf 0 two lights, leaf 1 none and
    // leaf 2 one. The loop condition has already stepped past the -1 when it ends.
    int pos = 0, lit = 0;
    for (int leaf = 0; leaf < Count(b, 8, 48); leaf++) {
        const WorldNode &node = tr_world->nodes[tr_world->numDecisionNodes + leaf];
        int k = 0;
        for (int n; (n = GetInt(b, At(b, 18, 4, pos++, 0))) != -1; k++) {
            // Has to be an ASSERT: k indexes node.lights on the next line, and going on after a
            // failure would read past the leaf's list.
            ASSERT_LT(k, node.numLights);
            EXPECT_EQ(node.lights[k], &tr_world->sphereLights[n]);
        }
        EXPECT_EQ(k, node.numLights);
        lit += k > 0;
    }
    // Without at least one lit leaf the comparisons above would pass without having compared
    // anything.
    EXPECT_GT(lit, 0);
    for (int i = 0; i < tr_world->numSphereLights; i++) {
        EXPECT_EQ(tr_world->sphereLights[i].leaf,
                  &tr_world->nodes[tr_world->numDecisionNodes + GetInt(b, At(b, 17, 56, i, 7))]);
    }
}

TEST_F(WorldLoadTest, MissingLumpsAndTheLightGridMismatch) {
    {
        std::vector<uint8_t> b = FullMap();
        // A length of 0 marks a lump as absent, whatever its offset says. These three may be
        // absent without a drop.
        PutInt(b, 16 + 8 * 15, 0);  // no visibility
        PutInt(b, 16 + 8 * 16, 0);  // no light grid
        PutInt(b, 16 + 8 * 2, 0);   // no lightmaps
        ASSERT_EQ(Load(b), "");
        EXPECT_EQ(tr_world->vis, nullptr);
        // With no visibility data the fallback row has its bits set, so clusters count as visible
        // instead of hidden.
        EXPECT_EQ(tr_world->novis[0], 0xff);
        EXPECT_EQ(tr_world->lightGridData, nullptr);
        EXPECT_EQ(numWorldLightmaps, 0);
    }
    {
        std::vector<uint8_t> b = FullMap();
        // A grid point takes 8 bytes. Unlike the lump errors that drop the load, a grid of the
        // wrong size costs only the light grid: the load succeeds, warns and leaves lightGridData
        // null.
        PutInt(b, 16 + 8 * 16, LumpLen(b, 16) - 8);  // one point short
        Set("developer", "2");
        std::string printed;
        ASSERT_EQ(Load(b, &printed), "");
        EXPECT_NE(printed.find("WARNING: light grid mismatch\n"), std::string::npos);
        EXPECT_EQ(tr_world->lightGridData, nullptr);
    }
}

TEST_F(WorldLoadTest, LightGridBoundsComeFromTheWorldModel) {
    ASSERT_EQ(Load(FullMap()), "");
    const BrushModel &world = tr_world->bmodels[0];
    const float size[3] = {192, 192, 320};
    int points = 1;
    for (int i = 0; i < 3; i++) {
        // The origin is the world's lower bound rounded up to a whole cell, and the upper bound is
        // rounded down. Both end points count, hence the + 1. For x from -16 to 400 with cells of
        // 192, the points are 0, 192 and 384: (384 - 0) / 192 + 1 = 3.
        EXPECT_FLOAT_EQ(tr_world->lightGridOrigin[i], size[i] * std::ceil(world.bounds[0][i] / size[i]));
        int bounds = static_cast<int>((size[i] * std::floor(world.bounds[1][i] / size[i]) - tr_world->lightGridOrigin[i]) /
                                      size[i]) + 1;
        EXPECT_EQ(tr_world->lightGridBounds[i], bounds);
        points *= bounds;
    }
    // The lump has to hold exactly 8 bytes for each point, or the loader would treat it as a
    // mismatch and drop the grid.
    EXPECT_EQ(points * 8, LumpLen(FullMap(), 16));
}

TEST_F(WorldLoadTest, ColorShiftOfLightingBytes) {
    // The colour bytes are shifted left by mapBits - displayBits, and the fourth byte passes
    // through unchanged. When a result exceeds 255, all three are scaled down together to keep the
    // hue: 100, 50, 25 shifted by 2 give 400, 200, 100, and times 255 / 400 that is 255, 127, 63
    // with fractions cut. A negative difference shifts right, so 51 becomes 25.
    struct Case {
        int mapBits, displayBits;
        uint8_t in[4], out[4];
    } cases[] = {
        {2, 0, {10, 20, 30, 7}, {40, 80, 120, 7}},
        {2, 0, {100, 50, 25, 255}, {255, 127, 63, 255}},  // the largest result becomes 255
        {2, 1, {100, 50, 25, 9}, {200, 100, 50, 9}},
        {2, 2, {100, 50, 25, 1}, {100, 50, 25, 1}},
        {1, 2, {100, 51, 25, 1}, {50, 25, 12, 1}},        // the display brighter: a shift right
        {0, 0, {255, 255, 255, 0}, {255, 255, 255, 0}},
    };
    // The shift lives in the global renderer state and has to be put back for later tests. The
    // loop uses EXPECT only, since a failed ASSERT would return before the restore.
    int saved = tr.overbrightShift;
    for (const Case &c : cases) {
        Set("r_mapOverBrightBits", std::to_string(c.mapBits).c_str());
        tr.overbrightShift = c.displayBits;
        uint8_t out[4];
        R_ColorShiftLightingBytes(c.in, out);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(out[k], c.out[k]) << c.mapBits << "-" << c.displayBits << " byte " << k;
    }
    tr.overbrightShift = saved;
}

TEST_F(WorldLoadTest, LightmapsAreMadeUnlessVertexLit) {
    tools::MapStats stats;
    std::vector<uint8_t> bytes = tools::fixtures::MapBytes(tools::fixtures::SealedBoxRoom(), &stats);
    ASSERT_GT(stats.lightmaps, 0);
    ASSERT_EQ(Load(bytes), "");
    ASSERT_EQ(numWorldLightmaps, stats.lightmaps);
    EXPECT_STREQ(worldLightmaps[0]->name, "*lightmap0");
    EXPECT_EQ(worldLightmaps[0]->wrapMode, IMG_GL_CLAMP);
    EXPECT_EQ(worldLightmaps[0]->mipmap, 0);

    Set("r_lightmap", "2");
    std::string printed;
    ASSERT_EQ(Load(bytes, &printed), "");
    EXPECT_NE(printed.find("Brightest lightmap value: "), std::string::npos) << printed;
    Set("r_lightmap", "0");

    // The lump is still there, but vertex lighting makes no images from it.
    Set("r_vertexLight", "1");
    ASSERT_EQ(Load(bytes), "");
    EXPECT_EQ(numWorldLightmaps, 0);
}

// A map may hold more than 256 lightmaps: every one becomes an image its surfaces can name.
TEST_F(WorldLoadTest, MapsWithMoreThan256LightmapsKeepThemAll) {
    std::vector<uint8_t> b = FullMap();
    // A page is 128 by 128 texels of 3 bytes, 49152 bytes in all. The checks at 255 and 256
    // straddle the point where a number kept in one byte would wrap. The grey levels wrap there
    // too, page 256 being as black as page 0, so they cannot tell the pages apart.
    const int lumpBytes = 128 * 128 * 3, count = 300;
    // The lightmap lump moves to the end of the file, each page one grey level.
    PutInt(b, 12 + 8 * bsp::LUMP_LIGHTMAPS, static_cast<int>(b.size()));
    PutInt(b, 16 + 8 * bsp::LUMP_LIGHTMAPS, lumpBytes * count);
    for (int m = 0; m < count; m++)
        b.insert(b.end(), lumpBytes, static_cast<uint8_t>(m & 255));
    ASSERT_EQ(Load(b), "");
    ASSERT_EQ(numWorldLightmaps, count);
    EXPECT_STREQ(worldLightmaps[count - 1]->name, "*lightmap299");
    for (int m : {0, 255, 256, 299})
        EXPECT_NE(worldLightmaps[m], nullptr) << m;
}

TEST_F(WorldLoadTest, FacePointLimitAndNodraw) {
    std::vector<uint8_t> b = FullMap();
    // Face 0 grows to 65 points: its vertices run on into the next surfaces' vertices and its
    // first triangle names point 64.
    int face = FirstSurfaceOfType(b, 1);
    SetWord(b, 3, 108, face, 4, 65);
    int firstIndex = GetInt(b, At(b, 3, 108, face, 5));
    int numIndexes = GetInt(b, At(b, 3, 108, face, 6));
    // Index 64 is legal for a face of 65 points, so the index check lets it pass. Once the face is
    // cut to 64 points, numbered 0 to 63, the triangle that names point 64 has to go, which is why
    // three indexes are missing below.
    SetWord(b, 5, 4, firstIndex, 0, 64);
    std::string printed;
    ASSERT_EQ(Load(b, &printed), "");
    EXPECT_NE(printed.find("WARNING: MAX_FACE_POINTS exceeded: 65\n"), std::string::npos);
    auto *data = reinterpret_cast<const FaceSurface *>(tr_world->surfaces[face].data);
    EXPECT_EQ(data->numPoints, 64);
    EXPECT_EQ(data->numIndices, numIndexes - 3);
    EXPECT_EQ(tr_world->surfaces[face].shader, trShaders.defaultShader) << "no script or image names it";

    // "nodraw" on the shader gives faces the skip surface; on the map's record, patches too.
    RestartWithShaders(ShaderScript({{tools::fixtures::WALL_SHADER, "surfaceparm nodraw"}}));
    // Starts again from an unedited map, or the 65-point face would still be in it. Word 16 of a
    // shader record comes right after the 64-byte name and holds the flags.
    b = FullMap();
    for (int i = 0; i < Count(b, 0, 76); i++)
        if (std::strcmp(reinterpret_cast<const char *>(&b[At(b, 0, 76, i, 0)]), tools::fixtures::CURVE_SHADER) == 0)
            SetWord(b, 0, 76, i, 16, MAP_SHADER_NODRAW);
    printed.clear();
    ASSERT_EQ(Load(b, &printed), "");
    int skipped = 0;
    for (int i = 0; i < tr_world->numSurfaces; i++) {
        int type = GetInt(b, At(b, 3, 108, i, 2));
        const char *name = reinterpret_cast<const char *>(&b[At(b, 0, 76, GetInt(b, At(b, 3, 108, i, 0)), 0)]);
        bool wall = std::strcmp(name, tools::fixtures::WALL_SHADER) == 0;
        // Wall faces are skipped because of the script, and patches because of the flag in the
        // map's own record. Other surfaces are not checked here.
        if ((type == 1 && wall) || type == 2) {
            EXPECT_EQ(*tr_world->surfaces[i].data, SF_SKIP) << i;
            skipped++;
        }
    }
    EXPECT_GT(skipped, 0);
    EXPECT_NE(printed.find(" 1 meshes,"), std::string::npos) << "a skipped patch still counts";
}

TEST_F(WorldLoadTest, SingleShaderKeepsSkies) {
    RestartWithShaders(ShaderScript({{tools::fixtures::SKY_SHADER, "skyparms - 512 -"},
                                     {tools::fixtures::WALL_SHADER, ""}}));
    // Surfaces get their shaders during the load, so the setting must be in place before Load and
    // can go back to 0 straight after it.
    Set("r_singleShader", "1");
    tools::Scene scene = tools::fixtures::SealedBoxRoom();
    scene.AddBox({0, 0, 128}, {256, 256, 144}, tools::fixtures::SKY_SHADER);
    ASSERT_EQ(Load(tools::fixtures::MapBytes(scene)), "");
    Set("r_singleShader", "0");
    int skies = 0;
    for (int i = 0; i < tr_world->numSurfaces; i++) {
        RenderShader *shader = tr_world->surfaces[i].shader;
        // Ordinary surfaces fall back to the default shader, so whatever still has another one
        // must be a sky.
        if (shader != trShaders.defaultShader) {
            EXPECT_STREQ(shader->name, tools::fixtures::SKY_SHADER) << "the wall's script gives way";
            skies++;
        }
    }
    EXPECT_GT(skies, 0);
}

TEST_F(WorldLoadTest, PatchesOutsideTheGridLimitsAreSkipped) {
    // Each size breaks a limit. Quadratic pieces share their end points, so both sides must be odd
    // and at least 3: 4 and 1 fail. 67 is over the limit of 65. 33 by 33 is odd and below 65 both
    // ways, yet its 1089 points are refused.
    struct Case {
        int width, height;
    } cases[] = {{4, 3}, {3, 1}, {67, 3}, {33, 33}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> b = FullMap();
        int patch = FirstSurfaceOfType(b, 2);
        SetWord(b, 3, 108, patch, 24, c.width);
        SetWord(b, 3, 108, patch, 25, c.height);
        // Starting at vertex 0, with the count capped at what lump 4 holds, keeps the record's
        // vertex range valid. Otherwise the load could drop for that reason and the grid size
        // would go untested.
        SetWord(b, 3, 108, patch, 3, 0);
        SetWord(b, 3, 108, patch, 4, std::min(Count(b, 4, 44), c.width * c.height));
        std::string printed;
        ASSERT_EQ(Load(b, &printed), "");
        EXPECT_EQ(*tr_world->surfaces[patch].data, SF_SKIP);
        EXPECT_NE(printed.find("WARNING: patch "), std::string::npos);
    }
}

TEST_F(WorldLoadTest, FogsPast31AreIgnored) {
    tools::Scene scene = tools::fixtures::SealedBoxRoom();
    // The fogs are 6 wide and start 7.5 apart, so they never touch; the last one runs from x 244
    // to 250. With slot 0 taken by no fog, the 31 that are kept make numFogs 32.
    for (int i = 0; i < 33; i++) {
        float x = 4 + 7.5f * i;
        scene.fogs.push_back({{x, 8, 8}, {x + 6, 60, 60}, tools::fixtures::FOG_SHADER});
    }
    std::string printed;
    ASSERT_EQ(Load(tools::fixtures::MapBytes(scene), &printed), "");
    EXPECT_EQ(tr_world->numFogs, 32);
    EXPECT_NE(printed.find("those past 31 are ignored"), std::string::npos);
    // Surfaces inside an ignored fog must not keep its number, which would index past the end of
    // the fogs array.
    for (int i = 0; i < tr_world->numSurfaces; i++)
        EXPECT_LT(tr_world->surfaces[i].fogIndex, 32);
    // The kept fogs take their bounds from the brushes' axial sides.
    EXPECT_FLOAT_EQ(tr_world->fogs[1].bounds[0][0], 4);
    EXPECT_FLOAT_EQ(tr_world->fogs[1].bounds[1][2], 60);
    EXPECT_EQ(tr_world->fogs[1].hasSurface, 1);
    EXPECT_FLOAT_EQ(tr_world->fogs[1].surface[2], -1);
}

TEST_F(WorldLoadTest, GivenVisibilityServesOneLoad) {
    std::vector<uint8_t> rows(4096, 0x5a);
    re->SetWorldVisibility(rows.data());
    ASSERT_EQ(Load(FullMap()), "");
    // The world points at the caller's own rows and makes no copy, so they have to outlive its use
    // of them. The second load, with no new SetWorldVisibility call, goes back to lump 15, whose
    // rows start after two ints, 8 bytes in.
    EXPECT_EQ(tr_world->vis, rows.data());
    ASSERT_EQ(Load(FullMap()), "");
    EXPECT_NE(tr_world->vis, rows.data());
    const std::vector<uint8_t> &b = FullMap();
    EXPECT_EQ(std::memcmp(tr_world->vis, &b[LumpOfs(b, 15) + 8], LumpLen(b, 15) - 8), 0);
}

TEST_F(WorldLoadTest, RegistrationStartForgetsTheWorld) {
    ASSERT_EQ(Load(FullMap()), "");
    ASSERT_NE(tr_world, nullptr);
    int door = re->RegisterModel("*1");
    ASSERT_GT(door, 0);
    // The door's handle is kept across the restart on purpose: an old handle must lead to a bad
    // model and not to the previous map's door.
    re->StartRegistration(&config);
    EXPECT_EQ(tr_world, nullptr);
    EXPECT_EQ(numWorldLightmaps, 0);
    EXPECT_EQ(R_GetModelByHandle(door)->type, MODEL_BAD) << "the door's slot is cleared";
    EXPECT_STREQ(R_GetModelByHandle(0)->name, "** BAD MODEL **");
}

TEST_F(WorldLoadTest, FullModelTableStopsTheLoad) {
    // Takes up the remaining slots, with the index making each filler's name unique. The load then
    // finds no room for the map's inline models and has to drop, while RegisterModel below only
    // prints a message and returns 0.
    while (R_ModelCount() < MAX_MOD_KNOWN) {
        ModelRecord *m = R_AllocModel();
        ASSERT_NE(m, nullptr);
        std::snprintf(m->name, sizeof(m->name), "filler%d", m->index);
    }
    std::string error = Load(FullMap());
    EXPECT_EQ(error, "LoadMap: the model table is full loading maps/t.bsp");
    PrintCapture capture;
    EXPECT_EQ(re->RegisterModel("another"), 0);
    EXPECT_NE(capture.Take().find("RE_RegisterModel: R_AllocModel() failed for 'another'\n"), std::string::npos);
}

TEST_F(WorldLoadTest, ModelHandlesOutOfRangeResolveToTheBadModel) {
    ASSERT_EQ(Load(FullMap()), "");
    // -1 lies just below the valid handles and R_ModelCount() just past the last one. Handle 0 is
    // the bad model itself.
    for (int handle : {-1, 0, R_ModelCount(), 100000})
        EXPECT_EQ(R_GetModelByHandle(handle), R_GetModelByHandle(0)) << handle;
    PrintCapture capture;
    EXPECT_EQ(re->RegisterModel(""), 0);
    EXPECT_EQ(capture.Take(), "RE_RegisterModel: NULL name\n");
    EXPECT_EQ(re->RegisterModel(std::string(64, 'm').c_str()), 0);
    EXPECT_EQ(capture.Take(), "Model name exceeds MAX_KPATH\n");
    // A repeated name gives back the handle it already has.
    EXPECT_EQ(re->RegisterModel("*1"), re->RegisterModel("*1"));
}

}  // namespace

namespace {

TEST_F(WorldLoadTest, ShaderLightmapNumbersFollowTheLightingSettings) {
    // Every map shader has a script with a lightmap stage, so each surface keeps the shader made
    // for its lightmap number (the map writer names its sphere lights' flares "flareshader").
    using namespace tools::fixtures;
    const std::string lit = "{\nmap $lightmap\n}";
    RestartWithShaders(ShaderScript({{WALL_SHADER, lit}, {CURVE_SHADER, lit}, {DOOR_SHADER, lit}, {SKY_SHADER, lit},
                                     {"flareshader", lit}, {FOG_SHADER, "fogparms ( 0.5 0.5 0.5 ) 64"}}));
    const std::vector<uint8_t> &b = FullMap();
    int face = FirstSurfaceOfType(b, 1);
    // Has to be 0 or more, because the loop below uses the sign of c.face to choose between a
    // face's own lightmap number and a fixed one.
    int faceLightmap = GetInt(b, At(b, 3, 108, face, 7));
    ASSERT_GE(faceLightmap, 0);
    struct Case {
        const char *vertexLight, *fullbright;
        int face, soup, flare;
    } cases[] = {
        {"0", "0", faceLightmap, -3, -3},
        {"1", "0", -2, -2, -2},  // vertex lit, and without lightmaps loaded the white image
        {"0", "1", -2, -2, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.vertexLight) + c.fullbright);
        Set("r_vertexLight", c.vertexLight);
        Set("r_fullbright", c.fullbright);
        ASSERT_EQ(Load(b), "");
        for (int i = 0; i < Count(b, 3, 108); i++) {
            int type = GetInt(b, At(b, 3, 108, i, 2));
            if (type == 2 || *tr_world->surfaces[i].data == SF_SKIP)
                continue;
            // In the first case c.face only signals that lightmaps are in use, and each face is
            // held to its own word 7: a face on lightmap 1 expects 1, not the first face's number.
            // Negative values are expected exactly as the table gives them.
            int expected = type == 1 ? (c.face >= 0 ? GetInt(b, At(b, 3, 108, i, 7)) : c.face)
                           : type == 3 ? c.soup
                                       : c.flare;
            // Checked first because the default shader would mean the surface's script was not
            // used, and its lightmap number would prove nothing.
            ASSERT_NE(tr_world->surfaces[i].shader, trShaders.defaultShader) << i;
            EXPECT_EQ(tr_world->surfaces[i].shader->lightmapIndex, expected) << i;
        }
        // Slot 1 is the map's only fog. Its shader keeps -1 under all three settings, as fog does
        // not depend on how surfaces are lit.
        ASSERT_GT(tr_world->numFogs, 1);
        ASSERT_NE(tr_world->fogs[1].shader, nullptr);
        EXPECT_EQ(tr_world->fogs[1].shader->lightmapIndex, -1) << "the fog shader";
    }
    Set("r_vertexLight", "0");
    Set("r_fullbright", "0");
}

}  // namespace

// Map builder: the file's header, every lump's size and indexes, the brush side order, the
// visibility rows, areas, the light grid and sphere lights, and the builder's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "tools/file_util.h"
#include "tools/fixtures.h"
#include "tools/map_builder.h"
#include "tools/tool_error.h"
#include "tools/map_test_reader.h"

using maptest::MapFile;
namespace fx = tools::fixtures;

namespace {

// The values are the lump numbers in the file, from SHADERS at 0 to SPHEREVIS at 18, so the order
// must not change. Lump 19 has no name here, but the loops over 20 lumps still check it.
enum { SHADERS, PLANES, LIGHTMAPS, SURFACES, VERTS, INDEXES, LEAFBRUSHES, LEAFSURFACES, LEAFS, NODES,
       SIDES, BRUSHES, FOGS, MODELS, ENTITIES, VIS, GRID, SPHERES, SPHEREVIS };

MapFile Build(const tools::Scene &scene) { return MapFile{tools::BuildMap(scene)}; }

// The path is passed twice: once to read the text and once as the name ParseScene puts before the
// line number in its errors.
tools::Scene DemoScene() {
    const std::string path = std::string(OXIL_SOURCE_DIR) + "/demo/maps/demo1.scene";
    return tools::ParseScene(tools::ReadTextFile(path), path);
}

// Everything a loader range-checks, for any map.
void ExpectConsistent(const MapFile &m) {
    // Offset 172 is where the header ends and the earliest place a lump may start. The check is
    // fatal because the reads below need the whole header.
    ASSERT_GE(m.bytes.size(), 172u);
    EXPECT_EQ(m.Version(), 12);
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE("lump " + std::to_string(k));
        ASSERT_GE(m.LumpOffset(k), 172);
        ASSERT_LE(static_cast<size_t>(m.LumpOffset(k)) + m.LumpLength(k), m.bytes.size());
        // A record size of 0 marks a lump without fixed-size records, which has no remainder to
        // test.
        if (maptest::kRecordSize[k]) {
            EXPECT_EQ(m.LumpLength(k) % maptest::kRecordSize[k], 0);
        }
    }
    EXPECT_GT(m.Count(SHADERS), 0);
    EXPECT_GT(m.Count(PLANES), 0);
    EXPECT_GT(m.Count(NODES), 0);
    EXPECT_GT(m.Count(LEAFS), 0);
    EXPECT_GT(m.Count(MODELS), 0);
    EXPECT_LE(m.Count(MODELS), 384);
    // The entity text ends with its terminator.
    ASSERT_GT(m.LumpLength(ENTITIES), 0);
    EXPECT_EQ(m.Lump(ENTITIES)[m.LumpLength(ENTITIES) - 1], 0);

    const int planes = m.Count(PLANES), nodes = m.Count(NODES), leaves = m.Count(LEAFS), shaders = m.Count(SHADERS);
    const int brushes = m.Count(BRUSHES), sides = m.Count(SIDES), surfaces = m.Count(SURFACES);
    const int verts = m.Count(VERTS), indexes = m.Count(INDEXES), fogs = m.Count(FOGS), lightmaps = m.Count(LIGHTMAPS);
    for (int n = 0; n < nodes; ++n) {
        // The cast to unsigned tests both ends at once: an index of -1 becomes 4294967295 and
        // fails the upper bound.
        EXPECT_LT(static_cast<unsigned>(m.NodePlane(n)), static_cast<unsigned>(planes));
        for (int c = 0; c < 2; ++c) {
            // A child of 0 or more is a node number and a negative one is a leaf stored as -1 -
            // leaf: -1 is leaf 0 and -5 is leaf 4.
            int child = m.NodeChild(n, c);
            if (child >= 0) {
                EXPECT_GT(child, n) << "a child node after its parent rules out cycles";
                EXPECT_LT(child, nodes);
            } else {
                EXPECT_LT(-1 - child, leaves);
            }
        }
    }
    for (int l = 0; l < leaves; ++l) {
        // A leaf holds two ranges, first and count, into the LEAFSURFACES and LEAFBRUSHES lists.
        // Those lists in turn hold the real surface and brush numbers.
        int fs = m.Int(LEAFS, l, 32), ns = m.Int(LEAFS, l, 36), fb = m.Int(LEAFS, l, 40), nb = m.Int(LEAFS, l, 44);
        EXPECT_GE(fs, 0);
        EXPECT_LE(fs + ns, m.Count(LEAFSURFACES));
        EXPECT_GE(fb, 0);
        EXPECT_LE(fb + nb, m.Count(LEAFBRUSHES));
        EXPECT_GE(m.LeafCluster(l), -1);
        EXPECT_GE(m.LeafArea(l), -1);
        // A leaf has both a cluster and an area or neither. Other tests rely on this when they
        // take a cluster of -1 to mean outside the open space.
        EXPECT_EQ(m.LeafCluster(l) < 0, m.LeafArea(l) < 0);
    }
    // Leaves list only the world's own surfaces and brushes; the doors' belong to their models.
    for (int i = 0; i < m.Count(LEAFSURFACES); ++i) EXPECT_LT(static_cast<unsigned>(m.Int(LEAFSURFACES, i, 0)), static_cast<unsigned>(m.Int(MODELS, 0, 28)));
    // Comparing with the brush count of model 0 is enough because the world's brushes are numbered
    // from 0, ahead of those of the doors.
    for (int i = 0; i < m.Count(LEAFBRUSHES); ++i) EXPECT_LT(static_cast<unsigned>(m.Int(LEAFBRUSHES, i, 0)), static_cast<unsigned>(m.Int(MODELS, 0, 36)));
    for (int s = 0; s < sides; ++s) {
        EXPECT_LT(static_cast<unsigned>(m.Int(SIDES, s, 0)), static_cast<unsigned>(planes));
        EXPECT_LT(static_cast<unsigned>(m.Int(SIDES, s, 4)), static_cast<unsigned>(shaders));
    }
    for (int b = 0; b < brushes; ++b) {
        SCOPED_TRACE("brush " + std::to_string(b));
        int first = m.Int(BRUSHES, b, 0), count = m.Int(BRUSHES, b, 4);
        EXPECT_LT(static_cast<unsigned>(m.Int(BRUSHES, b, 8)), static_cast<unsigned>(shaders));
        ASSERT_GE(first, 0);
        // Fatal, since the loops below read six sides from first on.
        ASSERT_GE(count, 6);
        ASSERT_LE(first + count, sides);
        // The six axial sides first: -x, +x, -y, +y, -z, +z, enclosing a box.
        for (int k = 0; k < 6; ++k) {
            int plane = m.Int(SIDES, first + k, 0);
            for (int a = 0; a < 3; ++a) {
                // Side k lies on axis k / 2 and faces the positive way when k is odd: side 3 must
                // have the normal (0, 1, 0). The normals are compared exactly, without a
                // tolerance.
                float want = a == k / 2 ? (k % 2 ? 1.0f : -1.0f) : 0.0f;
                EXPECT_EQ(m.PlaneNormal(plane, a), want) << "side " << k;
            }
        }
        for (int a = 0; a < 3; ++a) {
            // A plane's distance is measured along its normal, so the negative side needs its sign
            // turned. A box from x 256 to 272 has distances -256 and 272, which give mins 256 and
            // maxs 272.
            float mins = -m.PlaneDist(m.Int(SIDES, first + 2 * a, 0)), maxs = m.PlaneDist(m.Int(SIDES, first + 2 * a + 1, 0));
            EXPECT_LT(mins, maxs);
        }
    }
    for (int s = 0; s < surfaces; ++s) {
        SCOPED_TRACE("surface " + std::to_string(s));
        const int shader = m.Int(SURFACES, s, 0), fog = m.Int(SURFACES, s, 4), type = m.Int(SURFACES, s, 8);
        const int fv = m.Int(SURFACES, s, 12), nv = m.Int(SURFACES, s, 16), fi = m.Int(SURFACES, s, 20), ni = m.Int(SURFACES, s, 24);
        const int lm = m.Int(SURFACES, s, 28);
        EXPECT_LT(static_cast<unsigned>(shader), static_cast<unsigned>(shaders));
        // -1 means no fog here, and likewise no lightmap below. Any other value must be a real
        // index.
        EXPECT_GE(fog, -1);
        EXPECT_LT(fog, fogs);
        EXPECT_GE(lm, -1);
        EXPECT_LT(lm, lightmaps);
        EXPECT_GE(type, 1);
        EXPECT_LE(type, 4);
        ASSERT_GE(fv, 0);
        ASSERT_LE(fv + nv, verts);
        ASSERT_GE(fi, 0);
        ASSERT_LE(fi + ni, indexes);
        // Indexes count from the surface's own first vertex, so they are checked against nv and
        // not against the whole vertex lump.
        for (int i = 0; i < ni; ++i) EXPECT_LT(static_cast<unsigned>(m.Int(INDEXES, fi + i, 0)), static_cast<unsigned>(nv));
        if (type == 1 || type == 3) {
            EXPECT_LE(nv, type == 1 ? 64 : 100000);
            // Fatal, because the loop below takes the indexes three at a time.
            ASSERT_EQ(ni % 3, 0);
            // Drawn faces run clockwise seen from the side their normal points to.
            for (int t = 0; t < ni; t += 3) {
                float p[3][3];
                for (int c = 0; c < 3; ++c)
                    for (int a = 0; a < 3; ++a) p[c][a] = m.Float(VERTS, fv + m.Int(INDEXES, fi + t + c, 0), 4 * a);
                float e1[3], e2[3];
                for (int a = 0; a < 3; ++a) {
                    e1[a] = p[1][a] - p[0][a];
                    e2[a] = p[2][a] - p[0][a];
                }
                // For corners (0 0 0), (0 1 0), (1 0 0), clockwise seen from above, the edge
                // product is (0, 0, -1). Its dot product with the normal (0, 0, 1) is -1, below 0
                // as required. A triangle without area gives 0 and fails too.
                float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
                float n[3];
                // A type 1 surface has a single normal in its own record at byte 84. Type 3 has
                // one per vertex at byte 28, and the triangle's first corner stands for the whole
                // triangle.
                for (int a = 0; a < 3; ++a) n[a] = type == 1 ? m.Float(SURFACES, s, 84 + 4 * a) : m.Float(VERTS, fv + m.Int(INDEXES, fi + t, 0), 28 + 4 * a);
                EXPECT_LT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0) << "triangle " << t / 3;
            }
        }
        if (type == 2) {
            int w = m.Int(SURFACES, s, 96), h = m.Int(SURFACES, s, 100);
            // The control points form a full grid of w by h. Both sides are odd because
            // neighbouring 3 x 3 pieces share their border row or column: 5 points make two
            // pieces.
            EXPECT_EQ(w * h, nv);
            EXPECT_LE(nv, 1024);
            EXPECT_EQ(w % 2, 1);
            EXPECT_EQ(h % 2, 1);
            // The patch collision generator refuses sides below 3 and of 130 or more.
            EXPECT_GE(w, 3);
            EXPECT_GE(h, 3);
            EXPECT_LT(w, 130);
            EXPECT_LT(h, 130);
        }
        // Surfaces without a lightmap are left out, as their lightmap coordinates are not used.
        // For the others the coordinates must lie strictly inside the page, not on its edge.
        if (lm >= 0) {
            for (int v = 0; v < nv; ++v) {
                for (int c = 0; c < 2; ++c) {
                    float st = m.Float(VERTS, fv + v, 20 + 4 * c);
                    EXPECT_GT(st, 0.0f);
                    EXPECT_LT(st, 1.0f);
                }
            }
        }
    }
    for (int md = 0; md < m.Count(MODELS); ++md) {
        int fs = m.Int(MODELS, md, 24), ns = m.Int(MODELS, md, 28), fb = m.Int(MODELS, md, 32), nb = m.Int(MODELS, md, 36);
        EXPECT_GE(fs, 0);
        EXPECT_LE(fs + ns, surfaces);
        EXPECT_GE(fb, 0);
        EXPECT_LE(fb + nb, brushes);
        // Bounds are three floats of mins at byte 0 and three of maxs at byte 12. Equal values
        // pass, so a flat model is allowed.
        for (int a = 0; a < 3; ++a) EXPECT_LE(m.Float(MODELS, md, 4 * a), m.Float(MODELS, md, 12 + 4 * a));
    }
    for (int f = 0; f < fogs; ++f) {
        // Fatal, because the checks below use this number to look up the brush.
        ASSERT_LT(static_cast<unsigned>(m.Int(FOGS, f, 64)), static_cast<unsigned>(brushes));
        EXPECT_GE(m.Int(FOGS, f, 68), -1);
        // The value at byte 68 is a side number within the fog's brush, or -1 for none, hence the
        // comparison with that brush's own side count.
        EXPECT_LT(m.Int(FOGS, f, 68), m.Int(BRUSHES, m.Int(FOGS, f, 64), 4));
        // The fog loader reads six axial sides from the brush's first side on.
        EXPECT_LE(m.Int(BRUSHES, m.Int(FOGS, f, 64), 0), sides - 6);
    }

    // Visibility: one symmetric row per cluster, each cluster seeing itself.
    int maxCluster = -1;
    for (int l = 0; l < leaves; ++l) maxCluster = std::max(maxCluster, m.LeafCluster(l));
    const int clusters = m.VisClusters();
    // Starting from -1 makes a map without clusters expect 0. Otherwise the highest number in use
    // must be the last cluster, so no row is left over.
    EXPECT_EQ(clusters, maxCluster + 1);
    // One bit per cluster, rounded up to whole bytes: 9 clusters need rows of 2 bytes. The lump
    // has 8 bytes ahead of the rows.
    EXPECT_EQ(m.VisRowBytes(), (clusters + 7) / 8);
    EXPECT_EQ(m.LumpLength(VIS), 8 + clusters * m.VisRowBytes());
    for (int a = 0; a < clusters; ++a) {
        EXPECT_TRUE(m.ClusterSees(a, a));
        for (int b = 0; b < clusters; ++b) EXPECT_EQ(m.ClusterSees(a, b), m.ClusterSees(b, a)) << a << " " << b;
    }

    // Light grid: the dimensions the renderer derives from the world model's bounds.
    const float cell[3] = {192, 192, 320};
    int points = 1;
    for (int a = 0; a < 3; ++a) {
        // The bounds are rounded inward to multiples of the cell. For x from -16 to 272 the origin
        // is 0 and the top is 192, which makes (192 - 0) / 192 + 1 = 2 points.
        float origin = cell[a] * std::ceil(m.Float(MODELS, 0, 4 * a) / cell[a]);
        float top = cell[a] * std::floor(m.Float(MODELS, 0, 12 + 4 * a) / cell[a]);
        points *= static_cast<int>((top - origin) / cell[a] + 1);
    }
    // A grid point takes 8 bytes. The renderer works out the dimensions by itself, so a lump of
    // another length would be read at the wrong points.
    EXPECT_EQ(m.LumpLength(GRID), points * 8);

    // Sphere lights and one list per leaf, each ended by -1.
    const int lights = m.Count(SPHERES);
    EXPECT_LE(lights, 1532);
    for (int i = 0; i < lights; ++i) EXPECT_LT(static_cast<unsigned>(m.Int(SPHERES, i, 28)), static_cast<unsigned>(leaves));
    int lists = 0;
    for (int i = 0; i < m.Count(SPHEREVIS); ++i) {
        int v = m.Int(SPHEREVIS, i, 0);
        if (v == -1) {
            ++lists;
        } else {
            EXPECT_LT(static_cast<unsigned>(v), static_cast<unsigned>(lights));
        }
    }
    // A leaf that no sphere light reaches still needs its -1. Without it the lists of the leaves
    // after it would move up by one.
    EXPECT_EQ(lists, leaves);
    ASSERT_GT(m.Count(SPHEREVIS), 0);
    EXPECT_EQ(m.Int(SPHEREVIS, m.Count(SPHEREVIS) - 1, 0), -1);
}

// A map inside a pack is read forward only: a seek before the current position fails. The
// lumps lie in lump order, so the collision loader's reading order (shaders, planes, surfaces,
// vertices, leaf brushes, leaf surfaces, leafs, nodes, brush sides, brushes, models, entities,
// visibility) and any other reading in lump order only seek forward.
void ExpectLumpsInReadingOrder(const MapFile &m) {
    // Lumps 2, 5 and 12, the lightmaps, indexes and fogs, are missing here because the reading
    // order described above does not include them.
    const int collisionOrder[] = {0, 1, 3, 4, 6, 7, 8, 9, 10, 11, 13, 14, 15};
    int at = 172;
    for (int k : collisionOrder) {
        EXPECT_GE(m.LumpOffset(k), at) << "lump " << k;
        // at moves to the end of the lump just read. A gap before the next lump is fine, while an
        // overlap or a step back fails.
        at = m.LumpOffset(k) + m.LumpLength(k);
    }
    // The second pass starts over from the header and takes in the lumps the first one left out.
    at = 172;
    for (int k = 0; k < 20; ++k) {
        EXPECT_GE(m.LumpOffset(k), at) << "lump " << k;
        at = m.LumpOffset(k) + m.LumpLength(k);
    }
}

// Holds a function and not a finished scene, so the scene is made when the test runs. A ToolError
// then fails that test instead of stopping the program while the tests are being registered.
struct NamedScene {
    const char *name;
    tools::Scene (*make)();
};

class MapConsistency : public ::testing::TestWithParam<NamedScene> {};

TEST_P(MapConsistency, EveryLumpAndIndexFitsItsFormat) { ExpectConsistent(Build(GetParam().make())); }

TEST_P(MapConsistency, LumpsLieInTheLoadersReadingOrder) { ExpectLumpsInReadingOrder(Build(GetParam().make())); }

// The names become part of the test names, so they must be unique and hold only characters that
// gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Fixtures, MapConsistency,
                         ::testing::Values(NamedScene{"SealedBoxRoom", fx::SealedBoxRoom},
                                           NamedScene{"TwoRoomsAndDoor", fx::TwoRoomsAndDoor},
                                           NamedScene{"RoomWithPatch", fx::RoomWithPatch}, NamedScene{"Demo1", DemoScene}),
                         [](const auto &info) { return std::string(info.param.name); });

// Samples the world on a grid: every point falls in a leaf whose bounds hold it, and a point
// inside a solid box brush is never in a leaf of the level's open space.
void ExpectTreeMatchesBrushes(const MapFile &m) {
    float wmin[3], wmax[3];
    for (int a = 0; a < 3; ++a) {
        wmin[a] = m.Float(MODELS, 0, 4 * a);
        wmax[a] = m.Float(MODELS, 0, 12 + 4 * a);
    }
    // Counts only the points in open space that passed the brush check. A tree that put every
    // point outside the level would otherwise pass without testing a single brush.
    int checked = 0;
    for (float x = wmin[0] + 3; x < wmax[0]; x += 23)
        for (float y = wmin[1] + 3; y < wmax[1]; y += 23)
            for (float z = wmin[2] + 3; z < wmax[2]; z += 19) {
                int leaf = m.LeafForPoint(x, y, z);
                const float p[3] = {x, y, z};
                for (int a = 0; a < 3; ++a) {
                    // Leaf bounds are integers, mins from byte 8 and maxs from byte 20. A point on
                    // the border counts as inside, and a failure here means that the planes led to
                    // a leaf whose box is somewhere else.
                    ASSERT_LE(m.Int(LEAFS, leaf, 8 + 4 * a), p[a]);
                    ASSERT_GE(m.Int(LEAFS, leaf, 20 + 4 * a), p[a]);
                }
                // A leaf without a cluster may lie in solid, so the brush check below does not
                // apply to it.
                if (m.LeafCluster(leaf) < 0) continue;
                for (int b = 0; b < m.Int(MODELS, 0, 36); ++b) {
                    // Only brushes with exactly six sides are boxes. One with more planes is
                    // smaller than its axial box, so a point inside that box could still be in the
                    // open. Bit 1 of the shader's contents word at byte 68 marks solid.
                    if (m.Int(BRUSHES, b, 4) != 6 || !(m.Int(SHADERS, m.Int(BRUSHES, b, 8), 68) & 1)) continue;
                    const int first = m.Int(BRUSHES, b, 0);
                    bool inside = true;
                    // The point is outside as soon as one axis puts it on or beyond a face. A
                    // sample exactly on a wall's surface therefore does not count as inside the
                    // brush.
                    for (int a = 0; a < 3; ++a)
                        if (p[a] <= -m.PlaneDist(m.Int(SIDES, first + 2 * a, 0)) || p[a] >= m.PlaneDist(m.Int(SIDES, first + 2 * a + 1, 0)))
                            inside = false;
                    ASSERT_FALSE(inside) << "open leaf " << leaf << " at " << x << " " << y << " " << z << " is inside brush " << b;
                }
                ++checked;
            }
    EXPECT_GT(checked, 0);
}

TEST(MapBuilder, TreeLeavesMatchTheSolidBrushes) {
    ExpectTreeMatchesBrushes(Build(fx::TwoRoomsAndDoor()));
    ExpectTreeMatchesBrushes(Build(DemoScene()));
}

TEST(MapBuilder, SealedRoomSpawnIsInOpenSpaceAndWallsInSolid) {
    MapFile m = Build(fx::SealedBoxRoom());
    int open = m.LeafForPoint(128, 128, 32);
    EXPECT_GE(m.LeafCluster(open), 0);
    // The room has no doors, so its open space is one area, numbered 0.
    EXPECT_EQ(m.LeafArea(open), 0);
    // Inside the +x wall (x 256..272): a leaf outside the level that lists the wall's brush.
    int wall = m.LeafForPoint(264, 128, 64);
    EXPECT_EQ(m.LeafCluster(wall), -1);
    bool listsWall = false;
    // Goes from the leaf's range through the LEAFBRUSHES list to the brush itself. Collision in a
    // solid leaf depends on this list, so having the right leaf is not enough.
    for (int i = 0; i < m.Int(LEAFS, wall, 44); ++i) {
        int b = m.Int(LEAFBRUSHES, m.Int(LEAFS, wall, 40) + i, 0);
        int first = m.Int(BRUSHES, b, 0);
        float minx = -m.PlaneDist(m.Int(SIDES, first, 0)), maxx = m.PlaneDist(m.Int(SIDES, first + 1, 0));
        if (minx <= 264 && maxx >= 264) listsWall = true;
    }
    EXPECT_TRUE(listsWall);
    // Only the world itself, as inline models come from doors.
    EXPECT_EQ(m.Count(MODELS), 1);
}

TEST(MapBuilder, SealedRoomFacesCoverItsInsideOnce) {
    MapFile m = Build(fx::SealedBoxRoom());
    double area = 0;
    for (int s = 0; s < m.Int(MODELS, 0, 28); ++s) {
        // Only flat faces are summed, since the expected total is that of the six flat sides.
        if (m.Int(SURFACES, s, 8) != 1) continue;
        const int fv = m.Int(SURFACES, s, 12), fi = m.Int(SURFACES, s, 20), ni = m.Int(SURFACES, s, 24);
        for (int t = 0; t < ni; t += 3) {
            float p[3][3];
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 3; ++a) p[c][a] = m.Float(VERTS, fv + m.Int(INDEXES, fi + t + c, 0), 4 * a);
            double e1[3], e2[3];
            for (int a = 0; a < 3; ++a) {
                e1[a] = p[1][a] - p[0][a];
                e2[a] = p[2][a] - p[0][a];
            }
            double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2], cz = e1[0] * e2[1] - e1[1] * e2[0];
            // Half the length of the edge product is the triangle's area. The sum is kept in
            // double so that the exact comparison at the end holds.
            area += std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
        }
        // Every face looks into the room: its plane holds the room's inside on its front.
        float n[3] = {m.Float(SURFACES, s, 84), m.Float(SURFACES, s, 88), m.Float(SURFACES, s, 92)};
        float d = n[0] * m.Float(VERTS, fv, 0) + n[1] * m.Float(VERTS, fv, 4) + n[2] * m.Float(VERTS, fv, 8);
        // (128 128 64) is the middle of the room. For the floor, with normal (0, 0, 1) and
        // distance 0, the result is 64; a face turned outward gives a negative value.
        EXPECT_GT(n[0] * 128 + n[1] * 128 + n[2] * 64 - d, 0);
    }
    // Floor and ceiling give 2 * 65536 and the four walls 4 * 32768, together 262144. A missing
    // face makes the sum smaller, and an overlap or a drawn outer side makes it larger.
    EXPECT_DOUBLE_EQ(area, 2 * 256 * 256 + 4 * 256 * 128);
}

TEST(MapBuilder, DoorIsAnInlineModelSpanningTwoAreas) {
    MapFile m = Build(fx::TwoRoomsAndDoor());
    ASSERT_EQ(m.Count(MODELS), 2);
    int left = m.LeafForPoint(128, 128, 32), right = m.LeafForPoint(400, 128, 32);
    EXPECT_NE(m.LeafArea(left), m.LeafArea(right));
    // Which room gets which number is left open; only the pair 0 and 1 is required.
    std::set<int> areas = {m.LeafArea(left), m.LeafArea(right)};
    EXPECT_EQ(areas, (std::set<int>{0, 1}));
    // The door model's box, widened by one unit as the server does, touches leaves of both areas.
    float mins[3], maxs[3];
    for (int a = 0; a < 3; ++a) {
        mins[a] = m.Float(MODELS, 1, 4 * a) - 1;
        maxs[a] = m.Float(MODELS, 1, 12 + 4 * a) + 1;
    }
    // The door fills the wall from x 256 to 272, and one unit more on either side gives 255 and
    // 273.
    EXPECT_EQ(mins[0], 255);
    EXPECT_EQ(maxs[0], 273);
    std::set<int> touched;
    // Samples x at 255.5, 264 and 272.5: just inside the left room, in the doorway and just inside
    // the right room. Without the extra unit the box would end at the door's faces and might touch
    // neither room.
    for (float x : {mins[0] + 0.5f, (mins[0] + maxs[0]) / 2, maxs[0] - 0.5f})
        touched.insert(m.LeafArea(m.LeafForPoint(x, 128, 48)));
    EXPECT_TRUE(touched.count(0) && touched.count(1));
    // The door is one brush with six drawn faces, and its entity refers to it as "*1", the model's
    // number in the lump.
    EXPECT_EQ(m.Int(MODELS, 1, 36), 1);
    EXPECT_EQ(m.Int(MODELS, 1, 28), 6);
    EXPECT_NE(m.EntityText().find("\"model\" \"*1\""), std::string::npos);
}

TEST(MapBuilder, PatchArchIsAWorldSurfaceWithItsBounds) {
    MapFile m = Build(fx::RoomWithPatch());
    int patches = 0;
    for (int s = 0; s < m.Count(SURFACES); ++s) {
        if (m.Int(SURFACES, s, 8) != 2) continue;
        ++patches;
        // The arch is a grid of 5 by 3 control points. Mins start at byte 60 and maxs at byte 72,
        // so byte 80 is the z of maxs.
        EXPECT_EQ(m.Int(SURFACES, s, 96), 5);
        EXPECT_EQ(m.Int(SURFACES, s, 100), 3);
        EXPECT_EQ(m.Float(SURFACES, s, 60), 64);   // mins x
        EXPECT_EQ(m.Float(SURFACES, s, 80), 96);   // maxs z
        // World surfaces come first in the lump, so a number below model 0's surface count means
        // that the patch belongs to the world.
        EXPECT_LT(s, m.Int(MODELS, 0, 28));
    }
    EXPECT_EQ(patches, 1);
}

TEST(MapBuilder, Demo1HasTheFeaturesOfTheLevel) {
    tools::MapStats st;
    MapFile m{tools::BuildMap(DemoScene(), &st)};
    EXPECT_GE(st.areas, 2);
    EXPECT_GT(st.invisiblePairs, 0);
    // The hall and the crypt share a wall: no cluster of one sees a cluster of the other.
    int hall = m.LeafCluster(m.LeafForPoint(128, 256, 40)), crypt = m.LeafCluster(m.LeafForPoint(256, 900, 100));
    // Fatal, since a cluster of -1 has no visibility row for ClusterSees to read.
    ASSERT_GE(hall, 0);
    ASSERT_GE(crypt, 0);
    EXPECT_FALSE(m.ClusterSees(hall, crypt));
    std::map<int, int> types;
    for (int s = 0; s < m.Count(SURFACES); ++s) ++types[m.Int(SURFACES, s, 8)];
    EXPECT_GT(types[1], 0);
    EXPECT_GT(types[2], 0);
    EXPECT_GT(types[3], 0);
    EXPECT_GT(types[4], 0);
    EXPECT_EQ(m.Count(FOGS), 1);
    EXPECT_GE(m.Count(MODELS), 2);
    EXPECT_EQ(m.Count(SPHERES), 4);
    EXPECT_GT(m.Count(LIGHTMAPS), 0);
    const std::string ents = m.EntityText();
    EXPECT_NE(ents.find("\"classname\" \"info_player_start\""), std::string::npos);
    EXPECT_NE(ents.find("models/demo/actor.tik"), std::string::npos);
    EXPECT_NE(ents.find("models/demo/banner.tik"), std::string::npos);
    // Position 2 leaves room for just two characters before the key, so worldspawn must be the
    // first entity and classname its first key.
    EXPECT_EQ(ents.find("\"classname\" \"worldspawn\""), 2u);
    // The sky shader is declared with its surface flag; some face uses it.
    bool sky = false;
    for (int s = 0; s < m.Count(SURFACES); ++s)
        if (m.Int(SHADERS, m.Int(SURFACES, s, 0), 64) & 0x4) sky = true;
    // Follows surface to shader to surface flags, so a sky shader that is declared but used by no
    // face does not count.
    EXPECT_TRUE(sky);
}

TEST(MapBuilder, WallsShadowTheLightOfTheNextRoom) {
    tools::Scene s;
    fx::DeclareTestShaders(s);
    s.AddRoom({0, 0, 0}, {256, 256, 128}, 16, fx::WALL_SHADER, fx::WALL_SHADER, fx::WALL_SHADER);
    s.AddRoom({272, 0, 0}, {528, 256, 128}, 16, fx::WALL_SHADER, fx::WALL_SHADER, fx::WALL_SHADER);
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}});
    // The second room has no door to the first, so it needs something inside it from which the
    // builder can find its open space. Otherwise it would count as outside the level and its walls
    // would not be lit.
    s.AddEntity({{"classname", "info_null"}, {"origin", "400 128 32"}});
    // With a radius of 400 from x 240 the light reaches past x 528, the far end of the second
    // room. Only the wall between x 256 and 272 can keep it out.
    s.lights.push_back({{240, 128, 64}, {1, 1, 1}, 400, false});  // close to the shared wall
    // The byte expected in a lightmap where no light arrives, rounded in the same way as the
    // lightmap has to be for the exact comparison below.
    const int ambient = static_cast<int>(std::lround(s.ambient[0] * 64));
    MapFile m = Build(s);
    int litHere = 0, litThere = 0;
    for (int f = 0; f < m.Count(SURFACES); ++f) {
        const int lm = m.Int(SURFACES, f, 28);
        if (lm < 0) continue;
        // The first vertex is enough to tell the rooms apart: the inside of the second one starts
        // at x 272 and the first ends at 256.
        const bool there = m.Float(VERTS, m.Int(SURFACES, f, 12), 0) >= 272;
        const int x = m.Int(SURFACES, f, 32), y = m.Int(SURFACES, f, 36), w = m.Int(SURFACES, f, 40), h = m.Int(SURFACES, f, 44);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                // A page is 128 * 128 * 3 = 49152 bytes, in rows of 128 samples. Column 2 of row 1
                // starts at (128 + 2) * 3 = 390. Only red is read, which is enough for a white
                // light.
                int v = m.Lump(LIGHTMAPS)[lm * 49152 + ((y + j) * 128 + x + i) * 3];
                (there ? litThere : litHere) = std::max(there ? litThere : litHere, v);
            }
    }
    EXPECT_GT(litHere, ambient + 20);
    // Exact and without a margin: a single sample that got some light through the wall would raise
    // the maximum.
    EXPECT_EQ(litThere, ambient);
}

TEST(MapBuilder, LightGridPointsTowardTheLight) {
    tools::Scene scene = fx::SealedBoxRoom();
    MapFile m = Build(scene);
    const float cell[3] = {192, 192, 320};
    float origin[3];
    int bounds[3];
    for (int a = 0; a < 3; ++a) {
        origin[a] = cell[a] * std::ceil(m.Float(MODELS, 0, 4 * a) / cell[a]);
        bounds[a] = static_cast<int>((cell[a] * std::floor(m.Float(MODELS, 0, 12 + 4 * a) / cell[a]) - origin[a]) / cell[a] + 1);
    }
    // Fatal, because the index below is only right if these dimensions match the ones the builder
    // used.
    ASSERT_EQ(bounds[0] * bounds[1] * bounds[2], m.Count(GRID));
    // Point (1, 1, 0), x fastest: the direction bytes decode toward the room's one light.
    const int index = 1 + 1 * bounds[0];
    const uint8_t *p = m.Record(GRID, index);
    // A byte covers a full turn in 256 steps, theta measured from straight up and phi around the z
    // axis. Theta 64 with phi 0 is a quarter turn and decodes to the direction (1, 0, 0).
    const float turn = 2 * 3.14159265f, theta = p[6] * turn / 256, phi = p[7] * turn / 256;
    const float dir[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
    const float pos[3] = {origin[0] + cell[0], origin[1] + cell[1], origin[2]};
    float to[3], len = 0;
    for (int a = 0; a < 3; ++a) {
        to[a] = scene.lights[0].origin[a] - pos[a];
        len += to[a] * to[a];
    }
    len = std::sqrt(len);
    // dir has length 1, so the dot product over the distance is the cosine of the angle between
    // the two. Above 0.99 allows about 8 degrees, enough for the rounding to bytes.
    EXPECT_GT((dir[0] * to[0] + dir[1] * to[1] + dir[2] * to[2]) / len, 0.99f);
    EXPECT_GT(p[3], 0);  // directed light
    EXPECT_GT(p[0], 0);  // ambient
}

// Grid points of the open space carry ambient light; points inside solid, or outside the level's
// open space, carry none, which is how the renderer knows to skip them.
TEST(MapBuilder, LightGridPointsOutsideTheOpenSpaceHaveNoAmbientLight) {
    tools::Scene s;
    fx::DeclareTestShaders(s);
    s.AddRoom({0, 0, 0}, {400, 400, 352}, 16, fx::WALL_SHADER, fx::WALL_SHADER, fx::WALL_SHADER);
    s.AddBox({160, 160, 288}, {224, 224, 352}, fx::WALL_SHADER);  // a block hanging from the ceiling
    // It also stretches the world's bounds to x 616, which adds a grid column at 576. With the
    // room alone, ending at 416 with its wall, the last column would be 384 and there would be no
    // point outside to test.
    s.AddBox({600, 0, 0}, {616, 16, 16}, fx::WALL_SHADER);        // a block outside the room
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "100 100 40"}});
    s.lights.push_back({{100, 100, 100}, {1, 1, 1}, 300, false});
    MapFile m = Build(s);
    float origin[3];
    int bounds[3];
    m.GridBounds(origin, bounds);
    ASSERT_EQ(bounds[0] * bounds[1] * bounds[2], m.Count(GRID));
    // Turns a grid position back into its record, x fastest, then y, then z. The grid here is 4 by
    // 3 by 2, so (384 192 320) is point (2, 1, 1) and record 2 + 4 * (1 + 3 * 1) = 18. Pass only
    // exact grid positions, as others are cut down to a lower point.
    auto ambientOf = [&](float x, float y, float z) {
        const int ix = static_cast<int>((x - origin[0]) / 192), iy = static_cast<int>((y - origin[1]) / 192),
                  iz = static_cast<int>((z - origin[2]) / 320);
        const uint8_t *p = m.Record(GRID, ix + bounds[0] * (iy + bounds[1] * iz));
        return p[0] + p[1] + p[2];
    };
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[2], 0);
    EXPECT_EQ(ambientOf(192, 192, 320), 0) << "inside the hanging block";
    EXPECT_EQ(ambientOf(576, 192, 320), 0) << "outside the room";
    // This point is about 371 units from the light, beyond its radius of 300, so the value shows
    // ambient light and not the lamp.
    EXPECT_GT(ambientOf(384, 192, 320), 0) << "in the room";
    EXPECT_GT(ambientOf(192, 192, 0), 0) << "on the room's floor";
}

TEST(MapBuilder, LightmapsAreLitNearTheLightAndDarkerFarAway) {
    MapFile m = Build(fx::SealedBoxRoom());
    ASSERT_GT(m.Count(LIGHTMAPS), 0);
    int brightest = 0, darkest = 255;
    const uint8_t *lm = m.Lump(LIGHTMAPS);
    for (int s = 0; s < m.Count(SURFACES); ++s) {
        // Keeps to page 0, so lm can be indexed without a page offset. Surfaces with no lightmap
        // have -1 and drop out too.
        if (m.Int(SURFACES, s, 28) != 0) continue;
        int x = m.Int(SURFACES, s, 32), y = m.Int(SURFACES, s, 36), w = m.Int(SURFACES, s, 40), h = m.Int(SURFACES, s, 44);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                int v = lm[((y + j) * 128 + x + i) * 3];
                // Only samples inside a surface's own rectangle count. Unused parts of the page
                // would otherwise set the darkest value.
                brightest = std::max(brightest, v);
                darkest = std::min(darkest, v);
            }
    }
    EXPECT_GT(brightest, darkest + 10);
}

struct Refusal {
    const char *name;
    void (*edit)(tools::Scene &);
    const char *message;
};

// Each edit breaks the two-room scene in one way. DoorBesideAnOpening cuts a second hole in the
// shared wall, so both sides of the door become the same area. PatchSideOverLimit has 67 * 3 = 201
// points, well below 1024, so only the limit on a side can refuse it, while PatchOverLimit has 33
// * 33 = 1089 with sides that are allowed. EmptyBox goes in at the front so that its message can
// say box 0.
const Refusal kRefusals[] = {
    {"Leak", [](tools::Scene &s) { s.Carve({100, -16, 20}, {120, 0, 40}); },
     "the scene leaks: the open space around info_player_start at (128 128 32) reaches the edge of the world"},
    {"DoorBesideAnOpening", [](tools::Scene &s) { s.Carve({256, 200, 0}, {272, 230, 64}); },
     "door 0 at (256 96 0) joins 1 areas; a door must stand between exactly two"},
    {"DoorInSolid", [](tools::Scene &s) { s.doors.push_back({{-16, 10, 10}, {0, 20, 20}, fx::DOOR_SHADER, {}}); },
     "door 1 at (-16 10 10) is not in the open space of the level"},
    {"PatchOverLimit",
     [](tools::Scene &s) { s.patches.push_back({33, 33, std::vector<tools::Vec3>(33 * 33, tools::Vec3{10, 10, 10}), fx::CURVE_SHADER}); },
     "patch 0 has 1089 control points, more than 1024"},
    {"PatchEvenSide",
     [](tools::Scene &s) { s.patches.push_back({4, 3, std::vector<tools::Vec3>(12, tools::Vec3{10, 10, 10}), fx::CURVE_SHADER}); },
     "patch 0 is 4 x 3 control points; each side must be odd and at least 3"},
    {"PatchSideOverLimit",
     [](tools::Scene &s) { s.patches.push_back({67, 3, std::vector<tools::Vec3>(201, tools::Vec3{10, 10, 10}), fx::CURVE_SHADER}); },
     "patch 0 is 67 x 3 control points; a side holds at most 65"},
    {"EmptyBox", [](tools::Scene &s) { s.solids.insert(s.solids.begin(), {{0, 0, 0}, {10, 0, 10}, fx::WALL_SHADER}); },
     "box 0: mins (0 0 0) are not below maxs (10 0 10)"},
    {"UndeclaredShader", [](tools::Scene &s) { s.solids.push_back({{0, 0, 0}, {10, 10, 10}, "textures/none"}); },
     "shader \"textures/none\" used by a solid box is not declared"},
    {"SpawnInSolid", [](tools::Scene &s) { s.AddEntity({{"classname", "info_null"}, {"origin", "264 40 64"}}); },
     "info_null at (264 40 64) is inside solid"},
    {"NoSeed", [](tools::Scene &s) { s.entities.clear(); s.lights.clear(); },
     "the scene has no entity or light to find its open space from"},
    {"FogWithoutFogContents", [](tools::Scene &s) { s.fogs.push_back({{0, 0, 0}, {256, 256, 32}, fx::WALL_SHADER}); },
     "fog volume 0 uses shader \"textures/test/wall\" without fog contents (0x40)"},
    {"TooManyDoors",
     [](tools::Scene &s) { s.doors.assign(384, tools::SceneDoor{{256, 96, 0}, {272, 160, 96}, fx::DOOR_SHADER, {}}); },
     "384 doors are too many: the world and its inline models are at most 383"},
    // 384 models would give model 383 the clip handle of the collision model's temporary box.
    {"ModelOnTheBoxHandle",
     [](tools::Scene &s) { s.doors.assign(383, tools::SceneDoor{{256, 96, 0}, {272, 160, 96}, fx::DOOR_SHADER, {}}); },
     "383 doors are too many: the world and its inline models are at most 383"},
    {"LightWithoutRadius", [](tools::Scene &s) { s.lights[1].radius = 0; }, "light 1 has a radius of 0; it must be above 0"},
    {"BadOrigin", [](tools::Scene &s) { s.AddEntity({{"classname", "info_null"}, {"origin", "1 2"}}); },
     "entity origin \"1 2\" is not three numbers"},
    {"QuoteInEntity", [](tools::Scene &s) { s.AddEntity({{"message", "say \"hi\""}}); },
     "entity key or value \"say \"hi\"\" holds a quote, brace or line break"},
};

// gtest finds this by the argument's type and prints the name in failures; without it the struct
// would be shown as raw bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class MapRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MapRefusal, RefusesWithAMessageNamingTheProblem) {
    // A new scene for each case, so no edit carries over into the next.
    tools::Scene s = fx::TwoRoomsAndDoor();
    GetParam().edit(s);
    try {
        tools::BuildMap(s);
        FAIL() << "built a map from an inconsistent scene";
    } catch (const tools::ToolError &e) {
        // The text must match in full, so the order of the builder's checks matters. If an edit
        // also trips an earlier check, that check's message appears and the case fails.
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, MapRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SceneText, ReadsStatementsAndRefusesBadLines) {
    tools::Scene s = tools::ParseScene(
        "# comment\n"
        "shader textures/a\n"
        "shader textures/sky surface 0x404 contents 1\n"
        "room 0 0 0 256 256 128 16 textures/a textures/a textures/sky\n"
        "light 128 128 100 1 1 1 300 flare\n"
        "entity classname info_player_start origin \"128 128 32\"\n",
        "t.scene");
    EXPECT_EQ(s.shaders.size(), 2u);
    EXPECT_EQ(s.shaders[1].surfaceFlags, 0x404);
    // One room statement turns into six solid boxes: four walls, a floor and a ceiling.
    EXPECT_EQ(s.solids.size(), 6u);
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_TRUE(s.lights[0].flare);
    ASSERT_EQ(s.entities.size(), 1u);
    // The quotes keep the three numbers together as one value and are not part of it.
    EXPECT_EQ(s.entities[0][1].second, "128 128 32");

    const std::pair<const char *, const char *> bad[] = {
        {"box 0 0 0 1 1 x s\n", "t.scene:1: box: maxs \"x\" is not a number"},
        {"\n\nwall 1 2 3\n", "t.scene:3: unknown statement \"wall\""},
        {"light 0 0 0 1 1 1\n", "t.scene:1: light: missing radius"},
        {"entity classname\n", "t.scene:1: entity: keys and values must come in pairs"},
        {"arch 0 0 0 1 1 1 z s\n", "t.scene:1: arch: axis must be x or y, not \"z\""},
    };
    for (const auto &[text, message] : bad) {
        try {
            // Read under the same name as above, since the messages begin with it.
            tools::ParseScene(text, "t.scene");
            ADD_FAILURE() << text;
        } catch (const tools::ToolError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(SceneCarve, CarvingLeavesOnlyTheSolidOutsideTheRegion) {
    tools::Scene s;
    s.AddBox({0, 0, 0}, {100, 100, 100}, "a");
    s.Carve({25, 25, 25}, {75, 75, 75});
    float volume = 0;
    // The sum of the boxes equals the space they fill only while no two overlap, so this checks
    // both the cut and the pieces it leaves.
    for (const tools::SceneBox &b : s.solids) volume += (b.maxs[0] - b.mins[0]) * (b.maxs[1] - b.mins[1]) * (b.maxs[2] - b.mins[2]);
    // The cube of 100 loses a cube of 50: 1000000 - 125000 = 875000. The values are whole numbers
    // small enough for a float to hold exactly, so they can be compared for equality.
    EXPECT_EQ(volume, 1000000.0f - 125000.0f);
    // A box added over another takes its space: no volume is counted twice.
    s.AddBox({50, 0, 0}, {150, 100, 100}, "b");
    volume = 0;
    for (const tools::SceneBox &b : s.solids) volume += (b.maxs[0] - b.mins[0]) * (b.maxs[1] - b.mins[1]) * (b.maxs[2] - b.mins[2]);
    // Together the boxes span 150 x 100 x 100 = 1500000. The second one starts at x 50 and fills
    // half of the carved hole, which leaves 25 * 50 * 50 = 62500 empty.
    EXPECT_EQ(volume, 1500000.0f - 62500.0f);
}

}  // namespace

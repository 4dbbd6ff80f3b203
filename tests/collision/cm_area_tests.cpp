// [Collision] Clusters and areas: visibility rows, portals opened and closed by reference
// counts, area masks, and the portal state through save and load.
#include "cm_test_fixture.h"

#include "collision/collision_testing.h"
#include "core/files/files.h"

namespace cm_test {
namespace {

namespace fx = tools::fixtures;
namespace bsp = tools::bsp;

// Loads small maps, built from a scene or patched as raw map bytes, and checks what the collision
// code reports about areas, portals and cluster visibility. Tests find areas by asking for the
// leaf at a point inside a room, so they do not depend on how areas are numbered. Portal counts
// live in the loaded map's global state, so the steps within a test build on each other and their
// order matters. Expected errors are compared by their text through `ErrorOf`.
class AreaTest : public CollisionTest {
protected:
    int AreaAt(float x, float y, float z) {
        vec3_t p = {x, y, z};
        return CM_LeafArea(CM_LeafForPoint(p));
    }
};

// Three rooms in a row along x, joined by two doors.
tools::Scene ThreeRooms() {
    tools::Scene s;
    fx::DeclareTestShaders(s);
    // Rooms repeat every 272 units, 256 of space and 16 of wall, so they span x 0 to 256, 272 to
    // 528 and 544 to 800.
    for (int r = 0; r < 3; r++)
        s.AddRoom({272.0f * r, 0, 0}, {272.0f * r + 256, 256, 128}, 16, fx::WALL_SHADER, fx::WALL_SHADER, fx::WALL_SHADER);
    for (int d = 0; d < 2; d++) {
        // Each door fills the gap between two rooms: 256 to 272, then 528 to 544. The carved
        // opening and the door share one box, so the door closes it completely.
        float x = 256 + 272.0f * d;
        s.Carve({x, 96, 0}, {x + 16, 160, 96});
        s.doors.push_back({{x, 96, 0}, {x + 16, 160, 96}, fx::DOOR_SHADER, {{"targetname", "door" + std::to_string(d)}}});
    }
    s.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}});
    s.lights.push_back({{128, 128, 100}, {1, 1, 1}, 300, false});
    return s;
}

TEST_F(AreaTest, DoorPortalLinksTheTwoRoomsWhileOpen) {
    LoadScene(fx::TwoRoomsAndDoor());
    int a = AreaAt(128, 128, 64), b = AreaAt(400, 128, 64);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(a, b);
    EXPECT_EQ(CM_AreasLinked(a, b), 0);
    EXPECT_EQ(CM_AreasLinked(a, a), 1);
    CM_AdjustAreaPortalState(a, b, 1);
    EXPECT_EQ(CM_AreasLinked(a, b), 1);
    byte mask[32] = {};
    // The return value is the mask length in bytes, one bit per area rounded up.
    EXPECT_EQ(CM_AreaMaskForArea(mask, a), (CM_NumAreas() + 7) / 8);
    EXPECT_EQ(mask[0] & ((1 << a) | (1 << b)), (1 << a) | (1 << b));
    CM_ChangeAreaPortalState(a, b, 0);
    EXPECT_EQ(CM_AreasLinked(a, b), 0);
    // The mask has to be cleared by hand, or b's bit from the time the portal was open would still
    // be set.
    std::fill(std::begin(mask), std::end(mask), 0);
    CM_AreaMaskForArea(mask, a);
    EXPECT_EQ(mask[0], 1 << a);
    // Masks only gain bits.
    CM_AreaMaskForArea(mask, b);
    EXPECT_EQ(mask[0], (1 << a) | (1 << b));

    // Negative areas are never linked and change nothing; areas past the count are errors.
    EXPECT_EQ(CM_AreasLinked(-1, a), 0);
    CM_ChangeAreaPortalState(-1, a, 1);
    // Valid areas run from 0 to the count less one, so the count itself is the first bad number.
    EXPECT_EQ(ErrorOf([] { CM_AreasLinked(0, CM_NumAreas()); }), "area >= cm.numAreas");
    EXPECT_EQ(ErrorOf([] { CM_ChangeAreaPortalState(0, CM_NumAreas(), 1); }),
              "CM_ChangeAreaPortalState: bad area number");
    std::fill(std::begin(mask), std::end(mask), 0);
    // Area -1 sees everything: whole bytes are filled, including bits past the last area.
    EXPECT_EQ(CM_AreaMaskForArea(mask, -1), (CM_NumAreas() + 7) / 8);
    EXPECT_EQ(mask[0], 0xff);

    // The portal is closed at this point, so the link reported below comes from the cvar alone.
    SetCvar("cm_noAreas", "1");
    EXPECT_EQ(CM_AreasLinked(a, b), 1);
}

TEST_F(AreaTest, ReferenceCountsAcrossThreeAreas) {
    LoadScene(ThreeRooms());
    int a0 = AreaAt(128, 128, 64), a1 = AreaAt(400, 128, 64), a2 = AreaAt(672, 128, 64);
    ASSERT_EQ(CM_NumAreas(), 3);
    CM_ChangeAreaPortalState(a0, a1, 1);
    EXPECT_EQ(CM_AreasLinked(a0, a1), 1);
    EXPECT_EQ(CM_AreasLinked(a0, a2), 0);
    CM_ChangeAreaPortalState(a1, a2, 1);
    // No portal joins a0 and a2 directly; they are linked through a1, so both portals must be
    // open.
    EXPECT_EQ(CM_AreasLinked(a0, a2), 1);
    // Opened twice, closed once: still open.
    CM_ChangeAreaPortalState(a1, a2, 1);
    CM_ChangeAreaPortalState(a1, a2, 0);
    EXPECT_EQ(CM_AreasLinked(a0, a2), 1);
    CM_ChangeAreaPortalState(a1, a2, 0);
    EXPECT_EQ(CM_AreasLinked(a1, a2), 0);
    // Closing a portal never opened goes negative: it takes two openings to open it.
    SetCvar("developer", "1");
    TakePrinted();
    CM_ChangeAreaPortalState(a1, a2, 0);
    EXPECT_NE(TakePrinted().find("CM_AdjustAreaPortalState: negative reference count\n"), std::string::npos);
    // The count goes from -1 to 0 here, which is still closed, and only the next opening brings it
    // to 1.
    CM_ChangeAreaPortalState(a1, a2, 1);
    EXPECT_EQ(CM_AreasLinked(a1, a2), 0);
    CM_ChangeAreaPortalState(a1, a2, 1);
    EXPECT_EQ(CM_AreasLinked(a1, a2), 1);
    // The portal between a0 and a1 has been open since the start of the test, so its closing shows
    // that all counts were reset.
    CM_ClearAreaPortals();
    EXPECT_EQ(CM_AreasLinked(a0, a1), 0);
}

TEST_F(AreaTest, TenAreasMakeATwoByteMask) {
    MapEditor map{fx::MapBytes(fx::TwoRoomsAndDoor())};
    // Gives leaf 0 the area number 9. The area count is the highest number plus one, hence 10.
    map.SetInt(map.Field(bsp::LUMP_LEAFS, 0, 4), 9);
    LoadBytes(map.bytes);
    ASSERT_EQ(CM_NumAreas(), 10);
    byte mask[4] = {};
    EXPECT_EQ(CM_AreaMaskForArea(mask, 9), 2);
    // Area 9 is bit 1 of byte 1 (9 >> 3 = 1, 9 & 7 = 1), which gives 0x02.
    EXPECT_EQ(mask[1], 0x02);
}

TEST_F(AreaTest, PortalStateSurvivesSaveAndLoad) {
    LoadScene(fx::TwoRoomsAndDoor());
    int a = AreaAt(128, 128, 64), b = AreaAt(400, 128, 64);
    CM_ChangeAreaPortalState(a, b, 1);
    FileHandle f = FS_FOpenFileWrite("save/portals.ssv");
    ASSERT_NE(f, 0);
    CM_SaveAreaPortals(f);
    FS_CloseHandle(f);
    // Closed again after saving, so the link seen after the load can only come from the file.
    CM_ChangeAreaPortalState(a, b, 0);
    ASSERT_EQ(CM_AreasLinked(a, b), 0);

    FileHandle in = 0;
    int length = FS_FOpenFileRead("save/portals.ssv", &in, false, true);
    // A four-byte area count, then one four-byte counter for each ordered pair of areas; three
    // areas would take 4 + 36 = 40 bytes.
    EXPECT_EQ(length, 4 + 4 * CM_NumAreas() * CM_NumAreas());
    CM_LoadAreaPortals(in);
    FS_CloseHandle(in);
    EXPECT_EQ(CM_AreasLinked(a, b), 1);

    // The in-memory form: little-endian count, then the counts a-major.
    std::vector<byte> state(static_cast<size_t>(CM_AreaPortalStateSize()));
    CM_WritePortalState(state.data());
    EXPECT_EQ(state[0], CM_NumAreas());
    CM_ChangeAreaPortalState(a, b, 0);
    CM_ReadPortalState(state.data(), int(state.size()));
    EXPECT_EQ(CM_AreasLinked(a, b), 1);

    // Another map's state, a short one, and counts open one way only are refused.
    std::vector<byte> other = state;
    other[0] = byte(CM_NumAreas() + 1);
    EXPECT_EQ(ErrorOf([&] { CM_ReadPortalState(other.data(), int(other.size())); }),
              "numareaportals differs from save game");
    EXPECT_EQ(ErrorOf([&] { CM_ReadPortalState(state.data(), int(state.size()) - 1); }),
              "CM_LoadAreaPortals: short portal state");
    std::vector<byte> lopsided = state;
    // Clears the a-to-b counter and leaves b-to-a at 1. With two areas, a = 0 and b = 1, the
    // offset is 4 + 4 * 1 = 8.
    lopsided[size_t(4 + 4 * (a * CM_NumAreas() + b))] = 0;
    EXPECT_EQ(ErrorOf([&] { CM_ReadPortalState(lopsided.data(), int(lopsided.size())); }),
              "CM_LoadAreaPortals: bad portal counts in save game");
    // The refused states must leave the current counts as they were.
    EXPECT_EQ(CM_AreasLinked(a, b), 1);

    // A saved game of a map with another area count.
    LoadScene(ThreeRooms(), "three");
    FileHandle again = 0;
    FS_FOpenFileRead("save/portals.ssv", &again, false, true);
    EXPECT_EQ(ErrorOf([&] { CM_LoadAreaPortals(again); }), "numareaportals differs from save game");
    FS_CloseHandle(again);
}

TEST_F(AreaTest, ClusterRowsOfTheVisibilityLump) {
    MapEditor map{fx::MapBytes(fx::TwoRoomsAndDoor())};
    LoadBytes(map.bytes);
    int visOffset = map.LumpOffset(bsp::LUMP_VISIBILITY);
    ASSERT_GT(map.LumpLength(bsp::LUMP_VISIBILITY), 8);
    // The lump starts with the cluster count and the bytes per row, four bytes each; the rows
    // follow from offset 8.
    EXPECT_EQ(CM_NumClusters(), map.Int(size_t(visOffset)));
    EXPECT_EQ(CM_ClusterBytes(), map.Int(size_t(visOffset) + 4));
    const byte *vis = CM_GetVisData();
    ASSERT_NE(vis, nullptr);
    int last = CM_NumClusters() - 1;
    EXPECT_EQ(CM_ClusterVisData(last), vis + last * CM_ClusterBytes());
    EXPECT_EQ(CM_ClusterVisData(last)[0], map.bytes[size_t(visOffset + 8 + last * CM_ClusterBytes())]);
    // A cluster number outside the range on either side gets the start of the data, not null.
    EXPECT_EQ(CM_ClusterVisData(-1), vis);
    EXPECT_EQ(CM_ClusterVisData(CM_NumClusters()), vis);
    // A cluster sees itself.
    vec3_t p = {128, 128, 64};
    int c = CM_LeafCluster(CM_LeafForPoint(p));
    ASSERT_GE(c, 0);
    // Each row holds one bit per cluster: cluster 10 is bit 2 of byte 1. The check above keeps a
    // negative number from being used as an index.
    EXPECT_TRUE(CM_ClusterVisData(c)[c >> 3] & (1 << (c & 7)));
}

}  // namespace
}  // namespace cm_test

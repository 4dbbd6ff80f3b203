// World sectors, linking, box queries, entity traces and content queries; brush and TIKI models
// set by index.
#include "server/server_testing.h"
#include "tests/server/server_test_fixture.h"

#include <gmock/gmock.h>

#include <random>
#include <set>
#include <vector>

using namespace server_test;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

const vec3_t SMALL_MINS = {-8, -8, 0};
// With these bounds the position is the centre of the box's floor: an entity placed at z 40 fills
// z 40 to 56 and reaches 8 units to either side.
const vec3_t SMALL_MAXS = {8, 8, 16};

// Position of the entity's node in the node array, found by pointer difference from node 0. The
// root is therefore 0, any node below it is greater, and an entity without a sector gives -1.
int SectorIndex(const GameEntity *e) {
    const WorldSectorNode *node = sv.entities[e->netState.number].sector;
    return node ? static_cast<int>(node - SV_SectorNode(0)) : -1;
}

// Runs the query over a fixed height of 0 to 256 and returns a set, so these checks ignore the
// order of the results; a number listed twice would also go unseen here.
std::set<int> InBox(float x0, float y0, float x1, float y1) {
    vec3_t mins = {x0, y0, 0}, maxs = {x1, y1, 256};
    int list[MAX_GENTITIES];
    int n = SV_AreaEntities(mins, maxs, list, MAX_GENTITIES);
    return std::set<int>(list, list + n);
}

// Four levels of splits give 1 + 2 + 4 + 8 = 15 inner nodes and 16 leaves, 31 nodes in all, which
// is why the loop ends at 31. An axis of -1 marks a leaf.
TEST_F(ServerTest, SectorTreeSplitsTheLongerSideToDepthFour) {
    StartLevel("testmap");
    const WorldSectorNode *root = SV_SectorNode(0);
    EXPECT_EQ(root->axis, 1);  // 1024 x 1024: x is not longer, so y
    EXPECT_FLOAT_EQ(root->split, 512.0f);
    int leaves = 0, inner = 0;
    for (int i = 0; i < 31; ++i) {
        const WorldSectorNode *n = SV_SectorNode(i);
        if (n->axis == -1) ++leaves;
        else ++inner;
    }
    EXPECT_EQ(SV_SectorNode(31)->children[0], nullptr);  // slots past the tree stay unused
    EXPECT_EQ(inner, 15);
    EXPECT_EQ(leaves, 16);
}

// The root splits y at 512. Entity 10 covers y 503 to 521 once linked, so it fits in neither half
// and stays at node 0, while entity 11 lies wholly on the low side and moves down the tree.
TEST_F(ServerTest, StraddlingEntityStaysAtTheRootAndIsFoundFromBothSides) {
    StartLevel("testmap");
    vec3_t across = {300, 512, 0}, low = {100, 100, 0}, high = {900, 900, 0};
    GameEntity *a = PlaceBox(10, across, SMALL_MINS, SMALL_MAXS);
    GameEntity *b = PlaceBox(11, low, SMALL_MINS, SMALL_MAXS);
    GameEntity *c = PlaceBox(12, high, SMALL_MINS, SMALL_MAXS);
    EXPECT_EQ(SectorIndex(a), 0);
    EXPECT_GT(SectorIndex(b), 0);
    EXPECT_EQ(a->inWorld, 1);
    EXPECT_EQ(a->linkSerial, 1);
    // Linking widens the box by one unit on each side: 300 - 8 - 1 = 291 here, and 0 + 16 + 1 = 17
    // for the top.
    EXPECT_FLOAT_EQ(a->worldMin[0], 291.0f);
    EXPECT_FLOAT_EQ(a->worldMax[2], 17.0f);
    // This query ends at y 508, short of the split, and the next one starts at 516, past it. Both
    // overlap 503 to 521, so each has to look at the root's own list as well as its side of the
    // tree.
    EXPECT_THAT(InBox(280, 400, 320, 508), UnorderedElementsAre(10));
    EXPECT_THAT(InBox(280, 516, 320, 600), UnorderedElementsAre(10));
    EXPECT_THAT(InBox(0, 0, 1024, 1024), UnorderedElementsAre(10, 11, 12));
    EXPECT_THAT(InBox(850, 850, 950, 950), UnorderedElementsAre(12));

    SV_UnlinkEntity(c);
    EXPECT_EQ(c->inWorld, 0);
    EXPECT_THAT(InBox(0, 0, 1024, 1024), UnorderedElementsAre(10, 11));
    c->active = 0;
    SV_RelinkEntity(c);  // inactive entities stay unlinked
    EXPECT_EQ(c->inWorld, 0);
}

// Five boxes at x 100 to 180 all lie inside the query, but the list has room for three. The result
// has to be the capacity itself, with the warning printed once.
TEST_F(ServerTest, AreaEntitiesStopsAtMax) {
    StartLevel("testmap");
    for (int i = 0; i < 5; ++i) {
        vec3_t at = {100.0f + 20 * i, 100, 0};
        PlaceBox(10 + i, at, SMALL_MINS, SMALL_MAXS);
    }
    // Drops whatever starting the level and linking printed, because the comparison below is with
    // the whole text.
    TakePrinted();
    vec3_t mins = {0, 0, 0}, maxs = {400, 400, 100};
    int list[3];
    EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 3), 3);
    EXPECT_EQ(TakePrinted(), "SV_AreaEntities: MAXCOUNT\n");
}

// The entities a box query finds, in the order of the sector lists: the node's own list from its
// most recently linked entity, then child 1's subtree, then child 0's.
void ListedInBox(const WorldSectorNode *node, const vec3_t mins, const vec3_t maxs, std::vector<int> &out) {
    // Linking puts an entity on the list of one node, so the walk has to read the inner nodes'
    // lists too, not just those of the leaves.
    for (const ServerEntity *sent = node->firstEntity; sent; sent = sent->nextInSector) {
        const GameEntity *e = SV_GameEntityAt(static_cast<int>(sent - sv.entities));
        // The comparisons are strict, so boxes that merely touch count as found.
        if (!(e->worldMin[0] > maxs[0] || e->worldMin[1] > maxs[1] || e->worldMin[2] > maxs[2] ||
              e->worldMax[0] < mins[0] || e->worldMax[1] < mins[1] || e->worldMax[2] < mins[2]))
            out.push_back(e->netState.number);
    }
    if (node->axis == -1)
        return;
    // Child 1 holds the low side of the split and child 0 the high side. A query that spans the
    // split goes down both, and this order of the two calls is part of the expected result.
    if (mins[node->axis] < node->split)
        ListedInBox(node->children[1], mins, maxs, out);
    if (maxs[node->axis] > node->split)
        ListedInBox(node->children[0], mins, maxs, out);
}

// Box queries after many links, moves and unlinks give the entities of the sector lists in their
// order (and the first `max` of them when they are more).
TEST_F(ServerTest, AreaEntitiesFollowsTheSectorListsInOrder) {
    StartLevel("testmap");
    // The fixed seed gives the same sequence on every run with the same standard library, so a
    // failing query number can be reproduced.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> place(8, 1016), size(2, 90);
    auto link = [&](int number) {
        // Elements in braces are evaluated from left to right, so x is drawn before y. Moving the
        // draws into function arguments would leave their order open.
        vec3_t at = {place(rng), place(rng), 0};
        float half = size(rng);
        vec3_t mins = {-half, -half, 0}, maxs = {half, half, 2 * half};
        PlaceBox(number, at, mins, maxs);
    };
    for (int i = 1; i < FAKE_ENTITIES; ++i)
        link(i);
    for (int step = 0; step < 300; ++step) {
        // Gives 1 to FAKE_ENTITIES - 1, so entity 0 is never moved or unlinked.
        int number = 1 + static_cast<int>(rng() % (FAKE_ENTITIES - 1));
        GameEntity *e = SV_GameEntityAt(number);
        // Every third step unlinks its entity if it is in the world. The other steps place it
        // again at a new spot with a new size, which moves a linked entity and brings back an
        // unlinked one.
        if (step % 3 == 0 && e->inWorld)
            SV_UnlinkEntity(e);
        else
            link(number);
    }
    TakePrinted();
    for (int q = 0; q < 200; ++q) {
        // The half width w runs from 8 to 360, so the queries range from a small patch to most of
        // the map, and some reach past its edges.
        float x = place(rng), y = place(rng), w = 4 * size(rng);
        vec3_t mins = {x - w, y - w, 0}, maxs = {x + w, y + w, 64};
        std::vector<int> expected;
        ListedInBox(SV_SectorNode(0), mins, maxs, expected);
        int list[MAX_GENTITIES];
        int n = SV_AreaEntities(mins, maxs, list, MAX_GENTITIES);
        // Compares vectors, not sets, so a change in the order of traversal or of insertion into
        // the lists fails here even when the same entities are found.
        ASSERT_EQ(std::vector<int>(list, list + n), expected) << "query " << q;
        // More than three hits are needed for a list of three to overflow. The shortened result
        // must be the start of the full one, and the message is taken each time so that the next
        // query compares with fresh text.
        if (expected.size() > 3) {
            ASSERT_EQ(SV_AreaEntities(mins, maxs, list, 3), 3);
            EXPECT_EQ(std::vector<int>(list, list + 3), std::vector<int>(expected.begin(), expected.begin() + 3));
            EXPECT_EQ(TakePrinted(), "SV_AreaEntities: MAXCOUNT\n");
        }
    }
}

TEST_F(ServerTest, LinkingRecordsAreasAndAtMostSixteenClusters) {
    // Reports 20 leaves, numbered 0 to 19, but writes no more than the caller's capacity. The last
    // leaf is given as 19 either way.
    cm.leafsInBox = [](const vec3_t, const vec3_t, int *list, int capacity, int *last) {
        int n = 20 < capacity ? 20 : capacity;
        for (int i = 0; i < n; ++i) list[i] = i;
        *last = 19;
        return n;
    };
    // Leaf 3 has no cluster and the others have 100 plus their number. The 16 places are then
    // filled by leaves 0 to 2 and 4 to 16, which puts 104 straight after 102.
    cm.leafCluster = [](int leaf) { return leaf == 3 ? -1 : 100 + leaf; };
    cm.leafArea = [](int leaf) { return leaf < 10 ? 2 : 5; };
    StartLevel("testmap");
    vec3_t at = {100, 100, 0};
    GameEntity *e = PlaceBox(10, at, SMALL_MINS, SMALL_MAXS);
    const ServerEntity &s = sv.entities[10];
    EXPECT_EQ(s.clusterCount, 16);
    EXPECT_EQ(s.clusters[2], 102);
    EXPECT_EQ(s.clusters[3], 104);  // the leaf without a cluster is skipped
    // With more clusters than places, the entity also keeps the cluster of the last leaf, 100 +
    // 19.
    EXPECT_EQ(s.overflowCluster, 119);
    // Leaves 0 to 9 lie in area 2 and the rest in area 5, so the box touches both; the game's own
    // copy of the area holds the first.
    EXPECT_EQ(s.area, 2);
    EXPECT_EQ(s.area2, 5);
    EXPECT_EQ(e->area, 2);

    // A door touching two areas opens and closes the portal between them.
    game.imports.SetEntityPortalState(e, 1);
    game.imports.SetEntityPortalState(e, 0);
    // Stops the test here if a change is missing, since the next lines index the vector.
    ASSERT_EQ(cm.portalChanges.size(), 2u);
    EXPECT_EQ(cm.portalChanges[0], std::make_pair(205, 1));
    EXPECT_EQ(cm.portalChanges[1], std::make_pair(205, 0));
}

TEST_F(ServerTest, SolidIsPackedFromTheSolidType) {
    StartLevel("testmap");
    vec3_t at = {100, 100, 0};
    // When packedBox is set, the expected value comes from Com_PackBoxSize and the expected field
    // is ignored. The rows with contents 0x100000 give 0 for a box and for a brush model, yet
    // contents of -1, which include that bit, still give 0xffffff.
    struct Case {
        int solidType;
        int contents;
        bool packedBox;
        int expected;
    } cases[] = {
        {SOLIDTYPE_TRIGGER, 1, false, 0},
        {SOLIDTYPE_BOX, 0, false, 0},
        {SOLIDTYPE_BOX, 0x100000, false, 0},
        {SOLIDTYPE_BOX, 1, true, 0},
        {SOLIDTYPE_BSP, -1, false, 0xffffff},
        {SOLIDTYPE_BSP, 0x100000, false, 0},
        {SOLIDTYPE_BSP, 1, false, 0xffffff},
        {SOLIDTYPE_NOT, 1, false, 0},
    };
    for (const Case &c : cases) {
        // Places the same entity 10 again for each row, so a value left over from the row before
        // would show up.
        GameEntity *e = PlaceBox(10, at, SMALL_MINS, SMALL_MAXS, c.contents, c.solidType);
        int expected = c.packedBox ? Com_PackBoxSize(SMALL_MINS, SMALL_MAXS) : c.expected;
        EXPECT_EQ(e->netState.solid, expected) << c.solidType << " " << c.contents;
    }
}

TEST_F(ServerTest, TracesReportWorldNoneAndEntityHits) {
    StartLevel("testmap");
    vec3_t start = {100, 100, 5}, end = {300, 100, 5};
    TraceResult tr;
    // Null bounds make this a point trace. The path is empty, so it runs its full length and names
    // no entity.
    SV_TraceBox(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, 1, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);

    // x = -50 is outside the level, where the trace starts in solid and the hit belongs to the
    // world instead of to an entity.
    vec3_t outside = {-50, 100, 50};
    SV_TraceBox(&tr, outside, nullptr, nullptr, end, ENTITYNUM_NONE, 1, 0);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);

    vec3_t at = {200, 100, 0};
    PlaceBox(10, at, SMALL_MINS, SMALL_MAXS);
    SV_TraceBox(&tr, start, SMALL_MINS, SMALL_MAXS, end, ENTITYNUM_NONE, 1, 0);
    EXPECT_EQ(tr.entityNum, 10);
    EXPECT_LT(tr.fraction, 1.0f);
    // The target's near face is at x 200 - 8 = 192 and the moving box reaches 8 ahead of its
    // centre, so the centre stops at about 184. The tolerance leaves room for the trace ending
    // slightly before contact.
    EXPECT_NEAR(tr.endpos[0], 184.0f, 0.2f);
    EXPECT_FLOAT_EQ(tr.plane.normal[0], -1.0f);

    // A content mask the entity does not share lets the trace through.
    SV_TraceBox(&tr, start, SMALL_MINS, SMALL_MAXS, end, ENTITYNUM_NONE, 0x2000000, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1.0f);

    // Tests the one entity named by number and takes no entity to skip. It has to obey the content
    // mask just as the full trace does.
    SV_TraceAgainstEntity(&tr, start, SMALL_MINS, SMALL_MAXS, end, 10, 1);
    EXPECT_EQ(tr.entityNum, 10);
    SV_TraceAgainstEntity(&tr, start, SMALL_MINS, SMALL_MAXS, end, 10, 0x2000000);
    EXPECT_FLOAT_EQ(tr.fraction, 1.0f);
}

TEST_F(ServerTest, TracesPassThroughOwnersTheirMissilesAndTriggers) {
    StartLevel("testmap");
    vec3_t start = {100, 100, 50}, end = {300, 100, 50};
    vec3_t shooterAt = {100, 100, 40}, missileAt = {150, 100, 40}, triggerAt = {250, 100, 40};
    GameEntity *shooter = PlaceBox(10, shooterAt, SMALL_MINS, SMALL_MAXS);
    GameEntity *missile = PlaceBox(11, missileAt, SMALL_MINS, SMALL_MAXS);
    // Set after the entity was linked and without linking it again, so the trace has to read the
    // owner at the time of the trace.
    missile->owner = 10;
    PlaceBox(12, triggerAt, SMALL_MINS, SMALL_MAXS, 1, SOLIDTYPE_TRIGGER);
    TraceResult tr;
    // Traces on behalf of entity 10 from inside its own box. It has to skip entity 10, then the
    // missile that 10 owns at x 150, and then the trigger at x 250.
    SV_TraceBox(&tr, start, nullptr, nullptr, end, 10, 1, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1.0f) << tr.entityNum;
    // The missile itself passes through its owner.
    vec3_t back = {50, 100, 50};
    // The line falls back from x 150 to x 50 and is at z 45 when it crosses x 100, inside the
    // owner's box of z 40 to 56. A full fraction therefore shows that the owner was skipped, not
    // missed.
    SV_TraceBox(&tr, missileAt, nullptr, nullptr, back, 11, 1, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 1.0f);
    // Anyone else is stopped by the missile, not by the trigger.
    SV_TraceBox(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, 1, 0);
    EXPECT_LT(tr.fraction, 1.0f);
    EXPECT_TRUE(tr.startsolid);  // it started inside the shooter
    (void)shooter;

    // The trigger adds its contents at a point; the pass entity does not.
    vec3_t inTrigger = {250, 100, 45};
    EXPECT_EQ(SV_ContentsAtPoint(inTrigger, ENTITYNUM_NONE), 1);
    EXPECT_EQ(SV_ContentsAtPoint(inTrigger, 12), 0);
}

TEST_F(ServerTest, BrushModelsComeThroughTheInlineModelCheck) {
    StartLevel("testmap");
    // Sets the entity up by hand instead of with PlaceBox, so that the bounds, contents and link
    // checked below come from SetModel.
    GameEntity *e = &game.entities[20].header;
    // Needed for the inWorld check below, since an inactive entity is not linked.
    e->active = 1;
    e->solidType = SOLIDTYPE_BSP;
    vec3_t at = {500, 300, 0};
    Vec_Copy(at, e->position);
    game.imports.SetModel(e, "*3");
    EXPECT_EQ(e->netState.modelindex, 3);
    EXPECT_EQ(e->isBrushModel, 1);
    EXPECT_EQ(e->contents, -1);
    EXPECT_EQ(e->inWorld, 1);
    EXPECT_FLOAT_EQ(e->boundsMax[2], 128.0f);
    // The name passes the test for a leading star, so the error comes from the collision code's
    // range check. The null and plain file names below are refused by SV_SetBrushModel itself.
    ExpectDrop([&] { game.imports.SetBrushModel(e, "*999"); }, "CM_InlineModel: bad number");
    ExpectDrop([&] { game.imports.SetBrushModel(e, nullptr); }, "SV_SetBrushModel: NULL");
    ExpectDrop([&] { game.imports.SetBrushModel(e, "models/a.tik"); },
               "SV_SetBrushModel: models/a.tik isn't a brush model");
    ExpectDrop([&] { game.imports.SetModel(e, nullptr); }, "PF_setmodel: NULL");
}

// A TIKI stand-in that knows one model, so the wrappers' two paths and the cache can be seen.
int registrations = 0;
// Raising this changes the one valid handle, 7 plus the generation, which makes handles given out
// earlier stale, as a flush would.
int tikiGeneration = 0;
// Counts every call, failed ones included, so a test can tell whether a wrapper registered again
// or used its cache.
int RegisterOne(const char *name) {
    ++registrations;
    return std::strcmp(name, "models/a.tik") == 0 ? 7 + tikiGeneration : -1;
}
bool NamedOne(int handle, const char *name) { return handle == 7 + tikiGeneration && std::strcmp(name, "models/a.tik") == 0; }
// Returns the handle as the count, so AnimCount shows which handle the wrapper passed on.
int Anims(int handle) { return handle; }

TEST_F(ServerTest, ModelIndexWrappersAskTikiOnlyForTikiModels) {
    svTiki.RegisterTiki = RegisterOne;
    svTiki.IsTikiNamed = NamedOne;
    svTiki.AnimCount = Anims;
    registrations = 0;
    tikiGeneration = 0;
    StartLevel("testmap");
    GameImports &gi = game.imports;
    int tiki = gi.ModelIndexForName("models/a.tik");
    EXPECT_GT(tiki, 0);
    // The cache holds the handle plus one, 7 + 1 = 8, which leaves 0 to mean that the index is no
    // TIKI model.
    EXPECT_EQ(SV_TikiCacheEntry(tiki), 8);
    EXPECT_TRUE(gi.IsTikiModel(tiki));
    EXPECT_EQ(gi.AnimCount(tiki), 7);
    EXPECT_EQ(gi.ModelIndexForName("models/b.tik"), -1);  // registration failed

    GameEntity *e = &game.entities[20].header;
    gi.SetModel(e, "models/box.md3");
    int md3 = e->netState.modelindex;
    EXPECT_EQ(SV_TikiCacheEntry(md3), 0);
    EXPECT_FALSE(gi.IsTikiModel(md3));
    EXPECT_EQ(gi.AnimCount(md3), 0);
    EXPECT_EQ(gi.AnimIndexOfName(md3, "idle"), -1);
    EXPECT_EQ(gi.AnimNameForNum(md3, 0), nullptr);
    vec3_t mins = {5, 5, 5}, maxs = {6, 6, 6};
    // For a model that is not a TIKI the call fails with -1, and the caller's vectors must keep
    // the values set just above.
    EXPECT_EQ(gi.ScaledBounds(md3, 1.0f, mins, maxs), -1);
    EXPECT_FLOAT_EQ(mins[0], 5.0f);  // outputs untouched
    // There is no failure code here: the answer for such a model is an identity axis and a zero
    // origin.
    TagOrientation t = gi.TagOrientationOf(md3, 0, 0, 0, 1.0f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(t.axis[1][1], 1.0f);
    EXPECT_FLOAT_EQ(t.origin[0], 0.0f);

    // Indices outside the model range name no model, never a read outside the cache.
    for (int bad : {-1, 0, 384, 100000}) {
        EXPECT_FALSE(gi.IsTikiModel(bad)) << bad;
        EXPECT_EQ(gi.AnimCount(bad), 0) << bad;
        EXPECT_EQ(gi.DefForModel(bad), nullptr) << bad;
    }

    // A flushed TIKI (the handle names another model now) is registered again.
    int before = registrations;
    // Handle 7 no longer passes NamedOne, which now wants 10. AnimCount has to notice this,
    // register the name once more and store 10 + 1 = 11.
    tikiGeneration = 3;
    EXPECT_EQ(gi.AnimCount(tiki), 10);
    EXPECT_EQ(registrations, before + 1);
    EXPECT_EQ(SV_TikiCacheEntry(tiki), 11);
}

// The limit of four clients is set before the level starts, so entities 0 to 3 match client slots
// and entity 5 does not.
TEST_F(ServerTest, PrintsAndSoundsForClients) {
    Cvar_Set2("sv_maxclients", "4", true);
    StartLevel("testmap");
    // Client 1 alone is made active, so the broadcast below must reach it and leave client 0 with
    // a count of 0.
    svs.clients[1].state = CS_ACTIVE;
    GameImports &gi = game.imports;
    gi.CenterPrintToClient(&game.entities[1].header, "hello %i", 5);
    EXPECT_STREQ(svs.clients[1].centerPrint, "hello 5");
    gi.CenterPrintToClient(&game.entities[5].header, "nobody");  // not a client slot
    gi.LocationPrintToClient(&game.entities[1].header, 10, 20, "there");
    EXPECT_STREQ(svs.clients[1].locationPrint, "there");
    EXPECT_TRUE(svs.clients[1].locationPending);
    EXPECT_EQ(svs.clients[1].locationX, 10);
    // Sends one sound more than a client's list of 32 can hold; the count has to stay at 32.
    for (int i = 0; i < 33; ++i)
        gi.BroadcastSound(nullptr, 1, 0, "sound/step.wav", 1.0f, 100.0f);
    EXPECT_EQ(svs.clients[1].soundCount, 32);
    EXPECT_EQ(svs.clients[0].soundCount, 0);
    EXPECT_EQ(svs.clients[1].sounds[0].soundIndex, 1);
    EXPECT_STREQ(SV_GetConfigstring(CFG_SOUNDS + 1), "sound/step.wav");
}

}  // namespace

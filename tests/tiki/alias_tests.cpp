// Alias lists: adding and refusing, the lazy sort, prefix lookups, weighted picks within
// statistical tolerance, picks of unused aliases with time-outs, use limits, stops and actors,
// per-model lists and the "Global" list.
#include "tiki/tiki_local.h"

#include "tiki/tiki_testing.h"
#include "tiki_assets.h"
#include "tiki_fixture.h"

#include <cstdlib>
#include <map>
#include <set>

namespace tiki_test {
namespace {

// Tests build a list of aliases from option text, pick from it and check the real names returned
// or the text printed. Time is a plain variable: the fixture hands FakeClock to the TIKI seam, so
// a time-out passes when a test adds to fakeNow and nothing has to wait. The last test goes
// through the global list and a registered model's list instead of the fixture's own.
int fakeNow = 0;
int FakeClock() { return fakeNow; }

class AliasTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        ResetTiki();
        tikiSeam.ClockMsec = FakeClock;
        // The variable outlives a test, so it is set back here: each test starts at 100000
        // milliseconds whatever the one before added.
        fakeNow = 100000;
        list = Alias_ListCreate("test");
        // With a fixed seed, picks drawn from std::rand repeat from run to run.
        std::srand(1234);
    }
    void TearDown() override {
        // The list goes first, then the module, then the base fixture: the reverse of the order in
        // SetUp.
        Alias_ListDestroy(list);
        ResetTiki();
        TikiTest::TearDown();
    }
    std::map<std::string, int> Count(const char *prefix, int picks) {
        std::map<std::string, int> seen;
        for (int i = 0; i < picks; ++i) {
            const char *name = Alias_ListPickWeighted(list, prefix);
            // A pick can be null, and std::string must not be built from null, so such picks are
            // tallied under a name of their own.
            seen[name ? name : "(null)"]++;
        }
        return seen;
    }
    AliasList *list = nullptr;
};

// Weight 1 (the default) and weight 3 split the 8000 picks into 1/4 and 3/4. The prefix matches
// without case; snd_pain_big1 begins with it too, yet is no candidate.
TEST_F(AliasTest, WeightedPicksFollowTheWeights) {
    Alias_ListAdd(list, "snd_pain1", "sound/pain1.wav", "");
    Alias_ListAdd(list, "snd_pain2", "sound/pain2.wav", "weight 3");
    Alias_ListAdd(list, "snd_pain_big1", "sound/big.wav", "");
    std::map<std::string, int> seen = Count("SND_PAIN", 8000);
    EXPECT_EQ(seen.count("sound/big.wav"), 0u);
    // Expected 2000 and 6000; four standard deviations of 8000 draws at p = 0.25 is about 155.
    EXPECT_NEAR(seen["sound/pain1.wav"], 2000, 160);
    EXPECT_NEAR(seen["sound/pain2.wav"], 6000, 160);
    // Index 6 is the first letter after "sound/": 'b' for big.wav, 'p' for the two pain files. The
    // longer prefix does reach the alias that SND_PAIN passed over.
    EXPECT_EQ(Alias_ListPickWeighted(list, "snd_pain_b")[6], 'b');
    EXPECT_EQ(Alias_ListPickWeighted(list, "other"), nullptr);
    EXPECT_EQ(Alias_ListPickWeighted(list, std::string(40, 's').c_str()), nullptr);
}

// An alias between two candidates in sort order is never picked: only the candidates count.
TEST_F(AliasTest, EntriesBetweenCandidatesAreNeverPicked) {
    Alias_ListAdd(list, "snd_hit1", "one", "");
    // The heavy weight makes a mistake plain: counted in, this entry would take 50 of 52 parts,
    // about 1923 of the 2000 picks.
    Alias_ListAdd(list, "snd_hit_x", "between", "weight 50");
    Alias_ListAdd(list, "snd_hita", "two", "");
    std::map<std::string, int> seen = Count("snd_hit", 2000);
    EXPECT_EQ(seen.count("between"), 0u);
    EXPECT_NEAR(seen["one"], 1000, 150);
    EXPECT_NEAR(seen["two"], 1000, 150);
    EXPECT_STREQ(Alias_ListPickUnused(list, "snd_hit", false, -1), "one");
    EXPECT_STREQ(Alias_ListPickUnused(list, "snd_hit", false, -1), "two");
    // Both candidates were used at the present time and the clock has not moved, so nothing is
    // left to pick.
    EXPECT_EQ(Alias_ListPickUnused(list, "snd_hit", false, -1), nullptr);
}

TEST_F(AliasTest, PrefixesAndDuplicatesAreRefused) {
    Alias_ListAdd(list, "snd_pain", "a", "");
    Alias_ListAdd(list, "snd_pain2", "b", "");  // the list is dirty: snd_pain begins it
    // The sort is lazy, so the count is read after the print: two aliases were added and one
    // remains.
    Alias_ListPrint(list);
    EXPECT_EQ(list->count, 1);
    std::string printed = Take();
    EXPECT_NE(printed.find("Alias List: test\nAlias Name / Weight / Real Name\n"), std::string::npos);
    EXPECT_NE(printed.find("                        snd_pain 1.00 a\n1 total aliases\n"), std::string::npos);

    // The list is sorted now: an alias found by lookup is a duplicate.
    Alias_ListAdd(list, "SND_PAIN", "other", "");
    EXPECT_NE(Take().find("Duplicate Aliases for SND_PAIN in list test.\n"), std::string::npos);
    EXPECT_EQ(list->count, 1);
    ASSERT_NE(Alias_ListLookup(list, "Snd_Pain"), nullptr);
    // A lookup accepts the beginning of an alias. The entry's name is the real name "a", not the
    // alias it was found by.
    EXPECT_STREQ(Alias_ListLookup(list, "snd_pa")->name, "a");
    EXPECT_EQ(Alias_ListLookup(list, "snd_x"), nullptr);

    // Two aliases added before a sort, where one begins the other, keep the first in chain order.
    AliasList *other = Alias_ListCreate("other");
    Alias_ListAdd(other, "walk2", "x", "");
    Alias_ListAdd(other, "run", "r", "");
    Alias_ListAdd(other, "Walk", "y", "");
    EXPECT_NE(Alias_ListLookup(other, "run"), nullptr);
    EXPECT_EQ(other->count, 2);
    EXPECT_NE(Take().find("Duplicate Aliases for walk2 in list other.\n"), std::string::npos);
    Alias_ListDestroy(other);
}

// A value out of range is reported and the default stays: weight 1, maxUse -1. The unknown word
// "loud" does not end the parsing, since global and stop after it still count.
TEST_F(AliasTest, OptionsAreCheckedAndReported) {
    Alias_ListAdd(list, "a1", "x", "weight 0 timeout -1 maxuse 0 loud global stop");
    AliasEntry *e = Alias_ListLookup(list, "a1");
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->weight, 1);
    EXPECT_EQ(e->maxUse, -1);
    EXPECT_TRUE(e->global);
    EXPECT_TRUE(e->stop);
    std::string printed = Take();
    EXPECT_NE(printed.find("Weight value out of range in a1 alias\n"), std::string::npos);
    EXPECT_NE(printed.find("Timeout value out of range in a1 alias\n"), std::string::npos);
    EXPECT_NE(printed.find("Maximum use value out of range in a1 alias\n"), std::string::npos);
    EXPECT_NE(printed.find("Unknown parameter for a1 alias\n"), std::string::npos);
    // Here weight is the last word and has no value after it, which leaves the default of 1.
    Alias_ListAdd(list, "b1", "y", "timeout 2.5 maxuse 3 weight");
    e = Alias_ListLookup(list, "b1");
    EXPECT_FLOAT_EQ(e->timeout, 2.5f);
    EXPECT_EQ(e->maxUse, 3);
    EXPECT_FLOAT_EQ(e->weight, 1);
}

// Both aliases are used at 100000. At 100900 their second is not over and the pick is null; at
// 101100 both are free again. Sets are compared because the order of the picks does not matter
// here.
TEST_F(AliasTest, UnusedPicksReleaseAfterTheirTimeout) {
    Alias_ListAdd(list, "step1", "s1", "timeout 1");
    Alias_ListAdd(list, "step2", "s2", "timeout 1");
    std::set<std::string> first;
    for (int i = 0; i < 2; ++i) first.insert(Alias_ListPickUnused(list, "step", true, -1));
    EXPECT_EQ(first.size(), 2u);
    fakeNow += 900;
    EXPECT_EQ(Alias_ListPickUnused(list, "step", true, -1), nullptr);
    fakeNow += 200;  // more than a second since both were used
    std::set<std::string> again;
    for (int i = 0; i < 2; ++i) {
        const char *name = Alias_ListPickUnused(list, "step", false, -1);
        // Checked before the insert, which builds a std::string and so needs a pointer that is not
        // null.
        ASSERT_NE(name, nullptr);
        again.insert(name);
    }
    EXPECT_EQ(again.size(), 2u);
}

TEST_F(AliasTest, StopsAndUseLimits) {
    Alias_ListAdd(list, "die", "d", "stop");
    EXPECT_STREQ(Alias_ListPickUnused(list, "die", false, 7), "d");
    // A hundred seconds pass, yet the alias marked stop is still not given to actor 7 again.
    fakeNow += 100000;
    EXPECT_EQ(Alias_ListPickUnused(list, "die", false, 7), nullptr);
    EXPECT_STREQ(Alias_ListPickUnused(list, "die", false, 8), "d");  // another actor has its own use

    Alias_ListAdd(list, "hey", "h", "maxuse 2");
    int picks = 0;
    for (int i = 0; i < 5; ++i) {
        if (Alias_ListPickUnused(list, "hey", false, -1)) ++picks;
        // Time moves on between tries, so that the use limit, not a use at the same moment, is
        // what refuses the last three.
        fakeNow += 10;
    }
    EXPECT_EQ(picks, 2);
}

// Time stands still here, so a time-out of 100 keeps a used alias taken. The use of talk is kept
// for each actor, while yell is shared: actor 1 takes it away from actor 2.
TEST_F(AliasTest, ActorsHaveTheirOwnUseUnlessGlobal) {
    Alias_ListAdd(list, "talk", "t", "timeout 100");
    Alias_ListAdd(list, "yell", "y", "timeout 100 global");
    EXPECT_STREQ(Alias_ListPickUnused(list, "talk", false, 1), "t");
    EXPECT_EQ(Alias_ListPickUnused(list, "talk", false, 1), nullptr);
    EXPECT_STREQ(Alias_ListPickUnused(list, "talk", false, 2), "t");
    EXPECT_STREQ(Alias_ListPickUnused(list, "yell", false, 1), "y");
    EXPECT_EQ(Alias_ListPickUnused(list, "yell", false, 2), nullptr);

    // Restored use state, only where the alias names exactly one entry.
    EXPECT_EQ(Alias_ListSetActorUseState(list, "talk", 1, 0, false, 0), 1);
    EXPECT_STREQ(Alias_ListPickUnused(list, "talk", false, 1), "t");
    EXPECT_EQ(Alias_ListSetUseState(list, "yell", 0, false, 0), 1);
    EXPECT_STREQ(Alias_ListPickUnused(list, "yell", false, 2), "y");
    Alias_ListAdd(list, "talk2", "t2", "");
    EXPECT_EQ(list->count, 3);
    // "ta" begins both talk and talk2, so it names no single entry and the call answers 0.
    EXPECT_EQ(Alias_ListSetUseState(list, "ta", 0, false, 0), 0);
    Alias_ListFreeActorUses(list);
    EXPECT_EQ(Alias_ListLookup(list, "talk")->actorUses, nullptr);
}

TEST_F(AliasTest, GlobalAndModelLists) {
    Alias_GlobalAdd("snd_door", "sound/door.wav", "");
    EXPECT_STREQ(Alias_GlobalPickWeighted("snd_door"), "sound/door.wav");
    EXPECT_STREQ(Alias_GlobalList()->name, "Global");
    Alias_GlobalEmpty();
    EXPECT_EQ(Alias_GlobalPickWeighted("snd_door"), nullptr);

    WriteGameFile("models/a/quad.tan", tools::WriteTan(tools::fixtures::TaggedQuad(2)));
    WriteGameFile("models/a/m.tik", std::string("TIKI\nanimations\n{\nidle quad.tan\n}\n"));
    TikiHandle h = TIKI_RegisterTiki("models/a/m.tik");
    ASSERT_GE(h, 0);
    // A model has no alias list until the first alias is added; that list then takes the model's
    // path as its name.
    EXPECT_EQ(TIKI_ModelAliasList(h), nullptr);
    EXPECT_EQ(TIKI_ModelAliasPickWeighted(h, "snd"), nullptr);
    EXPECT_EQ(TIKI_ModelAliasAdd(h, "snd_step", "sound/step.wav", "timeout 5"), 1);
    ASSERT_NE(TIKI_ModelAliasList(h), nullptr);
    EXPECT_STREQ(TIKI_ModelAliasList(h)->name, "models/a/m.tik");
    EXPECT_STREQ(TIKI_ModelAliasPickWeighted(h, "snd_step"), "sound/step.wav");
    EXPECT_STREQ(TIKI_ModelAliasPickUnused(h, "snd_st", false, 3), "sound/step.wav");
    EXPECT_EQ(TIKI_ModelAliasPickUnused(h, "snd_st", false, 3), nullptr);
    // The clock has not moved, so it is this reset and not the time-out that lets actor 3 pick the
    // alias again.
    TIKI_ResetAliasUsage();
    EXPECT_STREQ(TIKI_ModelAliasPickUnused(h, "snd_st", false, 3), "sound/step.wav");
    EXPECT_EQ(TIKI_ModelAliasPrint(h), 1);
    EXPECT_NE(Take().find("Alias List: models/a/m.tik\n"), std::string::npos);
    EXPECT_EQ(TIKI_ModelAliasEmpty(h), 1);
    EXPECT_EQ(TIKI_ModelAliasPickWeighted(h, "snd"), nullptr);
    TIKI_FreeTiki(h);
    // A freed handle is refused with 0 instead of getting a new list.
    EXPECT_EQ(TIKI_ModelAliasAdd(h, "x", "y", ""), 0);
}

}  // namespace
}  // namespace tiki_test

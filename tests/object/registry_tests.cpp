// The class registry: superclass joining in any order, lookups, subclass tests, dispatch tables
// (most derived row wins, null rows block), reports through the class, zone allocation, and
// registration from static initialisers surviving the link.
#include "object/class.h"
#include "object/listener.h"
#include "object_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using object_test::ObjectTest;

// Three small listener classes, chained A, B, C, are registered through static declarations, and
// the tests inspect the records, dispatch slots and printed text that result. A handler leaves its
// mark by appending to one shared string, so the dispatch test clears that string before each
// event and compares it afterwards. Printed output works alike: TakePrinted is called once to
// discard old text, then again to read what the step under test wrote. The records and their
// tables are shared by the whole process, so the test that frees the tables builds them again
// before it ends.
Event EV_RegFix_Hello("regfix_hello", 0, nullptr, nullptr, nullptr);
Event EV_RegFix_Shared("regfix_shared", 0, nullptr, nullptr, nullptr);
Event EV_RegFix_Blocked("regfix_blocked", 0, nullptr, nullptr, nullptr);

std::string calls;

class RegFixA : public Listener {
    CLASS_PROTOTYPE(RegFixA);

public:
    void Hello(Event *) { calls += "A.hello "; }
    void Shared(Event *) { calls += "A.shared "; }
    void Blocked(Event *) { calls += "A.blocked "; }
};

class RegFixB : public RegFixA {
    CLASS_PROTOTYPE(RegFixB);

public:
    // Shared is not virtual, so this only hides A's method; which one runs for an event is decided
    // by the dispatch rows, not by a virtual call.
    void Shared(Event *) { calls += "B.shared "; }
};

// C adds no handlers and its table holds only the terminator, so whatever it answers must come
// from B or A.
class RegFixC : public RegFixB {
    CLASS_PROTOTYPE(RegFixC);
};

// B is registered before its superclass A, C after B.
CLASS_DECLARATION(RegFixA, RegFixB, nullptr){
    {&EV_RegFix_Shared, &RegFixB::Shared},
    {&EV_RegFix_Blocked, nullptr},
    {nullptr, nullptr},
};

CLASS_DECLARATION(Listener, RegFixA, nullptr){
    {&EV_RegFix_Hello, &RegFixA::Hello},
    {&EV_RegFix_Shared, &RegFixA::Shared},
    {&EV_RegFix_Blocked, &RegFixA::Blocked},
    {nullptr, nullptr},
};

CLASS_DECLARATION(RegFixB, RegFixC, "RegFixC_Id"){
    {nullptr, nullptr},
};

class ObjectRegistryTest : public ObjectTest {};

TEST_F(ObjectRegistryTest, SuperclassLinksJoinInAnyOrder) {
    // When B's record was made there was no A to point at, so this link can only have been filled
    // in when A registered.
    EXPECT_EQ(RegFixB::classRecord.super, &RegFixA::classRecord);  // registered before A
    EXPECT_EQ(RegFixC::classRecord.super, &RegFixB::classRecord);  // registered after B
    EXPECT_EQ(Listener::classRecord.super, &Class::classRecord);
    EXPECT_EQ(Class::classRecord.super, nullptr);
    EXPECT_STREQ(Class::classRecord.superName, "NULL");
    EXPECT_STREQ(Listener::classRecord.classId, "");

    // Records made at run time join the same way, and leave cleanly.
    auto sub = std::make_unique<ClassRecord>("RegLateSub", nullptr, "RegLateBase", nullptr, nullptr, 0);
    EXPECT_EQ(sub->super, nullptr);
    // The new record must find the waiting subclass by its superclass name, and the different
    // letter case shows that the match ignores case.
    auto base = std::make_unique<ClassRecord>("reglatebase", nullptr, "Class", nullptr, nullptr, 0);
    EXPECT_EQ(sub->super, base.get());
    base.reset();
    // Destroying the base has to clear the pointer in its subclass, or sub would be left pointing
    // at freed memory.
    EXPECT_EQ(sub->super, nullptr);
    EXPECT_EQ(FindClassRecord("RegLateBase"), nullptr);
}

TEST_F(ObjectRegistryTest, FindIsCaseInsensitiveAndInRegistrationOrder) {
    EXPECT_EQ(FindClassRecord("listener"), &Listener::classRecord);
    EXPECT_EQ(FindClassRecord("EVENT"), &Event::classRecord);
    EXPECT_EQ(FindClassRecord("NoSuchClass"), nullptr);
    EXPECT_EQ(FindClassRecord(nullptr), nullptr);
    // A second record of one name is found only after the first.
    ClassRecord twin("RegFixA", nullptr, "Listener", nullptr, nullptr, 0);
    EXPECT_EQ(FindClassRecord("regfixa"), &RegFixA::classRecord);
}

TEST_F(ObjectRegistryTest, DerivesFromFollowsTheSecondArgumentUpward) {
    struct Case {
        const ClassRecord *base;
        const ClassRecord *record;
        int expected;
    };
    const Case cases[] = {
        {&Listener::classRecord, &Listener::classRecord, 1},
        {&Class::classRecord, &Listener::classRecord, 1},
        {&Listener::classRecord, &Class::classRecord, 0},
        {&RegFixA::classRecord, &RegFixC::classRecord, 1},
        {&RegFixC::classRecord, &RegFixA::classRecord, 0},
        {&Event::classRecord, &RegFixC::classRecord, 0},
    };
    // A record counts as derived from itself, and swapping the arguments turns a 1 into a 0, as
    // the A and C rows show.
    for (const Case &c : cases)
        EXPECT_EQ(ClassRecordDerivesFrom(c.base, c.record), c.expected) << c.base->className << " / " << c.record->className;
}

TEST_F(ObjectRegistryTest, MostDerivedHandlerWinsAndNullRowsBlock) {
    struct Case {
        Listener *object;
        Event *event;
        int handled;
        const char *calls;
    };
    RegFixA *a = new RegFixA;
    RegFixC *c = new RegFixC;
    // C has no row for the shared event, so the search climbs to B and stops there with "B.shared
    // "; for the hello event B has no row either, so it goes on to A.
    const Case cases[] = {
        {a, &EV_RegFix_Shared, 1, "A.shared "},
        {c, &EV_RegFix_Shared, 1, "B.shared "},
        {c, &EV_RegFix_Hello, 1, "A.hello "},  // inherited two classes up
        {a, &EV_RegFix_Blocked, 1, "A.blocked "},
        {c, &EV_RegFix_Blocked, 0, ""},  // B's null row hides A's handler
    };
    for (const Case &k : cases) {
        calls.clear();
        EXPECT_EQ(k.object->ProcessEvent(*k.event), k.handled) << k.object->ClassName() << " " << k.event->NameOrNull();
        EXPECT_EQ(calls, k.calls);
    }
    // A null row makes the event invalid for C as well as unhandled, while A itself still accepts
    // it under a name in other letter case.
    EXPECT_EQ(c->ValidEvent("regfix_blocked"), 0);
    EXPECT_EQ(a->ValidEvent("REGFIX_BLOCKED"), 1);
    delete a;
    delete c;
}

TEST_F(ObjectRegistryTest, DispatchTablesAreSizedAndFreedToNull) {
    EXPECT_EQ(Listener::classRecord.dispatchLength, EventNameCount());
    ASSERT_NE(Listener::classRecord.dispatch, nullptr);
    // Rows are inherited downward only: RegFixA handles this event, but the slot in its superclass
    // Listener stays null.
    EXPECT_EQ(Listener::classRecord.dispatch[EV_RegFix_Hello.Number()], nullptr);
    FreeAllDispatchTables();
    EXPECT_EQ(Listener::classRecord.dispatch, nullptr);
    EXPECT_EQ(Listener::classRecord.dispatchLength, 0);
    // A lookup after the tables are gone is refused, never read from freed memory.
    Listener l;
    TakePrinted();
    EXPECT_EQ(l.ValidEvent("remove"), 0);
    EXPECT_NE(TakePrinted().find("Listener::ValidEvent : Event 'remove' out of response range"), std::string::npos);
    BuildAllDispatchTables();
}

TEST_F(ObjectRegistryTest, BuildAllPrintsTheSummary) {
    int classes = 0;
    int memory = 0;
    // The registry is a ring whose head is not a class to be counted, so the walk starts after the
    // head and ends on coming back to it.
    for (ClassRecord *r = ClassRegistry()->next; r != ClassRegistry(); r = r->next) classes++;
    // The expected figure takes four bytes for each class and event pair whatever the pointer size
    // of the build; 10 classes and 50 events would give 2000.
    memory = classes * 4 * EventNameCount();
    TakePrinted();
    BuildAllDispatchTables();
    char expected[256];
    std::snprintf(expected, sizeof(expected),
                  "\n------------------\nEvent system initialized: %d classes %d events %d total memory in response list\n\n",
                  classes, EventNameCount(), memory);
    EXPECT_EQ(TakePrinted(), expected);
}

TEST_F(ObjectRegistryTest, ReportsGoThroughTheClass) {
    RegFixA a;
    TakePrinted();
    a.ReportWarning("Frob", "bad value %d", 3);
    // A has no class id, so the report falls back to its class name, whereas C below reports under
    // the id given in its declaration.
    EXPECT_EQ(TakePrinted(), "RegFixA::Frob : bad value 3\n");
    RegFixC c;  // reports under its class id
    EXPECT_EQ(DropErrorOf([&] { c.ReportError("Load", "no %s", "file"); }), "RegFixC_Id::Load : no file\n");
    // With developer at 0 the same kind of warning prints nothing.
    Cvar_Set2("developer", "0", true);
    a.ReportWarning("Frob", "quiet");
    EXPECT_EQ(TakePrinted(), "");
}

TEST_F(ObjectRegistryTest, ObjectsComeFromTheZone) {
    EXPECT_EQ(Class::operator new(0), nullptr);
    Class *made = RegFixA::classRecord.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassRecord(), &RegFixA::classRecord);
    EXPECT_EQ(RegFixA::classRecord.size, static_cast<int>(sizeof(RegFixA)));
    // The object is deleted through a Class pointer, and the heap check that follows would notice
    // if this had damaged the zone.
    delete made;
    Z_CheckHeap();
}

TEST_F(ObjectRegistryTest, LineageAndClassList) {
    TakePrinted();
    PrintClassLineage("regfixc");
    // The lineage starts with the class itself and prints names as they were registered, not as
    // they were typed in the query.
    EXPECT_EQ(TakePrinted(), "RegFixC\nRegFixB\nRegFixA\nListener\nClass\n");
    PrintClassLineage("Nothing");
    EXPECT_EQ(TakePrinted(), "Unknown class: Nothing\n");
    PrintClassList();
    std::string list = TakePrinted();
    EXPECT_NE(list.find("Listener\n"), std::string::npos);
    // Static objects in one source file are constructed in the order of their definitions, and B's
    // declaration stands above A's.
    EXPECT_LT(list.find("RegFixB\n"), list.find("RegFixA\n"));  // registration order
}

TEST_F(ObjectRegistryTest, StaticRegistrationSurvivesLinking) {
    // LinkProbe lives in a library of which nothing is referenced.
    ClassRecord *probe = FindClassRecord("LinkProbe");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->super, &Listener::classRecord);
    EXPECT_NE(FindClassRecord("Event"), nullptr);
}

}  // namespace

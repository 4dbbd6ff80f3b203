// The scheduled queue: time order with ties in scheduling order, the 1 ms margin, the per-call
// limit, delaying and unscheduling, listeners that die with Events pending, the statistics lines,
// times held precisely after hours of play, and due times across the wrap of the client's clock.
#include "object/event_docs.h"
#include "object/event_local.h"
#include "object/listener.h"
#include "object_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using object_test::ObjectTest;
using object_test::RealTime;

Event EV_QFix_Mark("qfix_mark", 0, "s", "tag", nullptr);
Event EV_QFix_Other("qfix_other", 0, nullptr, nullptr, nullptr);
Event EV_QFix_Chain("qfix_chain", 0, nullptr, nullptr, nullptr);

std::vector<std::string> order;

class QFix : public Listener {
    CLASS_PROTOTYPE(QFix);

public:
    std::string id;
    int chained = 0;
    void Mark(Event *ev) { order.push_back(id + ":" + ev->GetString(1).c_str()); }
    void Other(Event *) { order.push_back(id + ":other"); }
    void Chain(Event *) {
        chained++;
        ScheduleEvent(new Event(EV_QFix_Chain), 0.0f, 0);  // an endless chain
    }
};

CLASS_DECLARATION(Listener, QFix, nullptr){
    {&EV_QFix_Mark, &QFix::Mark},
    {&EV_QFix_Other, &QFix::Other},
    {&EV_QFix_Chain, &QFix::Chain},
    {nullptr, nullptr},
};

class ObjectQueueTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        order.clear();
        a.id = "a";
        b.id = "b";
    }
    void TearDown() override {
        a.UnscheduleAll();
        b.UnscheduleAll();
        ObjectTest::TearDown();
    }
    void Mark(QFix &who, const char *tag, float delay, int posting = 0) {
        Event *ev = new Event(EV_QFix_Mark);
        ev->AppendString(tag);
        who.ScheduleEvent(ev, delay, posting);
    }
    std::string Order() const {
        std::string s;
        for (const std::string &o : order) s += o + " ";
        return s;
    }
    QFix a;
    QFix b;
};

TEST_F(ObjectQueueTest, TimeOrderWithTiesInSchedulingOrder) {
    Mark(a, "slow", 0.5f);
    Mark(a, "first", 0.1f);
    Mark(a, "second", 0.1f);
    RealTime() = 100;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:first a:second ");
    RealTime() = 499;  // due at 500, cutoff 500 ms: runs
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:first a:second a:slow ");
}

TEST_F(ObjectQueueTest, OneMillisecondMargin) {
    struct Case {
        float delay;
        bool runsAtOnce;
    };
    const Case cases[] = {
        {0.0f, true},
        {0.0005f, true},
        {0.001f, true},
        {0.0025f, false},
    };
    for (const Case &c : cases) {
        order.clear();
        Mark(a, "x", c.delay);
        RunScheduledEvents();
        EXPECT_EQ(order.size(), c.runsAtOnce ? 1u : 0u) << c.delay;
        a.UnscheduleAll();
    }
}

TEST_F(ObjectQueueTest, LimitPerCallAndOverflowMessage) {
    for (int i = 0; i < 600; i++) Mark(a, "n", 0.0f);
    TakePrinted();
    RunScheduledEvents();
    EXPECT_EQ(order.size(), 501u);
    EXPECT_EQ(TakePrinted(),
              "Event overflow.  Possible infinite loop in script.  Enable g_showevents to trace.  Aborting frame.\n");
    EXPECT_EQ(EventPool_Counts().pending, 99);
    RunScheduledEvents();
    EXPECT_EQ(order.size(), 600u);
    EXPECT_EQ(TakePrinted(), "");
}

TEST_F(ObjectQueueTest, EndlessChainIsCutEachFrame) {
    Cvar_Set2("cl_eventlimit", "20", true);
    a.ScheduleEvent(new Event(EV_QFix_Chain), 0.0f, 0);
    RunScheduledEvents();
    EXPECT_EQ(a.chained, 21);
    EXPECT_EQ(EventPool_Counts().pending, 1);
    RunScheduledEvents();
    EXPECT_EQ(a.chained, 42);
}

TEST_F(ObjectQueueTest, DelayScheduledEventMovesOnlyForward) {
    EXPECT_EQ(a.DelayScheduledEvent(EV_QFix_Mark, 1.0f), 0);
    Mark(a, "one", 0.1f);
    Mark(a, "two", 0.2f);
    Mark(b, "three", 0.3f);
    EXPECT_EQ(b.DelayScheduledEvent(EV_QFix_Other, 1.0f), 0);  // no such Event of b
    EXPECT_EQ(a.DelayScheduledEvent(EV_QFix_Mark, 0.15f), 1);   // "one" now due at 0.25
    RealTime() = 1000;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:two a:one b:three ");

    order.clear();
    Mark(a, "p", 0.1f);
    Mark(a, "q", 0.2f);
    EXPECT_EQ(a.DelayScheduledEvent(EV_QFix_Mark, -0.5f), 1);  // earlier time, same place
    RealTime() = 2000;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:p a:q ");
}

// Scheduling walks the ring from its head and stops at the first Event due later, even when an
// Event given an earlier time in place left the ring out of time order.
TEST_F(ObjectQueueTest, SchedulingAfterAnEarlierDelayWalksFromTheHead) {
    Mark(a, "x", 0.3f);
    Mark(b, "y", 0.5f);
    EXPECT_EQ(b.DelayScheduledEvent(EV_QFix_Mark, -0.4f), 1);  // y due at 0.1, still behind x
    Mark(a, "z", 0.2f);  // 0.2 is earlier than x's 0.3: goes first
    RealTime() = 1000;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:z a:x b:y ");

    // Once the ring has emptied it is in order again; ties still keep scheduling order.
    order.clear();
    Mark(a, "p", 0.2f);
    Mark(a, "q", 0.1f);
    Mark(b, "r", 0.2f);
    RealTime() = 2000;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:q a:p b:r ");
}

// While the ring is out of order, an Event due at the same time as one already waiting still goes
// after it: ties keep their scheduling order on the walk from the head too.
TEST_F(ObjectQueueTest, TiesAfterAnEarlierDelayKeepSchedulingOrder) {
    Mark(a, "x", 0.3f);
    Mark(b, "y", 0.5f);
    EXPECT_EQ(b.DelayScheduledEvent(EV_QFix_Mark, -0.4f), 1);  // y due at 0.1, behind x
    Mark(a, "t", 0.3f);  // the same time as x
    Mark(b, "u", 0.1f);  // due before x: goes in front of it, the first Event due later
    RealTime() = 1000;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "b:u a:x b:y a:t ");
}

// Many Events at scattered times with many ties, some run and some unscheduled between the
// scheduling rounds: they fire in due-time order, ties in the order they were scheduled.
TEST_F(ObjectQueueTest, ManyEventsFireInTimeOrderWithTiesInSchedulingOrder) {
    struct Waiting {
        double due;
        std::string tag;
    };
    std::vector<Waiting> expected;
    std::vector<std::string> fired;
    unsigned seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 40; };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 150; ++i) {
            std::string tag = std::to_string(round) + "." + std::to_string(i);
            QFix &who = i % 3 == 0 ? b : a;
            Event *ev = new Event(EV_QFix_Mark);
            ev->AppendString(tag.c_str());
            who.ScheduleEvent(ev, 0.01f * static_cast<float>(next() + 1), 0);  // 40 times: many ties
            expected.push_back({ev->Time(), who.id + ":" + tag});
        }
        if (round == 1) {
            // Taken out from everywhere in the queue; what is scheduled later still finds its place.
            b.UnscheduleAll();
            std::erase_if(expected, [](const Waiting &w) { return w.tag[0] == 'b'; });
        }
        RealTime() += 150;
        RunScheduledEvents();
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Waiting &x, const Waiting &y) { return x.due < y.due; });
        double cutoff = Event::NowSeconds() + static_cast<double>(EVENT_DUE_MARGIN);
        while (!expected.empty() && expected.front().due <= cutoff) {
            fired.push_back(expected.front().tag);
            expected.erase(expected.begin());
        }
    }
    RealTime() += 1000;
    RunScheduledEvents();
    for (const Waiting &w : expected) fired.push_back(w.tag);
    EXPECT_EQ(order, fired);
}

TEST_F(ObjectQueueTest, UnscheduleEventsTakesAllMatchingOfOneListener) {
    Mark(a, "1", 0.1f);
    a.ScheduleEvent(EV_QFix_Other, 0.1f, 0);
    Mark(a, "2", 0.2f);
    Mark(b, "3", 0.1f);
    EXPECT_EQ(a.HasPendingEvent(EV_QFix_Mark), 1);
    a.UnscheduleEvents(EV_QFix_Mark);
    EXPECT_EQ(a.HasPendingEvent(EV_QFix_Mark), 0);
    EXPECT_EQ(b.HasPendingEvent(EV_QFix_Mark), 1);
    EXPECT_EQ(EventPool_Counts().pending, 2);
    RealTime() = 1000;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:other b:3 ");
}

TEST_F(ObjectQueueTest, DestroyedListenerTakesItsEventsWithIt) {
    QFix *doomed = new QFix;
    doomed->id = "doomed";
    Mark(*doomed, "x", 0.1f);
    Mark(a, "y", 0.1f);
    Mark(*doomed, "z", 0.2f);
    delete doomed;
    EXPECT_EQ(EventPool_Counts().pending, 1);
    RealTime() = 1000;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:y ");
}

TEST_F(ObjectQueueTest, PendingEventWithoutTargetIsDeletedNotDispatched) {
    Event *ev = new Event(EV_QFix_Mark);
    ev->AppendString("lost");
    a.ScheduleEvent(ev, 0.0f, 0);
    ev->Target() = nullptr;  // as if its listener vanished behind the queue's back
    RunScheduledEvents();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(EventPool_Counts().pending, 0);
    EXPECT_EQ(EventPool_Counts().active, 0);
}

TEST_F(ObjectQueueTest, SchedulingOwnershipOnEveryPath) {
    // A name registered after the tables were built (a new one each run of the test).
    static int runs = 0;
    const std::string name = "qfix_late" + std::string(runs++ ? std::to_string(runs) : "");
    Event late(name.c_str(), 0, nullptr, nullptr, nullptr);
    TakePrinted();
    a.ScheduleEvent(new Event(late), 0.0f, 0);
    EXPECT_EQ(TakePrinted(),
              "Client: '" + name + "' : Event out of response range for class 'QFix'.  Event probably invalid or "
              "allocated late.\n\n");
    a.ScheduleEvent(new Event(EV_Listener_Remove), 0.0f, 0);  // answered: stays
    a.UnscheduleAll();
    Listener plain;
    plain.ScheduleEvent(new Event(EV_QFix_Mark), 0.0f, 0);  // not answered by a plain Listener
    EXPECT_EQ(EventPool_Counts().active, 0);
    EXPECT_EQ(EventPool_Counts().pending, 0);
    EventSystem_Shutdown();
    a.ScheduleEvent(new Event(EV_QFix_Mark), 0.0f, 0);  // not running
    EXPECT_EQ(EventPool_Counts().active, 0);
    EXPECT_EQ(a.HasPendingEvent(EV_QFix_Mark), 0);
    EventSystem_Init();
}

TEST_F(ObjectQueueTest, ANonFiniteTimeIsRefusedAtTheDoor) {
    // A time that orders against nothing could be neither placed nor removed: before the door
    // refused it, later Events went to the free pool while still counted as pending.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        order.clear();
        TakePrinted();
        Mark(a, "early", 0.1f);
        Mark(a, "bad", bad);
        EXPECT_EQ(TakePrinted(),
                  "WARNING: Listener::ScheduleEvent: event 'qfix_mark' refused, its delay is not a finite number\n");
        Mark(b, "late", 0.2f);
        EXPECT_EQ(EventPool_Counts().pending, 2);
        EXPECT_EQ(EventPool_Counts().active, 0);
        // A delay by a non-finite time leaves the Event where it was.
        EXPECT_EQ(b.DelayScheduledEvent(EV_QFix_Mark, bad), 0);
        EXPECT_NE(TakePrinted().find("event 'qfix_mark' keeps its time"), std::string::npos);
        RealTime() += 300;
        RunScheduledEvents();
        EXPECT_EQ(Order(), "a:early b:late ");
        EXPECT_EQ(EventPool_Counts().pending, 0);
    }
}

TEST_F(ObjectQueueTest, HoursOfPlayKeepMillisecondOrder) {
    // After ten hours float seconds step by about 4 ms; the queue must still tell 1 ms apart.
    RealTime() = 10 * 3600 * 1000;
    Mark(a, "later", 0.003f);
    Mark(a, "sooner", 0.001f);
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:sooner ");
    RealTime() += 2;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:sooner a:later ");
}

TEST_F(ObjectQueueTest, EventsStayDueInOrderAcrossTheClockWrap) {
    // The client's real time passes INT_MAX after 24.8 days and goes on from INT_MIN.
    RealTime() = std::numeric_limits<int>::max() - 100;
    Mark(a, "before", 0.05f);
    Mark(a, "after", 0.3f);  // due past the wrap
    RunScheduledEvents();
    EXPECT_EQ(Order(), "");
    RealTime() = std::numeric_limits<int>::min() + 100;  // 201 ms later
    Mark(b, "new", 0.0f);
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:before b:new ");
    RealTime() += 100;
    RunScheduledEvents();
    EXPECT_EQ(Order(), "a:before b:new a:after ");
}

TEST_F(ObjectQueueTest, PendingListingAndStatistics) {
    RealTime() = 1500;
    Mark(a, "tagged", 2.0f, 3);
    a.ScheduleEvent(EV_QFix_Other, 1.0f, 0);
    TakePrinted();
    PrintPendingEvents(nullptr);
    EXPECT_EQ(TakePrinted(),
              "   2.5:0  : Code :qfix_other\n"
              "   3.5:3  : Code :qfix_mark tagged\n"
              "2 pending events as of 1.50\n");
    PrintPendingEvents("QFIX_M");
    EXPECT_EQ(TakePrinted(), "   3.5:3  : Code :qfix_mark tagged\n1 pending events as of 1.50\n");

    Cvar_Set2("cl_eventstats", "2", true);
    RunScheduledEvents();
    char line[128];
    std::snprintf(line, sizeof(line), "pending %5d free %5d active+pending %4d\n", 2, EVENT_POOL_SIZE - 2, 2);
    EXPECT_EQ(TakePrinted(), line);

    Cvar_Set2("cl_eventstats", "1", true);
    EventLookup_ResetStatistics();
    LookupEventNumber("qfix_mark");
    LookupEventNumber("qfix_mark");
    const EventLookupStats &s = EventLookupStatistics();
    std::snprintf(line, sizeof(line), "finds %d, searches %d, num first search %d, avg %f\n", 2, s.comparisons, 1,
                  s.comparisons / 2.0);
    RunScheduledEvents();
    EXPECT_EQ(TakePrinted(), line);
}

}  // namespace

// Listener dispatch: the steps of ProcessEvent with their errors and debugging switches,
// "remove" and "immediateremove", ownership of Events on every path, and the start and stop of
// the event system.
#include "object/event_local.h"
#include "object/listener.h"
#include "object/object_testing.h"
#include "object_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using object_test::ObjectTest;

// Sends Events through a small Listener class whose handlers record text, fail, dispatch again,
// use up time or stop the event system. After a dispatch the tests compare the return value, the
// handler's notes, the printed text and the pool's free, active and pending counts, which show
// whether the Event was deleted. ProcessEvent takes over an Event given by pointer on every path,
// handled or not. A test that shuts the system down starts it again before it ends.
Event EV_DispFix_Note("dispfix_note", 0, "s", "text", nullptr);
Event EV_DispFix_Nested("dispfix_nested", 0, nullptr, nullptr, nullptr);
Event EV_DispFix_Throw("dispfix_throw", 0, nullptr, nullptr, nullptr);
Event EV_DispFix_Slow("dispfix_slow", 0, nullptr, nullptr, nullptr);
Event EV_DispFix_Stop("dispfix_stop", 0, nullptr, nullptr, nullptr);
Event EV_DispFix_Unanswered("dispfix_unanswered", 0, nullptr, nullptr, nullptr);

// Milliseconds the Slow handler will appear to take. The returned reference lets a test set the
// value.
int &SlowMsec() {
    static int msec = 0;
    return msec;
}
// The pretended clock, which moves only when the Slow handler adds to it.
int &ClockNow() {
    static int msec = 0;
    return msec;
}
// A plain function, so that it can be stored in sysSeam.ClockMsec.
int ReadClock() { return ClockNow(); }

class DispFix : public Listener {
    CLASS_PROTOTYPE(DispFix);

public:
    std::string notes;
    Event *current = nullptr;
    void Note(Event *ev) { notes += ev->GetString(1).c_str(); }
    void Nested(Event *ev) { ProcessEvent(ev); }  // dispatching the Event being dispatched
    void Throw(Event *ev) {
        current = ev;
        Com_RaiseError(SEVERITY_DROP, "handler failed");
    }
    // Moves the pretended clock instead of waiting, which makes the measured time exact.
    void Slow(Event *) { ClockNow() += SlowMsec(); }
    void Stop(Event *ev) {
        EventSystem_Shutdown();
        notes += ev->NameOrNull();  // the Event outlives the shutdown until its dispatch ends
    }
};

// Ties each Event to its handler, with the null pair as the end mark. EV_DispFix_Unanswered has no
// row, which is what the unanswered test relies on.
CLASS_DECLARATION(Listener, DispFix, nullptr){
    {&EV_DispFix_Note, &DispFix::Note},
    {&EV_DispFix_Nested, &DispFix::Nested},
    {&EV_DispFix_Throw, &DispFix::Throw},
    {&EV_DispFix_Slow, &DispFix::Slow},
    {&EV_DispFix_Stop, &DispFix::Stop},
    {nullptr, nullptr},
};

class ObjectDispatchTest : public ObjectTest {
protected:
    // Returns a new Event that belongs to the caller until it is handed to ProcessEvent.
    Event *Note(const char *text) {
        Event *ev = new Event(EV_DispFix_Note);
        ev->AppendString(text);
        return ev;
    }
};

TEST_F(ObjectDispatchTest, HandledEventRunsAndIsDeleted) {
    DispFix *l = new DispFix;
    // Taken before the Event is made, so an equal count afterwards means its place in the pool
    // came back.
    int freeBefore = EventPool_Counts().free;
    EXPECT_EQ(l->ProcessEvent(Note("hi")), 1);
    EXPECT_EQ(l->notes, "hi");
    EXPECT_EQ(EventPool_Counts().free, freeBefore);
    EXPECT_EQ(EventPool_Counts().active, 0);
    // The by-reference form dispatches a copy and leaves the caller's Event alone.
    Event mine(EV_DispFix_Note);
    mine.AppendString("!");
    EXPECT_EQ(l->ProcessEvent(mine), 1);
    EXPECT_EQ(mine.NumArgs(), 1);
    EXPECT_EQ(l->notes, "hi!");
    delete l;
}

TEST_F(ObjectDispatchTest, UnansweredEventIsDeletedAndReturnsZero) {
    DispFix l;
    EXPECT_EQ(l.ProcessEvent(new Event(EV_DispFix_Unanswered)), 0);
    EXPECT_EQ(EventPool_Counts().active, 0);
    EXPECT_EQ(EventPool_Counts().free, EVENT_POOL_SIZE);
}

TEST_F(ObjectDispatchTest, EventRegisteredLateIsOutOfRangeAndStillDeleted) {
    // A name registered after the tables were built (a new one each run of the test).
    static int runs = 0;
    // The first run registers dispfix_late and the second dispfix_late2. Event numbers survive a
    // restart, so a repeated name would no longer be a late one.
    const std::string name = "dispfix_late" + std::string(runs++ ? std::to_string(runs) : "");
    Event late(name.c_str(), 0, nullptr, nullptr, nullptr);
    DispFix l;
    TakePrinted();
    EXPECT_EQ(l.ProcessEvent(new Event(late)), 0);
    EXPECT_EQ(TakePrinted(),
              "Client: '" + name + "' : Event out of response range for class 'DispFix'.  Event probably invalid or "
              "allocated late.\n\n");
    EXPECT_EQ(EventPool_Counts().active, 0);  // ownership was given: deleted all the same
    EXPECT_EQ(l.ValidEvent(name.c_str()), 0);
    EXPECT_EQ(TakePrinted(),
              "DispFix::ValidEvent : Event '" + name + "' out of response range for class 'DispFix'.  Event probably "
              "invalid or allocated late.\n\n");
    EXPECT_EQ(l.ValidEvent("no_such_event"), 0);
    EXPECT_EQ(l.ValidEvent("dispfix_note"), 1);
}

TEST_F(ObjectDispatchTest, NotRunningDeletesTheGivenEvent) {
    DispFix l;
    // Stopped before the Event is made: it can still be created, and ProcessEvent deletes it
    // without calling the handler.
    EventSystem_Shutdown();
    Event *ev = new Event(EV_DispFix_Note);
    EXPECT_EQ(l.ProcessEvent(ev), 0);
    EXPECT_EQ(EventPool_Counts().active, 0);
    EXPECT_EQ(l.notes, "");
    EventSystem_Init();
}

TEST_F(ObjectDispatchTest, DispatchingAnEventInDispatchIsADropError) {
    DispFix l;
    Event *ev = new Event(EV_DispFix_Nested);
    // The handler passes on the very Event it was called with, and the inner ProcessEvent refuses
    // it.
    EXPECT_EQ(DropErrorOf([&] { l.ProcessEvent(ev); }), "ProcessEvent : Event 'dispfix_nested' has already been posted.\n");
    // The outer dispatch unwound: depth lowered and the Event deleted.
    EXPECT_EQ(EventPool_Counts().active, 0);
}

TEST_F(ObjectDispatchTest, ErrorInsideHandlerUnwindsCleanly) {
    DispFix l;
    EXPECT_EQ(DropErrorOf([&] { l.ProcessEvent(new Event(EV_DispFix_Throw)); }), "handler failed");
    EXPECT_EQ(EventPool_Counts().active, 0);
    EXPECT_EQ(EventPool_Counts().free, EVENT_POOL_SIZE);
}

TEST_F(ObjectDispatchTest, ShutdownInsideAHandlerLeavesItsEventToTheDispatch) {
    DispFix l;
    Event *waiting = new Event(EV_DispFix_Note);
    (void)waiting;  // not in dispatch: the shutdown deletes it
    EXPECT_EQ(l.ProcessEvent(new Event(EV_DispFix_Stop)), 1);
    EXPECT_EQ(l.notes, "dispfix_stop");
    EXPECT_FALSE(EventSystem_Running());
    // Covers both Events: the shutdown deleted the waiting one, and the dispatch deleted its own
    // after the handler returned.
    EXPECT_EQ(EventPool_Counts().active, 0);
    EventSystem_Init();
}

TEST_F(ObjectDispatchTest, ImmediateRemoveDeletesInsideTheDispatch) {
    // Must be on the heap, since the dispatch deletes it. From then on only the watcher may be
    // asked about it.
    DispFix *l = new DispFix;
    WatchRef<DispFix> watch(l);
    EXPECT_EQ(l->ProcessEvent(new Event(EV_Listener_DeleteSelf)), 1);
    EXPECT_EQ(watch.Get(), nullptr);
}

TEST_F(ObjectDispatchTest, RemoveWaitsForTheNextRun) {
    DispFix *l = new DispFix;
    WatchRef<DispFix> watch(l);
    // The handler for "remove" does not delete the object but schedules EV_Listener_DeleteSelf, so
    // l can still be used until RunScheduledEvents.
    EXPECT_EQ(l->ProcessEvent(new Event("remove")), 1);
    EXPECT_EQ(watch.Get(), l);
    EXPECT_EQ(l->HasPendingEvent(EV_Listener_DeleteSelf), 1);
    RunScheduledEvents();
    EXPECT_EQ(watch.Get(), nullptr);
    EXPECT_EQ(EventPool_Counts().pending, 0);
}

TEST_F(ObjectDispatchTest, ShowEventsPrintsEachDispatch) {
    DispFix l;
    // The time is set in milliseconds and printed in seconds, so 2500 appears as 2.5.
    object_test::RealTime() = 2500;
    Cvar_Set2("cl_showevents", "1", true);
    TakePrinted();
    Event *ev = Note("abc");
    ev->AppendInteger(4);
    l.ProcessEvent(ev);
    EXPECT_EQ(TakePrinted(), "   2.5:0  : Code :dispfix_note abc 4\n");
    Event *console = Note("x");
    // The source set here is what changes the printed word from Code to Console.
    console->SetSource(EVENT_SOURCE_CONSOLE);
    l.ProcessEvent(console);
    EXPECT_EQ(TakePrinted(), "   2.5:0  : Console :dispfix_note x\n");
    // At 2 the same line goes to the debug text and nothing is printed.
    Cvar_Set2("cl_showevents", "2", true);
    l.ProcessEvent(Note("y"));
    EXPECT_EQ(TakePrinted(), "");
    EXPECT_EQ(object_test::DebugText(), "   2.5:0  : Code :dispfix_note y\n");
}

TEST_F(ObjectDispatchTest, TimeEventsReportsOnlySlowHandlers) {
    // Puts the pretended clock in place of the system's, so the handler's time is the difference
    // between two readings.
    sysSeam.ClockMsec = ReadClock;
    DispFix l;
    Cvar_Set2("cl_timeevents", "5", true);
    struct Case {
        int msec;
        const char *reported;
    };
    // The limit of 5 is itself reported: 4 stays silent, while 5 and 12 each give a line.
    const Case cases[] = {
        {4, ""},
        {5, "'dispfix_slow' : 5\n"},
        {12, "'dispfix_slow' : 12\n"},
    };
    for (const Case &c : cases) {
        SlowMsec() = c.msec;
        // Emptied for each case, so a line from the case before cannot satisfy the comparison.
        object_test::DebugText().clear();
        l.ProcessEvent(new Event(EV_DispFix_Slow));
        EXPECT_EQ(object_test::DebugText(), c.reported) << c.msec;
    }
}

TEST_F(ObjectDispatchTest, RestartKeepsEventNumbersAndRebuildsThePool) {
    int number = LookupEventNumber("dispfix_note");
    DispFix l;
    new Event(EV_DispFix_Note);  // left on the active ring
    // Leaves a second Event outstanding, this one pending for 5 seconds, so the restart has both
    // kinds to delete.
    l.ScheduleEvent(new Event(EV_DispFix_Note), 5.0f, 0);
    EventSystem_Init();  // restarts: everything outstanding is deleted
    EXPECT_EQ(LookupEventNumber("dispfix_note"), number);
    EXPECT_EQ(EventPool_Counts().active, 0);
    EXPECT_EQ(EventPool_Counts().pending, 0);
    EXPECT_EQ(EventPool_Counts().free, EVENT_POOL_SIZE);
    EventSystem_Shutdown();
    EXPECT_FALSE(EventSystem_Running());
    EXPECT_EQ(LookupEventNumber("dispfix_note"), number);
    EventSystem_Init();
    EXPECT_TRUE(EventSystem_Running());
    // The listener was made before both restarts and still answers, so the tables it dispatches
    // through work again.
    EXPECT_EQ(l.ProcessEvent(Note("again")), 1);
}

TEST_F(ObjectDispatchTest, InitRegistersTheConsoleVariables) {
    struct Case {
        const char *name;
        const char *value;
    };
    const Case cases[] = {
        {"cl_showevents", "0"},
        {"cl_eventlimit", "500"},
        {"cl_timeevents", "0"},
        {"cl_eventstats", "0"},
    };
    for (const Case &c : cases) {
        ConsoleVar *v = Cvar_Lookup(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        // Compares the default and not the current value, since other tests here set cl_showevents
        // and cl_timeevents.
        EXPECT_STREQ(v->resetString, c.value);
        // CVF_NEW_DEFAULT is masked out and may be set or not; any other flag fails the test.
        EXPECT_EQ(v->flags & ~CVF_NEW_DEFAULT, 0) << c.name;
    }
}

}  // namespace

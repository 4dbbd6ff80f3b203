// Listener dispatch, the Listener's own Events, and the start and stop of the event system.
#include "object/listener.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/text/msec_clock.h"
#include "object/event_local.h"
#include "object/object_testing.h"
#include "object/seam_client.h"

#include <cmath>
#include <cstdio>

Event EV_Listener_DeleteSelf("immediateremove", -1, nullptr, nullptr, "Removes this listener immediately.");
Event EV_Listener_Remove("remove", -1, nullptr, nullptr, "Removes this listener the next time events are processed.");

CLASS_DECLARATION(Class, Listener, nullptr){
    {&EV_Listener_DeleteSelf, &Listener::DeleteSelf},
    {&EV_Listener_Remove, &Listener::RemoveLater},
    {nullptr, nullptr},
};

namespace {

bool running = false;
ConsoleVar *cl_showevents = nullptr;
ConsoleVar *cl_eventlimit = nullptr;
ConsoleVar *cl_timeevents = nullptr;
ConsoleVar *cl_eventstats = nullptr;
// Set once an Event of the pending ring was given an earlier time without moving (a negative
// delay), so that the ring may no longer be in time order; cleared when the ring empties.
bool pendingOutOfOrder = false;

constexpr const char *OUT_OF_RANGE =
    "Event out of response range for class '%s'.  Event probably invalid or allocated late.\n";

}  // namespace

bool EventSystem_Running() { return running; }

Listener::~Listener() {
    if (running) UnscheduleAll();
}

void Listener::DeleteSelf(Event *) { delete this; }

void Listener::RemoveLater(Event *) { ScheduleEvent(new Event(EV_Listener_DeleteSelf), 0.0f, 0); }

int Listener::ProcessEvent(const Event &ev) {
    if (!running) return 0;
    return ProcessEvent(new Event(ev));
}

int Listener::ProcessEvent(Event *ev) {
    if (!ev) return 0;
    // The caller gave the Event away; it is deleted on every path that does not dispatch it.
    if (!running) {
        delete ev;
        return 0;
    }
    if (ev->Depth() != 0) Com_RaiseError(SEVERITY_DROP, "ProcessEvent : Event '%s' has already been posted.\n", ev->NameOrNull());

    if (cl_showevents->integer) {
        if (!ev->target_.Target()) ev->target_ = this;
        PrintPendingEvent(ev);
    }

    ClassRecord *record = GetClassRecord();
    if (ev->eventnum_ >= record->dispatchLength) {
        ev->ReportError(OUT_OF_RANGE, ClassName());
        delete ev;
        return 0;
    }
    const Response *handler = record->dispatch[ev->eventnum_];
    if (!handler) {
        delete ev;
        return 0;
    }

    ev->state_ = (ev->state_ & ~3u) | ((ev->state_ + 1) & 3u);
    try {
        if (cl_timeevents->integer) {
            int start = sysSeam.ClockMsec();
            (this->**handler)(ev);
            int elapsed = Msec_Diff(sysSeam.ClockMsec(), start);
            if (elapsed >= cl_timeevents->integer) Com_DebugOutput("'%s' : %d\n", ev->NameOrNull(), elapsed);
        } else {
            (this->**handler)(ev);
        }
    } catch (...) {
        // An error raised inside a handler unwinds the frame: the Event is finished all the same.
        ev->state_ &= ~3u;
        delete ev;
        throw;
    }
    ev->state_ = (ev->state_ & ~3u) | ((ev->state_ - 1) & 3u);
    if (ev->Depth() != 0)
        Com_RaiseError(SEVERITY_DROP, "ProcessEvent : Event '%s' is still in use after being processed.\n", ev->NameOrNull());
    delete ev;
    return 1;
}

int Listener::ValidEvent(const char *name) const {
    int number = LookupEventNumber(name);
    ClassRecord *record = GetClassRecord();
    if (number >= record->dispatchLength) {
        ReportWarning("ValidEvent", "Event '%s' out of response range for class '%s'.  Event probably invalid or allocated late.\n",
                      name ? name : "NULL", ClassName());
        return 0;
    }
    return record->dispatch[number] ? 1 : 0;
}

void PrintPendingEvent(Event *ev) {
    char buffer[OBJECT_PRINT_BUFFER];
    std::snprintf(buffer, sizeof(buffer), "%6.1f:%1d ", static_cast<float>(ev->Time()), ev->PostingArgument());
    str line(buffer);
    line += (ev->Source() == EVENT_SOURCE_CONSOLE) ? " : Console :" : " : Code :";
    line += ev->NameOrNull();
    for (int i = 1; i <= ev->NumArgs(); i++) {
        line += " ";
        line += ev->GetString(i);
    }
    line += "\n";
    if (cl_showevents && cl_showevents->integer == 2)
        Com_DebugOutput("%s", line.c_str());
    else
        Com_Print("%s", line.c_str());
}

void EventSystem_Init() {
    if (running) EventSystem_Shutdown();
    EventLookup_ResetStatistics();
    EventClock_Restart();
    cl_showevents = Cvar_Get("cl_showevents", "0", 0);
    cl_eventlimit = Cvar_Get("cl_eventlimit", "500", 0);
    cl_timeevents = Cvar_Get("cl_timeevents", "0", 0);
    cl_eventstats = Cvar_Get("cl_eventstats", "0", 0);
    BuildAllDispatchTables();
    InitEventPool();
    ClearEventQueues();
    BuildAllParamSpecs();
    EventNames_Sort();
    running = true;
}

void EventSystem_Shutdown() {
    if (!running) return;
    FreeEventPool();
    FreeAllParamSpecs();
    // The name registry stays: event numbers must survive a restart of the client.
    running = false;
}

// [SECTION] the scheduled queue

void Listener::ScheduleEvent(Event *ev, float delay, int postingArgument) {
    if (!ev) return;
    if (!running) {
        delete ev;
        return;
    }
    ClassRecord *record = GetClassRecord();
    if (ev->eventnum_ >= record->dispatchLength) {
        ev->ReportError(OUT_OF_RANGE, ClassName());
        delete ev;
        return;
    }
    if (!record->dispatch[ev->eventnum_]) {
        delete ev;
        return;
    }
    double due = Event::NowSeconds() + static_cast<double>(delay);
    if (!std::isfinite(due)) {
        // The pending ring and its time index order by time: a time that orders against
        // nothing could be neither placed nor found again.
        Com_Print("WARNING: Listener::ScheduleEvent: event '%s' refused, its delay is not a finite number\n",
                  ev->NameOrNull());
        delete ev;
        return;
    }
    ev->target_ = this;
    ev->time_ = due;
    ev->postingArgument_ = postingArgument;

    // The new Event goes before the first one, from the head, that is due later than itself, so
    // ties keep their scheduling order. While the ring is in time order that is the place the
    // time index gives; once an Event was moved to an earlier time in place the ring may be out
    // of order, and only the walk from the head gives that place.
    EventLink &ring = PendingRing();
    if (ring.next == &ring) pendingOutOfOrder = false;
    if (pendingOutOfOrder) {
        EventLink *before = ring.next;
        while (before != &ring && EventOf(before)->time_ <= ev->time_) before = before->next;
        EventPool_InsertPendingBefore(ev, before);
    } else {
        EventPool_InsertPendingInTimeOrder(ev);
    }
}

void Listener::ScheduleEvent(const Event &ev, float delay, int postingArgument) {
    if (!running) return;
    ScheduleEvent(new Event(ev), delay, postingArgument);
}

int Listener::DelayScheduledEvent(const Event &ev, float extra) {
    if (!running) return 0;
    EventLink &ring = PendingRing();
    for (EventLink *link = ring.next; link != &ring; link = link->next) {
        Event *pending = EventOf(link);
        if (pending->target_.Target() != this || pending->eventnum_ != ev.eventnum_) continue;
        if (!std::isfinite(pending->time_ + static_cast<double>(extra))) {
            Com_Print("WARNING: Listener::DelayScheduledEvent: event '%s' keeps its time, the delay is not a finite "
                      "number\n",
                      pending->NameOrNull());
            return 0;
        }
        pending->time_ += static_cast<double>(extra);
        // Only ever moves towards the end.
        EventLink *before = link->next;
        while (before != &ring && EventOf(before)->time_ <= pending->time_) before = before->next;
        EventPool_InsertPendingBefore(pending, before);
        // A lowered time stays where it was, possibly behind Events due later.
        EventLink *prev = before->prev->prev;
        if (prev != &ring && EventOf(prev)->time_ > pending->time_) pendingOutOfOrder = true;
        return 1;
    }
    return 0;
}

void Listener::UnscheduleEvents(const Event &ev) {
    if (!running) return;
    EventLink &ring = PendingRing();
    for (EventLink *link = ring.next; link != &ring;) {
        Event *pending = EventOf(link);
        link = link->next;
        if (pending->target_.Target() == this && pending->eventnum_ == ev.eventnum_) delete pending;
    }
}

void Listener::UnscheduleAll() {
    if (!running) return;
    EventLink &ring = PendingRing();
    for (EventLink *link = ring.next; link != &ring;) {
        Event *pending = EventOf(link);
        link = link->next;
        if (pending->target_.Target() == this) delete pending;
    }
}

int Listener::HasPendingEvent(const Event &ev) const {
    if (!running) return 0;
    EventLink &ring = PendingRing();
    for (EventLink *link = ring.next; link != &ring; link = link->next) {
        Event *pending = EventOf(link);
        if (pending->target_.Target() == this && pending->eventnum_ == ev.eventnum_) return 1;
    }
    return 0;
}

void RunScheduledEvents() {
    if (!running) return;
    const double cutoff = Event::NowSeconds() + static_cast<double>(EVENT_DUE_MARGIN);
    const int limit = cl_eventlimit->integer;
    int n = 0;
    EventLink &ring = PendingRing();
    while (ring.next != &ring && EventOf(ring.next)->Time() <= cutoff) {
        Event *ev = EventOf(ring.next);
        EventPool_MoveTo(ev, RING_ACTIVE);
        Listener *target = ev->Target().Get();
        if (target)
            target->ProcessEvent(ev);
        else
            delete ev;  // its listener is gone: nothing to dispatch to
        if (++n > limit) {
            Com_Print("Event overflow.  Possible infinite loop in script.  Enable g_showevents to trace.  Aborting frame.\n");
            break;
        }
    }

    switch (cl_eventstats->integer) {
    case 1: {
        const EventLookupStats &s = EventLookupStatistics();
        Com_Print("finds %d, searches %d, num first search %d, avg %f\n", s.lookups, s.comparisons, s.lastHitHits,
                  s.lookups ? static_cast<double>(s.comparisons) / s.lookups : 0.0);
        break;
    }
    case 2: {
        const EventPoolCounts &c = EventPool_Counts();
        Com_Print("pending %5d free %5d active+pending %4d\n", c.pending, c.free, c.active + c.pending);
        break;
    }
    default: break;
    }
}

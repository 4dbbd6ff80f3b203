// Listener, the Class that answers Events: immediate dispatch through its class's dispatch
// array, scheduling for later on the one pending queue, and the start and stop of the event
// system with its debugging switches (cl_showevents, cl_eventlimit, cl_timeevents,
// cl_eventstats).
#pragma once

#include "object/event.h"

class Listener : public Class {
    CLASS_PROTOTYPE(Listener);

public:
    Listener() = default;
    ~Listener() override;

    // Dispatches at once and takes ownership of the Event (deleted on every path); 1 when a
    // handler ran.
    int ProcessEvent(Event *ev);
    // Dispatches a pooled copy; the caller keeps its Event.
    int ProcessEvent(const Event &ev);
    int ValidEvent(const char *name) const;

    // Takes ownership; runs the Event once the client real time has advanced by delay seconds.
    void ScheduleEvent(Event *ev, float delay, int postingArgument);
    void ScheduleEvent(const Event &ev, float delay, int postingArgument);
    int DelayScheduledEvent(const Event &ev, float extra);
    void UnscheduleEvents(const Event &ev);
    void UnscheduleAll();
    int HasPendingEvent(const Event &ev) const;

    void DeleteSelf(Event *ev);
    void RemoveLater(Event *ev);
};

extern Event EV_Listener_DeleteSelf;  // "immediateremove"
extern Event EV_Listener_Remove;      // "remove"

void EventSystem_Init();
void EventSystem_Shutdown();
// Dispatches every scheduled Event that has come due (once per client frame).
void RunScheduledEvents();
// One listing line for an Event: time, posting argument, source, name and arguments.
void PrintPendingEvent(Event *ev);

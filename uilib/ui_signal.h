// USignal: a Listener that announces named signals to the objects linked to them. Each signal
// has a route of receivers, each with the Event it is to receive; receivers need not unlink
// before they die (their references clear themselves and the next dispatch drops them).
#pragma once

#include "object/listener.h"

class USignalRoute {
public:
    explicit USignalRoute(const Event &signal) : signal(signal) {}
    ~USignalRoute();
    USignalRoute(const USignalRoute &) = delete;
    USignalRoute &operator=(const USignalRoute &) = delete;

    bool AddTarget(Listener *target, const Event &event);
    bool RemoveTarget(Listener *target);
    bool Dispatch(Listener *sender, const Event &signalEvent);

    Event signal;
    Container<WatchRef<Listener>> targets;
    Container<Event *> events;
};

class USignal : public Listener {
    CLASS_PROTOTYPE(USignal);

public:
    USignal() = default;
    ~USignal() override;

    bool Link(Listener *target, const Event &signal, const Event &event);
    bool Unlink(Listener *target, const Event &signal);
    bool Emit(const Event &signal);

private:
    USignalRoute *RouteFor(int eventNumber) const;
    Container<USignalRoute *> routes;
};

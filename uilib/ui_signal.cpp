// Signal routes: linking, unlinking and dispatch, last-linked receiver first.
#include "uilib/ui_signal.h"

#include <vector>

CLASS_DECLARATION(Listener, USignal, nullptr){
    {nullptr, nullptr},
};

USignalRoute::~USignalRoute() {
    for (int i = 1; i <= events.NumObjects(); i++) delete events.ObjectAt(i);
}

bool USignalRoute::AddTarget(Listener *target, const Event &event) {
    if (!target) return false;
    for (int i = 1; i <= targets.NumObjects(); i++)
        if (targets.ObjectAt(i).Get() == target) return false;
    targets.Append(WatchRef<Listener>(target));
    events.Append(new Event(event));
    return true;
}

bool USignalRoute::RemoveTarget(Listener *target) {
    for (int i = 1; i <= targets.NumObjects(); i++) {
        if (targets.ObjectAt(i).Get() != target) continue;
        delete events.ObjectAt(i);
        events.RemoveObjectAt(i);
        targets.RemoveObjectAt(i);
        return true;
    }
    return false;
}

// The Events are all made before any is delivered: a receiver may link, unlink or delete the
// sender (and with it this route) while the dispatch runs, and each delivery reads only its own
// prepared Event and a self-clearing reference to its receiver.
bool USignalRoute::Dispatch(Listener *sender, const Event &signalEvent) {
    struct Delivery {
        WatchRef<Listener> target;
        Event *event;
    };
    std::vector<Delivery> deliveries;
    Event &args = const_cast<Event &>(signalEvent);  // argument reads only
    for (int i = targets.NumObjects(); i >= 1; i--) {
        Listener *target = targets.ObjectAt(i).Get();
        if (!target) {
            delete events.ObjectAt(i);
            events.RemoveObjectAt(i);
            targets.RemoveObjectAt(i);
            continue;
        }
        Event *ev = new Event(events.ObjectAt(i));
        for (int a = 1; a <= args.NumArgs(); a++) ev->AppendString(args.GetString(a));
        ev->Target() = sender;
        deliveries.push_back({WatchRef<Listener>(target), ev});
    }
    bool delivered = false;
    for (Delivery &d : deliveries) {
        if (Listener *target = d.target.Get()) {
            target->ProcessEvent(d.event);
            delivered = true;
        } else {
            delete d.event;
        }
    }
    return delivered;
}

USignal::~USignal() {
    for (int i = 1; i <= routes.NumObjects(); i++) delete routes.ObjectAt(i);
}

USignalRoute *USignal::RouteFor(int eventNumber) const {
    for (int i = 1; i <= routes.NumObjects(); i++)
        if (routes.ObjectAt(i)->signal.Number() == eventNumber) return routes.ObjectAt(i);
    return nullptr;
}

bool USignal::Link(Listener *target, const Event &signal, const Event &event) {
    USignalRoute *route = RouteFor(signal.Number());
    if (!route) {
        route = new USignalRoute(signal);
        routes.Append(route);
    }
    return route->AddTarget(target, event);
}

bool USignal::Unlink(Listener *target, const Event &signal) {
    USignalRoute *route = RouteFor(signal.Number());
    return route && route->RemoveTarget(target);
}

bool USignal::Emit(const Event &signal) {
    USignalRoute *route = RouteFor(signal.Number());
    return route && route->Dispatch(this, signal);
}

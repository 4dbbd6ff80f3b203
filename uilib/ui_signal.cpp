// Signal routes: linking, unlinking and dispatch, last-linked receiver first.
#include "uilib/ui_signal.h"

#include <new>
#include <optional>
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
    // Most routes have a few receivers, a list's rows or a menu's buttons up to sixteen: those fit
    // in stack storage, constructed only as used.
    constexpr int INLINE_DELIVERIES = 16;
    alignas(Delivery) unsigned char storage[INLINE_DELIVERIES * sizeof(Delivery)];
    Delivery *inlineDeliveries = reinterpret_cast<Delivery *>(storage);
    std::vector<Delivery> moreDeliveries;
    int count = 0;
    Listener *first = nullptr;
    Event &args = const_cast<Event &>(signalEvent);  // argument reads only
    const int numArgs = args.NumArgs();
    // Each argument is turned into text once for all receivers (an empty text allocates too,
    // so none is made for a signal without arguments).
    std::optional<str> argText[4];
    for (int a = 1; a <= numArgs && a <= 4; a++) argText[a - 1] = args.GetString(a);
    for (int i = targets.NumObjects(); i >= 1; i--) {
        Listener *target = targets.ObjectAt(i).Get();
        if (!target) {
            delete events.ObjectAt(i);
            events.RemoveObjectAt(i);
            targets.RemoveObjectAt(i);
            continue;
        }
        Event *ev = new Event(events.ObjectAt(i));
        for (int a = 1; a <= numArgs; a++) ev->AppendString(a <= 4 ? *argText[a - 1] : args.GetString(a));
        ev->Target() = sender;
        if (count == 0) first = target;
        if (count == 0)
            new (&inlineDeliveries[count]) Delivery{WatchRef<Listener>(), ev};  // runs first: nothing can kill it before
        else if (count < INLINE_DELIVERIES)
            new (&inlineDeliveries[count]) Delivery{WatchRef<Listener>(target), ev};
        else
            moreDeliveries.push_back({WatchRef<Listener>(target), ev});
        count++;
    }
    bool delivered = false;
    for (int i = 0; i < count; i++) {
        Delivery &d = i < INLINE_DELIVERIES ? inlineDeliveries[i] : moreDeliveries[static_cast<size_t>(i - INLINE_DELIVERIES)];
        if (Listener *target = i == 0 ? first : d.target.Get()) {
            target->ProcessEvent(d.event);
            delivered = true;
        } else {
            delete d.event;
        }
    }
    for (int i = 0; i < count && i < INLINE_DELIVERIES; i++) inlineDeliveries[i].~Delivery();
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

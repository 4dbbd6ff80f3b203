// Inside the event system: the rings of pooled Event blocks shared by the pool, dispatch and the
// scheduled queue. Not for use outside object/.
#pragma once

#include "object/event.h"
#include "object/event_time_index.h"

#include <cstddef>

// A ring link. The links of a pooled Event live in the block header in front of the object, not
// in the object: Event::operator new links the block before the constructor runs, and stores
// into an object before its constructor starts may legally be discarded by the compiler.
struct EventLink {
    EventLink *next = this;
    EventLink *prev = this;
};

// The next Event::NowSeconds counts from its own reading (the event system starts).
void EventClock_Restart();

enum EventRing : int {
    RING_NONE = 0,
    RING_FREE = 1,
    RING_ACTIVE = 2,
    RING_PENDING = 3,
};

// Standard layout, so a block and its first member, the link, share one address.
struct EventBlock {
    EventLink link;
    EventRing ring = RING_NONE;
    EventTimeKey timeKey;  // its place in the time index while ring is RING_PENDING
    // The argument array of the block's last Event, kept with its elements' text buffers so
    // that the next Event's arguments need no allocation.
    EventParam *spareArgs = nullptr;
    int spareCapacity = 0;
    ~EventBlock() { delete[] spareArgs; }
    alignas(std::max_align_t) unsigned char storage[sizeof(Event)];
};

inline EventBlock *BlockOf(Event *ev) {
    return reinterpret_cast<EventBlock *>(reinterpret_cast<unsigned char *>(ev) - offsetof(EventBlock, storage));
}
inline Event *EventOf(EventLink *link) {
    return std::launder(reinterpret_cast<Event *>(reinterpret_cast<EventBlock *>(link)->storage));
}

// Ring sentinels (outside any Event).
EventLink &PendingRing();
// Moves a pooled Event's block to the end of a ring, keeping the counts.
void EventPool_MoveTo(Event *ev, EventRing ring);
// Links a pooled Event into the pending ring before `before` (the sentinel: at the end).
void EventPool_InsertPendingBefore(Event *ev, EventLink *before);
// Links a pooled Event into the pending ring before the first Event due later than itself, as
// the time index has it: the place of a new Event while the ring is in time order.
void EventPool_InsertPendingInTimeOrder(Event *ev);
// Deletes every pending and every active Event.
void ClearEventQueues();

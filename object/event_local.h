// Inside the event system: the rings of pooled Event blocks shared by the pool, dispatch and the
// scheduled queue. Not for use outside object/.
#pragma once

#include "object/event.h"

#include <cstddef>
#include <functional>
#include <map>
#include <new>

// A ring link. The links of a pooled Event live in the block header in front of the object, not
// in the object: Event::operator new links the block before the constructor runs, and stores
// into an object before its constructor starts may legally be discarded by the compiler.
struct EventLink {
    EventLink *next = this;
    EventLink *prev = this;
};

enum EventRing : int {
    RING_NONE = 0,
    RING_FREE = 1,
    RING_ACTIVE = 2,
    RING_PENDING = 3,
};

// Hands the time index its nodes from a free list, so that scheduling, like making and deleting
// Events, allocates nothing once the queue has been as long before. Nodes are kept for reuse.
template <typename T>
struct RecycledNodeAllocator {
    using value_type = T;
    RecycledNodeAllocator() = default;
    template <typename U>
    RecycledNodeAllocator(const RecycledNodeAllocator<U> &) {}
    T *allocate(std::size_t n) {
        if (n == 1 && freeList) {
            FreeNode *node = freeList;
            freeList = node->next;
            return reinterpret_cast<T *>(node);
        }
        return static_cast<T *>(::operator new(n * sizeof(T) < sizeof(FreeNode) ? sizeof(FreeNode) : n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) {
        if (n != 1) {
            ::operator delete(p);
            return;
        }
        FreeNode *node = reinterpret_cast<FreeNode *>(p);
        node->next = freeList;
        freeList = node;
    }
    template <typename U>
    bool operator==(const RecycledNodeAllocator<U> &) const { return true; }

private:
    struct FreeNode {
        FreeNode *next;
    };
    static inline FreeNode *freeList = nullptr;
};

struct EventBlock;
// The pending Events by due time; among equal times in the order they were placed, which is
// the ring's order while the ring is in time order.
using PendingTimeIndex = std::multimap<double, EventBlock *, std::less<double>,
                                       RecycledNodeAllocator<std::pair<const double, EventBlock *>>>;

// Standard layout, so a block and its first member, the link, share one address.
struct EventBlock {
    EventLink link;
    EventRing ring = RING_NONE;
    PendingTimeIndex::iterator timeEntry;  // valid while ring is RING_PENDING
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

// The block an Event constructor is running in: the one operator new just handed out when it
// holds this object, else null (static and automatic Events).
EventBlock *EventPool_ClaimBlock(const Event *ev);

// Ring sentinels (outside any Event).
EventLink &PendingRing();
// Moves a pooled Event's block to the end of a ring, keeping the counts.
void EventPool_MoveTo(Event *ev, EventRing ring);
// Links a pooled Event into the pending ring before `before` (the sentinel: at the end).
void EventPool_InsertPendingBefore(Event *ev, EventLink *before);
// The first pending Event due later than `time` in the time index, or the ring's sentinel; the
// place a new Event due at `time` takes while the ring is in time order.
EventLink *EventPool_FirstPendingAfter(double time);
// Deletes every pending and every active Event.
void ClearEventQueues();

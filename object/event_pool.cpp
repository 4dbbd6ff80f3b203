// The pool of run-time Events: blocks recycled through a free ring, so making and deleting Events
// normally allocates nothing; allocated Events sit on the active ring, scheduled ones on the
// pending ring.
#include "object/event_local.h"

#include <new>

namespace {

EventLink freeRing;
EventLink activeRing;
EventLink pendingRing;
// Never destroyed: Events may still be unscheduled while other static objects go away at exit.
EventTimeIndex &pendingByTime = *new EventTimeIndex;
EventPoolCounts counts = {0, 0, 0, 0};

// Each ring's count, by ring number (a block outside every ring is counted nowhere).
int *const countOf[] = {nullptr, &counts.free, &counts.active, &counts.pending};
int &CountOf(EventRing ring) { return *countOf[ring]; }

EventLink &RingOf(EventRing ring) {
    switch (ring) {
    case RING_FREE: return freeRing;
    case RING_PENDING: return pendingRing;
    default: return activeRing;
    }
}

EventBlock *BlockAt(EventLink *link) { return reinterpret_cast<EventBlock *>(link); }

void Unlink(EventBlock *block) {
    if (block->ring == RING_NONE) return;
    if (block->ring == RING_PENDING) pendingByTime.Remove(block->timeKey);
    EventLink &l = block->link;
    l.prev->next = l.next;
    l.next->prev = l.prev;
    l.next = l.prev = &l;
    CountOf(block->ring)--;
    block->ring = RING_NONE;
}

void LinkBefore(EventBlock *block, EventLink *before, EventRing ring) {
    EventLink &l = block->link;
    l.next = before;
    l.prev = before->prev;
    before->prev->next = &l;
    before->prev = &l;
    block->ring = ring;
    CountOf(ring)++;
}

EventBlock *NewBlock() { return new EventBlock; }

}  // namespace

EventLink &PendingRing() { return pendingRing; }

const EventPoolCounts &EventPool_Counts() { return counts; }

void EventPool_MoveTo(Event *ev, EventRing ring) {
    EventBlock *block = BlockOf(ev);
    Unlink(block);
    LinkBefore(block, &RingOf(ring), ring);
}

void EventPool_InsertPendingBefore(Event *ev, EventLink *before) {
    EventBlock *block = BlockOf(ev);
    Unlink(block);
    EventBlock *later = nullptr;
    block->timeKey = pendingByTime.Add(block, ev->Time(), &later);
    LinkBefore(block, before, RING_PENDING);
}

void EventPool_InsertPendingInTimeOrder(Event *ev) {
    EventBlock *block = BlockOf(ev);
    Unlink(block);
    EventBlock *later = nullptr;
    block->timeKey = pendingByTime.Add(block, ev->Time(), &later);
    LinkBefore(block, later ? &later->link : &pendingRing, RING_PENDING);
}

void *Event::operator new(std::size_t size) {
    if (size > sizeof(Event)) throw std::bad_alloc();
    EventBlock *block;
    if (freeRing.next != &freeRing) {
        block = BlockAt(freeRing.next);
        Unlink(block);
    } else {
        block = NewBlock();
        counts.allocatedFromHeap++;
    }
    LinkBefore(block, &activeRing, RING_ACTIVE);
    justAllocated_ = block;
    justAllocatedStorage_ = block->storage;
    return block->storage;
}

void Event::operator delete(void *p) {
    if (!p) return;
    EventBlock *block = BlockOf(static_cast<Event *>(p));
    if (justAllocated_ == block) justAllocated_ = nullptr;  // a constructor threw
    Unlink(block);
    LinkBefore(block, &freeRing, RING_FREE);
}

namespace {

// An Event in dispatch is left to the dispatch that owns it, which deletes it when its handler
// returns (a handler may stop the event system).
void DeleteRing(EventLink &ring) {
    for (EventLink *link = ring.next; link != &ring;) {
        Event *ev = EventOf(link);
        link = link->next;
        if (ev->Depth() == 0) delete ev;
    }
}

void FreeFreeRing() {
    while (freeRing.next != &freeRing) {
        EventBlock *block = BlockAt(freeRing.next);
        Unlink(block);
        delete block;
    }
}

}  // namespace

void ClearEventQueues() {
    DeleteRing(pendingRing);
    DeleteRing(activeRing);
}

void InitEventPool() {
    FreeFreeRing();
    for (int i = 0; i < EVENT_POOL_SIZE; i++) {
        EventBlock *block = NewBlock();
        LinkBefore(block, &freeRing, RING_FREE);
    }
    counts.allocatedFromHeap = 0;
}

void FreeEventPool() {
    ClearEventQueues();
    FreeFreeRing();
    counts.allocatedFromHeap = 0;  // the ring counts follow the rings themselves
}

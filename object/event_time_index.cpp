// The pending Events' time index: sorted chunks of keys with a list of each chunk's last key.
#include "object/event_time_index.h"

#include <cstring>

namespace {

// Entries of a sorted run of times that are due no later than `time`: the place after them.
int CountNoLater(const double *times, int count, double time) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += times[i] <= time;
    return n;
}

}  // namespace

EventTimeIndex::~EventTimeIndex() {
    for (Chunk *c : chunks_) delete c;
    for (Chunk *c : spare_) delete c;
}

std::size_t EventTimeIndex::ChunkAfter(double time) const {
    // Branch-free halving: the first index whose last time is later than `time`.
    std::size_t first = 0, length = lastTime_.size();
    const double *last = lastTime_.data();
    while (length > 0) {
        std::size_t half = length / 2;
        bool right = last[first + half] <= time;
        first = right ? first + half + 1 : first;
        length = right ? length - half - 1 : half;
    }
    return first;
}

EventTimeIndex::Chunk *EventTimeIndex::NewChunk() {
    if (spare_.empty()) return new Chunk;
    Chunk *c = spare_.back();
    spare_.pop_back();
    c->count = 0;
    return c;
}

void EventTimeIndex::InsertChunk(std::size_t at, Chunk *c) {
    auto offset = static_cast<std::ptrdiff_t>(at);
    chunks_.insert(chunks_.begin() + offset, c);
    lastTime_.insert(lastTime_.begin() + offset, 0.0);
    lastOrder_.insert(lastOrder_.begin() + offset, 0);
}

void EventTimeIndex::DropChunk(std::size_t at) {
    auto offset = static_cast<std::ptrdiff_t>(at);
    spare_.push_back(chunks_[at]);
    chunks_.erase(chunks_.begin() + offset);
    lastTime_.erase(lastTime_.begin() + offset);
    lastOrder_.erase(lastOrder_.begin() + offset);
}

void EventTimeIndex::NoteLast(std::size_t at) {
    const Chunk *c = chunks_[at];
    lastTime_[at] = c->times[c->count - 1];
    lastOrder_[at] = c->orders[c->count - 1];
}

EventTimeKey EventTimeIndex::Add(EventBlock *block, double time, EventBlock **later) {
    EventTimeKey key{time, nextOrder_++};
    // The new key is the greatest among equal times: its place is after every time <= it.
    std::size_t at = ChunkAfter(time);
    if (at == chunks_.size()) {
        if (chunks_.empty() || chunks_.back()->count == CHUNK) InsertChunk(chunks_.size(), NewChunk());
        at = chunks_.size() - 1;
    }
    Chunk *c = chunks_[at];
    if (c->count == CHUNK) {
        // Split: the upper half moves to a new chunk after this one.
        constexpr int HALF = CHUNK / 2;
        Chunk *upper = NewChunk();
        upper->count = HALF;
        std::memcpy(upper->times, c->times + HALF, sizeof(double) * HALF);
        std::memcpy(upper->orders, c->orders + HALF, sizeof(uint64_t) * HALF);
        std::memcpy(upper->blocks, c->blocks + HALF, sizeof(EventBlock *) * HALF);
        c->count = HALF;
        InsertChunk(at + 1, upper);
        NoteLast(at);
        NoteLast(at + 1);
        if (c->times[HALF - 1] <= time) {
            ++at;
            c = upper;
        }
    }
    int place = CountNoLater(c->times, c->count, time);
    auto tail = static_cast<std::size_t>(c->count - place);
    std::memmove(c->times + place + 1, c->times + place, sizeof(double) * tail);
    std::memmove(c->orders + place + 1, c->orders + place, sizeof(uint64_t) * tail);
    std::memmove(c->blocks + place + 1, c->blocks + place, sizeof(EventBlock *) * tail);
    c->times[place] = time;
    c->orders[place] = key.order;
    c->blocks[place] = block;
    c->count++;
    NoteLast(at);
    if (place + 1 < c->count)
        *later = c->blocks[place + 1];
    else
        *later = at + 1 < chunks_.size() ? chunks_[at + 1]->blocks[0] : nullptr;
    return key;
}

void EventTimeIndex::Remove(const EventTimeKey &key) {
    // The chunk holding the key: the first whose last key is not before it. Equal times may
    // span chunks, so step on while this chunk's last key comes before the key.
    std::size_t at = ChunkAfter(key.time);
    while (at > 0 && lastTime_[at - 1] == key.time && lastOrder_[at - 1] >= key.order) --at;
    if (at == chunks_.size()) return;
    Chunk *c = chunks_[at];
    int place = 0;
    while (place < c->count && (c->times[place] < key.time || (c->times[place] == key.time && c->orders[place] != key.order)))
        ++place;
    if (place == c->count) return;
    auto tail = static_cast<std::size_t>(c->count - place - 1);
    std::memmove(c->times + place, c->times + place + 1, sizeof(double) * tail);
    std::memmove(c->orders + place, c->orders + place + 1, sizeof(uint64_t) * tail);
    std::memmove(c->blocks + place, c->blocks + place + 1, sizeof(EventBlock *) * tail);
    c->count--;
    if (c->count == 0)
        DropChunk(at);
    else
        NoteLast(at);
}

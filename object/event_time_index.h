// The index of the pending Events by due time: how scheduling finds its place in the pending
// ring without walking it. Entries sit in short sorted chunks listed in order; a search halves
// the list of chunks (O(log n)) and then counts through one chunk's times, which are contiguous,
// so it reads a few cache lines and takes few mispredicted branches. Steady use allocates nothing.
// Not for use outside object/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct EventBlock;

// The place of one Event in the index: its due time when indexed, and the number that orders
// equal times (later placements after earlier ones, as in the ring).
struct EventTimeKey {
    double time = 0.0;
    uint64_t order = 0;
};

class EventTimeIndex {
public:
    EventTimeIndex() = default;
    ~EventTimeIndex();
    EventTimeIndex(const EventTimeIndex &) = delete;
    EventTimeIndex &operator=(const EventTimeIndex &) = delete;

    // Adds a block due at `time` after every block already due then; returns its key, and in
    // *later the block that now follows it (null: none).
    EventTimeKey Add(EventBlock *block, double time, EventBlock **later);
    void Remove(const EventTimeKey &key);

private:
    static constexpr int CHUNK = 64;  // entries per chunk
    struct Chunk {
        int count = 0;
        double times[CHUNK];
        uint64_t orders[CHUNK];
        EventBlock *blocks[CHUNK];
    };
    std::vector<Chunk *> chunks_;  // in key order, none empty
    std::vector<double> lastTime_;  // the last key of each chunk, for the search
    std::vector<uint64_t> lastOrder_;
    std::vector<Chunk *> spare_;  // emptied chunks kept for reuse
    uint64_t nextOrder_ = 0;

    // The first chunk whose last time is later than `time` (chunks_.size(): none).
    std::size_t ChunkAfter(double time) const;
    Chunk *NewChunk();
    void InsertChunk(std::size_t at, Chunk *c);
    void DropChunk(std::size_t at);
    void NoteLast(std::size_t at);
};

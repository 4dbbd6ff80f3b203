// A case-insensitive side index over the names of the console kernel's lists (commands, console
// variables), so that lookups do not walk the lists. The lists keep their order for listings and
// completion; the index only answers "which entry has this name". Open addressing with linear
// probing; an entry is any type with a `name` field.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace console_index {

inline unsigned char Fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(u + ((static_cast<unsigned>(u - 'A') < 26u) << 5));
}

// Lower-cases the ASCII letters of eight bytes at once.
inline uint64_t FoldWord(uint64_t x) {
    const uint64_t ones = 0x0101010101010101ull;
    uint64_t heptets = x & (0x7f * ones);
    uint64_t aboveZ = heptets + (0x7f - 'Z') * ones;   // high bit set where the byte is above 'Z'
    uint64_t fromA = heptets + (0x80 - 'A') * ones;    // high bit set where the byte is 'A' or above
    uint64_t upper = ~x & (fromA ^ aboveZ) & (0x80 * ones);
    return x | (upper >> 2);
}

// Eight bytes a step, so that a lookup costs a few multiplies rather than one per character.
inline uint32_t HashName(const char *s, size_t *length = nullptr) {
    size_t len = std::strlen(s);
    if (length) *length = len;
    uint64_t h = 0x9e3779b97f4a7c15ull ^ len;
    for (; len >= 8; s += 8, len -= 8) {
        uint64_t word;
        std::memcpy(&word, s, 8);
        h = (h ^ FoldWord(word)) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    if (len > 0) {
        uint64_t word = 0;
        for (size_t i = 0; i < len; i++) word |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
        h = (h ^ FoldWord(word)) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

inline bool SameName(const char *a, const char *b) {
    for (;; a++, b++) {
        if (Fold(*a) != Fold(*b)) return false;
        if (*a == '\0') return true;
    }
}

// The probe sequence touches only a compact array of hashes; each live slot also keeps its own
// copy of the name in one arena, so a hit reads neither the entry nor its separately allocated
// name. Hash words 0 and 1 mark empty and removed slots.
template <typename Entry>
class NameIndex {
public:
    Entry *Find(const char *name) const {
        if (hashes_.empty()) return nullptr;
        size_t len;
        uint32_t h = SlotHash(name, &len);
        size_t mask = hashes_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t s = hashes_[i];
            if (s == kEmpty) return nullptr;
            if (s != h) continue;
            // Names are mostly typed as registered, so an exact match is tried first.
            const char *stored = arena_.data() + nameAt_[i];
            if (std::memcmp(stored, name, len + 1) == 0 || SameName(stored, name)) return entries_[i];
        }
    }

    // Adds an entry or replaces the one of the same name (case ignored).
    void Put(Entry *entry) {
        if ((used_ + 1) * 2 > hashes_.size()) Grow();
        uint32_t h = SlotHash(entry->name);
        size_t mask = hashes_.size() - 1;
        size_t firstFree = SIZE_MAX;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t s = hashes_[i];
            if (s == kEmpty) {
                if (firstFree == SIZE_MAX) firstFree = i;
                break;
            }
            if (s == kRemoved) {
                if (firstFree == SIZE_MAX) firstFree = i;
                continue;
            }
            if (s == h && SameName(arena_.data() + nameAt_[i], entry->name)) {
                entries_[i] = entry;
                return;
            }
        }
        if (hashes_[firstFree] == kEmpty) used_++;
        hashes_[firstFree] = h;
        entries_[firstFree] = entry;
        nameAt_[firstFree] = static_cast<uint32_t>(arena_.size());
        arena_.insert(arena_.end(), entry->name, entry->name + std::strlen(entry->name) + 1);
        live_++;
    }

    void Remove(const char *name) {
        if (hashes_.empty()) return;
        uint32_t h = SlotHash(name);
        size_t mask = hashes_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t s = hashes_[i];
            if (s == kEmpty) return;
            if (s == h && SameName(arena_.data() + nameAt_[i], name)) {
                hashes_[i] = kRemoved;
                entries_[i] = nullptr;
                live_--;
                return;
            }
        }
    }

    void Clear() {
        hashes_.clear();
        entries_.clear();
        nameAt_.clear();
        arena_.clear();
        used_ = live_ = 0;
    }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = 1;

    static uint32_t SlotHash(const char *name, size_t *length = nullptr) {
        uint32_t h = HashName(name, length);
        return h < 2 ? h + 2 : h;
    }

    // Rebuilds the table (dropping removal marks and arena space of removed names) at a load
    // of at most one half.
    void Grow() {
        std::vector<Entry *> live;
        for (size_t i = 0; i < hashes_.size(); i++) {
            if (hashes_[i] >= 2) live.push_back(entries_[i]);
        }
        size_t size = 64;
        while (size < (live.size() + 1) * 2 + 2) size *= 2;
        if (size < hashes_.size() && live.size() * 4 > hashes_.size()) size = hashes_.size();
        hashes_.assign(size, kEmpty);
        entries_.assign(size, nullptr);
        nameAt_.assign(size, 0);
        arena_.clear();
        used_ = live_ = 0;
        for (Entry *e : live) Put(e);
    }

    std::vector<uint32_t> hashes_;
    std::vector<Entry *> entries_;
    std::vector<uint32_t> nameAt_;  // offsets of the names' copies in arena_
    std::vector<char> arena_;
    size_t used_ = 0;  // slots holding an entry or a removal mark
    size_t live_ = 0;
};

}  // namespace console_index

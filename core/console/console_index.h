// A case-insensitive side index over the names of the console kernel's lists (commands, console
// variables), so that lookups do not walk the lists. The lists keep their order for listings and
// completion; the index only answers "which entry has this name". Open addressing with linear
// probing; an entry is any type with a `name` field.
#pragma once

#include <algorithm>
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

inline uint64_t Load64(const char *s) {
    uint64_t word;
    std::memcpy(&word, s, 8);
    return word;
}

inline uint64_t Load32(const char *s) {
    uint32_t word;
    std::memcpy(&word, s, 4);
    return word;
}

inline uint64_t MixWord(uint64_t h, uint64_t word) {
    h = (h ^ FoldWord(word)) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
}

// Eight bytes a step, so that a lookup costs a few multiplies rather than one per character. The
// bytes after the last whole word are read with loads that stay inside the name (overlapping the
// bytes already hashed, which are shifted out), never one load per byte.
// The name's length is len (known to a caller that just split it off a line).
inline uint32_t HashNameOfLength(const char *s, size_t len) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ len;
    if (len >= 8) {
        const char *end = s + len;
        for (; end - s >= 8; s += 8) h = MixWord(h, Load64(s));
        size_t tail = static_cast<size_t>(end - s);
        if (tail > 0) h = MixWord(h, Load64(end - 8) >> (8 * (8 - tail)));
    } else if (len >= 4) {
        h = MixWord(h, Load32(s) | (Load32(s + len - 4) << (8 * (len - 4))));
    } else if (len > 0) {
        // For one to three bytes these three cover every byte.
        auto byte = [s](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(s[i])); };
        uint64_t word = byte(0) | (byte(len / 2) << 8) | (byte(len - 1) << 16);
        h = MixWord(h, word);
    }
    // A multiply carries a byte's change only towards the higher bits, and the slot number is
    // taken from the low bits of the result: names that differ only in their last bytes (a
    // numbered series, "alias_1000" .. "alias_1249") would share a few slots if those came from
    // the product's low bits. Its byte order is turned round instead, so the slot number comes
    // from its top bytes, which every byte of the name reaches (and the tag from others).
    return static_cast<uint32_t>(__builtin_bswap64(h));
}

inline uint32_t HashName(const char *s, size_t *length = nullptr) {
    const size_t len = std::strlen(s);
    if (length) *length = len;
    return HashNameOfLength(s, len);
}

// memcmp(a, b, n) == 0 inline, for the short names of the lists; reads only a[0, n) and b[0, n).
inline bool SameBytes(const char *a, const char *b, size_t n) {
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            if (Load64(a + i) != Load64(b + i)) return false;
        }
        return i == n || Load64(a + n - 8) == Load64(b + n - 8);
    }
    if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// strcmp(a, b) == 0, one byte at a time: for names just written byte by byte (the argument
// tokenizer), whose bytes a wide load would have to wait for.
inline bool SameText(const char *a, const char *b) {
    for (; *a == *b; a++, b++) {
        if (*a == '\0') return true;
    }
    return false;
}

inline bool SameName(const char *a, const char *b) {
    for (;; a++, b++) {
        if (Fold(*a) != Fold(*b)) return false;
        if (*a == '\0') return true;
    }
}

// A slot is one 32-bit word: eight bits of the name's hash and where the name's record is in one
// arena. Small slots let the table be sparse, so that a probe seldom passes its first slot, and
// still small enough to stay mostly in the nearer caches between lookups, which matters more than
// anything else a lookup does. A record holds the entry pointer, the name's length and the index's
// own copy of the name side by side, so a hit reads neither the entry nor its separately allocated
// name before it is known to match, and names of another length are never compared. Words 0 and ~0
// mark empty and removed slots. Records are 8-byte aligned and found by their 8-byte unit; the
// records of removed names are dropped once they take more room than the live ones, so the arena
// holds the live names and at most as much again (its limit of 128 MB is far beyond any list).
template <typename Entry>
class NameIndex {
public:
    Entry *Find(const char *name) const { return Find(name, std::strlen(name)); }

    // The same for a name of len characters.
    Entry *Find(const char *name, size_t len) const {
        if (slots_.empty()) return nullptr;
        uint32_t h = HashNameOfLength(name, len);
        uint32_t tag = TagOf(h);
        size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t s = slots_[i];
            if (s == kEmpty) return nullptr;
            if ((s & kTagMask) != tag || s == kRemoved || LengthAt(s) != len) continue;
            // Names are mostly typed as registered, so an exact match is tried first.
            const char *stored = NameAt(s);
            if (SameBytes(stored, name, len + 1) || SameName(stored, name)) return EntryAt(s);
        }
    }

    // Adds an entry or replaces the one of the same name (case ignored).
    void Put(Entry *entry) {
        if ((used_ + 1) * kSpread > slots_.size() || deadBytes_ > arena_.size() / 2) Grow();
        uint32_t h = HashName(entry->name);
        uint32_t tag = TagOf(h);
        size_t mask = slots_.size() - 1;
        size_t firstFree = SIZE_MAX;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t s = slots_[i];
            if (s == kEmpty) {
                if (firstFree == SIZE_MAX) firstFree = i;
                break;
            }
            if (s == kRemoved) {
                if (firstFree == SIZE_MAX) firstFree = i;
                continue;
            }
            if ((s & kTagMask) == tag && SameName(NameAt(s), entry->name)) {
                std::memcpy(arena_.data() + RecordAt(s), &entry, sizeof entry);
                return;
            }
        }
        if (slots_[firstFree] == kEmpty) used_++;
        size_t at = arena_.size();
        uint32_t len = static_cast<uint32_t>(std::strlen(entry->name));
        arena_.resize(at + RecordSize(len), '\0');
        std::memcpy(arena_.data() + at, &entry, sizeof entry);
        std::memcpy(arena_.data() + at + kLengthAt, &len, sizeof len);
        std::memcpy(arena_.data() + at + kNameAt, entry->name, len + 1);
        slots_[firstFree] = tag | static_cast<uint32_t>(at / kUnit + 1);
    }

    void Remove(const char *name) {
        if (slots_.empty()) return;
        uint32_t h = HashName(name);
        uint32_t tag = TagOf(h);
        size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            uint32_t s = slots_[i];
            if (s == kEmpty) return;
            if (s != kRemoved && (s & kTagMask) == tag && SameName(NameAt(s), name)) {
                deadBytes_ += RecordSize(LengthAt(s));
                slots_[i] = kRemoved;
                return;
            }
        }
    }

    void Clear() {
        slots_.clear();
        arena_.clear();
        used_ = deadBytes_ = 0;
    }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = ~0u;
    static constexpr uint32_t kTagMask = 0xff000000u;
    static constexpr size_t kUnit = 8;
    static constexpr size_t kLengthAt = sizeof(Entry *);
    static constexpr size_t kNameAt = kLengthAt + sizeof(uint32_t);
    // Slots per entry at least: an eighth full at most, so that a probe seldom goes past its first
    // slot (the table of 1024 variables is then 64 KB).
    static constexpr size_t kSpread = 8;

    static size_t RecordSize(size_t len) { return (kNameAt + len + 1 + kUnit - 1) & ~(kUnit - 1); }

    // The top eight bits of the slot word: bits of the hash that the slot number mostly does not use.
    static uint32_t TagOf(uint32_t h) { return h & kTagMask; }

    static size_t RecordAt(uint32_t slot) { return (static_cast<size_t>(slot & ~kTagMask) - 1) * kUnit; }

    const char *NameAt(uint32_t slot) const { return arena_.data() + RecordAt(slot) + kNameAt; }

    size_t LengthAt(uint32_t slot) const {
        uint32_t len;
        std::memcpy(&len, arena_.data() + RecordAt(slot) + kLengthAt, sizeof len);
        return len;
    }

    Entry *EntryAt(uint32_t slot) const {
        Entry *entry;
        std::memcpy(&entry, arena_.data() + RecordAt(slot), sizeof entry);
        return entry;
    }

    // Rebuilds the table (dropping removal marks and the records of removed names) at a load
    // of at most one eighth. The records keep their order in the arena, which is the order the
    // names were added in: lists are mostly walked (and configurations written) in about that
    // order, and neighbouring records then share cache lines.
    void Grow() {
        std::vector<uint32_t> liveSlots;
        for (uint32_t s : slots_) {
            if (s != kEmpty && s != kRemoved) liveSlots.push_back(s);
        }
        std::sort(liveSlots.begin(), liveSlots.end(),
                  [](uint32_t a, uint32_t b) { return (a & ~kTagMask) < (b & ~kTagMask); });
        std::vector<Entry *> live;
        live.reserve(liveSlots.size());
        for (uint32_t s : liveSlots) live.push_back(EntryAt(s));
        size_t size = 64;
        while (size < (live.size() + 1) * kSpread + 2) size *= 2;
        if (size < slots_.size() && live.size() * kSpread * 2 > slots_.size()) size = slots_.size();
        slots_.assign(size, kEmpty);
        arena_.clear();
        used_ = deadBytes_ = 0;
        for (Entry *e : live) Put(e);
    }

    std::vector<uint32_t> slots_;
    std::vector<char> arena_;
    size_t used_ = 0;       // slots holding an entry or a removal mark
    size_t deadBytes_ = 0;  // arena bytes of removed names' records
};

}  // namespace console_index

// Versions of the snapshot ring's entity states and the frame's shared delta encodings. Most
// clients acknowledge the same server frame and see an entity the same way, so their deltas of an
// entity are one and the same string of bits: it is encoded once and appended to each message.
// The delta coder reads nothing but the two records and the forced flag, so equal records give
// equal bits.
#include "server/sv_entity_deltas.h"

#include "core/wire/delta.h"
#include "server/sv_local.h"

#include <cstdint>
#include <cstring>
#include <vector>

bool svShareEntityDeltas = true;

namespace {

constexpr uint64_t NO_VERSION = 0;             // content not known: encoded on its own
constexpr uint64_t BASELINE_KEY = UINT64_MAX;  // the base is the entity's baseline

// The version and entity number of each ring slot (the list merge reads numbers from here, not
// from the far larger states), for the ring and the counting they were given in. A slot whose
// state equals one stored shortly before it (the same entity seen the same way by another client
// in the same frame, or unchanged since a recent frame) holds no copy of its own: it reads the
// slot `back` places before it. Copying every state into every client's frame cost a fifth of a
// busy server's frame.
struct SlotMeta {
    uint64_t version;
    int number;
    int back;  // 0: the slot holds its own copy
};
std::vector<SlotMeta> ringMeta;
const EntityNetState *versionedRing = nullptr;
int versionedNext = 0;  // one past the last absolute index given a version
uint64_t lastVersion = NO_VERSION;

// The two most recent distinct states of each entity (a portal or the sky pass marks the same
// entity differently for some clients), kept side by side so the comparison stays in cache: the
// version, the absolute ring index it was last stored at, the absolute index of the slot that
// holds its latest copy, the span of a frame pass in which the kept state was last found equal
// to the entity's own state with the kept marks (0: none), those marks, and the state.
//
// Within a frame pass the game's entity states stay as they are but for the marks the snapshot
// build sets (renderfx: seen through a portal, in the sky pass, twice); so once one client's
// store has compared an entity's state with its variants, a later client's store of the same
// entity with the same marks takes the same variant with no comparison: an entity is compared
// once a frame for each way it is marked, not once for each client that sees it. Comparing every
// store made the 488-byte comparison half of building a frame's snapshots for 32 clients.
struct alignas(64) Variants {
    struct Variant {
        uint64_t version;
        uint64_t checked;
        int index;
        int copy;
        int renderfx;
    } kept[2];
};
static_assert(sizeof(Variants) == 64);
Variants variants[MAX_GENTITIES];
EntityNetState variantStates[MAX_GENTITIES][2];

bool VersionsCurrent() {
    return versionedRing == svs.snapshotRing && ringMeta.size() == static_cast<size_t>(svs.snapshotRingSize) &&
           svs.snapshotRingNext >= versionedNext;
}

uint64_t VersionAt(int index) {
    if (!VersionsCurrent() || index < 0 || index >= versionedNext)
        return NO_VERSION;
    return ringMeta[index % svs.snapshotRingSize].version;
}

// One delta kept for the frame: its key and where its bits are in the scratch array.
struct Encoding {
    uint64_t from, to;
    int start, bits;
    int vector;  // the change-vector entry it names, -1 none
};
constexpr int ENCODINGS_PER_ENTITY = 4;
struct EntityEncodings {
    uint64_t pass;
    int count;
    Encoding list[ENCODINGS_PER_ENTITY];
};
EntityEncodings encodings[MAX_GENTITIES];
uint64_t pass = 0;
bool sharing = false;
// The span of a pass in which the game's entity states are known to stay as compared (0: none):
// a call into the game module inside the pass starts a new one.
uint64_t comparedSpan = 0, spans = 0;

// Room for the frame's encodings; a delta of every row and every extra byte takes under 400 bytes.
constexpr int SCRATCH_BYTES = 1 << 19;
constexpr int ENTITY_DELTA_MAX_BYTES = 512;
byte scratch[SCRATCH_BYTES + 8];  // appending loads 8 bytes from each byte it reads
BitMessage scratchMsg;

int ScratchBits(int position, int width) {
    int value = 0;
    for (int i = 0; i < width; ++i, ++position)
        value |= ((scratch[position >> 3] >> (position & 7)) & 1) << i;
    return value;
}

// The dictionary entry an encoding used: after the number, the removed bit (0) and the changed
// bit (1) comes the entry's index, CHANGE_VECTOR_RAW when the raw mask follows.
int ChangeVectorOf(const Encoding &e) {
    if (e.bits < GENTITYNUM_BITS + 2 + CHANGE_VECTOR_INDEX_BITS || ScratchBits(e.start + GENTITYNUM_BITS + 1, 1) != 1)
        return -1;
    int index = ScratchBits(e.start + GENTITYNUM_BITS + 2, CHANGE_VECTOR_INDEX_BITS);
    return index == CHANGE_VECTOR_RAW ? -1 : index;
}

// The bits MSG_WriteDeltaEntity(msg, from, to, force) writes, with the dictionary's hit count
// moved as that call moves it.
void WriteDelta(BitMessage *msg, int number, uint64_t fromKey, const EntityNetState *from, uint64_t toVersion,
                const EntityNetState *to, bool force) {
    if (!force && fromKey != NO_VERSION && fromKey == toVersion)
        return;  // equal records: the coder writes nothing
    if (!sharing || fromKey == NO_VERSION || toVersion == NO_VERSION) {
        MSG_WriteDeltaEntity(msg, from, to, force);
        return;
    }
    EntityEncodings &kept = encodings[number];
    if (kept.pass != pass) {
        kept.pass = pass;
        kept.count = 0;
    }
    for (int i = 0; i < kept.count; ++i) {
        const Encoding &e = kept.list[i];
        if (e.from != fromKey || e.to != toVersion)
            continue;
        if (MSG_AppendBits(msg, scratch, e.start, e.bits)) {
            if (e.vector >= 0)
                changeVectors[e.vector].hits++;
        } else {
            MSG_WriteDeltaEntity(msg, from, to, force);
        }
        return;
    }
    if (kept.count == ENCODINGS_PER_ENTITY || SCRATCH_BYTES - scratchMsg.curSize < ENTITY_DELTA_MAX_BYTES) {
        MSG_WriteDeltaEntity(msg, from, to, force);
        return;
    }
    Encoding &e = kept.list[kept.count++];
    e.from = fromKey;
    e.to = toVersion;
    e.start = MSG_BitsWritten(&scratchMsg);
    MSG_WriteDeltaEntity(&scratchMsg, from, to, force);
    e.bits = MSG_BitsWritten(&scratchMsg) - e.start;
    e.vector = ChangeVectorOf(e);
    if (!MSG_AppendBits(msg, scratch, e.start, e.bits)) {
        if (e.vector >= 0)
            changeVectors[e.vector].hits--;  // the write below counts it again
        MSG_WriteDeltaEntity(msg, from, to, force);
    }
}

// SV_StoreRingState; `live`: the state is the game entity's own, read within a frame pass.
void StoreRingState(int index, const EntityNetState &state, bool live) {
    int size = svs.snapshotRingSize;
    if (!VersionsCurrent() || index < versionedNext) {
        ringMeta.assign(size, SlotMeta{NO_VERSION, 0, 0});
        versionedRing = svs.snapshotRing;
        std::memset(static_cast<void *>(variants), 0, sizeof(variants));
    }
    versionedNext = index + 1;
    int slot = index % size;
    uint64_t version = NO_VERSION;
    int back = 0;
    if (state.number >= 0 && state.number < MAX_GENTITIES) {
        Variants::Variant *v = variants[state.number].kept;
        // The span in which a comparison made now holds to its end (0: none).
        uint64_t span = live ? comparedSpan : 0;
        // The state stored last is the likelier match (the clients before this one in the frame).
        int older = v[0].index <= v[1].index ? 0 : 1;
        int match = -1;
        for (int k : {1 - older, older}) {
            if (v[k].version == NO_VERSION)
                continue;
            if (span && v[k].checked == span) {
                // Equal but for the marks: the marks decide. The two variants differ, so a state
                // equal to this one is equal to no other.
                if (v[k].renderfx == state.renderfx) {
                    match = k;
                    break;
                }
                continue;
            }
            if (std::memcmp(&variantStates[state.number][k], &state, sizeof(state)) == 0) {
                match = k;
                v[k].checked = span;
                break;
            }
        }
        if (match < 0) {
            match = older;
            v[match].version = ++lastVersion;
            v[match].checked = span;
            v[match].renderfx = state.renderfx;
            variantStates[state.number][match] = state;
            v[match].copy = -1;
        }
        v[match].index = index;
        version = v[match].version;
        // A copy within the ring's reach beyond the window outlives every frame this slot is in:
        // such a frame is out of date once the slot is a window old, before the copy is overwritten.
        int distance = index - v[match].copy;
        if (svShareEntityDeltas && v[match].copy >= 0 && distance > 0 && distance <= size - svs.snapshotRingWindow)
            back = distance;
        else
            v[match].copy = index;
    }
    if (back == 0)
        svs.snapshotRing[slot] = state;
    ringMeta[slot] = SlotMeta{version, state.number, back};
}

}  // namespace

void SV_StoreRingState(int index, const EntityNetState &state) { StoreRingState(index, state, false); }

void SV_StoreEntityRingState(int index, const EntityNetState &state) { StoreRingState(index, state, true); }

const EntityNetState *SV_RingState(int index) {
    int size = svs.snapshotRingSize;
    int back = VersionsCurrent() && index >= 0 && index < versionedNext ? ringMeta[index % size].back : 0;
    return &svs.snapshotRing[(index - back) % size];
}

void SV_RebaseRingVersions(int shift) {
    if (versionedRing != svs.snapshotRing || ringMeta.size() != static_cast<size_t>(svs.snapshotRingSize))
        return;
    // Whole rings: every slot keeps its place and its distance to the copy it reads.
    versionedNext = SV_ShiftedRingIndex(versionedNext, shift);
    for (auto &entity : variants)
        for (auto &v : entity.kept) {
            v.index = SV_ShiftedRingIndex(v.index, shift);
            v.copy = v.copy < 0 ? -1 : SV_ShiftedRingIndex(v.copy, shift);
        }
}

int SV_RingEntityNumber(int index) {
    if (VersionAt(index) != NO_VERSION)
        return ringMeta[index % svs.snapshotRingSize].number;
    return SV_RingState(index)->number;
}

void SV_WriteRingDelta(BitMessage *msg, int fromIndex, int toIndex) {
    WriteDelta(msg, SV_RingEntityNumber(toIndex), VersionAt(fromIndex), SV_RingState(fromIndex), VersionAt(toIndex),
               SV_RingState(toIndex), false);
}

void SV_WriteBaselineDelta(BitMessage *msg, const EntityNetState *baseline, int toIndex) {
    WriteDelta(msg, SV_RingEntityNumber(toIndex), BASELINE_KEY, baseline, VersionAt(toIndex), SV_RingState(toIndex),
               true);
}

void SV_BeginFramePass() {
    sharing = svShareEntityDeltas;
    comparedSpan = sharing ? ++spans : 0;
    ++pass;
    MSG_Setup(&scratchMsg, scratch, SCRATCH_BYTES);
}

void SV_EndFramePass() {
    sharing = false;
    comparedSpan = 0;
}

uint64_t SV_FramePassSpan() { return comparedSpan; }

void SV_EntityStatesMayChange() {
    if (comparedSpan)
        comparedSpan = ++spans;
}

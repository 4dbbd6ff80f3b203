// The snapshot ring's storage. It is kept from one level to the next and only taken anew when its
// size changes (the client count changed): emptying 2048 states a client at every map change held
// a busy server up for a whole frame. A new level does not empty it; it marks where the level's
// states begin, and a sent frame from before that mark is out of date like one a ring old.
#include "server/sv_local.h"

#include "core/text/report.h"

#include <cstdlib>
#include <cstring>

namespace {

EntityNetState *ring = nullptr;
int ringSlots = 0;

}  // namespace

void SV_ReserveSnapshotRing() {
    if (!ring || ringSlots != svs.snapshotRingSize) {
        std::free(ring);
        ringSlots = 0;
        // Emptied once here, as the server starts or its client count changes. Aligned to a
        // cache line: a state is copied in with a string move, which ran at a fraction of its
        // speed for the entity array's offsets against a ring 16 bytes past a page.
        size_t bytes = static_cast<size_t>(svs.snapshotRingSize) * sizeof(EntityNetState);
        ring = static_cast<EntityNetState *>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
        if (!ring)
            Com_RaiseError(SEVERITY_FATAL, "SV_ReserveSnapshotRing: failed on %i states", svs.snapshotRingSize);
        std::memset(static_cast<void *>(ring), 0, bytes);
        ringSlots = svs.snapshotRingSize;
    }
    svs.snapshotRing = ring;
    svs.levelRingStart = svs.snapshotRingNext;
}

void SV_SetSnapshotRingWindow(int window) {
    // A quarter more slots than the window: a slot stored within that reach of an equal state
    // reads that one's copy instead of making its own, and the copy outlives every frame that
    // reads it. The reach is a client's 512 states, so an entity that every client sees is copied
    // anew about once a frame when each client sees some 500 entities; with a sixteenth it was
    // four times, and those 488-byte copies into a cold ring were a third of building the frame.
    svs.snapshotRingWindow = window;
    svs.snapshotRingSize = window + window / 4;
}

void SV_ReleaseSnapshotRing() {
    std::free(ring);
    ring = nullptr;
    ringSlots = 0;
    svs.snapshotRing = nullptr;
}

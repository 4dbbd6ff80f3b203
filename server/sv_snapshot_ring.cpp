// The snapshot ring's storage. It is kept from one level to the next and only taken anew when its
// size changes (the client count changed): emptying 2048 states a client at every map change held
// a busy server up for a whole frame. A new level does not empty it; it marks where the level's
// states begin, and a sent frame from before that mark is out of date like one a ring old.
#include "server/sv_local.h"

#include "core/text/report.h"

#include <cstdlib>

namespace {

EntityNetState *ring = nullptr;
int ringSlots = 0;

}  // namespace

void SV_ReserveSnapshotRing() {
    if (!ring || ringSlots != svs.snapshotRingSize) {
        std::free(ring);
        ringSlots = 0;
        // Fresh pages from calloc read as zero without a pass over them here: the cost is paid
        // slot by slot as the ring is first written.
        ring = static_cast<EntityNetState *>(std::calloc(static_cast<size_t>(svs.snapshotRingSize), sizeof(EntityNetState)));
        if (!ring)
            Com_RaiseError(SEVERITY_FATAL, "SV_ReserveSnapshotRing: failed on %i states", svs.snapshotRingSize);
        ringSlots = svs.snapshotRingSize;
    }
    svs.snapshotRing = ring;
    svs.levelRingStart = svs.snapshotRingNext;
}

void SV_ReleaseSnapshotRing() {
    std::free(ring);
    ring = nullptr;
    ringSlots = 0;
    svs.snapshotRing = nullptr;
}

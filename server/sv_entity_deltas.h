// Entity deltas encoded once per frame for every client that shares the base. Each state copied
// into the shared snapshot ring gets a version, and a copy equal byte for byte to one of the two
// latest distinct states of the same entity takes that one's version; while SV_SendSnapshots runs, the
// delta from one version to another is encoded the first time a client needs it and its bits are
// appended to the other clients' messages as they are.
#pragma once

#include "abi/net_state.h"
#include "core/wire/msg.h"

// Stores an entity's state in the ring slot of absolute index `index` (svs.snapshotRingNext)
// and gives it its version: copied in, or read from an earlier slot of an equal state.
void SV_StoreRingState(int index, const EntityNetState &state);

// The state in the ring slot of absolute index `index`.
const EntityNetState *SV_RingState(int index);

// Moves the slots' bookkeeping back with the ring's running index (by whole rings).
void SV_RebaseRingVersions(int shift);

// The entity number of the state in the ring slot of absolute index `index`.
int SV_RingEntityNumber(int index);

// The delta from ring slot `fromIndex` to ring slot `toIndex` of the same entity (not forced),
// and from the entity's baseline to ring slot `toIndex` (forced): the bits MSG_WriteDeltaEntity
// writes.
void SV_WriteRingDelta(BitMessage *msg, int fromIndex, int toIndex);
void SV_WriteBaselineDelta(BitMessage *msg, const EntityNetState *baseline, int toIndex);

// The frame's sharing: between the two, encodings are kept; outside, each delta is encoded alone.
void SV_BeginSharedDeltas();
void SV_EndSharedDeltas();

// False: every client's deltas are encoded on their own (the tests compare the two paths).
extern bool svShareEntityDeltas;

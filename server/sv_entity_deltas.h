// Entity deltas encoded once per frame for every client that shares the base. Each state copied
// into the shared snapshot ring gets a version, and a copy equal byte for byte to one of the two
// latest distinct states of the same entity takes that one's version (found by comparing once a
// frame for each entity and way it is marked); while SV_SendSnapshots runs, the
// delta from one version to another is encoded the first time a client needs it and its bits are
// appended to the other clients' messages as they are.
#pragma once

#include "abi/net_state.h"
#include "core/wire/msg.h"

#include <cstdint>

// Stores an entity's state in the ring slot of absolute index `index` (svs.snapshotRingNext)
// and gives it its version: copied in, or read from an earlier slot of an equal state.
void SV_StoreRingState(int index, const EntityNetState &state);

// The same for the game entity's own state (the entity array's netState), which within a frame
// pass changes only in the marks the snapshot build sets: the comparison that finds its version
// is made once in the pass for each way the entity is marked and holds for every later store.
void SV_StoreEntityRingState(int index, const EntityNetState &state);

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

// The frame pass in which every client's snapshot is built and written (SV_SendSnapshots):
// between the two, delta encodings are kept and an entity's state is compared with its kept
// variants once for each way it is marked; outside, each delta is encoded alone and each store
// compares. Nothing but the snapshot build may change the game's entity states within a pass.
void SV_BeginFramePass();
void SV_EndFramePass();
// Called as the game module is entered: the comparisons made so far in the pass no longer hold.
void SV_EntityStatesMayChange();
// The span of the frame pass in which the game's entity states stay as they are (a new one after
// each call into the game module); 0 outside a pass or with sharing off.
uint64_t SV_FramePassSpan();

// False: every client's deltas are encoded on their own and every store compares (the tests
// compare the two paths).
extern bool svShareEntityDeltas;

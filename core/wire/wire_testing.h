// For tests: the delta float writer alone, the change-vector read counts, and emptying the
// loopback queues.
#pragma once

#include "core/wire/msg.h"

// The writer of MSG_ReadDeltaFloat's form.
void MSG_WriteDeltaFloat(BitMessage *msg, float value);
// Entity deltas read with a change since start, and those whose mask came from the dictionary.
void MSG_ChangeVectorStats(int *changedRead, int *dictionaryRead);
void MSG_ResetChangeVectorStats();

// Empties both loopback queues.
void NET_ClearLoopback();

// For tests: injected failures, the manual clock with the painted ring read back, and the log of
// the calls the mixer made.
#pragma once

enum DsTestFailure : unsigned {
    DS_FAIL_LOAD = 1,          // the library does not load
    DS_FAIL_CREATE_BUSY = 2,   // DirectSoundCreate answers "already allocated" (every time)
    DS_FAIL_CREATE_BUSY_ONCE = 4,
    DS_FAIL_HARDWARE = 8,      // hardware buffers are refused
    DS_FAIL_LOCK_LOST = 16,    // every lock reports a lost buffer
    DS_FAIL_LOCK = 32,         // every lock fails with an invalid call
};
void DS_SetTestFailures(unsigned failures);
void DS_SetManualClock(bool manual);
void DS_AdvancePlayCursor(int bytes);
const unsigned char *DS_BufferBytes(int *size);
// The calls made so far, one name a line.
const char *DS_CallLog();
void DS_ClearCallLog();

// For tests: the start-up's, the frame's and the event queue's state read back and put back to
// the start, and the journal's open files.
#pragma once

#include "core/startup/journal.h"

bool Com_StartupComplete();
// The lines Com_SplitCommandLine made.
int Com_StartupLineCount();
const char *Com_StartupLine(int index);
// Forgets the command line and the start-up state.
void Com_ResetStartupState();

// Back to the state before the first frame.
void Com_ResetFrameState();

// Frees the data of every queued event and empties the core queue.
void Com_ClearEventQueue();
// Number of events waiting in the core queue.
int Com_QueuedEventCount();

FileHandle Com_JournalEventFile();
FileHandle Com_JournalDataFile();

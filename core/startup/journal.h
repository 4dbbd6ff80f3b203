// The journal: with `journal` 1 every system event and every configuration file read is written
// to "journal.dat" and "journaldata.dat" in the game directory; with `journal` 2 they are read
// back from there instead of asking the platform, which reproduces a run event for event.
//
// Console variable: journal (CVF_STARTUP_ONLY: set it on the command line).
#pragma once

#include "core/startup/events.h"
#include "core/files/files.h"

constexpr int JOURNAL_RECORD_BYTES = 24;  // time, type, value, value2, dataLength, data slot
// The largest data a recorded event can carry: a sender address and a whole message.
constexpr int JOURNAL_MAX_DATA = NET_ADDRESS_BYTES + MAX_MSGLEN;
constexpr const char *JOURNAL_EVENT_FILE = "journal.dat";
constexpr const char *JOURNAL_DATA_FILE = "journaldata.dat";

// Opens the journal files as `journal` asks; called once by start-up after the file system.
void Com_OpenJournal();
// The next event: from the journal when replaying, else from the platform (recorded when
// journaling).
void Com_FetchSystemEvent(SystemEvent *event);
// Closes both journal files.
void Com_CloseJournalFiles();

int Com_JournalMode();            // 0 off, 1 recording, 2 replaying

// The 24-byte record, little-endian field by field, with 0 in the data slot.
void Journal_EncodeRecord(const SystemEvent &event, byte out[JOURNAL_RECORD_BYTES]);
// Decodes the fields of a record; data is left null.
void Journal_DecodeRecord(const byte in[JOURNAL_RECORD_BYTES], SystemEvent *event);
// Whether a decoded record can be replayed: a known type and a data length within bounds (at
// least an address for a packet, at least the terminator for console text).
bool Journal_RecordValid(const SystemEvent &event);

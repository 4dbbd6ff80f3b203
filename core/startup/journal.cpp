// Journal recording and replay. A replayed record is outside input: every field is checked
// before it is used, and a bad record ends the run with the journal's read error, exactly like a
// short file.
#include "core/startup/journal.h"

#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/startup/seam_sys_events.h"
#include "core/console/zone.h"
#include "core/startup/startup_testing.h"

#include <cstring>

namespace {

// Sits between the event loop and the platform: Com_FetchSystemEvent either asks the platform, and
// in mode 1 also writes down what it got, or in mode 2 rebuilds the event from the file.
// Com_OpenJournal must run first, as it registers the variable and opens the two handles; before
// that the mode is 0 and events come straight from the platform. Each event is a fixed record
// followed by dataLength bytes of data, so reading and writing must agree on every length or all
// later records shift. The data file is opened and closed here, but its handle is offered to the
// file code through a hook.
ConsoleVar *com_journal = nullptr;
FileHandle eventFile = 0;
FileHandle dataFile = 0;

constexpr const char *READ_ERROR = "Error reading from journal file";
constexpr const char *WRITE_ERROR = "Error writing to journal file";

// Shifting an unsigned copy fixes the byte order whatever the sign: 258 becomes 02 01 00 00 and -1
// becomes four FF bytes.
void PutInt(byte *out, int value) {
    auto u = static_cast<uint32_t>(value);
    out[0] = static_cast<byte>(u);
    out[1] = static_cast<byte>(u >> 8);
    out[2] = static_cast<byte>(u >> 16);
    out[3] = static_cast<byte>(u >> 24);
}

int GetInt(const byte *in) {
    uint32_t u = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                 static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    return static_cast<int>(u);
}

int JournalModeHook() { return Com_JournalMode(); }
FileHandle JournalDataHook() { return dataFile; }

void ReplayEvent(SystemEvent *event) {
    byte record[JOURNAL_RECORD_BYTES];
    if (FS_Read(record, JOURNAL_RECORD_BYTES, eventFile) != JOURNAL_RECORD_BYTES)
        Com_RaiseError(SEVERITY_FATAL, "%s", READ_ERROR);
    Journal_DecodeRecord(record, event);
    // Must come before the allocation, which takes its size from the record.
    if (!Journal_RecordValid(*event))
        Com_RaiseError(SEVERITY_FATAL, "%s", READ_ERROR);
    if (event->dataLength == 0)
        return;
    byte *data = static_cast<byte *>(Z_AllocZeroed(event->dataLength));
    // Indexing the last byte stays within the block because Journal_RecordValid demands at least 1
    // byte for console text.
    if (FS_Read(data, event->dataLength, eventFile) != event->dataLength ||
        (event->type == SYSEV_CONSOLE && data[event->dataLength - 1] != 0)) {
        Z_Free(data);
        Com_RaiseError(SEVERITY_FATAL, "%s", READ_ERROR);
    }
    event->data = data;
}

void RecordEvent(const SystemEvent &event) {
    byte record[JOURNAL_RECORD_BYTES];
    Journal_EncodeRecord(event, record);
    if (FS_Write(record, JOURNAL_RECORD_BYTES, eventFile) != JOURNAL_RECORD_BYTES)
        Com_RaiseError(SEVERITY_FATAL, "%s", WRITE_ERROR);
    if (event.dataLength > 0 &&
        FS_Write(event.data, event.dataLength, eventFile) != event.dataLength)
        Com_RaiseError(SEVERITY_FATAL, "%s", WRITE_ERROR);
}

}  // namespace

void Journal_EncodeRecord(const SystemEvent &event, byte out[JOURNAL_RECORD_BYTES]) {
    PutInt(out + 0, event.time);
    PutInt(out + 4, event.type);
    PutInt(out + 8, event.value);
    PutInt(out + 12, event.value2);
    PutInt(out + 16, event.dataLength);
    PutInt(out + 20, 0);  // the data pointer means nothing outside this process
}

void Journal_DecodeRecord(const byte in[JOURNAL_RECORD_BYTES], SystemEvent *event) {
    event->time = GetInt(in + 0);
    event->type = static_cast<SystemEventType>(GetInt(in + 4));
    event->value = GetInt(in + 8);
    event->value2 = GetInt(in + 12);
    event->dataLength = GetInt(in + 16);
    event->data = nullptr;
}

bool Journal_RecordValid(const SystemEvent &event) {
    int type = event.type;
    if (type < SYSEV_NONE || type >= SYSEV_TYPE_COUNT)
        return false;
    if (event.dataLength < 0 || event.dataLength > JOURNAL_MAX_DATA)
        return false;
    if (type == SYSEV_PACKET && event.dataLength < NET_ADDRESS_BYTES)
        return false;
    if (type == SYSEV_CONSOLE && event.dataLength < 1)
        return false;
    return true;
}

void Com_OpenJournal() {
    // Brings in the command line's value before the variable is registered as start-up only.
    Com_ApplyStartupSets("journal");
    com_journal = Cvar_Get("journal", "0", CVF_STARTUP_ONLY);
    filesStartupSeam.JournalMode = JournalModeHook;
    filesStartupSeam.JournalDataFile = JournalDataHook;
    switch (com_journal->integer) {
    case 0:
        // Returns before the handle check, which would otherwise report a failure with journaling
        // off.
        return;
    case 1:
        Com_Print("Journaling events\n");
        eventFile = FS_FOpenFileWrite(JOURNAL_EVENT_FILE);
        dataFile = FS_FOpenFileWrite(JOURNAL_DATA_FILE);
        break;
    case 2:
        Com_Print("Replaying journaled events\n");
        // The journal is the session's own record in the game directory; a pack or another
        // search directory holding a file of that name does not stand in for it. It may come
        // through a pipe, fed as the replay goes.
        eventFile = FS_FOpenLooseStreamRead(JOURNAL_EVENT_FILE);
        dataFile = FS_FOpenLooseStreamRead(JOURNAL_DATA_FILE);
        break;
    // Any other value opens nothing, so the check below resets journal to 0.
    default:
        break;
    }
    // Both files or neither: if only one opened it is closed again, and journal is forced to 0 so
    // that the mode does not claim files that are not there.
    if (!eventFile || !dataFile) {
        Cvar_SetForced("journal", "0");
        if (eventFile)
            FS_CloseHandle(eventFile);
        if (dataFile)
            FS_CloseHandle(dataFile);
        eventFile = dataFile = 0;
        Com_Print("Couldn't open journal files\n");
    }
}

void Com_FetchSystemEvent(SystemEvent *event) {
    int mode = Com_JournalMode();
    // The handle is tested too because Com_CloseJournalFiles leaves the variable alone; afterwards
    // events come from the platform.
    if (mode == 2 && eventFile) {
        ReplayEvent(event);
        return;
    }
    sysEventSeam.FetchEvent(event);
    // SYSEV_NONE is recorded as well, so a replay ends its passes at the same points with the same
    // times.
    if (mode == 1 && eventFile)
        RecordEvent(*event);
}

void Com_CloseJournalFiles() {
    if (eventFile)
        FS_CloseHandle(eventFile);
    if (dataFile)
        FS_CloseHandle(dataFile);
    // Zeroed handles make a second call do nothing.
    eventFile = dataFile = 0;
}

int Com_JournalMode() {
    if (!com_journal)
        return 0;
    return com_journal->integer;
}

FileHandle Com_JournalEventFile() { return eventFile; }
FileHandle Com_JournalDataFile() { return dataFile; }

// Demos: recording the server messages the client receives into "demos/<name>.dm3", starting
// with a game state record made from what the client holds, and playing such a file back
// through the normal server message parser, paced by the snapshots' server times or, with
// timedemo, at a fixed 50 ms of game time per frame.
//
// A demo file is a sequence of records (message sequence, length, message bytes), integers
// 32-bit little-endian, ended by the record (-1, -1). Files are untrusted: any other negative
// length ends playback as a truncated file, lengths above MAX_MSGLEN are a drop error, and the
// bytes go through the same checked parser as network messages.
#include "client/cl_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/text/game_path.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "core/wire/delta.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int TIMEDEMO_FRAME_MSEC = 50;
constexpr int LAST_AUTO_DEMO = 9999;
constexpr int NEXTDEMO_TEXT = 1024;
constexpr int DEMO_PATH_TEXT = DEMO_NAME_TEXT + 16;

int CvarInt(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->integer : 0;
}

bool WriteInt(FileHandle f, int32_t value) {
    byte bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<byte>(static_cast<uint32_t>(value) >> (8 * i));
    return FS_Write(bytes, 4, f) == 4;
}

// One record: sequence, length and the message bytes; false when any write failed. Each record
// goes to the file at once, so that a crash or a kill loses at most the record being written
// (the next start recovers the records before it).
bool WriteRecord(int32_t sequence, const byte *data, int length) {
    bool ok = WriteInt(clc.demoFile, sequence);
    ok = WriteInt(clc.demoFile, length) && ok;
    ok = (length == 0 || FS_Write(data, length, clc.demoFile) == length) && ok;
    return FS_FlushHandle(clc.demoFile) && ok;
}

// A recording is written to "<file>.tmp" and renamed over the demo of its name once it is
// stopped, so that a full disk keeps an older demo of that name as it was; what a crash or a
// kill leaves in the temporary is made the demo at the next start (CL_RecoverUnfinishedDemos).
void DemoPaths(const char *name, char *path, char *tmp) {
    std::snprintf(path, DEMO_PATH_TEXT, "demos/%s.dm3", name);
    std::snprintf(tmp, DEMO_PATH_TEXT + 4, "%s.tmp", path);
}

// A demo that could not be written whole (a full disk) is no demo: the recording stops, its file
// is removed rather than left cut or empty, and the player is told.
void AbandonRecording(bool alreadyClosed = false) {
    if (!alreadyClosed)
        FS_CloseHandle(clc.demoFile);
    clc.demoFile = 0;
    clc.demoRecording = false;
    char path[DEMO_PATH_TEXT], tmp[DEMO_PATH_TEXT + 4];
    DemoPaths(clc.demoName, path, tmp);
    FS_DeleteFile(tmp);
    Com_Print("ERROR: couldn't write %s (disk full?); the recording is stopped and the file removed.\n", path);
}

int32_t LittleInt(const byte *bytes) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// A record's sequence and length, read in one go; false when the file ends inside them.
bool ReadRecordHeader(FileHandle f, int32_t *sequence, int32_t *length) {
    byte bytes[8];
    if (FS_Read(bytes, 8, f) != 8)
        return false;
    *sequence = LittleInt(bytes);
    *length = LittleInt(bytes + 4);
    return true;
}

// Playback reads the file in blocks and takes its records from them: a record of a demo is
// mostly a few dozen bytes, and two file reads for each cost more than parsing it. The block
// holds the largest record whole with its header. It belongs to one open file: another handle
// (or the same number opened again after a close, which empties the block) starts it afresh.
struct PlaybackBlock {
    static constexpr int SIZE = 64 * 1024;
    static_assert(SIZE >= MAX_MSGLEN + 8);
    byte data[SIZE];
    FileHandle file = 0;
    int start = 0;         // first byte not taken yet
    int end = 0;           // one past the last byte read
    int64_t taken = 0;     // bytes of the file taken so far
    bool fileEnded = false;  // a read came back short: nothing more follows
};
PlaybackBlock playback;

void EmptyPlaybackBlock(FileHandle f) {
    playback.file = f;
    playback.start = playback.end = 0;
    playback.taken = 0;
    playback.fileEnded = false;
}

// The next n bytes of the playback file (n at most the block's size), or nullptr when the file
// ends before them.
const byte *TakeFromPlayback(FileHandle f, int n) {
    if (playback.file != f)
        EmptyPlaybackBlock(f);
    if (playback.end - playback.start < n) {
        const int kept = playback.end - playback.start;
        std::memmove(playback.data, playback.data + playback.start, kept);
        playback.start = 0;
        playback.end = kept;
        if (!playback.fileEnded) {
            const int want = PlaybackBlock::SIZE - kept;
            const int got = FS_Read(playback.data + kept, want, f);
            playback.end += got > 0 ? got : 0;
            playback.fileEnded = got < want;
        }
        if (playback.end < n)
            return nullptr;
    }
    const byte *at = playback.data + playback.start;
    playback.start += n;
    playback.taken += n;
    return at;
}

// The game state record: every configuration string and every baseline the client holds, so
// that a recording may start in the middle of a level.
void WriteGamestateRecord() {
    static byte data[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, data, sizeof(data));
    MSG_WriteInt8(&msg, svc_gamestate);
    MSG_WriteInt32(&msg, clc.serverCommandSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
        int offset = cl.gameState.stringOffsets[i];
        if (!offset || !cl.gameState.stringData[offset])
            continue;
        MSG_WriteInt8(&msg, svc_configstring);
        MSG_WriteInt16(&msg, i);
        MSG_WriteString(&msg, cl.gameState.stringData + offset);
    }
    EntityNetState none;
    MSG_InitEntityNetState(&none);
    for (int i = 0; i < MAX_GENTITIES; ++i) {
        EntityNetState *base = &cl.baselines[i];
        if (!base->number)
            continue;
        for (int k = 0; k < 3; ++k) {
            base->netorigin[k] = base->origin[k];
            base->netangles[k] = base->angles[k];
        }
        MSG_WriteInt8(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &none, base, true);
    }
    MSG_WriteInt8(&msg, 0);
    if (!WriteRecord(CL_CounterAdd(clc.serverMessageSequence, -1), msg.data, msg.curSize))
        AbandonRecording();
}

bool DemoExists(const char *path) {
    FileHandle f = 0;
    int length = FS_FOpenFileRead(path, &f, false, true);
    if (f)
        FS_CloseHandle(f);
    return length >= 1;
}

void Record_f() {
    if (Cmd_ArgCount() > 2) {
        Com_Print("record <demoname>\n");
        return;
    }
    if (clc.demoRecording) {
        Com_Print("Already recording.\n");
        return;
    }
    // A demo being played is no level: its file handle is the one a recording would take.
    if (cls.state != CA_IN_GAME || clc.demoPlaying) {
        Com_Print("You must be in a level to record.\n");
        return;
    }
    if (CvarInt("g_syncronousClients") == 0) {
        Com_Print("The server must have 'g_syncronousClients 1' set for demos\n");
        return;
    }
    char name[DEMO_NAME_TEXT];
    char path[DEMO_PATH_TEXT];
    if (Cmd_ArgCount() == 2) {
        // The name becomes a file in demos/: one that leaves it (or that a cut would change) is
        // refused before anything is said or made.
        const char *typed = Cmd_ArgAt(1);
        if (!Com_CheckGamePath(typed, "record", true))
            return;
        if (std::strlen(typed) >= sizeof(name)) {
            Com_Print("WARNING: record: refused file name \"%.200s\": longer than %d characters\n", typed,
                      DEMO_NAME_TEXT - 1);
            return;
        }
        K_strncpyz(name, typed, sizeof(name));
        std::snprintf(path, sizeof(path), "demos/%s.dm3", name);
    } else {
        for (int n = 0; n <= LAST_AUTO_DEMO; ++n) {
            std::snprintf(name, sizeof(name), "demo%i%i%i%i", n / 1000, n / 100 % 10, n / 10 % 10, n % 10);
            std::snprintf(path, sizeof(path), "demos/%s.dm3", name);
            if (!DemoExists(path))
                break;
        }
    }
    Com_Print("recording to %s.\n", path);
    char tmp[DEMO_PATH_TEXT + 4];
    DemoPaths(name, path, tmp);
    const bool writable = FS_IsStarted() && FS_ValidGamePath(path);
    if (writable)
        FS_DeleteFile(tmp);  // what a recording of this name killed in the middle left
    clc.demoFile = writable ? FS_FOpenFileWrite(tmp) : 0;
    if (!clc.demoFile) {
        Com_Print("ERROR: couldn't open.\n");
        return;
    }
    clc.demoRecording = true;
    clc.demoWaiting = true;
    K_strncpyz(clc.demoName, name, sizeof(clc.demoName));
    WriteGamestateRecord();
}

void StopRecord_f() { CL_StopDemoRecording(); }

void Demo_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("playdemo <demoname>\n");
        return;
    }
    char name[DEMO_NAME_TEXT];
    K_strncpyz(name, Cmd_ArgAt(1), sizeof(name));
    Cvar_SetForced("sv_killserver", "1");
    CL_CloseConnection();
    CL_ReleaseLevel();

    char path[DEMO_PATH_TEXT];
    if (std::strstr(name, ".dm3"))
        std::snprintf(path, sizeof(path), "demos/%s", name);
    else
        std::snprintf(path, sizeof(path), "demos/%s.dm3", name);
    FileHandle f = 0;
    if (FS_IsStarted() && FS_ValidGamePath(path))
        FS_FOpenFileRead(path, &f, true, true);
    if (!f)
        Com_RaiseError(SEVERITY_DROP, "couldn't open %s", path);
    clc.demoFile = f;
    K_strncpyz(clc.demoName, name, sizeof(clc.demoName));
    uiClientSeam.CloseConsole();
    // A demo started from the main menu (which the end of the last one brings up) takes the
    // screen, as a level does when it loads.
    uiClientSeam.ClearMenus(1);
    cls.state = CA_AWAITING_GAMESTATE;
    clc.demoPlaying = true;
    K_strncpyz(cls.serverName, name, sizeof(cls.serverName));
    while (clc.demoPlaying && (cls.state == CA_AWAITING_GAMESTATE || cls.state == CA_LOADING_WORLD))
        CL_ReadDemoMessage();
    clc.firstDemoFrameSkipped = false;
}

// The bytes of a demo file that hold whole records: up to and with its end record, or up to the
// first record that is cut short or has a length no record has. *ended: the end record was met.
int WholeRecordsLength(FileHandle f, bool *ended) {
    *ended = false;
    const int size = FS_StreamLength(f);
    int at = 0;
    int32_t sequence = 0, length = 0;
    while (size - at >= 8 && ReadRecordHeader(f, &sequence, &length)) {
        if (sequence == -1 && length == -1) {
            *ended = true;
            return at + 8;
        }
        if (length < 0 || length > MAX_MSGLEN || length > size - at - 8 || FS_Seek(f, length, ORIGIN_CURRENT) != 0)
            break;
        at += 8 + length;
    }
    return at;
}

// Makes the temporary of an unfinished recording ("demos/<name>.dm3.tmp") the demo of its name:
// cut after its last whole record (a record torn by the crash is no record), ended by the end
// record and renamed into place. One without a single whole record is removed.
void RecoverDemo(const char *tmp) {
    FileHandle f = FS_FOpenLooseFileRead(tmp);
    if (!f)
        return;  // not a regular file (said), or gone
    bool ended = false;
    const int whole = WholeRecordsLength(f, &ended);
    FS_CloseHandle(f);
    if (whole == 0) {
        if (FS_DeleteFile(tmp))
            Com_Print("Removed %s, left by a recording that did not finish.\n", tmp);
        return;
    }
    char path[DEMO_PATH_TEXT + 8];
    K_strncpyz(path, tmp, sizeof(path));
    path[std::strlen(path) - 4] = 0;  // without ".tmp"
    bool ok = FS_TruncateFile(tmp, whole);
    if (ok && !ended) {
        FileHandle out = FS_FOpenFileAppend(tmp);
        ok = out && WriteInt(out, -1) && WriteInt(out, -1);
        if (out)
            ok = FS_CloseHandle(out) && ok;
    }
    if (ok && FS_RenameFile(tmp, path))
        Com_Print("Recovered %s, left by a recording that did not finish.\n", path);
    else
        Com_Print("WARNING: couldn't recover %s from %s, left by a recording that did not finish\n", path, tmp);
}

}  // namespace

void CL_RecoverUnfinishedDemos() {
    if (!FS_IsStarted())
        return;
    // A recording the process was killed (or crashed) in the middle of leaves its temporary
    // behind, holding every record written before: those are the demo.
    int count = 0;
    char **names = FS_GatherFiles("demos", ".dm3.tmp", &count);
    for (int i = 0; i < count; ++i) {
        char tmp[DEMO_PATH_TEXT + 8];
        if (std::snprintf(tmp, sizeof(tmp), "demos/%s", names[i]) >= static_cast<int>(sizeof(tmp)) ||
            std::strchr(names[i], '/'))
            continue;
        RecoverDemo(tmp);
    }
    FS_ReleaseFileList(names);
}

void CL_RegisterDemoCommands() {
    Cmd_AddCommand("record", Record_f);
    Cmd_AddCommand("demo", Demo_f);
    Cmd_AddCommand("stoprecord", StopRecord_f);
}

void CL_RecordDemoMessage(const BitMessage *msg, int headerSize) {
    if (!clc.demoFile)
        return;
    int length = msg->curSize - headerSize;
    if (length < 0)
        return;
    if (!WriteRecord(clc.serverMessageSequence, msg->data + headerSize, length) && clc.demoRecording)
        AbandonRecording();
}

void CL_StopDemoRecording() {
    if (!clc.demoRecording) {
        Com_Print("Not recording a demo.\n");
        return;
    }
    bool ok = WriteInt(clc.demoFile, -1);
    ok = WriteInt(clc.demoFile, -1) && ok;
    // Closing writes what is still buffered: only then is the file known to be whole.
    char path[DEMO_PATH_TEXT], tmp[DEMO_PATH_TEXT + 4];
    DemoPaths(clc.demoName, path, tmp);
    if (!FS_CloseHandle(clc.demoFile) || !ok || !FS_RenameFile(tmp, path)) {
        AbandonRecording(true);
        return;
    }
    clc.demoFile = 0;
    clc.demoRecording = false;
    Com_Print("Stopped demo.\n");
}

void CL_CloseDemoFile() {
    if (clc.demoFile && !clc.demoRecording)
        FS_CloseHandle(clc.demoFile);
    if (!clc.demoRecording) {
        clc.demoFile = 0;
        EmptyPlaybackBlock(0);
    }
}

void CL_ReadDemoMessage() {
    if (!clc.demoFile) {
        CL_FinishDemoPlayback();
        return;
    }
    if (playback.file != clc.demoFile)
        EmptyPlaybackBlock(clc.demoFile);
    const bool atStart = playback.taken == 0;
    const byte *header = TakeFromPlayback(clc.demoFile, 8);
    const int32_t sequence = header ? LittleInt(header) : 0;
    const int32_t length = header ? LittleInt(header + 4) : 0;
    if (!header || (sequence == -1 && length == -1)) {
        // A file without a single record is no demo: the player is told, as of a cut one.
        if (atStart)
            Com_Print("Demo file was empty.\n");
        CL_FinishDemoPlayback();
        return;
    }
    // Only (-1, -1) ends a file; any other negative length is a damaged record.
    if (length < 0) {
        Com_Print("Demo file was truncated.\n");
        CL_FinishDemoPlayback();
        return;
    }
    clc.serverMessageSequence = sequence;
    if (length > MAX_MSGLEN)
        Com_RaiseError(SEVERITY_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
    // The message is parsed from an array of its own: the parse may run the client-game module,
    // and nothing it does may move the bytes under it.
    static byte data[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, data, sizeof(data));
    const byte *body = TakeFromPlayback(clc.demoFile, length);
    if (!body) {
        Com_Print("Demo file was truncated.\n");
        CL_FinishDemoPlayback();
        return;
    }
    std::memcpy(data, body, length);
    msg.curSize = length;
    clc.lastPacketTime = cls.realTime;
    MSG_StartRead(&msg);
    CL_ParseServerMessage(&msg);
}

void CL_FinishDemoPlayback() {
    if (CvarInt("timedemo")) {
        int elapsed = Msec_Diff(sysSeam.ClockMsec(), clc.timedemoStart);
        if (clc.timedemoFrames > 0 && elapsed > 0)
            Com_Print("%i frames, %3.1f seconds: %3.1f fps\n", clc.timedemoFrames, elapsed * 0.001,
                      clc.timedemoFrames * 1000.0 / elapsed);
    }
    CL_CloseConnection();
    // Closing does nothing while the client is not running (a demo started from the start-up
    // commands): the file is closed here all the same, or playback would read its end forever.
    if (clc.demoPlaying) {
        CL_CloseDemoFile();
        clc.demoPlaying = false;
        cls.state = CA_OFFLINE;
    }
    // Without a next demo to run, the player is back at the main menu, as after a disconnect.
    ConsoleVar *next = Cvar_Lookup("nextdemo");
    const bool nextDemo = next && next->string[0];
    CL_NextDemo();
    if (!nextDemo)
        CL_ShowMenuOffline();
}

void CL_NextDemo() {
    char text[NEXTDEMO_TEXT];
    ConsoleVar *next = Cvar_Lookup("nextdemo");
    K_strncpyz(text, next ? next->string : "", sizeof(text));
    Com_DevPrint("CL_NextDemo: %s\n", text);
    if (!text[0])
        return;
    Cvar_SetForced("nextdemo", "");
    K_strcat(text, sizeof(text), "\n");
    Cbuf_AddText(text);
    Cbuf_Run(0);
}

void CL_DemoAwaitingSnapshotFrame() {
    if (!clc.demoPlaying)
        return;
    if (!clc.firstDemoFrameSkipped) {
        clc.firstDemoFrameSkipped = true;
        return;
    }
    CL_ReadDemoMessage();
}

void CL_DemoInGameFrame() {
    if (!clc.demoPlaying)
        return;
    if (CvarInt("timedemo")) {
        if (clc.timedemoFrames == 0)
            clc.timedemoStart = sysSeam.ClockMsec();
        clc.timedemoFrames++;
        cl.serverTime = cl.timedemoBase + clc.timedemoFrames * TIMEDEMO_FRAME_MSEC;
    }
    while (clc.demoPlaying && cls.state == CA_IN_GAME && cl.serverTime >= cl.snap.serverTime)
        CL_ReadDemoMessage();
}

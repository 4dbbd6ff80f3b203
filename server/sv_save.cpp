// Saved games: the server file (header and area-portal state), the level and persistent files the
// game module writes through the server, automatic names, and the save and load commands.
#include "server/sv_local.h"

#include "collision/cm_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/startup/com_startup.h"
#include "core/text/shared_string.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int SAVE_HEADER_BYTES = 200;

struct SaveHeader {
    int32_t realTime;
    int32_t serverTime;
    char comment[64];
    char mapName[64];
    char saveName[64];
};
static_assert(sizeof(SaveHeader) == SAVE_HEADER_BYTES);

// Save names become file names: no parent directories and no separators.
bool BadSaveName(const char *name) {
    return std::strstr(name, "..") || std::strchr(name, '/') || std::strchr(name, '\\') || !SV_SafeName(name);
}

bool SaveFileExists(const char *path) { return FS_ReadFile(path, nullptr, true) >= 0; }

// Closes a handle however the block is left: reading the portal state may raise a drop error.
struct OpenFile {
    FileHandle f = 0;
    ~OpenFile() {
        if (f)
            FS_CloseHandle(f);
    }
};

// A save file is written under "<name>.tmp" and renamed over the old file only once all its
// writes and its close succeeded, so that a kill or a full disk mid-save leaves the old save whole.
struct TempName {
    char path[SAVE_PATH_SIZE + 8];
    explicit TempName(const char *final) { Com_sprintf(path, sizeof(path), "%s.tmp", final); }
};

// Renames each written temporary over its file; on a failure (or when the writes failed) every
// temporary is removed, the old files stay, and the file that failed is printed.
bool CommitSaveFiles(const char *const *finals, int count, const char *failed) {
    for (int i = 0; i < count && !failed; ++i)
        if (!FS_RenameFile(TempName(finals[i]).path, finals[i]))
            failed = finals[i];
    if (!failed)
        return true;
    for (int i = 0; i < count; ++i)
        FS_DeleteFile(TempName(finals[i]).path);
    Com_Print("Couldn't write %s\n", failed);
    return false;
}

// The level or persistent file the module writes to path; false when the file cannot be made or
// any of its closes failed (a write that failed makes its close fail too). The file is made here
// first: a module that cannot open its file raises an error, which would end the level over a
// save that merely could not be written (a read-only folder).
bool ModuleWrote(void (*write)(const char *), const char *path) {
    FileHandle made = FS_FOpenFileWrite(path);
    if (!made || !FS_CloseHandle(made))
        return false;
    int failuresBefore = svGameCloseFailures;
    write(path);
    SV_CheckGameError();
    return svGameCloseFailures == failuresBefore;
}

// Copies a loose file of the game directory to path; true when there was nothing to copy or the
// copy is whole.
bool CopyFileTo(const char *from, const char *path) {
    void *data = nullptr;
    int length = FS_ReadFile(from, &data, true);
    if (length < 0 || !data)
        return true;
    FileHandle f = FS_FOpenFileWrite(path);
    bool ok = f && FS_Write(data, length, f) == length;
    FS_FreeFile(data);
    if (f)
        ok = FS_CloseHandle(f) && ok;
    return ok;
}

// [SECTION] the save as one unit
// A save is its server file and the files it names: the level file, the persistent file and the
// shot. Each is written first under the same file name in the pending folder; the server file
// carries the identity (length and hash) of each of the others, and its rename into place commits
// the save. The others follow it. A kill before the commit leaves the older save whole; a kill
// after it leaves the rest of the newer save pending, and loading it (or saving under its name
// again) first moves the pending files that match the identity into place. A set whose files still
// do not match is refused. Server files from before the shot joined the identity name only the
// level and persistent files; those from before any identity load as they always did.
constexpr char UNIT_TAG[4] = {'S', 'U', 'N', 'T'};      // level, persistent and shot
constexpr char UNIT_TAG_OLD[4] = {'S', 'U', 'N', 'I'};  // level and persistent
constexpr int UNIT_MEMBERS = 3;
constexpr int UNIT_MEMBERS_OLD = 2;
constexpr const char *UNIT_EXTENSIONS[UNIT_MEMBERS] = {"sav", "spv", "tga"};
constexpr int MEMBER_LEVEL = 0, MEMBER_PERSISTENT = 1, MEMBER_SHOT = 2;
constexpr const char *PENDING_FOLDER = "save/pending/";

constexpr int32_t NO_FILE = -1;     // the save has no such file
constexpr int32_t NOT_NAMED = -2;   // the server file's identity does not cover this file
struct UnitMember {
    int32_t length;
    uint32_t hashLow, hashHigh;
};
template <int N> struct Trailer {
    char tag[4];
    UnitMember members[N];
};
using UnitTrailer = Trailer<UNIT_MEMBERS>;
static_assert(sizeof(UnitTrailer) == 4 + 12 * UNIT_MEMBERS);
static_assert(sizeof(Trailer<UNIT_MEMBERS_OLD>) == 4 + 12 * UNIT_MEMBERS_OLD);

// Where one save's files live and where they wait before the commit: the same file name in the
// pending folder, which no save name can reach (a name holds no '/'), so that a pending file is
// never another save's file, and each keeps the extension the shot command and a pure file
// system want. A path that does not fit is empty.
struct SavePaths {
    char server[SAVE_PATH_SIZE], serverPending[SAVE_PATH_SIZE + 16];
    char final[UNIT_MEMBERS][SAVE_PATH_SIZE], pending[UNIT_MEMBERS][SAVE_PATH_SIZE + 16];

    explicit SavePaths(const char *name) {
        K_strncpyz(server, Com_SaveGamePath(name, "ssv"), sizeof(server));
        Pending(server, serverPending);
        for (int i = 0; i < UNIT_MEMBERS; ++i) {
            K_strncpyz(final[i], Com_SaveGamePath(name, UNIT_EXTENSIONS[i]), sizeof(final[i]));
            Pending(final[i], pending[i]);
        }
    }

private:
    static void Pending(const char *path, char (&out)[SAVE_PATH_SIZE + 16]) {
        const char *file = std::strrchr(path, '/');
        if (file)
            Com_sprintf(out, sizeof(out), "%s%s", PENDING_FOLDER, file + 1);
        else
            out[0] = 0;
    }
};

// 64-bit FNV-1a of a whole file of the game directory; NO_FILE when it does not exist (or the
// path is empty: the save has no such file).
UnitMember MemberOf(const char *path) {
    UnitMember member{NO_FILE, 0, 0};
    if (!path[0])
        return member;
    void *data = nullptr;
    int length = FS_ReadFile(path, &data, true);
    if (length < 0 || !data)
        return member;
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < length; ++i)
        hash = (hash ^ static_cast<const byte *>(data)[i]) * 1099511628211ull;
    FS_FreeFile(data);
    member.length = length;
    member.hashLow = static_cast<uint32_t>(hash);
    member.hashHigh = static_cast<uint32_t>(hash >> 32);
    return member;
}

bool SameMember(const UnitMember &a, const UnitMember &b) {
    return a.length == b.length && (a.length < 0 || (a.hashLow == b.hashLow && a.hashHigh == b.hashHigh));
}

// The trailer naming the files at these paths (an empty path: the save has no such file).
UnitTrailer TrailerOf(const char *const paths[UNIT_MEMBERS]) {
    UnitTrailer trailer{};
    std::memcpy(trailer.tag, UNIT_TAG, sizeof(UNIT_TAG));
    for (int i = 0; i < UNIT_MEMBERS; ++i)
        trailer.members[i] = MemberOf(paths[i]);
    return trailer;
}

enum class Stored { Missing, Untagged, Tagged };

// The identity a server file carries, in the layout of either trailer; members an older trailer
// does not cover are NOT_NAMED.
Stored StoredIdentity(const char *serverPath, UnitTrailer *out) {
    void *data = nullptr;
    int length = FS_ReadFile(serverPath, &data, true);
    if (length < 0 || !data)
        return Stored::Missing;
    const byte *bytes = static_cast<const byte *>(data);
    Stored found = Stored::Untagged;
    constexpr int now = sizeof(UnitTrailer), old = sizeof(Trailer<UNIT_MEMBERS_OLD>);
    if (length >= SAVE_HEADER_BYTES + now && std::memcmp(bytes + length - now, UNIT_TAG, sizeof(UNIT_TAG)) == 0) {
        std::memcpy(out, bytes + length - now, now);
        found = Stored::Tagged;
    } else if (length >= SAVE_HEADER_BYTES + old &&
               std::memcmp(bytes + length - old, UNIT_TAG_OLD, sizeof(UNIT_TAG_OLD)) == 0) {
        Trailer<UNIT_MEMBERS_OLD> older;
        std::memcpy(&older, bytes + length - old, old);
        for (int i = 0; i < UNIT_MEMBERS; ++i)
            out->members[i] = i < UNIT_MEMBERS_OLD ? older.members[i] : UnitMember{NOT_NAMED, 0, 0};
        found = Stored::Tagged;
    }
    FS_FreeFile(data);
    return found;
}

// Brings the named save's files to the ones its server file names: a pending file that matches
// its identity is moved into place, and a file the save has none of (left from an older save of
// the name) is removed; a shot that still does not match is removed too. Answers the first other
// file that still does not match (the server file when there is none), or null when the save is
// whole; a server file without an identity is whole.
const char *CompleteSave(const SavePaths &paths) {
    UnitTrailer stored{};
    switch (StoredIdentity(paths.server, &stored)) {
    case Stored::Missing:
        return paths.server;
    case Stored::Untagged:
        return nullptr;
    case Stored::Tagged:
        break;
    }
    for (int i = 0; i < UNIT_MEMBERS; ++i) {
        const UnitMember &want = stored.members[i];
        if (want.length == NOT_NAMED || SameMember(want, MemberOf(paths.final[i])))
            continue;
        if (want.length == NO_FILE)
            FS_DeleteFile(paths.final[i]);
        else if (SameMember(want, MemberOf(paths.pending[i])))
            FS_RenameFile(paths.pending[i], paths.final[i]);
        if (SameMember(want, MemberOf(paths.final[i])))
            continue;
        // A picture is not worth refusing a save over, but one of another save is not shown
        // beside it.
        if (i == MEMBER_SHOT)
            FS_DeleteFile(paths.final[i]);
        else
            return paths.final[i];
    }
    return nullptr;
}

// The save's server file (header, area-portal state and the identity of its other files) under
// path.
bool WriteServerFile(const char *path, bool automatic, const UnitTrailer &trailer) {
    FileHandle f = FS_FOpenFileWrite(path);
    if (!f)
        return false;
    SaveHeader header{};
    header.realTime = static_cast<int32_t>(std::time(nullptr));
    header.serverTime = svs.time;
    const char *comment = SV_GetConfigstring(CFG_SAVE_COMMENT);
    if (automatic)
        Com_sprintf(header.comment, sizeof(header.comment), "Starting %s", comment);
    else
        K_strncpyz(header.comment, comment, sizeof(header.comment));
    K_strncpyz(header.mapName, svCurrentMap, sizeof(header.mapName));
    K_strncpyz(header.saveName, svSaveName, sizeof(header.saveName));
    bool ok = FS_Write(&header, sizeof(header), f) == static_cast<int>(sizeof(header));
    CM_SaveAreaPortals(f);
    ok = FS_Write(&trailer, sizeof(trailer), f) == static_cast<int>(sizeof(trailer)) && ok;
    return FS_CloseHandle(f) && ok;
}

void WriteLevelWithoutAutosave(const char *path) { SV_CallGame(&GameExports::WriteLevel, path, 0); }
void WritePersistent(const char *path) { SV_CallGame(&GameExports::WritePersistent, path); }

void SaveGameCmd() { SV_SaveGame(Cmd_ArgCount() >= 2 ? Cmd_ArgAt(1) : nullptr, false); }
void AutoSaveGameCmd() { SV_SaveGame(nullptr, true); }

bool StartFromSave() {
    if (!SV_ArchiveServerFile(true, false))
        return false;
    SV_CopyPersistentFile(true);
    SV_StartLevel(svCurrentMap, true, false);
    return true;
}

// The one argument of a load command as the save to load: says what it loads, checks the name,
// has the game module loaded and keeps the name in svSaveName. False (and said) on a bad call.
bool TakeSaveName(const char *command, const char *loading) {
    if (Cmd_ArgCount() != 2) {
        Com_Print("USAGE: %s <name>\n", command);
        return false;
    }
    const char *name = Cmd_ArgAt(1);
    Com_Print("%s...%s\n", loading, name);
    if (BadSaveName(name) || std::strlen(name) > 63) {
        Com_Print("Bad savedir.\n");
        return false;
    }
    if (!gameExports)
        SV_LoadGameModule();
    K_strncpyz(svSaveName, name, sizeof(svSaveName));
    return true;
}

void LoadGameCmd() {
    if (sv_maxclients && sv_maxclients->integer > 1)
        return;
    if (svs.clients && SV_MaxClients() > 0 && svs.clients[0].state == CS_PRIMED)
        return;
    if (!TakeSaveName("loadgame", "Loading game")) return;
    // A save committed just before a kill has the rest of its files pending: they go into place
    // first (the first save of a name has no level file in place until then).
    SavePaths paths(svSaveName);
    bool whole = !CompleteSave(paths);
    const char *levelPath = Com_SaveGamePath(svSaveName, "sav");
    if (!SaveFileExists(levelPath)) {
        Com_Print("Savegame not found.\n");
        return;
    }
    bool valid = SV_CallGame(&GameExports::LevelFileValid, levelPath) != 0;
    SV_CheckGameError();
    if (!valid) {
        Com_Print("Savegame %s is damaged.\n", svSaveName);
        Cbuf_ExecuteText(WHEN_NOW, Com_Format("dialog \"\" \"\" \"loadbrokengame %s\" 260 150 textures\\menu\\invalid "
                                              "textures\\menu\\okbutton textures\\menu\\cancelbutton\n",
                                              svSaveName));
        return;
    }
    if (!whole) {
        Com_Print("Savegame %s is not whole: its files are from different saves.\n", svSaveName);
        return;
    }
    StartFromSave();
}

void LoadBrokenGameCmd() {
    if (!TakeSaveName("loadbrokengame", "Loading broken game")) return;
    CompleteSave(SavePaths(svSaveName));
    StartFromSave();
}

}  // namespace

void SV_FindAutoSaveName(const char *base, char *out, int size) {
    for (int n = 0; n < 10000; ++n) {
        Com_sprintf(out, size, "%s%i%i%i%i", base, n / 1000, n / 100 % 10, n / 10 % 10, n % 10);
        if (!SaveFileExists(Com_SaveGamePath(out, "ssv")))
            return;
    }
}

bool SV_CopyPersistentFile(bool toCurrent) {
    char named[128], current[128];
    K_strncpyz(named, Com_SaveGamePath(svSaveName, "spv"), sizeof(named));
    K_strncpyz(current, Com_SaveGamePath("current", "spv"), sizeof(current));
    if (std::strcmp(named, current) == 0 || FS_ReadFile(toCurrent ? named : current, nullptr, true) < 0)
        return true;
    if (toCurrent) {
        const char *to = current;
        return CommitSaveFiles(&to, 1, CopyFileTo(named, TempName(current).path) ? nullptr : current);
    }
    // Into the save being written: its persistent file waits in the pending folder with the rest.
    return CopyFileTo(current, SavePaths(svSaveName).pending[MEMBER_PERSISTENT]);
}

bool SV_ArchiveServerFile(bool read, bool automatic) {
    Com_DevPrint("SV_ArchiveServerFile(%s)\n", automatic ? "true" : "false");
    const char *path = Com_SaveGamePath(svSaveName, "ssv");
    SaveHeader header{};
    if (read) {
        FileHandle f = 0;
        if (FS_FOpenFileRead(path, &f, false, true) < 0 || !f) {
            Com_Print("Couldn't read %s\n", path);
            return false;
        }
        int got = FS_Read(&header, sizeof(header), f);
        FS_CloseHandle(f);
        if (got != static_cast<int>(sizeof(header))) {
            Com_Print("Couldn't read %s\n", path);
            return false;
        }
        header.mapName[sizeof(header.mapName) - 1] = 0;
        // The map name goes into a level start: only a plain name of a map that is there is
        // taken, and it is checked here, before anything of the running game changes.
        if (!SV_SafeName(header.mapName)) {
            Com_Print("Couldn't read %s\n", path);
            return false;
        }
        if (FS_ReadFile(Com_Format("maps/%s.bsp", header.mapName), nullptr, true) < 0) {
            Com_Print("Couldn't read %s: its map %s is not there\n", path, header.mapName);
            return false;
        }
        // The time goes on from here: a time past the wrap (or below zero) would overflow.
        if (header.serverTime < 0 || header.serverTime >= TIME_WRAP_MSEC) {
            Com_Print("Couldn't read %s: server time %i is out of range\n", path, header.serverTime);
            return false;
        }
        K_strncpyz(svCurrentMap, header.mapName, sizeof(svCurrentMap));
        svs.time = header.serverTime;
        return true;
    }
    // Written pending, as the rest of the save (SV_SaveGame): the shot first, so that the server
    // file names it too, then the server file, whose rename into place commits the save. The
    // shot is a client's: a dedicated server has none to take.
    SavePaths paths(svSaveName);
    bool shotTaken = false;
    if (Cvar_FloatValue("cl_running") != 0) {
        Cbuf_ExecuteText(WHEN_NOW, Com_Format("saveshot %s 256 256\n", paths.pending[MEMBER_SHOT]));
        shotTaken = FS_ReadFile(paths.pending[MEMBER_SHOT], nullptr, true) > 0;
    }
    const char *members[UNIT_MEMBERS] = {paths.pending[MEMBER_LEVEL], paths.pending[MEMBER_PERSISTENT],
                                         shotTaken ? paths.pending[MEMBER_SHOT] : ""};
    return WriteServerFile(paths.serverPending, automatic, TrailerOf(members)) &&
           FS_RenameFile(paths.serverPending, paths.server);
}

bool SV_ArchiveLevelFile(bool read) {
    Com_DevPrint("SV_ArchiveLevelFile()\n");
    char path[128];
    K_strncpyz(path, Com_SaveGamePath(svSaveName, "sav"), sizeof(path));
    if (!read)
        return ModuleWrote(WriteLevelWithoutAutosave, SavePaths(svSaveName).pending[MEMBER_LEVEL]);
    int ok = SV_CallGame(&GameExports::ReadLevel, path);
    SV_CheckGameError();
    if (!ok)
        return false;
    OpenFile file;
    if (FS_FOpenFileRead(Com_SaveGamePath(svSaveName, "ssv"), &file.f, false, true) >= 0 && file.f) {
        SaveHeader header;
        if (FS_Read(&header, sizeof(header), file.f) == static_cast<int>(sizeof(header)))
            CM_LoadAreaPortals(file.f);
    }
    return ok != 0;
}

bool SV_ArchivePersistantFile(bool read) {
    Com_DevPrint("SV_ArchivePersistantFile()\n");
    char path[128];
    K_strncpyz(path, Com_SaveGamePath(svSaveName, "spv"), sizeof(path));
    if (read) {
        int ok = SV_CallGame(&GameExports::ReadPersistent, path);
        SV_CheckGameError();
        return ok != 0;
    }
    const char *final = path;
    return CommitSaveFiles(&final, 1, ModuleWrote(WritePersistent, TempName(path).path) ? nullptr : path);
}

void SV_SaveGame(const char *name, bool automatic) {
    if (sv.state != SERVER_RUNNING) {
        Com_Print("You must be in a game to save.\n");
        return;
    }
    if (Cvar_FloatValue("deathmatch") != 0) {
        Com_Print("Can't savegame in a deathmatch\n");
        return;
    }
    const GameEntity *player = SV_MaxClients() > 0 ? svs.clients[0].gentity : nullptr;
    if (!player || !player->clientRecord || static_cast<const PlayerNetState *>(player->clientRecord)->stats[0] == 0) {
        Com_Print("Can't savegame when dead\n");
        return;
    }
    char chosen[64];
    if (name) {
        // A cut name would save under a name other than the one the player loads by.
        if (std::strlen(name) >= sizeof(chosen)) {
            Com_Print("Bad savedir.\n");
            return;
        }
        K_strncpyz(chosen, name, sizeof(chosen));
    } else {
        char base[64];
        K_strncpyz(base, svCurrentMap, sizeof(base));
        for (char *p = base; *p; ++p)
            if (*p == '/')
                *p = '_';
        SV_FindAutoSaveName(base, chosen, sizeof(chosen));
    }
    // Said whatever developer is: a player whose save name is refused must know nothing was saved.
    if (BadSaveName(chosen)) {
        Com_Print("Bad savedir.\n");
        return;
    }
    Com_DevPrint("Saving game...%s\n", chosen);
    K_strncpyz(svSaveName, chosen, sizeof(svSaveName));
    // Every file is written pending first; the server file's rename commits the save, and the
    // rest follow it (see CompleteSave). A save that fails before the commit leaves the old save
    // of the name as it was.
    SavePaths paths(svSaveName);
    // A save of this name committed before a kill is finished first: its pending files are
    // about to be written over.
    CompleteSave(paths);
    for (const char *pending : paths.pending)
        FS_DeleteFile(pending);
    const char *failed = nullptr;
    if (!paths.serverPending[0])
        failed = paths.server;
    if (!failed && !SV_CopyPersistentFile(false))
        failed = paths.final[MEMBER_PERSISTENT];
    if (!failed && !SV_ArchiveLevelFile(false))
        failed = paths.final[MEMBER_LEVEL];
    if (!failed && !SV_ArchiveServerFile(false, automatic))
        failed = paths.server;
    if (failed) {
        FS_DeleteFile(paths.serverPending);
        for (const char *pending : paths.pending)
            FS_DeleteFile(pending);
        Com_Print("Couldn't write %s\n", failed);
    } else if (const char *unplaced = CompleteSave(paths)) {
        // Committed: what could not be moved into place stays pending for the next load.
        Com_Print("Couldn't write %s\n", unplaced);
    } else {
        Com_Print("Done.\n");
    }
    K_strncpyz(svSaveName, "current", sizeof(svSaveName));
}

void SV_CompletePendingSaves() {
    if (!FS_IsStarted())
        return;
    // This configuration's saves are "save/<stem>_<name>.<extension>"; so are their pending files
    // in the pending folder.
    const char *empty = Com_SaveGamePath("", "ssv");
    size_t folder = std::strlen("save/"), length = std::strlen(empty);
    if (length <= folder + 4)
        return;
    std::string prefix(empty + folder, length - folder - 4);
    std::string pendingFolder(PENDING_FOLDER);
    pendingFolder.pop_back();
    int count = 0;
    char **files = FS_GatherFiles(pendingFolder.c_str(), ".*", &count);  // every file
    for (int i = 0; i < count && files && files[i]; ++i) {
        std::string file = files[i];
        size_t dot = file.rfind('.');
        if (file.compare(0, prefix.size(), prefix) != 0 || dot == std::string::npos || dot <= prefix.size())
            continue;
        std::string name = file.substr(prefix.size(), dot - prefix.size());
        if (name.size() > 63 || BadSaveName(name.c_str()))
            continue;
        // What stays pending (from a save that never committed) is left alone: another run of
        // the program on this folder may be writing it now. The next save of the name clears it.
        CompleteSave(SavePaths(name.c_str()));
    }
    FS_ReleaseFileList(files);
}

void SV_AddSaveCommands() {
    Cmd_AddCommand("savegame", SaveGameCmd);
    Cmd_AddCommand("autosavegame", AutoSaveGameCmd);
    Cmd_AddCommand("loadgame", LoadGameCmd);
    Cmd_AddCommand("loadbrokengame", LoadBrokenGameCmd);
}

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

// The level or persistent file the module writes to path; false when any of its closes failed
// (a write that failed makes its close fail too).
bool ModuleWrote(void (*write)(const char *), const char *path) {
    int failuresBefore = svGameCloseFailures;
    write(path);
    SV_CheckGameError();
    return svGameCloseFailures == failuresBefore;
}

// Copies a loose file of the game directory to a temporary of to; true when there was nothing to
// copy or the copy is whole.
bool CopyToTemp(const char *from, const char *to) {
    void *data = nullptr;
    int length = FS_ReadFile(from, &data, true);
    if (length < 0 || !data)
        return true;
    FileHandle f = FS_FOpenFileWrite(TempName(to).path);
    bool ok = f && FS_Write(data, length, f) == length;
    FS_FreeFile(data);
    if (f)
        ok = FS_CloseHandle(f) && ok;
    return ok;
}

// [SECTION] the save as one unit
// A save's files are renamed into place one by one, so a kill between two renames would leave a
// new level file beside an old server file. The server file is renamed last and carries the
// identity (length and hash) of the level and persistent files it was written with; loadgame
// refuses a set whose files do not match it. Server files from before the identity have none and
// load as they always did.
constexpr char UNIT_TAG[4] = {'S', 'U', 'N', 'I'};
constexpr int UNIT_MEMBERS = 2;  // the level file and the persistent file
constexpr const char *UNIT_EXTENSIONS[UNIT_MEMBERS] = {"sav", "spv"};

struct UnitMember {
    int32_t length;  // -1: the save has no such file
    uint32_t hashLow, hashHigh;
};
struct UnitTrailer {
    char tag[4];
    UnitMember members[UNIT_MEMBERS];
};
static_assert(sizeof(UnitTrailer) == 4 + 12 * UNIT_MEMBERS);

// 64-bit FNV-1a of a whole file of the game directory; length -1 when it does not exist (or the
// path is empty: the save has no such file).
UnitMember MemberOf(const char *path) {
    UnitMember member{-1, 0, 0};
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

// The trailer of the files at these paths (the written temporaries, or the files of a save).
UnitTrailer TrailerOf(const char *const paths[UNIT_MEMBERS]) {
    UnitTrailer trailer{};
    std::memcpy(trailer.tag, UNIT_TAG, sizeof(UNIT_TAG));
    for (int i = 0; i < UNIT_MEMBERS; ++i)
        trailer.members[i] = MemberOf(paths[i]);
    return trailer;
}

// The trailer of the named save's files as they are now.
UnitTrailer TrailerOfSave(const char *name) {
    char paths[UNIT_MEMBERS][SAVE_PATH_SIZE];
    const char *members[UNIT_MEMBERS];
    for (int i = 0; i < UNIT_MEMBERS; ++i) {
        K_strncpyz(paths[i], Com_SaveGamePath(name, UNIT_EXTENSIONS[i]), sizeof(paths[i]));
        members[i] = paths[i];
    }
    return TrailerOf(members);
}

// Whether the named save's files are the ones its server file was written with.
bool SaveIsWhole(const char *name) {
    void *data = nullptr;
    int length = FS_ReadFile(Com_SaveGamePath(name, "ssv"), &data, true);
    if (length < 0 || !data)
        return false;
    UnitTrailer stored{};
    bool tagged = length >= SAVE_HEADER_BYTES + static_cast<int>(sizeof(stored));
    if (tagged)
        std::memcpy(&stored, static_cast<const byte *>(data) + length - sizeof(stored), sizeof(stored));
    FS_FreeFile(data);
    if (!tagged || std::memcmp(stored.tag, UNIT_TAG, sizeof(UNIT_TAG)) != 0)
        return true;
    UnitTrailer found = TrailerOfSave(name);
    for (int i = 0; i < UNIT_MEMBERS; ++i)
        if (!SameMember(stored.members[i], found.members[i]))
            return false;
    return true;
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

void WriteLevelWithoutAutosave(const char *path) { gameExports->WriteLevel(path, 0); }
void WritePersistent(const char *path) { gameExports->WritePersistent(path); }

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
    const char *levelPath = Com_SaveGamePath(svSaveName, "sav");
    if (!SaveFileExists(levelPath)) {
        Com_Print("Savegame not found.\n");
        return;
    }
    bool valid = gameExports->LevelFileValid(levelPath) != 0;
    SV_CheckGameError();
    if (!valid) {
        Com_Print("Savegame %s is damaged.\n", svSaveName);
        Cbuf_ExecuteText(WHEN_NOW, Com_Format("dialog \"\" \"\" \"loadbrokengame %s\" 260 150 textures\\menu\\invalid "
                                              "textures\\menu\\okbutton textures\\menu\\cancelbutton\n",
                                              svSaveName));
        return;
    }
    if (!SaveIsWhole(svSaveName)) {
        Com_Print("Savegame %s is not whole: its files are from different saves.\n", svSaveName);
        return;
    }
    StartFromSave();
}

void LoadBrokenGameCmd() {
    if (TakeSaveName("loadbrokengame", "Loading broken game")) StartFromSave();
}

}  // namespace

void SV_FindAutoSaveName(const char *base, char *out, int size) {
    for (int n = 0; n < 10000; ++n) {
        Com_sprintf(out, size, "%s%i%i%i%i", base, n / 1000, n / 100 % 10, n / 10 % 10, n % 10);
        if (!SaveFileExists(Com_SaveGamePath(out, "ssv")))
            return;
    }
}

void SV_CopyPersistentFile(bool toCurrent) {
    char named[128], current[128];
    K_strncpyz(named, Com_SaveGamePath(svSaveName, "spv"), sizeof(named));
    K_strncpyz(current, Com_SaveGamePath("current", "spv"), sizeof(current));
    if (std::strcmp(named, current) == 0)
        return;
    const char *from = toCurrent ? named : current;
    const char *to = toCurrent ? current : named;
    if (FS_ReadFile(from, nullptr, true) < 0)
        return;
    CommitSaveFiles(&to, 1, CopyToTemp(from, to) ? nullptr : to);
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
        // The map name goes into a level start: only a plain name is taken.
        if (!SV_SafeName(header.mapName)) {
            Com_Print("Couldn't read %s\n", path);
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
    char final[SAVE_PATH_SIZE];
    K_strncpyz(final, path, sizeof(final));
    const char *finals = final;
    if (!CommitSaveFiles(&finals, 1,
                         WriteServerFile(TempName(final).path, automatic, TrailerOfSave(svSaveName)) ? nullptr : final))
        return false;
    Cbuf_ExecuteText(WHEN_NOW, Com_Format("saveshot %s 256 256\n", Com_SaveGamePath(svSaveName, "tga")));
    return true;
}

bool SV_ArchiveLevelFile(bool read) {
    Com_DevPrint("SV_ArchiveLevelFile()\n");
    char path[128];
    K_strncpyz(path, Com_SaveGamePath(svSaveName, "sav"), sizeof(path));
    if (!read) {
        const char *final = path;
        return CommitSaveFiles(&final, 1, ModuleWrote(WriteLevelWithoutAutosave, TempName(path).path) ? nullptr : path);
    }
    int ok = gameExports->ReadLevel(path);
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
        int ok = gameExports->ReadPersistent(path);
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
            Com_DevPrint("Bad savedir.\n");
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
    if (BadSaveName(chosen)) {
        Com_DevPrint("Bad savedir.\n");
        return;
    }
    Com_DevPrint("Saving game...%s\n", chosen);
    K_strncpyz(svSaveName, chosen, sizeof(svSaveName));
    // The level and persistent files and the shot are written to temporaries first and renamed
    // only when every one is whole, the server file (which names the others) last: a save that
    // fails part way leaves the old save as it was, and a kill between the renames leaves a set
    // that loadgame refuses.
    char persistent[SAVE_PATH_SIZE], levelFile[SAVE_PATH_SIZE], serverFile[SAVE_PATH_SIZE], shot[SAVE_PATH_SIZE],
        newShot[SAVE_PATH_SIZE];
    K_strncpyz(persistent, Com_SaveGamePath(svSaveName, "spv"), sizeof(persistent));
    K_strncpyz(levelFile, Com_SaveGamePath(svSaveName, "sav"), sizeof(levelFile));
    K_strncpyz(serverFile, Com_SaveGamePath(svSaveName, "ssv"), sizeof(serverFile));
    K_strncpyz(shot, Com_SaveGamePath(svSaveName, "tga"), sizeof(shot));
    // The shot's temporary keeps the picture extension the screenshot command wants.
    K_strncpyz(newShot, Com_SaveGamePath(svSaveName, "new.tga"), sizeof(newShot));
    const char *current = Com_SaveGamePath("current", "spv");
    const char *failed = nullptr;
    bool copyPersistent = std::strcmp(persistent, current) != 0 && FS_ReadFile(current, nullptr, true) >= 0;
    if (copyPersistent && !CopyToTemp(current, persistent))
        failed = persistent;
    if (!failed && !ModuleWrote(WriteLevelWithoutAutosave, TempName(levelFile).path))
        failed = levelFile;
    TempName levelTemp(levelFile), persistentTemp(persistent);
    const char *members[UNIT_MEMBERS] = {levelTemp.path, copyPersistent ? persistentTemp.path : ""};
    if (!failed && !WriteServerFile(TempName(serverFile).path, automatic, TrailerOf(members)))
        failed = serverFile;
    bool shotTaken = false;
    if (!failed) {
        FS_DeleteFile(newShot);
        Cbuf_ExecuteText(WHEN_NOW, Com_Format("saveshot %s 256 256\n", newShot));
        shotTaken = FS_ReadFile(newShot, nullptr, true) > 0;
    }
    const char *written[] = {levelFile, persistent};
    bool saved = CommitSaveFiles(written, copyPersistent ? 2 : 1, failed);
    if (saved) {
        // A persistent file left from an older save of this name is not part of this one.
        if (!copyPersistent)
            FS_DeleteFile(persistent);
        // The shot goes with the save it shows: a picture of an older save is not left beside it.
        if (!shotTaken || !FS_RenameFile(newShot, shot)) {
            FS_DeleteFile(newShot);
            FS_DeleteFile(shot);
        }
        const char *server = serverFile;
        saved = CommitSaveFiles(&server, 1, nullptr);
    } else {
        FS_DeleteFile(TempName(serverFile).path);
    }
    if (!saved)
        FS_DeleteFile(newShot);
    else
        Com_Print("Done.\n");
    K_strncpyz(svSaveName, "current", sizeof(svSaveName));
}

void SV_AddSaveCommands() {
    Cmd_AddCommand("savegame", SaveGameCmd);
    Cmd_AddCommand("autosavegame", AutoSaveGameCmd);
    Cmd_AddCommand("loadgame", LoadGameCmd);
    Cmd_AddCommand("loadbrokengame", LoadBrokenGameCmd);
}

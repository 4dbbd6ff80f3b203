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

void SaveGameCmd() { SV_SaveGame(Cmd_ArgCount() >= 2 ? Cmd_ArgAt(1) : nullptr, false); }
void AutoSaveGameCmd() { SV_SaveGame(nullptr, true); }

bool StartFromSave() {
    if (!SV_ArchiveServerFile(true, false))
        return false;
    SV_CopyPersistentFile(true);
    SV_StartLevel(svCurrentMap, true, false);
    return true;
}

void LoadGameCmd() {
    if (sv_maxclients && sv_maxclients->integer > 1)
        return;
    if (svs.clients && SV_MaxClients() > 0 && svs.clients[0].state == CS_PRIMED)
        return;
    if (Cmd_ArgCount() != 2) {
        Com_Print("USAGE: loadgame <name>\n");
        return;
    }
    const char *name = Cmd_ArgAt(1);
    Com_Print("Loading game...%s\n", name);
    if (BadSaveName(name) || std::strlen(name) > 63) {
        Com_Print("Bad savedir.\n");
        return;
    }
    if (!gameExports)
        SV_LoadGameModule();
    K_strncpyz(svSaveName, name, sizeof(svSaveName));
    const char *levelPath = Com_SaveGamePath(svSaveName, "sav");
    if (!SaveFileExists(levelPath)) {
        Com_Print("Savegame not found.\n");
        return;
    }
    if (!gameExports->LevelFileValid(levelPath)) {
        SV_CheckGameError();
        Cbuf_ExecuteText(WHEN_NOW, Com_Format("dialog \"\" \"\" \"loadbrokengame %s\" 260 150 textures\\menu\\invalid "
                                              "textures\\menu\\okbutton textures\\menu\\cancelbutton\n",
                                              svSaveName));
        return;
    }
    StartFromSave();
}

void LoadBrokenGameCmd() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("USAGE: loadbrokengame <name>\n");
        return;
    }
    const char *name = Cmd_ArgAt(1);
    Com_Print("Loading broken game...%s\n", name);
    if (BadSaveName(name) || std::strlen(name) > 63) {
        Com_Print("Bad savedir.\n");
        return;
    }
    if (!gameExports)
        SV_LoadGameModule();
    K_strncpyz(svSaveName, name, sizeof(svSaveName));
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

void SV_CopyPersistentFile(bool toCurrent) {
    char named[128], current[128];
    K_strncpyz(named, Com_SaveGamePath(svSaveName, "spv"), sizeof(named));
    K_strncpyz(current, Com_SaveGamePath("current", "spv"), sizeof(current));
    if (std::strcmp(named, current) == 0)
        return;
    if (toCurrent)
        FS_CopyGameFile(named, current);
    else
        FS_CopyGameFile(current, named);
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
        K_strncpyz(svCurrentMap, header.mapName, sizeof(svCurrentMap));
        svs.time = header.serverTime;
        return true;
    }
    FileHandle f = FS_FOpenFileWrite(path);
    if (!f) {
        Com_Print("Couldn't write %s\n", path);
        return false;
    }
    header.realTime = static_cast<int32_t>(std::time(nullptr));
    header.serverTime = svs.time;
    const char *comment = SV_GetConfigstring(CFG_SAVE_COMMENT);
    if (automatic)
        Com_sprintf(header.comment, sizeof(header.comment), "Starting %s", comment);
    else
        K_strncpyz(header.comment, comment, sizeof(header.comment));
    K_strncpyz(header.mapName, svCurrentMap, sizeof(header.mapName));
    K_strncpyz(header.saveName, svSaveName, sizeof(header.saveName));
    FS_Write(&header, sizeof(header), f);
    CM_SaveAreaPortals(f);
    FS_CloseHandle(f);
    Cbuf_ExecuteText(WHEN_NOW, Com_Format("saveshot %s 256 256\n", Com_SaveGamePath(svSaveName, "tga")));
    return true;
}

bool SV_ArchiveLevelFile(bool read) {
    Com_DevPrint("SV_ArchiveLevelFile()\n");
    char path[128];
    K_strncpyz(path, Com_SaveGamePath(svSaveName, "sav"), sizeof(path));
    if (!read) {
        gameExports->WriteLevel(path, 0);
        SV_CheckGameError();
        return true;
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
    gameExports->WritePersistent(path);
    SV_CheckGameError();
    return true;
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
    SV_CopyPersistentFile(false);
    SV_ArchiveLevelFile(false);
    SV_ArchiveServerFile(false, automatic);
    Com_Print("Done.\n");
    K_strncpyz(svSaveName, "current", sizeof(svSaveName));
}

void SV_AddSaveCommands() {
    Cmd_AddCommand("savegame", SaveGameCmd);
    Cmd_AddCommand("autosavegame", AutoSaveGameCmd);
    Cmd_AddCommand("loadgame", LoadGameCmd);
    Cmd_AddCommand("loadbrokengame", LoadBrokenGameCmd);
}

// The operator's console commands of the server.
#include "server/sv_local.h"

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/wire/net_address.h"
#include "core/text/info_string.h"
#include "core/text/shared_string.h"
#include "server/server_testing.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int USERINFO_KEY_WIDTH = 20;  // dumpuser's key column, as the other info tables print it

// Needs both the cvar and a level state other than idle; the null test covers a call made before
// com_svRunning is set.
bool Running() { return com_svRunning && com_svRunning->integer && sv.state != SERVER_IDLE; }

void KickCmd() {
    if (!Running()) {
        Com_Print("Server is not running.\n");
        return;
    }
    if (Cmd_ArgCount() != 2) {
        Com_Print("Usage: kick <user>\n");
        return;
    }
    // SV_FindPlayer reads the argument itself and has already printed the reason when it finds
    // nobody, so a null result ends the command silently.
    ClientRecord *client = SV_FindPlayer();
    if (!client)
        return;
    if (client->address.type == ADDR_LOOPBACK) {
        Com_Print("Can not kick host player\n");
        return;
    }
    SV_DropClient(client, "was kicked");
    // SV_ExpireClients measures a zombie's silence from this time, so a kicked client's slot is
    // held for sv_zombietime from the kick and not from its last message.
    client->lastHeardTime = svs.time;
}

// Prints one row for each slot that is not free, in pieces whose widths follow the header;
// changing a column means changing both.
void StatusCmd() {
    if (!Running()) {
        Com_Print("Server is not running.\n");
        return;
    }
    Com_Print("map: %s\n", sv_mapname->string);
    Com_Print("num score ping name            lastmsg address               kport rate\n");
    Com_Print("--- ----- ---- --------------- ------- --------------------- ----- -----\n");
    for (int i = 0; i < SV_MaxClients(); ++i) {
        const ClientRecord *client = &svs.clients[i];
        if (client->state == CS_FREE)
            continue;
        // The module keeps no score the engine can read; the column stays blank.
        Com_Print("%3i       ", i);
        // Two states replace the number in the ping column. Other clients show their ping, which
        // SV_UpdatePings holds at 999 until they are active, and the cap of 9999 keeps the column
        // four wide.
        if (client->state == CS_CONNECTED)
            Com_Print("CNCT ");
        else if (client->state == CS_ZOMBIE)
            Com_Print("ZMBI ");
        else
            Com_Print("%4i ", client->ping < 9999 ? client->ping : 9999);
        Com_Print("%-16s", SV_Printable(client->name));
        Com_Print("%7i ", svs.time - client->lastHeardTime);
        Com_Print("%-22s", NET_AddressToString(client->address));
        Com_Print("%5i", client->qport);
        Com_Print(" %5i", client->rate);
        Com_Print("\n");
    }
    Com_Print("\n");
}

// Builds the string from the flagged cvars at the time of the call, so it also works with no
// server running.
void ServerInfoCmd() {
    Com_Print("Server info settings:\n");
    Info_PrintTable(Cvar_BuildInfoString(CVF_SERVERINFO));
}

void SystemInfoCmd() {
    Com_Print("System info settings:\n");
    Info_PrintTable(Cvar_BuildInfoString(CVF_SYSTEMINFO));
}

void DumpUserCmd() {
    if (!Running()) {
        Com_Print("Server is not running.\n");
        return;
    }
    if (Cmd_ArgCount() != 2) {
        Com_Print("Usage: info <userid>\n");
        return;
    }
    ClientRecord *client = SV_FindPlayer();
    if (!client)
        return;
    Com_Print("userinfo\n");
    Com_Print("--------\n");
    // The password is a secret: the table shows that one is set, never what it is.
    char shown[1024];
    // The masking below edits this copy, so the client's own userinfo keeps its real value.
    K_strncpyz(shown, client->userinfo, sizeof(shown));
    if (Info_ValueForKey(shown, "password")[0])
        Info_SetValueForKey(shown, "password", "********");
    // The pairs are the client's own text: printed with their control characters escaped.
    const char *cursor = shown;
    char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
    // Info_ReadPair moves the cursor past each pair, and an empty key ends the loop.
    for (Info_ReadPair(&cursor, key, value); key[0]; Info_ReadPair(&cursor, key, value)) {
        const char *printableKey = SV_Printable(key);
        int width = static_cast<int>(std::strlen(printableKey));
        // The width is taken from the escaped key, as that is what gets printed. A key of 4
        // characters is followed by 16 spaces; one of 20 or more gets none.
        Com_Print("%s%*s%s\n", printableKey, width < USERINFO_KEY_WIDTH ? USERINFO_KEY_WIDTH - width : 0, "",
                  SV_Printable(Cvar_PrintableValue(key, value)));
    }
}

void RestartCmd() {
    // A level whose id equals the current frame time is left alone without a message.
    if (Running() && sv.levelId == comFrameTime)
        return;
    if (!Running()) {
        Com_Print("Server is not running.\n");
        return;
    }
    char text[64];
    // SV_StartLevel gets a local copy, so its argument stays the same even if svRestartMap is
    // rewritten during the start.
    K_strncpyz(text, svRestartMap, sizeof(text));
    SV_StartLevel(text, false, true);
}

// Whether dir/name (or name alone) fits a map name of size bytes; says so when it does not.
bool FitsMapName(const char *dir, const char *name, size_t size) {
    // The added 1 is the slash, and size includes the terminator. For 64 bytes, a 5-character
    // directory leaves room for a name of 57: 5 + 1 + 57 = 63.
    size_t length = std::strlen(name) + (dir[0] ? std::strlen(dir) + 1 : 0);
    if (length < size)
        return true;
    Com_Print("Map name of %zu characters is too long (at most %zu)\n", length, size - 1);
    return false;
}

// Serves both "map" and "devmap", told apart by the command's own name. Every check comes before
// the first change to cvars or saves, so a refused name leaves the running game as it was.
void MapCmd() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("USAGE: map <map>\n");
        return;
    }
    bool devmap = K_strcasecmp(Cmd_ArgAt(0), "devmap") == 0;
    char name[64];
    const char *mapdir = Cvar_StringValue("mapdir");
    bool withDir = Cvar_FloatValue("developer") != 0 && mapdir && mapdir[0];
    // A cut name would look up a different map.
    if (!FitsMapName(withDir ? mapdir : "", Cmd_ArgAt(1), sizeof(name)))
        return;
    if (withDir)
        Com_sprintf(name, sizeof(name), "%s/%s", mapdir, Cmd_ArgAt(1));
    else
        K_strncpyz(name, Cmd_ArgAt(1), sizeof(name));
    Path_BackslashesToSlashes(name);
    if (!SV_SafeName(name)) {
        Com_Print("Bad map name %s\n", name);
        return;
    }
    // Only the file lookup drops the part from '$' on: "a$b" checks for maps/a.bsp, but
    // SV_StartLevel still receives "a$b".
    char file[64];
    K_strncpyz(file, name, sizeof(file));
    if (char *dollar = std::strchr(file, '$'))
        *dollar = 0;
    const char *path = Com_Format("maps/%s.bsp", file);
    if (!FS_IsStarted() || FS_ReadFile(path, nullptr, true) < 0) {
        Com_Print("Can't find map %s\n", path);
        return;
    }
    ConsoleVar *gametype = Cvar_Get("g_gametype", "0", CVF_SERVERINFO | CVF_LATCHED);
    if (gametype->integer == 2)
        Cvar_Set2("g_gametype", "0", true);
    // Both commands set the value, so a plain "map" after "devmap" turns cheats off again. With
    // developer on, cheats keeps whatever value it has.
    if (Cvar_FloatValue("developer") == 0)
        Cvar_Set2("cheats", devmap ? "1" : "0", true);
    Com_WipeSaveGame("current");
    SV_StartLevel(name, false, false);
}

// Moves to another level within a game, or begins a new game when the name starts with '*'. Unlike
// MapCmd it does not look for the map file first.
void GameMapCmd() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("USAGE: gamemap <map>\n");
        return;
    }
    const char *arg = Cmd_ArgAt(1);
    Com_DevPrint("SV_GameMap(%s)\n", arg);
    char name[64];
    if (!FitsMapName("", arg, sizeof(name)))
        return;
    K_strncpyz(name, arg, sizeof(name));
    // The star is a marker and not part of the name, so it is skipped for the check.
    if (!SV_SafeName(name[0] == '*' ? name + 1 : name)) {
        Com_Print("Bad map name %s\n", name);
        return;
    }
    // Set before the archive call below, which is given no save name of its own.
    K_strncpyz(svSaveName, "current", sizeof(svSaveName));
    if (name[0] == '*')
        Com_WipeSaveGame("current");
    else if (sv.state == SERVER_RUNNING && gameExports)
        SV_ArchivePersistantFile(false);  // the player's state goes on to the next level
    // The star only marks a new game: the level is the name after it.
    SV_StartLevel(name[0] == '*' ? name + 1 : name, false, false);
    // Queued as text, so it runs from the command buffer after this command has returned and not
    // in the middle of the level start. A missing com_dedicated counts as not dedicated.
    if (!com_dedicated || !com_dedicated->integer)
        Cbuf_AddText("wait 1500; pause ; autosavegame ; pause\n");
}

void KillServerCmd() { SV_StopServer("killserver\n"); }

void SayCmd() {
    if (!Running()) {
        Com_Print("Server is not running.\n");
        return;
    }
    if (Cmd_ArgCount() < 2)
        return;
    char text[1024];
    // A copy is needed because the quotes are cut off in place.
    K_strncpyz(text, Cmd_JoinedArgs(), sizeof(text));
    char *p = text;
    // Typing say "hello" sends hello: the pointer skips the opening quote and the last character
    // is cut. A lone quote leaves an empty text, and the length test then avoids indexing n - 1.
    if (*p == '"') {
        ++p;
        size_t n = std::strlen(p);
        if (n)
            p[n - 1] = 0;
    }
    // Clients below CS_PRIMED are passed over. The text goes in as an argument for %s, so percent
    // signs typed by the operator are not read as formats.
    for (int i = 0; i < SV_MaxClients(); ++i)
        if (svs.clients[i].state >= CS_PRIMED)
            SV_SendServerCommand(&svs.clients[i], "chat \"console: %s\n\"", p);
}

bool registered = false;

}  // namespace

// Finds the client named by the current command's first argument, by slot number or by name. Null
// means no match; the reason has been printed, except when the server is not running.
ClientRecord *SV_FindPlayer() {
    if (!Running())
        return nullptr;
    if (Cmd_ArgCount() < 2) {
        Com_Print("No player specified.\n");
        return nullptr;
    }
    const char *arg = Cmd_ArgAt(1);
    // A leading digit always means a slot, so "2fast" selects slot 2 and is not tried as a name.
    // The cast keeps bytes above 127 from reaching isdigit as negative values.
    if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
        int slot = std::atoi(arg);
        if (slot < 0 || slot >= SV_MaxClients()) {
            Com_Print("Bad client slot: %i\n", slot);
            return nullptr;
        }
        if (svs.clients[slot].state == CS_FREE) {
            Com_Print("Client %i is not active\n", slot);
            return nullptr;
        }
        return &svs.clients[slot];
    }
    // Case is ignored, and each client's name is tried as stored and then without colour codes.
    // With duplicate names the lowest slot wins.
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *client = &svs.clients[i];
        if (client->state == CS_FREE)
            continue;
        if (K_strcasecmp(client->name, arg) == 0)
            return client;
        // K_stripcolors edits its argument, so it works on a copy and the client keeps its
        // coloured name.
        char plain[32];
        K_strncpyz(plain, client->name, sizeof(plain));
        K_stripcolors(plain);
        if (K_strcasecmp(plain, arg) == 0)
            return client;
    }
    Com_Print("User %s is not on the server\n", arg);
    return nullptr;
}

// Repeated calls do nothing until SV_ForgetOperatorCommands clears the flag.
void SV_AddOperatorCommands() {
    if (registered)
        return;
    registered = true;
    Cmd_AddCommand("heartbeat", SV_HeartbeatCmd);
    Cmd_AddCommand("kick", KickCmd);
    SV_AddSaveCommands();
    Cmd_AddCommand("status", StatusCmd);
    Cmd_AddCommand("serverinfo", ServerInfoCmd);
    Cmd_AddCommand("systeminfo", SystemInfoCmd);
    Cmd_AddCommand("dumpuser", DumpUserCmd);
    Cmd_AddCommand("restart", RestartCmd);
    Cmd_AddCommand("sectorlist", SV_SectorListCmd);
    Cmd_AddCommand("map", MapCmd);
    Cmd_AddCommand("devmap", MapCmd);
    Cmd_AddCommand("gamemap", GameMapCmd);
    Cmd_AddCommand("killserver", KillServerCmd);
    // Decided once, at registration: a later change of com_dedicated neither adds nor removes the
    // command.
    if (com_dedicated && com_dedicated->integer)
        Cmd_AddCommand("say", SayCmd);
}

// Lets tests register the commands again after the command table was cleared.
void SV_ForgetOperatorCommands() { registered = false; }

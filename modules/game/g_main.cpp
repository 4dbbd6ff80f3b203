// The stand-in game module: its entry point, start and shutdown, the level frame and the
// operator's console commands.
//
// What it does: spawns the level's entities from the entity text (the player spawn point, doors
// that open and close their area portal, TIKI props that animate), moves players by their move
// commands with gravity and collision through the engine's traces, keeps a health stat, answers a
// few client commands, and saves and loads its state through the engine's file services.
// Console variable: g_spawnerror (a text the level spawn reports as its error; empty by default),
// so that the engine's handling of module errors can be driven from outside.
#include "modules/game/g_local.h"

#include <cstdarg>
#include <cstdio>

namespace game {

GameImports gi;
GameExports ge;
Entity *entities = nullptr;
Client *clients = nullptr;
Level level;

namespace {

char errorText[1024];

void Init(int serverTime, int) {
    level = Level{};
    level.time = serverTime;
    ConsoleVar *maxClients = gi.CvarGet("sv_maxclients", "1", 0);
    level.maxClients = maxClients->integer < 1 ? 1 : maxClients->integer;
    if (level.maxClients > MAX_ENTITIES / 2)
        level.maxClients = MAX_ENTITIES / 2;
    gi.CvarGet("g_spawnerror", "", 0);
    entities = static_cast<Entity *>(gi.Malloc(static_cast<int>(sizeof(Entity)) * MAX_ENTITIES));
    clients = static_cast<Client *>(gi.Malloc(static_cast<int>(sizeof(Client)) * level.maxClients));
    std::memset(entities, 0, sizeof(Entity) * MAX_ENTITIES);
    std::memset(clients, 0, sizeof(Client) * level.maxClients);
    for (int i = 0; i < MAX_ENTITIES; ++i) {
        entities[i].header.netState.number = i;
        entities[i].header.owner = ENTITYNUM_NONE;
        entities[i].header.netState.parent = ENTITYNUM_NONE;
        entities[i].header.netState.secondaryParent = ENTITYNUM_NONE;
    }
    level.entityCount = level.maxClients;
    AnnounceEntities();
    gi.AddCommand("entitylist");
    gi.DevPrint("game: started with %i client slots\n", level.maxClients);
}

void Shutdown() {
    // The server frees every block of the module's pool when it unloads it.
    entities = nullptr;
    clients = nullptr;
}

// Before every level start: the spawn or the loaded level that follows fills the level again, so
// nothing of the old one may stay behind (a restart would otherwise spawn every entity twice).
void Cleanup() { ClearLevelEntities(); }

void RunFrame(int serverTime, int msec) {
    level.time = serverTime;
    RunMovers(msec);
    RunProps();
}

void EntityListCmd() {
    for (int i = 0; i < level.entityCount; ++i) {
        const Entity *ent = &entities[i];
        if (!ent->header.active)
            continue;
        const float *o = ent->header.position;
        gi.Print("%4i %-16s %-12s %.0f %.0f %.0f model %i anim %i frame %i%s\n", i, ent->classname, ent->targetname,
                 o[0], o[1], o[2], ent->header.netState.modelindex, ent->header.netState.anim,
                 ent->header.netState.frame, ent->header.inWorld ? " linked" : "");
    }
}

int ConsoleCommand() {
    const char *command = gi.ArgAt(0);
    if (std::strcmp(command, "entitylist") == 0) {
        EntityListCmd();
        return 1;
    }
    return 0;
}

}  // namespace

void Error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, sizeof(errorText), format, args);
    va_end(args);
    ge.errorText = errorText;
}

void CopyText(char *dest, const char *src, int size) {
    if (size <= 0)
        return;
    int i = 0;
    for (; src && src[i] && i < size - 1; ++i)
        dest[i] = src[i];
    dest[i] = 0;
}

void ClearLevelEntities() {
    for (int i = 0; i < level.entityCount; ++i) {
        Entity *ent = &entities[i];
        if (ent->header.inWorld)
            gi.UnlinkEntity(&ent->header);
        if (i < level.maxClients)
            continue;
        std::memset(static_cast<void *>(ent), 0, sizeof(Entity));
        ent->header.netState.number = i;
        ent->header.netState.parent = ENTITYNUM_NONE;
        ent->header.netState.secondaryParent = ENTITYNUM_NONE;
        ent->header.owner = ENTITYNUM_NONE;
    }
    level.haveSpawn = false;
    Vec_Clear(level.spawnOrigin);
    level.spawnYaw = 0;
    if (level.entityCount != level.maxClients) {
        level.entityCount = level.maxClients;
        AnnounceEntities();
    }
}

void AnnounceEntities() {
    gi.SetGameEntityArrays(&entities[0].header, level.entityCount, static_cast<int>(sizeof(Entity)), clients,
                           static_cast<int>(sizeof(Client)));
}

Entity *AllocEntity() {
    for (int i = level.maxClients; i < ENTITYNUM_WORLD; ++i) {
        Entity *ent = &entities[i];
        if (ent->header.active || ent->kind != KIND_FREE)
            continue;
        std::memset(static_cast<void *>(ent), 0, sizeof(Entity));
        ent->header.netState.number = i;
        ent->header.netState.parent = ENTITYNUM_NONE;
        ent->header.netState.secondaryParent = ENTITYNUM_NONE;
        ent->header.owner = ENTITYNUM_NONE;
        ent->header.netState.scale = 1.0f;
        ent->header.netState.alpha = 1.0f;
        if (i >= level.entityCount) {
            level.entityCount = i + 1;
            AnnounceEntities();
        }
        return ent;
    }
    Error("G_Spawn: no free entities");
    return nullptr;
}

}  // namespace game

using namespace game;

extern "C" __attribute__((visibility("default"))) GameExports *GetGameAPI(GameImports *imports) {
    gi = *imports;
    ge = GameExports{};
#ifdef OXIL_GAME_TEST_VERSION
    ge.apiVersion = OXIL_GAME_TEST_VERSION;  // a build for the engine's version check
#else
    ge.apiVersion = GAME_API_VERSION;
#endif
    ge.Init = Init;
    ge.Shutdown = Shutdown;
    ge.Cleanup = Cleanup;
    ge.SpawnEntities = SpawnEntities;
    ge.ClientConnect = ClientConnect;
    ge.ClientBegin = ClientBegin;
    ge.ClientUserinfoChanged = ClientUserinfoChanged;
    ge.ClientDisconnect = ClientDisconnect;
    ge.ClientCommand = ClientCommand;
    ge.ClientThink = ClientThink;
    ge.RunFrame = RunFrame;
    ge.ConsoleCommand = ConsoleCommand;
    ge.WritePersistent = WritePersistent;
    ge.ReadPersistent = ReadPersistent;
    ge.WriteLevel = WriteLevel;
    ge.ReadLevel = ReadLevel;
    ge.LevelFileValid = LevelFileValid;
    ge.errorText = nullptr;
    return &ge;
}

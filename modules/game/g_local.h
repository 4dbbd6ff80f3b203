// The stand-in game module's own records and the routines its files share. The module reaches
// the engine only through the import table (gi); it calls no engine symbol directly, so it loads
// into any program that hands it the table.
#pragma once

#include "abi/sv_game_api.h"
#include "core/text/shared_math.h"

#include <cstring>

namespace game {

constexpr int MAX_ENTITIES = 1024;
constexpr int CONTENTS_SOLID_BRUSH = 0x1;
constexpr int CONTENTS_BODY = 0x2000000;
constexpr int MASK_PLAYERSOLID = CONTENTS_SOLID_BRUSH | CONTENTS_BODY;
constexpr int START_HEALTH = 100;
// Player stats: the health and, for the HUD's bar, its maximum.
constexpr int STAT_HEALTH = 0;
constexpr int STAT_MAX_HEALTH = 3;
// Item numbers: configstring 896 + n holds the name of item n.
constexpr int ITEM_PISTOL = 1;
constexpr int ITEM_BULLETS = 2;
constexpr int ITEM_MEDKIT = 3;
// PS_ITEMS entries of the hands.
constexpr int ITEM_HAND_LEFT = 2;
constexpr int ITEM_HAND_RIGHT = 3;
constexpr int ITEM_HAND_DUAL = 4;

enum EntityKind : int {
    KIND_FREE = 0,
    KIND_PLAYER,
    KIND_SPAWN_POINT,
    KIND_DOOR,
    KIND_PROP,
    KIND_SPEAKER,   // a looping sound and nothing else
};

enum DoorState : int { DOOR_CLOSED = 0, DOOR_OPENING, DOOR_OPEN, DOOR_CLOSING };

struct Client {
    PlayerNetState ps;  // first: the server reads the player state from the record's start
    int health;
    int onGround;
    int restored;  // set by a loaded level: the next ClientBegin keeps this state
};

struct Entity {
    GameEntity header;  // first: the server reads and writes it
    int kind;
    char classname[64];
    char targetname[64];
    // doors
    vec3_t closedPosition, openPosition;
    float speed;
    float waitSeconds;
    int doorState;
    int doorTimer;  // ms until an open door closes
    // props
    int anim;
    int animFrames;
    int frameTimeMsec;
    int nextFrameTime;
};

struct Level {
    int time;
    int maxClients;
    int entityCount;  // entities 0 .. entityCount - 1 are announced to the server
    vec3_t spawnOrigin;
    float spawnYaw;
    bool haveSpawn;
    // Health carried from the previous level by the persistent file, per client slot (0: none);
    // taken by the slot's next ClientBegin.
    int carriedHealth[MAX_ENTITIES / 2];
};

extern GameImports gi;
extern GameExports ge;
extern Entity *entities;
extern Client *clients;
extern Level level;

// Leaves an error text for the server to raise after the current call (never unwinds).
void Error(const char *format, ...);

// Copies at most size - 1 characters and always terminates.
void CopyText(char *dest, const char *src, int size);

// Takes every entity out of the world and frees all but the client slots (before a level start).
void ClearLevelEntities();

// The next free non-client entity, announced to the server; null when none is left.
Entity *AllocEntity();
void AnnounceEntities();

// g_spawn.cpp
void SpawnEntities(const char *mapname, const char *entityText, int levelTime);
void RunMovers(int msec);
void RunProps();
bool UseNearestDoor(const vec3_t origin, float range);
// A prop of the model at the origin, facing yaw; null when no entity is left.
Entity *SpawnModelProp(const char *model, const vec3_t origin, float yaw);

// g_player.cpp
// The footstep sounds, registered before a client loads the level.
void RegisterPlayerSounds();
const char *ClientConnect(int clientNum, int firstTime);
void ClientBegin(GameEntity *entity, const MoveCommand *command);
void ClientUserinfoChanged(GameEntity *entity, const char *userinfo);
void ClientDisconnect(GameEntity *entity);
void ClientCommand(GameEntity *entity);
void ClientThink(GameEntity *entity, const MoveCommand *command);
void MovePlayer(Entity *ent, Client *client, const MoveCommand *command);

// g_items.cpp
void RegisterItems();
void GiveStartingItems(Client *client);
void UseItemCommand(int clientNum, Client *client);
void SetStatCommand(int clientNum, Client *client);

// g_chat.cpp
void SayCommand(int clientNum, bool team);

// g_viewspawn.cpp
void ViewSpawnCommand(int clientNum, Client *client);

// g_save.cpp
void WritePersistent(const char *path);
int ReadPersistent(const char *path);
void WriteLevel(const char *path, int autosave);
int ReadLevel(const char *path);
int LevelFileValid(const char *path);

inline Entity *EntityAt(int n) { return &entities[n]; }
inline int EntityNumber(const GameEntity *e) { return e->netState.number; }

}  // namespace game

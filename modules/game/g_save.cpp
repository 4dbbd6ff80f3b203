// Saving and loading the module's state through the engine's file services. The level file holds
// the placement and state of every spawned entity; the persistent file what a player carries to
// the next level (its health). A player's record keeps the whole player state: health and its
// maximum, the items carried, the ammo and what is in each hand. Both are little-endian records after a four-byte tag and a version.
#include "modules/game/g_local.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace game {

namespace {

constexpr char LEVEL_TAG[4] = {'O', 'X', 'G', 'L'};
constexpr char PERSIST_TAG[4] = {'O', 'X', 'G', 'P'};
// Version 3 adds the looping sound's name to each record; version 2 files are still read.
constexpr int LEVEL_VERSION = 3;
constexpr int LEVEL_VERSION_NO_SOUND_NAME = 2;
constexpr int CFG_MODELS = 32;
constexpr int CFG_SOUNDS = 416;
constexpr int MAX_INDEXED = 384;  // models and sounds alike
constexpr int PERSIST_VERSION = 1;
// The level clock of a saved level runs on from its value: the server restarts long before this.
constexpr int MAX_LEVEL_TIME = 0x70000001;

// The level file: a header, then one record per spawned entity. A record holds all the module
// keeps of the entity, and the name of its model, so that the level comes back the same on a
// freshly loaded module (which has spawned nothing) as on the running one.
struct SavedLevel {
    int time;
    float spawnOrigin[3];
    float spawnYaw;
    int haveSpawn;
    int count;
};

struct SavedEntity {
    int number;
    int kind;
    char classname[64];
    char targetname[64];
    char model[64];
    int active;
    int solidType;
    int contents;
    int serverFlags;
    float boundsMin[3], boundsMax[3];
    float position[3], orientation[3];
    EntityNetState netState;
    float closedPosition[3], openPosition[3];
    float speed;
    float waitSeconds;
    int doorState;
    int doorTimer;
    int anim;
    int animFrames;
    int frameTimeMsec;
    int nextFrameTime;
    // players
    PlayerNetState ps;
    int health;
    int onGround;
    // Sound indices, like model indices, belong to the level start that registered them.
    char loopSound[64];
};
static_assert(std::is_trivially_copyable_v<SavedEntity>);

struct Writer {
    FileHandle f;
    void Bytes(const void *data, int length) { gi.Write(data, length, f); }
    void Int(int v) { Bytes(&v, 4); }
};

struct Reader {
    const unsigned char *data;
    int length;
    int at = 0;
    bool Bytes(void *out, int n) {
        if (n < 0 || n > length - at)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    bool Int(int *v) { return Bytes(v, 4); }
};

// Reads a whole file; false (and nothing to free) when it is absent or empty.
bool Load(const char *path, void **buffer, int *length) {
    *length = gi.ReadFile(path, buffer, true);
    if (*length <= 0 || !*buffer) {
        if (*buffer)
            gi.FreeFile(*buffer);
        *buffer = nullptr;
        return false;
    }
    return true;
}

// The version of a file of the kind tag, or 0 when it is of another kind or version.
int ReadHeader(Reader &r, const char *tag, int expected, int oldest) {
    char seen[4];
    int version = 0;
    bool ok = r.Bytes(seen, 4) && std::memcmp(seen, tag, 4) == 0 && r.Int(&version) && version >= oldest &&
              version <= expected;
    return ok ? version : 0;
}

void CopyVec(const float *from, float *to) { Vec_Copy(from, to); }

bool Finite(const float *v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A record read from a file is used only when it names a slot of the right kind and holds
// terminated texts and finite numbers.
bool Plausible(SavedEntity &s, const std::vector<bool> &seen) {
    if (s.number < 0 || s.number >= ENTITYNUM_WORLD || seen[s.number])
        return false;
    bool clientSlot = s.number < level.maxClients;
    if (s.kind == KIND_PLAYER ? !clientSlot : (clientSlot || s.kind < KIND_SPAWN_POINT || s.kind > KIND_SPEAKER))
        return false;
    s.classname[sizeof(s.classname) - 1] = 0;
    s.targetname[sizeof(s.targetname) - 1] = 0;
    s.model[sizeof(s.model) - 1] = 0;
    s.loopSound[sizeof(s.loopSound) - 1] = 0;
    for (const char *text : {s.model, s.loopSound})
        for (const char *c = text; *c; ++c)
            if (static_cast<unsigned char>(*c) < ' ')
                return false;
    if (s.doorState < DOOR_CLOSED || s.doorState > DOOR_CLOSING)
        return false;
    return Finite(s.boundsMin, 3) && Finite(s.boundsMax, 3) && Finite(s.position, 3) && Finite(s.orientation, 3) &&
           Finite(s.closedPosition, 3) && Finite(s.openPosition, 3) && Finite(s.ps.origin, 3) && std::isfinite(s.speed);
}

// Puts one saved entity back into its slot and into the world.
void Restore(const SavedEntity &s) {
    Entity *ent = &entities[s.number];
    GameEntity &h = ent->header;
    std::memset(static_cast<void *>(ent), 0, sizeof(Entity));
    ent->kind = s.kind;
    CopyText(ent->classname, s.classname, sizeof(ent->classname));
    CopyText(ent->targetname, s.targetname, sizeof(ent->targetname));
    h.netState = s.netState;
    h.netState.number = s.number;
    h.netState.modelindex = 0;
    h.owner = ENTITYNUM_NONE;
    h.active = s.active ? 1 : 0;
    h.solidType = s.solidType;
    h.contents = s.contents;
    h.serverFlags = s.serverFlags;
    CopyVec(s.position, h.position);
    CopyVec(s.orientation, h.orientation);
    // Model indices belong to the level start that registered them: register the name again.
    if (s.model[0])
        gi.SetModel(&h, s.model);
    // A level loaded without its spawn has registered no sound yet; a version 2 record keeps its
    // old index.
    if (s.loopSound[0])
        h.netState.loopSound = gi.FindIndexSound(s.loopSound);
    CopyVec(s.boundsMin, h.boundsMin);
    CopyVec(s.boundsMax, h.boundsMax);
    CopyVec(s.closedPosition, ent->closedPosition);
    CopyVec(s.openPosition, ent->openPosition);
    ent->speed = s.speed;
    ent->waitSeconds = s.waitSeconds;
    ent->doorState = s.doorState;
    ent->doorTimer = s.doorTimer;
    ent->anim = s.anim;
    ent->animFrames = s.animFrames;
    ent->frameTimeMsec = s.frameTimeMsec;
    ent->nextFrameTime = s.nextFrameTime;
    if (s.kind == KIND_PLAYER) {
        Client *client = &clients[s.number];
        std::memset(static_cast<void *>(client), 0, sizeof(*client));
        client->ps = s.ps;
        client->ps.clientNum = s.number;
        client->health = s.health;
        client->onGround = s.onGround;
        client->restored = 1;
        h.clientRecord = client;
    }
    // A speaker is not solid but is in the world all the same, or no snapshot carries its sound.
    if (h.active && (h.solidType != SOLIDTYPE_NOT || h.netState.loopSound != 0))
        gi.LinkEntity(&h);
    else if (h.inWorld)
        gi.UnlinkEntity(&h);
    // An open door keeps its area portal open.
    if (ent->kind == KIND_DOOR && ent->doorState != DOOR_CLOSED)
        gi.SetEntityPortalState(&h, 1);
}

}  // namespace

void WriteLevel(const char *path, int) {
    Writer w{gi.FOpenFileWrite(path)};
    if (!w.f) {
        Error("WriteLevel: could not write %s", path);
        return;
    }
    w.Bytes(LEVEL_TAG, 4);
    w.Int(LEVEL_VERSION);
    SavedLevel header{};
    header.time = level.time;
    CopyVec(level.spawnOrigin, header.spawnOrigin);
    header.spawnYaw = level.spawnYaw;
    header.haveSpawn = level.haveSpawn ? 1 : 0;
    for (int i = 0; i < level.entityCount; ++i)
        header.count += entities[i].kind != KIND_FREE;
    w.Bytes(&header, static_cast<int>(sizeof(header)));
    for (int i = 0; i < level.entityCount; ++i) {
        const Entity *ent = &entities[i];
        if (ent->kind == KIND_FREE)
            continue;
        const GameEntity &h = ent->header;
        SavedEntity s{};
        s.number = i;
        s.kind = ent->kind;
        CopyText(s.classname, ent->classname, sizeof(s.classname));
        CopyText(s.targetname, ent->targetname, sizeof(s.targetname));
        if (h.netState.modelindex > 0 && h.netState.modelindex < 384)
            CopyText(s.model, gi.GetConfigstring(CFG_MODELS + h.netState.modelindex), sizeof(s.model));
        if (h.netState.loopSound > 0 && h.netState.loopSound < MAX_INDEXED)
            CopyText(s.loopSound, gi.GetConfigstring(CFG_SOUNDS + h.netState.loopSound), sizeof(s.loopSound));
        s.active = h.active;
        s.solidType = h.solidType;
        s.contents = h.contents;
        s.serverFlags = h.serverFlags;
        CopyVec(h.boundsMin, s.boundsMin);
        CopyVec(h.boundsMax, s.boundsMax);
        CopyVec(h.position, s.position);
        CopyVec(h.orientation, s.orientation);
        s.netState = h.netState;
        CopyVec(ent->closedPosition, s.closedPosition);
        CopyVec(ent->openPosition, s.openPosition);
        s.speed = ent->speed;
        s.waitSeconds = ent->waitSeconds;
        s.doorState = ent->doorState;
        s.doorTimer = ent->doorTimer;
        s.anim = ent->anim;
        s.animFrames = ent->animFrames;
        s.frameTimeMsec = ent->frameTimeMsec;
        s.nextFrameTime = ent->nextFrameTime;
        if (ent->kind == KIND_PLAYER && h.clientRecord) {
            const Client *client = static_cast<const Client *>(h.clientRecord);
            s.ps = client->ps;
            s.health = client->health;
            s.onGround = client->onGround;
        }
        w.Bytes(&s, static_cast<int>(sizeof(s)));
    }
    gi.CloseHandle(w.f);
}

// A level file read whole: its header and records, all checked. The file's length must be that
// of its header and the records it counts, so a cut or padded file is refused as a whole.
struct LevelFile {
    SavedLevel header{};
    std::vector<SavedEntity> saved;
};

bool ParseLevelFile(const char *path, LevelFile *file) {
    void *buffer = nullptr;
    int length = 0;
    if (!Load(path, &buffer, &length))
        return false;
    Reader r{static_cast<const unsigned char *>(buffer), length};
    int version = ReadHeader(r, LEVEL_TAG, LEVEL_VERSION, LEVEL_VERSION_NO_SOUND_NAME);
    // A version 2 record is the record without its trailing sound name.
    int recordSize = static_cast<int>(version == LEVEL_VERSION ? sizeof(SavedEntity) : offsetof(SavedEntity, loopSound));
    SavedLevel &header = file->header;
    bool ok = version != 0 && r.Bytes(&header, static_cast<int>(sizeof(header))) && header.count >= 0 &&
              header.count <= ENTITYNUM_WORLD && header.time >= 0 && header.time < MAX_LEVEL_TIME && Finite(header.spawnOrigin, 3) && std::isfinite(header.spawnYaw) &&
              r.length - r.at == header.count * recordSize;
    std::vector<bool> seen(MAX_ENTITIES, false);
    for (int i = 0; ok && i < header.count; ++i) {
        SavedEntity s{};
        ok = r.Bytes(&s, recordSize) && Plausible(s, seen);
        if (ok) {
            seen[s.number] = true;
            file->saved.push_back(s);
        }
    }
    gi.FreeFile(buffer);
    return ok;
}

// Reads the whole file before it touches the level: a file that is short, of another kind or
// holds an impossible record changes nothing and answers 0, so the server spawns the level.
int ReadLevel(const char *path) {
    LevelFile file;
    if (!ParseLevelFile(path, &file))
        return 0;
    const SavedLevel &header = file.header;

    ClearLevelEntities();
    for (int i = 0; i < level.maxClients; ++i) {
        Entity *ent = &entities[i];
        if (ent->kind == KIND_PLAYER)
            ClientDisconnect(&ent->header);
    }
    int highest = level.maxClients - 1;
    for (const SavedEntity &s : file.saved)
        highest = s.number > highest ? s.number : highest;
    if (highest + 1 != level.entityCount) {
        level.entityCount = highest + 1;
        AnnounceEntities();
    }
    level.time = header.time;
    CopyVec(header.spawnOrigin, level.spawnOrigin);
    level.spawnYaw = header.spawnYaw;
    level.haveSpawn = header.haveSpawn != 0;
    // A level loaded in place of its spawn names the items itself.
    RegisterItems();
    for (const SavedEntity &s : file.saved)
        Restore(s);
    return 1;
}

// The same checks as a load, so that a level file the load would refuse is reported as damaged
// before the level starts (the load would quietly spawn the map afresh).
int LevelFileValid(const char *path) {
    LevelFile file;
    return ParseLevelFile(path, &file) ? 1 : 0;
}

void WritePersistent(const char *path) {
    Writer w{gi.FOpenFileWrite(path)};
    if (!w.f) {
        Error("WritePersistent: could not write %s", path);
        return;
    }
    w.Bytes(PERSIST_TAG, 4);
    w.Int(PERSIST_VERSION);
    w.Int(level.maxClients);
    for (int i = 0; i < level.maxClients; ++i)
        w.Int(entities[i].kind == KIND_PLAYER ? clients[i].health : 0);
    gi.CloseHandle(w.f);
}

// The health each slot carries into this level; a player already in the game takes it at once,
// the others when they enter (ClientBegin).
int ReadPersistent(const char *path) {
    void *buffer = nullptr;
    int length = 0;
    if (!Load(path, &buffer, &length))
        return 0;
    Reader r{static_cast<const unsigned char *>(buffer), length};
    int count = 0;
    bool ok = ReadHeader(r, PERSIST_TAG, PERSIST_VERSION, PERSIST_VERSION) != 0 && r.Int(&count) && count >= 0;
    for (int i = 0; ok && i < count; ++i) {
        int health = 0;
        ok = r.Int(&health);
        if (!ok || i >= level.maxClients || health <= 0)
            continue;
        level.carriedHealth[i] = health;
        if (entities[i].kind == KIND_PLAYER) {
            clients[i].health = health;
            clients[i].ps.stats[0] = health;
        }
    }
    gi.FreeFile(buffer);
    return ok ? 1 : 0;
}

}  // namespace game

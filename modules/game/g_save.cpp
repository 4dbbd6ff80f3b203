// Saving and loading the module's state through the engine's file services. The level file holds
// the placement and state of every spawned entity; the persistent file what a player carries to
// the next level (its health). Both are little-endian records after a four-byte tag and a version.
#include "modules/game/g_local.h"

namespace game {

namespace {

constexpr char LEVEL_TAG[4] = {'O', 'X', 'G', 'L'};
constexpr char PERSIST_TAG[4] = {'O', 'X', 'G', 'P'};
constexpr int SAVE_VERSION = 1;

struct SavedEntity {
    int number;
    int kind;
    float position[3];
    int doorState;
    int doorTimer;
    int frame;
    int health;
};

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

bool ReadHeader(Reader &r, const char *tag) {
    char seen[4];
    int version = 0;
    return r.Bytes(seen, 4) && std::memcmp(seen, tag, 4) == 0 && r.Int(&version) && version == SAVE_VERSION;
}

}  // namespace

void WriteLevel(const char *path, int) {
    Writer w{gi.FOpenFileWrite(path)};
    if (!w.f) {
        Error("WriteLevel: could not write %s", path);
        return;
    }
    w.Bytes(LEVEL_TAG, 4);
    w.Int(SAVE_VERSION);
    w.Int(level.time);
    int count = 0;
    for (int i = 0; i < level.entityCount; ++i)
        count += entities[i].kind != KIND_FREE;
    w.Int(count);
    for (int i = 0; i < level.entityCount; ++i) {
        const Entity *ent = &entities[i];
        if (ent->kind == KIND_FREE)
            continue;
        SavedEntity s{};
        s.number = i;
        s.kind = ent->kind;
        Vec_Copy(ent->header.position, s.position);
        s.doorState = ent->doorState;
        s.doorTimer = ent->doorTimer;
        s.frame = ent->header.netState.frame;
        s.health = ent->kind == KIND_PLAYER && ent->header.clientRecord
                       ? static_cast<const Client *>(ent->header.clientRecord)->health
                       : 0;
        w.Bytes(&s, static_cast<int>(sizeof(s)));
    }
    gi.CloseHandle(w.f);
}

int ReadLevel(const char *path) {
    void *buffer = nullptr;
    int length = 0;
    if (!Load(path, &buffer, &length))
        return 0;
    Reader r{static_cast<const unsigned char *>(buffer), length};
    int time = 0, count = 0;
    bool ok = ReadHeader(r, LEVEL_TAG) && r.Int(&time) && r.Int(&count) && count >= 0 && count <= MAX_ENTITIES;
    for (int i = 0; ok && i < count; ++i) {
        SavedEntity s;
        ok = r.Bytes(&s, static_cast<int>(sizeof(s)));
        // Only entities this level spawned the same way are restored; anything else is refused.
        if (!ok || s.number < 0 || s.number >= level.entityCount || entities[s.number].kind != s.kind) {
            ok = false;
            break;
        }
        Entity *ent = &entities[s.number];
        Vec_Copy(s.position, ent->header.position);
        Vec_Copy(s.position, ent->header.netState.origin);
        Vec_Copy(s.position, ent->header.netState.netorigin);
        ent->header.netState.frame = s.frame;
        if (ent->kind == KIND_DOOR) {
            bool wasClosed = ent->doorState == DOOR_CLOSED;
            ent->doorState = s.doorState;
            ent->doorTimer = s.doorTimer;
            if (wasClosed != (s.doorState == DOOR_CLOSED))
                gi.SetEntityPortalState(&ent->header, wasClosed ? 1 : 0);
        }
        if (ent->kind == KIND_PLAYER && ent->header.clientRecord) {
            Client *client = static_cast<Client *>(ent->header.clientRecord);
            client->health = s.health;
            client->ps.stats[0] = s.health;
            Vec_Copy(s.position, client->ps.origin);
        }
        if (ent->header.active && ent->header.solidType != SOLIDTYPE_NOT)
            gi.LinkEntity(&ent->header);
    }
    if (ok)
        level.time = time;
    gi.FreeFile(buffer);
    return ok ? 1 : 0;
}

int LevelFileValid(const char *path) {
    void *buffer = nullptr;
    int length = 0;
    if (!Load(path, &buffer, &length))
        return 0;
    Reader r{static_cast<const unsigned char *>(buffer), length};
    bool ok = ReadHeader(r, LEVEL_TAG);
    gi.FreeFile(buffer);
    return ok ? 1 : 0;
}

void WritePersistent(const char *path) {
    Writer w{gi.FOpenFileWrite(path)};
    if (!w.f) {
        Error("WritePersistent: could not write %s", path);
        return;
    }
    w.Bytes(PERSIST_TAG, 4);
    w.Int(SAVE_VERSION);
    w.Int(level.maxClients);
    for (int i = 0; i < level.maxClients; ++i)
        w.Int(entities[i].kind == KIND_PLAYER ? clients[i].health : 0);
    gi.CloseHandle(w.f);
}

int ReadPersistent(const char *path) {
    void *buffer = nullptr;
    int length = 0;
    if (!Load(path, &buffer, &length))
        return 0;
    Reader r{static_cast<const unsigned char *>(buffer), length};
    int count = 0;
    bool ok = ReadHeader(r, PERSIST_TAG) && r.Int(&count) && count >= 0;
    for (int i = 0; ok && i < count; ++i) {
        int health = 0;
        ok = r.Int(&health);
        if (ok && i < level.maxClients && entities[i].kind == KIND_PLAYER && health > 0) {
            clients[i].health = health;
            clients[i].ps.stats[0] = health;
        }
    }
    gi.FreeFile(buffer);
    return ok ? 1 : 0;
}

}  // namespace game

// Level spawn from the entity text, and the things that move by themselves: doors, which open
// their area portal while they are not closed, and TIKI props, which play their animation.
#include "modules/game/g_local.h"

#include <cstdlib>

namespace game {

namespace {

constexpr int MAX_PAIRS = 32;
constexpr float DOOR_LIP = 8.0f;
constexpr const char *DOOR_SOUND = "sound/level/door.wav";
constexpr float DOOR_SOUND_MIN_DIST = 200.0f;

struct Pair {
    char key[64];
    char value[256];
};

struct SpawnRecord {
    Pair pairs[MAX_PAIRS];
    int count;
    const char *Value(const char *key, const char *fallback = "") const {
        for (int i = 0; i < count; ++i)
            if (std::strcmp(pairs[i].key, key) == 0)
                return pairs[i].value;
        return fallback;
    }
};

// One token of the entity text: a quoted string or a brace; false at the end.
bool NextToken(const char **cursor, char *out, int size) {
    const char *p = *cursor;
    while (*p && static_cast<unsigned char>(*p) <= ' ')
        ++p;
    if (!*p) {
        *cursor = p;
        return false;
    }
    int n = 0;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') {
            if (n < size - 1)
                out[n++] = *p;
            ++p;
        }
        if (*p == '"')
            ++p;
    } else {
        while (*p && static_cast<unsigned char>(*p) > ' ') {
            if (n < size - 1)
                out[n++] = *p;
            ++p;
            if (out[0] == '{' || out[0] == '}')
                break;
        }
    }
    out[n] = 0;
    *cursor = p;
    return true;
}

// Reads the next { ... } block; false at the end of the text or on a malformed block.
bool ParseRecord(const char **cursor, SpawnRecord *record, bool *malformed) {
    char token[256];
    record->count = 0;
    if (!NextToken(cursor, token, sizeof(token)))
        return false;
    if (std::strcmp(token, "{") != 0) {
        *malformed = true;
        return false;
    }
    for (;;) {
        char key[64];
        if (!NextToken(cursor, key, sizeof(key))) {
            *malformed = true;
            return false;
        }
        if (std::strcmp(key, "}") == 0)
            return true;
        char value[256];
        if (!NextToken(cursor, value, sizeof(value))) {
            *malformed = true;
            return false;
        }
        if (record->count < MAX_PAIRS) {
            CopyText(record->pairs[record->count].key, key, sizeof(record->pairs[0].key));
            CopyText(record->pairs[record->count].value, value, sizeof(record->pairs[0].value));
            record->count++;
        }
    }
}

void ParseVector(const char *text, vec3_t out) {
    char *end = nullptr;
    for (int k = 0; k < 3; ++k) {
        out[k] = std::strtof(text, &end);
        if (end == text)
            break;
        text = end;
    }
}

void Place(Entity *ent, const vec3_t origin, float yaw) {
    GameEntity &h = ent->header;
    Vec_Copy(origin, h.position);
    Vec_Copy(origin, h.netState.origin);
    Vec_Copy(origin, h.netState.netorigin);
    h.orientation[1] = yaw;
    h.netState.angles[1] = h.netState.netangles[1] = yaw;
}

void SpawnDoor(Entity *ent, const SpawnRecord &r) {
    ent->kind = KIND_DOOR;
    GameEntity &h = ent->header;
    h.active = 1;
    h.solidType = SOLIDTYPE_BSP;
    h.contents = CONTENTS_SOLID_BRUSH;
    ent->speed = static_cast<float>(std::atof(r.Value("speed", "100")));
    if (ent->speed <= 0)
        ent->speed = 100;
    ent->waitSeconds = static_cast<float>(std::atof(r.Value("wait", "3")));
    gi.SetModel(&h, r.Value("model"));
    // Doors slide up by their height less a lip, and open their area portal while not closed.
    Vec_Copy(h.position, ent->closedPosition);
    Vec_Copy(h.position, ent->openPosition);
    ent->openPosition[2] += (h.boundsMax[2] - h.boundsMin[2]) - DOOR_LIP;
    ent->doorState = DOOR_CLOSED;
    gi.FindIndexSound(DOOR_SOUND);  // registered before a client loads the level
}

// Heard from the door's middle whenever it starts to move (every player gets it).
void DoorSound(Entity *ent) {
    const GameEntity &h = ent->header;
    vec3_t middle;
    for (int k = 0; k < 3; ++k)
        middle[k] = (h.worldMin[k] + h.worldMax[k]) * 0.5f;
    gi.BroadcastSound(middle, EntityNumber(&h), 0, DOOR_SOUND, 1.0f, DOOR_SOUND_MIN_DIST);
}

void SpawnProp(Entity *ent, const SpawnRecord &r) {
    ent->kind = KIND_PROP;
    GameEntity &h = ent->header;
    h.active = 1;
    h.solidType = SOLIDTYPE_BOX;
    h.contents = CONTENTS_SOLID_BRUSH;
    gi.SetModel(&h, r.Value("model"));
    int model = h.netState.modelindex;
    Vec_Set(h.boundsMin, -16, -16, 0);
    Vec_Set(h.boundsMax, 16, 16, 64);
    if (gi.IsTikiModel(model)) {
        vec3_t mins, maxs;
        if (gi.ScaledBounds(model, 1.0f, mins, maxs) == 0 && maxs[0] > mins[0]) {
            Vec_Copy(mins, h.boundsMin);
            Vec_Copy(maxs, h.boundsMax);
        }
        ent->anim = gi.AnimIndexOfName(model, r.Value("anim", "idle"));
        if (ent->anim < 0)
            ent->anim = 0;
        ent->animFrames = gi.AnimNumFrames(model, ent->anim);
        float frameTime = gi.FrameTime(model, ent->anim, 0);
        ent->frameTimeMsec = frameTime > 0 ? static_cast<int>(frameTime * 1000.0f) : 100;
    }
    h.netState.anim = ent->anim;
    h.netState.frame = 0;
    ent->nextFrameTime = level.time + ent->frameTimeMsec;
    gi.LinkEntity(&h);
}

// Any spawned entity may carry a looping sound ("loopsound" with "loopvolume" and
// "loopmindist"); the clients play it at the entity.
void SetLoopSound(Entity *ent, const SpawnRecord &r) {
    const char *name = r.Value("loopsound");
    if (!name[0])
        return;
    EntityNetState &state = ent->header.netState;
    state.loopSound = gi.FindIndexSound(name);
    state.loopSoundVolume = static_cast<float>(std::atof(r.Value("loopvolume", "1")));
    state.loopSoundMinDist = static_cast<float>(std::atof(r.Value("loopmindist", "64")));
    gi.LinkEntity(&ent->header);
}

void SpawnOne(const SpawnRecord &r) {
    const char *classname = r.Value("classname");
    vec3_t origin = {0, 0, 0};
    ParseVector(r.Value("origin", "0 0 0"), origin);
    float yaw = static_cast<float>(std::atof(r.Value("angle", "0")));
    if (std::strcmp(classname, "worldspawn") == 0) {
        // The level's message is the comment saved games show.
        gi.SetConfigstring(2, r.Value("message"));
        return;
    }
    if (std::strcmp(classname, "info_player_start") == 0) {
        Vec_Copy(origin, level.spawnOrigin);
        level.spawnYaw = yaw;
        level.haveSpawn = true;
    }
    bool door = std::strcmp(classname, "func_door") == 0;
    bool prop = r.Value("model")[0] && !door;
    bool speaker = r.Value("loopsound")[0] && !door && !prop;
    if (!door && !prop && !speaker && std::strcmp(classname, "info_player_start") != 0)
        return;  // lights and other compiler-only records
    Entity *ent = AllocEntity();
    if (!ent)
        return;
    CopyText(ent->classname, classname, sizeof(ent->classname));
    CopyText(ent->targetname, r.Value("targetname"), sizeof(ent->targetname));
    Place(ent, origin, yaw);
    if (door) {
        SpawnDoor(ent, r);
    } else if (prop) {
        SpawnProp(ent, r);
    } else if (speaker) {
        ent->kind = KIND_SPEAKER;
        ent->header.active = 1;
        ent->header.solidType = SOLIDTYPE_NOT;
    } else {
        ent->kind = KIND_SPAWN_POINT;
        ent->header.active = 1;
        ent->header.solidType = SOLIDTYPE_NOT;
        ent->header.serverFlags = SVFLAG_HIDDEN;
    }
    SetLoopSound(ent, r);
}

void SetDoorPortal(Entity *ent, bool open) { gi.SetEntityPortalState(&ent->header, open ? 1 : 0); }

void MoveDoor(Entity *ent, int msec) {
    const float *target = ent->doorState == DOOR_OPENING ? ent->openPosition : ent->closedPosition;
    GameEntity &h = ent->header;
    float step = ent->speed * static_cast<float>(msec) / 1000.0f;
    float delta = target[2] - h.position[2];
    bool arrived = delta >= -step && delta <= step;
    h.position[2] = arrived ? target[2] : h.position[2] + (delta > 0 ? step : -step);
    h.netState.origin[2] = h.netState.netorigin[2] = h.position[2];
    gi.LinkEntity(&h);
    if (!arrived)
        return;
    if (ent->doorState == DOOR_OPENING) {
        ent->doorState = DOOR_OPEN;
        ent->doorTimer = static_cast<int>(ent->waitSeconds * 1000.0f);
    } else {
        ent->doorState = DOOR_CLOSED;
        SetDoorPortal(ent, false);
    }
}

void OpenDoor(Entity *ent) {
    if (ent->doorState == DOOR_CLOSED)
        SetDoorPortal(ent, true);
    if (ent->doorState == DOOR_OPEN) {
        ent->doorTimer = static_cast<int>(ent->waitSeconds * 1000.0f);
        return;
    }
    if (ent->doorState != DOOR_OPENING)
        DoorSound(ent);
    ent->doorState = DOOR_OPENING;
}

}  // namespace

void SpawnEntities(const char *mapname, const char *entityText, int) {
    ConsoleVar *failure = gi.CvarGet("g_spawnerror", "", 0);
    if (failure->string[0]) {
        Error("%s", failure->string);
        return;
    }
    RegisterItems();
    RegisterPlayerSounds();
    const char *cursor = entityText ? entityText : "";
    SpawnRecord record;
    bool malformed = false;
    int spawned = 0;
    while (ParseRecord(&cursor, &record, &malformed)) {
        SpawnOne(record);
        ++spawned;
        if (ge.errorText)
            return;
    }
    if (malformed) {
        Error("SpawnEntities: malformed entity text in %s", mapname);
        return;
    }
    if (!level.haveSpawn)
        gi.Print("WARNING: %s has no info_player_start\n", mapname);
    gi.DevPrint("game: %i entity records in %s\n", spawned, mapname);
}

void RunMovers(int msec) {
    for (int i = level.maxClients; i < level.entityCount; ++i) {
        Entity *ent = &entities[i];
        if (ent->kind != KIND_DOOR)
            continue;
        if (ent->doorState == DOOR_OPENING || ent->doorState == DOOR_CLOSING) {
            MoveDoor(ent, msec);
        } else if (ent->doorState == DOOR_OPEN) {
            ent->doorTimer -= msec;
            if (ent->doorTimer <= 0) {
                ent->doorState = DOOR_CLOSING;
                DoorSound(ent);
            }
        }
    }
}

void RunProps() {
    for (int i = level.maxClients; i < level.entityCount; ++i) {
        Entity *ent = &entities[i];
        if (ent->kind != KIND_PROP || ent->animFrames <= 1 || level.time < ent->nextFrameTime)
            continue;
        ent->header.netState.frame = (ent->header.netState.frame + 1) % ent->animFrames;
        ent->nextFrameTime = level.time + ent->frameTimeMsec;
    }
}

Entity *SpawnModelProp(const char *model, const vec3_t origin, float yaw) {
    Entity *ent = AllocEntity();
    if (!ent)
        return nullptr;
    SpawnRecord record{};
    CopyText(record.pairs[0].key, "model", sizeof(record.pairs[0].key));
    CopyText(record.pairs[0].value, model, sizeof(record.pairs[0].value));
    record.count = 1;
    CopyText(ent->classname, "viewspawn", sizeof(ent->classname));
    Place(ent, origin, yaw);
    SpawnProp(ent, record);
    return ent;
}

bool UseNearestDoor(const vec3_t origin, float range) {
    for (int i = level.maxClients; i < level.entityCount; ++i) {
        Entity *ent = &entities[i];
        if (ent->kind != KIND_DOOR)
            continue;
        const GameEntity &h = ent->header;
        bool near = true;
        for (int k = 0; k < 3; ++k)
            near = near && origin[k] > h.worldMin[k] - range && origin[k] < h.worldMax[k] + range;
        if (near) {
            OpenDoor(ent);
            return true;
        }
    }
    return false;
}

}  // namespace game

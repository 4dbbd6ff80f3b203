// Level spawn from the entity text, and the things that move by themselves: doors, which open
// their area portal while they are not closed, and TIKI props, which play their animation.
#include "modules/game/g_local.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace game {

namespace {

constexpr int MAX_PAIRS = 32;
// A door 128 units high rises 120, leaving 8 units of it in the opening.
constexpr float DOOR_LIP = 8.0f;
constexpr const char *DOOR_SOUND = "sound/level/door.wav";
constexpr float DOOR_SOUND_MIN_DIST = 200.0f;

struct Pair {
    char key[64];
    char value[256];
};

// Only the first count pairs are valid: ParseRecord resets count but leaves the texts of the
// previous record in place.
struct SpawnRecord {
    Pair pairs[MAX_PAIRS];
    int count;
    // The first of two equal keys wins. A key present with an empty value gives that empty text,
    // not the fallback. The result points into the record, so it lasts only until the record is
    // parsed again or goes away.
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
            // Text beyond the buffer is dropped but still consumed, so the next token starts in
            // the right place and one byte stays free for the terminator.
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
            // A brace that starts a bare word is a token of its own: "{abc" gives "{" and then
            // "abc", while "abc}" stays one word.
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
    // Running out of text before a block is the normal end, so malformed stays untouched; that is
    // how the caller tells it from a broken block.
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
        // Pairs past the limit are read and dropped, which still leaves the cursor after the
        // closing brace.
        if (record->count < MAX_PAIRS) {
            CopyText(record->pairs[record->count].key, key, sizeof(record->pairs[0].key));
            CopyText(record->pairs[record->count].value, value, sizeof(record->pairs[0].value));
            record->count++;
        }
    }
}

// Stops at the first component that is not a number, storing 0 there and leaving later ones as the
// caller set them. The caller must therefore fill out beforehand: over zeros, "64 32" gives 64 32
// 0.
void ParseVector(const char *text, vec3_t out) {
    char *end = nullptr;
    for (int k = 0; k < 3; ++k) {
        out[k] = std::strtof(text, &end);
        if (end == text)
            break;
        text = end;
    }
}

// Numbers from the level's records (spawn texts and saved levels alike) are kept in ranges where
// the arithmetic on them cannot overflow: a door of speed 1e30 or a wait of 1e30 seconds, a prop
// frame or frame time at the top of the integer range.
constexpr float MAX_DOOR_SPEED = 100000;  // units per second
constexpr float MAX_DOOR_WAIT = 3600;     // seconds
constexpr int MAX_FRAME_MSEC = 60000;

// Text without a number reads as 0, and zero, negative and non-finite speeds all become 100, so a
// door can reach its end position. 250 stays 250; 1000000 is cut to 100000.
float DoorSpeed(const char *text) {
    float speed = static_cast<float>(std::atof(text));
    return std::isfinite(speed) && speed > 0 ? (speed < MAX_DOOR_SPEED ? speed : MAX_DOOR_SPEED) : 100;
}

// Unlike the speed, 0 is a valid wait, and negative values become 0: the door then starts closing
// on the next run of RunMovers after it is fully open. Non-finite values give 3.
float DoorWait(const char *text) {
    float wait = static_cast<float>(std::atof(text));
    return std::isfinite(wait) ? (wait < 0 ? 0 : wait < MAX_DOOR_WAIT ? wait : MAX_DOOR_WAIT) : 3;
}

// The limit is applied again here because waitSeconds may also come from a saved level, where
// Restore copies it as it stands. 2.5 gives 2500, and the longest result is 3600000.
int WaitMsec(float seconds) {
    if (!(seconds > 0))  // NaN too
        return 0;
    return static_cast<int>((seconds < MAX_DOOR_WAIT ? seconds : MAX_DOOR_WAIT) * 1000.0f);
}

// Zero, negative and NaN times give 100 ms. 0.05 gives 50, and 0.0004 gives 1 instead of being cut
// to 0.
int FrameMsec(float seconds) {
    if (!(seconds > 0))
        return 100;
    float msec = seconds * 1000.0f;
    return msec < 1 ? 1 : msec < MAX_FRAME_MSEC ? static_cast<int>(msec) : MAX_FRAME_MSEC;
}

// now + msec without passing the top of the range.
int Later(int now, int msec) {
    // The sum is taken in 64 bits so it cannot overflow. A delay below 1 counts as 1, so the
    // result lies after now unless now is already at the top.
    int64_t sum = int64_t(now) + (msec < 1 ? 1 : msec);
    return sum < INT32_MAX ? static_cast<int>(sum) : INT32_MAX;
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
    ent->speed = DoorSpeed(r.Value("speed", "100"));
    ent->waitSeconds = DoorWait(r.Value("wait", "3"));
    // The model must be set before the travel is worked out, since nothing else in this method
    // fills the bounds that give the door's height.
    gi.SetModel(&h, r.Value("model"));
    // Doors slide up by their height less a lip, and open their area portal while not closed.
    Vec_Copy(h.position, ent->closedPosition);
    Vec_Copy(h.position, ent->openPosition);
    // Only the height differs between the two positions, which is why MoveDoor works on the third
    // component alone.
    ent->openPosition[2] += (h.boundsMax[2] - h.boundsMin[2]) - DOOR_LIP;
    ent->doorState = DOOR_CLOSED;
    gi.FindIndexSound(DOOR_SOUND);  // registered before a client loads the level
}

// Heard from the door's middle whenever it starts to move (every player gets it).
void DoorSound(Entity *ent) {
    // The world box is used instead of the position, because a door record without an origin is
    // placed at 0 0 0 wherever its brushes are.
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
    // This box replaces the bounds the model may have brought. It stays for models that are not
    // TIKI and where the scaled bounds fail or have no width.
    Vec_Set(h.boundsMin, -16, -16, 0);
    Vec_Set(h.boundsMax, 16, 16, 64);
    if (gi.IsTikiModel(model)) {
        vec3_t mins, maxs;
        if (gi.ScaledBounds(model, 1.0f, mins, maxs) == 0 && maxs[0] > mins[0]) {
            Vec_Copy(mins, h.boundsMin);
            Vec_Copy(maxs, h.boundsMax);
        }
        ent->anim = gi.AnimIndexOfName(model, r.Value("anim", "idle"));
        // A name the model does not know falls back to its first animation.
        if (ent->anim < 0)
            ent->anim = 0;
        ent->animFrames = gi.AnimNumFrames(model, ent->anim);
        float frameTime = gi.FrameTime(model, ent->anim, 0);
        ent->frameTimeMsec = FrameMsec(frameTime);
    }
    h.netState.anim = ent->anim;
    h.netState.frame = 0;
    ent->nextFrameTime = Later(level.time, ent->frameTimeMsec);
    // Linking comes last, so that the world sees the final box and position.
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
    // SpawnOne does not link a speaker itself, so this call is what puts it into the world.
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
    // There is no return here: the start point also gets an entity below. With several start
    // points, the last one read sets the spawn position.
    if (std::strcmp(classname, "info_player_start") == 0) {
        Vec_Copy(origin, level.spawnOrigin);
        level.spawnYaw = yaw;
        level.haveSpawn = true;
    }
    bool door = std::strcmp(classname, "func_door") == 0;
    // A door takes precedence over a prop and a prop over a speaker. A record with both a model
    // and a loopsound thus becomes a prop, and SetLoopSound adds its sound at the end.
    bool prop = r.Value("model")[0] && !door;
    bool speaker = r.Value("loopsound")[0] && !door && !prop;
    if (!door && !prop && !speaker && std::strcmp(classname, "info_player_start") != 0)
        return;  // lights and other compiler-only records
    Entity *ent = AllocEntity();
    if (!ent)
        return;
    CopyText(ent->classname, classname, sizeof(ent->classname));
    CopyText(ent->targetname, r.Value("targetname"), sizeof(ent->targetname));
    // The position has to be set before SpawnDoor, which takes the closed position from it.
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
    // Checked again because a loaded door's speed is only known to be finite. A speed of zero or
    // less becomes the maximum, so the door still arrives and does not hang between its states.
    float speed = std::isfinite(ent->speed) && ent->speed > 0 && ent->speed < MAX_DOOR_SPEED ? ent->speed : MAX_DOOR_SPEED;
    float step = speed * static_cast<float>(msec) / 1000.0f;
    float delta = target[2] - h.position[2];
    // Within one step of the target the door lands exactly on it. At speed 100 and 50 ms the step
    // is 5, so a door at 118 bound for 120 stops at 120, not 123.
    bool arrived = delta >= -step && delta <= step;
    h.position[2] = arrived ? target[2] : h.position[2] + (delta > 0 ? step : -step);
    h.netState.origin[2] = h.netState.netorigin[2] = h.position[2];
    gi.LinkEntity(&h);
    if (!arrived)
        return;
    if (ent->doorState == DOOR_OPENING) {
        ent->doorState = DOOR_OPEN;
        ent->doorTimer = WaitMsec(ent->waitSeconds);
    } else {
        ent->doorState = DOOR_CLOSED;
        // The portal closes only on arrival, since a door on its way down still leaves a gap.
        SetDoorPortal(ent, false);
    }
}

// MovePlayer reaches this on every move near a door, so repeated calls must do no harm: an opening
// door is left as it is, an open one has its wait restarted, and a closing one turns back from
// where it stands, with the sound again.
void OpenDoor(Entity *ent) {
    if (ent->doorState == DOOR_CLOSED)
        SetDoorPortal(ent, true);
    if (ent->doorState == DOOR_OPEN) {
        ent->doorTimer = WaitMsec(ent->waitSeconds);
        return;
    }
    if (ent->doorState != DOOR_OPENING)
        DoorSound(ent);
    ent->doorState = DOOR_OPENING;
}

}  // namespace

void SpawnEntities(const char *mapname, const char *entityText, int) {
    // A non-empty g_spawnerror makes the spawn fail with that text before anything is registered
    // or parsed.
    ConsoleVar *failure = gi.CvarGet("g_spawnerror", "", 0);
    if (failure->string[0]) {
        Error("%s", failure->string);
        return;
    }
    RegisterItems();
    RegisterPlayerSounds();
    // A null text counts as empty: no records, and a warning about the missing start point, but no
    // error.
    const char *cursor = entityText ? entityText : "";
    SpawnRecord record;
    bool malformed = false;
    int spawned = 0;
    while (ParseRecord(&cursor, &record, &malformed)) {
        SpawnOne(record);
        ++spawned;
        // SpawnOne returns nothing, so an error raised during a record shows only here.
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
            // Comparing before subtracting keeps the timer from passing zero. With a wait of 3
            // seconds and runs of 50 ms, the 60th run starts the closing, and the door first moves
            // on the run after.
            if (ent->doorTimer <= msec) {
                ent->doorState = DOOR_CLOSING;
                DoorSound(ent);
            } else {
                ent->doorTimer -= msec;
            }
        }
    }
}

void RunProps() {
    for (int i = level.maxClients; i < level.entityCount; ++i) {
        Entity *ent = &entities[i];
        if (ent->kind != KIND_PROP || ent->animFrames <= 1 || level.time < ent->nextFrameTime)
            continue;
        int frame = ent->header.netState.frame;
        // The last frame wraps to 0, and so does a frame outside the animation, which a saved
        // level could bring.
        ent->header.netState.frame = frame >= 0 && frame < ent->animFrames - 1 ? frame + 1 : 0;
        // Counted from the current time, not from when the frame was due, so a late run slows the
        // animation and does not skip frames.
        ent->nextFrameTime = Later(level.time, ent->frameTimeMsec);
    }
}

// Builds a record holding just the model, so that SpawnProp can be shared; the animation is then
// the default "idle". Returns null when no entity slot is to be had.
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

// Takes the first door in slot order whose world box, widened by range on every side, holds the
// origin; distances are not compared. With a range of 48, a door ending at x 100 is reached from x
// below 148. True means a door was found, even if it was already open.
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

// Players: connecting, entering the world at the spawn point with the starting items, moving by
// their move commands with gravity and collision through the engine's traces, health, and the
// client commands ("use" of an item is g_items.cpp's).
#include "modules/game/g_local.h"

#include <cmath>
#include <cstdio>

namespace game {

namespace {

constexpr float RUN_SPEED = 320.0f;    // units per second at a full move
constexpr float GRAVITY = 800.0f;      // units per second squared
constexpr float JUMP_SPEED = 270.0f;
constexpr float HARD_LANDING = -650.0f;  // landing faster than this hurts
constexpr int LANDING_DAMAGE = 10;
constexpr int MAX_COMMAND_MSEC = 200;
constexpr float USE_RANGE = 48.0f;
// A surface whose normal rises less than this is too steep to stand on.
constexpr float MIN_WALK_NORMAL = 0.7f;
// In the air the move only steers: each second it can add this many times the run speed.
constexpr float AIR_ACCELERATE = 1.0f;
constexpr int STAND_VIEWHEIGHT = 48;
constexpr int CROUCH_VIEWHEIGHT = 24;
constexpr int PMF_CROUCHED = 1;  // in the player state's move flags, so a saved level keeps it
const vec3_t PLAYER_MINS = {-16, -16, 0};
const vec3_t PLAYER_MAXS = {16, 16, 56};
const vec3_t CROUCH_MAXS = {16, 16, 32};
// A footstep every this many units walked on the ground, the two sounds by turns.
constexpr float STEP_DISTANCE = 96.0f;
constexpr const char *FOOTSTEP_SOUNDS[2] = {"sound/level/footstep1.wav", "sound/level/footstep2.wav"};
constexpr float FOOTSTEP_MIN_DIST = 160.0f;

// Per client slot: the distance walked since the last footstep and which sound comes next.
struct Steps {
    float distance;
    int next;
};
Steps steps[MAX_ENTITIES / 2];

Client *ClientOf(const GameEntity *e) { return static_cast<Client *>(e->clientRecord); }

const float *PlayerMaxs(const Client *client) {
    return client->ps.pm_flags & PMF_CROUCHED ? CROUCH_MAXS : PLAYER_MAXS;
}

void Footsteps(const Entity *ent, const Client *client, const vec3_t before) {
    int n = EntityNumber(&ent->header);
    if (n < 0 || n >= MAX_ENTITIES / 2)
        return;
    float dx = client->ps.origin[0] - before[0], dy = client->ps.origin[1] - before[1];
    Steps &s = steps[n];
    s.distance += std::sqrt(dx * dx + dy * dy);
    if (s.distance < STEP_DISTANCE)
        return;
    s.distance = 0;
    gi.BroadcastSound(client->ps.origin, n, 0, FOOTSTEP_SOUNDS[s.next], 1.0f, FOOTSTEP_MIN_DIST);
    s.next ^= 1;
}

void Respawn(Entity *ent, Client *client) {
    GameEntity &h = ent->header;
    client->health = START_HEALTH;
    client->ps.stats[STAT_HEALTH] = client->health;
    client->ps.stats[STAT_MAX_HEALTH] = START_HEALTH;
    GiveStartingItems(client);
    Vec_Copy(level.spawnOrigin, client->ps.origin);
    Vec_Clear(client->ps.velocity);
    client->ps.viewangles[1] = level.spawnYaw;
    client->ps.pm_flags &= ~PMF_CROUCHED;
    client->ps.viewheight = STAND_VIEWHEIGHT;
    client->ps.gravity = static_cast<int>(GRAVITY);
    client->ps.speed = static_cast<int>(RUN_SPEED);
    Vec_Copy(PLAYER_MAXS, h.boundsMax);
    Vec_Copy(client->ps.origin, h.position);
    Vec_Copy(client->ps.origin, h.netState.origin);
    Vec_Copy(client->ps.origin, h.netState.netorigin);
    gi.LinkEntity(&h);
}

// Takes out of velocity the part that goes into the plane. A plane too steep to stand on never
// lifts the player: where the slide along it would turn forward motion into climbing, only the
// horizontal motion is turned aside and the vertical speed stays what it was, so gravity keeps a
// player who pushes into a steep leg or wall on the floor.
void ClipVelocity(float *velocity, const float *normal) {
    float into = Vec_Dot(velocity, normal);
    if (into >= 0)
        return;
    vec3_t clipped;
    Vec_MA(velocity, -into, normal, clipped);
    if (normal[2] <= MIN_WALK_NORMAL && clipped[2] > 0 && clipped[2] > velocity[2]) {
        vec3_t flat = {normal[0], normal[1], 0};
        float length = std::sqrt(flat[0] * flat[0] + flat[1] * flat[1]);
        if (length <= 0)
            return;
        Vec_Scale(flat, 1.0f / length, flat);
        float across = velocity[0] * flat[0] + velocity[1] * flat[1];
        if (across >= 0)
            return;
        velocity[0] -= across * flat[0];
        velocity[1] -= across * flat[1];
        return;
    }
    Vec_Copy(clipped, velocity);
}

// Moves the box by velocity × seconds, sliding along what it hits (up to four planes).
void SlideMove(Entity *ent, Client *client, float seconds) {
    float *origin = client->ps.origin;
    float *velocity = client->ps.velocity;
    const float *maxs = PlayerMaxs(client);
    float left = seconds;
    // Players who share a spawn point stand inside each other: until they are apart, bodies do
    // not block them, so each can walk out instead of being stuck for good.
    int mask = MASK_PLAYERSOLID;
    TraceResult inside;
    gi.Trace(&inside, origin, PLAYER_MINS, maxs, origin, EntityNumber(&ent->header), mask, 0);
    if (inside.startsolid || inside.allsolid)
        mask &= ~CONTENTS_BODY;
    for (int bump = 0; bump < 4 && left > 0; ++bump) {
        vec3_t end;
        Vec_MA(origin, left, velocity, end);
        TraceResult tr;
        gi.Trace(&tr, origin, PLAYER_MINS, maxs, end, EntityNumber(&ent->header), mask, 0);
        if (tr.allsolid) {
            velocity[2] = 0;
            return;
        }
        Vec_Copy(tr.endpos, origin);
        if (tr.fraction >= 1.0f)
            return;
        left -= left * tr.fraction;
        ClipVelocity(velocity, tr.plane.normal);
    }
}

// True when the player stands on a surface flat enough to walk on.
bool OnGround(Entity *ent, Client *client) {
    vec3_t below;
    Vec_Copy(client->ps.origin, below);
    below[2] -= 0.25f;
    TraceResult tr;
    gi.Trace(&tr, client->ps.origin, PLAYER_MINS, PlayerMaxs(client), below, EntityNumber(&ent->header),
             MASK_PLAYERSOLID, 0);
    return tr.fraction < 1.0f && tr.plane.normal[2] > MIN_WALK_NORMAL;
}

// Turns the velocity toward the wished one by at most accelerate × wishSpeed × seconds.
void Accelerate(float *velocity, const vec3_t wishDir, float wishSpeed, float accelerate, float seconds) {
    float current = Vec_Dot(velocity, wishDir);
    float add = wishSpeed - current;
    if (add <= 0)
        return;
    float step = accelerate * wishSpeed * seconds;
    Vec_MA(velocity, step < add ? step : add, wishDir, velocity);
}

// Crouches while the move asks for it; stands up again only where the standing box fits.
void UpdateCrouch(Entity *ent, Client *client, const MoveCommand *command) {
    bool crouched = client->ps.pm_flags & PMF_CROUCHED;
    if (command->moveUp < 0 && !crouched) {
        client->ps.pm_flags |= PMF_CROUCHED;
    } else if (command->moveUp >= 0 && crouched) {
        TraceResult tr;
        gi.Trace(&tr, client->ps.origin, PLAYER_MINS, PLAYER_MAXS, client->ps.origin, EntityNumber(&ent->header),
                 MASK_PLAYERSOLID, 0);
        if (!tr.startsolid && !tr.allsolid)
            client->ps.pm_flags &= ~PMF_CROUCHED;
    }
    crouched = client->ps.pm_flags & PMF_CROUCHED;
    client->ps.viewheight = crouched ? CROUCH_VIEWHEIGHT : STAND_VIEWHEIGHT;
    Vec_Copy(PlayerMaxs(client), ent->header.boundsMax);
}

void Damage(Entity *ent, Client *client, int amount) {
    client->health -= amount;
    if (client->health <= 0) {
        gi.SendCommandFromGame(EntityNumber(&ent->header), "print \"You died.\n\"");
        Respawn(ent, client);
        return;
    }
    client->ps.stats[0] = client->health;
}

}  // namespace

const char *ClientConnect(int clientNum, int) {
    if (clientNum < 0 || clientNum >= level.maxClients)
        return "Server is full.";
    return nullptr;
}

void RegisterPlayerSounds() {
    for (const char *name : FOOTSTEP_SOUNDS)
        gi.FindIndexSound(name);
    std::memset(steps, 0, sizeof(steps));
}

void ClientBegin(GameEntity *entity, const MoveCommand *command) {
    int n = EntityNumber(entity);
    Entity *ent = EntityAt(n);
    Client *client = &clients[n];
    if (ent->kind == KIND_PLAYER && client->restored) {
        // A loaded level put this player back where it was saved: keep it there.
        client->restored = 0;
        ent->header.clientRecord = client;
        ent->header.active = 1;
        // The level's clock was put back to the save's: the command handed in may be the last
        // one made before the load, later than every move that follows it.
        client->ps.commandTime = level.time;
        gi.LinkEntity(&ent->header);
        return;
    }
    std::memset(static_cast<void *>(client), 0, sizeof(*client));
    ent->kind = KIND_PLAYER;
    CopyText(ent->classname, "player", sizeof(ent->classname));
    GameEntity &h = ent->header;
    h.clientRecord = client;
    h.active = 1;
    h.solidType = SOLIDTYPE_BOX;
    h.contents = CONTENTS_BODY;
    // Players carry no model in this module; the flag lets the other clients' snapshots carry
    // them all the same.
    h.serverFlags |= SVFLAG_NOMODELOK;
    Vec_Copy(PLAYER_MINS, h.boundsMin);
    Vec_Copy(PLAYER_MAXS, h.boundsMax);
    h.netState.clientNum = n;
    client->ps.clientNum = n;
    client->ps.commandTime = command ? command->time : level.time;
    Respawn(ent, client);
    if (n < MAX_ENTITIES / 2 && level.carriedHealth[n] > 0) {
        client->health = level.carriedHealth[n];
        client->ps.stats[0] = client->health;
        level.carriedHealth[n] = 0;
    }
}

void ClientUserinfoChanged(GameEntity *, const char *) {}

void ClientDisconnect(GameEntity *entity) {
    Entity *ent = EntityAt(EntityNumber(entity));
    if (ent->header.inWorld)
        gi.UnlinkEntity(&ent->header);
    ent->header.active = 0;
    ent->header.clientRecord = nullptr;
    ent->kind = KIND_FREE;
}

void ClientCommand(GameEntity *entity) {
    int n = EntityNumber(entity);
    Entity *ent = EntityAt(n);
    Client *client = ClientOf(entity);
    if (!client)
        return;
    const char *command = gi.ArgAt(0);
    if (std::strcmp(command, "health") == 0) {
        gi.SendCommandFromGame(n, "print \"health %i\n\"", client->health);
    } else if (std::strcmp(command, "where") == 0) {
        const float *o = client->ps.origin;
        gi.SendCommandFromGame(n, "print \"%.0f %.0f %.0f\n\"", o[0], o[1], o[2]);
    } else if (std::strcmp(command, "kill") == 0) {
        Damage(ent, client, client->health);
    } else if (std::strcmp(command, "use") == 0 && gi.ArgCount() > 1) {
        UseItemCommand(n, client);
    } else if (std::strcmp(command, "setstat") == 0) {
        SetStatCommand(n, client);
    } else if (std::strcmp(command, "use") == 0) {
        if (!UseNearestDoor(client->ps.origin, USE_RANGE))
            gi.SendCommandFromGame(n, "print \"Nothing to use.\n\"");
    } else if (std::strcmp(command, "say") == 0 || std::strcmp(command, "say_team") == 0) {
        SayCommand(n, command[3] == '_');
    } else if (std::strcmp(command, "viewspawn") == 0) {
        ViewSpawnCommand(n, client);
    } else {
        gi.SendCommandFromGame(n, "print \"Unknown command %s\n\"", command);
    }
}

void MovePlayer(Entity *ent, Client *client, const MoveCommand *command) {
    // Both times come from outside the module: the difference is taken wide, so no pair of
    // times overflows it.
    long long elapsed = static_cast<long long>(command->time) - client->ps.commandTime;
    if (elapsed <= 0)
        return;
    int msec = elapsed > MAX_COMMAND_MSEC ? MAX_COMMAND_MSEC : static_cast<int>(elapsed);
    client->ps.commandTime = command->time;
    float seconds = static_cast<float>(msec) / 1000.0f;

    float yaw = static_cast<float>(command->aimAngles[1]) * 360.0f / 65536.0f;
    float pitch = static_cast<float>(command->aimAngles[0]) * 360.0f / 65536.0f;
    client->ps.viewangles[0] = pitch;
    client->ps.viewangles[1] = yaw;
    float radians = yaw * 3.14159265f / 180.0f;
    vec3_t forward = {std::cos(radians), std::sin(radians), 0};
    vec3_t right = {std::sin(radians), -std::cos(radians), 0};
    float fmove = static_cast<float>(command->moveForward) / 127.0f;
    float rmove = static_cast<float>(command->moveRight) / 127.0f;
    UpdateCrouch(ent, client, command);

    vec3_t wish = {(forward[0] * fmove + right[0] * rmove) * RUN_SPEED,
                   (forward[1] * fmove + right[1] * rmove) * RUN_SPEED, 0};
    bool grounded = OnGround(ent, client);
    float *velocity = client->ps.velocity;
    if (grounded) {
        // On the ground the player runs at the wished speed.
        velocity[0] = wish[0];
        velocity[1] = wish[1];
        if (command->moveUp > 0) {
            velocity[2] = JUMP_SPEED;
        } else if (velocity[2] < 0) {
            velocity[2] = 0;
        }
    } else {
        // In the air the move only steers, and gravity pulls.
        float wishSpeed = std::sqrt(wish[0] * wish[0] + wish[1] * wish[1]);
        if (wishSpeed > 0) {
            vec3_t wishDir;
            Vec_Scale(wish, 1.0f / wishSpeed, wishDir);
            Accelerate(velocity, wishDir, wishSpeed, AIR_ACCELERATE, seconds);
        }
        velocity[2] -= GRAVITY * seconds;
    }

    float falling = velocity[2];
    vec3_t before;
    Vec_Copy(client->ps.origin, before);
    SlideMove(ent, client, seconds);
    bool landed = !grounded && OnGround(ent, client);
    if (landed) {
        if (falling < HARD_LANDING)
            Damage(ent, client, LANDING_DAMAGE);
        velocity[2] = 0;
    }
    client->onGround = grounded || landed;
    if (grounded)
        Footsteps(ent, client, before);

    GameEntity &h = ent->header;
    Vec_Copy(client->ps.origin, h.position);
    Vec_Copy(client->ps.origin, h.netState.origin);
    Vec_Copy(client->ps.origin, h.netState.netorigin);
    h.netState.angles[1] = h.netState.netangles[1] = yaw;
    gi.LinkEntity(&h);
    UseNearestDoor(client->ps.origin, USE_RANGE);
}

void ClientThink(GameEntity *entity, const MoveCommand *command) {
    Client *client = ClientOf(entity);
    if (!client || !command)
        return;
    MovePlayer(EntityAt(EntityNumber(entity)), client, command);
}

}  // namespace game

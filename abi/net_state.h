// The records shared by the server, the client and the game and client-game modules that travel
// as deltas: the entity state, the player state, the client's move command and the snapshot
// sound entry. Their byte layout is part of the module interface and is checked below.
#pragma once

#include "abi/base_types.h"

#include <cstddef>

constexpr int MAX_GENTITIES = 1024;
constexpr int ENTITYNUM_NONE = MAX_GENTITIES - 1;  // 1023: removed entity, no parent
constexpr int GENTITYNUM_BITS = 10;
constexpr int NUM_BONE_CONTROLLERS = 5;
constexpr int NUM_EXTRA_BYTES = 32;
constexpr int MAX_PLAYER_ARRAY = 32;  // elements in each of the six player arrays
constexpr int MAX_SNAP_SOUNDS = 32;   // sounds a snapshot carries at most

struct Trajectory {
    int trType;
    int trTime;
    int trDuration;
    vec3_t trBase;
    vec3_t trDelta;
};
static_assert(sizeof(Trajectory) == 36);

struct EntityNetState {
    int number;  // 0..1023; 1023 marks a removed entity
    int eType;
    int eFlags;
    Trajectory pos;
    Trajectory apos;
    vec3_t netorigin;
    vec3_t origin;  // not sent: the reader sets it to netorigin
    vec3_t origin2;
    vec3_t netangles;
    vec3_t angles;  // not sent: the reader sets it to netangles
    int constantLight;
    int loopSound;
    float loopSoundVolume;
    float loopSoundMinDist;
    int parent;  // entity number of the parent, 1023 none
    int tag_num;
    int attach_use_angles;
    vec3_t attach_offset;
    int modelindex;
    int skinNum;
    int anim;
    int frame;
    int crossblend_time;
    int torso_anim;
    int torso_frame;
    int torso_crossblend_time;
    int bone_tag[NUM_BONE_CONTROLLERS];  // -1: no bone in that slot
    vec3_t bone_angles[NUM_BONE_CONTROLLERS];
    vec4_t bone_quat[NUM_BONE_CONTROLLERS];  // not sent: derived from bone_angles
    byte extraBytes[NUM_EXTRA_BYTES];
    int clientNum;
    int groundEntityNum;
    int solid;  // packed box size
    float scale;
    float alpha;
    int renderfx;
    int secondaryParent;  // not sent
    vec4_t quat;          // not sent: derived from angles
    vec3_t axis[3];       // not sent
};

static_assert(sizeof(EntityNetState) == 488);
static_assert(offsetof(EntityNetState, number) == 0);
static_assert(offsetof(EntityNetState, eType) == 4);
static_assert(offsetof(EntityNetState, eFlags) == 8);
static_assert(offsetof(EntityNetState, pos) == 12);
static_assert(offsetof(EntityNetState, apos) == 48);
static_assert(offsetof(EntityNetState, netorigin) == 84);
static_assert(offsetof(EntityNetState, origin) == 96);
static_assert(offsetof(EntityNetState, origin2) == 108);
static_assert(offsetof(EntityNetState, netangles) == 120);
static_assert(offsetof(EntityNetState, angles) == 132);
static_assert(offsetof(EntityNetState, constantLight) == 144);
static_assert(offsetof(EntityNetState, loopSound) == 148);
static_assert(offsetof(EntityNetState, loopSoundVolume) == 152);
static_assert(offsetof(EntityNetState, loopSoundMinDist) == 156);
static_assert(offsetof(EntityNetState, parent) == 160);
static_assert(offsetof(EntityNetState, tag_num) == 164);
static_assert(offsetof(EntityNetState, attach_use_angles) == 168);
static_assert(offsetof(EntityNetState, attach_offset) == 172);
static_assert(offsetof(EntityNetState, modelindex) == 184);
static_assert(offsetof(EntityNetState, skinNum) == 188);
static_assert(offsetof(EntityNetState, anim) == 192);
static_assert(offsetof(EntityNetState, frame) == 196);
static_assert(offsetof(EntityNetState, crossblend_time) == 200);
static_assert(offsetof(EntityNetState, torso_anim) == 204);
static_assert(offsetof(EntityNetState, torso_frame) == 208);
static_assert(offsetof(EntityNetState, torso_crossblend_time) == 212);
static_assert(offsetof(EntityNetState, bone_tag) == 216);
static_assert(offsetof(EntityNetState, bone_angles) == 236);
static_assert(offsetof(EntityNetState, bone_quat) == 296);
static_assert(offsetof(EntityNetState, extraBytes) == 376);
static_assert(offsetof(EntityNetState, clientNum) == 408);
static_assert(offsetof(EntityNetState, groundEntityNum) == 412);
static_assert(offsetof(EntityNetState, solid) == 416);
static_assert(offsetof(EntityNetState, scale) == 420);
static_assert(offsetof(EntityNetState, alpha) == 424);
static_assert(offsetof(EntityNetState, renderfx) == 428);
static_assert(offsetof(EntityNetState, secondaryParent) == 432);
static_assert(offsetof(EntityNetState, quat) == 436);
static_assert(offsetof(EntityNetState, axis) == 452);

struct PlayerNetState {
    int commandTime;
    int pm_type;
    int bobCycle;
    int pm_flags;
    int pm_time;
    int pm_runtime;
    vec3_t origin;
    vec3_t velocity;
    int gravity;
    int speed;
    int delta_angles[3];
    int groundEntityNum;
    int notSent1[2];
    int feetfalling;
    int notSent2[18];
    int clientNum;
    vec3_t viewangles;
    int viewheight;
    int stats[MAX_PLAYER_ARRAY];            // PS_STATS
    int items[MAX_PLAYER_ARRAY];            // PS_ITEMS
    int inventory[MAX_PLAYER_ARRAY];        // PS_INVENTORY
    int ammo[MAX_PLAYER_ARRAY];             // PS_AMMO
    int ammo_amount[MAX_PLAYER_ARRAY];      // PS_AMMO_AMOUNT
    int max_ammo_amount[MAX_PLAYER_ARRAY];  // PS_MAX_AMMO_AMOUNT
    int current_music_mood;
    int fallback_music_mood;
    float music_volume;
    float music_volume_fade_time;
    int reverb_type;
    float reverb_level;
    vec4_t blend;
    float fov;
    vec3_t camera_origin;
    vec3_t camera_angles;
    float camera_time;
    vec3_t camera_offset;
    vec3_t damage_angles;
    int camera_flags;
    int ping;  // not sent: the server writes the client's ping here
};

static_assert(sizeof(PlayerNetState) == 1048);
static_assert(offsetof(PlayerNetState, origin) == 24);
static_assert(offsetof(PlayerNetState, velocity) == 36);
static_assert(offsetof(PlayerNetState, gravity) == 48);
static_assert(offsetof(PlayerNetState, delta_angles) == 56);
static_assert(offsetof(PlayerNetState, groundEntityNum) == 68);
static_assert(offsetof(PlayerNetState, feetfalling) == 80);
static_assert(offsetof(PlayerNetState, clientNum) == 156);
static_assert(offsetof(PlayerNetState, viewangles) == 160);
static_assert(offsetof(PlayerNetState, viewheight) == 172);
static_assert(offsetof(PlayerNetState, stats) == 176);
static_assert(offsetof(PlayerNetState, max_ammo_amount) == 816);
static_assert(offsetof(PlayerNetState, current_music_mood) == 944);
static_assert(offsetof(PlayerNetState, music_volume) == 952);
static_assert(offsetof(PlayerNetState, reverb_type) == 960);
static_assert(offsetof(PlayerNetState, reverb_level) == 964);
static_assert(offsetof(PlayerNetState, blend) == 968);
static_assert(offsetof(PlayerNetState, fov) == 984);
static_assert(offsetof(PlayerNetState, camera_origin) == 988);
static_assert(offsetof(PlayerNetState, camera_angles) == 1000);
static_assert(offsetof(PlayerNetState, camera_time) == 1012);
static_assert(offsetof(PlayerNetState, camera_offset) == 1016);
static_assert(offsetof(PlayerNetState, damage_angles) == 1028);
static_assert(offsetof(PlayerNetState, camera_flags) == 1040);
static_assert(offsetof(PlayerNetState, ping) == 1044);

struct MoveCommand {
    int32_t time;  // the server time the command belongs to
    byte notSent0;
    byte buttonBits;  // one bit per input button
    byte moveFlags;
    byte notSent1;
    int16_t aimAngles[3];  // angle * 65536 / 360
    int8_t moveForward;
    int8_t moveRight;
    int8_t moveUp;
    byte unused[3];
};

static_assert(sizeof(MoveCommand) == 20);
static_assert(offsetof(MoveCommand, time) == 0);
static_assert(offsetof(MoveCommand, buttonBits) == 5);
static_assert(offsetof(MoveCommand, moveFlags) == 6);
static_assert(offsetof(MoveCommand, aimAngles) == 8);
static_assert(offsetof(MoveCommand, moveForward) == 14);
static_assert(offsetof(MoveCommand, moveRight) == 15);
static_assert(offsetof(MoveCommand, moveUp) == 16);

struct SnapSound {
    vec3_t origin;
    int entityNum;
    int channel;
    int soundIndex;
    float volume;   // -1: the sound's default
    float minDist;  // -1: the sound's default
    int stop;       // bool
};
static_assert(sizeof(SnapSound) == 36);

// The stand-in client-game module: its entry point, level start, the per-frame work and the
// test aids.
//
// At init it copies the imports and the game state, loads the level's collision map and world,
// registers the models and sounds the configuration strings name and starts the level's
// soundtrack in the normal mood. Each frame it takes every new snapshot, runs the server's
// commands ("print" and "chat" are shown, "cs" re-reads the game state), puts every entity with a model in
// the scene with its TIKI animation advancing, renders the view from the player state, plays the
// loops and snapshot sounds. It draws no HUD of its own: the game UI's health HUD shows the
// health stat, once.
// Other players carry no model of their own: each is drawn as the demo actor, walking while it
// moves faster than a stroll and idle otherwise, its speed taken from its snapshot positions.
//
// Test aids: the command "cg_mood <mood>" sets the music mood, "cg_entities" prints the current
// snapshot's entities (number, model, origin; for another player also the animation it is drawn
// with), and the variable cg_logsnapshots prints a line per
// snapshot (message number, server time, entity count, checksum of the states). A build with
// OXIL_CGAME_TEST_DROP asks for a snapshot that does not exist yet while cg_testdrop is set,
// which the client answers with a drop error raised through the module's frame.
#include "abi/cl_cgame_api.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cgame {
namespace {

constexpr int MAX_MODELS = 384;
constexpr int MAX_SOUNDS = 256;
constexpr int MOOD_NORMAL = 1;
constexpr const char *PLAYER_MODEL = "models/demo/actor.tik";  // what other players are drawn as
constexpr float WALK_SPEED = 40.0f;  // units per second; a player moving slower stands idle
constexpr int SNAPSHOTS_KEPT = 32;   // the client keeps the newest 32 snapshots

constexpr const char *MOOD_NAMES[] = {"none", "normal", "action", "suspense", "mystery", "success",
                                      "failure", "surprise", "special", "aux1", "aux2", "aux3",
                                      "aux4", "aux5", "aux6", "aux7"};

ClientGameImports gi;
ClientGameExports ge;
GameState gameState;
GLDriverInfo driver;
ClientGameSnapshot snap;  // the newest snapshot taken
bool haveSnap = false;
int lastSnapshot = 0;
int lastServerCommand = 0;
int models[MAX_MODELS];
int tikis[MAX_MODELS];
int sounds[MAX_SOUNDS];
int whiteShader = 0;
ConsoleVar *logSnapshots = nullptr;
ConsoleVar *testDrop = nullptr;
float lastOrigins[MAX_GENTITIES][3];

// Snapshot and server command numbers are the server's (or a demo's) and step round the int
// range: the next number after INT_MAX is INT_MIN, and `to` lies after `from` when it is fewer than
// 2^31 steps on.
int NextNumber(int n) { return static_cast<int>(static_cast<uint32_t>(n) + 1u); }
int StepsAfter(int from, int to) {
    return static_cast<int>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// Other players: how many client slots the server has, the model they are drawn with, and each
// slot's last snapshot position and time, from which its speed follows.
struct PlayerTrack {
    bool seen;
    float origin[3];
    int time;
    float speed;
};
int maxClients = 0;
int playerModel = 0;
int playerTiki = -1;
int idleAnim = 0, walkAnim = 0;
PlayerTrack tracks[MAX_GENTITIES];

const char *ConfigString(int index) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        return "";
    return gameState.stringData + gameState.stringOffsets[index];
}

// The value of a key in an info string ("\key\value\key\value").
void InfoValue(const char *info, const char *key, char *out, int size) {
    out[0] = 0;
    const char *p = info;
    char k[256], v[256];
    while (*p == '\\') {
        ++p;
        int n = 0;
        while (*p && *p != '\\' && n < 255)
            k[n++] = *p++;
        k[n] = 0;
        if (*p != '\\')
            return;
        ++p;
        n = 0;
        while (*p && *p != '\\' && n < 255)
            v[n++] = *p++;
        v[n] = 0;
        if (std::strcmp(k, key) == 0) {
            int i = 0;
            for (; v[i] && i < size - 1; ++i)
                out[i] = v[i];
            out[i] = 0;
            return;
        }
    }
}

void AnglesToAxis(const float *angles, float axis[3][3]) {
    const float d = static_cast<float>(M_PI / 180.0);
    float sy = std::sin(angles[1] * d), cy = std::cos(angles[1] * d);
    float sp = std::sin(angles[0] * d), cp = std::cos(angles[0] * d);
    float sr = std::sin(angles[2] * d), cr = std::cos(angles[2] * d);
    axis[0][0] = cp * cy;
    axis[0][1] = cp * sy;
    axis[0][2] = -sp;
    // The second axis points left (the negated right vector), as the renderer's views expect.
    axis[1][0] = sr * sp * cy - cr * sy;
    axis[1][1] = sr * sp * sy + cr * cy;
    axis[1][2] = sr * cp;
    axis[2][0] = cr * sp * cy + -sr * -sy;
    axis[2][1] = cr * sp * sy + -sr * cy;
    axis[2][2] = cr * cp;
}

uint32_t Checksum(const ClientGameSnapshot &s) {
    uint32_t h = 2166136261u;
    auto mix = [&](const void *data, size_t length) {
        const uint8_t *b = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < length; ++i)
            h = (h ^ b[i]) * 16777619u;
    };
    mix(&s.ps, sizeof(s.ps));
    mix(s.entities, sizeof(EntityNetState) * static_cast<size_t>(s.numEntities));
    return h;
}

void RegisterMedia() {
    std::memset(models, 0, sizeof(models));
    std::memset(tikis, -1, sizeof(tikis));
    for (int i = 1; i < MAX_MODELS; ++i) {
        const char *name = ConfigString(CFG_CLIENT_MODELS + i);
        if (!name[0])
            continue;
        // Inline models ("*1": the world's brush models, doors) are drawn as entities too, from
        // the world map loaded above; they carry no TIKI.
        models[i] = gi.RE_RegisterModel(name);
        if (name[0] != '*')
            tikis[i] = gi.RE_GetModelTiki(models[i]);
    }
    std::memset(sounds, 0, sizeof(sounds));
    for (int i = 1; i < MAX_SOUNDS; ++i) {
        const char *name = ConfigString(CFG_CLIENT_SOUNDS + i);
        if (name[0])
            sounds[i] = gi.S_RegisterSfx(name);
    }
    whiteShader = gi.RE_RegisterShaderUnmipped("gfx/hud/bar");
}

void ReadMaxClients() {
    char value[16];
    InfoValue(ConfigString(0), "sv_maxclients", value, sizeof(value));
    maxClients = std::atoi(value);
    if (maxClients < 0 || maxClients > MAX_GENTITIES)
        maxClients = 0;
}

void RegisterPlayerModel() {
    playerModel = gi.RE_RegisterModel(PLAYER_MODEL);
    playerTiki = playerModel ? gi.RE_GetModelTiki(playerModel) : -1;
    idleAnim = walkAnim = 0;
    if (playerTiki >= 0) {
        int idle = gi.TIKI_Anim_IndexOfName(playerTiki, "idle");
        int walk = gi.TIKI_Anim_IndexOfName(playerTiki, "walk");
        idleAnim = idle >= 0 ? idle : 0;
        walkAnim = walk >= 0 ? walk : idleAnim;
    }
}

// Entities of the client slots without a model of their own are players.
bool IsOtherPlayer(const EntityNetState &e) {
    return e.number >= 0 && e.number < maxClients && e.modelindex == 0 && e.number != snap.ps.clientNum;
}

void TrackPlayers() {
    for (int i = 0; i < snap.numEntities; ++i) {
        const EntityNetState &e = snap.entities[i];
        if (!IsOtherPlayer(e))
            continue;
        PlayerTrack &t = tracks[e.number];
        // Server times are the server's: their difference is taken wide.
        long long elapsed = static_cast<long long>(snap.serverTime) - t.time;
        if (t.seen && elapsed > 0) {
            float dx = e.origin[0] - t.origin[0], dy = e.origin[1] - t.origin[1];
            t.speed = std::sqrt(dx * dx + dy * dy) * 1000.0f / static_cast<float>(elapsed);
        } else if (!t.seen) {
            t.speed = 0;
        }
        t.seen = true;
        std::memcpy(t.origin, e.origin, sizeof(t.origin));
        t.time = snap.serverTime;
    }
}

int PlayerAnim(const EntityNetState &e) {
    return tracks[e.number].speed > WALK_SPEED ? walkAnim : idleAnim;
}

void Init(const ClientGameImports *imports, int serverMessageNum, int serverCommandSequence) {
    gi = *imports;
    lastSnapshot = serverMessageNum;
    lastServerCommand = serverCommandSequence;
    haveSnap = false;
    std::memset(lastOrigins, 0, sizeof(lastOrigins));
    std::memset(tracks, 0, sizeof(tracks));
    gi.CopyGameState(&gameState);
    ReadMaxClients();
    gi.CopyDriverInfo(&driver);
    logSnapshots = gi.CvarGet("cg_logsnapshots", "0", 0);
    testDrop = gi.CvarGet("cg_testdrop", "0", 0);
    gi.AddCommand("cg_mood");
    gi.AddCommand("cg_entities");

    char map[64];
    InfoValue(ConfigString(0), "mapname", map, sizeof(map));
    // "mapname" is the text that started the level; what follows a '$' is not part of the file.
    if (char *dollar = std::strchr(map, '$'))
        *dollar = 0;
    char path[128];
    std::snprintf(path, sizeof(path), "maps/%s.bsp", map);
    gi.LoadCollisionMap(path);
    gi.RefreshLoadingScreen();
    gi.RE_LoadWorldMap(path);
    gi.RefreshLoadingScreen();
    RegisterMedia();
    RegisterPlayerModel();
    std::snprintf(path, sizeof(path), "music/%s", map);
    gi.MUSIC_SetSoundtrack(path);
    gi.MUSIC_SetMood(MOOD_NORMAL, MOOD_NORMAL);
}

void Shutdown() { haveSnap = false; }

void ServerCommands(int upTo) {
    while (StepsAfter(lastServerCommand, upTo) > 0) {
        lastServerCommand = NextNumber(lastServerCommand);
        if (!gi.GetServerCommand(lastServerCommand))
            continue;
        const char *cmd = gi.ArgAt(0);
        if (std::strcmp(cmd, "print") == 0 || std::strcmp(cmd, "chat") == 0) {
            gi.Print("%s", gi.ArgAt(1));
        } else if (std::strcmp(cmd, "cs") == 0) {
            gi.CopyGameState(&gameState);
            ReadMaxClients();
        }
    }
}

void TakeSnapshots() {
    int latest = 0, serverTime = 0;
    gi.LatestSnapshotNumber(&latest, &serverTime);
#ifdef OXIL_CGAME_TEST_DROP
    if (testDrop->integer) {
        gi.CvarSetForced("cg_testdrop", "0");
        gi.GetSnapshot(NextNumber(latest), &snap);  // not received yet: the client drops the connection
    }
#endif
    // Snapshots older than the client keeps are not asked for: a number that jumped far on (a
    // demo's) would take billions of calls.
    if (StepsAfter(lastSnapshot, latest) > SNAPSHOTS_KEPT)
        lastSnapshot = static_cast<int>(static_cast<uint32_t>(latest) - SNAPSHOTS_KEPT);
    while (StepsAfter(lastSnapshot, latest) > 0) {
        lastSnapshot = NextNumber(lastSnapshot);
        if (!gi.GetSnapshot(lastSnapshot, &snap))
            continue;
        haveSnap = true;
        if (logSnapshots->integer)
            gi.Print("cg snapshot %i time %i entities %i checksum %08x\n", lastSnapshot, snap.serverTime,
                     snap.numEntities, Checksum(snap));
        ServerCommands(snap.serverCommandSequence);
        TrackPlayers();
        for (int i = 0; i < snap.numSounds; ++i) {
            const SnapSound &s = snap.sounds[i];
            if (s.stop)
                gi.S_StopEntitySound(s.entityNum, s.channel);
            else if (s.soundIndex > 0 && s.soundIndex < MAX_SOUNDS)
                gi.S_StartSound(s.origin, s.entityNum, s.channel, sounds[s.soundIndex], s.volume, s.minDist);
        }
    }
}

// Puts one entity in the scene with a model; a TIKI model's animation runs on the client's
// clock, looping over its frames.
void AddModel(const EntityNetState &e, int model, int tiki, int anim, int serverTime) {
    RefEntity re{};
    re.reType = 0;
    re.hModel = model;
    re.entityNumber = e.number;
    std::memcpy(re.origin, e.origin, sizeof(re.origin));
    std::memcpy(re.oldorigin, e.origin, sizeof(re.oldorigin));
    AnglesToAxis(e.angles, re.axis);
    re.scale = e.scale > 0 ? e.scale : 1.0f;
    re.crossblendLerp = -1.0f;
    re.torsoCrossblendLerp = -1.0f;
    for (int b = 0; b < 5; ++b)
        re.boneControllerBones[b] = -1;
    if (tiki >= 0) {
        int frames = gi.TIKI_Anim_NumFrames(tiki, anim);
        float length = gi.TIKI_Anim_Time(tiki, anim);
        int frame = 0;
        if (frames > 0 && length > 0) {
            float t = std::fmod(serverTime * 0.001f, length);
            frame = static_cast<int>(t / length * frames) % frames;
        }
        re.anim = re.oldAnim = anim;
        re.frame = static_cast<int16_t>(frame);
        re.oldFrame = static_cast<int16_t>(frame > 0 ? frame - 1 : 0);
        re.hasLegsAnim = 1;
    }
    gi.RE_AddRefEntityToScene(&re);
}

void AddEntities(int serverTime) {
    gi.RE_ResetScene();
    for (int i = 0; i < snap.numEntities; ++i) {
        const EntityNetState &e = snap.entities[i];
        if (IsOtherPlayer(e)) {
            if (playerModel)
                AddModel(e, playerModel, playerTiki, PlayerAnim(e), serverTime);
            continue;
        }
        if (e.modelindex <= 0 || e.modelindex >= MAX_MODELS || !models[e.modelindex])
            continue;
        if (e.number == snap.ps.clientNum)
            continue;  // the viewer's own body stays out of its view
        AddModel(e, models[e.modelindex], tikis[e.modelindex], e.anim, serverTime);
    }
}

void RenderTheView(int serverTime) {
    RefViewDef view{};
    view.width = driver.width;
    view.height = driver.height;
    view.fovX = snap.ps.fov > 0 ? snap.ps.fov : 80.0f;
    float aspect = driver.height > 0 ? static_cast<float>(driver.width) / driver.height : 4.0f / 3.0f;
    float x = std::tan(view.fovX * static_cast<float>(M_PI / 360.0));
    view.fovY = std::atan(x / aspect) * static_cast<float>(360.0 / M_PI);
    std::memcpy(view.viewOrigin, snap.ps.origin, sizeof(view.viewOrigin));
    view.viewOrigin[2] += snap.ps.viewheight;
    AnglesToAxis(snap.ps.viewangles, view.viewAxis);
    view.time = serverTime;
    std::memcpy(view.areaMask, snap.areamask, sizeof(view.areaMask));
    gi.RE_RenderScene(&view);
}

void Sounds() {
    gi.S_ResetLoopingSounds();
    const float zero[3] = {0, 0, 0};
    for (int i = 0; i < snap.numEntities; ++i) {
        const EntityNetState &e = snap.entities[i];
        if (e.loopSound > 0 && e.loopSound < MAX_SOUNDS && sounds[e.loopSound])
            gi.S_AddLoopingSound(e.origin, zero, sounds[e.loopSound], e.loopSoundVolume > 0 ? e.loopSoundVolume : -1.0f,
                                 e.loopSoundMinDist > 0 ? e.loopSoundMinDist : -1.0f);
    }
    for (int i = 0; i < snap.numEntities; ++i) {
        const EntityNetState &e = snap.entities[i];
        float *last = lastOrigins[e.number & (MAX_GENTITIES - 1)];
        if (std::memcmp(last, e.origin, sizeof(e.origin)) != 0) {
            std::memcpy(last, e.origin, sizeof(e.origin));
            gi.S_UpdateEntityPosition(e.number, e.origin, zero, 0);
        }
    }
    float axis[3][3];
    AnglesToAxis(snap.ps.viewangles, axis);
    float origin[3] = {snap.ps.origin[0], snap.ps.origin[1], snap.ps.origin[2] + snap.ps.viewheight};
    gi.S_SetListener(snap.ps.clientNum, origin, &axis[0][0]);
}

void DrawActiveFrame(int serverTime, int, int) {
    TakeSnapshots();
    if (!haveSnap)
        return;
    AddEntities(serverTime);
    RenderTheView(serverTime);
    Sounds();
}

// The HUD is the game UI's (its health HUD reads the same stat): a second health bar here would
// show the health twice.
void Draw2D() {}

int ConsoleCommand() {
    const char *cmd = gi.ArgAt(0);
    if (std::strcmp(cmd, "cg_mood") == 0) {
        if (gi.ArgCount() < 2) {
            gi.Print("usage: cg_mood <mood>\n");
            return 1;
        }
        for (int i = 0; i < static_cast<int>(sizeof(MOOD_NAMES) / sizeof(MOOD_NAMES[0])); ++i)
            if (std::strcmp(gi.ArgAt(1), MOOD_NAMES[i]) == 0) {
                gi.MUSIC_SetMood(i, MOOD_NORMAL);
                return 1;
            }
        gi.Print("cg_mood: unknown mood %s\n", gi.ArgAt(1));
        return 1;
    }
    if (std::strcmp(cmd, "cg_entities") == 0) {
        for (int i = 0; i < snap.numEntities; ++i) {
            const EntityNetState &e = snap.entities[i];
            const char *model = e.modelindex > 0 && e.modelindex < MAX_MODELS ? ConfigString(CFG_CLIENT_MODELS + e.modelindex) : "";
            char drawnAs[128] = "";
            if (IsOtherPlayer(e) && playerModel)
                std::snprintf(drawnAs, sizeof(drawnAs), " player %s %s", PLAYER_MODEL,
                              tracks[e.number].speed > WALK_SPEED ? "walk" : "idle");
            gi.Print("entity %i model '%s' origin %.0f %.0f %.0f%s\n", e.number, model, e.origin[0], e.origin[1],
                     e.origin[2], drawnAs);
        }
        return 1;
    }
    return 0;
}

void VideoModeChanged() { gi.CopyDriverInfo(&driver); }

}  // namespace
}  // namespace cgame

using namespace cgame;

extern "C" __attribute__((visibility("default"))) ClientGameExports *GetCGameAPI() {
    ge.Init = Init;
    ge.Shutdown = Shutdown;
    ge.DrawActiveFrame = DrawActiveFrame;
    ge.ConsoleCommand = ConsoleCommand;
    ge.VideoModeChanged = VideoModeChanged;
    ge.Draw2D = Draw2D;
    return &ge;
}

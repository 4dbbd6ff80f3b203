// The Miles back end: 32 three-dimensional sample channels for positioned, local and looping
// sounds, 64 looping-sound records merged per sound, 4 dialog streams for mp3 sounds, the test
// stream of "playmp3", the master fade, pausing, reverb and obstruction.
#include "sound/miles/miles_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/files/files.h"
#include "core/console/zone.h"
#include "core/text/msec_clock.h"
#include "sound/snd_host.h"
#include "sound/snd_public.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

MilesBackend miles;

namespace {

// Effect volumes of the software and dolby providers by room type.
constexpr float kEffectVolumes[MAX_ROOM_TYPE + 1] = {
    0.5f,  0.25f, 0.417f, 0.653f, 0.208f, 0.5f,   0.403f, 0.5f,  0.5f,
    0.361f, 0.5f, 0.153f, 0.361f, 0.444f, 0.25f,  0.111f, 0.111f, 0.194f,
    1.0f,  0.097f, 0.208f, 0.652f, 1.0f,  0.875f, 0.139f, 0.486f,
};

// World to library axes (game units): (-x, z, -y).
void ToMiles(const float *world, float *out) {
    out[0] = -world[0];
    out[1] = world[2];
    out[2] = -world[1];
}
void FromMiles(const float *m, float *world) {
    world[0] = -m[0];
    world[1] = -m[2];
    world[2] = m[1];
}
float Scaled(float v) { return static_cast<float>(v * MILES_UNIT_SCALE); }
float Length(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float Distance(const float *a, const float *b) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Length(d);
}

void SetPosition(Mss3DObject *o, const float *p) {
    mss.AIL_set_3D_position(o, Scaled(p[0]), Scaled(p[1]), Scaled(p[2]));
}
void SetVelocity(Mss3DObject *o, const float *v) {
    mss.AIL_set_3D_velocity_vector(o, Scaled(v[0]), Scaled(v[1]), Scaled(v[2]));
}

// A unit vector perpendicular to v.
void Perpendicular(const float *v, float *out) {
    float ref[3] = {0, 1, 0};
    if (std::fabs(v[1]) > std::fabs(v[0]) && std::fabs(v[1]) > std::fabs(v[2]))
        ref[0] = 1, ref[1] = 0;
    float c[3] = {v[1] * ref[2] - v[2] * ref[1], v[2] * ref[0] - v[0] * ref[2], v[0] * ref[1] - v[1] * ref[0]};
    float l = Length(c);
    for (int i = 0; i < 3; i++)
        out[i] = l > 0 ? c[i] / l : ref[i];
}

bool SamplePlaying(const milessample_t &ch) {
    return ch.sample && mss.AIL_3D_sample_status(ch.sample) == MSS_STATUS_PLAYING;
}
bool DialogPlaying(const dialogstream_t &d) {
    if (!d.sample)
        return false;
    int status = mss.AIL_sample_status(d.sample);
    return status == 4 || status == 16;
}

void EndSample(milessample_t &ch) {
    if (ch.sample)
        mss.AIL_end_3D_sample(ch.sample);
}

// Listener vectors from the nine axis floats (rows forward, left, up), in library axes. The
// client-game module hands the axis as Angles_ToAxis gives it, rows forward, left, up, and the
// software mixer reads elements 3 to 5 as the side vector: read as columns instead, a listener
// turned 90 degrees would face backwards and hear a sound on its left from the right.
struct ListenerVectors {
    float face[3];
    float up[3];
    float side[3];
};
ListenerVectors ListenerFromAxis(const float *axis) {
    ListenerVectors v;
    ToMiles(axis + 0, v.face);
    ToMiles(axis + 3, v.side);
    ToMiles(axis + 6, v.up);
    return v;
}
float listenerFace[3] = {-1, 0, 0};

bool ShowSounds() { return s_show_sounds && s_show_sounds->integer > 0; }

}  // namespace

int S_MILES_Volume127(float volume) {
    if (!(volume > 0))
        return 0;
    int v = static_cast<int>(volume * 127);
    return v > 127 ? 127 : v;
}

float S_MasterVolume() {
    float v = S_FrontEndVars().volume->value;
    if (miles.fadeActive)
        v *= miles.fadeFactor;
    return v;
}

void S_StartMasterFade(float duration) {
    if (duration != 0 && std::isfinite(duration) && duration > 0) {
        miles.fadeActive = 1;
        miles.fadeFactor = 1.0f;
        miles.fadeStart = soundHostSeam.RealTime();
        // A duration from a server command can be any float: it is held at the clock's range.
        int span = duration >= float(INT_MAX) ? INT_MAX : static_cast<int>(duration);
        miles.fadeEnd = Msec_Add(miles.fadeStart, span);
    } else {
        miles.fadeActive = 0;
        miles.fadeFactor = 1.0f;
    }
}

void S_InstallMilesBackend() {
    S_SetBackend({S_MILES_SetReverb, S_MILES_StartSample, S_MILES_SetListener, S_MILES_ClearLoops,
                  S_MILES_StopAll, S_MILES_AddLoop, S_MILES_Frame, S_MILES_StopEntitySound});
}

// [SECTION] starting sounds

int S_MILES_PickChannel(int entnum, int entchannel) {
    if (entchannel < 0)
        Com_RaiseError(SEVERITY_DROP, "S_MILES_PickChannel: entchannel<0");
    int free = -1;
    for (int i = 0; i < MAX_MILES_SAMPLES; i++) {
        milessample_t &ch = miles.samples[i];
        if (entchannel != 0 && ch.entnum == entnum && ch.entchannel == entchannel)
            return i;
        if (free < 0 && !SamplePlaying(ch) && ch.state != MILES_WAITING)
            free = i;
    }
    return free;
}

namespace {

bool UnderMaxNumber(const sfx_t *sfx, const soundinfo_t &info) {
    if (info.maxNumber < 0)
        return true;
    int count = 0;
    for (const milessample_t &ch : miles.samples) {
        if (ch.sfx && !strcmp(ch.sfx->name, sfx->name) && (SamplePlaying(ch) || ch.state == MILES_WAITING))
            count++;
    }
    return count < info.maxNumber;
}

void StartDialog(int entnum, int entchannel, sfx_t *sfx, float volume, float minDist) {
    const soundinfo_t &info = S_SoundInfoOf(sfx);
    if (entchannel == LOCAL_CHANNEL) {
        for (dialogstream_t &d : miles.dialogs) {
            if (d.entchannel == LOCAL_CHANNEL && DialogPlaying(d)) {
                mss.AIL_end_sample(d.sample);
                d.state = MILES_FREE;
            }
        }
    }
    dialogstream_t *stream = nullptr;
    for (dialogstream_t &d : miles.dialogs) {
        if (d.sample && !DialogPlaying(d) && d.state != MILES_WAITING) {
            stream = &d;
            break;
        }
    }
    if (!stream) {
        Com_DevPrint("Could not find a free dialog channel\n");
        return;
    }
    float passed;
    if (entchannel == LOCAL_CHANNEL) {
        passed = S_FrontEndVars().volume->value * info.volume;
        stream->volume = info.volume;
    } else {
        float v = volume < 0 ? info.volume : volume;
        passed = S_MasterVolume() * v;
        stream->volume = v;
    }
    stream->local = info.localSound;
    stream->minDist = minDist < 0 ? info.mindist : minDist;
    mss.AIL_init_sample(stream->sample);
    if (!mss.AIL_set_named_sample_file(stream->sample, ".mp3", sfx->data, sfx->length, 0)) {
        Com_Print("Could not setup dialog file!");
        return;
    }
    stream->sfx = sfx;
    mss.AIL_set_sample_volume(stream->sample, S_MILES_Volume127(passed));
    stream->state = MILES_WAITING;
    stream->entnum = entnum;
    stream->entchannel = entchannel;
    if (entchannel == LOCAL_CHANNEL) {
        mss.AIL_set_sample_pan(stream->sample, 64);
        mss.AIL_start_sample(stream->sample);
        stream->state = MILES_PLAYING;
    }
    if (ShowSounds())
        Com_DevPrint("%d - %s (vol %f)\n", soundHostSeam.ServerTime(), sfx->name, volume);
}

}  // namespace

void S_MILES_StartSample(const float *origin, int entnum, int entchannel, int handle, float volume,
                         float minDist) {
    sfx_t *sfx = S_SfxOfHandle(handle);
    if (!sfx->data)
        return;
    const soundinfo_t &info = S_SoundInfoOf(sfx);
    if (strstr(sfx->name, ".mp3")) {
        StartDialog(entnum, entchannel, sfx, volume, minDist);
        return;
    }
    if (!UnderMaxNumber(sfx, info))
        return;
    int index = S_MILES_PickChannel(entnum, entchannel);
    if (index < 0) {
        Com_DevPrint("Could not find a free channel\n");
        return;
    }
    milessample_t &ch = miles.samples[index];
    if (!ch.sample)
        return;
    ch.entchannel = entchannel;
    if (SamplePlaying(ch))
        mss.AIL_end_3D_sample(ch.sample);
    ch.state = MILES_WAITING;
    ch.sfx = sfx;
    ch.loopingSound = 0;
    ch.loopBlock = 0;
    ch.local = info.localSound;
    ch.nextObstructionTest = 0;
    if (!mss.AIL_set_3D_sample_file(ch.sample, sfx->data, sfx->imageBytes)) {
        Com_DevPrint("Set sample error - %s\n", mss.AIL_last_error());
        ch.state = MILES_FREE;
        return;
    }
    float mind = minDist < 0 ? info.mindist : minDist;
    ch.maxDist = mind * MAX_DIST_FACTOR;
    mss.AIL_set_3D_sample_distances(ch.sample, Scaled(ch.maxDist), Scaled(mind));

    float base = volume < 0 ? info.volume : volume;
    ch.baseVolume = base;
    ch.volume = (entchannel == LOCAL_CHANNEL ? S_FrontEndVars().volume->value : S_MasterVolume()) * base;
    mss.AIL_set_3D_sample_volume(ch.sample, S_MILES_Volume127(ch.volume));
    if (ShowSounds())
        Com_DevPrint("%d - %s (vol %f, mindist %f)\n", soundHostSeam.ServerTime(), sfx->name, ch.volume, mind);

    float zero[3] = {0, 0, 0};
    SetVelocity(ch.sample, zero);
    if (entnum == ENTITY_WORLD_FIXED || entnum == -1) {
        ToMiles(origin, ch.position);
        SetPosition(ch.sample, ch.position);
        ch.fixed = 1;
        ch.entnum = 0;
    } else {
        ch.fixed = 0;
        ch.entnum = entnum;
        if (origin) {
            ToMiles(origin, ch.position);
            float t = static_cast<float>(soundHostSeam.ServerTime() - 1);
            ch.lastEntityTime = t < 0 ? 0 : t;
        } else {
            ch.lastEntityTime = 0;
        }
    }

    mss.AIL_set_3D_sample_offset(ch.sample, 0);
    if (info.loopStart != -1) {
        mss.AIL_set_3D_sample_loop_block(ch.sample, info.loopStart, info.loopEnd);
        mss.AIL_set_3D_sample_loop_count(ch.sample, 0);
        ch.loopBlock = 1;
        if (ShowSounds())
            Com_DevPrint("loopblock - %d to %d\n", info.loopStart, info.loopEnd);
    } else {
        mss.AIL_set_3D_sample_loop_count(ch.sample, 1);
    }

    if (entchannel == LOCAL_CHANNEL) {
        ch.state = MILES_PLAYING;
        mss.AIL_start_3D_sample(ch.sample);
        ch.endTime = soundHostSeam.ServerTime() + static_cast<int>(sfx->duration) + 250;
    }
}

// [SECTION] listener pass

int S_MILES_SeparationVolume(const float *listener, const float *side, const float *position) {
    float d[3] = {position[0] - listener[0], position[1] - listener[1], position[2] - listener[2]};
    float l = Length(d);
    if (l > 0)
        for (float &c : d)
            c /= l;
    float sep = S_FrontEndVars().separation->value;
    float pan = sep - (d[0] * side[0] + d[1] * side[1] + d[2] * side[2]) * (1.0f - sep);
    if (pan < 0)
        pan = 0;
    int v = static_cast<int>(pan * 127);
    return v > 127 ? 127 : v;
}

void S_MILES_ApplySampleEffect(int i) {
    milessample_t &ch = miles.samples[i];
    if (i >= miles.primary.maxSamples || miles.roomType < 0 || miles.roomType > MAX_ROOM_TYPE || !ch.sample)
        return;
    float level = miles.reverbEnabled && miles.primary.reverbCapable ? miles.reverbLevel : 0.0f;
    switch (miles.primary.kind) {
    case PROVIDER_EAX:
        mss.AIL_set_3D_sample_effects_level(ch.sample, -1.0f);
        break;
    case PROVIDER_SOFTWARE:
    case PROVIDER_DOLBY: {
        float v = level * kEffectVolumes[miles.roomType];
        mss.AIL_set_3D_sample_preference(ch.sample, "Effect volume", &v);
        break;
    }
    case PROVIDER_A3D:
        break;
    default:
        mss.AIL_set_3D_sample_effects_level(ch.sample, level);
        break;
    }
}

namespace {

void UpdateLoops();

// Every provider's listener at L, still, facing along the listener's axis.
void PlaceListeners(const float *L, const ListenerVectors &lv) {
    float zero[3] = {0, 0, 0};
    for (milesprovider_t *p : {&miles.primary, &miles.secondary}) {
        if (!p->listener)
            continue;
        SetPosition(p->listener, L);
        SetVelocity(p->listener, zero);
        mss.AIL_set_3D_orientation(p->listener, lv.face[0], lv.face[1], lv.face[2], lv.up[0], lv.up[1], lv.up[2]);
    }
}

// Where a channel is heard from, into P, set on its sample: its fixed origin, the listener for a
// local sound, else its entity's latest origin and velocity (the listener's own place for an
// entity at the listener, and for the listener's own entity with its origin 90 units straight
// below). A looped block whose entity has no newer origin ends instead: returns false.
bool PlaceChannel(milessample_t &ch, const float *L, float *P) {
    if (ch.fixed) {
        for (int k = 0; k < 3; k++)
            P[k] = ch.position[k];
        return true;
    }
    if (ch.local) {
        for (int k = 0; k < 3; k++)
            P[k] = ch.position[k] = L[k];
        SetPosition(ch.sample, P);
        return true;
    }
    const SoundEntity &e = S_EntityOf(ch.entnum);
    if (e.updateTime > ch.lastEntityTime) {
        ToMiles(e.origin, ch.position);
        ch.lastEntityTime = e.updateTime;
    } else if (ch.loopBlock) {
        EndSample(ch);
        ch.state = MILES_FREE;
        return false;
    }
    for (int k = 0; k < 3; k++)
        P[k] = ch.position[k];
    if (e.atListener)
        for (int k = 0; k < 3; k++)
            P[k] = L[k];
    if (ch.entnum == S_ListenerEntity() && P[0] == L[0] && P[2] == L[2] && L[1] - P[1] > 89.9f &&
        L[1] - P[1] < 90.1f)
        for (int k = 0; k < 3; k++)
            P[k] = L[k];
    SetPosition(ch.sample, P);
    float vel[3], velWorld[3];
    ToMiles(e.velocity, velWorld);
    for (int k = 0; k < 3; k++)
        vel[k] = static_cast<float>(velWorld[k] * MILES_VELOCITY_SCALE);
    SetVelocity(ch.sample, vel);
    return true;
}

// The sample faces the listener (along the listener's own face where the two meet).
void FaceListener(const milessample_t &ch, const float *P, const float *L, const float *listenerAlong) {
    float face[3] = {L[0] - P[0], L[1] - P[1], L[2] - P[2]};
    if (Length(face) == 0)
        for (int k = 0; k < 3; k++)
            face[k] = listenerAlong[k];
    float up[3];
    Perpendicular(face, up);
    mss.AIL_set_3D_orientation(ch.sample, face[0], face[1], face[2], up[0], up[1], up[2]);
}

// Once each whole second of server time, a trace from the sound to the listener: anything but
// the listener's entity in between obstructs the sound by half.
void TestObstruction(milessample_t &ch, const float *P, const float *L, int serverTime) {
    float whole = std::floor(serverTime / 1000.0f);
    if (whole > ch.nextObstructionTest) {
        float from[3], to[3];
        FromMiles(P, from);
        FromMiles(L, to);
        int hit = 0;
        float fraction = soundHostSeam.TracePoint(from, to, &hit);
        if (fraction < 1.0f && hit != S_ListenerEntity())
            mss.AIL_set_3D_sample_obstruction(ch.sample, 0.5f);
        ch.nextObstructionTest = whole + 0.5f;
    }
}

// A waiting channel starts where the listener is within a quarter of its maximum distance, with
// the room's effect (unless this pass gave it already); farther away it is dropped.
void StartWaiting(int i, const float *P, const float *L, bool effectApplied, int serverTime) {
    milessample_t &ch = miles.samples[i];
    if (Distance(P, L) < ch.maxDist * 0.25f) {
        if (!effectApplied)
            S_MILES_ApplySampleEffect(i);
        mss.AIL_start_3D_sample(ch.sample);
        ch.state = MILES_PLAYING;
        ch.endTime = static_cast<int>(ch.sfx->duration) + serverTime + 250;
    } else {
        EndSample(ch);
        ch.state = MILES_FREE;
    }
}

// One channel's pass: a one-shot past its end time ends; a playing or waiting channel (not a
// loop's) follows its source, faces the listener, is traced for obstruction, takes a pending
// room effect and, waiting, starts or is dropped.
void UpdateChannel(int i, const float *L, const ListenerVectors &lv, int serverTime) {
    milessample_t &ch = miles.samples[i];
    if (!ch.sample)
        return;
    bool playing = SamplePlaying(ch);
    if (!ch.loopingSound && !ch.loopBlock && ch.endTime < serverTime && playing) {
        mss.AIL_end_3D_sample(ch.sample);
        ch.state = MILES_FREE;
        return;
    }
    if ((!playing && ch.state != MILES_WAITING) || ch.loopingSound)
        return;
    float P[3];
    if (!PlaceChannel(ch, L, P))
        return;
    FaceListener(ch, P, L, lv.face);
    TestObstruction(ch, P, L, serverTime);
    bool applied = false;
    if (miles.effectsPending) {
        S_MILES_ApplySampleEffect(i);
        applied = true;
    }
    if (ch.state == MILES_WAITING)
        StartWaiting(i, P, L, applied, serverTime);
}

// Each waiting or playing dialog stream is panned and scaled by where its entity is (a local one
// plays centred at full volume); a waiting one starts.
void UpdateDialogs(const float *L, const float *side) {
    for (dialogstream_t &d : miles.dialogs) {
        if (!d.sample || (d.state != MILES_WAITING && d.state != MILES_PLAYING))
            continue;
        float P[3];
        if (d.entnum >= 0 && d.entnum < MAX_SOUND_ENTITIES)
            ToMiles(S_EntityOf(d.entnum).origin, P);
        else
            for (int k = 0; k < 3; k++)
                P[k] = L[k];
        int pan = d.local ? 64 : S_MILES_SeparationVolume(L, side, P);
        float v = S_MasterVolume() * d.volume;
        float dist = Distance(L, P);
        if (!d.local && dist > d.minDist)
            v *= d.minDist / dist;
        mss.AIL_set_sample_pan(d.sample, pan);
        mss.AIL_set_sample_volume(d.sample, S_MILES_Volume127(v));
        if (d.state == MILES_WAITING) {
            mss.AIL_start_sample(d.sample);
            d.state = MILES_PLAYING;
        }
    }
}

}  // namespace

void S_MILES_SetListener(int entnum, const float *origin, const float *axis) {
    if (soundHostSeam.SavingShot())
        return;
    S_SetListenerEntity(entnum);
    float L[3];
    ToMiles(origin, L);
    ListenerVectors lv = ListenerFromAxis(axis);
    for (int i = 0; i < 3; i++)
        listenerFace[i] = lv.face[i];
    PlaceListeners(L, lv);
    int serverTime = soundHostSeam.ServerTime();
    for (int i = 0; i < MAX_MILES_SAMPLES; i++)
        UpdateChannel(i, L, lv, serverTime);
    UpdateDialogs(L, lv.side);
    UpdateLoops();
    miles.effectsPending = 0;
}

// [SECTION] looping sounds

void S_MILES_ClearLoops() {
    for (milesloop_t &l : miles.loops)
        l.added = 0;
}

void S_MILES_AddLoop(const float *origin, const float *velocity, int handle, float volume, float minDist) {
    sfx_t *sfx = S_SfxOfHandle(handle);
    if (sfx->length == 0)
        return;
    milesloop_t *record = nullptr;
    for (milesloop_t &l : miles.loops) {
        if (l.sfx == sfx && !l.added) {
            record = &l;
            break;
        }
    }
    if (!record) {
        for (milesloop_t &l : miles.loops) {
            if (!l.sfx && !l.added) {
                record = &l;
                record->hasChannel = 0;
                break;
            }
        }
    }
    if (!record) {
        int now = soundHostSeam.RealTime();
        if (Msec_Since(now, miles.tooManyLoopsReportedAt) >= 1000) {
            Com_DevPrint("Too many looping sounds\n");
            miles.tooManyLoopsReportedAt = now;
        }
        return;
    }
    ToMiles(origin, record->position);
    float v[3];
    ToMiles(velocity, v);
    for (int i = 0; i < 3; i++)
        record->velocity[i] = static_cast<float>(v[i] * MILES_VELOCITY_SCALE);
    record->sfx = sfx;
    record->added = 1;
    record->startTime = soundHostSeam.RealTime();
    record->volume = volume;
    record->minDist = minDist;
    record->merge = velocity[0] == 0 && velocity[1] == 0 && velocity[2] == 0;
    if (record->merge) {
        for (milesloop_t &l : miles.loops) {
            if (!l.added || l.sfx != sfx)
                continue;
            record->startTime = l.startTime;
            if (l.hasChannel) {
                record->hasChannel = 1;
                record->channel = l.channel;
            }
        }
    }
}

namespace {

void DropLoopChannel(milesloop_t &l) {
    if (l.merge) {
        for (milesloop_t &o : miles.loops)
            if (o.sfx == l.sfx)
                o.hasChannel = 0;
    } else {
        l.hasChannel = 0;
    }
}

// Marks every record of the loop's sound (merged) or the record alone as on the channel.
void GiveLoopChannel(milesloop_t &l, int index) {
    if (l.merge) {
        for (milesloop_t &r : miles.loops) {
            if (r.sfx == l.sfx) {
                r.hasChannel = 1;
                r.channel = index;
            }
        }
    } else {
        l.hasChannel = 1;
        l.channel = index;
    }
}

// The listener's position in library axes and game units.
void LoopListener(float *L) {
    L[0] = L[1] = L[2] = 0;
    if (miles.primary.listener) {
        mss.AIL_3D_position(miles.primary.listener, &L[0], &L[1], &L[2]);
        for (int k = 0; k < 3; k++)
            L[k] *= MILES_UNITS;
    }
}

// A loop's distances and volume, from the call or else from the sound's parameters.
struct LoopRange {
    float mind;
    float maxd;
    float volume;
};
LoopRange RangeOf(const milesloop_t &l, const soundinfo_t &info) {
    LoopRange range;
    range.mind = l.minDist == -1.0f ? info.mindist : l.minDist;
    range.maxd = MAX_DIST_FACTOR * range.mind;
    range.volume = S_LoopVolumeScale() * (l.volume == -1.0f ? info.volume : l.volume);
    return range;
}

// The volume at which a record is heard: full within the minimum distance, falling as min / d
// up to the maximum distance, silent beyond it. Keeps the record's offset from the listener.
float Audible(milesloop_t &r, const float *L, const LoopRange &range) {
    for (int k = 0; k < 3; k++)
        r.offset[k] = r.position[k] - L[k];
    float d = Length(r.offset);
    if (d <= range.mind)
        r.audibleVolume = range.volume;
    else if (d < range.maxd)
        r.audibleVolume = range.volume * range.mind / d;
    else
        r.audibleVolume = 0;
    return r.audibleVolume;
}

// The loop's heard volume: a merged loop sums the records of its sound (marking them handled),
// held to maxFactor times the loudest where the sound's parameters give one.
float LoopAudibility(milesloop_t &l, const float *L, const LoopRange &range, const soundinfo_t &info) {
    float sum = 0, loudest = 0;
    if (l.merge) {
        for (milesloop_t &r : miles.loops) {
            if (r.sfx != l.sfx)
                continue;
            float a = Audible(r, L, range);
            r.handled = 1;
            sum += a;
            loudest = std::max(loudest, a);
        }
    } else {
        sum = loudest = Audible(l, L, range);
        l.handled = 1;
    }
    if (info.maxFactor >= 1.0f && sum > info.maxFactor * loudest)
        sum = info.maxFactor * loudest;
    return sum;
}

// Where the loop's channel plays and how loud. A merged loop plays half its minimum distance
// from the listener, towards its records weighted by their volumes.
void PlaceLoop(const milesloop_t &l, const float *L, float sum, const LoopRange &range, float *pos, float &volume) {
    if (!l.merge) {
        for (int k = 0; k < 3; k++)
            pos[k] = l.position[k];
        volume = S_MasterVolume();
        return;
    }
    float dir[3] = {0, 0, 0};
    for (const milesloop_t &r : miles.loops) {
        if (r.sfx != l.sfx)
            continue;
        float n = Length(r.offset);
        if (n <= 0)
            continue;
        for (int k = 0; k < 3; k++)
            dir[k] += r.offset[k] / n * r.audibleVolume / sum;
    }
    float n = Length(dir);
    for (int k = 0; k < 3; k++)
        pos[k] = L[k] + (n > 0 ? dir[k] / n : 0) * range.mind * 0.5f;
    volume = S_MasterVolume() * std::min(sum, 1.0f);
}

// Where a loop starting now is in its sound: bytes of the sound's own data, at its own rate,
// since the loop was first added.
unsigned LoopPhase(const milesloop_t &l) {
    int samples = l.sfx->length;
    if (!(samples > 0 && l.sfx->duration > 0))
        return 0;
    double rate = samples * 1000.0 / l.sfx->duration;
    long long elapsed = Msec_Diff(soundHostSeam.RealTime(), l.startTime);
    if (elapsed < 0)
        elapsed = 0;
    long long phase = static_cast<long long>(elapsed * rate / 1000.0) % samples;
    return static_cast<unsigned>(phase * l.sfx->width);
}

enum class LoopStart { Started, NoChannel, SetFailed };

// Starts the loop on a free channel at its phase, looping endlessly.
LoopStart StartLoopChannel(milesloop_t &l, const float *L, const float *pos, float volume, const LoopRange &range) {
    if (ShowSounds())
        Com_DevPrint("%d - started loop - %s\n", soundHostSeam.ServerTime(), l.sfx->name);
    int index = S_MILES_PickChannel(0, 0);
    if (index < 0 || !miles.samples[index].sample) {
        Com_DevPrint("Could not find a free channel\n");
        return LoopStart::NoChannel;
    }
    milessample_t &ch = miles.samples[index];
    ch.entnum = 0;
    ch.entchannel = 0;
    if (SamplePlaying(ch))
        mss.AIL_end_3D_sample(ch.sample);
    if (!mss.AIL_set_3D_sample_file(ch.sample, l.sfx->data, l.sfx->imageBytes)) {
        Com_DevPrint("Set sample error - %s\n", mss.AIL_last_error());
        return LoopStart::SetFailed;
    }
    mss.AIL_set_3D_sample_distances(ch.sample, Scaled(range.maxd), Scaled(range.mind));
    SetPosition(ch.sample, pos);
    SetVelocity(ch.sample, l.velocity);
    ch.sfx = l.sfx;
    ch.fixed = 1;
    ch.loopingSound = 1;
    ch.loopBlock = 0;
    ch.state = MILES_PLAYING;
    float face[3] = {L[0] - pos[0], L[1] - pos[1], L[2] - pos[2]};
    mss.AIL_set_3D_orientation(ch.sample, face[0], face[1], face[2], 0, 1, 0);
    mss.AIL_set_3D_sample_offset(ch.sample, LoopPhase(l));
    mss.AIL_set_3D_sample_loop_count(ch.sample, 0);
    ch.volume = volume;
    ch.baseVolume = volume;
    mss.AIL_set_3D_sample_volume(ch.sample, S_MILES_Volume127(volume));
    mss.AIL_start_3D_sample(ch.sample);
    S_MILES_ApplySampleEffect(index);
    GiveLoopChannel(l, index);
    return LoopStart::Started;
}

// Moves the loop's playing channel and sets its volume; a channel taken by another sound is
// given up.
void UpdateLoopChannel(milesloop_t &l, const float *pos, float volume, const LoopRange &range) {
    milessample_t &ch = miles.samples[l.channel];
    if (ch.sfx != l.sfx) {
        l.hasChannel = 0;
        return;
    }
    SetPosition(ch.sample, pos);
    ch.volume = volume;
    mss.AIL_set_3D_sample_volume(ch.sample, S_MILES_Volume127(volume));
    if (miles.effectsPending)
        S_MILES_ApplySampleEffect(l.channel);
    mss.AIL_set_3D_sample_distances(ch.sample, Scaled(range.maxd), Scaled(range.mind));
}

// Ends the channel of a loop no longer heard.
void StopLoopChannel(milesloop_t &l) {
    if (ShowSounds())
        Com_DevPrint("%d - stopped loop - %s\n", soundHostSeam.ServerTime(), l.sfx->name);
    milessample_t &ch = miles.samples[l.channel];
    EndSample(ch);
    ch.sfx = nullptr;
    ch.state = MILES_FREE;
    ch.loopingSound = 0;
    DropLoopChannel(l);
}

// Each loop (a merged loop once for all its records): heard, it is started on a channel or its
// channel follows it; unheard, its channel stops. A sound the library refuses ends the pass.
void UpdateLoops() {
    for (milesloop_t &l : miles.loops)
        l.handled = 0;
    float L[3];
    LoopListener(L);
    for (milesloop_t &l : miles.loops) {
        if (!l.sfx || l.handled)
            continue;
        const soundinfo_t &info = S_SoundInfoOf(l.sfx);
        LoopRange range = RangeOf(l, info);
        float sum = LoopAudibility(l, L, range, info);
        if (sum > 0) {
            float pos[3];
            float volume;
            PlaceLoop(l, L, sum, range, pos, volume);
            if (l.hasChannel)
                UpdateLoopChannel(l, pos, volume, range);
            else if (StartLoopChannel(l, L, pos, volume, range) == LoopStart::SetFailed)
                return;
        } else if (l.hasChannel) {
            StopLoopChannel(l);
        }
    }
}

}  // namespace

// [SECTION] the frame

namespace {

void PauseAll() {
    for (milessample_t &ch : miles.samples) {
        if (SamplePlaying(ch)) {
            mss.AIL_stop_3D_sample(ch.sample);
            ch.state = MILES_PAUSED;
        }
    }
    for (dialogstream_t &d : miles.dialogs) {
        if (DialogPlaying(d)) {
            mss.AIL_stop_sample(d.sample);
            d.state = MILES_PAUSED;
        }
    }
    miles.paused = 1;
}

void ResumeAll() {
    for (milessample_t &ch : miles.samples) {
        if (ch.state == MILES_PAUSED && ch.sample) {
            mss.AIL_resume_3D_sample(ch.sample);
            ch.state = MILES_PLAYING;
        }
    }
    for (dialogstream_t &d : miles.dialogs) {
        if (d.state == MILES_PAUSED && d.sample) {
            mss.AIL_resume_sample(d.sample);
            d.state = MILES_PLAYING;
        }
    }
    miles.paused = 0;
}

}  // namespace

void S_MILES_Frame() {
    S_SetLoopVolumeScale(soundHostSeam.SnapshotStat14() ? 0.5f : 1.0f);

    ConsoleVar *paused = Cvar_Lookup("paused");
    int pausedValue = paused ? paused->integer : 0;
    if (pausedValue && !miles.paused)
        PauseAll();
    else if (!pausedValue && miles.paused)
        ResumeAll();

    if (miles.fadeActive) {
        int span = Msec_Diff(miles.fadeEnd, miles.fadeStart);
        float f = span > 0 ? 1.0f - static_cast<float>(Msec_Since(soundHostSeam.RealTime(), miles.fadeStart)) / span
                           : 0.0f;
        miles.fadeFactor = f < 0 ? 0 : f;
        music.volumeDirty = 1;
    }

    if (S_FrontEndVars().volume->modified) {
        S_FrontEndVars().volume->modified = 0;
        music.volumeDirty = 1;
        float master = S_MasterVolume();
        for (milessample_t &ch : miles.samples) {
            if (!ch.sample || !(SamplePlaying(ch) || ch.state == MILES_WAITING))
                continue;
            // A rescale from 0 has nothing to divide by: the volume is set afresh.
            if (miles.previousMasterVolume > 0)
                ch.volume *= master / miles.previousMasterVolume;
            else
                ch.volume = ch.baseVolume * master;
            mss.AIL_set_3D_sample_volume(ch.sample, S_MILES_Volume127(ch.volume));
        }
        miles.previousMasterVolume = master;
    }

    if (s_speaker_type->modified) {
        s_speaker_type->modified = 0;
        mss.AIL_set_3D_speaker_type(miles.primary.provider, s_speaker_type->integer);
        if (miles.secondary.provider)
            mss.AIL_set_3D_speaker_type(miles.secondary.provider, s_speaker_type->integer);
    }
    if (s_reverb->modified) {
        s_reverb->modified = 0;
        miles.reverbEnabled = s_reverb->integer == 1;
    }

    if (s_show_cpu->integer == 1)
        Com_DevPrint("CPU %% = %u\n", static_cast<unsigned>(mss.AIL_digital_CPU_percent(miles.driver)));
    if (s_show_num_active_sounds->integer == 1) {
        int n = 0;
        for (const milessample_t &ch : miles.samples)
            n += SamplePlaying(ch);
        Com_DevPrint("Number of active sounds = %d\n", n);
    }

    MUSIC_Frame();

    for (milesloop_t &l : miles.loops) {
        if (l.added || !l.hasChannel || !l.sfx)
            continue;
        bool othersAdded = false;
        if (l.merge) {
            for (const milesloop_t &o : miles.loops)
                if (&o != &l && o.sfx == l.sfx && o.added)
                    othersAdded = true;
        }
        if (!othersAdded) {
            milessample_t &ch = miles.samples[l.channel];
            if (ch.sfx == l.sfx) {
                if (ShowSounds())
                    Com_DevPrint("%d - stopped loop - %s\n", soundHostSeam.ServerTime(), l.sfx->name);
                EndSample(ch);
                ch.sfx = nullptr;
                ch.state = MILES_FREE;
                ch.loopingSound = 0;
            }
        }
        l.sfx = nullptr;
        l.hasChannel = 0;
    }
}

// [SECTION] reverb, stopping

void S_MILES_SetReverb(int roomType, float level) {
    miles.roomType = roomType;
    miles.reverbLevel = level;
    if (!miles.reverbEnabled || !miles.primary.reverbCapable)
        return;
    miles.effectsPending = 1;
    mss.AIL_set_3D_room_type(miles.primary.provider, roomType);
    if (miles.primary.kind == PROVIDER_EAX) {
        float v = 0;
        mss.AIL_3D_provider_attribute(miles.primary.provider, "EAX effect volume", &v);
        v *= level;
        mss.AIL_set_3D_provider_preference(miles.primary.provider, "EAX effect volume", &v);
    }
}

void S_MILES_StopEntitySound(int entnum, int entchannel) {
    for (milessample_t &ch : miles.samples) {
        if (ch.entnum == entnum && ch.entchannel == entchannel && ch.sample) {
            if (ShowSounds())
                Com_DevPrint("%d - stopped sound - %s\n", soundHostSeam.ServerTime(), ch.sfx ? ch.sfx->name : "");
            mss.AIL_end_3D_sample(ch.sample);
            ch.state = MILES_FREE;
            return;
        }
    }
    for (dialogstream_t &d : miles.dialogs) {
        if (d.entnum == entnum && d.entchannel == entchannel && d.sample) {
            if (ShowSounds())
                Com_DevPrint("%d - stopped dialog\n", soundHostSeam.ServerTime());
            mss.AIL_end_sample(d.sample);
            d.state = MILES_FREE;
            return;
        }
    }
}

void S_MILES_StopAll(int stopMusic) {
    if (!S_IsStarted())
        return;
    for (milesloop_t &l : miles.loops) {
        l.sfx = nullptr;
        l.hasChannel = 0;
        l.added = 0;
    }
    for (milessample_t &ch : miles.samples) {
        EndSample(ch);
        ch.state = MILES_FREE;
    }
    if (stopMusic)
        MUSIC_Reset();
    for (dialogstream_t &d : miles.dialogs) {
        if (d.sample)
            mss.AIL_end_sample(d.sample);
        d.state = MILES_FREE;
    }
}

void S_MILES_ReleaseData(sfx_t *sfx) {
    for (milessample_t &ch : miles.samples) {
        if (ch.sfx != sfx)
            continue;
        EndSample(ch);
        if (ch.sample)
            mss.AIL_set_3D_sample_file(ch.sample, nullptr, 0);
        ch.sfx = nullptr;
        ch.state = MILES_FREE;
        ch.loopingSound = 0;
    }
    for (milesloop_t &l : miles.loops) {
        if (l.sfx == sfx) {
            l.sfx = nullptr;
            l.hasChannel = 0;
            l.added = 0;
        }
    }
    // Streams read their file as they play: a stream of this data is set up afresh, which
    // lets the data go.
    for (dialogstream_t &d : miles.dialogs) {
        if (d.sfx != sfx)
            continue;
        if (d.sample)
            mss.AIL_init_sample(d.sample);
        d.sfx = nullptr;
        d.state = MILES_FREE;
    }
    for (musicstream_t &m : music.streams) {
        if (m.sample && m.song >= 0 && m.song < music.numSongs && music.songs[m.song].sfx == sfx) {
            mss.AIL_init_sample(m.sample);
            m.playing = 0;
        }
    }
    for (soundtracksong_t &song : music.songs)
        if (song.sfx == sfx)
            song.sfx = nullptr;
}

// [SECTION] the test stream

void S_MILES_PlayMp3_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("playmp3 <mp3 file>\n");
        return;
    }
    const char *name = Cmd_ArgAt(1);
    if (miles.testCopy) {
        // Set up afresh, the stream lets go of the copy it reads before the copy is freed.
        if (miles.testStream) {
            mss.AIL_end_sample(miles.testStream);
            mss.AIL_init_sample(miles.testStream);
        }
        Z_Free(miles.testCopy);
        miles.testCopy = nullptr;
        miles.testCopySize = 0;
    }
    void *file = nullptr;
    int length = FS_ReadFile(name, &file, true);
    if (!file || length <= 0 || !miles.testStream) {
        if (file)
            FS_FreeFile(file);
        Com_Print("Could not start mp3 - %s\n", name);
        return;
    }
    miles.testCopy = Z_TagMalloc(length, ZONE_SOUND);
    memcpy(miles.testCopy, file, static_cast<size_t>(length));
    miles.testCopySize = length;
    FS_FreeFile(file);
    mss.AIL_init_sample(miles.testStream);
    if (!mss.AIL_set_named_sample_file(miles.testStream, ".mp3", miles.testCopy, length, 0)) {
        Com_Print("Could not setup mp3 file!");
        return;
    }
    mss.AIL_set_sample_loop_count(miles.testStream, 0);
    mss.AIL_start_sample(miles.testStream);
    Com_Print("Playing mp3 - %s\n", name);
}

void S_MILES_StopMp3_f() {
    if (miles.testCopy && miles.testStream)
        mss.AIL_end_sample(miles.testStream);
}

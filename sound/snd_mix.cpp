// The software mixer back end: channel choice, spatialising, the loop merge pass and the
// per-frame mix into the output buffer, from just ahead of the play cursor.
#include "sound/snd_mix_local.h"

#include "core/console/common.h"
#include "sound/snd_public.h"

#include <cmath>
#include <cstring>

// Mixes the playing sounds into the output buffer through the shared s_channels table, where a
// null sfx marks a free channel. Loops are collected by S_MixAddLoop after S_MixClearLoops, but
// take channels only in S_MixSetListener, which also sets the volumes of running sounds.
// S_MixUpdate then reads the play cursor, stamps new sounds with a start time, retires finished
// ones and paints ahead. A caller therefore sets the listener after adding loops and before
// updating.
mixchannel_t s_channels[MAX_MIX_CHANNELS];
mixloop_t s_loopSounds[MAX_MIX_LOOPS];
int s_numLoopSounds;
vec3_t s_listenerOrigin;
float s_listenerAxis[9];
int s_soundtime;
int s_paintedtime;

namespace {
int loopFrame;   // loop-merge pass number
int oldPosition;
int buffers;

int Clamp255(int v) { return v > 255 ? 255 : v; }
}  // namespace

// Reverb and stopping one entity's sound have no effect with this back end.
void S_InstallMixerBackend() {
    sndBackend.SetReverb = EmptyFunction_Reverb;
    sndBackend.StartSound = S_StartSound;
    sndBackend.SetListener = S_MixSetListener;
    sndBackend.ClearLoops = S_MixClearLoops;
    sndBackend.StopAll = S_MixStopAll;
    sndBackend.AddLoop = S_MixAddLoop;
    sndBackend.Update = S_MixUpdate;
    sndBackend.StopSound = EmptyFunction_IntInt;
}

// Takes over the channel already playing for the same entity and nonzero entchannel, otherwise
// looks for the earliest start. Free channels hold start 0 and pending ones the largest int, so in
// an empty table two sounds started together land in channels 0 and 1.
mixchannel_t *S_PickChannel(int entnum, int entchannel) {
    if (entchannel < 0)
        Com_RaiseError(SEVERITY_DROP, "S_PickChannel: entchannel<0");
    int candidate = 0;
    for (int i = 0; i < MAX_MIX_CHANNELS; i++) {
        mixchannel_t &ch = s_channels[i];
        if (entchannel != 0 && ch.entnum == entnum && ch.entchannel == entchannel) {
            if (s_show && s_show->integer == 1 && ch.sfx)
                Com_Print("overrides %s\n", ch.sfx->name);
            memset(&ch, 0, sizeof ch);
            return &ch;
        }
        if (ch.looping)
            continue;
        if (ch.entnum == s_listenerEntity && entnum != s_listenerEntity && ch.sfx)
            continue;
        if (ch.start < s_channels[candidate].start)
            candidate = i;
    }
    mixchannel_t &ch = s_channels[candidate];
    memset(&ch, 0, sizeof ch);
    return &ch;
}

void S_StartSound(const float *origin, int entnum, int entchannel, int handle, float, float) {
    if (!origin && (entnum < 0 || entnum >= MAX_SOUND_ENTITIES))
        Com_RaiseError(SEVERITY_DROP, "S_StartSound: bad entitynum %i", entnum);
    sfx_t *sfx = &s_knownSfx[handle];
    if (!sfx->data)
        return;
    if (s_show->integer == 1)
        Com_Print("%i : %s\n", s_paintedtime, sfx->name);
    mixchannel_t *ch = S_PickChannel(entnum, entchannel);
    if (origin) {
        for (int i = 0; i < 3; i++)
            ch->origin[i] = origin[i];
        ch->fixed_origin = 1;
    }
    ch->entnum = entnum;
    ch->master_vol = 255;
    ch->entchannel = entchannel;
    ch->sfx = sfx;
    ch->start = MIX_START_PENDING;
    // Full volume holds only until the next S_MixSetListener works it out again from master_vol.
    ch->leftvol = 255;
    ch->rightvol = 255;
}

// Volume is full within 80 units and reaches zero 1250 units further out, at 1330. At 705 units
// the factor is 0.5; with masterVol 255 and separation 0.5 in stereo, a sound straight to the left
// gives left 127 and right 0, one straight ahead 63 on both sides.
void S_MixSpatialize(const float *origin, int masterVol, int *leftOut, int *rightOut) {
    vec3_t v;
    for (int i = 0; i < 3; i++)
        v[i] = origin[i] - s_listenerOrigin[i];
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float dist = length - 80.0f;
    if (dist < 0)
        dist = 0;
    dist *= 0.0008f;
    if (length > 0) {
        for (float &c : v)
            c /= length;
    }
    // Side vector: the listener's left, the second row of its axis.
    const float *side = s_listenerAxis + 3;
    float dot = v[0] * side[0] + v[1] * side[1] + v[2] * side[2];
    float rscale = 1.0f, lscale = 1.0f;
    if (dma.channels != 1) {
        float sep = s_separation->value;
        rscale = sep - dot * (1.0f - sep);
        lscale = sep + dot * (1.0f - sep);
        if (rscale < 0)
            rscale = 0;
        if (lscale < 0)
            lscale = 0;
    }
    int right = static_cast<int>(masterVol * (1.0f - dist) * rscale);
    int left = static_cast<int>(masterVol * (1.0f - dist) * lscale);
    *rightOut = right < 0 ? 0 : right;
    *leftOut = left < 0 ? 0 : left;
}

void S_MixClearLoops() { s_numLoopSounds = 0; }

void S_MixAddLoop(const float *origin, const float *, int handle, float, float) {
    if (s_numLoopSounds >= MAX_MIX_LOOPS)
        return;
    sfx_t *sfx = &s_knownSfx[handle];
    if (sfx->length == 0)
        Com_RaiseError(SEVERITY_DROP, "%s has length 0", sfx->name);
    mixloop_t &loop = s_loopSounds[s_numLoopSounds++];
    for (int i = 0; i < 3; i++)
        loop.origin[i] = origin[i];
    loop.sfx = sfx;
    loop.mergeFrame = 0;
}

namespace {

// Merges loops of the same sound into one channel by adding their volumes, so two at 150 give 300,
// cut to 255. Each pass has a new number, and an entry stamped with it has been counted already.
void AddLoopChannels() {
    loopFrame++;
    for (int i = 0; i < s_numLoopSounds; i++) {
        mixloop_t &loop = s_loopSounds[i];
        if (loop.mergeFrame == loopFrame)
            continue;
        int left = 0, right = 0;
        for (int j = i; j < s_numLoopSounds; j++) {
            mixloop_t &other = s_loopSounds[j];
            if (other.sfx != loop.sfx)
                continue;
            other.mergeFrame = loopFrame;
            int l, r;
            S_MixSpatialize(other.origin, 255, &l, &r);
            left += l;
            right += r;
        }
        if (left == 0 && right == 0)
            continue;
        mixchannel_t *ch = S_PickChannel(0, 0);
        ch->leftvol = Clamp255(left);
        ch->rightvol = Clamp255(right);
        ch->looping = 1;
        ch->sfx = loop.sfx;
    }
}

}  // namespace

void S_MixSetListener(int entnum, const float *origin, const float *axis) {
    s_listenerEntity = entnum;
    for (int i = 0; i < 3; i++)
        s_listenerOrigin[i] = origin[i];
    for (int i = 0; i < 9; i++)
        s_listenerAxis[i] = axis[i];
    for (mixchannel_t &ch : s_channels) {
        if (!ch.sfx)
            continue;
        // Loop channels last for one listener update; AddLoopChannels builds them again after this
        // pass, so the new ones are not cleared here.
        if (ch.looping) {
            memset(&ch, 0, sizeof ch);
            continue;
        }
        if (ch.entnum == s_listenerEntity) {
            ch.leftvol = ch.rightvol = ch.master_vol;
        } else {
            const float *o = ch.fixed_origin ? ch.origin : s_entities[ch.entnum].origin;
            S_MixSpatialize(o, ch.master_vol, &ch.leftvol, &ch.rightvol);
        }
        // A one-shot sound out of earshot is dropped for good and does not resume when the
        // listener comes closer.
        if (!ch.leftvol && !ch.rightvol)
            memset(&ch, 0, sizeof ch);
    }
    AddLoopChannels();
}

void S_MixStopAll(int) {
    if (!s_soundStarted)
        return;
    S_ResetLoopingSounds();
    memset(s_channels, 0, sizeof s_channels);
    SNDDMA_BeginPainting();
    if (dma.buffer)
        memset(dma.buffer, dma.sampleBits == 8 ? 128 : 0, dma.samples * dma.sampleBits / 8);
    SNDDMA_EndPainting();
}

namespace {

// Turns the circular cursor into a running time. With 32768 samples in stereo a trip is 16384, so
// position 1000 after one wrap gives 16384 + 500 = 16884. A wrap shows only as a lower position,
// so this must run at least once per trip.
void GetSoundtime() {
    int fullSamples = dma.samples / dma.channels;
    int position = SNDDMA_Position();
    if (position < oldPosition) {
        buffers++;
        // Restarts the clock before the int could overflow. Sounds are halted because their start
        // times belong to the old clock.
        if (s_paintedtime > PAINTED_RESET_LIMIT) {
            buffers = 0;
            s_paintedtime = fullSamples;
            S_HaltAllSounds(1);
        }
    }
    oldPosition = position;
    s_soundtime = buffers * fullSamples + position / dma.channels;
}

}  // namespace

void S_MixUpdate() {
    if (s_show->integer == 2) {
        int total = 0;
        for (const mixchannel_t &ch : s_channels) {
            if (ch.sfx && (ch.leftvol || ch.rightvol)) {
                Com_Print("%3i %3i %s\n", ch.leftvol, ch.rightvol, ch.sfx->name);
                total++;
            }
        }
        Com_Print("----(%i)---- painted: %i\n", total, s_paintedtime);
    }
    GetSoundtime();
    // The painted time is taken afresh from the cursor each frame: 0.05 seconds ahead at 22050 is
    // 1102 samples.
    if (dma.submissionChunk < 256)
        s_paintedtime = s_soundtime + static_cast<int>(s_mixPreStep->value * dma.speed);
    else
        s_paintedtime = s_soundtime + dma.submissionChunk;

    for (mixchannel_t &ch : s_channels) {
        if (!ch.sfx)
            continue;
        // Testing the pending value first also keeps a length from being added to the largest int,
        // which would overflow.
        if (ch.start == MIX_START_PENDING)
            ch.start = s_paintedtime;
        else if (!ch.looping && ch.start + ch.sfx->length <= s_paintedtime)
            memset(&ch, 0, sizeof ch);
    }

    int endtime = s_soundtime + static_cast<int>(s_mixahead->value * dma.speed);
    int chunk = dma.submissionChunk > 0 ? dma.submissionChunk : 1;
    // Rounds up to a whole chunk: 4410 with chunk 256 gives 4608.
    endtime = (endtime + chunk - 1) / chunk * chunk;
    // Painting further than one buffer ahead would overwrite samples not yet played; the shift
    // turns 32768 single samples into 16384 stereo pairs.
    int limit = s_soundtime + (dma.samples >> (dma.channels - 1));
    if (endtime > limit)
        endtime = limit;

    SNDDMA_BeginPainting();
    S_PaintChannels(endtime);
    SNDDMA_EndPainting();
}

// Forgets the play cursor history (driver start).
void S_MixResetClock() {
    // A stale higher position would look like a wrap on the first update and add a whole buffer to
    // s_soundtime.
    oldPosition = 0;
    buffers = 0;
    loopFrame = 0;
}

// The sound-library stand-in: driver and device, providers and listeners, 3-D and 2-D samples,
// the pull mixer and the library's name table.
#include "compat/mss/mss_local.h"

#include "compat/mss/mss_paint.h"
#include "compat/mss/mss_testing.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Index into MssState::preferences that AIL_waveOutOpen reads. AIL_startup zeroes that table, so
// the preference has to be set after startup and before the open.
constexpr int PREF_USE_WAVEOUT = 15;

const char *const kSoftwareName = "Miles Fast 2D Positional Audio";
struct ProviderName {
    MssProvider id;
    const char *name;
    bool testOnly;
};
const ProviderName kProviderNames[] = {
    {1, kSoftwareName, false},
    {2, "Dolby Surround", true},
    {3, "Creative Labs EAX (TM)", true},
    {4, "Creative Labs EAX 2 (TM)", true},
    {5, "Aureal A3D Interactive (TM)", true},
};

// Rebuilds the list from the table, so each provider comes back closed and with default settings.
// Pointers from FindProvider do not survive it.
void FillProviders(MssState &s) {
    s.providers.clear();
    for (const ProviderName &p : kProviderNames) {
        if (p.testOnly && !(s.switches & MSS_TEST_ALL_PROVIDERS))
            continue;
        MssProviderRecord r{p.id, p.name};
        // The switch lowers the figure to 24 for the other providers; the software provider, id 1,
        // starts at 32 either way.
        r.maxSamples = (p.id != 1 && (s.switches & MSS_TEST_PRIMARY_24)) ? 24 : 32;
        s.providers.push_back(r);
    }
}

// The result points into the provider list and holds until FillProviders or AIL_shutdown empties
// it. Null means the id is not listed, which is also the case for a test provider while its switch
// is off.
MssProviderRecord *FindProvider(MssProvider id) {
    for (MssProviderRecord &p : Mss().providers)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Compares addresses without reading through the handle, so a released or null pointer simply
// gives false. The caller holds the lock, and keeps holding it while it uses the object.
bool Live3D(Mss3DObject *o) {
    auto &v = Mss().objects;
    return o && std::find(v.begin(), v.end(), o) != v.end();
}
bool Live2D(MssSample *s) {
    auto &v = Mss().samples;
    return s && std::find(v.begin(), v.end(), s) != v.end();
}

// Runs on SDL's audio thread and takes the same lock as the API calls, so any call that holds the
// lock for long delays the sound. len counts bytes: 4096 bytes of 16-bit stereo are 1024 frames.
void Callback(void *, Uint8 *stream, int len) {
    MssState &s = Mss();
    Guard guard(s.lock);
    if (!s.driver) {
        memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    // AIL_waveOutOpen does not check blockAlign, and a zero here would end in a division by zero.
    int frameBytes = s.driver->format.blockAlign > 0 ? s.driver->format.blockAlign : 4;
    auto begin = std::chrono::steady_clock::now();
    Mss_RenderLocked(stream, len / frameBytes);
    s.driver->renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Length of the audio just produced, against which AIL_digital_CPU_percent sets the time
    // spent. 1024 frames at 22050 Hz add about 0.046 s.
    s.driver->renderedSeconds += static_cast<double>(len / frameBytes) / s.driver->format.samplesPerSec;
}

// [SECTION] mixing

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Prefers a listener opened on the same provider and falls back to the first listener of any
// provider. With none at all, Gains3D keeps the distance at 0 and plays the sample centred at its
// own volume.
const Mss3DObject *ListenerFor(MssProvider provider) {
    for (const Mss3DObject *o : Mss().objects)
        if (o->listener && o->provider == provider)
            return o;
    for (const Mss3DObject *o : Mss().objects)
        if (o->listener)
            return o;
    return nullptr;
}

// The 3-D law and the pan: gains of the left and right output.
void Gains3D(const Mss3DObject &o, float &left, float &right) {
    float gain = o.volume / 127.0f;
    const Mss3DObject *l = ListenerFor(o.provider);
    float d[3] = {0, 0, 0};
    if (l)
        for (int i = 0; i < 3; i++)
            d[i] = o.position[i] - l->position[i];
    float dist = std::sqrt(Dot(d, d));
    // Full volume up to minDist, then falling as minDist / dist, then silence past maxDist. With
    // minDist 200 and maxDist 1000, a distance of 400 gives 0.5 and 1001 gives 0.
    if (dist > o.maxDist)
        gain = 0;
    else if (dist > o.minDist && dist > 0)
        gain *= o.minDist / dist;
    // The setter stores obstruction as given, so the range is enforced here; 1 silences the
    // sample.
    gain *= 1.0f - std::clamp(o.obstruction, 0.0f, 1.0f);
    // Sine of the angle towards the listener's left, from -1 to 1. It stays 0, the centre, when
    // the sample sits on the listener or when face and up are parallel and give no side vector.
    float s = 0;
    if (l && dist > 0) {
        // Side vector: face x up, the listener's left in these axes.
        float side[3] = {l->face[1] * l->up[2] - l->face[2] * l->up[1],
                         l->face[2] * l->up[0] - l->face[0] * l->up[2],
                         l->face[0] * l->up[1] - l->face[1] * l->up[0]};
        float sideLen = std::sqrt(Dot(side, side));
        if (sideLen > 0)
            s = Dot(d, side) / (dist * sideLen);
    }
    // The nearer side keeps the full gain and only the farther one drops. With s = 0.5 the left
    // gets min(1, 1.5) = 1 and the right 0.5; with s = 1 the right is silent.
    left = gain * std::min(1.0f, 1.0f + s);
    right = gain * std::min(1.0f, 1.0f - s);
}

// Brings both widths to the 16-bit scale that the mix uses. 8-bit data is unsigned around 128, so
// 0 becomes -32768 and 255 becomes 32512; for 16-bit data the cast to short restores the sign, so
// bytes FF FF give -1.
float SampleAt3D(const Mss3DObject &o, int index) {
    if (o.width == 2) {
        const unsigned char *p = o.pcm + index * 2;
        return static_cast<short>(p[0] | p[1] << 8);
    }
    return static_cast<float>((o.pcm[index] - 128) * 256);
}

// Adds a run of output frames from cursor while every read and its successor stay below end;
// returns the frames done.
template <int Width>
int MixRun3D(const Mss3DObject &o, uint64_t &cursor, uint64_t step, int end, float lg, float rg, float *mix,
             int frames) {
    // Positions are 32.32 fixed point. The limit is one sample short of end because blending at
    // index i also reads i + 1.
    uint64_t limit = static_cast<uint64_t>(end - 1) << 32;
    int n = 0;
    // The test keeps the unsigned subtraction from wrapping. The division rounds up to count each
    // position below the limit: with end 4, cursor 2.0 and step 0.5 the limit is 3.0 and n is 2,
    // for positions 2.0 and 2.5.
    if (cursor < limit)
        n = static_cast<int>(std::min<uint64_t>((limit - cursor + step - 1) / step, static_cast<uint64_t>(frames)));
    if constexpr (Width == 2)
        Mss_PaintVoice16(o.pcm, cursor, step, lg, rg, mix, n, o.bytes / 2);
    else
        Mss_PaintVoice8(o.pcm, cursor, step, lg, rg, mix, n);
    cursor += static_cast<uint64_t>(n) * step;
    return n;
}

// Fills the block by turns: a blended run up to the last sample, that last sample unblended, then
// the loop or the end, until the block is full or the sample is done. Runs under the lock, since
// it changes cursor, status and loopCount.
void Mix3D(Mss3DObject &o, float *mix, int frames, int outRate) {
    float lg, rg;
    Gains3D(o, lg, rg);
    int count = o.bytes / o.width;
    if (count <= 0) {
        o.status = MSS_STATUS_DONE;
        return;
    }
    // Loop points arrive as byte offsets and are fitted to the data here, so the setter can take
    // any values. A loop always keeps at least one sample, and a negative loopEnd means the end of
    // the data.
    int loopStart = std::clamp(o.loopStart / o.width, 0, count - 1);
    int loopEnd = o.loopEnd < 0 ? count : std::clamp(o.loopEnd / o.width, loopStart + 1, count);
    // Source samples per output frame in 32.32 fixed point: 11025 Hz data on a 22050 Hz output
    // gives 0.5, stored as 2147483648.
    uint64_t step = static_cast<uint64_t>(static_cast<double>(o.rate) / outRate * 4294967296.0);
    uint64_t cursor = static_cast<uint64_t>(o.cursor * 4294967296.0);
    int i = 0;
    while (i < frames) {
        // A loopCount of 0 repeats without end, and only then does loopEnd apply. Counted plays
        // run to the end of the data, though they too restart at loopStart.
        int end = o.loopCount == 0 ? loopEnd : count;
        i += o.width == 2 ? MixRun3D<2>(o, cursor, step, end, lg, rg, mix + 2 * i, frames - i)
                          : MixRun3D<1>(o, cursor, step, end, lg, rg, mix + 2 * i, frames - i);
        if (i >= frames)
            break;
        // The last sample before the end has no successor to blend with.
        int index = static_cast<int>(cursor >> 32);
        if (index < end) {
            float v = SampleAt3D(o, index);
            mix[2 * i] += v * lg;
            mix[2 * i + 1] += v * rg;
            cursor += step;
            i++;
            continue;
        }
        if (o.loopCount == 0) {
            // Carries the overshoot into the next pass so that the loop keeps its exact length.
            // With loopStart 100 and end 1000, a cursor of 1000.25 becomes 100.25.
            cursor = (static_cast<uint64_t>(loopStart) << 32) + (cursor - (static_cast<uint64_t>(end) << 32));
            // A step longer than the loop can land past the end again. With loopStart 5, end 6 and
            // step 2, the cursor goes from 5 to 7 and wraps to 6, so it is put back to 5.
            if ((cursor >> 32) >= static_cast<uint64_t>(end))
                cursor = static_cast<uint64_t>(loopStart) << 32;
        } else if (o.loopCount > 1) {
            // loopCount is the number of plays left, this one included: 3 goes to 2, then 1, then
            // done. The count is used up by playing, so a later start plays once unless the count
            // is set again.
            o.loopCount--;
            cursor = static_cast<uint64_t>(loopStart) << 32;
        } else {
            o.status = MSS_STATUS_DONE;
            break;
        }
    }
    o.cursor = static_cast<double>(cursor) / 4294967296.0;
}

// A 2-D sample plays from its stream: each run decodes the frames it reads into the stream's
// window first, and the cursor counts frames of the whole stream.
void Mix2D(MssSample &s, float *mix, int frames, int outRate) {
    float gain = s.volume / 127.0f;
    // Pan runs from 0, left only, to 127, right only. The nearer side stays at full gain: pan 64
    // gives about 0.99 left and 1 right, and pan 32 gives 1 left and about 0.5 right.
    float p = s.pan / 127.0f;
    float lg = gain * std::min(1.0f, 2.0f * (1.0f - p));
    float rg = gain * std::min(1.0f, 2.0f * p);
    MssMp3Stream &stream = *s.stream;
    // Decoded frames are 16-bit, so a frame takes 2 bytes per channel. Loop points, given in
    // bytes, are divided by this.
    int64_t frameBytes = s.channels * 2;
    uint64_t step = static_cast<uint64_t>(static_cast<double>(s.rate) / outRate * 4294967296.0);
    uint64_t at = static_cast<uint64_t>(s.cursor * 4294967296.0);
    // A run reads from its cursor to its last step: at most a window of frames.
    const uint64_t fits = (static_cast<uint64_t>(MssMp3Stream::kWindowFrames - 1) << 32) / step;
    int i = 0;
    while (i < frames) {
        // Read again on each pass, because Fill can find the stream shorter than its headers said,
        // and the loop points and the end must follow.
        int64_t frameCount = stream.Frames();
        int64_t loopStart = std::clamp<int64_t>(s.loopStart / frameBytes, 0, std::max<int64_t>(frameCount - 1, 0));
        int64_t loopEnd =
            s.loopEnd < 0 ? frameCount : std::clamp<int64_t>(s.loopEnd / frameBytes, loopStart + 1, frameCount);
        // As in Mix3D, a loopCount of 0 repeats up to loopEnd. Here any other count plays once to
        // the end of the stream; it is not counted down.
        int64_t end = s.loopCount == 0 ? loopEnd : frameCount;
        uint64_t limit = static_cast<uint64_t>(end) << 32;
        if (at >= limit) {
            // The second condition stops an empty stream from jumping back to its start for ever:
            // with 0 frames both end and loopStart are 0, and the sample is marked done instead.
            if (s.loopCount == 0 && end > loopStart) {
                at = static_cast<uint64_t>(loopStart) << 32;
                continue;
            }
            s.status = MSS_STATUS_DONE;
            break;
        }
        // The run stops at whichever comes first: the end of the stream or loop, what one window
        // can hold, or the end of the output block. The first term rounds up, as in MixRun3D.
        int n = static_cast<int>(std::min({(limit - at + step - 1) / step, fits, static_cast<uint64_t>(frames - i)}));
        int64_t first = static_cast<int64_t>(at >> 32);
        // One past the frame under the run's final step. From 10.0 with step 0.5 and n = 4 the
        // positions end at 11.5, so frames 10 and 11 are needed and last is 12.
        int64_t last = static_cast<int64_t>((at + static_cast<uint64_t>(n - 1) * step) >> 32) + 1;
        // A short fill is retried only if the stream's length dropped below the end used here, so
        // the next pass works with a smaller end. Otherwise a retry would ask for the same frames
        // again, and the sample is ended instead.
        if (stream.Fill(first, last) < last - first) {
            if (stream.Frames() < end)
                continue;  // the stream decoded short of its headers: its end moves up
            s.status = MSS_STATUS_DONE;
            break;
        }
        const short *pcm = stream.Window();
        size_t shorts = static_cast<size_t>(stream.WindowFrames() * s.channels);
        // The window starts at WindowStart rather than at frame 0, so the painter gets a position
        // relative to it, and base is added back to its result. Window and start are read after
        // Fill, which sets them.
        uint64_t base = static_cast<uint64_t>(stream.WindowStart()) << 32;
        at = base + Mss_PaintStream(pcm, shorts, s.channels, at - base, step, lg, rg, mix + 2 * i, n);
        i += n;
    }
    s.cursor = static_cast<double>(at) / 4294967296.0;
}

}  // namespace

// Never destroyed: the device callback may still run while the program's statics go away.
MssState &Mss() {
    static MssState *state = new MssState;
    return *state;
}

// The caller holds the lock and has checked that a driver is open. Voices are summed as floats on
// the 16-bit scale and clipped once at the end, so loud voices of opposite sign can still cancel
// out.
void Mss_RenderLocked(void *out, int frames) {
    MssState &s = Mss();
    const MssWaveFormat &f = s.driver->format;
    // The buffer only grows, so it may be longer than this block; the fill below clears just the
    // part in use.
    if (static_cast<int>(s.mix.size()) < frames * 2)
        s.mix.resize(static_cast<size_t>(frames) * 2);
    float *mix = s.mix.data();
    std::fill(mix, mix + frames * 2, 0.0f);
    for (Mss3DObject *o : s.objects)
        if (!o->listener && o->status == MSS_STATUS_PLAYING && o->pcm)
            Mix3D(*o, mix, frames, f.samplesPerSec);
    for (MssSample *sm : s.samples)
        if (sm->status == MSS_STATUS_PLAYING && sm->stream)
            Mix2D(*sm, mix, frames, f.samplesPerSec);
    if (f.bitsPerSample == 8) {
        auto *o = static_cast<unsigned char *>(out);
        // Clips at 16 bits, keeps the high byte and shifts it to unsigned: silence gives 128, 1000
        // gives 3 + 128 = 131, and the extremes give 0 and 255.
        for (int i = 0; i < frames * 2; i++)
            o[i] = static_cast<unsigned char>((std::clamp(static_cast<int>(mix[i]), -32768, 32767) >> 8) + 128);
    } else {
        auto *o = static_cast<short *>(out);
        for (int i = 0; i < frames * 2; i++)
            o[i] = static_cast<short>(std::clamp(static_cast<int>(mix[i]), -32768, 32767));
    }
}

// [SECTION] driver

int AIL_startup() {
    MssState &s = Mss();
    Guard guard(s.lock);
    s.started = true;
    // Preferences set before startup are lost here.
    memset(s.preferences, 0, sizeof s.preferences);
    FillProviders(s);
    return 1;
}

// The driver is closed before the lock is taken: closing waits for the callback, the callback
// needs the lock, and holding it here would deadlock. Afterwards the lists are empty, so the
// liveness checks turn away handles the caller still keeps.
void AIL_shutdown() {
    MssState &s = Mss();
    if (s.driver)
        AIL_waveOutClose(s.driver);
    Mss_FinishDeviceClose();  // no thread of the library outlives it
    Guard guard(s.lock);
    for (Mss3DObject *o : s.objects)
        delete o;
    s.objects.clear();
    for (MssSample *sm : s.samples)
        delete sm;
    s.samples.clear();
    s.providers.clear();
    s.started = false;
}

// The text belongs to MssState and is valid until the next error replaces it. Successful calls do
// not clear it.
const char *AIL_last_error() { return Mss().lastError.c_str(); }

int AIL_set_preference(unsigned number, int value) {
    MssState &s = Mss();
    Guard guard(s.lock);
    // A negative number arrives as a large unsigned one and is refused too. The 0 returned then
    // looks the same as the old value of a preference that was not set.
    if (number >= 64)
        return 0;
    int old = s.preferences[number];
    s.preferences[number] = value;
    return old;
}

int AIL_waveOutOpen(MssDriver **driver, void *, int, const MssWaveFormat *format) {
    MssState &s = Mss();
    *driver = nullptr;
    // Fixed for the driver's lifetime at the open: changing the preference later does not affect a
    // driver that is already open.
    bool waveOut = s.preferences[PREF_USE_WAVEOUT] == 1;
    if ((s.switches & MSS_TEST_FAIL_OPEN) || (waveOut && (s.switches & MSS_TEST_FAIL_WAVEOUT))) {
        s.lastError = "no output device";
        return -1;
    }
    // The mixer writes interleaved stereo of 8 or 16 bits and nothing else; tag 1 is PCM. The rate
    // must be positive because the mixing steps divide by it.
    if (!format || format->formatTag != 1 || format->channels != 2 ||
        (format->bitsPerSample != 8 && format->bitsPerSample != 16) || format->samplesPerSec <= 0) {
        s.lastError = "unsupported output format";
        return -1;
    }
    auto *d = new MssDriver;
    d->format = *format;
    d->waveOut = waveOut;
    // Without a device the driver is still complete, but no callback pulls from it; MSS_Render
    // does that instead.
    if (!(s.switches & MSS_TEST_NO_DEVICE)) {
        Mss_FinishDeviceClose();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            s.lastError = SDL_GetError();
            delete d;
            return -1;
        }
        SDL_AudioSpec want{};
        want.freq = format->samplesPerSec;
        want.format = format->bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = 2;
        want.samples = 1024;
        want.callback = Callback;
        // The 0 for allowed changes makes SDL convert to the hardware's format itself, so the
        // callback gets the rate and layout asked for here. SDL opens the device paused.
        d->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!d->device) {
            s.lastError = SDL_GetError();
            // Balances the SDL_InitSubSystem above, which SDL counts per call.
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            delete d;
            return -1;
        }
    }
    {
        // The driver is published before the device is unpaused, so the first callback already
        // finds it and its format.
        Guard guard(s.lock);
        s.driver = d;
    }
    if (d->device)
        SDL_PauseAudioDevice(d->device, 0);
    *driver = d;
    return 0;
}

void AIL_waveOutClose(MssDriver *driver) {
    MssState &s = Mss();
    if (!driver)
        return;
    // Done before the lock is taken, since the callback may be waiting for that lock. Once the
    // device is closed, no callback can be using the driver deleted below.
    if (driver->device)
        Mss_CloseDevice(driver->device);  // waits for the callback to return
    Guard guard(s.lock);
    if (s.driver == driver)
        s.driver = nullptr;
    delete driver;
}

int AIL_digital_configuration(MssDriver *driver, int *rate, int *format, char *description) {
    if (rate && driver)
        *rate = driver->format.samplesPerSec;
    if (format && driver)
        *format = driver->format.bitsPerSample;
    // The caller's buffer must hold 128 bytes. A driver without a device reads "SDL none", and a
    // driver opened through the waveOut preference does not get the emulated suffix.
    if (description) {
        const char *name = driver && driver->device ? SDL_GetCurrentAudioDriver() : "none";
        bool emulated = (Mss().switches & MSS_TEST_EMULATED) && driver && !driver->waveOut;
        snprintf(description, 128, "SDL %s%s", name ? name : "none", emulated ? " (Emulated)" : "");
    }
    return 0;
}

// Time spent rendering as a share of the audio produced: 0.5 s for 10 s of sound gives 5. The
// callback feeds both sums and MSS_Render does not, so it gives 0 before the first callback.
int AIL_digital_CPU_percent(MssDriver *driver) {
    Guard guard(Mss().lock);
    if (!driver || driver->renderedSeconds <= 0)
        return 0;
    return static_cast<int>(driver->renderSeconds / driver->renderedSeconds * 100.0);
}

// [SECTION] providers

int AIL_enumerate_3D_providers(MssEnumCursor *cursor, MssProvider *provider, char **name) {
    MssState &s = Mss();
    // The caller starts the cursor at 0 and calls until 0 comes back, which leaves provider and
    // name untouched. The name is a string constant and must not be written to, although its type
    // allows it.
    if (*cursor < 0 || *cursor >= static_cast<MssEnumCursor>(s.providers.size()))
        return 0;
    MssProviderRecord &p = s.providers[static_cast<size_t>(*cursor)];
    *provider = p.id;
    *name = const_cast<char *>(p.name);
    (*cursor)++;
    return 1;
}

// Returns 0 on success and 1 on failure, the reverse of AIL_startup. Opening is a flag, not a
// count, so one close undoes several opens.
int AIL_open_3D_provider(MssProvider provider) {
    MssProviderRecord *p = FindProvider(provider);
    if (!p) {
        Mss().lastError = "no such provider";
        return 1;
    }
    p->open = true;
    return 0;
}

// Stops new sample handles from being allocated; those that exist stay valid and go on playing.
void AIL_close_3D_provider(MssProvider provider) {
    if (MssProviderRecord *p = FindProvider(provider))
        p->open = false;
}

void AIL_3D_provider_attribute(MssProvider provider, const char *name, void *value) {
    MssProviderRecord *p = FindProvider(provider);
    if (!p || !name || !value)
        return;
    // The name decides what value points to, an int here and a float below. An unknown name leaves
    // the caller's variable as it was, so it should be set beforehand.
    if (!strcmp(name, "Maximum supported samples"))
        *static_cast<int *>(value) = p->maxSamples;
    else if (!strcmp(name, "EAX effect volume"))
        *static_cast<float *>(value) = p->eaxEffectVolume;
}

void AIL_set_3D_provider_preference(MssProvider provider, const char *name, const void *value) {
    MssProviderRecord *p = FindProvider(provider);
    if (!p || !name || !value)
        return;
    if (!strcmp(name, "Maximum supported samples")) {
        // The software provider honours the request; the others keep their own figure.
        if (p->id == 1)
            p->maxSamples = *static_cast<const int *>(value);
    } else if (!strcmp(name, "EAX effect volume")) {
        p->eaxEffectVolume = *static_cast<const float *>(value);
    }
}

void AIL_set_3D_speaker_type(MssProvider provider, int speakerType) {
    if (MssProviderRecord *p = FindProvider(provider))
        p->speakerType = speakerType;
}

void AIL_set_3D_room_type(MssProvider provider, int roomType) {
    if (MssProviderRecord *p = FindProvider(provider))
        p->roomType = roomType;
}

Mss3DObject *AIL_open_3D_listener(MssProvider provider) {
    MssState &s = Mss();
    Guard guard(s.lock);
    auto *o = new Mss3DObject;
    // Listeners live in the same list as 3-D samples, so the position and orientation setters
    // serve both. This flag keeps them out of the mix and lets ListenerFor find them.
    o->listener = true;
    o->provider = provider;
    s.objects.push_back(o);
    return o;
}

void AIL_close_3D_listener(Mss3DObject *listener) { AIL_release_3D_sample_handle(listener); }

// [SECTION] 3-D samples

Mss3DObject *AIL_allocate_3D_sample_handle(MssProvider provider) {
    MssState &s = Mss();
    MssProviderRecord *p = FindProvider(provider);
    if (!p || !p->open) {
        s.lastError = "provider not open";
        return nullptr;
    }
    Guard guard(s.lock);
    auto *o = new Mss3DObject;
    o->provider = provider;
    s.objects.push_back(o);
    return o;
}

// Removal happens under the lock, so the mixer is not walking the list at that moment. Null and
// already released handles are ignored, and listeners are released here too.
void AIL_release_3D_sample_handle(Mss3DObject *sample) {
    MssState &s = Mss();
    Guard guard(s.lock);
    auto it = std::find(s.objects.begin(), s.objects.end(), sample);
    if (it == s.objects.end())
        return;
    s.objects.erase(it);
    delete sample;
}

// Walks the RIFF chunks and points the sample at the PCM inside image without copying it, so the
// caller must keep the image for as long as the sample may play. On failure the sample keeps its
// former data and state.
int AIL_set_3D_sample_file(Mss3DObject *sample, const void *image, int bytes) {
    MssState &s = Mss();
    Guard guard(s.lock);
    if (!Live3D(sample) || !image || bytes < 12) {
        s.lastError = "no sample data";
        return 0;
    }
    const auto *p = static_cast<const unsigned char *>(image);
    // Little-endian read. The top byte is cast to unsigned so that a length of 2 GB or more does
    // not turn negative.
    auto u32 = [&](int at) {
        return static_cast<long long>(p[at] | p[at + 1] << 8 | p[at + 2] << 16 |
                                      static_cast<unsigned>(p[at + 3]) << 24);
    };
    auto u16 = [&](int at) { return p[at] | p[at + 1] << 8; };
    if (memcmp(p, "RIFF", 4) || memcmp(p + 8, "WAVE", 4)) {
        s.lastError = "not a wav file";
        return 0;
    }
    int channels = 0, rate = 0, bits = 0, format = 0;
    long long pos = 12;
    const unsigned char *data = nullptr;
    long long dataBytes = 0;
    while (pos + 8 <= bytes) {
        long long length = u32(static_cast<int>(pos) + 4);
        long long left = bytes - (pos + 8);
        // A chunk that claims more than the file holds is cut to what is there: a data length of
        // 5000 with 3000 bytes left plays 3000.
        long long have = std::min(length, left);
        if (!memcmp(p + pos, "fmt ", 4) && have >= 16) {
            format = u16(static_cast<int>(pos) + 8);
            channels = u16(static_cast<int>(pos) + 10);
            rate = static_cast<int>(u32(static_cast<int>(pos) + 12));
            bits = u16(static_cast<int>(pos) + 22);
        } else if (!memcmp(p + pos, "data", 4)) {
            // The walk stops at the first data chunk, so a fmt chunk that comes after it is not
            // seen and the file is refused below.
            data = p + pos + 8;
            dataBytes = have;
            break;
        }
        // RIFF pads chunks to an even length: 5 moves on by 6 and 4 by 4. The sum is 64-bit, so a
        // huge length ends the loop instead of overflowing.
        pos += 8 + ((length + 1) & ~1LL);
    }
    if (format != 1 || channels != 1 || (bits != 8 && bits != 16) || rate <= 0 || !data) {
        s.lastError = "only mono PCM wav files of 8 or 16 bits";
        return 0;
    }
    sample->pcm = data;
    sample->width = bits / 8;
    // Drops a trailing half sample: 5 bytes of 16-bit data become 4.
    sample->bytes = static_cast<int>(dataBytes / sample->width * sample->width);
    sample->rate = rate;
    sample->cursor = 0;
    // Loaded but silent until started. Loop settings and obstruction go back to one play of the
    // whole data, so they must be set after the file; volume and distances are kept.
    sample->status = MSS_STATUS_DONE;
    sample->loopCount = 1;
    sample->loopStart = 0;
    sample->loopEnd = -1;
    sample->obstruction = 0;
    return 1;
}

// Ends in a bare return that takes the semicolon of the line using it, so it fits void functions
// only. The lock it takes is held to the end of that function, and a dead handle makes the call do
// nothing.
#define MSS_LOCKED_3D(sample)          \
    MssState &s = Mss();               \
    Guard guard(s.lock);               \
    if (!Live3D(sample))               \
        return

void AIL_set_3D_sample_distances(Mss3DObject *sample, float maxDist, float minDist) {
    MSS_LOCKED_3D(sample);
    sample->maxDist = maxDist;
    sample->minDist = minDist;
}
void AIL_set_3D_position(Mss3DObject *object, float x, float y, float z) {
    MSS_LOCKED_3D(object);
    object->position[0] = x, object->position[1] = y, object->position[2] = z;
}
void AIL_set_3D_velocity_vector(Mss3DObject *object, float x, float y, float z) {
    MSS_LOCKED_3D(object);
    object->velocity[0] = x, object->velocity[1] = y, object->velocity[2] = z;
}
void AIL_3D_position(Mss3DObject *object, float *x, float *y, float *z) {
    MssState &s = Mss();
    Guard guard(s.lock);
    // A dead handle reads as the origin. The three pointers are written without a check and must
    // not be null.
    bool live = Live3D(object);
    *x = live ? object->position[0] : 0;
    *y = live ? object->position[1] : 0;
    *z = live ? object->position[2] : 0;
}
void AIL_set_3D_orientation(Mss3DObject *object, float fx, float fy, float fz, float ux, float uy,
                            float uz) {
    MSS_LOCKED_3D(object);
    // The vectors need not be of unit length, as Gains3D divides by the length of their cross
    // product.
    object->face[0] = fx, object->face[1] = fy, object->face[2] = fz;
    object->up[0] = ux, object->up[1] = uy, object->up[2] = uz;
}
void AIL_set_3D_sample_volume(Mss3DObject *sample, int volume) {
    MSS_LOCKED_3D(sample);
    sample->volume = std::clamp(volume, 0, 127);
}
void AIL_set_3D_sample_offset(Mss3DObject *sample, unsigned offset) {
    MSS_LOCKED_3D(sample);
    // The byte offset wraps around the data: 2500 into 2000 bytes of 16-bit data leaves 500, which
    // is sample 250. The test avoids a modulo by zero before a file is set.
    if (sample->bytes > 0)
        sample->cursor = static_cast<double>((offset % static_cast<unsigned>(sample->bytes)) / sample->width);
}
void AIL_set_3D_sample_loop_count(Mss3DObject *sample, int count) {
    MSS_LOCKED_3D(sample);
    // 0 stays 0 and means endless; negative counts become a single play.
    sample->loopCount = count < 0 ? 1 : count;
}
void AIL_set_3D_sample_loop_block(Mss3DObject *sample, int start, int end) {
    MSS_LOCKED_3D(sample);
    sample->loopStart = std::max(start, 0);
    sample->loopEnd = end;
}
void AIL_set_3D_sample_obstruction(Mss3DObject *sample, float obstruction) {
    MSS_LOCKED_3D(sample);
    sample->obstruction = obstruction;
}
void AIL_set_3D_sample_effects_level(Mss3DObject *sample, float level) {
    MSS_LOCKED_3D(sample);
    sample->effectsLevel = level;
}
void AIL_set_3D_sample_preference(Mss3DObject *sample, const char *name, const void *value) {
    MSS_LOCKED_3D(sample);
    if (name && value && !strcmp(name, "Effect volume"))
        sample->effectVolume = *static_cast<const float *>(value);
}
// Does not rewind: the sample plays from its current cursor, so an offset set beforehand takes
// effect. After a natural end the cursor is still at the end, and a replay needs the offset set or
// AIL_end_3D_sample first.
void AIL_start_3D_sample(Mss3DObject *sample) {
    MSS_LOCKED_3D(sample);
    if (sample->pcm)
        sample->status = MSS_STATUS_PLAYING;
}
void AIL_stop_3D_sample(Mss3DObject *sample) {
    MSS_LOCKED_3D(sample);
    // The cursor stays where it is, so a resume continues from that point.
    if (sample->status == MSS_STATUS_PLAYING)
        sample->status = MSS_STATUS_STOPPED;
}
void AIL_resume_3D_sample(Mss3DObject *sample) {
    MSS_LOCKED_3D(sample);
    if (sample->pcm && (sample->status == MSS_STATUS_STOPPED || sample->status == MSS_STATUS_DONE))
        sample->status = MSS_STATUS_PLAYING;
}
// Unlike a stop, this rewinds to the beginning.
void AIL_end_3D_sample(Mss3DObject *sample) {
    MSS_LOCKED_3D(sample);
    if (sample->pcm)
        sample->status = MSS_STATUS_DONE;
    sample->cursor = 0;
}
int AIL_3D_sample_status(Mss3DObject *sample) {
    MssState &s = Mss();
    Guard guard(s.lock);
    return Live3D(sample) ? sample->status : MSS_STATUS_FREE;
}

// [SECTION] 2-D samples

MssSample *AIL_allocate_sample_handle(MssDriver *driver) {
    MssState &s = Mss();
    // The driver is only tested for null. The sample is not tied to it and outlives its closing,
    // until it is released or AIL_shutdown runs.
    if (!driver)
        return nullptr;
    Guard guard(s.lock);
    auto *sm = new MssSample;
    s.samples.push_back(sm);
    return sm;
}

void AIL_release_sample_handle(MssSample *sample) {
    MssState &s = Mss();
    Guard guard(s.lock);
    auto it = std::find(s.samples.begin(), s.samples.end(), sample);
    if (it == s.samples.end())
        return;
    s.samples.erase(it);
    delete sample;
}

#define MSS_LOCKED_2D(sample)          \
    MssState &s = Mss();               \
    Guard guard(s.lock);               \
    if (!Live2D(sample))               \
        return

void AIL_init_sample(MssSample *sample) {
    // Resets each setting to its default and drops the stream, after which the caller's file data
    // is no longer read through this sample.
    MSS_LOCKED_2D(sample);
    *sample = MssSample{};
}

// The file is read where it lies, as it plays: the caller keeps it until the sample is set up
// anew, ended for good or released. Only its headers are read here.
int AIL_set_named_sample_file(MssSample *sample, const char *name, const void *data, int size, int) {
    auto stream = std::make_unique<MssMp3Stream>();
    std::string error;
    size_t n = name ? strlen(name) : 0;
    bool mp3 = n >= 4 && !strcasecmp(name + n - 4, ".mp3");
    // The headers are parsed before the lock is taken, so a slow open does not hold up the audio
    // callback. If it fails, the sample keeps its former stream.
    bool opened = mp3 && data && size > 0 && stream->Open(data, static_cast<size_t>(size), error);
    MssState &s = Mss();
    Guard guard(s.lock);
    if (!Live2D(sample))
        return 0;
    if (!opened) {
        s.lastError = mp3 ? error : "only mp3 files";
        return 0;
    }
    sample->rate = stream->Rate();
    sample->channels = stream->Channels();
    sample->stream = std::move(stream);
    // Volume, pan and loop settings carry over from before, unlike in AIL_set_3D_sample_file.
    sample->cursor = 0;
    sample->ready = true;
    sample->status = MSS_STATUS_DONE;
    return 1;
}

void AIL_set_sample_volume(MssSample *sample, int volume) {
    MSS_LOCKED_2D(sample);
    sample->volume = std::clamp(volume, 0, 127);
}
void AIL_set_sample_pan(MssSample *sample, int pan) {
    MSS_LOCKED_2D(sample);
    sample->pan = std::clamp(pan, 0, 127);
}
void AIL_set_sample_loop_count(MssSample *sample, int count) {
    MSS_LOCKED_2D(sample);
    sample->loopCount = count < 0 ? 1 : count;
}
void AIL_set_sample_loop_block(MssSample *sample, int start, int end) {
    MSS_LOCKED_2D(sample);
    sample->loopStart = std::max(start, 0);
    sample->loopEnd = end;
}
void AIL_set_sample_position(MssSample *sample, unsigned position) {
    MSS_LOCKED_2D(sample);
    if (!sample->ready)
        return;
    // The position counts bytes of decoded audio and is rounded down to a whole frame: 10001 in
    // stereo gives frame 2500. A position past the end stops at the end and does not wrap as the
    // 3-D offset does.
    double frames = static_cast<double>(position / static_cast<unsigned>(sample->channels * 2));
    sample->cursor = std::min(frames, static_cast<double>(sample->stream->Frames()));
}
void AIL_set_sample_ms_position(MssSample *sample, int milliseconds) {
    MSS_LOCKED_2D(sample);
    if (!sample->ready)
        return;
    // 1500 ms at 44100 Hz is frame 66150; negative times count as 0.
    double frames = static_cast<double>(std::max(milliseconds, 0)) * sample->rate / 1000.0;
    sample->cursor = std::min(frames, static_cast<double>(sample->stream->Frames()));
}
void AIL_sample_ms_position(MssSample *sample, int *total, int *current) {
    MssState &s = Mss();
    Guard guard(s.lock);
    int t = 0, c = 0;
    if (Live2D(sample) && sample->ready) {
        // 441000 frames at 44100 Hz read as 10000 ms. The total can shrink during play, when the
        // stream turns out shorter than its headers said.
        t = static_cast<int>(static_cast<double>(sample->stream->Frames()) * 1000.0 / sample->rate);
        c = static_cast<int>(sample->cursor * 1000.0 / sample->rate);
    }
    if (total)
        *total = t;
    if (current)
        *current = c;
}
int AIL_sample_playback_rate(MssSample *sample) {
    MssState &s = Mss();
    Guard guard(s.lock);
    return Live2D(sample) ? sample->rate : 0;
}
int AIL_sample_granularity(MssSample *sample) {
    MssState &s = Mss();
    Guard guard(s.lock);
    // Bytes per decoded frame, 4 for stereo: the unit in which AIL_set_sample_position and the
    // loop block are rounded down.
    return Live2D(sample) && sample->ready ? sample->channels * 2 : 0;
}
void AIL_start_sample(MssSample *sample) {
    MSS_LOCKED_2D(sample);
    if (sample->ready) {
        // A start always rewinds, unlike AIL_start_3D_sample; to play from a chosen position, set
        // it after the start or use AIL_resume_sample.
        sample->cursor = 0;
        sample->status = MSS_STATUS_PLAYING;
    }
}
void AIL_stop_sample(MssSample *sample) {
    MSS_LOCKED_2D(sample);
    if (sample->status == MSS_STATUS_PLAYING)
        sample->status = MSS_STATUS_STOPPED;
}
void AIL_resume_sample(MssSample *sample) {
    MSS_LOCKED_2D(sample);
    if (sample->ready && (sample->status == MSS_STATUS_STOPPED || sample->status == MSS_STATUS_DONE))
        sample->status = MSS_STATUS_PLAYING;
}
// Leaves the cursor alone, unlike AIL_end_3D_sample, so a resume goes on from the same place.
void AIL_end_sample(MssSample *sample) {
    MSS_LOCKED_2D(sample);
    if (sample->ready)
        sample->status = MSS_STATUS_DONE;
}
int AIL_sample_status(MssSample *sample) {
    MssState &s = Mss();
    Guard guard(s.lock);
    return Live2D(sample) ? sample->status : MSS_STATUS_FREE;
}

// [SECTION] resolved, never called

int AIL_3D_sample_attribute(Mss3DObject *, const char *, void *) { return 0; }
int AIL_3D_sample_length(Mss3DObject *) { return 0; }
int AIL_active_sample_count(MssDriver *) { return 0; }
int AIL_digital_handle_release(MssDriver *) { return 0; }
int AIL_digital_handle_reacquire(MssDriver *) { return 0; }
int AIL_set_3D_sample_occlusion(Mss3DObject *, float) { return 0; }
int AIL_set_digital_master_volume(MssDriver *, int) { return 0; }

// [SECTION] the library as loaded

namespace {
// Only its address matters: it is the handle that MSS_LoadLibrary gives out and MSS_GetProcAddress
// compares with.
char libraryHandle;
struct NamedEntry {
    const char *name;
    void *address;
};
// Each line of the .def file becomes one entry, named in the stdcall style with a leading
// underscore and the argument bytes after the @. A line there needs an AIL_ function of the same
// name to compile.
const NamedEntry kEntries[] = {
#define MSS_API(name, bytes) {"_AIL_" #name "@" #bytes, reinterpret_cast<void *>(&AIL_##name)},
#include "compat/mss/mss_api.def"
#undef MSS_API
};
// Adding or removing a line of the .def file breaks the build until this count is changed with it.
static_assert(sizeof kEntries / sizeof kEntries[0] == 62);
}  // namespace

void *MSS_LoadLibrary(const char *path) {
    if (Mss().switches & MSS_TEST_FAIL_LOAD)
        return nullptr;
    size_t n = path ? strlen(path) : 0;
    // Compares the last nine characters without regard to case, so any folder may come before
    // them. The length test keeps the pointer from going before the start of the string, and a
    // null path has length 0.
    if (n < 9 || strcasecmp(path + n - 9, "mss32.dll") != 0)
        return nullptr;
    return &libraryHandle;
}

void *MSS_GetProcAddress(void *library, const char *name) {
    if (library != &libraryHandle || !name)
        return nullptr;
    // Names must match exactly, with case, underscore and byte count; a plain function name finds
    // nothing.
    for (const NamedEntry &e : kEntries)
        if (!strcmp(e.name, name))
            return e.address;
    return nullptr;
}

void MSS_FreeLibrary(void *) {}

void MSS_SetTestSwitches(unsigned switches) {
    MssState &s = Mss();
    Guard guard(s.lock);
    s.switches = switches;
    // Rebuilding closes the open providers, so they must be opened again after the switches
    // change. Before startup there is nothing to rebuild, as AIL_startup reads the switches
    // itself.
    if (s.started)
        FillProviders(s);
}

void MSS_Render(void *out, int frames) {
    MssState &s = Mss();
    Guard guard(s.lock);
    if (!s.driver) {
        // Without a driver there is no format to go by, so 16-bit stereo is assumed and out must
        // hold 4 bytes a frame.
        memset(out, 0, static_cast<size_t>(frames) * 4);
        return;
    }
    Mss_RenderLocked(out, frames);
}

// Counts listeners along with 3-D and 2-D samples, plus one for an open driver, so 0 means that
// everything was released. Open providers do not count.
int MSS_LiveHandles() {
    MssState &s = Mss();
    Guard guard(s.lock);
    return static_cast<int>(s.objects.size() + s.samples.size()) + (s.driver ? 1 : 0);
}

long long MSS_DecodedBytesHeld() {
    MssState &s = Mss();
    Guard guard(s.lock);
    long long bytes = 0;
    for (const MssSample *sm : s.samples)
        if (sm->stream)
            bytes += static_cast<long long>(sm->stream->DecodedBytesHeld());
    return bytes;
}

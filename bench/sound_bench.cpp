// Sound benchmarks. The pairs that print a ratio run the engine path beside a baseline doing the
// same work; SongStart and Register300 are set beside a bound (the floor of the work) and print
// both times with no ratio:
//   MixDecode    one second of 44.1 kHz stereo from the library stand-in with only its six mp3
//                streams playing (two crossfading music streams, four dialog streams), decoded as
//                they play, added with their gains and clamped / the same six streams decoded
//                from the same bytes straight through mpg123 in the same 1024-frame chunks, with
//                the same sums, in alternating batches. Target: at most 1.15x.
//   MixVoices    the same second with only the 32 positioned 22050 Hz wav voices playing (each
//                resampled to 44.1 kHz, its gains from its distance and side) / those sums done
//                directly: the same 32.32 step and linear blend, the same gains from the same
//                positions, a float sum clamped to 16 bits, in a plain loop (no wide loops), in
//                alternating batches; the two give the same samples. Both cases report
//                engine_xRealtime and baseline_xRealtime: seconds of sound per second of work.
//                Target: at most 1x.
//   MixSecond    the whole scene (the voices and the streams together) through the stand-in; a
//                figure, no baseline, its "xRealtime" counter as above. Target: at least 50.
//   SongStart    "playsong" of a three-minute 128 kbps stereo song (two songs in turn, each
//                crossfading from the other) and the mixed frame that plays its start /
//                SongStart_Bound: that mixed frame alone (1/60 s of 44.1 kHz with the two songs
//                playing), what the frame costs with no start in it. A start that decoded the
//                whole file cost hundreds of milliseconds; judged by its time: the start and its
//                frame in at most 2 ms.
//   Paint32      the software mixer's paint of 32 channels over 22050 sample pairs / the same
//                sums (each channel's sample x volume, shifted, summed, shifted and clipped to 16
//                bits) in a blocked AVX2 loop that keeps every channel's sums in registers, in
//                alternating batches. Target: the engine at 0.8x of that loop's rate or better
//                (ratio at most 1.25).
//   Paint32Plain the same with the wide loops turned off / the same sums in a plain loop.
//                Target: at most 1.25x.
//   MilesFrame   one frame of the Miles back end with 32 playing channels and 64 loop records
//                (clear, add, listener pass, update); a figure, no baseline. Target: at most
//                50 us.
//   Register300  registering 300 wav sounds (and freeing them) / Register300_Bound: FS_ReadFile
//                of the same files, all held until the last is read, then freed. The reads are
//                the floor of a registration (which also files each name in the registry,
//                checks the wav's chunks, keeps its samples, finds its sound parameters and
//                looks for its lip-sync file), not the same work; judged by its time: the 300 in
//                at most 8 ms.
#include "compat/mss/mss.h"
#include "compat/mss/mss_testing.h"
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/text/cpu_features_testing.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "platform/win32/sys_dirs.h"
#include "sound/miles/miles_local.h"
#include "sound/snd_local.h"
#include "sound/snd_mix_local.h"
#include "sound/snd_public.h"
#include "support/quiet_kernel.h"
#include "tools/sound_maker.h"

#include "bench_alternate.h"

#include "bench_scratch.h"

#include <benchmark/benchmark.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/stat.h>

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kVoices = 32;
constexpr int kOutRate = 44100;
constexpr int kStreams = 6;          // two music streams, four dialog streams
constexpr int kDialogVolume = 100;
constexpr int kChunk = 1024;         // frames a device asks for at a time
constexpr float kMaxDist = 64, kMinDist = 1;

std::string &Root() {
    static std::string root;
    return root;
}
const char *RootBase() {
    static std::string base = Root() + "/base";
    return base.c_str();
}
void MakeDir(const char *path) { mkdir(path, 0777); }
const char *DiscPath() { return ""; }

void Write(const std::string &name, const std::vector<uint8_t> &data) {
    std::filesystem::path p = std::filesystem::path(Root()) / "base/oxil" / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

std::vector<uint8_t> ToneWav(double frequency, int rate, double seconds) {
    tools::WavLayout layout;
    layout.rate = rate;
    layout.samples = tools::MakeTone(frequency, seconds, rate, 8000);
    return tools::MakeWav(layout);
}

// The kernel, the file system on a scratch tree with 300 sounds, and the sound system started on
// the stand-in with its output closed.
void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    Root() = bench::ScratchPath("oxil_sound_bench_");
    std::filesystem::create_directories(Root() + "/base/oxil");
    Write("default.cfg", {'/', '/', '\n'});
    for (int i = 0; i < 300; i++)
        Write("sound/many/s" + std::to_string(i) + ".wav", ToneWav(200 + i, 22050, 0.25));
    std::vector<int16_t> tone = tools::MakeTone(330, 180.0, kOutRate, 8000), stereo(tone.size() * 2);
    for (size_t i = 0; i < tone.size(); i++)
        stereo[2 * i] = stereo[2 * i + 1] = tone[i];
    std::vector<uint8_t> song = tools::MakeMp3(stereo, kOutRate, 2, 128);
    Write("music/a.mp3", song);
    Write("music/b.mp3", song);
    // Looping: the mixed frame of the baseline plays the songs however many frames it times.
    std::string mus = "path music\nnormal a.mp3\naction b.mp3\n!normal loop\n!action loop\n";
    Write("music/bench.mus", std::vector<uint8_t>(mus.begin(), mus.end()));
    // Installed game data is not written a moment before it is read: the tree is dated an hour
    // back, so the file system's listings are not taken for ones that may still change.
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(Root()))
        std::filesystem::last_write_time(entry.path(), hourAgo);
    std::filesystem::last_write_time(Root(), hourAgo);
    test_support::StartQuietKernel();
    Sys_FillSysFilesSeam();  // the program's directory listings
    sysFilesSeam.MakeDir = MakeDir;
    sysFilesSeam.CurrentDir = RootBase;
    sysFilesSeam.StartDir = RootBase;
    sysFilesSeam.DiscDataPath = DiscPath;
    FS_Startup("oxil");
    Cvar_Get("s_khz", "44", 0);
    MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
    S_Startup(1);
}

// [SECTION] MixSecond

struct MixScene {
    std::vector<uint8_t> wav;
    std::vector<uint8_t> mp3;
    std::vector<int16_t> voicePcm;                 // the wav's samples
    std::vector<std::array<float, 3>> positions;  // each voice's
    std::vector<Mss3DObject *> voices;
    std::vector<MssSample *> streams;
    MssDriver *driver = nullptr;
    Mss3DObject *listener = nullptr;
};

MixScene &Scene() {
    static MixScene s;
    if (!s.driver) {
        Setup();
        S_ShutdownSound(1);
        AIL_startup();
        MssWaveFormat f{1, 2, kOutRate, kOutRate * 4, 4, 16};
        AIL_waveOutOpen(&s.driver, nullptr, -1, &f);
        AIL_open_3D_provider(1);
        s.listener = AIL_open_3D_listener(1);
        s.wav = ToneWav(300, 22050, 1.0);
        s.voicePcm = tools::MakeTone(300, 1.0, 22050, 8000);
        s.mp3 = tools::MakeMp3(tools::MakeTone(440, 3.0, 44100, 8000), 44100, 1, 128);
        for (int v = 0; v < kVoices; v++) {
            Mss3DObject *o = AIL_allocate_3D_sample_handle(1);
            AIL_set_3D_sample_file(o, s.wav.data(), static_cast<int>(s.wav.size()));
            AIL_set_3D_sample_distances(o, kMaxDist, kMinDist);
            s.positions.push_back({std::cos(v * 0.2f) * 3, 0, std::sin(v * 0.2f) * 3});
            AIL_set_3D_position(o, s.positions[v][0], s.positions[v][1], s.positions[v][2]);
            AIL_set_3D_sample_loop_count(o, 0);
            AIL_start_3D_sample(o);
            s.voices.push_back(o);
        }
        for (int i = 0; i < kStreams; i++) {
            MssSample *m = AIL_allocate_sample_handle(s.driver);
            AIL_init_sample(m);
            AIL_set_named_sample_file(m, ".mp3", s.mp3.data(), static_cast<int>(s.mp3.size()), 0);
            AIL_set_sample_loop_count(m, 0);
            AIL_set_sample_volume(m, i < 2 ? 64 : kDialogVolume);
            AIL_start_sample(m);
            s.streams.push_back(m);
        }
    }
    return s;
}

// Which of the scene's sounds play: the voices, the streams, or both.
void PlayOnly(MixScene &s, bool voices, bool streams) {
    for (Mss3DObject *o : s.voices)
        voices ? AIL_resume_3D_sample(o) : AIL_stop_3D_sample(o);
    for (MssSample *m : s.streams)
        streams ? AIL_resume_sample(m) : AIL_stop_sample(m);
}

// One second through the stand-in in the chunks a device asks for, the two music streams
// crossfading over it.
void RenderSecond(MixScene &s, std::vector<int16_t> &out) {
    for (int done = 0; done < kOutRate; done += kChunk) {
        int fade = done * 127 / kOutRate;
        AIL_set_sample_volume(s.streams[0], 127 - fade);
        AIL_set_sample_volume(s.streams[1], fade);
        MSS_Render(out.data(), std::min(kChunk, kOutRate - done));
    }
    benchmark::DoNotOptimize(out.data());
}

void ClampInto(const std::vector<float> &mix, int16_t *out, int frames) {
    for (int i = 0; i < 2 * frames; i++)
        out[i] = static_cast<int16_t>(std::clamp(static_cast<int>(mix[i]), -32768, 32767));
}

// The six streams decoded straight through mpg123 from the same bytes, each frame added into a
// float mix with the stream's gains, the second clamped to 16 bits. A stream that ends starts
// again from the top, as the looping streams do.
class StreamDecodes {
public:
    explicit StreamDecodes(const std::vector<uint8_t> &mp3) {
        for (int i = 0; i < kStreams; i++) {
            Stream &st = streams_[i];
            st.source = Source{mp3.data(), mp3.size(), 0};
            st.handle = mpg123_new(nullptr, nullptr);
            mpg123_param(st.handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
            mpg123_format_none(st.handle);
            mpg123_format(st.handle, kOutRate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
            mpg123_replace_reader_handle(st.handle, Read, Seek, nullptr);
            mpg123_open_handle(st.handle, &st.source);
        }
    }
    ~StreamDecodes() {
        for (Stream &st : streams_)
            mpg123_delete(st.handle);
    }
    StreamDecodes(const StreamDecodes &) = delete;
    StreamDecodes &operator=(const StreamDecodes &) = delete;

    const int16_t *Out() const { return out_.data(); }
    void Second() {
        for (int done = 0; done < kOutRate; done += kChunk) {
            int n = std::min(kChunk, kOutRate - done);
            int fade = done * 127 / kOutRate;
            std::fill(mix_.begin(), mix_.begin() + 2 * n, 0.0f);
            for (int i = 0; i < kStreams; i++) {
                int volume = i == 0 ? 127 - fade : i == 1 ? fade : kDialogVolume;
                Add(streams_[i], volume / 127.0f, n);
            }
            ClampInto(mix_, out_.data() + 2 * done, n);
        }
        benchmark::DoNotOptimize(out_.data());
    }

private:
    struct Source {
        const unsigned char *data;
        size_t size, position;
    };
    struct Stream {
        mpg123_handle *handle = nullptr;
        Source source{};
    };

    static ssize_t Read(void *handle, void *buffer, size_t bytes) {
        auto *s = static_cast<Source *>(handle);
        size_t n = std::min(bytes, s->size - s->position);
        memcpy(buffer, s->data + s->position, n);
        s->position += n;
        return static_cast<ssize_t>(n);
    }
    static off_t Seek(void *handle, off_t offset, int whence) {
        auto *s = static_cast<Source *>(handle);
        off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(s->position)
                                                                 : static_cast<off_t>(s->size);
        s->position = static_cast<size_t>(std::clamp<off_t>(base + offset, 0, static_cast<off_t>(s->size)));
        return static_cast<off_t>(s->position);
    }

    // Decodes n mono frames and adds them with the centre pan's gains (left a shade below right).
    void Add(Stream &st, float gain, int n) {
        const float lg = gain * std::min(1.0f, 2.0f * (1.0f - kCentre)), rg = gain * std::min(1.0f, 2.0f * kCentre);
        int have = 0;
        while (have < n) {
            size_t done = 0;
            int result = mpg123_read(st.handle, reinterpret_cast<unsigned char *>(pcm_.data() + have),
                                     static_cast<size_t>(n - have) * sizeof(int16_t), &done);
            have += static_cast<int>(done / sizeof(int16_t));
            if (result == MPG123_DONE) {
                st.source.position = 0;
                mpg123_open_handle(st.handle, &st.source);
            } else if (result != MPG123_OK && result != MPG123_NEW_FORMAT && done == 0) {
                std::fill(pcm_.begin() + have, pcm_.begin() + n, 0);  // a broken stream adds silence
                break;
            }
        }
        for (int f = 0; f < n; f++) {
            mix_[2 * f] += pcm_[f] * lg;
            mix_[2 * f + 1] += pcm_[f] * rg;
        }
    }

    static constexpr float kCentre = 64 / 127.0f;
    Stream streams_[kStreams];
    std::vector<int16_t> pcm_ = std::vector<int16_t>(kChunk);
    std::vector<float> mix_ = std::vector<float>(kChunk * 2);
    std::vector<int16_t> out_ = std::vector<int16_t>(kOutRate * 2);
};

// The 32 voices' sums done directly: each chunk, every voice's gains from its position against
// the listener at the origin (facing -z, up +y: 1/distance past the near distance, the side
// share of the pan), then its 22050 Hz samples stepped at half a sample per output frame in
// 32.32 fixed point, blended linearly with the next (the last sample alone), added with the
// gains, and the chunk clamped to 16 bits.
class VoiceSums {
public:
    VoiceSums(const std::vector<int16_t> &pcm, const std::vector<std::array<float, 3>> &positions)
        : pcm_(pcm), positions_(positions), cursors_(positions.size(), 0) {}

    const int16_t *Out() const { return out_.data(); }
    void Second() {
        const uint64_t step = static_cast<uint64_t>(22050.0 / kOutRate * 4294967296.0);
        const int count = static_cast<int>(pcm_.size());
        for (int done = 0; done < kOutRate; done += kChunk) {
            int n = std::min(kChunk, kOutRate - done);
            std::fill(mix_.begin(), mix_.begin() + 2 * n, 0.0f);
            for (size_t v = 0; v < positions_.size(); v++) {
                float lg, rg;
                Gains(positions_[v], lg, rg);
                uint64_t cursor = cursors_[v];
                for (int f = 0; f < n;) {
                    if ((cursor >> 32) >= static_cast<uint64_t>(count))
                        cursor -= static_cast<uint64_t>(count) << 32;
                    // The frames up to the last sample, each blended with its successor.
                    uint64_t limit = static_cast<uint64_t>(count - 1) << 32;
                    int run = cursor < limit ? static_cast<int>(std::min<uint64_t>((limit - cursor + step - 1) / step,
                                                                                    static_cast<uint64_t>(n - f)))
                                             : 0;
                    for (int end = f + run; f < end; f++, cursor += step) {
                        int index = static_cast<int>(cursor >> 32);
                        float a = pcm_[index], b = pcm_[index + 1];
                        float frac = static_cast<float>(static_cast<uint32_t>(cursor)) * (1.0f / 4294967296.0f);
                        float x = a + (b - a) * frac;
                        mix_[2 * f] += x * lg;
                        mix_[2 * f + 1] += x * rg;
                    }
                    if (f < n && (cursor >> 32) < static_cast<uint64_t>(count)) {
                        float x = pcm_[cursor >> 32];  // the last sample alone
                        mix_[2 * f] += x * lg;
                        mix_[2 * f + 1] += x * rg;
                        f++;
                        cursor += step;
                    }
                }
                cursors_[v] = cursor;
            }
            ClampInto(mix_, out_.data() + 2 * done, n);
        }
        benchmark::DoNotOptimize(out_.data());
    }

private:
    static void Gains(const std::array<float, 3> &at, float &left, float &right) {
        const float face[3] = {0, 0, -1}, up[3] = {0, 1, 0};
        const float side[3] = {face[1] * up[2] - face[2] * up[1], face[2] * up[0] - face[0] * up[2],
                               face[0] * up[1] - face[1] * up[0]};
        float dist = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
        float gain = dist > kMaxDist ? 0 : dist > kMinDist ? kMinDist / dist : 1;
        float s = dist > 0 ? (at[0] * side[0] + at[1] * side[1] + at[2] * side[2]) / dist : 0;
        left = gain * std::min(1.0f, 1.0f + s);
        right = gain * std::min(1.0f, 1.0f - s);
    }

    const std::vector<int16_t> &pcm_;
    const std::vector<std::array<float, 3>> &positions_;
    std::vector<uint64_t> cursors_;
    std::vector<float> mix_ = std::vector<float>(kChunk * 2);
    std::vector<int16_t> out_ = std::vector<int16_t>(kOutRate * 2);
};

// One second through the stand-in with only the voices or only the streams playing / the
// baseline's second, in alternating batches; seconds of sound per second of work for each side.
template <class Baseline>
void AloneBeside(benchmark::State &state, MixScene &s, bool voices, Baseline &baseline) {
    PlayOnly(s, voices, !voices);
    std::vector<int16_t> out(kChunk * 2);
    bench::Alternate(
        state, 1, [&] { RenderSecond(s, out); }, [&] { baseline.Second(); });
    state.counters["engine_xRealtime"] = 1e9 / state.counters["engine_ns"];
    state.counters["baseline_xRealtime"] = 1e9 / state.counters["baseline_ns"];
    PlayOnly(s, true, true);
}

// The six streams alone through the stand-in (decoded as they play, added, clamped) / the same
// decodes straight through mpg123 with the same sums.
void MixDecode(benchmark::State &state) {
    MixScene &s = Scene();
    StreamDecodes decodes(s.mp3);
    AloneBeside(state, s, false, decodes);
}

// The 32 positioned voices alone through the stand-in / the same resampling, gains and sums
// done directly.
void MixVoices(benchmark::State &state) {
    MixScene &s = Scene();
    VoiceSums sums(s.voicePcm, s.positions);
    AloneBeside(state, s, true, sums);
}

// The whole scene: the voices and the streams together, a figure beside the two cases above.
void MixSecond(benchmark::State &state) {
    MixScene &s = Scene();
    std::vector<int16_t> out(kChunk * 2);
    for (auto _ : state)
        RenderSecond(s, out);
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// [SECTION] Paint32

constexpr int kPaintPairs = 22050;

// The software mixer with 32 looping 16-bit channels of one second at 22050 Hz.
void StartPaintChannels() {
    Setup();
    static std::vector<int16_t> data[kVoices];
    static sfx_t sfx[kVoices];
    for (int v = 0; v < kVoices; v++) {
        data[v] = tools::MakeTone(200 + 10 * v, 1.0, 22050, 1000);
        sfx[v] = sfx_t{};
        sfx[v].data = data[v].data();
        sfx[v].length = static_cast<int>(data[v].size());
        sfx[v].width = 2;
        s_channels[v] = mixchannel_t{};
        s_channels[v].sfx = &sfx[v];
        s_channels[v].leftvol = 200;
        s_channels[v].rightvol = 120;
        s_channels[v].looping = 1;
    }
}

void StopPaintChannels() {
    for (mixchannel_t &ch : s_channels)
        ch = mixchannel_t{};
    dma = dma_t{};
}

// The paint's sums done the plainest way: blocks of the paint buffer's size, each channel's
// (sample x scale) >> 8 added into a block of stereo sums, then shifted and clipped to 16 bits.
struct PaintSums {
    std::vector<const int16_t *> voices;
    int lscale = 0, rscale = 0;
    std::vector<int32_t> sums = std::vector<int32_t>(PAINT_BUFFER_PAIRS * 2);
    std::vector<int16_t> out = std::vector<int16_t>(kPaintPairs * 2);

    PaintSums() {
        for (const mixchannel_t &ch : s_channels)
            if (ch.sfx)
                voices.push_back(static_cast<const int16_t *>(ch.sfx->data));
        int vol = static_cast<int>(s_volume->value * 256);
        lscale = s_channels[0].leftvol * vol;
        rscale = s_channels[0].rightvol * vol;
    }

    void Plain() {
        for (int block = 0; block < kPaintPairs; block += PAINT_BUFFER_PAIRS) {
            int n = std::min(PAINT_BUFFER_PAIRS, kPaintPairs - block);
            std::fill(sums.begin(), sums.end(), 0);
            for (const int16_t *v : voices)
                for (int i = 0; i < n; i++) {
                    sums[2 * i] += (v[block + i] * lscale) >> 8;
                    sums[2 * i + 1] += (v[block + i] * rscale) >> 8;
                }
            for (int i = 0; i < 2 * n; i++)
                out[2 * block + i] = static_cast<int16_t>(std::clamp(sums[i] >> 8, -32768, 32767));
        }
    }

#if defined(__x86_64__)
    // Eight pairs at a time with every channel's products summed in registers before the one
    // store: the most the core gives for these sums.
    __attribute__((target("avx2"))) void Blocked() {
        const __m256i left = _mm256_set1_epi32(lscale), right = _mm256_set1_epi32(rscale);
        int i = 0;
        for (; i + 8 <= kPaintPairs; i += 8) {
            __m256i l = _mm256_setzero_si256(), r = _mm256_setzero_si256();
            for (const int16_t *v : voices) {
                __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i)));
                l = _mm256_add_epi32(l, _mm256_srai_epi32(_mm256_mullo_epi32(a, left), 8));
                r = _mm256_add_epi32(r, _mm256_srai_epi32(_mm256_mullo_epi32(a, right), 8));
            }
            __m256i lo = _mm256_unpacklo_epi32(l, r), hi = _mm256_unpackhi_epi32(l, r);
            __m256i first = _mm256_srai_epi32(_mm256_permute2x128_si256(lo, hi, 0x20), 8);
            __m256i second = _mm256_srai_epi32(_mm256_permute2x128_si256(lo, hi, 0x31), 8);
            __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xd8);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out.data() + 2 * i), packed);
        }
        for (; i < kPaintPairs; i++) {
            int l = 0, r = 0;
            for (const int16_t *v : voices) {
                l += (v[i] * lscale) >> 8;
                r += (v[i] * rscale) >> 8;
            }
            out[2 * i] = static_cast<int16_t>(std::clamp(l >> 8, -32768, 32767));
            out[2 * i + 1] = static_cast<int16_t>(std::clamp(r >> 8, -32768, 32767));
        }
    }
#endif
};

// The paint of 22050 pairs from 32 channels / the same sums (wide: the blocked AVX2 loop; plain:
// the processor probe forced to say no, beside the plain loop), in alternating batches.
// Counters: G channel-samples a second for each side.
void PaintCase(benchmark::State &state, bool plain) {
    StartPaintChannels();
    static std::vector<unsigned char> ring(65536);
    dma = dma_t{2, 32768, 1, 16, 22050, ring.data()};
    PaintSums sums;
    Com_ForcePlainLoops(plain);
#if defined(__x86_64__)
    const bool wide = !plain && __builtin_cpu_supports("avx2");
#else
    const bool wide = false;
#endif
    bench::Alternate(
        state, 1,
        [] {
            s_paintedtime = 0;
            S_PaintChannels(kPaintPairs);
            benchmark::DoNotOptimize(ring.data());
        },
        [&sums, wide] {
#if defined(__x86_64__)
            if (wide)
                sums.Blocked();
            else
                sums.Plain();
#else
            sums.Plain();
#endif
            benchmark::DoNotOptimize(sums.out.data());
        });
    Com_ForcePlainLoops(false);
    double channelSamples = static_cast<double>(kPaintPairs) * static_cast<double>(sums.voices.size());
    state.counters["engine_G_per_s"] = channelSamples / state.counters["engine_ns"];
    state.counters["baseline_G_per_s"] = channelSamples / state.counters["baseline_ns"];
    StopPaintChannels();
}

void Paint32(benchmark::State &state) { PaintCase(state, false); }
void Paint32Plain(benchmark::State &state) { PaintCase(state, true); }

// [SECTION] MilesFrame

void MilesFrame(benchmark::State &state) {
    Setup();
    if (!S_IsStarted()) {
        AIL_shutdown();
        MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
        S_Startup(1);
    }
    int handles[8];
    for (int i = 0; i < 8; i++)
        handles[i] = S_RegisterSfx(("sound/many/s" + std::to_string(i) + ".wav").c_str());
    const float zero[3] = {0, 0, 0};
    const float moving[3] = {1, 0, 0};
    for (int i = 0; i < 24; i++) {
        float at[3] = {static_cast<float>(50 + i * 10), static_cast<float>(i * 7 % 50), 0};
        S_MILES_StartSound(at, 1023, 0, handles[i % 8], 1, 200);
    }
    float axis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int t = 0;
    for (auto _ : state) {
        S_ResetLoopingSounds();
        for (int i = 0; i < 64; i++) {
            float at[3] = {static_cast<float>(i * 13 % 400), static_cast<float>(i * 29 % 400), 0};
            S_AddLoopingSound(at, i < 48 ? zero : moving, handles[i % 8], 1, 100);
        }
        S_SetListener(0, zero, axis);
        S_FrameUpdate();
        t++;
    }
    S_HaltAllSounds(1);
}

// [SECTION] SongStart

constexpr int kFrameOutput = kOutRate / 60;

// The sound system on the stand-in with the soundtrack's two songs registered and one playing.
void StartSongs() {
    Setup();
    if (!S_IsStarted()) {
        AIL_shutdown();
        MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
        S_Startup(1);
    }
    Cvar_Set2("s_musicvolume", "1", true);
    Cmd_RunLine("loadsoundtrack music/bench");
    Cmd_RunLine("playsong normal");
}

void SongStart_Engine(benchmark::State &state) {
    StartSongs();
    std::vector<int16_t> out(kFrameOutput * 2);
    bool action = true;
    for (auto _ : state) {
        Cmd_RunLine(action ? "playsong action" : "playsong normal");
        MSS_Render(out.data(), kFrameOutput);
        action = !action;
        benchmark::DoNotOptimize(out.data());
    }
    S_HaltAllSounds(1);
}

void SongStart_Bound(benchmark::State &state) {
    StartSongs();
    Cmd_RunLine("playsong action");  // both streams play, one fading out
    std::vector<int16_t> out(kFrameOutput * 2);
    for (auto _ : state) {
        MSS_Render(out.data(), kFrameOutput);
        benchmark::DoNotOptimize(out.data());
    }
    S_HaltAllSounds(1);
}

// [SECTION] Register300

void Register300_Engine(benchmark::State &state) {
    Setup();
    if (!S_IsStarted()) {
        AIL_shutdown();
        MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
        S_Startup(1);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++)
        names.push_back("sound/many/s" + std::to_string(i) + ".wav");
    for (auto _ : state) {
        S_RegistrationBegin();
        for (const std::string &n : names)
            benchmark::DoNotOptimize(S_RegisterSfx(n.c_str()));
        S_RegistrationBegin();
        S_RegistrationEnd();
    }
}

void Register300_Bound(benchmark::State &state) {
    Setup();
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++)
        names.push_back("sound/many/s" + std::to_string(i) + ".wav");
    // The registry holds every sound's data until the registration ends, so the files are all
    // held too and freed together.
    std::vector<void *> buffers(names.size());
    for (auto _ : state) {
        for (size_t i = 0; i < names.size(); i++)
            FS_ReadFile(names[i].c_str(), &buffers[i], true);
        for (void *buffer : buffers)
            FS_FreeFile(buffer);
    }
}

}  // namespace

BENCHMARK(MixSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(MixDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(MixVoices)->Unit(benchmark::kMillisecond);
BENCHMARK(Paint32)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paint32Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(MilesFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SongStart_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(SongStart_Bound)->Unit(benchmark::kMicrosecond);
BENCHMARK(Register300_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(Register300_Bound)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

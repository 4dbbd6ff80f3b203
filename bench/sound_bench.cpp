// Sound benchmarks. Each case runs the engine path beside a baseline doing the least the same
// job needs:
//   MixSecond    one second of 44.1 kHz stereo from the library stand-in with 32 positioned
//                voices, two crossfading mp3 music streams and four mp3 dialog streams, the
//                streams decoded as they play (inside the timed work) / a loop summing 32 decoded
//                int16 buffers of one second into a clamped stereo output. The "xRealtime"
//                counter is seconds of sound per second of work.
//   SongStart    "playsong" of a three-minute 128 kbps stereo song (two songs in turn, each
//                crossfading from the other) and the mixed frame that plays its start / that
//                mixed frame alone (1/60 s of 44.1 kHz with the two songs playing). The ratio is
//                what a song start costs in mixed frames; a start that decoded the whole file
//                cost hundreds of milliseconds.
//   Paint32      the software mixer's paint of 32 channels over 22050 sample pairs / the same
//                sums (each channel's sample x volume, shifted, summed, shifted and clipped to 16
//                bits) in a blocked AVX2 loop that keeps every channel's sums in registers, in
//                alternating batches. Target: the engine at 0.8x of that loop's rate or better
//                (ratio at most 1.25).
//   Paint32Plain the same with the wide loops turned off / the same sums in a plain loop.
//   MilesFrame   one frame of the Miles back end with 32 playing channels and 64 loop records
//                (clear, add, listener pass, update); a figure, no baseline.
//   Register300  registering 300 wav sounds (and freeing them) / FS_ReadFile of the same files,
//                all held until the last is read, then freed.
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kVoices = 32;
constexpr int kOutRate = 44100;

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

std::vector<std::vector<int16_t>> DecodedBuffers(int frames) {
    std::vector<std::vector<int16_t>> buffers(kVoices);
    for (int v = 0; v < kVoices; v++)
        buffers[v] = tools::MakeTone(200 + 10 * v, static_cast<double>(frames) / kOutRate, kOutRate, 1000);
    return buffers;
}

void SumBuffers(const std::vector<std::vector<int16_t>> &buffers, std::vector<int32_t> &sum, std::vector<int16_t> &out) {
    std::fill(sum.begin(), sum.end(), 0);
    for (const auto &b : buffers)
        for (size_t i = 0; i < b.size(); i++) {
            sum[2 * i] += b[i];
            sum[2 * i + 1] += b[i];
        }
    for (size_t i = 0; i < sum.size(); i++)
        out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
}

// [SECTION] MixSecond

struct MixScene {
    std::vector<uint8_t> wav;
    std::vector<uint8_t> mp3;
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
        s.mp3 = tools::MakeMp3(tools::MakeTone(440, 3.0, 44100, 8000), 44100, 1, 128);
        for (int v = 0; v < kVoices; v++) {
            Mss3DObject *o = AIL_allocate_3D_sample_handle(1);
            AIL_set_3D_sample_file(o, s.wav.data(), static_cast<int>(s.wav.size()));
            AIL_set_3D_sample_distances(o, 64, 1);
            AIL_set_3D_position(o, std::cos(v * 0.2f) * 3, 0, std::sin(v * 0.2f) * 3);
            AIL_set_3D_sample_loop_count(o, 0);
            AIL_start_3D_sample(o);
            s.voices.push_back(o);
        }
        for (int i = 0; i < 6; i++) {
            MssSample *m = AIL_allocate_sample_handle(s.driver);
            AIL_init_sample(m);
            AIL_set_named_sample_file(m, ".mp3", s.mp3.data(), static_cast<int>(s.mp3.size()), 0);
            AIL_set_sample_loop_count(m, 0);
            AIL_set_sample_volume(m, i < 2 ? 64 : 100);
            AIL_start_sample(m);
            s.streams.push_back(m);
        }
    }
    return s;
}

void MixSecond_Engine(benchmark::State &state) {
    MixScene &s = Scene();
    std::vector<int16_t> out(1024 * 2);
    for (auto _ : state) {
        for (int done = 0; done < kOutRate; done += 1024) {
            // The two music streams crossfade over the second.
            int fade = done * 127 / kOutRate;
            AIL_set_sample_volume(s.streams[0], 127 - fade);
            AIL_set_sample_volume(s.streams[1], fade);
            MSS_Render(out.data(), std::min(1024, kOutRate - done));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["xRealtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void MixSecond_Baseline(benchmark::State &state) {
    auto buffers = DecodedBuffers(kOutRate);
    std::vector<int32_t> sum(kOutRate * 2);
    std::vector<int16_t> out(kOutRate * 2);
    for (auto _ : state) {
        SumBuffers(buffers, sum, out);
        benchmark::DoNotOptimize(out.data());
    }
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

void SongStart_Baseline(benchmark::State &state) {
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

void Register300_Baseline(benchmark::State &state) {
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

BENCHMARK(MixSecond_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(MixSecond_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(Paint32)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paint32Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(MilesFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(SongStart_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(SongStart_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(Register300_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(Register300_Baseline)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

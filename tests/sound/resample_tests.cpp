// [Sound] the library stand-in's 3-D voices and 2-D streams: the samples it mixes do not depend on
// how many frames each pull asks for. Pulls of seven frames take the plain per-frame loop; long
// pulls take the wide loops where the processor has them, which must give the very same samples,
// and so must long pulls with the wide loops turned off.
#include "compat/mss/mss_local.h"
#include "core/text/cpu_features_testing.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

// The output of the given number of frames, pulled pull frames at a time.
class PulledSoundTest : public SoundTest {
protected:
    std::vector<int16_t> RenderInPulls(int pull, int frames) {
        std::vector<int16_t> out;
        for (int done = 0; done < frames; done += pull) {
            std::vector<int16_t> part = Render(std::min(pull, frames - done));
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }
};

struct VoiceCase {
    int rate;
    int bits;
    size_t offset;  // where the wav image starts in its buffer: samples at odd addresses too
    int loopCount;  // 0 loops the block from loopStart
    int loopStart;  // bytes
    float x, z;     // position: the gains differ per side
};

const VoiceCase kVoices[] = {
    {22050, 16, 0, 0, 0, 3, 1},      {11025, 16, 1, 0, 4000, -2, 5},  {48000, 16, 0, 2, 0, 1, -1},
    {44100, 16, 3, 1, 0, 0, 2},      {16537, 16, 1, 0, 1000, 7, 7},   {22050, 8, 1, 0, 500, -4, 0},
};

class Resample : public PulledSoundTest {
protected:
    // Plays every voice from its start and pulls seconds of output in pulls of the given length.
    std::vector<int16_t> Play(int pull, int frames) {
        std::vector<Mss3DObject *> voices;
        for (size_t v = 0; v < std::size(kVoices); v++) {
            const VoiceCase &c = kVoices[v];
            tools::WavLayout layout;
            layout.rate = c.rate;
            layout.bits = c.bits;
            layout.samples = tools::MakeTone(170.0 + 61.0 * static_cast<double>(v), 0.4, c.rate, 12000);
            std::vector<uint8_t> wav = tools::MakeWav(layout);
            images[v].assign(c.offset, 0);
            images[v].insert(images[v].end(), wav.begin(), wav.end());
            Mss3DObject *o = AIL_allocate_3D_sample_handle(1);
            AIL_set_3D_sample_file(o, images[v].data() + c.offset, static_cast<int>(wav.size()));
            AIL_set_3D_sample_distances(o, 64, 1);
            AIL_set_3D_position(o, c.x, 0, c.z);
            AIL_set_3D_sample_loop_count(o, c.loopCount);
            AIL_set_3D_sample_loop_block(o, c.loopStart, -1);
            AIL_start_3D_sample(o);
            voices.push_back(o);
        }
        std::vector<int16_t> out = RenderInPulls(pull, frames);
        for (Mss3DObject *o : voices)
            AIL_release_3D_sample_handle(o);
        return out;
    }
    std::vector<uint8_t> images[std::size(kVoices)];
};

struct StreamCase {
    int rate;
    int channels;
    int loopCount;  // 0 loops the whole stream
    int pan;
};

// Rates below, at and above the output's, with steps that take the wide loops and steps too
// large for them.
const StreamCase kStreams[] = {
    {22050, 1, 0, 64}, {11025, 1, 1, 10}, {44100, 1, 0, 120}, {48000, 1, 1, 64},
    {22050, 2, 1, 30}, {11025, 2, 0, 64}, {44100, 2, 0, 90},
};

class Resample2D : public PulledSoundTest {
protected:
    std::vector<int16_t> Play(int pull, int frames) {
        std::vector<MssSample *> streams;
        std::vector<std::vector<uint8_t>> files;  // the library reads each file as it plays
        for (size_t v = 0; v < std::size(kStreams); v++) {
            const StreamCase &c = kStreams[v];
            std::vector<int16_t> tone = tools::MakeTone(190.0 + 53.0 * static_cast<double>(v), 0.3, c.rate, 9000);
            std::vector<int16_t> samples;
            for (size_t i = 0; i < tone.size(); i++)
                for (int ch = 0; ch < c.channels; ch++)
                    samples.push_back(static_cast<int16_t>(ch ? tone[i] / 2 : tone[i]));
            files.push_back(tools::MakeMp3(samples, c.rate, c.channels, 64));
            const std::vector<uint8_t> &mp3 = files.back();
            EXPECT_FALSE(mp3.empty());
            MssSample *m = AIL_allocate_sample_handle(Mss().driver);
            AIL_init_sample(m);
            EXPECT_NE(AIL_set_named_sample_file(m, ".mp3", mp3.data(), static_cast<int>(mp3.size()), 0), 0);
            AIL_set_sample_loop_count(m, c.loopCount);
            AIL_set_sample_pan(m, c.pan);
            AIL_set_sample_volume(m, 40);
            AIL_start_sample(m);
            streams.push_back(m);
        }
        std::vector<int16_t> out = RenderInPulls(pull, frames);
        for (MssSample *m : streams)
            AIL_release_sample_handle(m);
        return out;
    }
};

TEST_F(Resample, LongPullsGiveTheSamplesOfShortOnes) {
    StartMiles();
    const int frames = 22050;  // long enough for every voice to end or loop
    std::vector<int16_t> plain = Play(7, frames);
    ASSERT_GT(Rms(plain, 0), 100.0);
    for (int pull : {1024, 8, 4093})
        EXPECT_EQ(Play(pull, frames), plain) << "pulls of " << pull;
    // Long pulls on the plain loops alone, where the processor has the wide ones.
    Com_ForcePlainLoops(true);
    EXPECT_EQ(Play(1024, frames), plain) << "plain loops";
    Com_ForcePlainLoops(false);
}

TEST_F(Resample2D, LongPullsGiveTheSamplesOfShortOnes) {
    StartMiles();
    ASSERT_NE(Mss().driver, nullptr);
    const int frames = 22050;  // long enough for every stream to end or loop
    std::vector<int16_t> plain = Play(7, frames);
    ASSERT_GT(Rms(plain, 0), 100.0);
    ASSERT_GT(Rms(plain, 1), 100.0);
    for (int pull : {1024, 8, 4093})
        EXPECT_EQ(Play(pull, frames), plain) << "pulls of " << pull;
    // Long pulls on the plain loops alone, where the processor has the wide ones.
    Com_ForcePlainLoops(true);
    EXPECT_EQ(Play(1024, frames), plain) << "plain loops";
    Com_ForcePlainLoops(false);
}

}  // namespace
}  // namespace sound_test

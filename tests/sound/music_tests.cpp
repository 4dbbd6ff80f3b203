// [Sound] soundtracks: the ".mus" reader, moods and the restore rule, fades, crossfades, resume,
// interrupt songs, the early hand-over to the fallback and releasing songs.
#include "compat/mss/mss_testing.h"
#include "sound_fixture.h"

#include <cmath>

namespace sound_test {
namespace {

using ::testing::HasSubstr;

// Energy of one frequency on the left side (Goertzel), normalised by the frame count.
double ToneLevel(const std::vector<int16_t> &stereo, double frequency, int rate) {
    size_t n = stereo.size() / 2;
    double k = 2 * std::cos(2 * M_PI * frequency / rate), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; i++) {
        double s = stereo[2 * i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return std::sqrt(std::max(power, 0.0)) / n;
}

class Music : public SoundTest {
protected:
    void Frame(int ms) {
        Client().realTime += ms;
        S_FrameUpdate();
    }
};

TEST_F(Music, TheReaderTakesSongsPathsAndCommands) {
    StartMiles();
    std::string lines = "path music\nnormal calm.mp3\naction fight.mp3\ncalm.mp3\n"
                        "!action fadetime 2\n!normal loop\n!action volume 0.5\n!x restart\n!normal bogus\n"
                        "suspense " + std::string(70, 'a') + ".mp3\n";
    WriteGameFile("music/test.mus", lines);
    Take();
    ASSERT_TRUE(MUSIC_LoadSoundtrackFile("music/test"));
    EXPECT_EQ(Take(), "SOUNDTRACK: Loading music/test.mus\n"
                      "MUSIC_LoadSoundtrackFile: song x not found, command skipped in music/test.mus.\n"
                      "MUSIC_LoadSoundtrackFile: unknown command bogus for song normal in music/test.mus.\n"
                      "MUSIC_LoadSoundtrackFile: argument too long, truncating in music/test.mus\n"
                      "WARNING: song path 'music/" + std::string(63, 'a') + "' cut to 63 characters\n"
                      "MUSIC: changing from [ none | none ] to [ normal | normal ]\n");
    ASSERT_EQ(music.numSongs, 4);
    EXPECT_STREQ(music.songs[0].path, "music/calm.mp3");
    EXPECT_EQ(music.songs[0].mood, 1);
    EXPECT_EQ(music.songs[0].flags, SONG_LOOP);
    EXPECT_EQ(music.songs[1].mood, 2);
    EXPECT_EQ(music.songs[1].fadeTime, 2.0f);
    EXPECT_EQ(music.songs[1].volume, 0.5f);
    EXPECT_STREQ(music.songs[2].alias, "calm");
    EXPECT_EQ(music.songs[2].mood, -1);
    EXPECT_EQ(music.playingMood, 1);
}

TEST_F(Music, LimitsAndEmptyFiles) {
    StartMiles();
    std::string many;
    for (int i = 0; i < 17; i++)
        many += "song" + std::to_string(i) + " s" + std::to_string(i) + ".mp3\n";
    WriteGameFile("music/many.mus", many);
    WriteGameFile("music/empty.mus", "// nothing\n");
    Take();
    EXPECT_TRUE(MUSIC_LoadSoundtrackFile("music/many.mus"));
    EXPECT_THAT(Take(), HasSubstr("MUSIC_LoadSoundtrackFile: Too many songs in music/many.mus, skipping song16.\n"));
    EXPECT_FALSE(MUSIC_LoadSoundtrackFile("music/empty"));
    EXPECT_THAT(Take(), HasSubstr("MUSIC_LoadSoundtrackFile: could not load music/empty.mus, no songs defined.\n"));
    EXPECT_FALSE(MUSIC_LoadSoundtrackFile("music/none"));
    EXPECT_EQ(Take(), "Couldn't load music/none.mus\n");
    Take();
    Run("loadsoundtrack");
    Run("playsong");
    EXPECT_EQ(Take(), "loadsoundtrack <sound track file>\nplaysong <song alias>\n");
}

// A soundtrack whose file holds no song is refused once: the frames do not load it again and
// again (each load printing its refusal) until another soundtrack is set.
TEST_F(Music, ARefusedSoundtrackIsNotLoadedEveryFrame) {
    StartMiles();
    WriteGameFile("music/intro.mus", "// nothing\n");
    WriteGameFile("music/m.mus", "normal n.mp3\n");
    Take();
    MUSIC_SetSoundtrack("music/intro");
    for (int i = 0; i < 20; i++)
        Frame(50);
    std::string printed = Take();
    const std::string refusal = "MUSIC_LoadSoundtrackFile: could not load music/intro.mus, no songs defined.\n";
    ASSERT_NE(printed.find(refusal), std::string::npos) << printed;
    EXPECT_EQ(printed.find(refusal), printed.rfind(refusal)) << printed;
    MUSIC_SetSoundtrack("music/m");
    EXPECT_EQ(music.numSongs, 1);
    MUSIC_SetSoundtrack("music/intro");  // set again: tried again
    EXPECT_NE(Take().find(refusal), std::string::npos);
}

TEST_F(Music, RestoringFromActionSkipsAnInterruptSong) {
    StartMiles();
    WriteGameFile("music/m.mus", "surprise s.mp3\nnormal n.mp3\n!surprise interrupt\n");
    ASSERT_TRUE(MUSIC_LoadSoundtrackFile("music/m"));
    EXPECT_EQ(music.songs[0].flags, SONG_RESTART | SONG_INTERRUPT);
    EXPECT_EQ(music.songs[0].fadeTime, 0.0f);
    MUSIC_SetMood(7, 1);
    MUSIC_SetMood(2, 1);
    Take();
    MUSIC_SetMood(7, 1);  // back to the pair before action
    EXPECT_EQ(Take(), "MUSIC: changing from [ action | normal ] to [ surprise | normal ]\n"
                      "MUSIC: restoring music from action state, skipping [ surprise ] for [ normal ]\n");
    EXPECT_EQ(music.playingMood, 1);
}

TEST_F(Music, ReleasingSongsLoadsNothingAndLeavesTheDefaultSound) {
    StartMiles();
    WriteGameFile("music/m.mus", "normal never_registered.mp3\n");
    ASSERT_TRUE(MUSIC_LoadSoundtrackFile("music/m"));
    int count = s_numSfx;
    MUSIC_ReleaseSongs();
    EXPECT_EQ(s_numSfx, count);
    EXPECT_STREQ(s_knownSfx[0].name, "***DEFAULT***");
    EXPECT_EQ(music.numSongs, 0);
}

class MusicScene : public Music {
protected:
    void SetUp() override {
        Music::SetUp();
        WriteMp3Tone("music/normal.mp3", 220, 4.0);
        WriteMp3Tone("music/action.mp3", 660, 2.5);
        WriteMp3Tone("music/cut.mp3", 990, 1.0);
        WriteGameFile("music/scene.mus", "path music\nnormal normal.mp3\naction action.mp3\nsurprise cut.mp3\n"
                                         "!normal loop\n!normal fadetime 0.5\n!action fadetime 1\n"
                                         "!surprise interrupt\n");
        StartMiles();
        Cvar_Set2("s_musicvolume", "1", true);
        MUSIC_SetSoundtrack("music/scene");
    }
    // Advances in frames of 50 ms, rendering each; returns the whole render.
    std::vector<int16_t> Play(int ms) {
        std::vector<int16_t> all;
        for (int t = 0; t < ms; t += 50) {
            Frame(50);
            std::vector<int16_t> part = Render(22050 / 20);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
};

TEST_F(MusicScene, NormalThenActionCrossfadesAndTheFallbackReturnsEarly) {
    std::vector<int16_t> calm = Play(500);
    EXPECT_GT(ToneLevel(calm, 220, 22050), 1000);
    EXPECT_LT(ToneLevel(calm, 660, 22050), 100);
    MUSIC_SetMood(2, 1);
    // Over the action song's fade time (1 s) normal fades out while action fades in.
    std::vector<int16_t> first = Play(300);
    std::vector<int16_t> later = Play(700);
    EXPECT_GT(ToneLevel(first, 220, 22050), ToneLevel(later, 220, 22050));
    EXPECT_LT(ToneLevel(first, 660, 22050), ToneLevel(later, 660, 22050));
    EXPECT_GT(ToneLevel(later, 660, 22050), 1000);
    std::vector<int16_t> action = Play(500);
    EXPECT_LT(ToneLevel(action, 220, 22050), 100);
    // The fallback (normal, fade time 0.5 s) takes over 0.5 s before action's end.
    Take();
    int total = 0, current = 0;
    for (int i = 0; i < 100 && music.playingMood != 1; i++) {
        AIL_sample_ms_position(music.streams[1].sample, &total, &current);
        Play(50);
    }
    EXPECT_EQ(music.playingMood, 1);
    EXPECT_THAT(Take(), HasSubstr("MUSIC: Song ended, changing from [ action ] to [ normal ]\n"));
    EXPECT_NEAR(total - current, 500, 60);
    std::vector<int16_t> back = Play(800);
    EXPECT_GT(ToneLevel(back, 220, 22050), 1000);
    // normal resumes where it stopped rather than from its start offset.
    EXPECT_GT(music.songs[0].resumePosition, 0);
}

TEST_F(MusicScene, AnInterruptSongCutsInAtOnce) {
    Play(300);
    MUSIC_SetMood(7, 1);
    std::vector<int16_t> cut = Play(100);
    EXPECT_GT(ToneLevel(cut, 990, 22050), 1000);
    EXPECT_LT(ToneLevel(cut, 220, 22050), 100);
}

TEST_F(MusicScene, AFadeTimeBelowOneSecondSetsTheVolumeAtOnce) {
    Play(300);
    MUSIC_SetMood(2, 2);
    Play(1500);  // action at full volume
    Calls().clear();
    MUSIC_SetMood(1, 1);  // normal's fade time 0.5 s is 0 whole seconds
    Play(50);
    auto volumes = CallsStartingWith("AIL_set_sample_volume");
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.back(), "AIL_set_sample_volume ptr, 127");
}

TEST_F(MusicScene, TheMusicLevelFadesOutAndBack) {
    Play(200);
    MUSIC_FadeVolume(0, 2);
    Play(1000);
    EXPECT_NEAR(music.level, 0.5f, 0.05f);
    Play(1100);
    EXPECT_EQ(music.level, 0.0f);
    EXPECT_LT(ToneLevel(Play(200), 220, 22050), 50);
    MUSIC_FadeVolume(1, 2);
    Play(1000);
    EXPECT_NEAR(music.level, 0.5f, 0.05f);
}

TEST_F(MusicScene, TheStartOffsetIsSixtyThreeMilliseconds) {
    Play(50);
    int total = 0, current = 0;
    MssSample *s = music.streams[0].sample;
    // Read back right after the song was set up: a fresh play of "cut".
    Run("playsong surprise");
    AIL_sample_ms_position(s, &total, &current);
    EXPECT_NEAR(current, 63, 1);
    EXPECT_NEAR(total, 1000, 2);  // the encoder's delay and padding left out
}

// A song of real length: three minutes, set up and played through "playsong".
class LongSong : public Music {
protected:
    void SetUp() override {
        Music::SetUp();
        WriteMp3Tone("music/long.mp3", 220, 180.0);
        WriteMp3Tone("music/other.mp3", 660, 1.0);
        WriteGameFile("music/long.mus", "path music\nnormal long.mp3\naction other.mp3\n!action loop\n");
        StartMiles();
        Cvar_Set2("s_musicvolume", "1", true);
        Run("loadsoundtrack music/long");
    }
};

TEST_F(LongSong, AStreamHoldsAShortWindowOfDecodedSoundWhateverTheSongsLength) {
    Run("playsong normal");
    MssSample *s = music.streams[0].sample;
    int total = 0, current = 0;
    AIL_sample_ms_position(s, &total, &current);
    EXPECT_NEAR(total, 180000, 60);
    EXPECT_NEAR(current, 63, 1);
    // Decoding the whole song up front held 180 s x 22050 x 2 bytes (7.9 MB) per stream.
    std::vector<int16_t> start = Render(22050);
    EXPECT_GT(ToneLevel(start, 220, 22050), 1000);
    EXPECT_LT(MSS_DecodedBytesHeld(), 256 * 1024);
    // A later start (a resume position) plays from there: near the end, then the song ends.
    AIL_set_sample_ms_position(s, 179000);
    std::vector<int16_t> end = Render(22050 / 2);
    EXPECT_GT(ToneLevel(end, 220, 22050), 1000);
    AIL_sample_ms_position(s, &total, &current);
    EXPECT_NEAR(current, 179500, 30);
    Render(22050);
    EXPECT_EQ(AIL_sample_status(s), MSS_STATUS_DONE);
    EXPECT_LT(MSS_DecodedBytesHeld(), 256 * 1024);
}

TEST_F(LongSong, ALoopingSongPlaysItsLoopWithoutAGap) {
    Run("playsong action");
    MssSample *s = music.streams[0].sample;
    int total = 0, current = 0;
    AIL_sample_ms_position(s, &total, &current);
    // Three passes of the loop: the tone never falls silent for a millisecond, at the loop point
    // (63 ms into the song) least of all.
    std::vector<int16_t> out = Render(3 * 22050 * total / 1000);
    int quiet = 0, longest = 0;
    for (size_t i = 0; i < out.size() / 2; i++) {
        quiet = std::abs(out[2 * i]) < 1500 ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(longest, 22) << "a run of " << longest << " quiet samples";
    EXPECT_EQ(AIL_sample_status(s), MSS_STATUS_PLAYING);
}

}  // namespace
}  // namespace sound_test

// [Sound] parameter files: keywords, defaults, record 0, ranges, full tables and relinking.
#include "sound_fixture.h"

namespace sound_test {
namespace {

using ::testing::HasSubstr;

// Writes parameter files into the game folder, loads them with S_LoadSoundInfos and checks the
// s_soundInfos table, its count and the printed warnings. Record 0 holds the defaults and is what
// an unknown name resolves to; named records follow from index 1 in the order they are read. The
// files must be written before Load, which needs no started sound system. The last test goes
// through a start and a restart instead, to see registered sounds tied to their records again.
class SoundInfos : public SoundTest {
protected:
    void Load() {
        S_LoadSoundInfos();
    }
    // A name that is not in the table gives record 0, so a misspelt name here compares the
    // defaults instead of failing outright.
    const soundinfo_t &Of(const char *name) { return s_soundInfos[S_SoundInfoIndexFor(name)]; }
};

TEST_F(SoundInfos, NoFilesGiveTheDefaults) {
    Load();
    EXPECT_EQ(s_numSoundInfos, 1);
    const soundinfo_t &d = s_soundInfos[0];
    EXPECT_EQ(d.mindist, 160.0f);
    EXPECT_EQ(d.volume, 1.0f);
    EXPECT_EQ(d.loopStart, -1);
    EXPECT_EQ(d.loopEnd, -1);
    EXPECT_EQ(d.maxNumber, 5);
    EXPECT_EQ(d.maxFactor, -1.0f);
    EXPECT_EQ(d.localSound, 0);
    EXPECT_EQ(Take(), "");
}

TEST_F(SoundInfos, KeywordsDefaultsAndRecordZero) {
    // Words before the first sound keyword change record 0; after it they belong to the latest
    // record, across line ends. Keywords compare without case.
    WriteGameFile("global/sound0.txt",
                  "maxnumber 2\n"
                  "sound first.wav volume 0.25 mindist 40 maxdist 99 loopstart 10 loopend 20\n"
                  "  maxnumber -1 maxfactor 1.5 localsound\n"
                  "DefaultVolume 0.5 defaultmindist 80 defaultmaxdist 9\n"
                  "SOUND second.wav\n"
                  "sound first.wav volume 0.9\n"
                  "bogus words are skipped\n");
    // The text ends on a keyword with no value, which must end the load quietly.
    WriteGameFile("global/sound3.txt", "sound third.wav volume 1.5 mindist -1\nmaxfactor");
    Load();
    // Files 1 and 2 do not exist, and the gap neither prints anything nor stops the search before
    // file 3.
    EXPECT_EQ(Take(), "Loading global/sound0.txt\nLoading global/sound3.txt\n"
                      "Volume (1.500000) out of range for sound third.wav\n"
                      "Minimum distance (-1.000000) out of range for sound third.wav\n");
    // Record 0, first, second, the repeated first and third make 5: a duplicate is not merged and
    // still takes a place.
    EXPECT_EQ(s_numSoundInfos, 5);
    const soundinfo_t &first = Of("FIRST.WAV");  // names compare without case, the first wins
    EXPECT_EQ(first.volume, 0.25f);
    EXPECT_EQ(first.mindist, 40.0f);
    EXPECT_EQ(first.loopStart, 10);
    EXPECT_EQ(first.loopEnd, 20);
    EXPECT_EQ(first.maxNumber, -1);
    EXPECT_EQ(first.maxFactor, 1.5f);
    EXPECT_EQ(first.localSound, 1);
    const soundinfo_t &second = Of("second.wav");
    EXPECT_EQ(second.volume, 0.5f);
    EXPECT_EQ(second.mindist, 80.0f);
    const soundinfo_t &third = Of("third.wav");
    // The bad 1.5 and -1 are replaced by the defaults in force, 0.5 and 80. Those were set in
    // sound0.txt, so defaults carry over from one file to the next.
    EXPECT_EQ(third.volume, 0.5f);
    EXPECT_EQ(third.mindist, 80.0f);
    // Record 0: changed before the first record, then given the final defaults, unnamed.
    EXPECT_EQ(s_soundInfos[0].maxNumber, 2);
    EXPECT_EQ(s_soundInfos[0].volume, 0.5f);
    EXPECT_EQ(s_soundInfos[0].mindist, 80.0f);
    EXPECT_EQ(s_soundInfos[0].name[0], 0);
    EXPECT_EQ(S_SoundInfoIndexFor("unknown.wav"), 0);
}

TEST_F(SoundInfos, BadDefaultsFallBack) {
    WriteGameFile("global/sound0.txt", "defaultvolume 2 defaultmindist -5\nsound a.wav\n");
    Load();
    EXPECT_THAT(Take(), HasSubstr("Default volume (2.000000) out of range\n"
                                  "Default minimum distance (-5.000000) out of range\n"));
    // Refused defaults leave the built-in 1 and 160 in place.
    EXPECT_EQ(Of("a.wav").volume, 1.0f);
    EXPECT_EQ(Of("a.wav").mindist, 160.0f);
}

TEST_F(SoundInfos, AFullTableEndsEachFile) {
    std::string text;
    // With record 0 these names ask for 1001 places, more than the table holds.
    for (int i = 0; i < 1000; i++)
        text += "sound s" + std::to_string(i) + ".wav\n";
    WriteGameFile("global/sound0.txt", text);
    WriteGameFile("global/sound1.txt", "defaultvolume 0.5\nsound more.wav\ndefaultvolume 0.25\n");
    Load();
    std::string out = Take();
    EXPECT_EQ(s_numSoundInfos, MAX_SOUND_INFOS);
    size_t first = out.find("Too many sound infos specified\n");
    ASSERT_NE(first, std::string::npos);
    // Searching again past the first hit shows a second warning, one for each file.
    EXPECT_NE(out.find("Too many sound infos specified\n", first + 1), std::string::npos);
    EXPECT_EQ(s_soundInfos[0].volume, 0.5f);  // the second file ran up to its first record
}

TEST_F(SoundInfos, LongNamesAreCutWithAWarning) {
    std::string name(70, 'n');
    WriteGameFile("global/sound0.txt", "sound " + name + "\n");
    Load();
    EXPECT_THAT(Take(), HasSubstr("WARNING: sound info name '" + name + "' cut to 63 characters\n"));
    EXPECT_EQ(std::string(s_soundInfos[1].name), name.substr(0, 63));
}

TEST_F(SoundInfos, RegisteredSoundsAreRelinkedAfterEveryLoad) {
    WriteGameFile("global/sound0.txt", "sound other.wav\nsound sound/a.wav volume 0.5\n");
    WriteTone("sound/a.wav", 440, 0.05);
    StartMiles();
    int a = S_RegisterSfx("sound/a.wav");
    EXPECT_EQ(S_SoundInfoOf(&s_knownSfx[a]).volume, 0.5f);
    // The restart reads a file whose records sit elsewhere; the handle keeps its own record.
    WriteGameFile("global/sound0.txt", "sound sound/a.wav volume 0.25\n");
    S_ShutdownSound(0);
    S_Startup(0);
    // In the first file this record was number 2, behind other.wav; now it is number 1. An index
    // kept from before would point past the two records loaded.
    EXPECT_EQ(s_knownSfx[a].soundInfoIndex, 1);
    EXPECT_EQ(S_SoundInfoOf(&s_knownSfx[a]).volume, 0.25f);
}

}  // namespace
}  // namespace sound_test

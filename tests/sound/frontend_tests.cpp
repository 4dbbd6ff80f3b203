// [Sound] registry, registration sequences, dispatch and drop errors, start and shut-down, the
// front-end commands.
#include "compat/mss/mss_testing.h"
#include "core/files/files_testing.h"
#include "sound_fixture.h"

#include "core/files/lipsync.h"

#include <cstring>
#include <filesystem>

namespace sound_test {
namespace {

using ::testing::HasSubstr;

// Drives the sound front end through its calls and console commands, and judges it by the printed
// text, the s_knownSfx table and the log of library calls. StartMiles comes before the step under
// test, and a Take right after it drops the start's own text, so that later exact comparisons see
// just what follows. A handle is an index into s_knownSfx; a start puts the default sound in slot
// 0, so the 0 returned for a failed registration is also a usable handle. Tests about lifetime
// call S_ShutdownSound, S_Startup and the registration pair themselves, and the order of those
// calls decides which slots survive.
class FrontEnd : public SoundTest {};

TEST_F(FrontEnd, StartupRegistersTheDefaultSoundAndTheVariablesInOrder) {
    StartMiles();
    std::string out = Take();
    // Searching backwards from position 0 can match at the very front only, so this is a prefix
    // check.
    EXPECT_EQ(out.rfind("\n------- sound initialization -------\n", 0), 0u);
    EXPECT_THAT(out, HasSubstr("----- Sound Info -----\ndriver - software\nspeaker setup - 2 speakers\n"
                               "reverb - OFF\nsamplebits - 16\nspeed - 22050\n----------------------\n"
                               "------------------------------------\n"));
    EXPECT_TRUE(S_IsStarted());
    EXPECT_EQ(s_numSfx, 1);
    EXPECT_STREQ(s_knownSfx[0].name, "***DEFAULT***");
    EXPECT_EQ(s_knownSfx[0].registrationSequence, -1);

    // The newest variable comes first in the list: the start's ten, then the driver's six.
    std::vector<std::string> names;
    // The list runs from newest to oldest and each name is inserted at the front, which turns it
    // back into the order of creation.
    for (ConsoleVar *v = Cvar_ListHead(); v; v = v->next)
        if (!strncmp(v->name, "s_", 2))
            names.insert(names.begin(), v->name);
    std::vector<std::string> expected = {"s_volume", "s_musicvolume", "s_separation", "s_khz", "s_loadas8bit",
                                         "s_mixahead", "s_mixPreStep", "s_show", "s_testsound", "s_initsound",
                                         "s_milesdriver", "s_reverb", "s_show_cpu", "s_show_num_active_sounds",
                                         "s_show_sounds", "s_speaker_type"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Cvar_Lookup("s_khz")->flags, CVF_SAVED | CVF_SOUND_LATCHED);
    EXPECT_EQ(Cvar_Lookup("s_show")->flags, CVF_CHEAT);
}

TEST_F(FrontEnd, InitSoundZeroOpensNothing) {
    // Made before the start, so the start finds the value 0 already there instead of creating the
    // variable with its own default.
    Cvar_Get("s_initsound", "0", 0);
    StartMiles();
    EXPECT_EQ(Take(), "\n------- sound initialization -------\nnot initializing.\n"
                      "------------------------------------\n");
    EXPECT_FALSE(S_IsStarted());
    EXPECT_EQ(MSS_LiveHandles(), 0);
    EXPECT_TRUE(Calls().empty());
    // With nothing started, registering gives handle 0 rather than an error.
    EXPECT_EQ(S_RegisterSfx("sound/a.wav"), 0);
    Run("soundinfo");
    EXPECT_THAT(Take(), HasSubstr("Unknown command"));
    Cvar_Set2("s_initsound", "1", true);
    // The start ran with 0, so the change to 1 has to be noticed as a reason to start again.
    EXPECT_TRUE(S_InitSoundChanged());
}

TEST_F(FrontEnd, ShutdownRemovesCommandsAndKeepsOrFreesTheRegistry) {
    WriteTone("sound/a.wav", 440, 0.1);
    StartMiles();
    int a = S_RegisterSfx("sound/a.wav");
    ASSERT_EQ(a, 1);
    // The argument decides the registry's fate: 0 leaves names and data in place for S_Startup(0),
    // 1 empties the table.
    S_ShutdownSound(0);
    EXPECT_FALSE(S_IsStarted());
    EXPECT_NE(s_knownSfx[a].data, nullptr);  // kept for a restart with the flag clear
    Take();
    Run("soundlist");
    EXPECT_THAT(Take(), HasSubstr("Unknown command"));
    S_Startup(0);
    // The kept slot is found by its name, so handles held across such a restart stay valid.
    EXPECT_EQ(S_RegisterSfx("sound/a.wav"), a);
    S_ShutdownSound(1);
    EXPECT_EQ(s_numSfx, 0);
}

TEST_F(FrontEnd, NameLimitsAndTheFullRegistry) {
    StartMiles();
    // 63 characters is the longest name that fits with its terminator; 64 is the first one
    // refused.
    std::string name63(63, 'x'), name64(64, 'x');
    Take();
    EXPECT_EQ(S_RegisterSfx(name64.c_str()), 0);
    EXPECT_EQ(Take(), "Sound name exceeds MAX_KPATH\n");
    EXPECT_NE(S_FindName(name63.c_str(), 0), nullptr);
    EXPECT_EQ(S_FindName("", 0), nullptr);
    EXPECT_EQ(Take(), "S_FindName: empty name\n");
    EXPECT_EQ(S_FindName(nullptr, 0), nullptr);
    EXPECT_EQ(Take(), "S_FindName: NULL\n");

    // Case matters for names: two slots.
    sfx_t *lower = S_FindName("sound/case.wav", 0);
    sfx_t *upper = S_FindName("SOUND/CASE.wav", 0);
    EXPECT_NE(lower, upper);

    // A freed slot is reused before the count grows.
    int count = s_numSfx;
    // Comparing the pointer shows the hole itself is taken again, and the unchanged count shows
    // the table did not grow.
    S_FreeSfx(lower);
    EXPECT_EQ(S_FindName("sound/reuse.wav", 0), lower);
    EXPECT_EQ(s_numSfx, count);

    // Each new name adds one slot, since the hole was filled above. The number in the name
    // matters: a repeated name would find its old slot, the count would stand still and the loop
    // would not end.
    while (s_numSfx < MAX_SFX)
        S_FindName(("sound/fill" + std::to_string(s_numSfx) + ".wav").c_str(), 0);
    // The inner handler checks the text and throws again, so that the outer check still sees the
    // exception's type.
    EXPECT_THROW(
        {
            try {
                S_FindName("sound/one_too_many.wav", 0);
            } catch (const FatalError &e) {
                EXPECT_STREQ(e.what(), "S_FindName: out of sfx_t");
                throw;
            }
        },
        FatalError);
}

TEST_F(FrontEnd, RegistrationSequencesKeepWhatWasUsedAgain) {
    for (const char *n : {"sound/early.wav", "sound/kept.wav", "sound/dropped.wav"})
        WriteTone(n, 440, 0.05);
    StartMiles();
    int early = S_RegisterSfx("sound/early.wav");  // before the first sequence: sequence 0
    S_RegistrationBegin();
    int kept = S_RegisterSfx("sound/kept.wav");
    int dropped = S_RegisterSfx("sound/dropped.wav");
    S_RegistrationEnd();
    // The second sequence asks for kept.wav alone, so its end frees dropped.wav, while the sound
    // from sequence 0 is left alone.
    S_RegistrationBegin();
    EXPECT_EQ(S_RegisterSfx("sound/kept.wav"), kept);
    S_RegistrationEnd();
    EXPECT_NE(s_knownSfx[early].data, nullptr);
    EXPECT_NE(s_knownSfx[kept].data, nullptr);
    // An empty name is the mark of a freed slot.
    EXPECT_EQ(s_knownSfx[dropped].name[0], 0);
    EXPECT_STREQ(s_knownSfx[0].name, "***DEFAULT***");

    // A sequence that registers nothing frees kept.wav too; early.wav still stays.
    S_RegistrationBegin();
    S_RegistrationEnd();
    EXPECT_EQ(s_knownSfx[kept].name[0], 0);
    EXPECT_NE(s_knownSfx[early].data, nullptr);
}

TEST_F(FrontEnd, FailedLoadsAreTriedAgain) {
    StartMiles();
    Take();
    EXPECT_EQ(S_RegisterSfx("sound/later.wav"), 0);
    EXPECT_EQ(Take(), "Couldn't load sound: sound/later.wav\n");
    WriteTone("sound/later.wav", 440, 0.05);
    // The earlier failure does not stick: once the file exists the same name loads, and asking
    // again returns the same handle.
    EXPECT_EQ(S_RegisterSfx("sound/later.wav"), 1);
    EXPECT_EQ(S_RegisterSfx("sound/later.wav"), 1);
    EXPECT_EQ(s_knownSfx[1].loadFailed, 0);
    // Here 0 is the default sound's real handle, not a failure.
    EXPECT_EQ(S_RegisterSfx("***DEFAULT***"), 0);
}

// One bad call for the table below: what labels the trace, call makes the call, and message is the
// text that must be printed before the frame is aborted.
struct DropCase {
    const char *what;
    void (*call)();
    const char *message;
};

// A registered sound's ".lip" is loaded with it: read while the file exists, then kept after it
// is gone. Folders are listed once per registration, so the cases cover case-folded names, sounds
// registered outside a registration and a ".lip" that appears between two registrations.
TEST_F(FrontEnd, RegisteredSoundsLoadTheirLipFiles) {
    StartMiles();
    // Empties the cache first, so that a value loaded earlier cannot answer for these names.
    Lip_ClearCache();
    struct Case {
        const char *sound;
        const char *lip;  // written beside it, or null
        // InFirst sounds are registered inside the first registration and Outside ones after it
        // has ended. InSecond ones get their .lip after the first registration and are registered
        // in the second.
        enum { InFirst, Outside, InSecond } when;
        float value;      // expected once the .lip is deleted; -1 none
    };
    const Case cases[] = {
        {"sound/v/a.wav", "sound/v/a.lip", Case::InFirst, 0.75f},
        {"sound/v/c.wav", "sound/v/C.LIP", Case::InFirst, 0.5f},
        {"sound/v/G.wav", "sound/v/g.lip", Case::InFirst, 0.625f},
        {"sound/v/d.wav", nullptr, Case::InFirst, -1.0f},
        {"sound/v/e.wav", "sound/v/e.lip", Case::Outside, 0.25f},
        {"sound/v/f.wav", "sound/v/f.lip", Case::InSecond, 0.125f},
    };
    auto writeLip = [&](const Case &c) {
        if (c.lip)
            WriteGameFile(c.lip, std::to_string(c.value) + " 2 10 20\n");
    };
    for (const Case &c : cases) {
        WriteTone(c.sound, 440, 0.05);
        // The InSecond file is held back here; written now, it would already be in the first
        // registration's folder listing.
        if (c.when != Case::InSecond)
            writeLip(c);
    }
    S_RegistrationBegin();
    for (const Case &c : cases) {
        if (c.when == Case::InFirst) {
            EXPECT_NE(S_RegisterSfx(c.sound), 0) << c.sound;
        }
    }
    S_RegistrationEnd();
    S_RegisterSfx("sound/v/e.wav");
    // Index 5 is the f.wav row, so a row added before it must move this number too.
    writeLip(cases[5]);  // appears after the first registration listed the folder
    S_RegistrationBegin();
    EXPECT_NE(S_RegisterSfx("sound/v/f.wav"), 0);
    S_RegistrationEnd();
    for (const Case &c : cases) {
        // A path that does not exist makes remove return false without an error, so this folder
        // must match the one WriteGameFile uses; otherwise the values below could still come from
        // files on disk.
        if (c.lip)
            std::filesystem::remove(root + "/base/oxil/" + c.lip);
    }
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(Lip_GetValue(c.sound), c.value) << c.sound;
}

TEST_F(FrontEnd, BadHandlesAndEntitiesAreDropErrors) {
    StartMiles();
    // Static, because the lambdas become plain function pointers and so cannot capture a local
    // array.
    static const float origin[3] = {0, 0, 0};
    // Nothing but slot 0 is registered, so 5 and 9 lie past the table's count. The entity ranges
    // differ: starting a sound accepts -1 and refuses -2, while a position update already refuses
    // -1. Both refuse 1025.
    const DropCase cases[] = {
        {"start handle", [] { S_MILES_StartSound(origin, 1, 0, 5, 1, 1); }, "S_MILES_StartSound: handle 5 out of range"},
        {"start handle -1", [] { S_MILES_StartSound(origin, 1, 0, -1, 1, 1); }, "S_MILES_StartSound: handle -1 out of range"},
        {"loop handle", [] { S_AddLoopingSound(origin, origin, 9, 1, 1); }, "S_AddLoopingSound: handle 9 out of range"},
        {"entity 1025", [] { S_UpdateEntityPosition(1025, origin, origin, 0); }, "S_UpdateEntityPosition: bad entitynum 1025"},
        {"entity -1", [] { S_UpdateEntityPosition(-1, origin, origin, 0); }, "S_UpdateEntityPosition: bad entitynum -1"},
        {"start entity 1025", [] { S_MILES_StartSound(origin, 1025, 0, 0, 1, 1); }, "S_MILES_StartSound: bad entitynum 1025"},
        {"start entity -2", [] { S_MILES_StartSound(nullptr, -2, 0, 0, 1, 1); }, "S_MILES_StartSound: bad entitynum -2"},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.what);
        Take();
        EXPECT_THROW(c.call(), AbortFrame);
        EXPECT_THAT(Take(), HasSubstr(c.message));
        // The drop leaves error state behind; it is cleared so that each case begins alike.
        Com_ResetErrorState();
    }
    // 1024 is the highest entity number accepted, so this must not throw.
    S_UpdateEntityPosition(1024, origin, origin, 0);
    S_MILES_StartSound(origin, 1, 0, 0, 1, 1);  // handle 0 plays nothing
    EXPECT_TRUE(CallsStartingWith("AIL_start_3D_sample").empty());
}

TEST_F(FrontEnd, FixedEntitiesWithoutAnOriginDropTheSound) {
    WriteTone("sound/a.wav", 440, 0.05);
    StartMiles();
    int a = S_RegisterSfx("sound/a.wav");
    Calls().clear();
    Take();
    // Entities 1023 and -1 have no position of their own to follow. Without an origin the sound is
    // dropped with a message, and the frame goes on, unlike for a bad entity number.
    S_MILES_StartSound(nullptr, 1023, 0, a, 1, 1);
    S_MILES_StartSound(nullptr, -1, 0, a, 1, 1);
    EXPECT_TRUE(CallsStartingWith("AIL_set_3D_sample_file").empty());
    EXPECT_EQ(Take(), "S_MILES_StartSound: entity 1023 needs an origin\nS_MILES_StartSound: entity -1 needs an origin\n");
}

TEST_F(FrontEnd, PlayAddsTheExtensionAndListsShowSizes) {
    WriteTone("sound/a.wav", 440, 0.1);
    WriteTone("sound/b.wav", 440, 0.2, 22050, 8000, 8);
    WriteMp3Tone("sound/x.mp3", 440, 0.2);
    StartMiles();
    S_RegistrationBegin();
    // Names without an extension get .wav added, and a name that has one is used as given.
    Run("play sound/a sound/b sound/x.mp3");
    EXPECT_NE(S_LookupName("sound/a.wav"), nullptr);
    EXPECT_NE(S_LookupName("sound/b.wav"), nullptr);
    EXPECT_NE(S_LookupName("sound/x.mp3"), nullptr);
    EXPECT_EQ(CallsStartingWith("AIL_start_3D_sample").size(), 2u);
    EXPECT_EQ(CallsStartingWith("AIL_start_sample").size(), 1u);  // the mp3 on a dialog stream
    Take();
    Run("soundlist");
    const sfx_t *x = S_LookupName("sound/x.mp3");
    // Sizes are in bytes. 0.1 s at 22050 is 2205 samples of 2 bytes, 4410; 0.2 s is 4410 samples
    // of 1 byte, again 4410; together 8820. The mp3 counts by its own length.
    std::string expected = std::string("(16b)   4410 : sound/a.wav\n( 8b)   4410 : sound/b.wav\n") +
                           Com_Format("( 8b) %6i : sound/x.mp3\n", x->length) + "Total resident: " +
                           std::to_string(8820 + x->length) + "\n";
    // Slot 0 carries the current sequence and is listed with nothing resident.
    EXPECT_EQ(Take(), "( 0b)      0 : ***DEFAULT***\n" + expected);
}

TEST_F(FrontEnd, LocalAliasesPlayOnTheListenerAtOnce) {
    WriteTone("sound/real.wav", 440, 0.1);
    StartMiles();
    // Stands in for the host's alias table: hello picks a file, any other alias gives null.
    soundHostSeam.AliasPick = [](const char *alias) -> const char * {
        return !strcmp(alias, "hello") ? "sound/real.wav" : nullptr;
    };
    S_PlayLocalAlias("hello");
    EXPECT_NE(S_LookupName("sound/real.wav"), nullptr);
    EXPECT_EQ(S_LookupName("hello"), nullptr);
    // Started although no listener pass has run, because a local sound needs no position.
    ASSERT_EQ(CallsStartingWith("AIL_start_3D_sample").size(), 1u);
    EXPECT_EQ(miles.samples[0].entchannel, LOCAL_CHANNEL);
    // A null alias just has to return; nothing is checked after it.
    S_PlayLocalAlias(nullptr);
}

TEST_F(FrontEnd, SoundDumpListsPlayingChannels) {
    WriteTone("sound/a.wav", 440, 1.0);
    StartMiles();
    Run("play sound/a");
    Take();
    Run("sounddump");
    // Idle channels are left out, so the single playing one is the whole output.
    EXPECT_EQ(Take(), "channel 0 - sound/a.wav\n");
}

}  // namespace
}  // namespace sound_test

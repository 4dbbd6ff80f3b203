// The demo game's sounds: level sounds, test tones, the low-frame-rate warning, the inventory's
// tones, the menus' clicks, the parameter file and two soundtracks: the intro's and the level's
// normal songs are synthesised music (demo_music.cpp), the level's short action and surprise
// cues tones of distinct frequencies.
#include "demo/demo_assets.h"

#include "demo/demo_music.h"
#include "tools/sound_maker.h"

namespace demo {

namespace {

constexpr int kRate = 22050;

void AddWav(std::vector<tools::PakMember> &pak, const std::string &name, const std::vector<int16_t> &samples,
            int bits = 16) {
    tools::WavLayout layout;
    layout.rate = kRate;
    layout.bits = bits;
    layout.samples = samples;
    pak.push_back({name, tools::MakeWav(layout), true});
}

void AddMp3(std::vector<tools::PakMember> &pak, const std::string &name, double frequency, double seconds) {
    pak.push_back({name, tools::MakeMp3(tools::MakeTone(frequency, seconds, kRate, 12000), kRate, 1, 64), false});
}

std::string Text(const std::string &s) { return s; }

void AddSong(std::vector<tools::PakMember> &pak, const std::string &name, const SongPlan &plan) {
    pak.push_back({name, tools::MakeMp3(MakeSong(plan, kRate), kRate, 1, 64), false});
}

// The intro's song in E over a steady E (330 Hz, the tone a recording finds it by).
SongPlan IntroSong() {
    SongPlan plan;
    plan.tempo = 96;
    plan.beatsPerChord = 4;
    plan.pedal = 330;
    plan.chords = {{164.8, {329.6, 415.3, 493.9}},
                   {138.6, {277.2, 329.6, 415.3}},
                   {207.7, {207.7, 246.9, 311.1}},
                   {123.5, {246.9, 311.1, 370.0}}};
    return plan;
}

// The level's song in A minor over a steady A (220 Hz).
SongPlan LevelSong() {
    SongPlan plan;
    plan.tempo = 120;
    plan.beatsPerChord = 4;
    plan.pedal = 220;
    plan.chords = {{220.0, {220.0, 261.6, 329.6}},
                   {174.6, {174.6, 220.0, 261.6}},
                   {261.6, {261.6, 329.6, 392.0}},
                   {196.0, {196.0, 246.9, 293.7}}};
    return plan;
}

}  // namespace

void AddSounds(std::vector<tools::PakMember> &pak) {
    AddWav(pak, "sound/misc/lowframerate.wav", tools::MakeTone(880, 0.25, kRate, 8000));
    AddWav(pak, "sound/test/tone440.wav", tools::MakeTone(440, 1.0, kRate, 16000));
    AddWav(pak, "sound/test/tone1000.wav", tools::MakeTone(1000, 1.0, kRate, 16000));
    AddWav(pak, "sound/level/door.wav", tools::MakeNoiseBurst(0.6, kRate, 14000, 7));
    AddWav(pak, "sound/level/hum.wav", tools::MakeTone(110, 1.0, kRate, 9000));
    AddWav(pak, "sound/level/footstep1.wav", tools::MakeNoiseBurst(0.15, kRate, 10000, 1), 8);
    AddWav(pak, "sound/level/footstep2.wav", tools::MakeNoiseBurst(0.15, kRate, 10000, 2), 8);
    // The inventory's sounds, each a tone of its own so that a recording tells them apart.
    AddWav(pak, "sound/inventory/select.wav", tools::MakeTone(1200, 0.25, kRate, 14000));
    AddWav(pak, "sound/inventory/reject.wav", tools::MakeTone(300, 0.25, kRate, 14000));
    AddWav(pak, "sound/inventory/change.wav", tools::MakeTone(600, 0.15, kRate, 10000));
    // The menus' clicks: short, quiet and each its own pitch.
    AddWav(pak, "sound/menu/scroll.wav", tools::MakeNoiseBurst(0.04, kRate, 6000, 3));
    AddWav(pak, "sound/menu/select.wav", tools::MakeNoiseBurst(0.06, kRate, 9000, 4));
    AddWav(pak, "sound/menu/apply.wav", tools::MakeTone(900, 0.08, kRate, 8000));

    tools::SoundInfoFile info;
    info.defaultMinDist = 160;
    info.defaultMaxDist = 10240;
    info.defaultVolume = 1.0f;
    info.maxDistOf = 8000;
    tools::SoundInfoRecord door{"sound/level/door.wav"};
    door.mindist = 200;
    door.volume = 0.9f;
    door.maxNumber = 2;
    tools::SoundInfoRecord hum{"sound/level/hum.wav"};
    hum.mindist = 96;
    hum.volume = 0.6f;
    hum.maxFactor = 1.5f;
    tools::SoundInfoRecord step1{"sound/level/footstep1.wav"};
    step1.volume = 0.7f;
    step1.maxNumber = 4;
    tools::SoundInfoRecord step2{"sound/level/footstep2.wav"};
    step2.volume = 0.7f;
    step2.maxNumber = 4;
    tools::SoundInfoRecord warning{"sound/misc/lowframerate.wav"};
    warning.localSound = true;
    warning.maxNumber = 1;
    tools::SoundInfoRecord tone{"sound/test/tone1000.wav"};
    tone.loopStart = 0;
    tone.loopEnd = 22050 * 2;  // bytes of the sound's own 16-bit data: the whole second
    info.records = {door, hum, step1, step2, warning, tone};
    std::string text = tools::MakeSoundInfoText(info);
    pak.push_back({"global/sound0.txt", std::vector<uint8_t>(text.begin(), text.end()), true});

    AddSong(pak, "music/intro_calm.mp3", IntroSong());
    AddSong(pak, "music/demo_normal.mp3", LevelSong());
    AddMp3(pak, "music/demo_action.mp3", 660, 3.0);
    AddMp3(pak, "music/demo_surprise.mp3", 880, 1.0);

    tools::SoundtrackSong introNormal{"normal", "intro_calm.mp3"};
    introNormal.loop = true;
    introNormal.fadeTime = 2;
    std::string intro = Text(tools::MakeSoundtrackText("music", {introNormal}));
    pak.push_back({"music/intro.mus", std::vector<uint8_t>(intro.begin(), intro.end()), true});

    tools::SoundtrackSong normal{"normal", "demo_normal.mp3"};
    normal.loop = true;
    normal.fadeTime = 1;
    tools::SoundtrackSong action{"action", "demo_action.mp3"};
    action.fadeTime = 1;
    action.volume = 0.9f;
    tools::SoundtrackSong surprise{"surprise", "demo_surprise.mp3"};
    surprise.interrupt = true;
    std::string demo1 = tools::MakeSoundtrackText("music", {normal, action, surprise});
    pak.push_back({"music/demo1.mus", std::vector<uint8_t>(demo1.begin(), demo1.end()), true});
}

}  // namespace demo

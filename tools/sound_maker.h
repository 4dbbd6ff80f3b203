// The sound maker: mono PCM wav images, mp3 files through libmp3lame, and the texts of sound
// parameter files and soundtracks, written from their own field tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A wav image: "RIFF"/"WAVE", a 16-byte "fmt " chunk (PCM), an optional chunk before the data
// (with its identifier and bytes, padded to even length) and "data". Samples are given as
// 16-bit values and written at the width asked for (8-bit stored unsigned).
struct WavLayout {
    int rate = 22050;
    int bits = 16;
    int channels = 1;
    int formatTag = 1;
    std::vector<int16_t> samples;  // interleaved when channels > 1
    std::string extraChunkId;      // e.g. "LIST"; empty for none
    std::vector<uint8_t> extraChunk;
};
std::vector<uint8_t> MakeWav(const WavLayout &layout);

// A sine tone: frequency in Hz, amplitude 0..32767, a whole number of samples for seconds.
std::vector<int16_t> MakeTone(double frequency, double seconds, int rate, int amplitude);
// Low noise shaped by an envelope (footsteps, doors): deterministic for a seed.
std::vector<int16_t> MakeNoiseBurst(double seconds, int rate, int amplitude, unsigned seed);

// An mp3 file of mono or stereo 16-bit samples at rate, encoded by libmp3lame at constant bit
// rate (kbps). Empty on failure.
std::vector<uint8_t> MakeMp3(const std::vector<int16_t> &samples, int rate, int channels, int kbps);

// A sound parameter file: one record a block, keywords as the engine reads them.
struct SoundInfoRecord {
    std::string name;
    float mindist = -1;    // below 0: not written
    float volume = -1;
    int loopStart = -1;
    int loopEnd = -1;
    int maxNumber = -100;  // -100: not written
    float maxFactor = -100;
    bool localSound = false;
};
struct SoundInfoFile {
    float defaultMinDist = -1;  // below 0: not written
    float defaultVolume = -1;
    float defaultMaxDist = -1;
    std::vector<SoundInfoRecord> records;
    float maxDistOf = -1;  // a "maxdist" line in the first record (read and ignored)
};
std::string MakeSoundInfoText(const SoundInfoFile &file);

// A soundtrack (".mus"): a path line, songs (alias and file) and their '!' commands.
struct SoundtrackSong {
    std::string alias;
    std::string file;
    float volume = -1;    // below 0: not written
    float fadeTime = -1;
    bool loop = false;
    bool restart = false;
    bool interrupt = false;
};
std::string MakeSoundtrackText(const std::string &path, const std::vector<SoundtrackSong> &songs);

}  // namespace tools

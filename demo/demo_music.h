// The demo's songs, synthesised (demo_music.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace demo {

struct SongChord {
    double root;              // Hz; the bass plays it an octave down
    std::vector<double> pad;  // Hz of the held chord; the melody plucks them an octave up
};

struct SongPlan {
    double tempo = 120;     // beats a minute
    int beatsPerChord = 2;
    double pedal = 220;     // Hz of the steady tone (moved to a whole number of cycles)
    double pedalLevel = 0.3;
    int amplitude = 12000;  // the loudest sample
    std::vector<SongChord> chords;
};

// The samples of one pass of the song at the rate; it loops without a seam.
std::vector<int16_t> MakeSong(const SongPlan &plan, int rate);

}  // namespace demo

// The demo's songs: a few synthesised voices (a pedal tone, a bass, a chord pad and a plucked
// melody) on a beat grid. Each song loops: the pedal makes a whole number of cycles over the
// song's length and every note fades to silence before its end, so the last sample runs on into
// the first without a step.
#include "demo/demo_music.h"

#include <cmath>

namespace demo {

namespace {

// Adds one note: a sum of the given harmonics with a short attack and a decay that reaches
// zero at the note's end.
void AddNote(std::vector<double> &mix, int rate, double start, double length, double frequency, double level,
             double brightness, double decay) {
    size_t first = static_cast<size_t>(start * rate);
    size_t count = static_cast<size_t>(length * rate);
    const double attack = 0.01 * rate;
    for (size_t i = 0; i < count && first + i < mix.size(); i++) {
        double t = static_cast<double>(i) / rate;
        double envelope = std::min(1.0, static_cast<double>(i) / attack) * std::exp(-decay * t) *
                          (1.0 - static_cast<double>(i) / static_cast<double>(count));
        double phase = 2.0 * M_PI * frequency * t;
        double wave = std::sin(phase) + brightness * 0.5 * std::sin(2 * phase) + brightness * 0.25 * std::sin(3 * phase);
        mix[first + i] += level * envelope * wave;
    }
}

}  // namespace

std::vector<int16_t> MakeSong(const SongPlan &plan, int rate) {
    double beat = 60.0 / plan.tempo;
    double seconds = beat * plan.beatsPerChord * static_cast<double>(plan.chords.size());
    std::vector<double> mix(static_cast<size_t>(seconds * rate), 0.0);
    // The pedal: a steady tone under everything, a whole number of cycles long.
    double cycles = std::round(plan.pedal * seconds);
    double pedal = cycles / seconds;
    for (size_t i = 0; i < mix.size(); i++)
        mix[i] += plan.pedalLevel * std::sin(2.0 * M_PI * pedal * static_cast<double>(i) / rate);
    for (size_t c = 0; c < plan.chords.size(); c++) {
        const SongChord &chord = plan.chords[c];
        double start = beat * plan.beatsPerChord * static_cast<double>(c);
        double length = beat * plan.beatsPerChord;
        AddNote(mix, rate, start, length, chord.root / 2, 0.18, 0.8, 1.0);  // bass
        for (double note : chord.pad)
            AddNote(mix, rate, start, length, note, 0.08, 0.3, 0.4);
        // The melody: the chord's notes plucked by turns, one a beat, an octave up.
        for (int b = 0; b < plan.beatsPerChord; b++) {
            double note = chord.pad[static_cast<size_t>(b) % chord.pad.size()] * 2;
            AddNote(mix, rate, start + beat * b, beat, note, 0.12, 1.0, 5.0);
        }
    }
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); i++) {
        double v = std::clamp(mix[i], -1.0, 1.0);
        out[i] = static_cast<int16_t>(std::lround(v * plan.amplitude));
    }
    return out;
}

}  // namespace demo

// The sound-library stand-in's paint loops: runs of a 3-D voice (resampled linearly between
// neighbours) and of a 2-D stream (nearest frame) added into the stereo float mix. Each keeps its
// plain loop beside an AVX2 one; the processor probe (core/text/cpu_features.h) picks, and both
// give the very same samples.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds n output frames of a mono voice from cursor (source samples, 32.32 fixed point) with the
// left and right gains; every read and its successor lie below the run's end. avail is the
// number of 16-bit samples in the image, the bound of the wide loop's reads.
void Mss_PaintVoice16(const unsigned char *pcm, uint64_t cursor, uint64_t step, float lg, float rg, float *mix,
                      int n, int avail);
void Mss_PaintVoice8(const unsigned char *pcm, uint64_t cursor, uint64_t step, float lg, float rg, float *mix,
                     int n);

// Adds n output frames of 16-bit mono or stereo frames from cursor (frames of pcm, 32.32 fixed
// point), never reading past `shorts` samples; returns the cursor after the run.
uint64_t Mss_PaintStream(const short *pcm, size_t shorts, int channels, uint64_t cursor, uint64_t step, float lg,
                         float rg, float *mix, int n);

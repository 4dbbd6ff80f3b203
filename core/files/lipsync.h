// Lip-sync amplitudes: for a dialog sound "x.wav" the game data may hold "x.lip", a token file
// with one value, a count (0..512) and that many amplitudes (kept as bytes). Files are loaded on
// demand into a 64-entry round-robin cache; missing files are looked up again on every call.
#pragma once

constexpr int LIP_CACHE_SIZE = 64;
constexpr int LIP_MAX_AMPLITUDES = 512;
constexpr int LIP_NAME_SIZE = 64;       // sound names must be shorter than this
constexpr int LIP_PATH_MAX = 255;       // the .lip file name holds at most this many characters

// The value of the sound's .lip file, or -1 when it has none.
float Lip_GetValue(const char *soundName);
// The amplitudes and their count; null and 0 when the sound has no .lip file.
const unsigned char *Lip_GetAmplitudes(const char *soundName, int *count);
// Loads the sound's .lip file into the next cache slot; that slot's position, or -1.
int Lip_LoadFile(const char *soundName);
// Parses .lip text into value, count and amplitudes (amplitudes must hold LIP_MAX_AMPLITUDES);
// false when the count is outside 0..512.
bool Lip_ParseText(const char *text, float *value, int *count, unsigned char *amplitudes);

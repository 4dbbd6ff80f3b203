// Bounded string copies and formatting, case-insensitive comparison, path-name helpers, byte
// order and the music mood table: the small text services every subsystem shares.
#pragma once

#include "core/text/shared.h"

#include <cstdint>

// Limits of the formatting helpers.
constexpr int COM_FORMAT_SIZE = 16384;      // each of Com_Format's two buffers; longer results are cut
constexpr int PATH_EXTENSION_MAX = 7;       // Path_GetExtension keeps at most this many characters
constexpr int PATH_DEFAULT_EXT_CUT = 63;    // Path_DefaultExtension cuts the path to this length first

// [SECTION] strings

// Copies at most size - 1 characters and always terminates. A null source or a size below 1 is
// a fatal error.
void K_strncpyz(char *dest, const char *src, int size);
// Appends src within a buffer of size bytes, always terminated; a destination that already fills
// the buffer is a fatal error.
void K_strcat(char *dest, int size, const char *src);
// Compare at most n characters (K_strcasecmp: all of them) with a-z folded to A-Z; -1, 0 or 1.
// A null text compares as the empty text.
int K_strncasecmp(const char *a, const char *b, int n);
int K_strcasecmp(const char *a, const char *b);
// Lower-cases in place; returns s.
char *K_strlower(char *s);
// Removes colour codes ('^' and the next character unless it is '^' or the end) and every
// character below 32, equal to 127 or of 0x80 and above, in place; returns s.
char *K_stripcolors(char *s);

// Formats into dest (size bytes, always terminated). A result of size characters or more is cut
// and reported with "Com_sprintf: overflow of %i in %i\n".
void Com_sprintf(char *dest, int size, const char *format, ...) OXIL_PRINTF(3, 4);
// Formats into one of two static buffers used alternately, so two results can meet in one
// expression. Results of COM_FORMAT_SIZE characters or more are cut.
char *Com_Format(const char *format, ...) OXIL_PRINTF(1, 2);

// [SECTION] paths

// Turns every '\\' into '/' in place (null ignored).
void Path_BackslashesToSlashes(char *s);
// The part after the last '/'.
const char *Path_SkipDirs(const char *path);
// Copies in up to its first '.' into out (outSize bytes, always terminated); in and out may be
// the same buffer.
void Path_StripExtension(const char *in, char *out, int outSize);
// The characters after the first '.', at most PATH_EXTENSION_MAX, in a static buffer; "" without
// a '.'.
const char *Path_GetExtension(const char *path);
// When the last element of path has no '.', cuts path to 63 characters and appends ext within
// size bytes; otherwise leaves path alone.
void Path_DefaultExtension(char *path, int size, const char *ext);

// [SECTION] byte order (the host is little-endian)

void Endian_Setup();
int16_t Endian_BigShort(int16_t v);  // also used for network port numbers
uint16_t Endian_BigUShort(uint16_t v);
int32_t Endian_BigLong(int32_t v);
float Endian_BigFloat(float v);
int16_t Endian_LittleShort(int16_t v);
uint16_t Endian_LittleUShort(uint16_t v);
int32_t Endian_LittleLong(int32_t v);
float Endian_LittleFloat(float v);

// [SECTION] music moods

constexpr int MUSIC_MOOD_COUNT = 16;
// 0..15 for a mood name (case ignored), -1 for an unknown name or null.
int MusicMood_FromName(const char *name);
// The mood's name, "" outside 0..15.
const char *MusicMood_ToName(int mood);

// Byte order: network and file formats are little-endian like the host; the big-endian forms
// swap bytes.
#include "core/text/shared_string.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the engine assumes a little-endian host");

// The routines are plain functions on a little-endian host; this stays as the start-up hook.
void Endian_Setup() {}

int16_t Endian_BigShort(int16_t v) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v))); }
uint16_t Endian_BigUShort(uint16_t v) { return __builtin_bswap16(v); }
int32_t Endian_BigLong(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
float Endian_BigFloat(float v) { return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(v))); }
int16_t Endian_LittleShort(int16_t v) { return v; }
uint16_t Endian_LittleUShort(uint16_t v) { return v; }
int32_t Endian_LittleLong(int32_t v) { return v; }
float Endian_LittleFloat(float v) { return v; }

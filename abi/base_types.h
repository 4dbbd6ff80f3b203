// Basic types and engine-wide limits shared by every subsystem and by the game modules; the
// bottom of the tree, so the module tables below it need nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

using byte = unsigned char;
using vec_t = float;
using vec2_t = vec_t[2];
using vec3_t = vec_t[3];
using vec4_t = vec_t[4];

// Limits named by the engine's messages.
constexpr int MAX_STRING_CHARS = 1024;   // one console line, one info string
constexpr int MAX_STRING_TOKENS = 256;   // arguments of one command line
constexpr int MAX_PACKETLEN = 1400;      // largest datagram read or sent
constexpr int MAX_MSGLEN = 49152;        // largest message after reassembly
constexpr int MAX_KPATH = 64;            // file, shader, model and sound names must be shorter
constexpr int MAX_CONFIGSTRINGS = 1200;
constexpr int MAX_OSPATH = 4096;         // OS paths: at most 4095 characters, never cut
constexpr int MAX_INFO_STRING = 1024;    // a whole info string is shorter than this
constexpr int MAX_INFO_KEY = 512;        // keys and values hold at most 511 characters
constexpr int MAX_INFO_VALUE = 512;

// printf-style format checking for the engine's variadic routines.
#define OXIL_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#define OXIL_NORETURN [[noreturn]]

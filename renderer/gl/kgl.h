// GL binding layer: the renderer never links against OpenGL. It loads the driver library named by
// r_glDriver at run time and calls every GL function through the kgl pointers below, every WGL
// function through the kwgl pointers, and the extensions through eight pointers that are null
// while the extension is off. While call logging is on, the kgl pointers point at logging
// wrappers that forward to the driver's functions in KGL_DriverEntries.
#pragma once

#include "compat/wgl/wgl.h"

#include <cstddef>
#include <cstdint>

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLbyte = signed char;
using GLshort = short;
using GLint = int;
using GLsizei = int;
using GLubyte = unsigned char;
using GLushort = unsigned short;
using GLuint = unsigned int;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;
using GLvoid = void;

// [SECTION] the GL values the renderer uses
constexpr GLenum GL_NO_ERROR = 0;
constexpr GLenum GL_INVALID_ENUM = 0x0500;
constexpr GLenum GL_INVALID_VALUE = 0x0501;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_STACK_OVERFLOW = 0x0503;
constexpr GLenum GL_STACK_UNDERFLOW = 0x0504;
constexpr GLenum GL_OUT_OF_MEMORY = 0x0505;
constexpr GLenum GL_VENDOR = 0x1F00;
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_MAX_TEXTURE_SIZE = 0x0D33;
constexpr GLenum GL_MAX_TEXTURE_UNITS_ARB = 0x84E2;
constexpr GLenum GL_TEXTURE0_ARB = 0x84C0;
constexpr GLenum GL_TEXTURE1_ARB = 0x84C1;
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_POINTS = 0, GL_LINES = 1, GL_LINE_LOOP = 2, GL_LINE_STRIP = 3, GL_TRIANGLES = 4,
                 GL_TRIANGLE_STRIP = 5, GL_TRIANGLE_FAN = 6, GL_QUADS = 7, GL_QUAD_STRIP = 8, GL_POLYGON = 9;
constexpr GLenum GL_NEVER = 0x0200, GL_LESS = 0x0201, GL_EQUAL = 0x0202, GL_LEQUAL = 0x0203, GL_GREATER = 0x0204,
                 GL_NOTEQUAL = 0x0205, GL_GEQUAL = 0x0206, GL_ALWAYS = 0x0207;
constexpr GLenum GL_SRC_COLOR = 0x0300, GL_ONE_MINUS_SRC_COLOR = 0x0301, GL_SRC_ALPHA = 0x0302,
                 GL_ONE_MINUS_SRC_ALPHA = 0x0303, GL_DST_ALPHA = 0x0304, GL_ONE_MINUS_DST_ALPHA = 0x0305,
                 GL_DST_COLOR = 0x0306, GL_ONE_MINUS_DST_COLOR = 0x0307, GL_SRC_ALPHA_SATURATE = 0x0308;
constexpr GLenum GL_FRONT_LEFT = 0x0400, GL_BACK_LEFT = 0x0402, GL_BACK_RIGHT = 0x0403, GL_FRONT = 0x0404,
                 GL_BACK = 0x0405, GL_FRONT_AND_BACK = 0x0408;
constexpr GLenum GL_CULL_FACE = 0x0B44, GL_DEPTH_TEST = 0x0B71, GL_STENCIL_TEST = 0x0B90, GL_ALPHA_TEST = 0x0BC0,
                 GL_BLEND = 0x0BE2, GL_SCISSOR_TEST = 0x0C11, GL_FOG = 0x0B60, GL_TEXTURE_2D = 0x0DE1,
                 GL_CLIP_PLANE0 = 0x3000, GL_VERTEX_ARRAY = 0x8074, GL_COLOR_ARRAY = 0x8076,
                 GL_TEXTURE_COORD_ARRAY = 0x8078;
constexpr GLenum GL_FOG_START = 0x0B63, GL_FOG_END = 0x0B64, GL_FOG_COLOR = 0x0B66;
constexpr GLenum GL_FOG_MODE = 0x0B65, GL_LINEAR = 0x2601, GL_NEAREST = 0x2600;
constexpr GLenum GL_LINE = 0x1B01, GL_FILL = 0x1B02, GL_SMOOTH = 0x1D01;
constexpr GLenum GL_TEXTURE_ENV = 0x2300, GL_TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum GL_ADD = 0x0104, GL_REPLACE = 0x1E01, GL_MODULATE = 0x2100, GL_DECAL = 0x2101;
constexpr GLenum GL_COMBINE_EXT = 0x8570, GL_COMBINE_RGB_EXT = 0x8571, GL_COMBINE_ALPHA_EXT = 0x8572,
                 GL_INTERPOLATE_EXT = 0x8575, GL_PRIMARY_COLOR_EXT = 0x8577, GL_PREVIOUS_EXT = 0x8578,
                 GL_SOURCE0_RGB_EXT = 0x8580, GL_SOURCE1_RGB_EXT = 0x8581, GL_SOURCE2_RGB_EXT = 0x8582,
                 GL_OPERAND0_RGB_EXT = 0x8590, GL_OPERAND1_RGB_EXT = 0x8591, GL_OPERAND2_RGB_EXT = 0x8592,
                 GL_COMBINE4_NV = 0x8503, GL_TEXTURE = 0x1702;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800, GL_TEXTURE_MIN_FILTER = 0x2801, GL_TEXTURE_WRAP_S = 0x2802,
                 GL_TEXTURE_WRAP_T = 0x2803, GL_CLAMP = 0x2900, GL_REPEAT = 0x2901;
constexpr GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700, GL_LINEAR_MIPMAP_NEAREST = 0x2701,
                 GL_NEAREST_MIPMAP_LINEAR = 0x2702, GL_LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x0100, GL_ACCUM_BUFFER_BIT = 0x0200, GL_STENCIL_BUFFER_BIT = 0x0400,
                     GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLenum GL_MODELVIEW = 0x1700, GL_PROJECTION = 0x1701;
constexpr GLenum GL_BYTE = 0x1400, GL_UNSIGNED_BYTE = 0x1401, GL_SHORT = 0x1402, GL_UNSIGNED_SHORT = 0x1403,
                 GL_INT = 0x1404, GL_UNSIGNED_INT = 0x1405, GL_FLOAT = 0x1406, GL_DOUBLE = 0x140A;
constexpr GLenum GL_STENCIL_INDEX = 0x1901, GL_RGB = 0x1907, GL_RGBA = 0x1908;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05, GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_KEEP = 0x1E00, GL_INCR = 0x1E02;

// [SECTION] the 336 call pointers and the driver table
#define GL_FUNC(ret, name, params, args) extern ret(*k##name) params;
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC

// The driver's own addresses, one per GL 1.1 function, written only by KGL_Load.
struct KGLDriverTable {
#define GL_FUNC(ret, name, params, args) ret(*name) params;
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC
};
constexpr int KGL_FUNCTION_COUNT = 336;
static_assert(sizeof(KGLDriverTable) == KGL_FUNCTION_COUNT * sizeof(void *), "the whole GL 1.1 API");
extern KGLDriverTable KGL_DriverEntries;

// [SECTION] the 21 WGL pointers, never wrapped
#define WGL_FUNC(ret, name, params) extern ret(*k##name) params;
#include "compat/wgl/wgl_functions.def"
#undef WGL_FUNC
constexpr int KWGL_FUNCTION_COUNT = 21;

// [SECTION] extension pointers, null unless the extension is in use
extern void (*kglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
extern void (*kglActiveTextureARB)(GLenum texture);
extern void (*kglClientActiveTextureARB)(GLenum texture);
extern void (*kglLockArraysEXT)(GLint first, GLsizei count);
extern void (*kglUnlockArraysEXT)();
extern bool (*kwglSwapIntervalEXT)(int interval);
extern bool (*kwglGetDeviceGammaRamp3DFX)(WglDC dc, void *ramp);
extern bool (*kwglSetDeviceGammaRamp3DFX)(WglDC dc, void *ramp);

// [SECTION] loading and logging
// Loads the named driver (names map to known libraries only) and resolves every pointer; false
// when it cannot be loaded, a 3dfx driver lacks Glide, or a GL 1.1 entry point is missing.
bool KGL_Load(const char *driverName);
// Frees the library; clears the handle, the 336 call pointers and the 21 WGL pointers.
void KGL_Unload();

// The logging switch, called with r_logFile's integer value after a load and at every frame's end.
void KGL_SetLogging(int count);
// Writes text to the log file when it is open (from the main thread while a render thread runs,
// it waits for KGL_FlushHeldLog).
void KGL_WriteLog(const char *text);
// Main thread, with the render thread idle: writes the lines held back.
void KGL_FlushHeldLog();
bool KGL_LogIsOpen();
// Closes the log file without the closing line (window shutdown).
void KGL_CloseLogFile();
const char *KGL_PrimitiveName(GLenum mode);

// GL call logging: r_logFile N points the 336 call pointers at wrappers that write one line per
// call to "gl.log" in the base directory for the next N frames, then forward to the driver.
#include "renderer/gl/kgl.h"

#include "renderer/gl/gl_testing.h"
#include "renderer/gl/glimp.h"
#include "renderer/gl/glimp_handback.h"

#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include "core/text/shared_string.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Bounds the whole composed path with its terminator. A path that would be cut short is refused,
// not opened under the shortened name.
constexpr int LOG_PATH_SIZE = 1024;

// Nonzero while the call pointers lead to the wrappers. It keeps the count that switched logging
// on and is not lowered from frame to frame; the countdown lives in r_logFile. After a start with
// 5 it stays 5 while the setting falls to 0, and SwitchOff then clears it.
int loggingCount = 0;
// The Line_ functions and the wrappers write to it without a null check, so KGL_SetLogging must
// have opened it before it calls PointAtWrappers.
FILE *logFile = nullptr;
std::string heldLines;  // the main thread's lines while the render thread runs

const char *DataTypeName(GLenum type) {
    switch (type) {
    case GL_BYTE: return "GL_BYTE";
    case GL_UNSIGNED_BYTE: return "GL_UNSIGNED_BYTE";
    case GL_SHORT: return "GL_SHORT";
    case GL_UNSIGNED_SHORT: return "GL_UNSIGNED_SHORT";
    case GL_INT: return "GL_INT";
    case GL_UNSIGNED_INT: return "GL_UNSIGNED_INT";
    case GL_FLOAT: return "GL_FLOAT";
    case GL_DOUBLE: return "GL_DOUBLE";
    default: return "!!! UNKNOWN !!!";
    }
}

// An unlisted factor is formatted into one static buffer, so the returned text lasts only until
// the next unlisted factor. GL_SRC_ALPHA_SATURATE, for example, comes out as "0x308".
const char *BlendName(GLenum factor) {
    static char unknown[32];
    switch (factor) {
    case GL_ZERO: return "GL_ZERO";
    case GL_ONE: return "GL_ONE";
    case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_DST_ALPHA: return "GL_DST_ALPHA";
    case GL_DST_COLOR: return "GL_DST_COLOR";
    case GL_ONE_MINUS_DST_COLOR: return "GL_ONE_MINUS_DST_COLOR";
    default:
        std::snprintf(unknown, sizeof(unknown), "0x%x", factor);
        return unknown;
    }
}

// Serves both the glEnable capabilities and the client-state arrays, whose enum values do not
// overlap, so one switch can decode either. An unlisted value such as GL_FOG is written as "0xb60"
// into a static buffer that the next unlisted one overwrites.
const char *CapabilityName(GLenum cap) {
    static char unknown[32];
    switch (cap) {
    case GL_CULL_FACE: return "GL_CULL_FACE";
    case GL_DEPTH_TEST: return "GL_DEPTH_TEST";
    case GL_STENCIL_TEST: return "GL_STENCIL_TEST";
    case GL_ALPHA_TEST: return "GL_ALPHA_TEST";
    case GL_BLEND: return "GL_BLEND";
    case GL_TEXTURE_2D: return "GL_TEXTURE_2D";
    case GL_CLIP_PLANE0: return "GL_CLIP_PLANE0";
    case GL_VERTEX_ARRAY: return "GL_VERTEX_ARRAY";
    case GL_COLOR_ARRAY: return "GL_COLOR_ARRAY";
    case GL_TEXTURE_COORD_ARRAY: return "GL_TEXTURE_COORD_ARRAY";
    default:
        std::snprintf(unknown, sizeof(unknown), "0x%x", cap);
        return unknown;
    }
}

// Returns literals for every input, so results stay valid, but an unlisted value is lost from the
// log; BlendName and CapabilityName print its number instead.
const char *ComparisonName(GLenum func) {
    switch (func) {
    case GL_NEVER: return "GL_NEVER";
    case GL_LESS: return "GL_LESS";
    case GL_EQUAL: return "GL_EQUAL";
    case GL_LEQUAL: return "GL_LEQUAL";
    case GL_GREATER: return "GL_GREATER";
    case GL_NOTEQUAL: return "GL_NOTEQUAL";
    case GL_GEQUAL: return "GL_GEQUAL";
    case GL_ALWAYS: return "GL_ALWAYS";
    default: return "!!! UNKNOWN !!!";
    }
}

// [SECTION] the lines of the 30 functions whose arguments are shown
void Line_glAlphaFunc(GLenum func, GLclampf ref) { std::fprintf(logFile, "glAlphaFunc( 0x%x, %f )\n", func, ref); }
void Line_glBindTexture(GLenum target, GLuint texture) {
    std::fprintf(logFile, "glBindTexture( 0x%x, %u )\n", target, texture);
}
void Line_glCallList(GLuint list) { std::fprintf(logFile, "glCallList( %u )\n", list); }
void Line_glClearDepth(GLclampd depth) { std::fprintf(logFile, "glClearDepth( %f )\n", depth); }
void Line_glClearStencil(GLint s) { std::fprintf(logFile, "glClearStencil( %d )\n", s); }
void Line_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    std::fprintf(logFile, "glColor4f( %f,%f,%f,%f )\n", r, g, b, a);
}
// Reads four floats through the pointer, the same amount the GL call itself reads.
void Line_glColor4fv(const GLfloat *v) { std::fprintf(logFile, "glColor4fv( %f,%f,%f,%f )\n", v[0], v[1], v[2], v[3]); }
void Line_glDepthRange(GLclampd zNear, GLclampd zFar) {
    std::fprintf(logFile, "glDepthRange( %f, %f )\n", zNear, zFar);
}
void Line_glHint(GLenum target, GLenum mode) { std::fprintf(logFile, "glHint( 0x%x, 0x%x )\n", target, mode); }
void Line_glPolygonMode(GLenum face, GLenum mode) {
    std::fprintf(logFile, "glPolygonMode( 0x%x, 0x%x )\n", face, mode);
}
void Line_glScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    std::fprintf(logFile, "glScissor( %d, %d, %d, %d )\n", x, y, w, h);
}
void Line_glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    std::fprintf(logFile, "glTexEnvf( 0x%x, 0x%x, %f )\n", target, pname, param);
}
// The integer parameter is printed in hex because it is often an enum: GL_MODULATE shows as
// 0x2100, which can be looked up in the GL headers. glTexParameteri does the same.
void Line_glTexEnvi(GLenum target, GLenum pname, GLint param) {
    std::fprintf(logFile, "glTexEnvi( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
}
void Line_glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    std::fprintf(logFile, "glTexParameterf( 0x%x, 0x%x, %f )\n", target, pname, param);
}
void Line_glTexParameteri(GLenum target, GLenum pname, GLint param) {
    std::fprintf(logFile, "glTexParameteri( 0x%x, 0x%x, 0x%x )\n", target, pname, param);
}
void Line_glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    std::fprintf(logFile, "glViewport( %d, %d, %d, %d )\n", x, y, w, h);
}
void Line_glBegin(GLenum mode) { std::fprintf(logFile, "glBegin( %s )\n", KGL_PrimitiveName(mode)); }
// The pointer is left unnamed and logged as the word MEM, so the lines carry no addresses that
// would differ between runs. The three array pointer functions below follow the same form.
void Line_glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *) {
    std::fprintf(logFile, "glDrawElements( %s, %d, %s, MEM )\n", KGL_PrimitiveName(mode), count, DataTypeName(type));
}
void Line_glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *) {
    std::fprintf(logFile, "glColorPointer( %d, %s, %d, MEM )\n", size, DataTypeName(type), stride);
}
void Line_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *) {
    std::fprintf(logFile, "glTexCoordPointer( %d, %s, %d, MEM )\n", size, DataTypeName(type), stride);
}
void Line_glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *) {
    std::fprintf(logFile, "glVertexPointer( %d, %s, %d, MEM )\n", size, DataTypeName(type), stride);
}
void Line_glBlendFunc(GLenum src, GLenum dst) {
    // Two calls: the decoder's scratch buffer holds one unknown value at a time.
    std::fprintf(logFile, "glBlendFunc( %s, ", BlendName(src));
    std::fprintf(logFile, "%s )\n", BlendName(dst));
}
// The raw mask comes first, so bits without a name below still show. A mask of 0x4100 gives
// "glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )".
void Line_glClear(GLbitfield mask) {
    std::fprintf(logFile, "glClear( 0x%x = ", mask);
    if (mask & GL_COLOR_BUFFER_BIT)
        std::fprintf(logFile, "GL_COLOR_BUFFER_BIT ");
    if (mask & GL_DEPTH_BUFFER_BIT)
        std::fprintf(logFile, "GL_DEPTH_BUFFER_BIT ");
    if (mask & GL_STENCIL_BUFFER_BIT)
        std::fprintf(logFile, "GL_STENCIL_BUFFER_BIT ");
    if (mask & GL_ACCUM_BUFFER_BIT)
        std::fprintf(logFile, "GL_ACCUM_BUFFER_BIT ");
    std::fprintf(logFile, ")\n");
}
void Line_glEnable(GLenum cap) { std::fprintf(logFile, "glEnable( %s )\n", CapabilityName(cap)); }
void Line_glDisable(GLenum cap) { std::fprintf(logFile, "glDisable( %s )\n", CapabilityName(cap)); }
void Line_glEnableClientState(GLenum array) {
    std::fprintf(logFile, "glEnableClientState( %s )\n", CapabilityName(array));
}
void Line_glDisableClientState(GLenum array) {
    std::fprintf(logFile, "glDisableClientState( %s )\n", CapabilityName(array));
}
void Line_glDepthFunc(GLenum func) { std::fprintf(logFile, "glDepthFunc( %s )\n", ComparisonName(func)); }
void Line_glCullFace(GLenum mode) { std::fprintf(logFile, "glCullFace( %s )\n", mode == GL_FRONT ? "GL_FRONT" : "GL_BACK"); }
void Line_glDepthMask(GLboolean flag) {
    // GLboolean is a whole byte, so values from 2 to 255 can arrive. They are called out here, and
    // the wrapper still forwards them unchanged.
    const char *text = flag == 0 ? "GL_FALSE" : flag == 1 ? "GL_TRUE" : "OUT OF RANGE FOR BOOLEAN";
    std::fprintf(logFile, "glDepthMask( %s )\n", text);
}

// [SECTION] the wrappers: one line, then the driver's function
#define GL_FUNC(ret, name, params, args)              \
    ret Log_##name params {                           \
        std::fprintf(logFile, "%s\n", #name);         \
        return KGL_DriverEntries.name args;           \
    }
// The args parameter carries its own parentheses, so pasting it after a name makes a call.
// Returning a void expression is legal C++, which lets one macro body serve functions with and
// without a result. A function listed this way needs a matching Line_ function above, or the build
// fails.
#define GL_FUNC_LOGGED(ret, name, params, args)       \
    ret Log_##name params {                           \
        Line_##name args;                             \
        return KGL_DriverEntries.name args;           \
    }
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC
#undef GL_FUNC_LOGGED

// Expands the function list into assignments, so an entry named glClear becomes kglClear =
// Log_glClear. Using the list that also generated the wrappers keeps the two in step.
void PointAtWrappers() {
#define GL_FUNC(ret, name, params, args) k##name = Log_##name;
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC
}

// Undoes PointAtWrappers. This works because KGL_DriverEntries is a separate table that the
// wrappers call through and that switching never overwrites. Running it when the pointers already
// lead to the driver changes nothing.
void PointAtDriver() {
#define GL_FUNC(ret, name, params, args) k##name = KGL_DriverEntries.name;
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC
}

void SwitchOff() {
    loggingCount = 0;
    if (logFile) {
        std::fprintf(logFile, "*** CLOSING LOG ***\n");
        std::fclose(logFile);
        logFile = nullptr;
    }
    PointAtDriver();
}

}  // namespace

// The GL primitive modes run from GL_POINTS at 0 to GL_POLYGON at 9, so the mode is the table
// index and the names must stay in that order. Mode 4 gives "GL_TRIANGLES"; mode 10 gives "0xa"
// from a static buffer that the next unknown mode overwrites. GLenum is unsigned, so no lower
// bound is tested.
const char *KGL_PrimitiveName(GLenum mode) {
    static const char *const NAMES[] = {"GL_POINTS",         "GL_LINES",        "GL_LINE_LOOP", "GL_LINE_STRIP",
                                        "GL_TRIANGLES",      "GL_TRIANGLE_STRIP", "GL_TRIANGLE_FAN", "GL_QUADS",
                                        "GL_QUAD_STRIP",     "GL_POLYGON"};
    static char unknown[32];
    if (mode <= GL_POLYGON)
        return NAMES[mode];
    std::snprintf(unknown, sizeof(unknown), "0x%x", mode);
    return unknown;
}

// Acts on the pair of current state and requested count: off and 0 does nothing, off and nonzero
// opens the file and installs the wrappers, on and nonzero counts down, on and 0 closes. With
// r_logFile at 3 and one call per frame, the first call starts logging, the next two store 2 and
// 1, and the fourth stores 0 and switches off, so three frames are logged.
void KGL_SetLogging(int count) {
    if (!loggingCount && !count)
        return;
    if (loggingCount && count) {
        char value[32];
        std::snprintf(value, sizeof(value), "%d", r_logFile->integer - 1);
        ri.Cvar_SetForced("r_logFile", value);
        // The stored setting is read back after the change. A negative setting moves away from 0,
        // so logging then goes on until a call passes a count of 0.
        if (r_logFile->integer != 0)
            return;
        SwitchOff();
        return;
    }
    if (!loggingCount) {
        if (!logFile) {
            ConsoleVar *basePath = ri.Cvar_Get("fs_basepath", "", 0);
            char path[LOG_PATH_SIZE];
            int length = std::snprintf(path, sizeof(path), "%s/gl.log", basePath->string);
            // snprintf returns the length the full path needs without its terminator, so 1023
            // characters still fit and 1024 do not.
            if (length >= static_cast<int>(sizeof(path)))
                logFile = nullptr;
            else
                logFile = std::fopen(path, "wt");
            if (!logFile) {
                // Without a stream the wrappers would write to nothing: logging stays off, and the
                // setting drops to 0 so the next frame does not try again.
                ri.Printf(RPRINT_WARNING, "WARNING: could not open %s, GL call logging stays off\n", path);
                ri.Cvar_SetForced("r_logFile", "0");
                return;
            }
            time_t now = time(nullptr);
            // The text from asctime already ends in a newline, so the stamp is followed by a blank
            // line.
            std::fprintf(logFile, "%s\n", asctime(localtime(&now)));
        }
        // Reached only with an open stream, since the wrappers start writing as soon as the
        // pointers change.
        loggingCount = count;
        PointAtWrappers();
        return;
    }
    SwitchOff();
}

int KGL_LoggingCount() { return loggingCount; }

// Writes the text exactly as given, adding no newline, and drops it when no log is open.
void KGL_WriteLog(const char *text) {
    // The main thread's lines wait while a render thread may be writing the file; the render
    // thread's go straight in.
    if (!GLimp_OnRenderThread() && GLimp_RenderThreadRunning()) {
        // Lines are held only while logging is on or a file is open; otherwise the string would
        // grow without ever being wanted.
        if (loggingCount || logFile)
            heldLines += text;
        return;
    }
    if (logFile)
        std::fputs(text, logFile);
}

// Held lines land after whatever the render thread has written, not at the moment they were
// issued. Neither the string nor this function takes a lock, so call it on the main thread while
// the render thread is idle. The string is cleared even without a file, so old lines cannot turn
// up in a later log.
void KGL_FlushHeldLog() {
    if (logFile && !heldLines.empty())
        std::fputs(heldLines.c_str(), logFile);
    heldLines.clear();
}

bool KGL_LogIsOpen() { return logFile != nullptr; }

void KGL_CloseLogFile() {
    if (logFile) {
        std::fclose(logFile);
        // Cleared so that a second call, or a later SwitchOff, does not close the same stream
        // twice.
        logFile = nullptr;
    }
}

// The recording GL driver for tests: a shared library that exports every GL 1.1 function and the
// 21 WGL functions, records each call with its arguments, and answers the queries the renderer
// makes from a control record the test fills. Tests add it with Wgl_AddDriver and reach its
// control record through FakeGL_Control.
#pragma once

#include "compat/wgl/wgl.h"
#include "compat/wgl/wgl_testing.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

constexpr int FAKEGL_MAX_FORMATS = 300;

struct FakeGLControl {
    // Driver strings; null makes glGetString return null.
    const char *vendor = "Fake Vendor";
    const char *renderer = "Fake Renderer";
    const char *version = "1.1 Fake";
    const char *extensions = "GL_ARB_multitexture GL_EXT_compiled_vertex_array GL_EXT_texture_env_add";
    int maxTextureSize = 2048;
    int textureUnits = 2;
    bool offerSwapInterval = false;
    // glGetError answers these in order, then 0.
    std::vector<unsigned> errors;
    // Recorded calls, one text a call ("glBlendFunc 770 771"), while recording.
    bool recording = false;
    std::vector<std::string> calls;
    // Pixel formats offered through wglDescribePixelFormat.
    int formatCount = 1;
    WglPixelFormat formats[FAKEGL_MAX_FORMATS] = {};
    int formatSet = 0;
    // Context moves: every make-current fails while failMakeCurrent is set.
    bool failMakeCurrent = false;
    int makeCurrentCalls = 0;
    int swaps = 0;
    bool failSwap = false;
    // The pack alignment glPixelStorei last set, honoured by glReadPixels.
    int packAlignment = 4;

    FakeGLControl();
    void Reset() { *this = FakeGLControl(); }
};

// A format in the driver's list: RGBA, drawable to a window, GL, double-buffered.
inline WglPixelFormat FakeGL_Format(int colorBits, int depthBits, int stencilBits, uint32_t extraFlags = 0) {
    WglPixelFormat format{};
    format.size = sizeof(WglPixelFormat);
    format.version = 1;
    format.flags = WGL_PFD_DRAW_TO_WINDOW | WGL_PFD_SUPPORT_OPENGL | WGL_PFD_DOUBLEBUFFER | extraFlags;
    format.pixelType = WGL_PFD_TYPE_RGBA;
    format.colorBits = static_cast<uint8_t>(colorBits);
    format.depthBits = static_cast<uint8_t>(depthBits);
    format.stencilBits = static_cast<uint8_t>(stencilBits);
    return format;
}

inline FakeGLControl::FakeGLControl() { formats[0] = FakeGL_Format(32, 24, 8); }

// Formats a recorded call the way the driver records it.
inline void FakeGL_AppendArgument(std::string &out, const void *) { out += " MEM"; }
template <typename T>
inline void FakeGL_AppendArgument(std::string &out, T value) {
    char text[64];
    if constexpr (std::is_floating_point_v<T>)
        std::snprintf(text, sizeof(text), " %g", static_cast<double>(value));
    else if constexpr (std::is_pointer_v<T>)
        std::snprintf(text, sizeof(text), " MEM");
    else if constexpr (std::is_signed_v<T>)
        std::snprintf(text, sizeof(text), " %lld", static_cast<long long>(value));
    else
        std::snprintf(text, sizeof(text), " %llu", static_cast<unsigned long long>(value));
    out += text;
}
template <typename... Args>
inline std::string FakeGL_Call(const char *name, Args... args) {
    std::string out = name;
    (FakeGL_AppendArgument(out, args), ...);
    return out;
}

extern "C" FakeGLControl *FakeGL_Control();

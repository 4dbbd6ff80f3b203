// The recording GL driver: every GL 1.1 function records its call; a few answer from the control
// record. Built twice: whole, and without glViewport (a driver lacking a GL 1.1 entry point).
#include "tests/renderer/fake_gl.h"

#include "renderer/gl/kgl.h"

#include <cstring>

#define FAKEGL_EXPORT __attribute__((visibility("default")))

namespace {

// The one record behind each function here. FakeGL_Control hands out its address, so what a test
// writes shows in the next GL call.
FakeGLControl control;

// Binds the name first and takes the arguments through the call operator, so the macro below can
// place a parenthesised argument list straight after it.
struct Recorder {
    const char *name;
    template <typename... Args>
    void operator()(Args... args) const {
        // Checked before the text is built, so calls cost no string work while recording is off.
        if (control.recording)
            control.calls.push_back(FakeGL_Call(name, args...));
    }
};

// Gives the generated functions one return statement for value and void types alike: returning a
// void expression from a void function is legal.
template <typename T>
T Zero() {
    return T();
}
template <>
void Zero<void>() {}

// Only the addresses of these two matter: they serve as distinct non-null handles.
int contextToken;
int dcToken;

}  // namespace


extern "C" FAKEGL_EXPORT FakeGLControl *FakeGL_Control() { return &control; }

// Functions with answers of their own are written below; the generated ones are renamed away.
#define glGetString fake_generated_glGetString
// The stringised name in GL_FUNC is not macro-expanded, so a renamed function still holds its real
// name as text while its symbol moves out of the way of the handwritten one.
#define glGetIntegerv fake_generated_glGetIntegerv
#define glGetError fake_generated_glGetError
#define glReadPixels fake_generated_glReadPixels
#define glPixelStorei fake_generated_glPixelStorei
#ifdef FAKEGL_OMIT_VIEWPORT
// The function is still generated, but under another symbol, so looking up glViewport in this
// build finds nothing.
#define glViewport fake_omitted_glViewport
#endif

// Both params and args must arrive with their own parentheses. An entry for glBlendFunc called
// with 770 and 771 records "glBlendFunc 770 771".
#define GL_FUNC(ret, name, params, args)              \
    extern "C" FAKEGL_EXPORT ret name params {        \
        Recorder{#name} args;                         \
        return Zero<ret>();                           \
    }
#include "renderer/gl/kgl_functions.def"
#undef GL_FUNC

#undef glGetString
#undef glGetIntegerv
#undef glGetError
#undef glReadPixels
#undef glPixelStorei

extern "C" FAKEGL_EXPORT const GLubyte *glGetString(GLenum name) {
    Recorder{"glGetString"}(name);
    const char *text = nullptr;
    switch (name) {
    case GL_VENDOR: text = control.vendor; break;
    case GL_RENDERER: text = control.renderer; break;
    case GL_VERSION: text = control.version; break;
    case GL_EXTENSIONS: text = control.extensions; break;
    default: break;
    }
    // The control record's own pointer is returned, not a copy, so a string a test sets must
    // outlive its use by the renderer.
    return reinterpret_cast<const GLubyte *>(text);
}

extern "C" FAKEGL_EXPORT void glGetIntegerv(GLenum name, GLint *value) {
    Recorder{"glGetIntegerv"}(name);
    if (name == GL_MAX_TEXTURE_SIZE)
        *value = control.maxTextureSize;
    else if (name == GL_MAX_TEXTURE_UNITS_ARB)
        *value = control.textureUnits;
    else
        *value = 0;
}

// With errors {1280, 1282}, three calls return 1280, 1282 and 0, so a loop that drains errors
// ends.
extern "C" FAKEGL_EXPORT GLenum glGetError() {
    Recorder{"glGetError"}();
    if (control.errors.empty())
        return 0;
    GLenum error = control.errors.front();
    control.errors.erase(control.errors.begin());
    return error;
}

// Other names, such as the unpack alignment, are only recorded. The pack alignment must not be
// zero, because glReadPixels divides by it.
extern "C" FAKEGL_EXPORT void glPixelStorei(GLenum name, GLint value) {
    Recorder{"glPixelStorei"}(name, value);
    if (name == GL_PACK_ALIGNMENT)
        control.packAlignment = value;
}

// Pixel (x, y) reads as red x, green y, blue 7, with rows padded to the pack alignment.
extern "C" FAKEGL_EXPORT void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                           GLenum type, GLvoid *pixels) {
    Recorder{"glReadPixels"}(x, y, width, height, format, type, static_cast<const void *>(pixels));
    // Any format besides RGB and RGBA counts as one byte a pixel; type is recorded but does not
    // affect the layout.
    int components = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 1;
    int row = width * components;
    // Rounds the row up to the alignment: 5 RGB pixels take 15 bytes, and with alignment 4 the
    // stride is 16. The padding byte is left unwritten.
    int stride = (row + control.packAlignment - 1) / control.packAlignment * control.packAlignment;
    auto *out = static_cast<uint8_t *>(pixels);
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            uint8_t *p = out + static_cast<size_t>(j) * stride + static_cast<size_t>(i) * components;
            // Coordinates wrap at 256, so column 300 reads as red 44. The copy below takes only
            // the first components bytes, so alpha 255 appears for RGBA alone.
            uint8_t values[4] = {static_cast<uint8_t>(x + i), static_cast<uint8_t>(y + j), 7, 255};
            std::memcpy(p, values, components);
        }
    }
}

// [SECTION] extension functions handed out through wglGetProcAddress
namespace {
// These have internal linkage, so the renderer can reach them only through wglGetProcAddress; they
// record the public name.
void FakeMultiTexCoord2fARB(GLenum target, GLfloat s, GLfloat t) { Recorder{"glMultiTexCoord2fARB"}(target, s, t); }
void FakeActiveTextureARB(GLenum texture) { Recorder{"glActiveTextureARB"}(texture); }
void FakeClientActiveTextureARB(GLenum texture) { Recorder{"glClientActiveTextureARB"}(texture); }
void FakeLockArraysEXT(GLint first, GLsizei count) { Recorder{"glLockArraysEXT"}(first, count); }
void FakeUnlockArraysEXT() { Recorder{"glUnlockArraysEXT"}(); }
bool FakeSwapIntervalEXT(int interval) {
    Recorder{"wglSwapIntervalEXT"}(interval);
    return true;
}
}  // namespace

// [SECTION] the WGL functions
extern "C" {
FAKEGL_EXPORT bool wglCopyContext(WglContext, WglContext, unsigned) { return false; }
FAKEGL_EXPORT WglContext wglCreateContext(WglDC) { return reinterpret_cast<WglContext>(&contextToken); }
FAKEGL_EXPORT WglContext wglCreateLayerContext(WglDC, int) { return nullptr; }
FAKEGL_EXPORT bool wglDeleteContext(WglContext) { return true; }
FAKEGL_EXPORT bool wglDescribeLayerPlane(WglDC, int, int, unsigned, void *) { return false; }
FAKEGL_EXPORT WglContext wglGetCurrentContext() { return reinterpret_cast<WglContext>(&contextToken); }
FAKEGL_EXPORT WglDC wglGetCurrentDC() { return reinterpret_cast<WglDC>(&dcToken); }
FAKEGL_EXPORT int wglGetLayerPaletteEntries(WglDC, int, int, int, uint32_t *) { return 0; }
// Names match exactly. The answers do not depend on control.extensions; only the swap interval
// function can be switched, through offerSwapInterval.
FAKEGL_EXPORT void *wglGetProcAddress(const char *name) {
    if (!std::strcmp(name, "glMultiTexCoord2fARB")) return reinterpret_cast<void *>(&FakeMultiTexCoord2fARB);
    if (!std::strcmp(name, "glActiveTextureARB")) return reinterpret_cast<void *>(&FakeActiveTextureARB);
    if (!std::strcmp(name, "glClientActiveTextureARB")) return reinterpret_cast<void *>(&FakeClientActiveTextureARB);
    if (!std::strcmp(name, "glLockArraysEXT")) return reinterpret_cast<void *>(&FakeLockArraysEXT);
    if (!std::strcmp(name, "glUnlockArraysEXT")) return reinterpret_cast<void *>(&FakeUnlockArraysEXT);
    if (!std::strcmp(name, "wglSwapIntervalEXT") && control.offerSwapInterval)
        return reinterpret_cast<void *>(&FakeSwapIntervalEXT);
    return nullptr;
}
FAKEGL_EXPORT bool wglMakeCurrent(WglDC, WglContext) {
    // Counted before the result is decided, so failed attempts are included.
    control.makeCurrentCalls++;
    return !control.failMakeCurrent;
}
FAKEGL_EXPORT bool wglRealizeLayerPalette(WglDC, int, bool) { return false; }
FAKEGL_EXPORT int wglSetLayerPaletteEntries(WglDC, int, int, int, const uint32_t *) { return 0; }
FAKEGL_EXPORT bool wglShareLists(WglContext, WglContext) { return false; }
FAKEGL_EXPORT bool wglSwapLayerBuffers(WglDC, unsigned) { return false; }
FAKEGL_EXPORT bool wglUseFontBitmapsA(WglDC, uint32_t, uint32_t, uint32_t) { return false; }
FAKEGL_EXPORT bool wglUseFontOutlinesA(WglDC, uint32_t, uint32_t, uint32_t, float, float, int, void *) { return false; }
// Pixel format indices start at 1, so this picks formats[0].
FAKEGL_EXPORT int wglChoosePixelFormat(WglDC, const WglPixelFormat *) { return 1; }
FAKEGL_EXPORT int wglDescribePixelFormat(WglDC, int index, unsigned, WglPixelFormat *format) {
    // The last bound keeps the read inside the array when formatCount is set above it. A null
    // format or an index out of range copies nothing, yet the count is still returned.
    if (format && index >= 1 && index <= control.formatCount && index <= FAKEGL_MAX_FORMATS)
        *format = control.formats[index - 1];
    return control.formatCount;
}
FAKEGL_EXPORT int wglGetPixelFormat(WglDC) { return control.formatSet; }
FAKEGL_EXPORT bool wglSetPixelFormat(WglDC, int index, const WglPixelFormat *) {
    // Stored without a range check for wglGetPixelFormat to report; until then that returns 0.
    control.formatSet = index;
    return true;
}
FAKEGL_EXPORT bool wglSwapBuffers(WglDC) {
    // Failed swaps count too.
    control.swaps++;
    return !control.failSwap;
}
}

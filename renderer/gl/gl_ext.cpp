// Extension detection at a window start: each extension the renderer uses is looked up in the
// driver's extensions string, gated by its switch, and its functions are fetched.
#include "renderer/gl/glimp.h"

#include "renderer/gl/kgl.h"
#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include <cstring>

// Turns the driver's extensions string and the r_ext switches into flags in glConfig,
// textureEnvCombine and function pointers. Each block clears its result first and sets it again
// only when its tests pass, so nothing from an earlier window start is left behind by a block that
// runs. The order matters: the combine test reads the multitexture pointer, and the vertex-array
// test reads the hardware type that R_ApplyCardRules sets earlier in GLimp_Init.
int textureEnvCombine = 0;

namespace {

// A plain substring search, which is why "EXT_texture_env_add" is found inside
// "GL_EXT_texture_env_add".
bool Listed(const char *name) { return std::strstr(glConfig.extensionsString, name) != nullptr; }

// Leaves the pointer null when the lookup function itself is not loaded, so callers can test the
// pointer alone.
template <typename T>
void Fetch(T *&pointer, const char *name) {
    pointer = reinterpret_cast<T *>(kwglGetProcAddress ? kwglGetProcAddress(name) : nullptr);
}

}  // namespace

void GLW_InitExtensions() {
    // These are cleared before the early return, so switching extensions off also switches the
    // features off.
    glConfig.textureCompression = 0;
    glConfig.textureEnvAdd = 0;
    textureEnvCombine = 0;
    if (!r_allowExtensions->integer) {
        ri.Printf(RPRINT_ALWAYS, "*** IGNORING OPENGL EXTENSIONS ***\n");
        return;
    }
    ri.Printf(RPRINT_ALWAYS, "Initializing OpenGL extensions\n");

    if (Listed("GL_S3_s3tc")) {
        if (r_ext_compress_textures->integer) {
            glConfig.textureCompression = 1;
            ri.Printf(RPRINT_ALWAYS, "...using GL_S3_s3tc\n");
        } else {
            ri.Printf(RPRINT_ALWAYS, "...ignoring GL_S3_s3tc\n");
        }
    } else {
        ri.Printf(RPRINT_ALWAYS, "...GL_S3_s3tc not found\n");
    }

    if (Listed("EXT_texture_env_add")) {
        if (r_ext_texture_env_add->integer) {
            glConfig.textureEnvAdd = 1;
            ri.Printf(RPRINT_ALWAYS, "...using GL_EXT_texture_env_add\n");
        } else {
            ri.Printf(RPRINT_ALWAYS, "...ignoring GL_EXT_texture_env_add\n");
        }
    } else {
        ri.Printf(RPRINT_ALWAYS, "...GL_EXT_texture_env_add not found\n");
    }

    // Swap control is not looked up in the extensions string; whether the function can be fetched
    // decides.
    Fetch(kwglSwapIntervalEXT, "wglSwapIntervalEXT");
    if (kwglSwapIntervalEXT) {
        ri.Printf(RPRINT_ALWAYS, "...using WGL_EXT_swap_control\n");
        // Marks the interval as changed so that the next GLimp_ApplySwapInterval sends it to the
        // new context.
        r_swapInterval->modified = 1;
    } else {
        ri.Printf(RPRINT_ALWAYS, "...WGL_EXT_swap_control not found\n");
    }

    kglMultiTexCoord2fARB = nullptr;
    kglActiveTextureARB = nullptr;
    kglClientActiveTextureARB = nullptr;
    if (Listed("GL_ARB_multitexture")) {
        if (r_ext_multitexture->integer) {
            Fetch(kglMultiTexCoord2fARB, "glMultiTexCoord2fARB");
            Fetch(kglActiveTextureARB, "glActiveTextureARB");
            Fetch(kglClientActiveTextureARB, "glClientActiveTextureARB");
            // The unit count is asked for only once the unit-selecting function is there; without
            // it glConfig.textureUnits keeps its value.
            if (kglActiveTextureARB) {
                GLint units = 0;
                kglGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
                glConfig.textureUnits = units;
                if (units > 1) {
                    ri.Printf(RPRINT_ALWAYS, "...using GL_ARB_multitexture\n");
                } else {
                    // With a single unit the pointers are dropped again, because code such as the
                    // combine test below takes a non-null kglActiveTextureARB to mean multitexture
                    // works.
                    kglMultiTexCoord2fARB = nullptr;
                    kglActiveTextureARB = nullptr;
                    kglClientActiveTextureARB = nullptr;
                    ri.Printf(RPRINT_ALWAYS, "...not using GL_ARB_multitexture, < 2 texture units\n");
                }
            }
        } else {
            ri.Printf(RPRINT_ALWAYS, "...ignoring GL_ARB_multitexture\n");
        }
    } else {
        ri.Printf(RPRINT_ALWAYS, "...GL_ARB_multitexture not found\n");
    }

    // Both names must be listed, and multitexture must have survived the block above; with one
    // texture unit this ends in the "ignoring" line even when the switch is on.
    if (Listed("GL_EXT_texture_env_combine") && Listed("GL_NV_texture_env_combine4")) {
        if (r_ext_texture_env_combine->value != 0 && kglActiveTextureARB) {
            textureEnvCombine = 1;
            ri.Printf(RPRINT_ALWAYS, "...using GL_EXT_texture_env_combine\n");
        } else {
            ri.Printf(RPRINT_ALWAYS, "...ignoring GL_EXT_texture_env_combine\n");
        }
    } else {
        ri.Printf(RPRINT_ALWAYS, "...GL_EXT_texture_env_combine not found\n");
    }

    kglLockArraysEXT = nullptr;
    kglUnlockArraysEXT = nullptr;
    // A Riva 128 is treated as if the extension were missing, whatever its string lists.
    if (Listed("GL_EXT_compiled_vertex_array") && glConfig.hardwareType != CARD_RIVA128) {
        if (r_ext_compiled_vertex_array->integer) {
            ri.Printf(RPRINT_ALWAYS, "...using GL_EXT_compiled_vertex_array\n");
            Fetch(kglLockArraysEXT, "glLockArraysEXT");
            Fetch(kglUnlockArraysEXT, "glUnlockArraysEXT");
            // Locking and unlocking are used as a pair, so one missing function is a fatal error
            // here.
            if (!kglLockArraysEXT || !kglUnlockArraysEXT)
                ri.Error(SEVERITY_FATAL, "bad getprocaddress");
        } else {
            ri.Printf(RPRINT_ALWAYS, "...ignoring GL_EXT_compiled_vertex_array\n");
        }
    } else {
        ri.Printf(RPRINT_ALWAYS, "...GL_EXT_compiled_vertex_array not found\n");
    }

    kwglGetDeviceGammaRamp3DFX = nullptr;
    kwglSetDeviceGammaRamp3DFX = nullptr;
    if (Listed("WGL_3DFX_gamma_control")) {
        if (!r_ignorehwgamma->integer && r_ext_gamma_control->integer) {
            Fetch(kwglGetDeviceGammaRamp3DFX, "wglGetDeviceGammaRamp3DFX");
            Fetch(kwglSetDeviceGammaRamp3DFX, "wglSetDeviceGammaRamp3DFX");
            if (kwglGetDeviceGammaRamp3DFX && kwglSetDeviceGammaRamp3DFX) {
                ri.Printf(RPRINT_ALWAYS, "...using WGL_3DFX_gamma_control\n");
            } else {
                // One function without the other is dropped, so the two pointers are either both
                // set or both null.
                kwglGetDeviceGammaRamp3DFX = nullptr;
                kwglSetDeviceGammaRamp3DFX = nullptr;
            }
        } else {
            ri.Printf(RPRINT_ALWAYS, "...ignoring WGL_3DFX_gamma_control\n");
        }
    } else {
        ri.Printf(RPRINT_ALWAYS, "...WGL_3DFX_gamma_control not found\n");
    }
}

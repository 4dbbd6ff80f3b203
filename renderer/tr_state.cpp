// The GL state cache: binds, texture units, face culling, texture environments and the state word
// reach GL only when they differ from what was last sent.
#include "renderer/tr_local.h"

namespace {

// Indexed directly by the source blend field of the state word. Entry 0 is only a filler, because
// GL_State accepts 1 to 9 here.
const GLenum SRC_FACTORS[] = {0,
                              GL_ZERO,
                              GL_ONE,
                              GL_DST_COLOR,
                              GL_ONE_MINUS_DST_COLOR,
                              GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA,
                              GL_ONE_MINUS_DST_ALPHA,
                              GL_SRC_ALPHA_SATURATE};
// Indexed by the destination field after its shift down by 4, with valid values 1 to 8. A source
// field of 5 with a destination field of 6 gives GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
const GLenum DST_FACTORS[] = {0,
                              GL_ZERO,
                              GL_ONE,
                              GL_SRC_COLOR,
                              GL_ONE_MINUS_SRC_COLOR,
                              GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA,
                              GL_ONE_MINUS_DST_ALPHA};

const char *const UNIT_LOG[2][2] = {
    {"glActiveTextureARB( GL_TEXTURE0_ARB )\n", "glClientActiveTextureARB( GL_TEXTURE0_ARB )\n"},
    {"glActiveTextureARB( GL_TEXTURE1_ARB )\n", "glClientActiveTextureARB( GL_TEXTURE1_ARB )\n"},
};

// Switches the server and client texture units together and records the result, with no check
// against the cached unit. The unit must be 0 or 1, since it indexes the two rows of UNIT_LOG, and
// the ARB entry points must be loaded.
void SetUnit(int unit) {
    GLenum texture = unit == 0 ? GL_TEXTURE0_ARB : GL_TEXTURE1_ARB;
    GLimp_WriteLog(UNIT_LOG[unit][0]);
    kglActiveTextureARB(texture);
    GLimp_WriteLog(UNIT_LOG[unit][1]);
    kglClientActiveTextureARB(texture);
    glState.currentUnit = unit;
}

void SetWrap(GLenum wrap) {
    kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(wrap));
    kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(wrap));
}

}  // namespace

// A null image falls back to the default image, and texture number 0 is bound if that is null too.
// The comparison is made per texture unit, so the same image can be bound on both units without
// one hiding the other.
void GL_Bind(TextureImage *image) {
    if (!image) {
        ri.Printf(RPRINT_WARNING, "GL_Bind: NULL image\n");
        image = tr.defaultImage;
    }
    TextureImage *bound = image;
    // With r_nobind set, the dynamic-light image is bound in place of whatever was asked for,
    // while the frame stamp below still goes to the requested image.
    if (r_nobind->integer && tr.dlightImage)
        bound = tr.dlightImage;
    GLuint texnum = bound ? bound->texnum : 0;
    if (glState.boundTexture[glState.currentUnit] != static_cast<int32_t>(texnum)) {
        if (image)
            image->frameUsed = imageStampFrame.load(std::memory_order_relaxed);
        glState.boundTexture[glState.currentUnit] = static_cast<int32_t>(texnum);
        kglBindTexture(GL_TEXTURE_2D, texnum);
    }
}

void GL_SelectTexture(int unit) {
    if (glState.currentUnit == unit)
        return;
    // Checked before SetUnit, which would otherwise index its log table out of range.
    if (unit != 0 && unit != 1)
        RB_DropError("GL_SelectTexture: unit = %i", unit);
    SetUnit(unit);
}

// Mode 2 turns culling off, mode 0 culls front faces and any other value culls back faces.
void GL_CullFace(int mode) {
    if (glState.faceCulling == mode)
        return;
    glState.faceCulling = mode;
    if (mode == 2) {
        kglDisable(GL_CULL_FACE);
        return;
    }
    kglEnable(GL_CULL_FACE);
    bool front = mode == 0;
    // A mirrored view reverses the winding of triangles on screen, so the culled side has to be
    // swapped to keep the same surfaces visible.
    if (backEnd.view.isMirror)
        front = !front;
    kglCullFace(front ? GL_FRONT : GL_BACK);
}

// The environment mode is cached per unit because GL keeps it per unit. It applies to the unit
// selected at the time of the call.
void GL_TexEnv(int mode) {
    int unit = glState.currentUnit;
    if (glState.texEnv[unit] == mode)
        return;
    glState.texEnv[unit] = mode;
    switch (mode) {
    case GL_ADD:
    case GL_REPLACE:
    case GL_MODULATE:
    case GL_DECAL:
    case GL_COMBINE4_NV:
    case GL_COMBINE_EXT:
        kglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(mode));
        break;
    default:
        RB_DropError("GL_TexEnv: invalid env '%d' passed\n", mode);
    }
}

void GL_State(uint32_t stateBits) {
    // Forced bits take part in the comparison, so a change in forcedBits alone yields a difference
    // even when the caller repeats its last word.
    uint32_t applied = stateBits | glState.forcedBits;
    // The exclusive or leaves just the bits that changed: 0110 cached against 0011 wanted gives
    // 0101, and each block below tests its own part of that.
    uint32_t diff = applied ^ glState.stateBits;
    if (!diff)
        return;

    if (diff & GSB_DEPTH_EQUAL)
        kglDepthFunc((stateBits & GSB_DEPTH_EQUAL) ? GL_EQUAL : GL_LEQUAL);

    if (diff & (GSB_SRCBLEND_BITS | GSB_DSTBLEND_BITS)) {
        // Both fields zero means blending off. Once either is set, both must name a valid factor,
        // so a word with a source but no destination is a drop error.
        if (stateBits & (GSB_SRCBLEND_BITS | GSB_DSTBLEND_BITS)) {
            uint32_t src = stateBits & GSB_SRCBLEND_BITS;
            uint32_t dst = (stateBits & GSB_DSTBLEND_BITS) >> 4;
            if (src < 1 || src > 9)
                RB_DropError("GL_State: invalid src blend state bits\n");
            if (dst < 1 || dst > 8)
                RB_DropError("GL_State: invalid dst blend state bits\n");
            kglEnable(GL_BLEND);
            kglBlendFunc(SRC_FACTORS[src], DST_FACTORS[dst]);
        } else {
            kglDisable(GL_BLEND);
        }
    }

    if (diff & GSB_DEPTH_WRITE)
        kglDepthMask((stateBits & GSB_DEPTH_WRITE) ? 1 : 0);
    if (diff & GSB_LINE_MODE)
        kglPolygonMode(GL_FRONT_AND_BACK, (stateBits & GSB_LINE_MODE) ? GL_LINE : GL_FILL);
    if (diff & GSB_NO_DEPTH_TEST) {
        if (stateBits & GSB_NO_DEPTH_TEST)
            kglDisable(GL_DEPTH_TEST);
        else
            kglEnable(GL_DEPTH_TEST);
    }

    if (diff & (GSB_ENV_INTERPOLATE | GSB_ENV_COMBINE4)) {
        // The four-input combine mode wins when both environment bits are set, and plain
        // modulation is the fallback when neither is.
        if (stateBits & GSB_ENV_COMBINE4) {
            GL_TexEnv(GL_COMBINE4_NV);
        } else if (stateBits & GSB_ENV_INTERPOLATE) {
            // The combiner inputs are sent once and then remembered through combineMarker. They
            // blend the previous colour and the texture by the previous alpha: with alpha 0.25,
            // previous 0.8 and texture 0.4, the result is 0.8 * 0.25 + 0.4 * 0.75 = 0.5.
            if (glState.combineMarker != 0x2000) {
                kglTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_INTERPOLATE_EXT);
                kglTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_EXT, GL_MODULATE);
                kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_EXT, GL_PREVIOUS_EXT);
                kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_EXT, GL_SRC_COLOR);
                kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_EXT, GL_TEXTURE);
                kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_EXT, GL_SRC_COLOR);
                kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_EXT, GL_PREVIOUS_EXT);
                kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_EXT, GL_SRC_ALPHA);
                glState.combineMarker = 0x2000;
            }
            GL_TexEnv(GL_COMBINE_EXT);
        } else {
            GL_TexEnv(GL_MODULATE);
        }
    }

    if (diff & GSB_ALPHA_BITS) {
        // Each alpha case sets both the enable and the comparison, as the earlier state may have
        // had the test off or used another function.
        switch (stateBits & GSB_ALPHA_BITS) {
        case 0: kglDisable(GL_ALPHA_TEST); break;
        case GSB_ALPHA_GT0:
            kglEnable(GL_ALPHA_TEST);
            kglAlphaFunc(GL_GREATER, 0.0f);
            break;
        case GSB_ALPHA_LT80:
            kglEnable(GL_ALPHA_TEST);
            kglAlphaFunc(GL_LESS, 0.5f);
            break;
        case GSB_ALPHA_GE80:
            kglEnable(GL_ALPHA_TEST);
            kglAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        default: break;
        }
    }

    if (diff & GSB_CLAMP) {
        GLenum wrap = (stateBits & GSB_CLAMP) ? GL_CLAMP : GL_REPEAT;
        if (kglActiveTextureARB) {
            // Saved first because SetUnit overwrites currentUnit. Both units get the wrap mode,
            // then the caller's unit is selected again so that later binds land where they are
            // expected.
            int current = glState.currentUnit;
            SetUnit(0);
            SetWrap(wrap);
            SetUnit(1);
            SetWrap(wrap);
            SetUnit(current);
        } else {
            SetWrap(wrap);
        }
    }

    if (diff & GSB_GL_FOG) {
        if (glState.forcedBits & GSB_GL_FOG)
            kglEnable(GL_FOG);
        else
            kglDisable(GL_FOG);
    }

    // The merged word is stored, not the caller's, so that the next call compares against the
    // forced bits as well.
    glState.stateBits = applied;
}

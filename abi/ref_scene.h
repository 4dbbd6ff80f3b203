// The scene records the client and the client-game module hand the renderer: entities, view
// definitions and polygon vertices, laid out byte for byte, with the render flags they carry.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes what one frame of drawing is made of: RefEntity records and polygon vertices say what is
// to be seen, and a RefViewDef says from where. The RFX_ values are single bits ORed into
// RefEntity::renderfx, and some decide which other fields count, as when one makes lightingOrigin
// stand in for origin. The records hold plain numbers and no pointers, so their sizes are the same
// in 32-bit and 64-bit builds. Static asserts pin sizes and offsets, so a moved field stops the
// build instead of shifting data between modules.
constexpr int RFX_MIRROR_ONLY = 0x1;          // outside portal views: the viewer's own model
constexpr int RFX_HIDDEN_IN_MIRRORS = 0x2;
constexpr int RFX_DEPTH_HACK = 0x4;           // depth range 0..0.3; casts no stencil shadow
constexpr int RFX_LENS_FLARE = 0x8;
constexpr int RFX_LERP_ORIGIN = 0x10;         // moves from its old origin during the frame
constexpr int RFX_CORONA = 0x100;
constexpr int RFX_SPHERE_LIT = 0x200;
constexpr int RFX_STENCIL_SHADOW = 0x800;
constexpr int RFX_SKY_PORTAL = 0x4000;
constexpr int RFX_ADD_LIGHT_COLOR = 0x8000;
constexpr int RFX_SHADER_OVERLAY = 0x10000;
constexpr int RFX_MIN_LIGHT = 0x20000;
constexpr int RFX_FIXED_LIGHT = 0x40000;
constexpr int RFX_OWN_LIGHT_POINT = 0x80000;  // the lighting origin replaces the origin for light and fog
constexpr int RFX_PROJECTED_SHADOW = 0x100000;
constexpr int RFX_FRAME_MODULO = 0x200000;
constexpr int RFX_PORTAL_ONLY = 0x400000;
constexpr int RFX_IN_PORTALS = 0x800000;
// Combine it with a shadow kind: 0x4000000 | 0x800 = 0x4000800 asks for a stencil shadow, while
// 0x800 alone gives none.
constexpr int RFX_SHADOW_CASTER = 0x4000000;  // required for either shadow kind
constexpr int RFX_NEGATIVE_LIGHTS = 0x8000000;

struct RefEntity {
    int32_t reType;
    int32_t renderfx;
    int32_t hModel;
    float lightingOrigin[3];
    float shadowPlane;
    float axis[3][3];
    int32_t nonNormalizedAxes;
    float origin[3];
    int32_t anim;
    int32_t oldAnim;
    // The old frame comes first here, but in the torso pair below the current frame comes first,
    // so the two pairs can't be copied as blocks.
    int16_t oldFrame;
    int16_t frame;
    float scale;
    int32_t useBoneControllers;
    int32_t torsoAnim;
    int32_t torsoOldAnim;
    int16_t torsoFrame;
    int16_t torsoOldFrame;
    float crossblendLerp;
    // A real gap, not alignment: without these four bytes crossblendAnim would move from 120 to
    // 116 and pull the later fields with it.
    uint8_t unused116[4];
    int32_t crossblendAnim;
    int16_t crossblendFrame;
    uint8_t unused126[2];
    int32_t hasLegsAnim;
    float torsoCrossblendLerp;
    uint8_t unused136[4];
    int32_t torsoCrossblendAnim;
    int16_t torsoCrossblendFrame;
    uint8_t unused146[2];
    int32_t hasTorsoAnim;
    float oldorigin[3];
    float backlerp;
    float torsoBacklerp;
    int32_t skinNum;
    int32_t customSkin;
    int32_t customShader;
    uint8_t shaderRGBA[4];
    float shaderTexCoord[2];
    float shaderTime;
    int32_t entityNumber;
    uint8_t entityWave[4];
    uint8_t unused208[28];
    int16_t entityTexS;
    int16_t entityTexT;
    // Five bone numbers followed by five quaternions. A sixth controller would add 4 + 16 = 20
    // bytes and move rendererScratch, radius and rotation.
    int32_t boneControllerBones[5];
    float boneControllerQuats[5][4];
    uint32_t rendererScratch[4];
    float radius;
    float rotation;
};
static_assert(sizeof(RefEntity) == 364);
// The size check alone would miss two swapped fields of equal size, such as frame and oldFrame;
// the offsets catch that. reType needs no entry, since the first member stands at 0.
static_assert(offsetof(RefEntity, renderfx) == 4 && offsetof(RefEntity, hModel) == 8 &&
              offsetof(RefEntity, lightingOrigin) == 12 && offsetof(RefEntity, shadowPlane) == 24 &&
              offsetof(RefEntity, axis) == 28 && offsetof(RefEntity, nonNormalizedAxes) == 64 &&
              offsetof(RefEntity, origin) == 68 && offsetof(RefEntity, anim) == 80 && offsetof(RefEntity, oldAnim) == 84 &&
              offsetof(RefEntity, oldFrame) == 88 && offsetof(RefEntity, frame) == 90 && offsetof(RefEntity, scale) == 92 &&
              offsetof(RefEntity, useBoneControllers) == 96 && offsetof(RefEntity, torsoAnim) == 100 &&
              offsetof(RefEntity, torsoOldAnim) == 104 && offsetof(RefEntity, torsoFrame) == 108 &&
              offsetof(RefEntity, torsoOldFrame) == 110 && offsetof(RefEntity, crossblendLerp) == 112 &&
              offsetof(RefEntity, crossblendAnim) == 120 && offsetof(RefEntity, crossblendFrame) == 124 &&
              offsetof(RefEntity, hasLegsAnim) == 128 && offsetof(RefEntity, torsoCrossblendLerp) == 132 &&
              offsetof(RefEntity, torsoCrossblendAnim) == 140 && offsetof(RefEntity, torsoCrossblendFrame) == 144 &&
              offsetof(RefEntity, hasTorsoAnim) == 148 && offsetof(RefEntity, oldorigin) == 152 &&
              offsetof(RefEntity, backlerp) == 164 && offsetof(RefEntity, torsoBacklerp) == 168 &&
              offsetof(RefEntity, skinNum) == 172 && offsetof(RefEntity, customSkin) == 176 &&
              offsetof(RefEntity, customShader) == 180 && offsetof(RefEntity, shaderRGBA) == 184 &&
              offsetof(RefEntity, shaderTexCoord) == 188 && offsetof(RefEntity, shaderTime) == 196 &&
              offsetof(RefEntity, entityNumber) == 200 && offsetof(RefEntity, entityWave) == 204 &&
              offsetof(RefEntity, entityTexS) == 236 && offsetof(RefEntity, entityTexT) == 238 &&
              offsetof(RefEntity, boneControllerBones) == 240 && offsetof(RefEntity, boneControllerQuats) == 260 &&
              offsetof(RefEntity, rendererScratch) == 340 && offsetof(RefEntity, radius) == 356 &&
              offsetof(RefEntity, rotation) == 360);

struct RefViewDef {
    // These four fill bytes 0 to 15. The asserts below don't name them, so their order rests on
    // this declaration.
    int32_t x, y, width, height;
    float fovX, fovY;
    float viewOrigin[3];
    float viewAxis[3][3];
    int32_t time;
    int32_t flags;
    // Room for 256 bits, 8 in each of 32 bytes.
    uint8_t areaMask[32];
    // Eight fixed slots of 32 bytes, so a zero-terminated text holds at most 31 characters. They
    // end at 112 + 8 * 32 = 368, where farPlaneDistance begins.
    char texts[8][32];
    float farPlaneDistance;
    float farPlaneColor[3];
    int32_t farPlaneCull;
    int32_t skyPortal;
    float skyAlpha;
    float skyOrigin[3];
    float skyAxis[3][3];
};
static_assert(sizeof(RefViewDef) == 444);
static_assert(offsetof(RefViewDef, fovX) == 16 && offsetof(RefViewDef, fovY) == 20 &&
              offsetof(RefViewDef, viewOrigin) == 24 && offsetof(RefViewDef, viewAxis) == 36 &&
              offsetof(RefViewDef, time) == 72 && offsetof(RefViewDef, flags) == 76 &&
              offsetof(RefViewDef, areaMask) == 80 && offsetof(RefViewDef, texts) == 112 &&
              offsetof(RefViewDef, farPlaneDistance) == 368 && offsetof(RefViewDef, farPlaneColor) == 372 &&
              offsetof(RefViewDef, farPlaneCull) == 384 && offsetof(RefViewDef, skyPortal) == 388 &&
              offsetof(RefViewDef, skyAlpha) == 392 && offsetof(RefViewDef, skyOrigin) == 396 &&
              offsetof(RefViewDef, skyAxis) == 408);

struct PolyVertex {
    float xyz[3];
    float st[2];
    uint8_t modulate[4];
};
// 12 bytes of position, 8 of texture coordinates and 4 of colour leave no padding, so an array of
// vertices has a stride of exactly 24.
static_assert(sizeof(PolyVertex) == 24 && offsetof(PolyVertex, st) == 12 && offsetof(PolyVertex, modulate) == 20);

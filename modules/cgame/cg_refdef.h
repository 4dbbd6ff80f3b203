// The scene records the module hands the renderer, in the renderer's binary layout: a render
// entity (364 bytes) and a view (444 bytes). Fields the module does not use are padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cgame {

// Fixes the byte positions of two plain records filled on one side and read on the other, so
// declaration order is part of the contract. Both hold fixed-width integers, floats and byte or
// char arrays but no pointers, so 32-bit and 64-bit builds can share the layout. The assertions
// after each struct stop the build when an edit moves a checked field.
struct RenderEntity {
    int32_t reType;
    int32_t renderFlags;
    int32_t model;
    float lightingOrigin[3];
    float shadowPlane;
    float axis[3][3];
    int32_t nonNormalizedAxes;
    float origin[3];
    int32_t anim;
    int32_t oldAnim;
    int16_t oldFrame;
    int16_t frame;
    float scale;
    int32_t useBoneControllers;
    int32_t torsoAnim;
    int32_t torsoOldAnim;
    // Here the current frame precedes the old one, the reverse of oldFrame and frame above.
    int16_t torsoFrame;
    int16_t torsoOldFrame;
    float crossblendLerp;
    uint8_t unused116[4];
    int32_t crossblendAnim;
    int16_t crossblendFrame;
    // Bytes 126 and 127 bring hasLegsAnim to its 4-byte boundary at 128.
    int16_t unused126;
    int32_t hasLegsAnim;
    float torsoCrossblendLerp;
    uint8_t unused136[4];
    int32_t torsoCrossblendAnim;
    int16_t torsoCrossblendFrame;
    int16_t unused146;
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
    int32_t boneControllerBones[5];
    float boneControllerQuats[5][4];
    uint8_t rendererScratch[16];
    float radius;
    float rotation;
};
// Swapping two neighbours of equal size passes all these checks, so compare the order by hand.
static_assert(sizeof(RenderEntity) == 364);
static_assert(offsetof(RenderEntity, origin) == 68);
static_assert(offsetof(RenderEntity, scale) == 92);
static_assert(offsetof(RenderEntity, hasLegsAnim) == 128);
static_assert(offsetof(RenderEntity, entityNumber) == 200);
static_assert(offsetof(RenderEntity, boneControllerBones) == 240);
static_assert(offsetof(RenderEntity, radius) == 356);

struct RenderView {
    int32_t x, y, width, height;
    float fovX, fovY;
    float viewOrigin[3];
    float viewAxis[3][3];
    int32_t time;
    int32_t flags;
    uint8_t areamask[32];
    char texts[8][32];
    float farPlaneDistance;
    float farPlaneColor[3];
    int32_t farPlaneCull;
    int32_t skyPortal;
    float skyAlpha;
    float skyOrigin[3];
    float skyAxis[3][3];
};
static_assert(sizeof(RenderView) == 444);
static_assert(offsetof(RenderView, time) == 72);
static_assert(offsetof(RenderView, areamask) == 80);
// The areamask starts at 80, so 80 + 32 + 8 * 32 = 368; resizing either array trips this.
static_assert(offsetof(RenderView, farPlaneDistance) == 368);
static_assert(offsetof(RenderView, skyAxis) == 408);

}  // namespace cgame

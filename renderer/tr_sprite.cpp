// Sprite models: a ".spr" name stands for the shader of the same name without its extension, drawn
// as one quad the size of the shader's image. The front end queues the scene's sprites back to
// front; the back end turns each into a quad by the shader's sprite kind (facing the viewer,
// oriented by the sprite's own axis, or standing upright).
#include "renderer/tr_model.h"

#include "renderer/tr_model_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const TextureImage *SpriteImage(const RenderShader *shader) {
    if (shader->stages[0] && shader->stages[0]->bundles[0].images[0])
        return shader->stages[0]->bundles[0].images[0];
    if (shader->fogStages[0] && shader->fogStages[0]->bundles[0].images[0])
        return shader->fogStages[0]->bundles[0].images[0];
    return nullptr;
}

// The fog the sprite batch was opened with (the batch may turn it into far-plane fog).
int spriteBatchFog = -1;

// The view's four side planes in the back end (the front end's frustum is not carried along).
void SidePlanes(Plane planes[4]) {
    const Orientation &o = backEnd.view.orientation;
    float fovX = std::clamp(backEnd.scene.fovX, 1.0f, 179.0f), fovY = std::clamp(backEnd.scene.fovY, 1.0f, 179.0f);
    float a = fovX * static_cast<float>(M_PI) / 360.0f, b = fovY * static_cast<float>(M_PI) / 360.0f;
    for (int k = 0; k < 3; k++) {
        planes[0].normal[k] = std::sin(a) * o.axis[0][k] + std::cos(a) * o.axis[1][k];
        planes[1].normal[k] = std::sin(a) * o.axis[0][k] - std::cos(a) * o.axis[1][k];
        planes[2].normal[k] = std::sin(b) * o.axis[0][k] + std::cos(b) * o.axis[2][k];
        planes[3].normal[k] = std::sin(b) * o.axis[0][k] - std::cos(b) * o.axis[2][k];
    }
    for (int i = 0; i < 4; i++)
        planes[i].distance = Vec_Dot(o.origin, planes[i].normal);
}

// A sprite is a picture for the viewer, drawn whatever its shader culls: its two triangles are
// wound so that the viewer sees the side the shader keeps. A triangle (a, b, c) whose normal
// (b - a) x (c - a) points away from the eye runs clockwise on the screen, the side the
// front-face cull keeps (in a mirror the view and the culled side both turn over, so the rule
// holds there too); a back-sided shader keeps the other side.
const uint32_t *SpriteWinding(const float corners[4][3], const float eye[3], int cullType) {
    static const uint32_t asListed[6] = {0, 1, 2, 1, 3, 2}, reversed[6] = {2, 1, 0, 2, 3, 1};
    float ab[3], ac[3], normal[3], toQuad[3];
    Vec_Subtract(corners[1], corners[0], ab);
    Vec_Subtract(corners[2], corners[0], ac);
    Vec_Cross(ab, ac, normal);
    Vec_Subtract(corners[0], eye, toQuad);
    bool clockwiseAsListed = Vec_Dot(normal, toQuad) > 0;
    bool wantClockwise = cullType != CT_BACK_SIDED;
    return clockwiseAsListed == wantClockwise ? asListed : reversed;
}

}  // namespace

SpriteModel *R_BuildSpriteModel(const char *name) {
    char shaderName[SHADER_NAME_SIZE];
    std::snprintf(shaderName, sizeof shaderName, "%s", name);
    char *dot = std::strrchr(shaderName, '.');
    if (dot)
        *dot = 0;
    RenderShader *shader = R_AcquireShader(shaderName, LIGHTMAP_NONE, 1, 1, 1);
    if (!shader || shader->defaulted || shader == trShaders.defaultShader)
        return nullptr;
    auto *sprite = static_cast<SpriteModel *>(ri.AllocCleared(sizeof(SpriteModel)));
    if (!sprite)
        ri.Error(SEVERITY_DROP, "Could not allocate memory for sprite %s\n", name);
    const TextureImage *image = SpriteImage(shader);
    if (!image)
        ri.Error(SEVERITY_DROP, "Could not find image for sprite in shader %s\n", shaderName);
    sprite->width = static_cast<float>(image->width);
    sprite->height = static_cast<float>(image->height);
    sprite->originX = sprite->width / 2;
    sprite->originY = sprite->height / 2;
    sprite->scale = shader->spriteScale;
    sprite->shader = shader;
    return sprite;
}

void R_AddSpriteSurfaces() {
    if (!r_drawsprites->integer)
        return;
    BackEndFrameData *frame = backEndData[tr.smpFrame];
    feView.entityNum = ENTITYNUM_WORLD;
    for (int i = 0; i < tr.scene.numSprites; i++) {
        SceneSprite &sprite = frame->sprites[tr.scene.firstSprite + i];
        if (!R_ShownInView(sprite.renderFlags, false))
            continue;
        const ModelRecord *model = R_GetModelByHandle(sprite.hModel);
        const auto *spriteModel = model->type == MODEL_SPRITE ? static_cast<const SpriteModel *>(model->sprite) : nullptr;
        if (!spriteModel)
            continue;
        if (tr.numSpriteSurfs >= MAX_DRAWSURFS)
            break;
        float radius = spriteModel->scale * sprite.scale * spriteModel->width;
        sprite.fogIndex = R_PointFogIndex(sprite.origin, radius);
        sprite.shaderIndex = spriteModel->shader->sortedIndex + 1;
        float delta[3];
        Vec_Subtract(sprite.origin, tr.scene.viewOrigin, delta);
        double distance = std::min(static_cast<double>(Vec_Dot(delta, delta)), 268435456.0);
        auto key = static_cast<uint32_t>(268435456.0 - distance) | (static_cast<uint32_t>(sprite.shaderIndex) << 22);
        SortedSurface &entry = frame->spriteSurfs[tr.numSpriteSurfs++];
        entry.sort = key;
        entry.surface = &sprite.surfaceKind;
    }
}

void RB_TessSprite(const SceneSprite *sprite) {
    const ModelRecord *model = R_GetModelByHandle(sprite->hModel);
    const auto *spriteModel = model->type == MODEL_SPRITE ? static_cast<const SpriteModel *>(model->sprite) : nullptr;
    if (!spriteModel) {
        ri.Printf(RPRINT_WARNING, "No model found for Sprite\n");
        return;
    }
    RenderShader *shader = spriteModel->shader;
    float scale = spriteModel->scale * sprite->scale;
    const Orientation &view = backEnd.view.orientation;
    float left[3], up[3];
    switch (shader->spriteKind) {
    case SPRITE_ORIENTED:
        Vec_Copy(sprite->axis[1], left);
        Vec_Copy(sprite->axis[2], up);
        break;
    case SPRITE_PARALLEL_UPRIGHT: {
        const float *forward = view.axis[0];
        // Seen from straight above or below an upright sprite has no width.
        if (std::fabs(forward[2]) > 0.999848f)
            return;
        Vec_Set(left, forward[1], -forward[0], 0);
        Vec_Normalize(left);
        Vec_Set(up, 0, 0, 1);
        break;
    }
    default: {
        Vec_Copy(view.axis[2], up);
        Vec_Copy(view.axis[1], left);
        if (!backEnd.view.isMirror)
            Vec_Negate(left);
        if (shader->spriteKind == SPRITE_PARALLEL_ORIENTED) {
            float angle = std::atan2(sprite->axis[1][2], sprite->axis[1][1]);
            float c = std::cos(angle), s = std::sin(angle);
            float l[3], u[3];
            for (int k = 0; k < 3; k++) {
                l[k] = c * left[k] + s * up[k];
                u[k] = -s * left[k] + c * up[k];
            }
            Vec_Copy(l, left);
            Vec_Copy(u, up);
        }
        break;
    }
    }
    Vec_Scale(left, scale, left);
    Vec_Scale(up, scale, up);

    float corners[4][3];
    const float upSign[4] = {1, 1, -1, -1}, leftSign[4] = {-1, 1, -1, 1};
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 3; k++)
            corners[c][k] = sprite->origin[k] + upSign[c] * up[k] * spriteModel->originY +
                            leftSign[c] * left[k] * spriteModel->originX;
    Plane planes[4];
    SidePlanes(planes);
    for (const Plane &plane : planes) {
        int behind = 0;
        for (const float *corner : corners)
            behind += Vec_Dot(corner, plane.normal) < plane.distance;
        if (behind == 4)
            return;
    }

    if (tess.numIndexes == 0 || tess.shader != shader || spriteBatchFog != sprite->fogIndex) {
        RB_EndSurface();
        RB_BeginBatch(shader, sprite->fogIndex);
        spriteBatchFog = sprite->fogIndex;
    }
    RB_CheckOverflow(4, 6);
    int v = tess.numVertexes;
    const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 3; k++) {
            tess.xyz[v + c][k] = corners[c][k];
            tess.normal[v + c][k] = -view.axis[0][k];
        }
        tess.texCoords[v + c][0][0] = st[c][0];
        tess.texCoords[v + c][0][1] = st[c][1];
        std::memcpy(tess.vertexColors[v + c], sprite->shaderRGBA, 4);
    }
    const uint32_t *order = SpriteWinding(corners, view.origin, shader->cullType);
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = static_cast<uint32_t>(v) + order[i];
    tess.numIndexes += 6;
    tess.numVertexes += 4;
    tess.vertexColorValid = 1;
}

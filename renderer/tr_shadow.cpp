// Entity shadows: stencil volumes with their silhouettes, the darkening pass and the flattening
// of projected shadows.
#include "renderer/tr_shadow.h"

#include "renderer/tr_image.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_world.h"

#include "core/text/shared_math.h"

#include <cstring>

namespace {

constexpr GLenum STENCIL_DECR = 0x1E03;  // GL_DECR

struct ShadowEdge {
    int other;   // the vertex the edge leads to
    int facing;  // 1 when its triangle faces the light
};

// One set of tables, rebuilt by every shadow batch.
struct ShadowEdges {
    ShadowEdge edges[SHADER_MAX_VERTEXES][SHADOW_MAX_EDGES];
    int numEdges[SHADER_MAX_VERTEXES];
    int facing[SHADER_MAX_INDEXES / 3];
};
ShadowEdges shadowEdges;

void AddEdge(int from, int to, int facing) {
    int &count = shadowEdges.numEdges[from];
    if (count >= SHADOW_MAX_EDGES)
        return;
    shadowEdges.edges[from][count++] = {to, facing};
}

// The current entity's light direction. A grid-lit TIKI entity is lit in the back end only
// before a surface whose shader uses diffuse lighting: its shadow pass may come first, or be its
// only lit use, so the entity is lit here when it was not yet this frame (once: the lighting
// flag guards it), instead of casting along a direction left over in the record.
const float *EntityLightDir() {
    static const float none[3] = {0, 0, 0};
    SceneEntity *entity = backEnd.currentEntity;
    if (!entity)
        return none;
    if (entity != &worldEntity && !entity->lightingCalculated) {
        const auto &ref = *reinterpret_cast<const RefEntity *>(entity->refEntity);
        const ModelRecord *model = R_GetModelByHandle(ref.hModel);
        if (model && model->type == MODEL_TIKI && !(ref.renderfx & (RFX_SPHERE_LIT | RFX_NEGATIVE_LIGHTS)))
            R_LightSkeletalEntity(entity);
    }
    return entity->lightDir;
}

// The sides of the volume: a quad from each edge of a lit triangle that no lit triangle shares.
void DrawSilhouetteEdges() {
    int n = tess.numVertexes;
    for (int i = 0; i < n; i++) {
        for (int e = 0; e < shadowEdges.numEdges[i]; e++) {
            const ShadowEdge &edge = shadowEdges.edges[i][e];
            if (!edge.facing)
                continue;
            int j = edge.other;
            int litBack = 0;
            for (int k = 0; k < shadowEdges.numEdges[j]; k++) {
                if (shadowEdges.edges[j][k].other == i && shadowEdges.edges[j][k].facing)
                    litBack++;
            }
            if (litBack)
                continue;
            kglBegin(GL_TRIANGLE_STRIP);
            kglVertex3fv(tess.xyz[i]);
            kglVertex3fv(tess.xyz[i + n]);
            kglVertex3fv(tess.xyz[j]);
            kglVertex3fv(tess.xyz[j + n]);
            kglEnd();
        }
    }
}

}  // namespace

void RB_StencilShadowBatch() {
    int n = tess.numVertexes;
    if (n > SHADOW_MAX_VERTEXES || glConfig.stencilBits < 4)
        return;
    const float *light = EntityLightDir();
    for (int i = 0; i < n; i++) {
        Vec_MA(tess.xyz[i], -SHADOW_EXTRUDE, light, tess.xyz[i + n]);
        tess.xyz[i + n][3] = 1;
    }
    std::memset(shadowEdges.numEdges, 0, sizeof(int) * static_cast<size_t>(n));
    int triangles = tess.numIndexes / 3;
    for (int t = 0; t < triangles; t++) {
        int i1 = static_cast<int>(tess.indexes[3 * t]), i2 = static_cast<int>(tess.indexes[3 * t + 1]),
            i3 = static_cast<int>(tess.indexes[3 * t + 2]);
        // An index past the batch's vertices has no position to extrude.
        if (i1 >= n || i2 >= n || i3 >= n) {
            shadowEdges.facing[t] = 0;
            continue;
        }
        float ab[3], ac[3], normal[3];
        Vec_Subtract(tess.xyz[i2], tess.xyz[i1], ab);
        Vec_Subtract(tess.xyz[i3], tess.xyz[i1], ac);
        Vec_Cross(ab, ac, normal);
        int facing = Vec_Dot(normal, light) > 0 ? 1 : 0;
        shadowEdges.facing[t] = facing;
        AddEdge(i1, i2, facing);
        AddEdge(i2, i3, facing);
        AddEdge(i3, i1, facing);
    }

    GL_Bind(trImages.whiteImage);
    kglEnable(GL_CULL_FACE);
    GL_State(0x12);  // source one, destination zero
    kglColor3f(0.2f, 0.2f, 0.2f);
    kglColorMask(0, 0, 0, 0);
    kglEnable(GL_STENCIL_TEST);
    kglStencilFunc(GL_ALWAYS, 1, 255);
    // A mirror turns the winding around: the passes swap their culled sides.
    GLenum first = backEnd.view.isMirror ? GL_FRONT : GL_BACK;
    GLenum second = backEnd.view.isMirror ? GL_BACK : GL_FRONT;
    kglCullFace(first);
    kglStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    DrawSilhouetteEdges();
    kglCullFace(second);
    kglStencilOp(GL_KEEP, GL_KEEP, STENCIL_DECR);
    DrawSilhouetteEdges();
    kglColorMask(1, 1, 1, 1);
    // The culled side was set behind the state cache's back: its next change goes to GL.
    glState.faceCulling = -1;
}

void RB_DarkenStencilShadows() {
    if (cg_shadows->integer != 2 || glConfig.stencilBits < 4)
        return;
    kglEnable(GL_STENCIL_TEST);
    kglStencilFunc(GL_NOTEQUAL, 0, 255);
    kglDisable(GL_CLIP_PLANE0);
    kglDisable(GL_CULL_FACE);
    glState.faceCulling = -1;
    GL_Bind(trImages.whiteImage);
    kglLoadIdentity();
    kglColor3f(SHADOW_DARKEN, SHADOW_DARKEN, SHADOW_DARKEN);
    GL_State(0x113);  // depth writes, source GL_DST_COLOR, destination zero
    kglBegin(GL_QUADS);
    kglVertex3f(-100, 100, -10);
    kglVertex3f(100, 100, -10);
    kglVertex3f(100, -100, -10);
    kglVertex3f(-100, -100, -10);
    kglEnd();
    kglColor4f(1, 1, 1, 1);
    kglDisable(GL_STENCIL_TEST);
}

void RB_FlattenToShadowPlane() {
    const Orientation &o = backEnd.orientation;
    float ground[3] = {o.axis[0][2], o.axis[1][2], o.axis[2][2]};
    float shadowPlane = 0;
    if (backEnd.currentEntity)
        std::memcpy(&shadowPlane, backEnd.currentEntity->refEntity + offsetof(RefEntity, shadowPlane), sizeof(float));
    float groundDist = o.origin[2] - shadowPlane;
    float light[3];
    Vec_Copy(EntityLightDir(), light);
    float d = Vec_Dot(light, ground);
    // A light too close to the ground plane is raised first, so the division stays away from 0.
    if (d < 0.5f) {
        Vec_MA(light, 0.5f - d, ground, light);
        d = Vec_Dot(light, ground);
    }
    if (d == 0)
        return;
    Vec_Scale(light, 1.0f / d, light);
    for (int i = 0; i < tess.numVertexes; i++) {
        float h = Vec_Dot(tess.xyz[i], ground) + groundDist;
        Vec_MA(tess.xyz[i], -h, light, tess.xyz[i]);
    }
}

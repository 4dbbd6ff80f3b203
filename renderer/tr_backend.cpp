// The back end: runs the render command list (on the main thread, or on the render thread with
// r_smp), sets up each view, walks the sorted surfaces in shader batches and swaps the buffers.
//
// Console variables read: r_finish, r_clear, r_fastsky, r_showImages, r_measureOverdraw,
// cg_shadows, r_smp.
#include "core/text/msec_clock.h"
#include "renderer/tr_local.h"
#include "renderer/tr_light.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shadow.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

#include "core/text/shared_string.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

std::atomic<int> backEndActive{0};
std::atomic<int> backEndListMsec{0};
std::atomic<int> imageStampFrame{0};

namespace {

// A drop error raised by the back end on the render thread: kept until the main thread waits.
class RenderThreadError {};
thread_local bool onRenderThread = false;
std::mutex pendingLock;
char pendingError[1024];
bool errorPending = false;

// The identity of the list being run, for the frame-block index of r_smp.
int ListBlock(const void *data) {
    if (r_smp->integer && backEndData[1] && data == backEndData[1]->commands.commands)
        return 1;
    return 0;
}

void RunList(const void *data) {
    int start = ri.Milliseconds();
    backEnd.smpFrame = ListBlock(data);
    const uint8_t *at = static_cast<const uint8_t *>(data);
    for (;;) {
        int32_t id;
        std::memcpy(&id, at, sizeof(id));
        switch (id) {
        case RC_DRAW_SURFS:
        case RC_DRAW_SPRITE_SURFS: {
            const auto *cmd = reinterpret_cast<const DrawSurfsCommand *>(at);
            RB_EndOpenBatch();
            backEnd.scene = cmd->scene;
            backEnd.view = cmd->view;
            if (id == RC_DRAW_SURFS) {
                RB_DrawSurfaceList(cmd->drawSurfs, cmd->numDrawSurfs);
                RB_DrawLensFlares(cmd->flares);
            } else
                RB_DrawSpriteList(cmd->drawSurfs, cmd->numDrawSurfs);
            at += (sizeof(DrawSurfsCommand) + 7) & ~7u;
            break;
        }
        case RC_DRAW_BUFFER: {
            const auto *cmd = reinterpret_cast<const DrawBufferCommand *>(at);
            kglDrawBuffer(static_cast<GLenum>(cmd->buffer));
            if (r_clear->integer) {
                kglClearColor(1, 0, 0.5f, 1);
                kglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
            at += (sizeof(DrawBufferCommand) + 7) & ~7u;
            break;
        }
        case RC_SWAP_BUFFERS:
            RB_SwapBuffers(at);
            at += (sizeof(SwapBuffersCommand) + 7) & ~7u;
            break;
        case RC_END_OF_LIST:
            backEndListMsec += Msec_Diff(ri.Milliseconds(), start);
            return;
        default:
            // Never re-read: an unknown command ends the list.
            ri.Printf(RPRINT_DEVELOPER, "Unknown render command %i\n", id);
            backEndListMsec += Msec_Diff(ri.Milliseconds(), start);
            return;
        }
    }
}

void LoadMatrix(const float *m) { kglLoadMatrixf(m); }

}  // namespace

void RB_DropError(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The batch is given up whole, so the next frame starts from a clean tessellator: a batch left
    // behind would be drawn again by the next frame's first flush (raising the same error frame
    // after frame), and after a registration with a shader that it freed.
    tess.numIndexes = tess.numVertexes = 0;
    tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
    tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
    if (onRenderThread) {
        std::lock_guard<std::mutex> hold(pendingLock);
        if (!errorPending) {
            K_strncpyz(pendingError, text, sizeof(pendingError));
            errorPending = true;
        }
        throw RenderThreadError();
    }
    ri.Error(SEVERITY_DROP, "%s", text);
    std::abort();  // the service never returns
}

void RB_RaisePendingError() {
    char text[1024];
    {
        std::lock_guard<std::mutex> hold(pendingLock);
        if (!errorPending)
            return;
        errorPending = false;
        K_strncpyz(text, pendingError, sizeof(text));
    }
    ri.Error(SEVERITY_DROP, "%s", text);
}

void RB_RunCommandList(const void *data) { RunList(data); }

void RB_BeginView() {
    if (r_finish->integer == 1 && !glState.finishCalled) {
        kglFinish();
        glState.finishCalled = 1;
    }
    if (r_finish->integer == 0)
        glState.finishCalled = 1;

    backEnd.projection2D = 0;
    const ViewParameters &view = backEnd.view;
    kglMatrixMode(GL_PROJECTION);
    LoadMatrix(view.projectionMatrix);
    kglMatrixMode(GL_MODELVIEW);
    kglViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
    kglScissor(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);

    GL_State(GSB_DEPTH_WRITE);
    GLbitfield bits = GL_DEPTH_BUFFER_BIT;
    if (r_measureOverdraw->integer || cg_shadows->integer == 2)
        bits |= GL_STENCIL_BUFFER_BIT;
    if (!(backEnd.scene.flags & VIEWFLAG_NO_WORLD)) {
        if (view.farPlaneDistance != 0 && !view.skyPortalDrawn && !view.portalDrawn) {
            bits |= GL_COLOR_BUFFER_BIT;
            kglClearColor(view.farPlaneColor[0] * tr.identityLight, view.farPlaneColor[1] * tr.identityLight,
                          view.farPlaneColor[2] * tr.identityLight, 0.0f);
        } else if (r_fastsky->integer) {
            bits |= GL_COLOR_BUFFER_BIT;
            kglClearColor(0.8f, 0.7f, 0.4f, 1.0f);
        }
    }
    kglClear(bits);
    // GL fog (single-stage vertex-lit shaders under far-plane fog) runs linearly from the eye to
    // the far plane, into its colour.
    if (view.farPlaneFog) {
        const float colour[4] = {view.farPlaneColor[0] * tr.identityLight, view.farPlaneColor[1] * tr.identityLight,
                                 view.farPlaneColor[2] * tr.identityLight, 1.0f};
        kglFogf(GL_FOG_START, 0);
        kglFogf(GL_FOG_END, view.farPlaneDistance);
        kglFogfv(GL_FOG_COLOR, colour);
    }

    if (backEnd.scene.flags & VIEWFLAG_HYPERSPACE) {
        float grey = static_cast<float>(backEnd.scene.time & 255) / 255.0f;
        kglClearColor(grey, grey, grey, 1.0f);
        kglClear(GL_COLOR_BUFFER_BIT);
        backEnd.isHyperspace = 1;
        return;
    }
    backEnd.isHyperspace = 0;
    glState.faceCulling = -1;
    backEnd.skyRenderedThisView = 0;

    if (view.isPortal) {
        const Orientation &o = view.orientation;
        const float *n = view.portalPlaneNormal;
        double plane[4];
        plane[0] = o.axis[0][0] * n[0] + o.axis[0][1] * n[1] + o.axis[0][2] * n[2];
        plane[1] = o.axis[1][0] * n[0] + o.axis[1][1] * n[1] + o.axis[1][2] * n[2];
        plane[2] = o.axis[2][0] * n[0] + o.axis[2][1] * n[1] + o.axis[2][2] * n[2];
        plane[3] = (n[0] * o.origin[0] + n[1] * o.origin[1] + n[2] * o.origin[2]) - view.portalPlaneDist;
        static const float FLIP[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        LoadMatrix(FLIP);
        kglClipPlane(GL_CLIP_PLANE0, plane);
        kglEnable(GL_CLIP_PLANE0);
    } else {
        kglDisable(GL_CLIP_PLANE0);
    }
}

namespace {

// The fog table the colour and coordinate generators read for this view, from the world's fogs
// (entry 0 is "no fog").
ShadeFog viewFogs[64];

void FillShadeInputs() {
    int numFogs = 0;
    if (tr_world && tr_world->fogs) {
        numFogs = std::min(tr_world->numFogs, static_cast<int>(sizeof viewFogs / sizeof viewFogs[0]));
        for (int i = 1; i < numFogs; i++) {
            const WorldFog &in = tr_world->fogs[i];
            ShadeFog &out = viewFogs[i];
            out.colorInt = in.colorInt;
            out.tcScale = in.tcScale;
            out.shader = in.shader;
            for (int k = 0; k < 3; k++)
                out.surfaceNormal[k] = in.surface[k];
            out.surfaceDist = in.surface[3];
            out.hasSurface = in.hasSurface;
        }
        viewFogs[0] = {};
    }
    shadeInputs.fogs = numFogs ? viewFogs : nullptr;
    shadeInputs.numFogs = numFogs;
    // The scene's sky alpha and text slots, from the command's copy of the scene.
    shadeInputs.skyAlpha = backEnd.scene.skyAlpha;
    for (int i = 0; i < 8; i++)
        shadeInputs.text[i] = backEnd.scene.texts[i];
}

bool DepthHacked(const SceneEntity &entity) {
    RefEntity e;
    std::memcpy(&e, entity.refEntity, sizeof e);
    return (e.renderfx & RFX_DEPTH_HACK) != 0;
}

}  // namespace

void RB_DrawSurfaceList(SortedSurface *surfs, int count) {
    float sceneTime = backEnd.scene.floatTime;
    RB_BeginView();
    if (backEnd.isHyperspace)
        return;
    FillShadeInputs();
    backEnd.pc.surfaces += count;
    backEnd.currentEntity = &worldEntity;
    RenderShader *oldShader = nullptr;
    int oldFog = -1, oldEntity = -1, oldDlight = 0;
    bool oldDepthRange = false, depthRange = false;
    backEnd.depthHacked = 0;
    uint32_t oldSort = ~0u;
    BackEndFrameData *frame = backEndData[backEnd.smpFrame & 1];
    for (int i = 0; i < count; i++) {
        const SortedSurface &surface = surfs[i];
        if (surface.sort == oldSort && surface.surface && *surface.surface != 14) {
            RB_DrawSurface(surface);
            continue;
        }
        oldSort = surface.sort;
        int shaderKey = static_cast<int>(surface.sort >> 22);
        int entityNum = static_cast<int>((surface.sort >> 12) & 0x3ff);
        int fogNum = static_cast<int>((surface.sort >> 3) & 31);
        int dlight = static_cast<int>(surface.sort & 3);
        RenderShader *shader = shaderKey > 0 && shaderKey <= trShaders.numShaders ? trShaders.sortedShaders[shaderKey - 1]
                                                                                   : trShaders.defaultShader;

        // An animated shader starts a batch for every surface: its frame may come from the
        // entity, and one batch draws one frame.
        bool sameBatch = shader == oldShader && fogNum == oldFog && dlight == oldDlight &&
                         !(shader && (shader->animFlags & SHADER_ANIM_MAP)) &&
                         (entityNum == oldEntity || (shader && shader->entityMergable));
        if (!sameBatch) {
            if (oldShader)
                RB_EndSurface();
            // The batch reads the entity's shader time, so the entity is chosen first.
            if (entityNum != oldEntity) {
                if (entityNum != ENTITYNUM_WORLD && entityNum < MAX_SCENE_ENTITIES) {
                    backEnd.currentEntity = &frame->entities[entityNum];
                    backEnd.floatTime = sceneTime - backEnd.currentEntity->shaderTime;
                } else {
                    backEnd.currentEntity = &worldEntity;
                    backEnd.floatTime = sceneTime;
                }
            }
            RB_BeginBatch(shader, fogNum);
            oldShader = shader;
            oldFog = fogNum;
            oldDlight = dlight;
        }

        if (entityNum != oldEntity) {
            depthRange = false;
            if (entityNum != ENTITYNUM_WORLD && entityNum < MAX_SCENE_ENTITIES) {
                SceneEntity &entity = frame->entities[entityNum];
                backEnd.currentEntity = &entity;
                backEnd.floatTime = sceneTime - entity.shaderTime;
                RefEntity e;
                std::memcpy(&e, entity.refEntity, sizeof e);
                R_OrientForEntity(e, backEnd.view, backEnd.orientation);
                depthRange = DepthHacked(entity);
            } else {
                backEnd.floatTime = sceneTime;
                backEnd.currentEntity = &worldEntity;
                backEnd.orientation = backEnd.view.world;
            }
            LoadMatrix(backEnd.orientation.modelMatrix);
            if (depthRange != oldDepthRange) {
                backEnd.depthHacked = depthRange;
                RB_RestoreDepthRange();
                oldDepthRange = depthRange;
            }
            oldEntity = entityNum;
        }
        RB_DrawSurface(surface);
    }
    RB_EndOpenBatch();
    if (oldDepthRange) {
        backEnd.depthHacked = 0;
        RB_RestoreDepthRange();
    }
    RB_DarkenStencilShadows();
    backEnd.floatTime = sceneTime;
    LoadMatrix(backEnd.view.world.modelMatrix);
}

void RB_RestoreDepthRange() { kglDepthRange(0, backEnd.depthHacked ? 0.3 : 1.0); }

void RB_DrawSpriteList(SortedSurface *surfs, int count) {
    float sceneTime = backEnd.scene.floatTime;
    backEnd.pc.surfaces += count;
    backEnd.currentEntity = &worldEntity;
    backEnd.orientation = backEnd.view.world;
    for (int i = 0; i < count; i++) {
        LoadMatrix(backEnd.view.world.modelMatrix);
        if (surfs[i].surface && *surfs[i].surface == 14)
            backEnd.floatTime = sceneTime - reinterpret_cast<const SceneSprite *>(surfs[i].surface)->shaderTime;
        RB_DrawSurface(surfs[i]);
    }
    RB_EndOpenBatch();
    backEnd.floatTime = sceneTime;
    LoadMatrix(backEnd.view.world.modelMatrix);
}

void RB_SwapBuffers(const void *) {
    RB_EndOpenBatch();
    if (r_showImages->integer)
        RB_DrawAllImages(0);
    if (r_measureOverdraw->integer && glConfig.width > 0 && glConfig.height > 0) {
        // A plain buffer, never zone memory: this may run on the render thread.
        std::vector<uint8_t> stencil(static_cast<size_t>(glConfig.width) * glConfig.height);
        kglPixelStorei(GL_PACK_ALIGNMENT, 1);
        kglReadPixels(0, 0, glConfig.width, glConfig.height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
        long sum = 0;
        for (uint8_t value : stencil)
            sum += value;
        backEnd.pc.overdraw += static_cast<float>(sum);
    }
    if (!glState.finishCalled)
        kglFinish();
    // The next frame starts without a finish. Cleared here, on the thread that runs the back end,
    // since the main thread begins the next frame while the render thread still swaps this one.
    glState.finishCalled = 0;
    GLimp_WriteLog("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = 0;
}

void RB_DrawAllImages(int quiet) {
    int width = glConfig.width, height = glConfig.height;
    kglViewport(0, 0, width, height);
    kglScissor(0, 0, width, height);
    kglMatrixMode(GL_PROJECTION);
    kglLoadIdentity();
    kglOrtho(0, width, height, 0, 0, 1);
    kglMatrixMode(GL_MODELVIEW);
    kglLoadIdentity();
    backEnd.projection2D = 1;
    kglClear(GL_COLOR_BUFFER_BIT);
    kglFinish();
    int start = ri.Milliseconds();
    float cellWidth = width / 20.0f, cellHeight = height / 15.0f;
    for (int i = 0; i < tr.numImages; i++) {
        TextureImage *image = tr.images[i];
        float w = cellWidth, h = cellHeight;
        if (r_showImages->integer == 2) {
            w = image->uploadWidth * cellWidth / 512.0f;
            h = image->uploadHeight * cellHeight / 512.0f;
        }
        float x = (i % 20) * cellWidth, y = (i / 20) * cellHeight;
        GL_Bind(image);
        kglBegin(GL_QUADS);
        kglTexCoord2f(0, 0);
        kglVertex2f(x, y);
        kglTexCoord2f(1, 0);
        kglVertex2f(x + w, y);
        kglTexCoord2f(1, 1);
        kglVertex2f(x + w, y + h);
        kglTexCoord2f(0, 1);
        kglVertex2f(x, y + h);
        kglEnd();
    }
    kglFinish();
    if (!quiet)
        ri.Printf(RPRINT_DEVELOPER, "%i msec to draw all images\n", Msec_Diff(ri.Milliseconds(), start));
}

void RB_ThreadMain() {
    onRenderThread = true;
    for (;;) {
        void *data = GLimp_RenderThreadWait();
        if (!data)
            break;
        backEndActive = 1;
        try {
            RunList(data);
        } catch (const RenderThreadError &) {
            // The list ends here; the main thread raises the error after its wait.
        }
        backEndActive = 0;
    }
    onRenderThread = false;
}

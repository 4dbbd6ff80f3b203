// Frames and the render command queue: the frame blocks, the packed commands, the hand-over to
// the back end (at once, or to the render thread with r_smp), and the frame statistics.
//
// Console variables read: r_smp, r_showSmp, r_skipBackEnd, r_speeds, r_measureOverdraw, fps,
// r_textureMode, r_gamma, r_ignoreGLErrors, r_drawBuffer, cg_shadows.
#include "renderer/tr_local.h"

#include "renderer/gl/glimp_handback.h"
#include "renderer/tr_light.h"
#include "renderer/tr_tiki.h"

#include "core/text/shared_string.h"

#include <cstring>

FramePerfCounters savedPerfCounters;

namespace {

// Room a frame always keeps for its swap command, so a full queue drops draws but never frames.
constexpr int SWAP_RESERVE = 8;

int renderThreadWaits = 0;
int mainThreadWaits = 0;
bool queueFullWarned = false;

void ReportFrameStats() {
    FramePerfCounters &pc = backEnd.pc;
    if (fps->integer) {
        ri.SetRenderStats(pc.totalIndexes / 3, pc.vertexes, R_TexelsBoundThisFrame(), savedPerfCounters.totalIndexes / 3,
                          savedPerfCounters.vertexes, pc.lightsGathered);
    }
    switch (r_speeds->integer) {
    case 1: {
        int pixels = glConfig.width * glConfig.height;
        ri.Printf(RPRINT_ALWAYS, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n", pc.shaders,
                  pc.surfaces, tr.pc.leafs, pc.vertexes, pc.indexes / 3, pc.totalIndexes / 3,
                  R_TexelsBoundThisFrame() * 1e-6, pixels ? pc.overdraw / pixels : 0.0);
        break;
    }
    case 2:
        ri.Printf(RPRINT_ALWAYS, "\a(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", tr.pc.sphereCullPatchIn,
                  tr.pc.sphereCullPatchClip, tr.pc.sphereCullPatchOut, tr.pc.boxCullPatchIn, tr.pc.boxCullPatchClip,
                  tr.pc.boxCullPatchOut);
        ri.Printf(RPRINT_ALWAYS, "\a(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", tr.pc.sphereCullMd3In,
                  tr.pc.sphereCullMd3Clip, tr.pc.sphereCullMd3Out, tr.pc.boxCullMd3In, tr.pc.boxCullMd3Clip,
                  tr.pc.boxCullMd3Out);
        break;
    case 3: ri.Printf(RPRINT_ALWAYS, "\aviewcluster: %i\n", tr.pc.viewCluster); break;
    case 4:
        if (pc.dlightVertexes) {
            ri.Printf(RPRINT_ALWAYS, "\adlight srf:%i  culled:%i  verts:%i  tris:%i\n", tr.pc.dlightSurfaces,
                      tr.pc.dlightSurfacesCulled, pc.dlightVertexes, pc.dlightIndexes / 3);
            ri.Printf(RPRINT_ALWAYS, "\arealdlights maps:%i  texels:%i\n", 0, 0);
        }
        break;
    case 5: ri.Printf(RPRINT_ALWAYS, "\azFar: %.0f\n", tr.view.zFar); break;
    case 6:
        ri.Printf(RPRINT_ALWAYS, "\aflare adds:%i tests:%i renders:%i\n", pc.flareAdds, pc.flareTests, pc.flareRenders);
        break;
    default: break;
    }
    tr.pc = {};
    backEnd.pc = {};
}

// A failed context move leaves a thread without GL: stop the render thread and go on with the
// back end on the main thread.
void CheckContextMoves() {
    if (!glConfig.smpActive || !GLimp_ContextMoveFailed())
        return;
    ri.Printf(RPRINT_WARNING, "WARNING: the GL context could not move between threads, stopping the render thread\n");
    R_StopRenderThread();
    ri.Cvar_SetForced("r_smp", "0");
}

void WaitForBackEnd() {
    GLimp_FrontEndWait();
    GLimp_RunHandedBackWork();
    CheckContextMoves();
    RB_RaisePendingError();
}

// Ends the current list and runs it (or hands it to the render thread).
void IssueCommands(bool reportStats, bool flushing) {
    RenderCommandBuffer &cmds = backEndData[tr.smpFrame]->commands;
    bool empty = cmds.used == 0;
    *reinterpret_cast<int32_t *>(cmds.commands + cmds.used) = RC_END_OF_LIST;
    cmds.used = 0;

    if (glConfig.smpActive) {
        if (backEndActive) {
            renderThreadWaits++;
            if (r_showSmp->integer)
                ri.Printf(RPRINT_ALWAYS, "R");
        } else {
            mainThreadWaits++;
            if (r_showSmp->integer)
                ri.Printf(RPRINT_ALWAYS, ".");
        }
        WaitForBackEnd();
    }
    if (reportStats)
        ReportFrameStats();
    // An empty list has nothing to draw: with the render thread it would only move the GL
    // context over and back, so the wait above is all a flush needs.
    if (empty && glConfig.smpActive)
        return;
    if (!r_skipBackEnd->integer) {
        if (glConfig.smpActive)
            GLimp_HandOffCommands(cmds.commands);
        else
            RB_RunCommandList(cmds.commands);
    }
    if (flushing && glConfig.smpActive)
        WaitForBackEnd();
}

void *Reserve(int size, int keep) {
    // Commands start on 8-byte boundaries, since the draw commands hold pointers.
    size = (size + 7) & ~7;
    RenderCommandBuffer &cmds = backEndData[tr.smpFrame]->commands;
    if (cmds.used + size + keep + static_cast<int>(sizeof(int32_t)) > MAX_RENDER_COMMANDS) {
        if (!queueFullWarned) {
            queueFullWarned = true;
            ri.Printf(RPRINT_WARNING, "WARNING: render command queue full, draw commands dropped\n");
        }
        return nullptr;
    }
    void *at = cmds.commands + cmds.used;
    cmds.used += size;
    return at;
}

void AddSurfsCmd(RenderCommandId id, SortedSurface *drawSurfs, int numDrawSurfs) {
    auto *cmd = static_cast<DrawSurfsCommand *>(Reserve(sizeof(DrawSurfsCommand), SWAP_RESERVE));
    if (!cmd)
        return;
    cmd->commandId = id;
    cmd->scene = tr.scene;
    cmd->view = tr.view;
    cmd->drawSurfs = drawSurfs;
    cmd->numDrawSurfs = numDrawSurfs;
    // Flare visibility needs collision traces: resolved here, on the main thread.
    if (id == RC_DRAW_SURFS)
        R_ResolveFlaresForView(&cmd->flares);
    else
        cmd->flares = {};
}

}  // namespace

void R_SubmitCommandList() {
    if (!tr.registered || !backEndData[tr.smpFrame])
        return;
    IssueCommands(false, true);
}

void R_AddDrawSurfsCmd(SortedSurface *drawSurfs, int numDrawSurfs) {
    AddSurfsCmd(RC_DRAW_SURFS, drawSurfs, numDrawSurfs);
}

void R_AddSpriteSurfsCmd(SortedSurface *drawSurfs, int numDrawSurfs) {
    AddSurfsCmd(RC_DRAW_SPRITE_SURFS, drawSurfs, numDrawSurfs);
}

void RE_BeginFrame(int stereoFrame) {
    if (!tr.registered)
        return;
    tr.frameCount++;
    imageStampFrame.store(tr.frameCount, std::memory_order_relaxed);
    tr.frameSceneNum = 0;
    // The TIKI states of the block this frame fills start empty, also in a frame that adds no
    // TIKI entity: sphere lighting asks every entity slot for its model's light sphere.
    R_TikiStartBlock(tr.smpFrame);

    if (r_measureOverdraw->integer) {
        if (glConfig.stencilBits < 4) {
            ri.Printf(RPRINT_ALWAYS, "Warning: not enough stencil bits to measure overdraw: %d\n",
                      glConfig.stencilBits);
            ri.Cvar_SetForced("r_measureOverdraw", "0");
        } else if (cg_shadows->integer == 2) {
            ri.Printf(RPRINT_ALWAYS, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri.Cvar_SetForced("r_measureOverdraw", "0");
        } else {
            R_SubmitCommandList();
            kglEnable(GL_STENCIL_TEST);
            kglStencilMask(~0u);
            kglClearStencil(0);
            kglStencilFunc(GL_ALWAYS, 0, ~0u);
            kglStencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
        r_measureOverdraw->modified = 0;
    } else if (r_measureOverdraw->modified) {
        R_SubmitCommandList();
        kglDisable(GL_STENCIL_TEST);
        r_measureOverdraw->modified = 0;
    }

    if (r_textureMode->modified) {
        R_SubmitCommandList();
        R_SetTextureFilter(r_textureMode->string);
        r_textureMode->modified = 0;
    }
    if (r_gamma->modified) {
        r_gamma->modified = 0;
        R_SubmitCommandList();
        R_BuildColorMappings();
    }
    if (!r_ignoreGLErrors->integer) {
        R_SubmitCommandList();
        GLenum error = kglGetError();
        if (error != GL_NO_ERROR)
            ri.Error(SEVERITY_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", error);
    }

    int buffer = GL_BACK;
    if (glConfig.stereo) {
        if (stereoFrame == 1)
            buffer = GL_BACK_LEFT;
        else if (stereoFrame == 2)
            buffer = GL_BACK_RIGHT;
        else
            ri.Error(SEVERITY_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    } else {
        if (stereoFrame != 0)
            ri.Error(SEVERITY_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
        buffer = K_strcasecmp(r_drawBuffer->string, "GL_FRONT") == 0 ? GL_FRONT : GL_BACK;
    }
    auto *cmd = static_cast<DrawBufferCommand *>(Reserve(sizeof(DrawBufferCommand), SWAP_RESERVE));
    if (cmd) {
        cmd->commandId = RC_DRAW_BUFFER;
        cmd->buffer = buffer;
    }
}

void RE_FinishFrame(int *frontEndMsec, int *backEndMsec) {
    if (!tr.registered)
        return;
    auto *cmd = static_cast<SwapBuffersCommand *>(Reserve(sizeof(SwapBuffersCommand), 0));
    if (!cmd)
        return;
    cmd->commandId = RC_SWAP_BUFFERS;
    IssueCommands(true, false);
    R_FlipFrameData();
    if (frontEndMsec)
        *frontEndMsec = tr.frontEndMsec;
    // Taken and cleared in one step: with the render thread the swap list may still be adding.
    int listMsec = backEndListMsec.exchange(0);
    if (backEndMsec)
        *backEndMsec = listMsec;
    tr.frontEndMsec = 0;
}

void R_FlipFrameData() {
    tr.smpFrame = r_smp->integer && backEndData[1] ? tr.smpFrame ^ 1 : 0;
    backEndData[tr.smpFrame]->commands.used = 0;
    std::memset(tr.sceneCounts, 0, sizeof(tr.sceneCounts));
    std::memset(tr.firstSceneCounts, 0, sizeof(tr.firstSceneCounts));
    tr.firstSceneDrawSurf = 0;
    tr.firstSceneSpriteSurf = 0;
    tr.numDrawSurfs = 0;
    tr.numSpriteSurfs = 0;
}

void RE_SavePerfCounters() { savedPerfCounters = backEnd.pc; }

void R_TryRenderThread() {
    glConfig.smpActive = 0;
    queueFullWarned = false;
    if (!r_smp->integer || !backEndData[1])
        return;
    ri.Printf(RPRINT_ALWAYS, "Trying SMP acceleration...\n");
    if (GLimp_StartRenderThread(RB_ThreadMain)) {
        ri.Printf(RPRINT_ALWAYS, "...succeeded.\n");
        glConfig.smpActive = 1;
    } else {
        ri.Printf(RPRINT_ALWAYS, "...failed.\n");
    }
}

void R_StopRenderThread() {
    if (!glConfig.smpActive)
        return;
    // The end goes to a sleeping thread: one just started, or one still drawing, is waited for.
    GLimp_FrontEndWait();
    GLimp_HandOffCommands(nullptr);
    // Joining gives the context back to the main thread before any texture is deleted.
    GLimp_JoinRenderThread();
    glConfig.smpActive = 0;
}

// TIKI entities in the front end: the animation fields are checked (and repaired to 0), the model
// is culled from its frames, a level-of-detail fraction is found, a skeletal model's pose becomes
// bone matrices in the frame block's bone buffer, and every drawn surface is queued with its
// shader and its shadow, crossfade and overlay passes.
//
// Index of this file
// [SECTION] frame blocks
// [SECTION] shared steps
// [SECTION] vertex-animated models
// [SECTION] skeletal models
#include "renderer/tr_tiki.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_draw2d.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_world.h"

#include "core/text/shared_math.h"
#include "tiki/tiki_formats.h"
#include "tiki/tiki_public.h"  // limits only: the TIKI routines are reached through ri

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// [SECTION] frame blocks
// What one frame block holds for the back end: the bone matrices of its scenes, the records of
// its vertex-animated surfaces and the per-entity state. Two blocks, so that with the render
// thread the front end fills one while the back end draws the other.
struct TikiBlock {
    // In both stamps -1 marks a block that has no frame or scene yet.
    int frameStamp = -1;
    int sceneStamp = -1;
    int bonesUsed = 0;
    // Bones of all scenes in the frame share one run, so bonesUsed - sceneBase is the current
    // scene's share.
    int sceneBase = 0;  // the first bone of the current scene
    int recordsUsed = 0;
    bool recordsWarned = false;
    TikiBone bones[MAX_FRAME_BONES];
    TikiSurfaceRecord records[MAX_TIKI_SURFACE_RECORDS];
    TikiEntityState entities[MAX_SCENE_ENTITIES];
};
TikiBlock blocks[2];

// The bones and records are not wiped, only their counts. Readers test def before trusting an
// entity's other fields, so clearing it is enough to retire the whole state.
void ResetBlock(TikiBlock &block) {
    block.bonesUsed = block.sceneBase = block.recordsUsed = 0;
    block.recordsWarned = false;
    block.sceneStamp = -1;
    // An entity slot keeps no state from an earlier frame: the slot may hold another model now,
    // and the definition the old state names may have been freed by a registration since.
    for (TikiEntityState &state : block.entities)
        state.def = nullptr;
}

// The block the front end fills, started again when a new frame or scene has begun.
TikiBlock &FrontBlock() {
    // The low bit of smpFrame picks the block, as in R_TikiEntityState and R_TikiBones, so all
    // three agree on which one is meant.
    TikiBlock &block = blocks[tr.smpFrame & 1];
    if (block.frameStamp != tr.frameCount) {
        block.frameStamp = tr.frameCount;
        ResetBlock(block);
    }
    // Earlier scenes of the frame may still be waiting to be drawn, so their bones stay and only
    // the base moves. If the first scene took 300 bones, the second starts at 300 with its own
    // allowance.
    if (block.sceneStamp != tr.frameSceneNum) {
        block.sceneStamp = tr.frameSceneNum;
        block.sceneBase = block.bonesUsed;
    }
    return block;
}

// [SECTION] shared steps
bool PortalView() { return feView.isPortal || tr.view.isPortal || tr.view.isMirror; }

// The level-of-detail fraction for the model's sphere, stored for the kind of view being drawn.
void StoreLod(TikiEntityState &state, const RefEntity &e, const tikidef_t *def, const float modelOrigin[3],
              float radius) {
    // The sphere's centre in the world is the entity's origin plus the scaled model offset, which
    // is added without turning it by the entity's axes.
    float point[3];
    for (int k = 0; k < 3; k++)
        point[k] = e.origin[k] + modelOrigin[k];
    float p = R_LodFraction(point, radius, def->lodScale, def->lodBias);
    // Both fractions live in the same entity state, so a portal view of an entity does not change
    // the detail of its normal view.
    if (PortalView())
        state.portalLodFraction = p;
    else
        state.lodFraction = p;
}

// Skeletal models search for fog from the middle of their height with half their radius.
int FogForSphere(const float point[3], float radius, bool skeletal) {
    if (!skeletal)
        return R_PointFogIndex(point, radius);
    // For a radius of 40 the search point is raised by 20 and the search radius is 20.
    float raised[3] = {point[0], point[1], point[2] + radius / 2};
    return R_PointFogIndex(raised, radius / 2);
}

// A frame's bounds in unscaled model units; Culled applies k. The pointers lead into the loaded
// animation and are used only during the call.
struct FrameBox {
    const float *mins, *maxs;
    float radius;
};

// Outside the view: true. Spheres of both frames decide when they agree; otherwise a box that
// encloses both frames (stretched along the entity's move with RFX_LERP_ORIGIN).
bool Culled(const RefEntity &e, const float origin[3], float k, const FrameBox &cur, const FrameBox &old, bool same) {
    FrontEndCounters &pc = tr.pc;
    // A radius scaled by k alone does not hold when the entity's axes carry a scale of their own,
    // so such entities go straight to the box test.
    if (!e.nonNormalizedAxes) {
        int a = R_CullLocalSphere(origin, k * cur.radius);
        int b = same ? a : R_CullLocalSphere(origin, k * old.radius);
        // An agreed inside or outside settles it. If the current sphere is inside and the old one
        // crosses an edge, nothing is decided and the box is tried.
        if (a == b && a != CULL_CROSSING) {
            if (a == CULL_OUTSIDE) {
                pc.sphereCullMd3Out++;
                return true;
            }
            pc.sphereCullMd3In++;
            return false;
        }
        pc.sphereCullMd3Clip++;
    }
    float bounds[2][3];
    for (int i = 0; i < 3; i++) {
        // The smaller minimum and the larger maximum of the two frames, so that a pose blended
        // between them is covered as well.
        bounds[0][i] = std::min(k * cur.mins[i], k * old.mins[i]) + origin[i];
        bounds[1][i] = std::max(k * cur.maxs[i], k * old.maxs[i]) + origin[i];
        if (e.renderfx & RFX_LERP_ORIGIN) {
            float move = e.origin[i] - e.oldorigin[i];
            if (move > 0)
                bounds[1][i] += move;
            else
                bounds[0][i] += move;
        }
    }
    switch (R_CullLocalBounds(bounds)) {
    case CULL_OUTSIDE:
        pc.boxCullMd3Out++;
        return true;
    case CULL_INSIDE:
        pc.boxCullMd3In++;
        return false;
    // A box that crosses the view's edge counts as visible.
    default:
        pc.boxCullMd3Clip++;
        return false;
    }
}

// A handle of the surface's shader list; an index past its skins gives handle 0.
int SurfaceShaderHandle(const tikidefsurface_t *surface, int index) {
    // The list is read up to four entries. With numSkins 2, index 1 gives the second handle and
    // index 3 falls back to the first, as does any index when numSkins is 0.
    int skins = std::clamp(surface->numSkins, 0, 4);
    return index >= 0 && index < skins ? surface->shaderHandles[index] : surface->shaderHandles[0];
}

// The order of choice is the entity's custom shader, then its custom skin, then the definition's
// own skins. A custom shader meant as an overlay is passed over here, because QueuePasses adds it
// on top.
RenderShader *ChooseShader(const RefEntity &e, const tikidefsurface_t *surface, int n) {
    if (e.customShader && !(e.renderfx & RFX_SHADER_OVERLAY))
        return R_GetShaderByHandle(e.customShader);
    if (e.customSkin > 0 && e.customSkin < R_SkinCount()) {
        const SkinRecord *skin = R_SkinForHandle(e.customSkin);
        // A skin without surfaces is no skin.
        if (skin && skin->numSurfaces > 0 && skin->surfaces[n % skin->numSurfaces])
            return skin->surfaces[n % skin->numSurfaces]->shader;
    }
    // The two low flag bits add 0 to 3 to the entity's skin number; a sum past the list ends at
    // handle 0.
    return R_GetShaderByHandle(SurfaceShaderHandle(surface, e.skinNum + (surface->flags & 3)));
}

bool Opaque(const RenderShader *shader) { return shader && shader->sort == 4.0f; }

// Queues the one surface pointer once per pass, so what it points to must last until the back end
// has drawn the frame. A personal model loses its stencil shadow and its main passes here, but
// keeps the projected shadow and the overlay.
void QueuePasses(int *surface, const RefEntity &e, const tikidefsurface_t *defSurface, RenderShader *shader, int fog,
                 bool personal) {
    int fx = e.renderfx;
    if (!personal && cg_shadows->integer == 2 && fog == 0 && (fx & RFX_STENCIL_SHADOW) &&
        (fx & RFX_SHADOW_CASTER) && !(fx & RFX_DEPTH_HACK) && Opaque(shader))
        R_QueueSurface(surface, trShaders.stencilShadowShader, 0, 0);
    if (cg_shadows->integer == 3 && fog == 0 && (fx & RFX_PROJECTED_SHADOW) && (fx & RFX_SHADOW_CASTER) &&
        Opaque(shader))
        R_QueueSurface(surface, trShaders.projectionShadowShader, 0, 0);
    if (!personal) {
        // A crossfade draws two neighbouring skins of the definition instead of the chosen shader,
        // so a custom skin has no effect on these two passes.
        if ((defSurface->flags & TIKI_SURF_CROSSFADE) && defSurface->numSkins > 1) {
            int first = e.skinNum + (defSurface->flags & TIKI_SURF_SKIN2);
            R_QueueSurface(surface, R_GetShaderByHandle(SurfaceShaderHandle(defSurface, first)), fog, 0);
            R_QueueSurface(surface, R_GetShaderByHandle(SurfaceShaderHandle(defSurface, first + 1)), fog, 0);
        } else {
            R_QueueSurface(surface, shader, fog, 0);
        }
    }
    if (e.customShader && (fx & RFX_SHADER_OVERLAY))
        R_QueueSurface(surface, R_GetShaderByHandle(e.customShader), fog, 0);
}

// Surfaces collapse to the entity's vertex count; the number shown is drawn + all / 10^d.
struct LodCount {
    // Both count triangles, summed over the entity's surfaces.
    int drawn = 0, all = 0;
};

// Runs the real collapse into a scratch array just to count what would survive, so the number
// follows the same rules as the drawing.
void CountLod(LodCount &count, const int32_t *triangles, int numTriangles, const int32_t *collapse, int numVerts,
              int minLod, float fraction) {
    count.all += numTriangles;
    int n = R_TikiLodVertexCount(numVerts, minLod, fraction);
    // The triangle limit keeps the scratch array from overflowing. Such a surface, or one not
    // drawn, still counts in the total above.
    if (n <= 0 || numTriangles <= 0 || numTriangles > TIKI_MAX_SURFACE_TRIS)
        return;
    uint32_t scratch[3 * TIKI_MAX_SURFACE_TRIS];
    // Bad surface data returns -1, and -1 / 3 is 0 in integer division, so it adds nothing.
    count.drawn += R_TikiCollapseIndexes(triangles, numTriangles, collapse, numVerts, n, 0, scratch) / 3;
}

void ShowLod(const RefEntity &e, const LodCount &count, float fraction) {
    // With 320 of 850 triangles drawn, digits becomes 3 and the number reads 320.850. Totals of
    // 1000 and more use four digits.
    int digits = 1;
    for (int all = count.all; all >= 10 && digits < 4; all /= 10)
        digits++;
    float value = static_cast<float>(count.drawn) + static_cast<float>(count.all) / std::pow(10.0f, float(digits));
    float origin[3] = {e.origin[0], e.origin[1], e.origin[2] + 100};
    R_DrawDebugNumber(origin, value, fraction > 0 ? 1.0f / fraction : 1.0f, 1, 1, 0, digits);
}

// Gives the scene's own entity rather than a copy, so repairs made through it are also seen by the
// back end, which reads backlerp and scale from the same place.
RefEntity *WritableRef(SceneEntity *entity) { return reinterpret_cast<RefEntity *>(entity->refEntity); }

float CurrentFraction(const TikiEntityState &state) { return PortalView() ? state.portalLodFraction : state.lodFraction; }

// [SECTION] vertex-animated models
const tanfile_t *TanAnim(const tikidef_t *def, int anim) {
    // The first word of an animation file tells its kind. One of another kind is treated like a
    // missing file, since its layout would be read wrongly.
    const void *file = ri.TIKI_GetAnim(TIKI_DefAnim(def, anim)->animHandle);
    if (!file || *static_cast<const int32_t *>(file) != TIKI_TAN_IDENT)
        return nullptr;
    return static_cast<const tanfile_t *>(file);
}

const tansurface_t *FirstTanSurface(const tanfile_t *anim) { return TIKI_At<tansurface_t>(anim, anim->ofsSurfaces); }
// ofsEnd counts from the surface itself, not from the start of the file.
const tansurface_t *NextTanSurface(const tansurface_t *s) { return TIKI_At<tansurface_t>(s, s->ofsEnd); }

// Repairs the animation fields in the scene entity, culls, stores the level of detail, then queues
// one record per surface and fills in the entity's state for the back end.
void AddTanSurfaces(SceneEntity *entity, ModelRecord *model, const tikidef_t *def, bool personal) {
    RefEntity *ref = WritableRef(entity);
    const char *name = model->name;
    // The animation is checked before the frame, because the frame's limit comes from that
    // animation's file. A replaced animation also resets the frame, which belonged to the other
    // one.
    if (ref->anim < 0 || ref->anim >= def->numAnims) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddTikiSurfaces: no such anim %d for '%s'\n", ref->anim, name);
        ref->anim = 0;
        ref->frame = 0;
    }
    const tanfile_t *cur = TanAnim(def, ref->anim);
    if (!cur) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddTikiSurfaces: couldn't get anim %d in '%s'\n", ref->anim, name);
        return;
    }
    if (ref->frame < 0 || ref->frame >= cur->numFrames) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddTikiSurfaces: no such frame %d in anim %d for '%s'\n", ref->frame, ref->anim,
                  name);
        ref->frame = 0;
    }
    if (ref->oldAnim < 0 || ref->oldAnim >= def->numAnims) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddTikiSurfaces: no such oldanim %d for '%s'\n", ref->oldAnim, name);
        ref->oldAnim = 0;
        ref->oldFrame = 0;
    }
    const tanfile_t *old = TanAnim(def, ref->oldAnim);
    if (!old) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddTikiSurfaces: couldn't get anim %d in '%s'\n", ref->oldAnim, name);
        return;
    }
    if (ref->oldFrame < 0 || ref->oldFrame >= old->numFrames) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddTikiSurfaces: no such oldframe %d in anim %d for '%s'\n", ref->oldFrame,
                  ref->oldAnim, name);
        ref->oldFrame = 0;
    }
    // The copy is taken after the repairs, so every use of e below has valid numbers.
    RefEntity e;
    std::memcpy(&e, ref, sizeof e);
    // This must come before anything is written to the state: on a new frame it clears def in all
    // the block's entity slots.
    TikiBlock &block = FrontBlock();
    TikiEntityState *state = R_TikiEntityState(entity, tr.smpFrame);
    if (!state)
        return;

    float k = def->scale * e.scale;
    float modelOrigin[3];
    Vec_Scale(def->origin, k, modelOrigin);
    const tanframe_t *c = TIKI_TanFrame(cur, e.frame), *o = TIKI_TanFrame(old, e.oldFrame);
    // The same frame on both sides lets Culled reuse the first sphere's result.
    if (Culled(e, modelOrigin, k, {c->mins, c->maxs, c->radius}, {o->mins, o->maxs, o->radius}, c == o))
        return;
    float radius = k * c->radius;
    StoreLod(*state, e, def, modelOrigin, radius);
    float point[3];
    for (int i = 0; i < 3; i++)
        point[i] = modelOrigin[i] + e.origin[i];
    int fog = FogForSphere(point, radius, false);

    LodCount lod;
    float fraction = CurrentFraction(*state);
    const tansurface_t *cs = FirstTanSurface(cur), *os = FirstTanSurface(old);
    // The definition and both animations are walked in step, so the shortest list ends the walk.
    int count = std::min({def->numSurfaces, cur->numSurfaces, old->numSurfaces});
    for (int n = 0; n < count; n++, cs = NextTanSurface(cs), os = NextTanSurface(os)) {
        const tikidefsurface_t *defSurface = TIKI_DefSurface(def, n);
        if (defSurface->flags & TIKI_SURF_NODRAW)
            continue;
        RenderShader *shader = ChooseShader(e, defSurface, n);
        // The records of a block are not reused within its frame: once they run out, further
        // surfaces wait for the next frame.
        if (block.recordsUsed >= MAX_TIKI_SURFACE_RECORDS) {
            if (!block.recordsWarned) {
                block.recordsWarned = true;
                ri.Printf(RPRINT_WARNING, "WARNING: R_AddTikiSurfaces: more than %i surfaces this frame\n",
                          MAX_TIKI_SURFACE_RECORDS);
            }
            break;
        }
        // All passes of the surface share this record. It stays in the block's fixed array, so its
        // address holds until the block is started again.
        TikiSurfaceRecord &record = block.records[block.recordsUsed++];
        record = {SF_TIKI_TAN, cs, os};
        // The queue gets the address of the kind word. RB_SurfaceTikiAnimated casts it back to the
        // record, so surfaceKind must remain the first member.
        QueuePasses(&record.surfaceKind, e, defSurface, shader, fog, personal);
        if (r_showlod->integer)
            CountLod(lod, TIKI_At<int32_t>(cs, cs->ofsTriangles), cs->numTriangles, TIKI_At<int32_t>(cs, cs->ofsCollapse),
                     cs->numVerts, cs->minLod, fraction);
    }
    // def marks the entity as placed; a culled entity returned earlier without setting it.
    state->def = def;
    state->currentFrame = c;
    state->previousFrame = o;
    state->currentFrameNum = e.frame;
    state->previousFrameNum = e.oldFrame;
    // Tells R_TikiLightSphere to read the frames as vertex-animation frames and makes
    // RB_SurfaceSkeletal refuse the entity.
    state->firstBone = -1;
    if (r_showlod->integer)
        ShowLod(e, lod, fraction);
}

// [SECTION] skeletal models
const skanfile_t *SkanAnim(const tikidef_t *def, int anim) {
    const void *file = ri.TIKI_GetAnim(TIKI_DefAnim(def, anim)->animHandle);
    if (!file || *static_cast<const int32_t *>(file) != TIKI_SKAN_IDENT)
        return nullptr;
    return static_cast<const skanfile_t *>(file);
}

// Checks one (animation, frame) pair, repairing either to 0; null when the file is missing.
const skanframe_t *ValidatePair(const tikidef_t *def, const char *name, int32_t &anim, int16_t &frame) {
    // Both fields are references into the scene entity, so a repair stays there for later views of
    // the same entity.
    if (anim < 0 || anim >= def->numAnims) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddSkelSurfaces: no such anim %d for '%s'\n", anim, name);
        anim = 0;
        frame = 0;
    }
    const skanfile_t *file = SkanAnim(def, anim);
    if (!file) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddSkelSurfaces: couldn't get anim %d in '%s'\n", anim, name);
        return nullptr;
    }
    if (frame < 0 || frame >= file->numFrames) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddSkelSurfaces: no such frame %d in anim %d for '%s'\n", frame, anim, name);
        frame = 0;
    }
    return TIKI_SkanFrame(file, frame);
}

// A bone's rotation and offset relative to its parent, before the skeleton is chained together.
struct Pose {
    float q[4];
    float t[3];
};

// The file stores rotations and offsets as integers, each kind with one fixed scale for all bones.
Pose Decode(const skanframe_t *frame, int bone) {
    const skanbone_t &b = TIKI_SkanFrameBones(frame)[bone];
    Pose p;
    for (int i = 0; i < 4; i++)
        p.q[i] = float(b.quat[i]) * TIKI_QUAT_SCALE;
    for (int i = 0; i < 3; i++)
        p.t[i] = float(b.offset[i]) * TIKI_OFFSET_SCALE;
    return p;
}

// One animation source, for the legs or the torso. backlerp is the previous frame's share.
// crossblendLerp is the share of the current and previous blend, with the rest going to
// crossblend; a negative value turns crossblending off.
struct Channel {
    const skanframe_t *current, *previous, *crossblend;  // crossblend null when not used
    float backlerp, crossblendLerp;
};

// One channel's pose of a bone: the three-way, two-way and single-frame blends.
Pose BlendBone(const Channel &ch, int bone) {
    Pose C = Decode(ch.current, bone);
    // With no distinct previous frame its share is 0, which saves decoding and blending the same
    // pose twice.
    float w = ch.previous && ch.previous != ch.current ? ch.backlerp : 0;
    float d = ch.crossblendLerp;
    Pose out = C;
    if (d >= 0 && ch.crossblend && w != 0) {
        Pose O = Decode(ch.previous, bone), X = Decode(ch.crossblend, bone);
        float inner[4];
        // The last argument is the weight of the second rotation, so 1 - w matches the current
        // frame's share in the offsets below. With w 0.25, d 0.5 and offsets C 8, O 4 and X 1, the
        // result is (6 + 1) * 0.5 + 0.5 = 4.
        Quat_Slerp(O.q, C.q, 1 - w, inner);
        Quat_Slerp(X.q, inner, d, out.q);
        for (int i = 0; i < 3; i++)
            out.t[i] = (C.t[i] * (1 - w) + O.t[i] * w) * d + X.t[i] * (1 - d);
    } else if (w != 0) {
        Pose O = Decode(ch.previous, bone);
        Quat_Slerp(O.q, C.q, 1 - w, out.q);
        for (int i = 0; i < 3; i++)
            out.t[i] = C.t[i] * (1 - w) + O.t[i] * w;
    } else if (d >= 0 && ch.crossblend) {
        Pose X = Decode(ch.crossblend, bone);
        Quat_Slerp(X.q, C.q, d, out.q);
        for (int i = 0; i < 3; i++)
            out.t[i] = C.t[i] * d + X.t[i] * (1 - d);
    }
    return out;
}

const sklsurface_t *FirstSkelSurface(const sklfile_t *skel) { return TIKI_At<sklsurface_t>(skel, skel->ofsSurfaces); }

}  // namespace

// The entity's position in the frame's entity array is also its state's index. An entity copied
// elsewhere falls outside the range and gets null.
TikiEntityState *R_TikiEntityState(const SceneEntity *entity, int frameBlock) {
    const BackEndFrameData *frame = backEndData[frameBlock & 1];
    if (!frame || !entity || entity < frame->entities || entity >= frame->entities + MAX_SCENE_ENTITIES)
        return nullptr;
    return &blocks[frameBlock & 1].entities[entity - frame->entities];
}

TikiBone *R_TikiBones(int frameBlock) { return blocks[frameBlock & 1].bones; }

// Counts the current scene's bones only. Asking can itself start the block again if a new frame or
// scene has begun.
int R_TikiSceneBoneCount() {
    TikiBlock &block = FrontBlock();
    return block.bonesUsed - block.sceneBase;
}

// Both stamps are set to the present numbers so that the next FrontBlock call does not reset the
// block again. The scene stamp has to follow ResetBlock, which sets it to -1.
void R_TikiStartBlock(int frameBlock) {
    TikiBlock &block = blocks[frameBlock & 1];
    block.frameStamp = tr.frameCount;
    ResetBlock(block);
    block.sceneStamp = tr.frameSceneNum;
}

void R_AddTikiSurfaces(SceneEntity *entity, ModelRecord *model) {
    RefEntity e;
    std::memcpy(&e, entity->refEntity, sizeof e);
    // A mirror-only model in a normal view is still processed, since its projected shadow may be
    // wanted; QueuePasses leaves out its main passes.
    bool personal = (e.renderfx & RFX_MIRROR_ONLY) && !PortalView();
    const tikidef_t *def = model->tiki >= 0 ? static_cast<const tikidef_t *>(ri.TIKI_GetTiki(model->tiki)) : nullptr;
    if (!def) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddTikiSurfaces: couldn't get tiki '%s'\n", model->name);
        return;
    }
    // A skeleton's file name alone is enough to take this path, so a model whose skeleton did not
    // load is reported there and not tried as a vertex model.
    if (def->skelFileName[0] || def->skelHandle >= 0) {
        R_AddSkelSurfaces(entity, model->name, def, personal);
        return;
    }
    AddTanSurfaces(entity, model, def, personal);
}

// Works in a fixed order: animation fields are repaired, the model is culled, the bones are built
// parent first, and then the surfaces are queued. Bone space is claimed only once the matrices are
// filled, so an early return uses none.
void R_AddSkelSurfaces(SceneEntity *entity, const char *name, const tikidef_t *def, bool personal) {
    RefEntity *ref = WritableRef(entity);
    if (!ref->hasLegsAnim && !ref->hasTorsoAnim) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddSkelSurfaces: model '%s' with no torso or leg anim set\n", name);
        return;
    }
    const auto *skel = static_cast<const sklfile_t *>(ri.TIKI_GetSkel(def->skelHandle));
    if (!skel) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddSkelSurfaces: couldn't get skel model in '%s'\n", name);
        return;
    }
    TikiBlock &block = FrontBlock();
    // The upper limit is the size of controllerOf below.
    int numBones = std::clamp(skel->numBones, 0, TIKI_MAX_BONES);
    // Two limits apply, per scene and per frame. A scene that already holds 1900 bones refuses a
    // skeleton of 101, because 2001 is over 2000, even with room left in the frame.
    if (block.bonesUsed - block.sceneBase + numBones > MAX_SCENE_BONES || block.bonesUsed + numBones > MAX_FRAME_BONES) {
        ri.Printf(RPRINT_DEVELOPER, "R_AddSkelSurfaces: too many skeleton models visible on '%s'\n", name);
        return;
    }
    TikiEntityState *state = R_TikiEntityState(entity, tr.smpFrame);
    if (!state)
        return;

    Channel legs{}, torso{};
    if (ref->hasLegsAnim) {
        legs.current = ValidatePair(def, name, ref->anim, ref->frame);
        legs.previous = legs.current ? ValidatePair(def, name, ref->oldAnim, ref->oldFrame) : nullptr;
        if (!legs.current || !legs.previous)
            return;
        if (ref->crossblendLerp >= 0) {
            legs.crossblend = ValidatePair(def, name, ref->crossblendAnim, ref->crossblendFrame);
            if (!legs.crossblend)
                return;
        }
        // Without interpolation the previous frame's share is 0, but its pair must still be valid,
        // since culling uses both frames' bounds.
        legs.backlerp = r_lerpmodels->integer ? ref->backlerp : 0;
        legs.crossblendLerp = ref->crossblendLerp;
    }
    if (ref->hasTorsoAnim) {
        torso.current = ValidatePair(def, name, ref->torsoAnim, ref->torsoFrame);
        torso.previous = torso.current ? ValidatePair(def, name, ref->torsoOldAnim, ref->torsoOldFrame) : nullptr;
        if (!torso.current || !torso.previous)
            return;
        // Unlike the legs' pair, this one is looked up even when the lerp is negative, and a
        // missing file stops the model. It takes part in the blend only when the lerp is 0 or
        // more.
        const skanframe_t *x = ValidatePair(def, name, ref->torsoCrossblendAnim, ref->torsoCrossblendFrame);
        if (!x)
            return;
        torso.crossblend = ref->torsoCrossblendLerp >= 0 ? x : nullptr;
        torso.backlerp = r_lerpmodels->integer ? ref->torsoBacklerp : 0;
        torso.crossblendLerp = ref->torsoCrossblendLerp;
    }
    RefEntity e;
    std::memcpy(&e, ref, sizeof e);

    float k = def->scale * e.scale;
    float modelOrigin[3];
    Vec_Scale(def->origin, k, modelOrigin);
    // With both channels set, the legs decide the bounds, the level of detail and the light
    // sphere.
    const Channel &cullChannel = e.hasLegsAnim ? legs : torso;
    const skanframe_t *c = cullChannel.current, *o = cullChannel.previous;
    if (Culled(e, modelOrigin, k, {c->mins, c->maxs, c->radius}, {o->mins, o->maxs, o->radius}, c == o))
        return;
    state->currentFrame = c;
    state->previousFrame = o;
    state->currentFrameNum = e.hasLegsAnim ? e.frame : e.torsoFrame;
    state->previousFrameNum = e.hasLegsAnim ? e.oldFrame : e.torsoOldFrame;
    float radius = k * c->radius;
    StoreLod(*state, e, def, modelOrigin, radius);
    float point[3];
    for (int i = 0; i < 3; i++)
        point[i] = modelOrigin[i] + e.origin[i];
    int fog = FogForSphere(point, radius, true);

    // Controllers: one entry per bone, 0 for none, else the controller's index + 1; bones outside
    // the skeleton are ignored.
    int controllerOf[TIKI_MAX_BONES] = {};
    if (e.useBoneControllers) {
        for (int i = 0; i < TIKI_MAX_BONE_CONTROLLERS; i++) {
            int bone = e.boneControllerBones[i];
            // Stores the controller's index plus 1, so controller 2 is kept as 3 and 0 can mean
            // none. When two controllers name one bone, the later one wins.
            if (bone >= 0 && bone < numBones)
                controllerOf[bone] = i + 1;
        }
    }

    TikiBone *bones = block.bones + block.bonesUsed;
    for (int b = 0; b < numBones; b++) {
        const sklbone_t *bone = TIKI_SkelBone(skel, b);
        // With both channels set, bones flagged 1 follow the legs and the others the torso. With a
        // single channel it drives every bone.
        bool flagged = bone->flags == 1;
        Pose pose = {{0, 0, 0, 1}, {0, 0, 0}};
        if (e.hasLegsAnim && (!e.hasTorsoAnim || flagged))
            pose = BlendBone(legs, b);
        if (e.hasTorsoAnim && (!e.hasLegsAnim || !flagged))
            pose = BlendBone(torso, b);
        TikiBone &out = bones[b];
        int parent = bone->parent;
        // A parent must come earlier in the list, because its matrix is read here. Any other
        // number makes the bone a root, placed by the model's origin in unscaled units, since the
        // back end applies the scale.
        if (parent < 0 || parent >= b) {
            std::memcpy(out.quat, pose.q, sizeof out.quat);
            for (int i = 0; i < 3; i++)
                out.origin[i] = pose.t[i] + def->origin[i];
        } else {
            const TikiBone &up = bones[parent];
            // The pose is relative to the parent, so its rotation is combined with the parent's
            // and its offset is turned by the parent's axes before being added to the parent's
            // origin.
            Quat_Multiply(pose.q, up.quat, out.quat);
            float moved[3];
            Vec_TransformByAxis(pose.t, up.axis, moved);
            for (int i = 0; i < 3; i++)
                out.origin[i] = up.origin[i] + moved[i];
        }
        // Applied after the origin is set, so the bone turns about its own joint and does not
        // move. Children read this rotation through their parent and turn with it.
        if (controllerOf[b]) {
            Quat_Multiply(out.quat, e.boneControllerQuats[controllerOf[b] - 1], out.quat);
            controllerOf[b] = 0;
        }
        // Must be done before the next bone, which may be a child that reads these axes.
        Quat_ToAxis(out.quat, out.axis);
    }
    state->def = def;
    // The start is kept as an index, taken before the count moves past this skeleton's bones.
    state->firstBone = block.bonesUsed;
    block.bonesUsed += numBones;

    LodCount lod;
    float fraction = CurrentFraction(*state);
    const sklsurface_t *surface = FirstSkelSurface(skel);
    int count = std::min(def->numSurfaces, skel->numSurfaces);
    for (int n = 0; n < count; n++, surface = TIKI_At<sklsurface_t>(surface, surface->ofsEnd)) {
        const tikidefsurface_t *defSurface = TIKI_DefSurface(def, n);
        if (defSurface->flags & TIKI_SURF_NODRAW)
            continue;
        RenderShader *shader = ChooseShader(e, defSurface, n);
        // The loaded skeleton's surface is queued itself; its ident word carries the kind. It is
        // written once: afterwards the render thread may be reading it for the previous frame.
        auto *queued = const_cast<sklsurface_t *>(surface);
        if (queued->ident != SF_TIKI_SKEL)
            queued->ident = SF_TIKI_SKEL;
        // RB_SurfaceSkeletal casts this pointer back to the surface, so the ident word has to be
        // its first member.
        QueuePasses(&queued->ident, e, defSurface, shader, fog, personal);
        if (r_showlod->integer)
            CountLod(lod, TIKI_At<int32_t>(surface, surface->ofsTriangles), surface->numTriangles,
                     TIKI_At<int32_t>(surface, surface->ofsCollapse), surface->numVerts, surface->minLod, fraction);
    }
    if (r_showlod->integer)
        ShowLod(e, lod, fraction);
}

// Works from the state the front end left, so the entity must have been placed in its block first.
// The result is in the entity's local space, without its world origin.
bool R_TikiLightSphere(const SceneEntity *entity, float localCentre[3], float *radius) {
    // The entity lies in the array of one frame block: the front end's while it fills it, the
    // render thread's while it draws.
    const TikiEntityState *state = nullptr;
    // The two blocks' entity arrays are separate, so at most one of them contains the pointer.
    for (int block = 0; block < 2 && !state; block++)
        state = R_TikiEntityState(entity, block);
    if (!state || !state->def || !state->currentFrame)
        return false;
    RefEntity e;
    std::memcpy(&e, entity->refEntity, sizeof e);
    const tikidef_t *def = state->def;
    float s = e.scale * def->scale;
    const float *mins, *maxs;
    float frameRadius;
    // The frame pointer has no type of its own; firstBone tells which of the two layouts it points
    // to.
    if (state->firstBone >= 0) {
        const auto *frame = static_cast<const skanframe_t *>(state->currentFrame);
        mins = frame->mins, maxs = frame->maxs, frameRadius = frame->radius;
    } else {
        const auto *frame = static_cast<const tanframe_t *>(state->currentFrame);
        mins = frame->mins, maxs = frame->maxs, frameRadius = frame->radius;
    }
    // With z bounds of 0 and 80, zero offsets and s 0.5, the centre's height is 20. A frame radius
    // of 50 then gives 12.5.
    for (int k = 0; k < 3; k++)
        localCentre[k] = ((mins[k] + maxs[k]) * 0.5f + def->origin[k] + def->lightOffset[k]) * s;
    *radius = frameRadius * s * 0.5f;
    return true;
}

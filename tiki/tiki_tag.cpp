// Tag orientation: a vertex animation's tag records, or a skeletal model's bone composed from
// its chain of ancestors in the current pose (one frame, two blended channels, or a render
// entity's animation state with crossblends). Only the bones of the tag's chain are decoded.
#include "tiki/tiki_local.h"

#include "core/console/common.h"
#include "core/text/shared_math.h"

#include <cstring>

namespace {

// Computes the position and axes of a tag. For skeletal files the tag number serves as a bone
// index: the bone's ancestors are listed tag first and root last, a pose entry is filled for each
// from one or two channels, and the chain is then multiplied from the root down to the tag. For
// the other animation files the tag's record is read straight from one frame or mixed from two.
// The entry points check the tag and the main animation number before using them as indexes, and
// failures give a zero or an identity orientation, depending on the entry point.
struct BonePose {
    float q[4];
    float t[3];
};

// Extra turns for chosen bones, as two parallel arrays: slot i turns bone bones[i] by quats[i].
// Both arrays must hold TIKI_MAX_BONE_CONTROLLERS entries, and if either pointer is null no turn
// is applied.
struct Controllers {
    const int *bones;
    const float (*quats)[4];
};

TagOrientation Zero() {
    TagOrientation o;
    std::memset(&o, 0, sizeof o);
    return o;
}

// Unit axes at a zero origin, which a caller can use as a valid rotation, unlike the result of
// Zero, whose axes are zero too.
TagOrientation Identity() {
    TagOrientation o = Zero();
    o.axis[0][0] = o.axis[1][1] = o.axis[2][2] = 1;
    return o;
}

// Multiplies into acc the turn of each slot that names this bone. If two slots name the same bone,
// both apply, in slot order.
void ApplyControllers(const Controllers &c, int bone, float *acc) {
    if (!c.bones || !c.quats) return;
    for (int i = 0; i < TIKI_MAX_BONE_CONTROLLERS; ++i)
        if (c.bones[i] == bone) Quat_Multiply(acc, c.quats[i], acc);
}

BonePose Decode(const skanbone_t &b) {
    BonePose p;
    for (int i = 0; i < 4; ++i) p.q[i] = float(b.quat[i]) * TIKI_QUAT_SCALE;
    for (int i = 0; i < 3; ++i) p.t[i] = float(b.offset[i]) * TIKI_OFFSET_SCALE;
    return p;
}

// Needs count of at least 1 and a filled pose entry for each chain bone. The walk runs backwards
// through the chain, from the root at count - 1 to the tag's bone at 0, with acc holding the
// accumulated rotation and o the accumulated position.
TagOrientation Compose(const int *chain, int count, const BonePose *pose, const Controllers &ctrl, const float *origin,
                       float scale) {
    TagOrientation out = Zero();
    int root = chain[count - 1];
    float acc[4];
    std::memcpy(acc, pose[root].q, sizeof acc);
    ApplyControllers(ctrl, root, acc);
    axis_t m;
    Quat_ToAxis(acc, m);
    float o[3];
    // The definition's origin is added unrotated and before scaling, so it moves the whole
    // skeleton and grows with the scale.
    for (int i = 0; i < 3; ++i) o[i] = pose[root].t[i] + origin[i];
    for (int k = count - 2; k >= 0; --k) {
        int b = chain[k];
        float moved[3];
        // A bone's offset is given in its parent's frame, so it must be turned by m while m still
        // holds the parent's rotation. Updating acc and m first would swing the offset by the
        // bone's own turn.
        Vec_TransformByAxis(pose[b].t, m, moved);
        for (int i = 0; i < 3; ++i) o[i] += moved[i];
        Quat_Multiply(pose[b].q, acc, acc);
        // The controller turn goes into acc, so the bones further down the chain inherit it, both
        // in their rotation and in the direction of their offsets.
        ApplyControllers(ctrl, b, acc);
        Quat_ToAxis(acc, m);
    }
    // Scale touches the position alone; the axes stay as the quaternion gave them.
    for (int i = 0; i < 3; ++i) out.origin[i] = o[i] * scale;
    std::memcpy(out.axis, m, sizeof m);
    return out;
}

// Chain bones that no channel sets keep no turn and no offset.
void ClearPose(const int *chain, int count, BonePose *pose) {
    // The callers' pose arrays start uninitialised and Compose reads each chain bone, so this has
    // to run before channels that may skip some of them.
    for (int k = 0; k < count; ++k) pose[chain[k]] = {{0, 0, 0, 1}, {0, 0, 0}};
}

// Which chain bones a channel sets: every bone, only those flagged 1, or only the others.
enum BoneFilter { ALL_BONES, FLAGGED_BONES, UNFLAGGED_BONES };

bool Passes(const sklfile_t *skel, int bone, BoneFilter filter) {
    if (filter == ALL_BONES) return true;
    // Compares the whole field with 1 instead of testing a bit, so a bone whose flags are 3 counts
    // as not flagged.
    bool flagged = TIKI_SkelBone(skel, bone)->flags == 1;
    return filter == FLAGGED_BONES ? flagged : !flagged;
}

// One channel of the two-channel form: the current frame blended with the old one.
bool SetChannel(const tikidef_t *def, const sklfile_t *skel, const int *chain, int count, int anim, int frame,
                int oldAnim, int oldFrame, float fraction, BoneFilter filter, BonePose *pose) {
    const skanframe_t *c = TIKI_ValidateSkelFrame(def, anim, frame);
    if (!c) return false;
    // The fraction is the weight of the current frame, and a negative one turns blending off. An
    // old frame that fails validation has the same effect: the current frame is used alone.
    const skanframe_t *o = fraction >= 0 ? TIKI_ValidateSkelFrame(def, oldAnim, oldFrame) : nullptr;
    const bool blend = o && o != c;
    for (int k = 0; k < count; ++k) {
        int b = chain[k];
        if (!Passes(skel, b, filter)) continue;
        BonePose cur = Decode(TIKI_SkanFrameBones(c)[b]);
        if (!blend) {
            pose[b] = cur;
            continue;
        }
        BonePose old = Decode(TIKI_SkanFrameBones(o)[b]);
        Quat_Slerp(old.q, cur.q, fraction, pose[b].q);
        // With fraction 0.25, an old offset of 8 and a current one of 4 give 8 * 0.75 + 4 * 0.25 =
        // 7.
        for (int i = 0; i < 3; ++i) pose[b].t[i] = old.t[i] * (1 - fraction) + cur.t[i] * fraction;
    }
    return true;
}

// Reports the first number out of range, the tag before the animation. The lowerAnim flag changes
// nothing but the spelling of the message.
bool CheckTagAndAnim(const tikidef_t *def, int anim, int tag, const char *routine, bool lowerAnim) {
    if (tag < 0 || tag >= def->numTags) {
        TIKI_Error("%s: Tag %d out of range for %s.\n", routine, tag, def->name);
        return false;
    }
    if (anim < 0 || anim >= def->numAnims) {
        TIKI_Error(lowerAnim ? "%s: anim %d out of range for %s.\n" : "%s: Anim %d out of range for %s.\n", routine,
                   anim, def->name);
        return false;
    }
    return true;
}

// Prints a message when there is no skeleton, but returns null silently when the tag is not below
// the bone count. A negative tag is not caught here; the callers rule it out beforehand.
const sklfile_t *SkeletonFor(const tikidef_t *def, int tag) {
    const tikicacheslot_t *slot = TIKI_SkelSlot(def->skelHandle);
    const auto *skel = slot ? static_cast<const sklfile_t *>(slot->data) : nullptr;
    if (!skel) {
        Com_Print("TIKI_Tag_Orientation : NULL skelmodel.\n");
        return nullptr;
    }
    return tag < skel->numBones ? skel : nullptr;
}

// The animation number must already be in range, as it indexes the definition before any check.
// Null means that there is no slot or that the slot has no data.
const void *AnimFileOf(const tikidef_t *def, int anim) {
    const tikicacheslot_t *slot = TIKI_AnimSlot(TIKI_DefAnim(def, anim)->animHandle);
    return slot ? slot->data : nullptr;
}

}  // namespace

// Writes the bone itself first and its root last, and returns the count. The walk ends at a parent
// outside the bone range, such as -1. The limit also ends a walk whose parents form a loop, so
// list needs room for TIKI_MAX_BONES entries. A valid bone yields a count of at least 1, which
// Compose relies on.
int TIKI_BoneChain(const sklfile_t *skel, int bone, int *list) {
    int count = 0;
    while (skel && bone >= 0 && bone < skel->numBones && count < TIKI_MAX_BONES) {
        list[count++] = bone;
        bone = TIKI_SkelBone(skel, bone)->parent;
    }
    return count;
}

// Uses one frame without blending, and returns all zeros on failure, axes included. Controllers
// affect the skeletal branch only.
TagOrientation TIKI_Tag_Orientation(TikiHandle handle, int anim, int frame, int tag, float scale,
                                    const int *controllerBones, const float (*controllerQuats)[4]) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def || !CheckTagAndAnim(def, anim, tag, "TIKI_Tag_Orientation", true)) return Zero();
    const void *file = AnimFileOf(def, anim);
    if (!file) return Zero();
    if (TIKI_IsSkan(file)) {
        const sklfile_t *skel = SkeletonFor(def, tag);
        if (!skel) return Zero();
        const auto *skan = static_cast<const skanfile_t *>(file);
        if (frame < 0 || frame >= skan->numFrames) {
            TIKI_Error("TIKI_Tag_Orientation: frame %d out of range for anim %d in %s.\n", frame, anim, def->name);
            return Zero();
        }
        int chain[TIKI_MAX_BONES];
        int count = TIKI_BoneChain(skel, tag, chain);
        BonePose pose[TIKI_MAX_BONES];
        const skanbone_t *bones = TIKI_SkanFrameBones(TIKI_SkanFrame(skan, frame));
        // Fills just the entries that Compose will read; the rest of the array stays
        // uninitialised.
        for (int k = 0; k < count; ++k) pose[chain[k]] = Decode(bones[chain[k]]);
        return Compose(chain, count, pose, {controllerBones, controllerQuats}, def->origin, def->scale * scale);
    }
    const auto *tan = static_cast<const tanfile_t *>(file);
    if (frame < 0 || frame >= tan->numFrames) {
        TIKI_Error("TIKI_Tag_Orientation: frame %d out of range for anim %d in %s.\n", frame, anim, def->name);
        return Zero();
    }
    // The file has its own tag count, separate from the definition's count checked above, so the
    // index is tested again before the record is read.
    if (tag >= tan->numTags) return Zero();
    const tantag_t *rec = TIKI_TanTag(tan, tag, frame);
    TagOrientation out = Zero();
    // A record at 3 with a definition origin of 1, a definition scale of 2 and a caller scale of
    // 0.5 gives (3 + 1) * 2 * 0.5 = 4.
    for (int i = 0; i < 3; ++i) out.origin[i] = (rec->origin[i] + def->origin[i]) * def->scale * scale;
    std::memcpy(out.axis, rec->axis, sizeof out.axis);
    return out;
}

// A bad tag or animation number gives zeros, while an unusable skeleton gives the identity. If no
// channel can supply a frame, the cleared pose is still composed, with controllers and origin
// applied.
TagOrientation TIKI_Tag_OrientationEx(TikiHandle handle, int anim, int frame, int tag, float scale,
                                      const int *controllerBones, const float (*controllerQuats)[4], int oldAnim,
                                      int oldFrame, float fraction, bool channel1, bool channel2, int anim2,
                                      int frame2, int oldAnim2, int oldFrame2, float fraction2) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def || !CheckTagAndAnim(def, anim, tag, "TIKI_Tag_Orientation", true)) return Zero();
    const void *file = AnimFileOf(def, anim);
    // Tag records take no part in the blending: the old frame and the second channel are ignored
    // for them. An animation without file data goes on to the skeletal path, where frame
    // validation decides.
    if (file && TIKI_IsTan(file))
        return TIKI_Tag_Orientation(handle, anim, frame, tag, scale, controllerBones, controllerQuats);

    // The skeletal work of the two-channel form.
    const sklfile_t *skel = SkeletonFor(def, tag);
    if (!skel) return Identity();
    int chain[TIKI_MAX_BONES];
    int count = TIKI_BoneChain(skel, tag, chain);
    BonePose pose[TIKI_MAX_BONES];
    ClearPose(chain, count, pose);
    bool on1 = false;
    if (channel1)
        on1 = SetChannel(def, skel, chain, count, anim, frame, oldAnim, oldFrame, fraction,
                         channel2 ? FLAGGED_BONES : ALL_BONES, pose);
    // The second channel keeps off the flagged bones only if the first one really set them. If the
    // first is off or its frame is invalid, the second drives the whole chain.
    if (channel2)
        SetChannel(def, skel, chain, count, anim2, frame2, oldAnim2, oldFrame2, fraction2,
                   on1 ? UNFLAGGED_BONES : ALL_BONES, pose);
    return Compose(chain, count, pose, {controllerBones, controllerQuats}, def->origin, def->scale * scale);
}

TagOrientation TIKI_Tag_OrientationForName(TikiHandle handle, int anim, int frame, float scale, const char *tagName,
                                           const int *controllerBones, const float (*controllerQuats)[4]) {
    int tag = TIKI_Tag_NameToNum(handle, tagName);
    // The fraction of -1 turns blending off, so the repeated anim and frame are placeholders for
    // the old pair. The name's number is range checked by the call itself.
    return TIKI_Tag_OrientationEx(handle, anim, frame, tag, scale, controllerBones, controllerQuats, anim, frame, -1,
                                  true, false, 0, 0, 0, 0, -1);
}

namespace {

// The weights of one channel run in opposite directions: backlerp is the share of the old frame,
// crossblendLerp the share of the main animation against the crossblend one. A negative
// crossblendLerp means no crossblend.
struct LerpChannel {
    int anim, frame, oldAnim, oldFrame;
    float backlerp, crossblendLerp;
    int crossblendAnim, crossblendFrame;
};

// One channel of the render entity's form; false when its current frame is missing.
bool SetLerpChannel(const tikidef_t *def, const sklfile_t *skel, const int *chain, int count, const LerpChannel &ch,
                    BoneFilter filter, BonePose *pose) {
    const skanframe_t *c = TIKI_ValidateSkelFrame(def, ch.anim, ch.frame);
    if (!c) return false;
    const skanframe_t *o = ch.backlerp != 0 ? TIKI_ValidateSkelFrame(def, ch.oldAnim, ch.oldFrame) : nullptr;
    // Folds three cases into w = 0: no backlerp, no valid old frame, and an old frame that is the
    // current one. A nonzero w below therefore guarantees that o can be read.
    const float w = o && o != c ? ch.backlerp : 0;
    const float d = ch.crossblendLerp;
    const skanframe_t *x = d >= 0 ? TIKI_ValidateSkelFrame(def, ch.crossblendAnim, ch.crossblendFrame) : nullptr;
    for (int k = 0; k < count; ++k) {
        int b = chain[k];
        if (!Passes(skel, b, filter)) continue;
        BonePose C = Decode(TIKI_SkanFrameBones(c)[b]);
        BonePose &out = pose[b];
        // Two stages: old and current are mixed first, then the crossblend frame is mixed with
        // that result. With w = 0.25 and d = 0.5, offsets C = 8, O = 4 and X = 2 give (6 + 1) *
        // 0.5 + 2 * 0.5 = 4.5.
        if (d >= 0 && x && w != 0) {
            BonePose O = Decode(TIKI_SkanFrameBones(o)[b]), X = Decode(TIKI_SkanFrameBones(x)[b]);
            float inner[4];
            Quat_Slerp(O.q, C.q, 1 - w, inner);
            Quat_Slerp(X.q, inner, d, out.q);
            for (int i = 0; i < 3; ++i) out.t[i] = (C.t[i] * (1 - w) + O.t[i] * w) * d + X.t[i] * (1 - d);
        } else if (w != 0) {
            BonePose O = Decode(TIKI_SkanFrameBones(o)[b]);
            Quat_Slerp(O.q, C.q, 1 - w, out.q);
            for (int i = 0; i < 3; ++i) out.t[i] = C.t[i] * (1 - w) + O.t[i] * w;
        } else if (d >= 0 && x) {
            BonePose X = Decode(TIKI_SkanFrameBones(x)[b]);
            Quat_Slerp(X.q, C.q, d, out.q);
            for (int i = 0; i < 3; ++i) out.t[i] = C.t[i] * d + X.t[i] * (1 - d);
        } else {
            out = C;
        }
    }
    return true;
}

// With both channels present, legs set the bones flagged 1 and torso sets the others; a channel on
// its own sets the whole chain. The filters can rely on the has flags because a channel without a
// current frame ends the function with the identity.
TagOrientation SkelTagLerp(const tikidef_t *def, const TikiEntityAnimState *e, int tag) {
    const sklfile_t *skel = SkeletonFor(def, tag);
    if (!skel) return Identity();
    int chain[TIKI_MAX_BONES];
    int count = TIKI_BoneChain(skel, tag, chain);
    BonePose pose[TIKI_MAX_BONES];
    ClearPose(chain, count, pose);
    if (e->hasLegsAnim) {
        LerpChannel legs = {e->anim, e->frame, e->oldAnim, e->oldFrame, e->backlerp, e->crossblendLerp,
                            e->crossblendAnim, e->crossblendFrame};
        if (!SetLerpChannel(def, skel, chain, count, legs, e->hasTorsoAnim ? FLAGGED_BONES : ALL_BONES, pose))
            return Identity();
    }
    if (e->hasTorsoAnim) {
        LerpChannel torso = {e->torsoAnim, e->torsoFrame, e->torsoOldAnim, e->torsoOldFrame, e->torsoBacklerp,
                             e->torsoCrossblendLerp, e->torsoCrossblendAnim, e->torsoCrossblendFrame};
        if (!SetLerpChannel(def, skel, chain, count, torso, e->hasLegsAnim ? UNFLAGGED_BONES : ALL_BONES, pose))
            return Identity();
    }
    return Compose(chain, count, pose, {e->boneControllerBones, e->boneControllerQuats}, def->origin,
                   def->scale * e->scale);
}

TagOrientation TanTagLerp(const tikidef_t *def, const TikiEntityAnimState *e, int tag) {
    const auto *cur = static_cast<const tanfile_t *>(AnimFileOf(def, e->anim));
    if (!cur || e->frame < 0 || e->frame >= cur->numFrames) {
        TIKI_Error("TIKI_Tag_LerpOrientation: frame %d out of range for anim %d in %s.\n", e->frame, e->anim, def->name);
        return Identity();
    }
    // The caller checked the current animation but not the old one, so this must come before
    // AnimFileOf indexes by it. The old animation and frame have to be valid even when backlerp is
    // 0.
    if (e->oldAnim < 0 || e->oldAnim >= def->numAnims) {
        TIKI_Error("TIKI_Tag_LerpOrientation: oldanim %d out of range for %s.\n", e->oldAnim, def->name);
        return Identity();
    }
    const void *oldFile = AnimFileOf(def, e->oldAnim);
    // The old animation may be of the other file kind; it is then treated as having no usable
    // frame, since its data cannot be read as tag records.
    const auto *old = oldFile && TIKI_IsTan(oldFile) ? static_cast<const tanfile_t *>(oldFile) : nullptr;
    if (!old || e->oldFrame < 0 || e->oldFrame >= old->numFrames) {
        TIKI_Error("TIKI_Tag_LerpOrientation: oldframe %d out of range for anim %d in %s.\n", e->oldFrame, e->oldAnim,
                   def->name);
        return Identity();
    }
    if (tag >= cur->numTags || tag >= old->numTags) return Identity();
    const tantag_t *a = TIKI_TanTag(cur, tag, e->frame), *b = TIKI_TanTag(old, tag, e->oldFrame);
    const float c = e->backlerp, k = def->scale * e->scale;
    TagOrientation out = Zero();
    // With k = 2, c = 0.25, a current origin of 8, an old one of 4 and a definition origin of 1,
    // this gives 2 * (6 + 1 + 1) = 16.
    for (int i = 0; i < 3; ++i) out.origin[i] = k * ((1 - c) * a->origin[i] + c * b->origin[i] + def->origin[i]);
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 3; ++i) out.axis[r][i] = k * ((1 - c) * a->axis[r][i] + c * b->axis[r][i]);
        // A weighted mix of two unit rows is generally shorter than 1, and k scales it as well, so
        // each row is brought back to unit length.
        Vec_Normalize(out.axis[r]);
    }
    return out;
}

}  // namespace

// Returns the identity on each failure, so a caller gets usable axes even for a bad tag. The file
// kind of the current animation picks the path.
TagOrientation TIKI_Tag_LerpOrientation(TikiHandle handle, const TikiEntityAnimState *entity, int tag) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def || !entity) return Identity();
    if (tag < 0 || tag >= def->numTags) {
        TIKI_Error("TIKI_Tag_LerpOrientation: Tag %d out of range for %s.\n", tag, def->name);
        return Identity();
    }
    if (entity->anim < 0 || entity->anim >= def->numAnims) {
        TIKI_Error("TIKI_Tag_LerpOrientation: anim %d out of range for %s.\n", entity->anim, def->name);
        return Identity();
    }
    const void *file = AnimFileOf(def, entity->anim);
    if (!file) return Identity();
    return TIKI_IsSkan(file) ? SkelTagLerp(def, entity, tag) : TanTagLerp(def, entity, tag);
}

// What the model table answers about a handle (tags, bounds, radius, TIKI handle) and the
// view-dependent helpers the model kinds share: projected radius, level-of-detail fraction and
// the fog volume a model sits in.
#include "renderer/tr_model.h"

#include "renderer/tr_model_local.h"

#include "tiki/tiki_public.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void IdentityTag(TagOrientation *tag) {
    std::memset(tag, 0, sizeof *tag);
    for (int i = 0; i < 3; i++)
        tag->axis[i][i] = 1;
}

// Tags are stored frame after frame, numTags to each, so with 5 tags frame 2 starts at tag 10.
// `frame` must already be clamped. Returns the first exact, case-sensitive match, or null.
const Md3Tag *FindTag(const Md3Header *md3, int frame, const char *name) {
    const Md3Tag *tags = Md3Tags(md3) + static_cast<int64_t>(frame) * md3->numTags;
    for (int i = 0; i < md3->numTags; i++) {
        if (std::strcmp(tags[i].name, name) == 0)
            return &tags[i];
    }
    return nullptr;
}

// Radius about the model's origin, not about the box's centre. For x from -3 to 1 and y from 0 to
// 4 at z = 0, the farthest corner is (-3, 4, 0), giving 5.
float CornerRadius(const float mins[3], const float maxs[3]) {
    float largest = 0;
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of `i` choose maximum or minimum for x, y and z: i = 5 takes maximum x,
        // minimum y, maximum z.
        float corner[3] = {(i & 1 ? maxs : mins)[0], (i & 2 ? maxs : mins)[1], (i & 4 ? maxs : mins)[2]};
        largest = std::max(largest, Vec_Length(corner));
    }
    return largest;
}

}  // namespace

void RE_LerpModelTag(TagOrientation *tag, int handle, int startFrame, int endFrame, float fraction,
                     const char *tagName) {
    if (!tag)
        return;
    // Set before the checks, so a model that is not MD3, a null name or an unknown tag leaves the
    // caller an identity tag.
    IdentityTag(tag);
    const ModelRecord *model = R_GetModelByHandle(handle);
    const auto *md3 = model->type == MODEL_MD3 ? static_cast<const Md3Header *>(model->md3[0]) : nullptr;
    if (!md3 || !tagName)
        return;
    const Md3Tag *start = FindTag(md3, R_ClampModelFrame(startFrame, md3->numFrames), tagName);
    const Md3Tag *end = FindTag(md3, R_ClampModelFrame(endFrame, md3->numFrames), tagName);
    if (!start || !end)
        return;
    // Fraction 0 gives the start frame and 1 the end frame.
    float back = 1 - fraction;
    for (int k = 0; k < 3; k++) {
        tag->origin[k] = back * start->origin[k] + fraction * end->origin[k];
        for (int j = 0; j < 3; j++)
            tag->axis[k][j] = back * start->axis[k][j] + fraction * end->axis[k][j];
        // Blending shortens a unit axis: halfway between two perpendicular ones the length is
        // about 0.71. Only the length is restored; the axes are not made perpendicular again.
        Vec_Normalize(tag->axis[k]);
    }
}

void RE_ModelBoundingBox(int handle, float *mins, float *maxs) {
    const ModelRecord *model = R_GetModelByHandle(handle);
    // Kinds without a case below, and a brush model with no bmodel, report this empty box at the
    // origin.
    for (int k = 0; k < 3; k++)
        mins[k] = maxs[k] = 0;
    switch (model->type) {
    case MODEL_BRUSH:
        if (model->bmodel) {
            Vec_Copy(model->bmodel->bounds[0], mins);
            Vec_Copy(model->bmodel->bounds[1], maxs);
        }
        break;
    case MODEL_TIKI:
        ri.TIKI_ScaledBounds(model->tiki, 1.0f, mins, maxs);
        break;
    case MODEL_SPRITE: {
        const auto *sprite = static_cast<const SpriteModel *>(model->sprite);
        // The box is flat, with z left at 0. A width of 64 at scale 0.5 spans -16 to 16.
        mins[0] = -sprite->width * sprite->scale / 2;
        mins[1] = -sprite->height * sprite->scale / 2;
        maxs[0] = sprite->width * sprite->scale / 2;
        maxs[1] = sprite->height * sprite->scale / 2;
        break;
    }
    case MODEL_MD3: {
        // Only the first frame's bounds are used, so a pose that reaches farther in a later frame
        // is not covered.
        const Md3Frame &frame = Md3Frames(static_cast<const Md3Header *>(model->md3[0]))[0];
        Vec_Copy(frame.bounds[0], mins);
        Vec_Copy(frame.bounds[1], maxs);
        break;
    }
    default:
        break;
    }
}

float RE_ModelBoundingRadius(int handle) {
    const ModelRecord *model = R_GetModelByHandle(handle);
    switch (model->type) {
    case MODEL_TIKI:
        return ri.TIKI_ModelRadius(model->tiki);
    case MODEL_SPRITE: {
        const auto *sprite = static_cast<const SpriteModel *>(model->sprite);
        // Half the longer side, not half the diagonal: 64 by 32 at scale 1 gives 32.
        return std::max(sprite->width * sprite->scale / 2, sprite->height * sprite->scale / 2);
    }
    case MODEL_BRUSH:
        return model->bmodel ? CornerRadius(model->bmodel->bounds[0], model->bmodel->bounds[1]) : 0;
    case MODEL_MD3: {
        const Md3Frame &frame = Md3Frames(static_cast<const Md3Header *>(model->md3[0]))[0];
        return CornerRadius(frame.bounds[0], frame.bounds[1]);
    }
    default:
        return 0;
    }
}

// Returns -1 for models of other kinds.
int RE_GetModelTiki(int handle) {
    const ModelRecord *model = R_GetModelByHandle(handle);
    return model->type == MODEL_TIKI ? model->tiki : -1;
}

// A written region may overlap nothing, while regions that are only read may share bytes.
// Read-only 0-100 with written 80-120 fails, but passes if both are read-only. Ends are exclusive,
// so touching regions pass. The caller's vector is left sorted by start.
bool R_ModelRegionsDisjoint(std::vector<ModelRegion> &regions) {
    std::sort(regions.begin(), regions.end(),
              [](const ModelRegion &a, const ModelRegion &b) { return a.start < b.start; });
    // Both are the farthest ends seen so far, overall and among written regions. A maximum is kept
    // because a long early region can reach past several later ones.
    int64_t end = 0, writtenEnd = 0;
    for (const ModelRegion &r : regions) {
        if (r.end <= r.start)
            continue;
        if (r.start < writtenEnd || (r.written && r.start < end))
            return false;
        end = std::max(end, r.end);
        if (r.written)
            writtenEnd = std::max(writtenEnd, r.end);
    }
    return true;
}

float R_ProjectRadius(float radius, const float point[3]) { return R_ProjectRadiusInView(tr.view, radius, point); }

float R_ProjectRadiusInView(const ViewParameters &parms, float radius, const float point[3]) {
    const Orientation &view = parms.orientation;
    // Distance in front of the eye along the view's forward axis. At or behind the eye the result
    // is 0, which R_LodFractionInView treats as a special case.
    float d = Vec_Dot(view.axis[0], point) - Vec_Dot(view.axis[0], view.origin);
    if (d <= 0)
        return 0;
    const float *m = parms.projectionMatrix;
    float r = std::fabs(radius);
    // Projects the eye-space point (0, r, -d, 1) and returns its height y / w. In a plain
    // perspective matrix w equals d, so r = 10 at d = 100 with m[5] = 1 gives 0.1.
    float y = r * m[5] - d * m[9] + m[13];
    float w = r * m[7] - d * m[11] + m[15];
    if (w == 0)
        return 1;
    return std::min(y / w, 1.0f);
}

float R_LodFraction(const float point[3], float radius, float scale, float bias) {
    return R_LodFractionInView(tr.view, point, radius, scale, bias);
}

float R_LodFractionInView(const ViewParameters &view, const float point[3], float radius, float scale, float bias) {
    float projected = R_ProjectRadiusInView(view, radius, point);
    // A projected size of 0 counts as full detail before the bias is taken off. Otherwise scale 1,
    // size 0.1 and r_lodscale 5 give 0.5, and a total bias of 0.2 leaves 0.3.
    float e = projected != 0 ? scale * projected * std::min(r_lodscale->value, 20.0f) : 1.0f;
    return std::clamp(e - (bias + r_lodbias->value), 0.0f, 1.0f);
}

int R_PointFogIndex(const float point[3], float radius) {
    // Index 0 means no fog, so the search starts at 1 and a world with fewer than two entries has
    // nothing to find.
    if (!tr_world || tr_world->numFogs < 2 || (tr.scene.flags & VIEWFLAG_NO_WORLD) || feView.skyPortalDrawing)
        return 0;
    for (int f = 1; f < tr_world->numFogs && f < MAX_WORLD_FOGS; f++) {
        const WorldFog &fog = tr_world->fogs[f];
        bool inside = true;
        // Tests a cube of half-width `radius` around the point. Overlapping a fog's box is enough,
        // merely touching it is not, and the lowest matching index wins.
        for (int k = 0; k < 3; k++)
            inside = inside && point[k] - radius < fog.bounds[1][k] && point[k] + radius > fog.bounds[0][k];
        if (inside)
            return f;
    }
    return 0;
}

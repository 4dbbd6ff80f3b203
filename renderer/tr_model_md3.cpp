// MD3 models: loading one level of detail (every count and offset checked against the file
// before the copy is kept), adding an MD3 entity's surfaces to a view (level of detail, culls,
// fog, shader choice, shadow passes), and the back end's tessellation that blends two frames.
#include "renderer/tr_model.h"

#include "renderer/tr_model_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_surface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Returns false after the warning, so a failed check can warn and leave in one statement.
bool Refuse(const char *name, const char *what) {
    ri.Printf(RPRINT_WARNING, "R_LoadMD3: %s has a bad %s\n", name, what);
    return false;
}

// Checks one surface of the file at offset; its size is known to fit before end.
bool CheckSurface(const uint8_t *file, int64_t offset, int64_t end, int numFrames, const char *name,
                  std::vector<ModelRegion> &regions) {
    // Read through a local copy, so the checks need no particular alignment of the file buffer.
    Md3Surface surface;
    std::memcpy(&surface, file + offset, sizeof surface);
    // A size of at least 108 makes the walk in CheckMd3 advance with every surface, and a multiple
    // of 4 keeps the next surface aligned.
    if (surface.ofsEnd < static_cast<int>(sizeof surface) || offset + surface.ofsEnd > end || (surface.ofsEnd & 3))
        return Refuse(name, "surface size");
    if (surface.numVerts < 0 || surface.numTriangles < 0 || surface.numShaders < 0)
        return Refuse(name, "surface count");
    // This leaves by a drop error instead of returning false; RE_RegisterModel then clears the
    // levels already loaded. Exactly SHADER_MAX_VERTEXES still passes here.
    if (surface.numVerts > SHADER_MAX_VERTEXES)
        ri.Error(SEVERITY_DROP, "R_LoadMD3: %s has more than %i verts on a surface (%i)", name, SHADER_MAX_VERTEXES,
                 surface.numVerts);
    if (surface.numTriangles > SHADER_MAX_TRIANGLES)
        ri.Error(SEVERITY_DROP, "R_LoadMD3: %s has more than %i triangles on a surface (%i)", name,
                 SHADER_MAX_TRIANGLES, surface.numTriangles);
    // RB_TessMD3 picks frames by the surface's count and R_AddMD3Surfaces by the header's, so the
    // two must agree.
    if (surface.numFrames != numFrames)
        return Refuse(name, "surface frame count");
    int64_t size = surface.ofsEnd;
    // Offsets count from the surface's start and must end within its own size, so no list reaches
    // into the next surface. A triangle is three 4-byte indexes, a texture coordinate two floats.
    // The vertex count is widened before it is multiplied by the frames, as a 32-bit product could
    // wrap.
    if (!R_RecordsFit(surface.ofsTriangles, surface.numTriangles, 12, size) ||
        !R_RecordsFit(surface.ofsShaders, surface.numShaders, sizeof(Md3Shader), size) ||
        !R_RecordsFit(surface.ofsSt, surface.numVerts, 8, size) ||
        !R_RecordsFit(surface.ofsXyzNormals, static_cast<int64_t>(surface.numVerts) * numFrames, sizeof(Md3XyzNormal), size))
        return Refuse(name, "surface offset");
    // Counted as written because loading replaces the ident and tidies the name in this record.
    regions.push_back({offset, offset + static_cast<int64_t>(sizeof surface), true});
    regions.push_back({offset + surface.ofsShaders, offset + surface.ofsShaders + surface.numShaders * 68LL, true});
    regions.push_back({offset + surface.ofsTriangles, offset + surface.ofsTriangles + surface.numTriangles * 12LL, false});
    regions.push_back({offset + surface.ofsSt, offset + surface.ofsSt + surface.numVerts * 8LL, false});
    regions.push_back({offset + surface.ofsXyzNormals,
                       offset + surface.ofsXyzNormals + 8LL * surface.numVerts * numFrames, false});
    const uint8_t *triangles = file + offset + surface.ofsTriangles;
    // RB_TessMD3 adds the batch base to each index without testing it again, so a bad index has to
    // be caught here. With no vertices, any triangle at all is refused.
    for (int i = 0; i < surface.numTriangles * 3; i++) {
        int32_t index;
        std::memcpy(&index, triangles + 4 * i, sizeof index);
        if (index < 0 || index >= surface.numVerts)
            return Refuse(name, "triangle index");
    }
    return true;
}

// Needs at least a whole header in the buffer, which R_LoadMD3 tests first. It only reads the
// file; the rewriting is done later, on the copy.
bool CheckMd3(const uint8_t *file, int length, const char *name) {
    Md3Header header;
    std::memcpy(&header, file, sizeof header);
    int64_t end = header.ofsEnd;
    // The file may be longer than ofsEnd, but only ofsEnd bytes are copied, so everything below is
    // measured against end and not length.
    if (end < static_cast<int64_t>(sizeof header) || end > length)
        return Refuse(name, "size");
    if (header.numTags < 0 || header.numSurfaces < 0)
        return Refuse(name, "count");
    if (!R_RecordsFit(header.ofsFrames, header.numFrames, sizeof(Md3Frame), end))
        return Refuse(name, "frame list");
    // Each frame has its own set of numTags tags: 3 tags over 10 frames are 30 records.
    if (!R_RecordsFit(header.ofsTags, static_cast<int64_t>(header.numTags) * header.numFrames, sizeof(Md3Tag), end))
        return Refuse(name, "tag list");
    // Tags are a written range because loading terminates their names; the header and frames are
    // only read.
    std::vector<ModelRegion> regions = {
        {0, sizeof header, false},
        {header.ofsFrames, header.ofsFrames + header.numFrames * static_cast<int64_t>(sizeof(Md3Frame)), false},
        {header.ofsTags, header.ofsTags + static_cast<int64_t>(header.numTags) * header.numFrames * 112, true},
    };
    int64_t offset = header.ofsSurfaces;
    for (int i = 0; i < header.numSurfaces; i++) {
        // Has to pass before CheckSurface copies the surface record out of the file. It also stops
        // a huge surface count, since the offset soon runs past end.
        if (!R_RecordsFit(offset, 1, sizeof(Md3Surface), end))
            return Refuse(name, "surface offset");
        if (!CheckSurface(file, offset, end, header.numFrames, name, regions))
            return false;
        int32_t surfaceEnd;
        std::memcpy(&surfaceEnd, file + offset + offsetof(Md3Surface, ofsEnd), sizeof surfaceEnd);
        offset += surfaceEnd;
    }
    // Comes last because it compares the ranges of all surfaces with one another and with the
    // header's lists.
    if (!R_ModelRegionsDisjoint(regions))
        return Refuse(name, "layout (overlapping records)");
    return true;
}

// Null, the default shader and a shader marked defaulted all become 0, the handle that stands for
// the default shader.
int ShaderIndexOf(const RenderShader *shader) {
    return !shader || shader == trShaders.defaultShader || shader->defaulted ? 0 : shader->index;
}

// Lower case, and a trailing "_N" cut (torso_1 is torso); names under two characters stay.
void TidySurfaceName(char *name, int size) {
    // Terminated first: the loop and strlen below would otherwise run past a name that fills its
    // field.
    name[size - 1] = 0;
    for (char *c = name; *c; c++)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    size_t length = std::strlen(name);
    // Whatever single character follows the underscore is cut, digit or not: "arm_l" becomes
    // "arm", while "arm_10" stays whole.
    if (length >= 2 && name[length - 2] == '_')
        name[length - 2] = 0;
}

const RefEntity &EntityOf(const SceneEntity *entity) { return *reinterpret_cast<const RefEntity *>(entity->refEntity); }

// The two frames an entity asks for, as the drawing takes them: modulo the count with the flag,
// both 0 when either is out of range (negative included).
bool EntityFrames(const RefEntity &e, int count, int *frame, int *oldFrame) {
    int a = e.frame, b = e.oldFrame;
    // The second modulo handles negative frames: with 10 frames, -1 gives -1, then 9. The count is
    // tested first to avoid dividing by zero.
    if ((e.renderfx & RFX_FRAME_MODULO) && count > 0) {
        a = ((a % count) + count) % count;
        b = ((b % count) + count) % count;
    }
    // One bad frame resets both, so a valid frame is never blended with a substituted one.
    bool valid = a >= 0 && a < count && b >= 0 && b < count;
    *frame = valid ? a : 0;
    *oldFrame = valid ? b : 0;
    return valid;
}

// Tries the frames' spheres first and falls back to the box. Both frame numbers must already be in
// range for this level, as they index its frame list directly.
int CullModel(const Md3Header *md3, const RefEntity &e, int frameNum, int oldFrameNum) {
    const Md3Frame *frames = Md3Frames(md3);
    const Md3Frame &frame = frames[frameNum], &oldFrame = frames[oldFrameNum];
    // The stored radius is only usable when the axes are normalized; scaled entities go straight
    // to the box test.
    if (!e.nonNormalizedAxes) {
        int cull = R_CullLocalSphere(frame.localOrigin, frame.radius);
        int oldCull = frameNum == oldFrameNum ? cull : R_CullLocalSphere(oldFrame.localOrigin, oldFrame.radius);
        // The spheres decide only when both frames agree on fully outside or fully inside; a
        // clipped or mixed answer goes on to the box.
        if (cull == oldCull) {
            if (cull == CULL_OUTSIDE) {
                tr.pc.sphereCullMd3Out++;
                return CULL_OUTSIDE;
            }
            if (cull == CULL_INSIDE) {
                tr.pc.sphereCullMd3In++;
                return CULL_INSIDE;
            }
        }
        tr.pc.sphereCullMd3Clip++;
    }
    // The union of both frames' boxes holds every blended vertex, since each lies between its two
    // stored positions.
    float bounds[2][3];
    for (int k = 0; k < 3; k++) {
        bounds[0][k] = std::min(frame.bounds[0][k], oldFrame.bounds[0][k]);
        bounds[1][k] = std::max(frame.bounds[1][k], oldFrame.bounds[1][k]);
    }
    int cull = R_CullLocalBounds(bounds);
    if (cull == CULL_OUTSIDE)
        tr.pc.boxCullMd3Out++;
    else if (cull == CULL_INSIDE)
        tr.pc.boxCullMd3In++;
    else
        tr.pc.boxCullMd3Clip++;
    return cull;
}

// Larger on screen means a finer level. The frame must be valid for level 0, whose bounds are used
// whatever level is chosen.
int ComputeLod(const ModelRecord *model, const RefEntity &e, int frameNum) {
    if (model->numLods < 2)
        return 0;
    const Md3Frame &frame = Md3Frames(static_cast<const Md3Header *>(model->md3[0]))[frameNum];
    float radius = Bounds_Radius(frame.bounds[0], frame.bounds[1]);
    float projected = R_ProjectRadius(radius, e.origin);
    // With 3 levels, a projected size of 0.25 and a scale of 2, the fraction is 0.5 and 1.5 rounds
    // to level 2. A projected size of 0 selects level 0 before the bias.
    float fraction = projected != 0 ? 1 - projected * std::min(r_lodscale->value, 20.0f) : 0;
    int lod = static_cast<int>(std::lround(fraction * static_cast<float>(model->numLods)));
    lod = std::clamp(lod, 0, model->numLods - 1);
    // Clamped before the bias as well as after, so the bias counts from a real level: a raw -12
    // becomes 0, and a bias of 1 then gives level 1, not 0.
    lod = std::clamp(lod + r_lodbias->integer, 0, model->numLods - 1);
    // A level missing between two loaded ones takes the next finer one.
    while (lod > 0 && !model->md3[lod])
        lod--;
    return lod;
}

// The entity's custom shader wins over its skin, and the skin over the surface's own shader list.
RenderShader *SurfaceShader(const RefEntity &e, const Md3Surface *surface) {
    if (e.customShader)
        return R_GetShaderByHandle(e.customShader);
    if (e.customSkin > 0 && e.customSkin < R_SkinCount()) {
        const SkinRecord *skin = R_SkinForHandle(e.customSkin);
        // A skin with no surfaces (its file missing, or only tag lines) counts as no skin.
        if (skin && skin->numSurfaces > 0) {
            for (int i = 0; i < skin->numSurfaces; i++) {
                // An exact comparison, so it depends on the lower-case, suffix-free form
                // TidySurfaceName gave the surface name.
                if (skin->surfaces[i] && std::strcmp(skin->surfaces[i]->name, surface->name) == 0)
                    return skin->surfaces[i]->shader ? skin->surfaces[i]->shader : trShaders.defaultShader;
            }
            // A skin that does not list this surface gives the default shader; the surface's own
            // shaders are not tried.
            return trShaders.defaultShader;
        }
    }
    if (surface->numShaders > 0) {
        const auto *shaders = ModelAt<Md3Shader>(surface, surface->ofsShaders);
        int n = surface->numShaders;
        // Wraps skinNum into the list, negatives included: with 3 shaders, 4 gives slot 1 and -1
        // gives slot 2.
        int slot = ((e.skinNum % n) + n) % n;
        return R_GetShaderByHandle(shaders[slot].shaderIndex);
    }
    return trShaders.defaultShader;
}

}  // namespace

// Unlike EntityFrames, a frame past the end becomes the last one: 12 of 10 gives 9, not 0.
int R_ClampModelFrame(int frame, int count) {
    if (count < 1 || frame < 0)
        return 0;
    return std::min(frame, count - 1);
}

// The record is not touched until every check has passed, so a refused file leaves levels loaded
// earlier as they were.
bool R_LoadMD3(ModelRecord *model, int level, const void *buffer, int length, const char *name) {
    const auto *file = static_cast<const uint8_t *>(buffer);
    if (length < static_cast<int>(sizeof(Md3Header)))
        return Refuse(name, "header");
    Md3Header header;
    std::memcpy(&header, file, sizeof header);
    if (header.version != MD3_VERSION) {
        ri.Printf(RPRINT_WARNING, "R_LoadMD3: %s has wrong version (%i should be %i)\n", name, header.version,
                  MD3_VERSION);
        return false;
    }
    // Culling and level choice read a frame's bounds unconditionally, so at least one frame must
    // exist.
    if (header.numFrames < 1) {
        ri.Printf(RPRINT_WARNING, "R_LoadMD3: %s has no frames\n", name);
        return false;
    }
    if (!CheckMd3(file, length, name))
        return false;

    model->type = MODEL_MD3;
    // Summed over the levels loaded, as this runs once per level file.
    model->dataSize += header.ofsEnd;
    // The record keeps its own copy because LoadLevel frees the file buffer on return.
    auto *copy = static_cast<Md3Header *>(ri.AllocCleared(header.ofsEnd));
    std::memcpy(copy, file, static_cast<size_t>(header.ofsEnd));
    model->md3[level] = copy;

    auto *tags = ModelAt<Md3Tag>(copy, copy->ofsTags);
    for (int i = 0; i < copy->numTags * copy->numFrames; i++)
        tags[i].name[sizeof(tags[i].name) - 1] = 0;
    auto *surface = ModelAt<Md3Surface>(copy, copy->ofsSurfaces);
    for (int i = 0; i < copy->numSurfaces; i++) {
        // This ident's address is what R_AddMD3Surfaces queues. It is the first member, so the
        // same pointer also locates the surface.
        surface->ident = SF_MD3;
        TidySurfaceName(surface->name, sizeof surface->name);
        auto *shaders = ModelAt<Md3Shader>(surface, surface->ofsShaders);
        for (int j = 0; j < surface->numShaders; j++) {
            // The name must end inside its field before it is passed on as a string.
            shaders[j].name[sizeof(shaders[j].name) - 1] = 0;
            shaders[j].shaderIndex = ShaderIndexOf(R_AcquireShader(shaders[j].name, -1, 1, 1, 1));
        }
        surface = ModelAt<Md3Surface>(surface, surface->ofsEnd);
    }
    return true;
}

void R_AddMD3Surfaces(SceneEntity *entity, ModelRecord *model) {
    const RefEntity &e = EntityOf(entity);
    const auto *md3 = static_cast<const Md3Header *>(model->md3[0]);
    if (!md3)
        return;
    // A mirror-only entity outside a portal view does not queue its own surfaces, but it still
    // goes through the loop because it may cast a projected shadow.
    bool personal = (e.renderfx & RFX_MIRROR_ONLY) && !feView.isPortal;
    int frame, oldFrame;
    // Only a developer message: the entity is still drawn, with both frames set to 0.
    if (!EntityFrames(e, md3->numFrames, &frame, &oldFrame))
        ri.Printf(RPRINT_DEVELOPER, "R_AddMD3Surfaces: no such frame %d to %d for '%s'\n", e.oldFrame, e.frame,
                  model->name);

    int lod = ComputeLod(model, e, frame);
    const auto *level = static_cast<const Md3Header *>(model->md3[lod]);
    // A coarser level may hold fewer frames than level 0.
    int levelFrame = R_ClampModelFrame(frame, level->numFrames);
    int levelOldFrame = R_ClampModelFrame(oldFrame, level->numFrames);
    // Culling comes before the fog, lighting and shader work, so an entity out of view costs none
    // of it.
    if (CullModel(level, e, levelFrame, levelOldFrame) == CULL_OUTSIDE)
        return;

    const Md3Frame &lodFrame = Md3Frames(level)[levelFrame];
    float fogPoint[3];
    Vec_Add(e.origin, lodFrame.localOrigin, fogPoint);
    int fogIndex = R_PointFogIndex(fogPoint, lodFrame.radius);

    // Keeps the lighting to one computation per call, however many surfaces ask for it.
    bool lit = false;
    if (cg_shadows->integer > 1) {
        R_LightEntityFromGrid(entity);
        lit = true;
    }
    const auto *surface = ModelAt<Md3Surface>(level, level->ofsSurfaces);
    for (int i = 0; i < level->numSurfaces; i++) {
        RenderShader *shader = SurfaceShader(e, surface);
        // The queue takes a plain int pointer; the cast only drops const, and nothing here writes
        // through it.
        int *record = const_cast<int *>(&surface->ident);
        // A diffuse-lit stage reads the entity's light: compute it once.
        if (!lit && shader && shader->usesDiffuseLighting) {
            R_LightEntityFromGrid(entity);
            lit = true;
        }
        // Shadow passes queue the same surface again under a shadow shader, only for opaque
        // surfaces outside fog. Mode 2 leaves out mirror-only entities in the main view; mode 3
        // does not.
        if (fogIndex == 0 && shader && shader->sort == SS_OPAQUE) {
            int casts = (e.renderfx & RFX_SHADOW_CASTER) != 0;
            if (cg_shadows->integer == 2 && casts && !personal && (e.renderfx & RFX_STENCIL_SHADOW) &&
                !(e.renderfx & RFX_DEPTH_HACK) && trShaders.stencilShadowShader)
                R_QueueSurface(record, trShaders.stencilShadowShader, 0, 0);
            if (cg_shadows->integer == 3 && casts && (e.renderfx & RFX_PROJECTED_SHADOW) &&
                trShaders.projectionShadowShader)
                R_QueueSurface(record, trShaders.projectionShadowShader, 0, 0);
        }
        if (!personal)
            R_QueueSurface(record, shader, fogIndex, 0);
        // Every pass must reach this step, so a surface that queues nothing must not skip it with
        // a continue.
        surface = ModelAt<Md3Surface>(surface, surface->ofsEnd);
    }
}

void RB_TessMD3(const Md3Surface *surface) {
    // Registration lets a surface hold exactly a whole batch, which no batch takes.
    if (surface->numVerts >= SHADER_MAX_VERTEXES || surface->numTriangles * 3 >= SHADER_MAX_INDEXES) {
        ri.Printf(RPRINT_WARNING, "RB_TessMD3: surface '%s' does not fit a batch, skipped\n", surface->name);
        return;
    }
    // The entity comes from the back end's state, so currentEntity must already be the one this
    // surface was queued for.
    const RefEntity &e = *reinterpret_cast<const RefEntity *>(backEnd.currentEntity->refEntity);
    int frame, oldFrame;
    EntityFrames(e, surface->numFrames, &frame, &oldFrame);
    // With equal frames there is nothing to blend, and an exact 0 selects the cheaper path below.
    float backlerp = frame != oldFrame ? e.backlerp : 0.0f;

    // Must come before base is read, because making room can change the batch's counts.
    RB_CheckOverflow(surface->numVerts, surface->numTriangles * 3);
    int base = tess.numVertexes;
    const auto *triangles = ModelAt<int32_t>(surface, surface->ofsTriangles);
    uint32_t *out = tess.indexes + tess.numIndexes;
    // Indexes in the file count from the surface's first vertex: with 100 vertices already in the
    // batch, 0 1 2 becomes 100 101 102.
    for (int i = 0; i < surface->numTriangles * 3; i++)
        out[i] = static_cast<uint32_t>(triangles[i] + base);
    tess.numIndexes += surface->numTriangles * 3;

    const auto *xyz = ModelAt<Md3XyzNormal>(surface, surface->ofsXyzNormals);
    // Vertices are stored frame after frame: with 50 per frame, frame 2 starts at record 100.
    const Md3XyzNormal *now = xyz + static_cast<int64_t>(frame) * surface->numVerts;
    const Md3XyzNormal *old = xyz + static_cast<int64_t>(oldFrame) * surface->numVerts;
    const float *sinTable = tr.sinTable;
    // Each angle byte spans a full circle of the sine table, and a cosine is the sine a quarter
    // table further on, wrapped by the mask. Latitude 0 with longitude 64, a quarter circle, gives
    // (1, 0, 0).
    auto decodeNormal = [sinTable](int16_t packed, float n[3]) {
        // The mask removes the sign bits that shifting a negative value brings in: 0x8000 shifts
        // to -128 and is masked to 128.
        int lat = ((packed >> 8) & 0xff) * (FUNCTABLE_SIZE / 256);
        int lng = (packed & 0xff) * (FUNCTABLE_SIZE / 256);
        float sinLng = sinTable[lng & (FUNCTABLE_SIZE - 1)];
        n[0] = sinTable[(lat + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)] * sinLng;
        n[1] = sinTable[lat & (FUNCTABLE_SIZE - 1)] * sinLng;
        n[2] = sinTable[(lng + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)];
    };
    // Blend weight and fixed-point scale in one factor: at backlerp 0.25, a raw 640 now and 320
    // before give 7.5 + 1.25 = 8.75.
    const float newScale = (1 - backlerp) * MD3_XYZ_SCALE, oldScale = backlerp * MD3_XYZ_SCALE;
    for (int i = 0; i < surface->numVerts; i++) {
        int v = base + i;
        float n[3];
        decodeNormal(now[i].normal, n);
        if (backlerp == 0) {
            for (int k = 0; k < 3; k++)
                tess.xyz[v][k] = now[i].xyz[k] * MD3_XYZ_SCALE;
        } else {
            float o[3];
            decodeNormal(old[i].normal, o);
            for (int k = 0; k < 3; k++) {
                tess.xyz[v][k] = now[i].xyz[k] * newScale + old[i].xyz[k] * oldScale;
                n[k] = n[k] * (1 - backlerp) + o[k] * backlerp;
            }
            // A blend of two unit normals is shorter than one unless they are equal: halfway
            // between perpendicular ones it is about 0.71.
            Vec_Normalize(n);
        }
        for (int k = 0; k < 3; k++)
            tess.normal[v][k] = n[k];
    }
    // One set of texture coordinates serves all frames, so no frame offset is applied.
    const auto *st = ModelAt<float>(surface, surface->ofsSt);
    for (int i = 0; i < surface->numVerts; i++) {
        tess.texCoords[base + i][0][0] = st[2 * i];
        tess.texCoords[base + i][0][1] = st[2 * i + 1];
    }
    // Raised only after all vertex data is written at base.
    tess.numVertexes += surface->numVerts;
}

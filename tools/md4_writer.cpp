// MD4 layout written: header, frames (each followed by its bone matrices), then each level: its
// record, and each surface: its header, triangles, bone references and vertices with weights.
#include "tools/md4_writer.h"

#include "tools/byte_writer.h"
#include "tools/model_formats.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tools {

// Serialises an MD4 model description into one byte vector, in file order. WriteMd4 first checks
// bone counts, indices and surface sizes, because FrameRecord and the offset arithmetic use those
// values unchecked. It then appends the header, each frame with its matrices, and the levels with
// their surfaces. Offsets that follow from counts are computed before their record is written,
// while the level and file ends start as zero and are patched once the size is known. Any change
// to a record or to the write order must be matched in the offset sums.
BoneMatrix BoneTranslation(float x, float y, float z) {
    return {{{{1, 0, 0, x}}, {{0, 1, 0, y}}, {{0, 0, 1, z}}}};
}

namespace {

// Skins the first level's vertices with this frame's bones and keeps the smallest and largest
// coordinate on each axis. With no level or no vertices the box stays at the origin with radius 0.
md::Frame FrameRecord(const Md4ModelDesc &model, int frame) {
    md::Frame out{};
    float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
    bool any = false;
    if (!model.lods.empty())
        for (const Md4SurfaceDesc &surface : model.lods[0])
            for (const Md4VertexDesc &v : surface.verts) {
                // The weighted sum starts at zero, so a vertex without weights counts as a point
                // at the origin.
                float p[3] = {0, 0, 0};
                for (const Md4WeightDesc &w : v.weights) {
                    const BoneMatrix &m = model.frames[frame][w.bone];
                    // Each bone moves its own offset into model space, and the weights blend the
                    // results. Two bones translated to x 0 and x 10, each with weight 0.5 and a
                    // zero offset, give x 5. The weights are not normalised here.
                    for (int r = 0; r < 3; r++)
                        p[r] += w.weight * (m[r][0] * w.offset[0] + m[r][1] * w.offset[1] + m[r][2] * w.offset[2] + m[r][3]);
                }
                for (int k = 0; k < 3; k++) {
                    // The first vertex replaces the initial zeros; otherwise a model lying wholly
                    // away from the origin would have the origin in its box.
                    mins[k] = any ? std::min(mins[k], p[k]) : p[k];
                    maxs[k] = any ? std::max(maxs[k], p[k]) : p[k];
                }
                any = true;
            }
    md::SetFrameBounds(out, mins, maxs);
    SetName(out.name, "frame" + std::to_string(frame), "md4 frame");
    return out;
}

}  // namespace

std::vector<uint8_t> WriteMd4(const Md4ModelDesc &model) {
    if (model.frames.empty())
        Refuse("md4 \"%s\": no frames", model.name.c_str());
    // FrameRecord indexes a frame's matrices by bone number, and ofsLODs assumes the same matrix
    // count in every frame.
    for (const auto &frame : model.frames)
        if (frame.size() != static_cast<size_t>(model.numBones))
            Refuse("md4 \"%s\": every frame needs %d bones", model.name.c_str(), model.numBones);
    for (const auto &lod : model.lods)
        for (const Md4SurfaceDesc &s : lod) {
            for (const auto &t : s.triangles)
                for (int i : t)
                    if (i < 0 || static_cast<size_t>(i) >= s.verts.size())
                        Refuse("md4 surface \"%s\": triangle index %d outside %zu vertices", s.name.c_str(), i,
                               s.verts.size());
            for (const Md4VertexDesc &v : s.verts)
                for (const Md4WeightDesc &w : v.weights)
                    if (w.bone < 0 || w.bone >= model.numBones)
                        Refuse("md4 surface \"%s\": bone %d outside %d bones", s.name.c_str(), w.bone, model.numBones);
            // The limits themselves are allowed: 1000 vertices pass and 1001 are refused.
            if (s.verts.size() > md::MAX_SURFACE_VERTS || s.triangles.size() > md::MAX_SURFACE_TRIANGLES)
                Refuse("md4 surface \"%s\": over the surface limits", s.name.c_str());
        }

    ByteWriter out;
    md::Md4Header header{};
    header.ident = md::MD4_IDENT;
    header.version = md::MD4_VERSION;
    SetName(header.name, model.name, "md4");
    header.numFrames = static_cast<int32_t>(model.frames.size());
    header.numBones = model.numBones;
    header.ofsFrames = sizeof(md::Md4Header);
    header.numLODs = static_cast<int32_t>(model.lods.size());
    // A matrix takes 48 bytes, 12 floats of 4 bytes. Two frames of three bones put the levels at
    // 96 + 2 * (56 + 144) = 496.
    header.ofsLODs = header.ofsFrames + header.numFrames * (static_cast<int32_t>(sizeof(md::Frame)) + 48 * model.numBones);
    out.Record(header);
    for (size_t f = 0; f < model.frames.size(); f++) {
        out.Record(FrameRecord(model, static_cast<int>(f)));
        for (const BoneMatrix &m : model.frames[f])
            for (const auto &row : m)
                for (float value : row)
                    out.F32(value);
    }
    for (const auto &lod : model.lods) {
        size_t lodStart = out.Size();
        // The level's surfaces start right after its record; the end offset is 0 until all its
        // surfaces are written.
        out.Record(md::Md4Lod{static_cast<int32_t>(lod.size()), static_cast<int32_t>(sizeof(md::Md4Lod)), 0});
        for (const Md4SurfaceDesc &s : lod) {
            size_t start = out.Size();
            // A set lists a bone once however many weights use it, and in ascending order, so
            // equal input gives equal bytes.
            std::set<int> bones;
            int32_t vertexBytes = 0;
            for (const Md4VertexDesc &v : s.verts) {
                // Vertices vary in length: 36 bytes plus 20 per weight, so 76 with two weights.
                // The sum must be known before the surface record goes out.
                vertexBytes += static_cast<int32_t>(sizeof(md::Md4Vertex) + sizeof(md::Md4Weight) * v.weights.size());
                for (const Md4WeightDesc &w : v.weights)
                    bones.insert(w.bone);
            }
            md::Md4Surface record{};
            record.ident = md::MD4_IDENT;
            SetName(record.name, s.name, "md4 surface");
            SetName(record.shader, s.shader, "md4 shader");
            // Negative, since it leads from the surface's start back to the file header at offset
            // 0.
            record.ofsHeader = -static_cast<int32_t>(start);
            record.numVerts = static_cast<int32_t>(s.verts.size());
            record.numTriangles = static_cast<int32_t>(s.triangles.size());
            record.numBoneReferences = static_cast<int32_t>(bones.size());
            record.ofsTriangles = sizeof(md::Md4Surface);
            // A triangle is three 4-byte indices and a bone reference is one. One triangle and two
            // bones give triangles at 168, references at 180 and vertices at 188.
            record.ofsBoneReferences = record.ofsTriangles + record.numTriangles * 12;
            record.ofsVerts = record.ofsBoneReferences + record.numBoneReferences * 4;
            record.ofsEnd = record.ofsVerts + vertexBytes;
            out.Record(record);
            for (const auto &t : s.triangles)
                for (int i : t)
                    out.I32(i);
            for (int bone : bones)
                out.I32(bone);
            for (const Md4VertexDesc &v : s.verts) {
                md::Md4Vertex vertex{};
                for (int k = 0; k < 3; k++)
                    vertex.normal[k] = v.normal[k];
                vertex.st[0] = v.st[0];
                vertex.st[1] = v.st[1];
                vertex.numWeights = static_cast<int32_t>(v.weights.size());
                out.Record(vertex);
                // The weight holds the model's bone number, not a position in the surface's
                // reference list.
                for (const Md4WeightDesc &w : v.weights)
                    out.Record(md::Md4Weight{w.bone, w.weight, {w.offset[0], w.offset[1], w.offset[2]}});
            }
        }
        // Counted from the level's start, so a reader adds it to the current level's position to
        // reach the next.
        out.PatchI32(lodStart + offsetof(md::Md4Lod, ofsEnd), static_cast<int32_t>(out.Size() - lodStart));
    }
    out.PatchI32(offsetof(md::Md4Header, ofsEnd), static_cast<int32_t>(out.Size()));
    return out.Take();
}

}  // namespace tools

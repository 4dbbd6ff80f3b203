// MD3 layout written: header, frames, tags (frame-major), then each surface: its header, shader
// records, triangles, texture coordinates and positions with normals (frame-major).
#include "tools/md3_writer.h"

#include "tools/byte_writer.h"
#include "tools/model_formats.h"

#include <algorithm>
#include <cmath>

namespace tools {

// Lays out a whole MD3 model in memory and returns its bytes. WriteMd3 first checks that tags,
// positions and triangle indexes agree with the frame and vertex counts, because the writing loops
// index by them without further tests. Offsets are worked out from record sizes before the data is
// written, so the order of the writes must match the order in which the offsets were added up. The
// helpers turn floats into the packed normals, 16-bit positions and frame bounds that the records
// hold.
int16_t EncodeMd3Normal(const Vec3 &n) {
    constexpr float kTurn = 256.0f / (2 * static_cast<float>(M_PI));
    // A full turn is 256 steps, and the mask wraps negative angles: -90 degrees is -64, stored as
    // 192. The normal (0, 1, 0) gives 64 for both angles, so the result is 0x4040.
    int lat = static_cast<int>(std::lround(std::atan2(n[1], n[0]) * kTurn)) & 0xff;
    // The clamp matters because rounding can leave a unit normal's z just above 1, where acos has
    // no result.
    int lng = static_cast<int>(std::lround(std::acos(std::clamp(n[2], -1.0f, 1.0f)) * kTurn)) & 0xff;
    return static_cast<int16_t>((lat << 8) | lng);
}

namespace {

int16_t StorePosition(float v, const std::string &model) {
    float scaled = std::round(v * md::MD3_XYZ_SCALE);
    // Tested after rounding and while still a float, since converting a value outside the 16-bit
    // range would not give a usable number. 32767.4 rounds to 32767 and passes.
    if (scaled < -32768 || scaled > 32767)
        Refuse("md3 \"%s\": position %g does not fit the stored range", model.c_str(), v);
    return static_cast<int16_t>(scaled);
}

// Takes the bounds over all surfaces in one frame. It reads positions[frame] directly, so WriteMd3
// must have checked the frame counts first.
md::Frame FrameRecord(const Md3ModelDesc &model, int frame) {
    md::Frame out{};
    float mins[3] = {1e30f, 1e30f, 1e30f}, maxs[3] = {-1e30f, -1e30f, -1e30f};
    bool any = false;
    for (const Md3SurfaceDesc &surface : model.surfaces)
        for (const Vec3 &p : surface.positions[frame]) {
            any = true;
            for (int k = 0; k < 3; k++) {
                mins[k] = std::min(mins[k], p[k]);
                maxs[k] = std::max(maxs[k], p[k]);
            }
        }
    // With no vertices at all the bounds would still hold their inverted start values, so they
    // become a box of zero size at the origin.
    if (!any)
        std::fill(mins, mins + 3, 0.0f), std::fill(maxs, maxs + 3, 0.0f);
    md::SetFrameBounds(out, mins, maxs);
    SetName(out.name, "frame" + std::to_string(frame), "md3 frame");
    return out;
}

}  // namespace

std::vector<uint8_t> WriteMd3(const Md3ModelDesc &model) {
    if (model.numFrames < 1)
        Refuse("md3 \"%s\": no frames", model.name.c_str());
    // The first frame sets the tag count that the others are compared with. An empty list is
    // allowed and means a model without tags.
    size_t numTags = model.tags.empty() ? 0 : model.tags[0].size();
    if (!model.tags.empty() && model.tags.size() != static_cast<size_t>(model.numFrames))
        Refuse("md3 \"%s\": tags are given for %zu frames, not %d", model.name.c_str(), model.tags.size(),
               model.numFrames);
    for (const auto &frameTags : model.tags)
        if (frameTags.size() != numTags)
            Refuse("md3 \"%s\": every frame needs the same tags", model.name.c_str());
    for (const Md3SurfaceDesc &s : model.surfaces) {
        // The texture coordinates define how many vertices a surface has; positions and triangle
        // indexes are measured against that number.
        size_t verts = s.st.size();
        if (s.positions.size() != static_cast<size_t>(model.numFrames))
            Refuse("md3 surface \"%s\": positions for %zu frames, not %d", s.name.c_str(), s.positions.size(),
                   model.numFrames);
        for (const auto &frame : s.positions)
            if (frame.size() != verts)
                Refuse("md3 surface \"%s\": every frame needs one position per vertex", s.name.c_str());
        if (!s.normals.empty() && s.normals.size() != s.positions.size())
            Refuse("md3 surface \"%s\": normals for %zu frames", s.name.c_str(), s.normals.size());
        for (const auto &t : s.triangles)
            for (int i : t)
                if (i < 0 || static_cast<size_t>(i) >= verts)
                    Refuse("md3 surface \"%s\": triangle index %d outside %zu vertices", s.name.c_str(), i, verts);
        if (verts > md::MAX_SURFACE_VERTS || s.triangles.size() > md::MAX_SURFACE_TRIANGLES)
            Refuse("md3 surface \"%s\": over the surface limits", s.name.c_str());
    }

    ByteWriter out;
    md::Md3Header header{};
    header.ident = md::MD3_IDENT;
    header.version = md::MD3_VERSION;
    SetName(header.name, model.name, "md3");
    header.numFrames = model.numFrames;
    header.numTags = static_cast<int32_t>(numTags);
    header.numSurfaces = static_cast<int32_t>(model.surfaces.size());
    header.ofsFrames = sizeof(md::Md3Header);
    header.ofsTags = header.ofsFrames + model.numFrames * static_cast<int32_t>(sizeof(md::Frame));
    // Tags are stored once per frame, so 2 frames with 3 tags put 6 records between ofsTags and
    // ofsSurfaces.
    header.ofsSurfaces = header.ofsTags + model.numFrames * header.numTags * static_cast<int32_t>(sizeof(md::Md3Tag));
    // The header goes out with its end offset still 0, as the total size is known only after the
    // last surface.
    out.Record(header);
    for (int f = 0; f < model.numFrames; f++)
        out.Record(FrameRecord(model, f));
    // All tags of frame 0 come first, then those of frame 1, so tag t of frame f is record f *
    // numTags + t.
    for (const auto &frameTags : model.tags)
        for (const Md3TagDesc &tag : frameTags) {
            md::Md3Tag record{};
            SetName(record.name, tag.name, "md3 tag");
            for (int k = 0; k < 3; k++) {
                record.origin[k] = tag.origin[k];
                for (int j = 0; j < 3; j++)
                    record.axis[k][j] = tag.axis[k][j];
            }
            out.Record(record);
        }
    for (const Md3SurfaceDesc &s : model.surfaces) {
        // Offsets within a surface count from its own header, not from the start of the file, so
        // the start is kept for the size check below.
        size_t start = out.Size();
        int32_t verts = static_cast<int32_t>(s.st.size());
        md::Md3Surface record{};
        record.ident = md::MD3_IDENT;
        SetName(record.name, s.name, "md3 surface");
        record.numFrames = model.numFrames;
        record.numShaders = static_cast<int32_t>(s.shaders.size());
        record.numVerts = verts;
        record.numTriangles = static_cast<int32_t>(s.triangles.size());
        record.ofsShaders = sizeof(md::Md3Surface);
        record.ofsTriangles = record.ofsShaders + record.numShaders * static_cast<int32_t>(sizeof(md::Md3Shader));
        // A triangle takes 12 bytes, three 32-bit indexes, and a texture coordinate pair 8, two
        // floats. Two triangles on four vertices therefore fill 24 and 32 bytes.
        record.ofsSt = record.ofsTriangles + record.numTriangles * 12;
        record.ofsXyzNormals = record.ofsSt + verts * 8;
        record.ofsEnd = record.ofsXyzNormals + verts * model.numFrames * static_cast<int32_t>(sizeof(md::Md3XyzNormal));
        out.Record(record);
        for (const std::string &shader : s.shaders) {
            md::Md3Shader entry{};
            SetName(entry.name, shader, "md3 shader");
            out.Record(entry);
        }
        for (const auto &t : s.triangles)
            for (int i : t)
                out.I32(i);
        for (const auto &st : s.st) {
            out.F32(st[0]);
            out.F32(st[1]);
        }
        // Vertex v of frame f ends up as entry f * verts + v, which is why the block's size is
        // verts times numFrames.
        for (int f = 0; f < model.numFrames; f++)
            for (int v = 0; v < verts; v++) {
                md::Md3XyzNormal entry{};
                for (int k = 0; k < 3; k++)
                    entry.xyz[k] = StorePosition(s.positions[f][v][k], model.name);
                // A surface given without normals uses straight up, (0, 0, 1), which encodes to 0.
                entry.normal = EncodeMd3Normal(s.normals.empty() ? Vec3{0, 0, 1} : s.normals[f][v]);
                out.Record(entry);
            }
        // Compares the bytes written with the offsets computed beforehand, so a change to one of
        // the loops without the matching offset is caught here.
        if (out.Size() - start != static_cast<size_t>(record.ofsEnd))
            Refuse("md3 surface \"%s\": layout size mismatch", s.name.c_str());
    }
    // Fills in the end offset left open above, now that every surface has been written.
    out.PatchI32(offsetof(md::Md3Header, ofsEnd), static_cast<int32_t>(out.Size()));
    return out.Take();
}

}  // namespace tools

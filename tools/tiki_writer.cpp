// The TIKI binary writers, field by field from the file layouts.
#include "tools/tiki_writer.h"

#include <algorithm>
#include <cmath>

#include "tools/byte_writer.h"
#include "tools/tool_error.h"

namespace tools {

namespace {

// Gives each vertex the lower-numbered vertex it merges into when detail is reduced. With no map
// given, each one collapses to its predecessor: 4 vertices yield 0, 0, 1, 2. A given map is
// returned unchanged once it passes the checks.
std::vector<int> CollapseMap(const std::vector<int> &given, size_t numVerts, const std::string &surface) {
    if (given.empty()) {
        std::vector<int> c(numVerts);
        for (size_t i = 0; i < numVerts; ++i) c[i] = i == 0 ? 0 : static_cast<int>(i) - 1;
        return c;
    }
    if (given.size() != numVerts)
        Refuse("surface \"%s\" has %zu collapse entries for %zu vertices", surface.c_str(), given.size(), numVerts);
    // Vertex 0 must map to itself and each other vertex to a strictly lower one, so following the
    // map goes down and ends at 0 without looping. The map 0, 0, 0, 1 passes; 0, 1 is refused
    // because vertex 1 maps to itself.
    for (size_t i = 0; i < numVerts; ++i)
        if (given[i] < 0 || (i > 0 && given[i] >= static_cast<int>(i)) || (i == 0 && given[i] != 0))
            Refuse("surface \"%s\": vertex %zu collapses to %d, not to a lower vertex", surface.c_str(), i, given[i]);
    return given;
}

// A value of 0 stands for "not set" and becomes the full vertex count, which asks for no
// reduction. Other values must lie in 1..numVerts.
int MinLod(int given, size_t numVerts, const std::string &surface) {
    if (given == 0) return static_cast<int>(numVerts);
    if (given < 1 || given > static_cast<int>(numVerts))
        Refuse("surface \"%s\": minLod %d is outside 1..%zu", surface.c_str(), given, numVerts);
    return given;
}

// Both model writers run this before CollapseMap and MinLod, which can then count on at least one
// vertex. Each triangle corner is checked against this surface's own vertices, not those of the
// whole model.
void CheckMesh(const std::string &surface, size_t numVerts, const std::vector<Triangle> &tris) {
    if (numVerts == 0 || tris.empty()) Refuse("surface \"%s\" has no vertices or no triangles", surface.c_str());
    if (numVerts > static_cast<size_t>(tiki::MAX_SURFACE_VERTS))
        Refuse("surface \"%s\" has %zu vertices, more than %d", surface.c_str(), numVerts, tiki::MAX_SURFACE_VERTS);
    if (tris.size() > static_cast<size_t>(tiki::MAX_SURFACE_TRIANGLES))
        Refuse("surface \"%s\" has %zu triangles, more than %d", surface.c_str(), tris.size(), tiki::MAX_SURFACE_TRIANGLES);
    for (const Triangle &t : tris)
        for (int v : t)
            if (v < 0 || v >= static_cast<int>(numVerts))
                Refuse("surface \"%s\": triangle index %d is outside its %zu vertices", surface.c_str(), v, numVerts);
}

// Refuses a value that does not fit instead of clamping it, which would quietly change a pose.
// With a scale of 64, for example, 1.5 becomes 96, while 600 becomes 38400 and is refused.
// Rounding comes before the range test, so the value tested is the one stored.
int16_t Quantize(float v, float scale, const char *what, const std::string &owner) {
    float q = std::round(v * scale);
    if (q < -32768 || q > 32767) Refuse("%s of \"%s\" (%g) does not fit 16 bits", what, owner.c_str(), v);
    return static_cast<int16_t>(q);
}

}  // namespace

// Packs a direction into two bytes: the angle around z in the high byte and the angle down from +z
// in the low one, both in 256ths of a full turn. +x gives 0x0040, +y gives 0x4040 and +z gives 0.
// The input need not be of unit length, and a zero vector is taken as +z.
uint16_t EncodeNormal(const Vec3 &n) {
    const float turn = 2 * 3.14159265f;
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    Vec3 u = len > 0 ? Vec3{n[0] / len, n[1] / len, n[2] / len} : Vec3{0, 0, 1};
    float azimuth = std::atan2(u[1], u[0]);
    // atan2 returns -pi..pi; adding a turn brings the negative half into 0..2 pi before scaling.
    if (azimuth < 0) azimuth += turn;
    // Rounding in the division can leave a component slightly above 1, for which acos would return
    // NaN.
    float polar = std::acos(std::clamp(u[2], -1.0f, 1.0f));
    // An azimuth just short of a full turn can round to 256, and the mask brings it back to 0, the
    // same direction. The polar angle ends at half a turn, so its byte goes no higher than 128.
    int hi = static_cast<int>(std::lround(azimuth / turn * 256)) & 255;
    int lo = static_cast<int>(std::lround(polar / turn * 256)) & 255;
    return static_cast<uint16_t>(hi << 8 | lo);
}

// Animation poses are stored by bone index without names, so a count that differs from the
// skeleton's would leave bones without a pose or poses without a bone.
void CheckSkeletalSet(const SklModel &skeleton, const std::vector<const SkanAnimation *> &anims) {
    for (const SkanAnimation *a : anims)
        if (a->numBones != static_cast<int>(skeleton.bones.size()))
            Refuse("animation \"%s\" moves %d bones; skeleton \"%s\" has %zu", a->name.c_str(), a->numBones,
                   skeleton.name.c_str(), skeleton.bones.size());
}

// Every animation is measured against the first, surface by surface and in order, so that index i
// means the same surface with the same number of vertices in all of them. Tags are compared by
// count. An empty list passes.
void CheckVertexSet(const std::vector<const TanModel *> &anims) {
    if (anims.empty()) return;
    const TanModel &first = *anims[0];
    for (const TanModel *a : anims) {
        if (a->surfaces.size() != first.surfaces.size() || a->tags.size() != first.tags.size())
            Refuse("vertex animation \"%s\" has %zu surfaces and %zu tags; \"%s\" has %zu and %zu", a->name.c_str(),
                   a->surfaces.size(), a->tags.size(), first.name.c_str(), first.surfaces.size(), first.tags.size());
        for (size_t i = 0; i < first.surfaces.size(); ++i) {
            const TanSurface &s = a->surfaces[i], &f = first.surfaces[i];
            // The vertex count comes from the first frame, or is 0 when a surface has no frames,
            // which avoids indexing an empty list. WriteTan checks that the count holds across the
            // other frames.
            size_t nv = s.positions.empty() ? 0 : s.positions[0].size(), fv = f.positions.empty() ? 0 : f.positions[0].size();
            if (s.name != f.name || nv != fv)
                Refuse("surface %zu of \"%s\" (\"%s\", %zu vertices) differs from \"%s\" (\"%s\", %zu vertices)", i,
                       a->name.c_str(), s.name.c_str(), nv, first.name.c_str(), f.name.c_str(), fv);
        }
    }
}

// Writes the header, then all bones, then each surface with its own header, triangles, vertices
// and collapse map. Offsets are worked out before the data they point to, so a change in what is
// written must be matched in the size sums.
std::vector<uint8_t> WriteSkl(const SklModel &m) {
    if (m.bones.empty()) Refuse("skeletal model \"%s\" has no bones", m.name.c_str());
    if (m.bones.size() > static_cast<size_t>(tiki::MAX_BONES))
        Refuse("skeletal model \"%s\" has %zu bones, more than %d", m.name.c_str(), m.bones.size(), tiki::MAX_BONES);
    if (m.surfaces.empty()) Refuse("skeletal model \"%s\" has no surfaces", m.name.c_str());
    // A root has parent -1. Since a parent's index is lower than its child's, one pass in file
    // order meets each parent before the bones that hang on it.
    for (size_t i = 0; i < m.bones.size(); ++i)
        if (m.bones[i].parent < -1 || m.bones[i].parent >= static_cast<int>(i))
            Refuse("bone %zu (\"%s\") of \"%s\" has parent %d; a parent must come before its child", i,
                   m.bones[i].name.c_str(), m.name.c_str(), m.bones[i].parent);

    ByteWriter w;
    w.I32(tiki::SKL_IDENT);
    w.I32(tiki::SKL_VERSION);
    w.Name(m.name, 64, "skeletal model");
    w.I32(static_cast<int32_t>(m.surfaces.size()));
    w.I32(static_cast<int32_t>(m.bones.size()));
    w.I32(tiki::SKL_HEADER_SIZE);  // ofsBones
    const int32_t ofsSurfaces = tiki::SKL_HEADER_SIZE + tiki::SKL_BONE_SIZE * static_cast<int32_t>(m.bones.size());
    w.I32(ofsSurfaces);
    // Remembers where the end offset sits, because the total size is known only after surfaces of
    // varying length are written.
    const size_t ofsEndAt = w.Size();
    w.I32(0);  // ofsEnd, filled below
    for (const SklBone &b : m.bones) {
        w.I32(b.parent);
        w.I32(b.flags);
        w.Name(b.name, 64, "bone");
    }
    for (const SklSurface &s : m.surfaces) {
        CheckMesh(s.name, s.verts.size(), s.triangles);
        std::vector<int> collapse = CollapseMap(s.collapse, s.verts.size(), s.name);
        // Vertices vary in size with their number of weights, so the block has to be summed one by
        // one. One vertex with a single weight and one with three take 48 bytes plus four weight
        // records.
        size_t vertBytes = 0;
        for (const SklVertex &v : s.verts) {
            if (v.weights.empty()) Refuse("surface \"%s\" has a vertex without weights", s.name.c_str());
            for (const SklWeight &wt : v.weights)
                if (wt.bone < 0 || wt.bone >= static_cast<int>(m.bones.size()))
                    Refuse("surface \"%s\": weight on bone %d of %zu", s.name.c_str(), wt.bone, m.bones.size());
            vertBytes += 24 + tiki::SKL_WEIGHT_SIZE * v.weights.size();
        }
        // These offsets count from the start of this surface, not of the file. Two triangles put
        // the vertices 24 bytes after the triangles, at 12 bytes a triangle, and ofsEnd comes out
        // as the surface's whole size, where the next one begins.
        const int32_t ofsTriangles = tiki::SKL_SURFACE_HEADER_SIZE;
        const int32_t ofsVerts = ofsTriangles + 12 * static_cast<int32_t>(s.triangles.size());
        const int32_t ofsCollapse = ofsVerts + static_cast<int32_t>(vertBytes);
        const int32_t ofsEnd = ofsCollapse + 4 * static_cast<int32_t>(s.verts.size());
        w.I32(0);  // ident, ignored
        w.Name(s.name, 64, "surface");
        w.I32(static_cast<int32_t>(s.triangles.size()));
        w.I32(static_cast<int32_t>(s.verts.size()));
        w.I32(MinLod(s.minLod, s.verts.size(), s.name));
        w.I32(ofsTriangles);
        w.I32(ofsVerts);
        w.I32(ofsCollapse);
        w.I32(ofsEnd);
        for (const Triangle &t : s.triangles)
            for (int v : t) w.I32(v);
        // Normal, texture coordinates and weight count make up the fixed 24 bytes counted above. A
        // field added here without changing that sum would shift the collapse map away from its
        // offset.
        for (const SklVertex &v : s.verts) {
            w.Vec3(v.normal.data());
            w.F32(v.st[0]);
            w.F32(v.st[1]);
            w.I32(static_cast<int32_t>(v.weights.size()));
            for (const SklWeight &wt : v.weights) {
                w.I32(wt.bone);
                w.F32(wt.weight);
                w.Vec3(wt.offset.data());
            }
        }
        for (int c : collapse) w.I32(c);
    }
    w.PatchI32(ofsEndAt, static_cast<int32_t>(w.Size()));
    return w.Take();
}

// Writes a header and then frames of equal size: bounds, radius, movement and one packed pose a
// bone. All arithmetic on whole-animation values is done first because the header precedes the
// frames.
std::vector<uint8_t> WriteSkan(const SkanAnimation &a) {
    if (a.frames.empty()) Refuse("animation \"%s\" has no frames", a.name.c_str());
    if (a.numBones < 1 || a.numBones > tiki::MAX_BONES)
        Refuse("animation \"%s\" has %d bones; 1..%d are allowed", a.name.c_str(), a.numBones, tiki::MAX_BONES);
    // Written as a negation so that a NaN is refused along with zero and negative times.
    if (!(a.frameTime > 0)) Refuse("animation \"%s\" needs a frame time above 0", a.name.c_str());
    ByteWriter w;
    w.I32(tiki::SKAN_IDENT);
    w.I32(tiki::SKAN_VERSION);
    w.Name(a.name, 64, "animation");
    w.I32(0);  // unused
    w.I32(static_cast<int32_t>(a.frames.size()));
    w.I32(a.numBones);
    // The total time counts every frame at full length: 10 frames of 0.05 give 0.5.
    w.F32(a.frameTime * static_cast<float>(a.frames.size()));
    w.F32(a.frameTime);
    // The header carries the movement of the whole animation, which is the sum of the steps stored
    // with the frames.
    Vec3 total{0, 0, 0};
    for (const SkanFrame &f : a.frames)
        for (int k = 0; k < 3; ++k) total[k] += f.delta[k];
    w.Vec3(total.data());
    w.I32(tiki::SKAN_HEADER_SIZE);  // ofsFrames
    for (size_t fi = 0; fi < a.frames.size(); ++fi) {
        const SkanFrame &f = a.frames[fi];
        // The header states a single bone count for the file, so a frame with more or fewer poses
        // would put the frames after it out of place.
        if (static_cast<int>(f.bones.size()) != a.numBones)
            Refuse("frame %zu of \"%s\" has %zu bone poses for %d bones", fi, a.name.c_str(), f.bones.size(), a.numBones);
        w.Vec3(f.mins.data());
        w.Vec3(f.maxs.data());
        w.F32(f.radius);
        w.Vec3(f.delta.data());
        for (const SkanBonePose &b : f.bones) {
            for (float q : b.quat) w.I16(Quantize(q, tiki::QUAT_SCALE, "a quaternion component", a.name));
            for (float o : b.offset) w.I16(Quantize(o, tiki::OFFSET_SCALE, "a bone offset", a.name));
            w.I16(0);
        }
    }
    return w.Take();
}

// Validates the whole model first, then computes bounds for each frame, then writes header,
// frames, tags and surfaces in that order. The later steps index by frame and vertex without
// further tests, so they depend on the checks at the top.
std::vector<uint8_t> WriteTan(const TanModel &m) {
    const int frames = m.numFrames;
    if (frames < 1) Refuse("vertex animation \"%s\" has no frames", m.name.c_str());
    if (m.surfaces.empty()) Refuse("vertex animation \"%s\" has no surfaces", m.name.c_str());
    if (m.tags.size() > static_cast<size_t>(tiki::MAX_TAN_TAGS))
        Refuse("vertex animation \"%s\" has %zu tags, more than %d", m.name.c_str(), m.tags.size(), tiki::MAX_TAN_TAGS);
    // An empty delta list is allowed and means no movement: zeros are written for each frame and
    // for the total.
    if (!m.frameDelta.empty() && m.frameDelta.size() != static_cast<size_t>(frames))
        Refuse("vertex animation \"%s\" lists %zu frame deltas for %d frames", m.name.c_str(), m.frameDelta.size(), frames);
    for (const TanTag &t : m.tags)
        if (t.frames.size() != static_cast<size_t>(frames))
            Refuse("tag \"%s\" of \"%s\" has %zu frames for %d", t.name.c_str(), m.name.c_str(), t.frames.size(), frames);
    for (const TanSurface &s : m.surfaces) {
        if (s.positions.size() != static_cast<size_t>(frames))
            Refuse("surface \"%s\" has positions for %zu frames of %d", s.name.c_str(), s.positions.size(), frames);
        // Index 0 exists because there is at least one frame and the list has just been found to
        // hold one entry for each.
        const size_t nv = s.positions[0].size();
        CheckMesh(s.name, nv, s.triangles);
        if (s.st.size() != nv) Refuse("surface \"%s\" has %zu texture coordinates for %zu vertices", s.name.c_str(), s.st.size(), nv);
        for (const auto &p : s.positions)
            if (p.size() != nv) Refuse("surface \"%s\" changes its vertex count between frames", s.name.c_str());
        // Normals may be left out altogether, but when present they must match the positions in
        // both frames and vertices, since the two are read side by side below.
        if (!s.normals.empty() && s.normals.size() != static_cast<size_t>(frames))
            Refuse("surface \"%s\" has normals for %zu frames of %d", s.name.c_str(), s.normals.size(), frames);
        for (const auto &n : s.normals)
            if (n.size() != nv) Refuse("surface \"%s\" has a frame of %zu normals for %zu vertices", s.name.c_str(), n.size(), nv);
    }

    // Per-frame bounds, and the scale and offset the int16 positions are stored with.
    struct FrameInfo {
        Vec3 mins, maxs, scale, offset;
    };
    std::vector<FrameInfo> info(frames);
    for (int f = 0; f < frames; ++f) {
        // The bounds span all surfaces together, so these share one scale and offset within a
        // frame. CheckMesh has ensured vertices in each surface, which replace the starting
        // extremes.
        Vec3 mins{1e30f, 1e30f, 1e30f}, maxs{-1e30f, -1e30f, -1e30f};
        for (const TanSurface &s : m.surfaces)
            for (const Vec3 &p : s.positions[f])
                for (int k = 0; k < 3; ++k) {
                    mins[k] = std::min(mins[k], p[k]);
                    maxs[k] = std::max(maxs[k], p[k]);
                }
        info[f].mins = mins;
        info[f].maxs = maxs;
        for (int k = 0; k < 3; ++k) {
            // The box centre maps to 0 and its faces to plus and minus 32767. For x from -10 to 30
            // the offset is 10 and the scale 20 / 32767, so 30 is stored as 32767 and -10 as
            // -32767.
            info[f].offset[k] = (mins[k] + maxs[k]) * 0.5f;
            float half = (maxs[k] - mins[k]) * 0.5f;
            // On an axis with no extent the division would yield a zero scale, and storing
            // positions divides by it. With the fallback each vertex on that axis is stored as 0
            // and read back as the offset itself.
            info[f].scale[k] = half > 0 ? half / 32767.0f : 1.0f / 64;
        }
    }

    ByteWriter w;
    w.I32(tiki::TAN_IDENT);
    w.I32(tiki::TAN_VERSION);
    w.Name(m.name, 64, "vertex animation");
    w.I32(frames);
    w.I32(static_cast<int32_t>(m.tags.size()));
    w.I32(static_cast<int32_t>(m.surfaces.size()));
    w.F32(m.frameTime * static_cast<float>(frames));
    Vec3 total{0, 0, 0};
    for (const Vec3 &d : m.frameDelta)
        for (int k = 0; k < 3; ++k) total[k] += d[k];
    w.Vec3(total.data());
    const int32_t ofsFrames = tiki::TAN_HEADER_SIZE;
    // A tag block is its 64-byte name followed by one record for each frame, so all blocks have
    // the same length and tag t starts at the first plus t blocks.
    const int32_t tagBlock = 64 + tiki::TAN_TAG_FRAME_SIZE * frames;
    const int32_t ofsTags0 = ofsFrames + tiki::TAN_FRAME_SIZE * frames;
    const int32_t ofsSurfaces = ofsTags0 + tagBlock * static_cast<int32_t>(m.tags.size());
    w.I32(ofsFrames);
    w.I32(ofsSurfaces);
    // The header holds a fixed number of tag offsets; slots past the last tag are 0. With 2 tags,
    // slot 1 is the first offset plus one block and the rest stay 0.
    for (int t = 0; t < tiki::MAX_TAN_TAGS; ++t)
        w.I32(t < static_cast<int>(m.tags.size()) ? ofsTags0 + tagBlock * t : 0);
    const size_t ofsEndAt = w.Size();
    w.I32(0);
    for (int f = 0; f < frames; ++f) {
        const FrameInfo &fi = info[f];
        w.Vec3(fi.mins.data());
        w.Vec3(fi.maxs.data());
        w.Vec3(fi.scale.data());
        w.Vec3(fi.offset.data());
        Vec3 delta = m.frameDelta.empty() ? Vec3{0, 0, 0} : m.frameDelta[f];
        w.Vec3(delta.data());
        // The radius is measured from the model's origin, not the centre of the box, as the
        // distance of the farthest of its eight corners. The three low bits of c choose min or max
        // on x, y and z. A box from (-1, -2, 0) to (3, 2, 1) gives the root of 14, about 3.74.
        float radius = 0;
        for (int c = 0; c < 8; ++c) {
            Vec3 p = {(c & 1) ? fi.maxs[0] : fi.mins[0], (c & 2) ? fi.maxs[1] : fi.mins[1], (c & 4) ? fi.maxs[2] : fi.mins[2]};
            radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        }
        w.F32(radius);
        w.F32(m.frameTime);
    }
    for (const TanTag &t : m.tags) {
        w.Name(t.name, 64, "tag");
        for (const TagFrame &tf : t.frames) {
            w.Vec3(tf.origin.data());
            for (const auto &row : tf.axis) w.Vec3(row);
        }
    }
    for (const TanSurface &s : m.surfaces) {
        const size_t nv = s.positions[0].size();
        std::vector<int> collapse = CollapseMap(s.collapse, nv, s.name);
        // As in WriteSkl, offsets are relative to the surface, but here the collapse map comes
        // before the vertex data. The sums must follow the order of the writes below.
        const int32_t ofsTriangles = tiki::TAN_SURFACE_HEADER_SIZE;
        const int32_t ofsCollapse = ofsTriangles + 12 * static_cast<int32_t>(s.triangles.size());
        const int32_t ofsSt = ofsCollapse + 4 * static_cast<int32_t>(nv);
        const int32_t ofsXyz = ofsSt + 8 * static_cast<int32_t>(nv);
        // Each vertex takes 8 bytes in every frame, three 16-bit coordinates and a packed normal,
        // so 100 vertices over 5 frames take 4000 bytes.
        const int32_t ofsEnd = ofsXyz + 8 * static_cast<int32_t>(nv) * frames;
        w.I32(0);
        w.Name(s.name, 64, "surface");
        w.I32(frames);
        w.I32(static_cast<int32_t>(nv));
        w.I32(MinLod(s.minLod, nv, s.name));
        w.I32(static_cast<int32_t>(s.triangles.size()));
        w.I32(ofsTriangles);
        w.I32(ofsCollapse);
        w.I32(ofsSt);
        w.I32(ofsXyz);
        w.I32(ofsEnd);
        for (const Triangle &t : s.triangles)
            for (int v : t) w.I32(v);
        for (int c : collapse) w.I32(c);
        for (const auto &st : s.st) {
            w.F32(st[0]);
            w.F32(st[1]);
        }
        // All vertices of one frame are written before the next frame starts, so frame f begins 8
        // * nv * f bytes into this block.
        for (int f = 0; f < frames; ++f) {
            for (size_t v = 0; v < nv; ++v) {
                const Vec3 &p = s.positions[f][v];
                for (int k = 0; k < 3; ++k) {
                    // This undoes the scale and offset written with the frame, so both must come
                    // from the same info entry. The clamp catches float rounding at the faces of
                    // the box, which could otherwise step past the 16-bit range.
                    float q = std::round((p[k] - info[f].offset[k]) / info[f].scale[k]);
                    w.I16(static_cast<int16_t>(std::clamp(q, -32768.0f, 32767.0f)));
                }
                // A surface without normals gets +z for each vertex, which encodes as 0.
                w.U16(EncodeNormal(s.normals.empty() ? Vec3{0, 0, 1} : s.normals[f][v]));
            }
        }
    }
    // The end offset counts from the start of the file, unlike the one in each surface header, and
    // can be filled in only once everything has been written.
    w.PatchI32(ofsEndAt, static_cast<int32_t>(w.Size()));
    return w.Take();
}

}  // namespace tools

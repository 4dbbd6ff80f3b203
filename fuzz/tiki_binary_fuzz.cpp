// Loads random bytes as a skeletal model (TIKI_FUZZ_KIND 0), a skeletal animation (1) or a vertex
// animation (2; the animation kinds get their ident written over the first four bytes so that
// every input reaches its loader) and, when the file is taken, reads every structure the rest
// of the system reads in place.
#include "tiki_fuzz_common.h"

namespace {

// Walks the tables in place through the same offsets the rest of the system uses, so a bad offset
// or count the loader let through shows up as a stray read here. TIKI_FUZZ_KIND picks which of the
// two walkers is called, which is why both are marked maybe_unused.
[[maybe_unused]] void WalkSkel(const sklfile_t *skel) {
    int chain[TIKI_MAX_BONES];
    for (int b = 0; b < skel->numBones; ++b) TIKI_BoneChain(skel, b, chain);
    int at = skel->ofsSurfaces;
    // Volatile, so the compiler has to perform the reads that feed it; the sum itself is never
    // used.
    volatile float sink = 0;
    for (int s = 0; s < skel->numSurfaces; ++s) {
        const auto *surf = TIKI_At<sklsurface_t>(skel, at);
        const auto *tris = TIKI_At<int32_t>(surf, surf->ofsTriangles);
        for (int t = 0; t < surf->numTriangles * 3; ++t) sink = sink + float(tris[t]);
        const auto *collapse = TIKI_At<int32_t>(surf, surf->ofsCollapse);
        int v = surf->ofsVerts;
        for (int i = 0; i < surf->numVerts; ++i) {
            sink = sink + float(collapse[i]);
            const auto *vert = TIKI_At<sklvertex_t>(surf, v);
            const auto *w = reinterpret_cast<const sklweight_t *>(vert + 1);
            for (int k = 0; k < vert->numWeights; ++k) sink = sink + TIKI_SkelBone(skel, w[k].bone)->name[0];
            // Vertices vary in size: 24 bytes plus 20 for each weight, so one with 2 weights moves
            // v on by 64. They can't be indexed like an array.
            v += 24 + 20 * vert->numWeights;
        }
        // ofsEnd counts from the start of its own surface, not of the file, so it is added to the
        // running offset.
        at += surf->ofsEnd;
    }
}

[[maybe_unused]] void WalkAnim(const void *file) {
    volatile float sink = 0;
    if (TIKI_IsSkan(file)) {
        const auto *skan = static_cast<const skanfile_t *>(file);
        for (int f = 0; f < skan->numFrames; ++f) {
            const skanbone_t *bones = TIKI_SkanFrameBones(TIKI_SkanFrame(skan, f));
            for (int b = 0; b < skan->numBones; ++b) sink = sink + bones[b].quat[3];
        }
        // The two animation layouts share this handle type but not their structure; the tag and
        // surface walk below is only for the other one.
        return;
    }
    const auto *tan = static_cast<const tanfile_t *>(file);
    for (int t = 0; t < tan->numTags; ++t)
        for (int f = 0; f < tan->numFrames; ++f) sink = sink + TIKI_TanTag(tan, t, f)->origin[0] + TIKI_TanTagName(tan, t)[0];
    int at = tan->ofsSurfaces;
    for (int s = 0; s < tan->numSurfaces; ++s) {
        const auto *surf = TIKI_At<tansurface_t>(tan, at);
        const auto *xyz = TIKI_At<int16_t>(surf, surf->ofsXyzNormals);
        // Four 16-bit values per vertex per frame, with the frames back to back: 3 vertices over 2
        // frames make 24 values.
        for (int i = 0; i < surf->numVerts * tan->numFrames * 4; ++i) sink = sink + xyz[i];
        const auto *tris = TIKI_At<int32_t>(surf, surf->ofsTriangles);
        for (int t = 0; t < surf->numTriangles * 3; ++t) sink = sink + float(tris[t]);
        at += surf->ofsEnd;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tiki_fuzz::Start();
    std::string bytes(reinterpret_cast<const char *>(data), size);
#if TIKI_FUZZ_KIND == 1
    // Inputs under four bytes stay as they are, since the copy would run past their end.
    if (bytes.size() >= 4) std::memcpy(bytes.data(), "SKAN", 4);
#elif TIKI_FUZZ_KIND == 2
    if (bytes.size() >= 4) std::memcpy(bytes.data(), "TAN ", 4);
#endif
    tiki_fuzz::WriteFile("fuzz/input.bin", bytes.data(), bytes.size());
#if TIKI_FUZZ_KIND == 0
    int h = TIKI_RegisterSkel("fuzz/input.bin");
    // A negative handle means the file was refused, so there is nothing to walk or free.
    if (h >= 0) {
        WalkSkel(TIKI_GetSkel(h));
        TIKI_FreeSkel(h);
    }
#else
    int h = TIKI_RegisterAnim("fuzz/input.bin");
    if (h >= 0) {
        WalkAnim(TIKI_GetAnim(h));
        TIKI_FreeAnim(h);
    }
#endif
    return 0;
}

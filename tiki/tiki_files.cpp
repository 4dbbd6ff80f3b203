// The binary files of the TIKI system: skeletal models, skeletal and vertex animations, their
// two caches, and the error report of the whole subsystem.
//
// A file is read in one read into one ZONE_TIKI block and used in place. Before a slot takes a
// file, the file is checked against its own size: every offset and count must stay inside it,
// triangle, collapse and weight indices must name existing vertices and bones, bone parents
// must come before their bones and vertex animations carry at most 16 tags. A file that fails
// is reported and freed; its slot stays free.
#include "tiki/tiki_local.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_sys.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// [SECTION] errors and the seam

namespace {

// The default seam targets are thin wrappers that look up their destination at the moment of the
// call, so replacing a pointer in sysSeam or clientSeam later also changes what the TIKI code
// reaches.
void DefaultErrorBox(const char *text) { Com_Print("TIKI_Error.: %s", text); }
int DefaultClock() { return sysSeam.ClockMsec(); }
void DefaultUpdateScreen() { clientSeam.UpdateScreen(); }

constexpr TikiSeam kTikiSeamDefaults = {
    .ErrorBox = DefaultErrorBox,
    .ClockMsec = DefaultClock,
    .UpdateScreen = DefaultUpdateScreen,
};

}  // namespace

// Initialised from a constexpr value, so the pointers are already set before any dynamic
// initialiser in the program runs.
TikiSeam tikiSeam = kTikiSeamDefaults;

// Puts all three pointers back at once, whichever of them had been replaced.
void TikiSeam_Reset() { tikiSeam = kTikiSeamDefaults; }

// Formats into a fixed 1024 byte buffer; longer text is cut by vsnprintf but stays terminated. It
// only reports and returns, so each caller has to fail on its own.
void TIKI_Error(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A developer value of 2 or more sends the text to the replaceable error box; 0 or 1 sends it
    // to the developer print.
    if (Cvar_FloatValue("developer") >= 2) {
        tikiSeam.ErrorBox(text);
    } else {
        // The text goes through "%s" because it may hold a file name with a percent sign, which
        // must not be read as a format again.
        Com_DevPrint("%s", text);
    }
}

// [SECTION] caches

namespace {

// Static storage starts zeroed, so every slot begins with null data, which is the mark of a free
// slot in all the code below. A handle is simply an index into one of these arrays.
tikicacheslot_t skelSlots[TIKI_MAX_SKELS];
tikicacheslot_t animSlots[TIKI_MAX_ANIMFILES];

}  // namespace

// A highest index of -1 means no slot was ever used: even handle 0 then fails the range check, and
// the search loop does not run.
TikiFileCache tikiSkelCache = {skelSlots, TIKI_MAX_SKELS, 0, -1};
TikiFileCache tikiAnimCache = {animSlots, TIKI_MAX_ANIMFILES, 0, -1};

namespace {

// Lets one set of cache routines serve both caches while messages still name the public routine
// that was called.
struct CacheNames {
    const char *registerName;  // routine names in messages
    const char *getName;
    const char *freeName;
    const char *cacheWord;  // "skel" or "anim"
};
const CacheNames kSkelNames = {"TIKI_RegisterSkel", "TIKI_GetSkel", "TIKI_FreeSkel", "skel"};
const CacheNames kAnimNames = {"TIKI_RegisterAnim", "TIKI_GetAnim", "TIKI_FreeAnim", "anim"};

// Returns the handle of a file already loaded under this name, ignoring case, or loads it into the
// lowest free slot; -1 means failure. The reference count is not raised here, so a holder must add
// its own reference after registering.
int RegisterIn(TikiFileCache &cache, const CacheNames &names, const char *name, bool (*load)(const char *, int)) {
    // A slot keeps 95 characters of its name: a longer name would never be found again and would
    // take a new slot at every registration.
    if (std::strlen(name) >= size_t(TIKI_CACHE_NAME)) {
        TIKI_Error("%s: name %s is longer than %i characters\n", names.registerName, name, TIKI_CACHE_NAME - 1);
        return -1;
    }
    // Counts occupied slots passed so far, so the search can stop early. With two files in slots 0
    // and 5 it ends after slot 5, even if highest is 40.
    int seen = 0;
    for (int i = 0; i <= cache.highest && seen < cache.numLoaded; ++i) {
        // This test must come before the name comparison: a freed slot keeps its old name and
        // would otherwise be returned as if still loaded.
        if (!cache.slots[i].data) continue;
        ++seen;
        if (K_strcasecmp(cache.slots[i].name, name) == 0) return i;
    }
    int slot = -1;
    for (int i = 0; i < cache.capacity; ++i) {
        if (!cache.slots[i].data) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        TIKI_Error("%s: No free spots open in %s cache for %s\n", names.registerName, names.cacheWord, name);
        return -1;
    }
    cache.slots[slot].refCount = 0;
    // Raised before the load and not lowered if it fails. The slot is then in range but has null
    // data, a state the lookups handle, and a later registration can take it.
    if (slot > cache.highest) cache.highest = slot;
    // The load callback has to clear the slot, fill it and count it through StoreIn; on failure
    // the slot stays without data and so stays free.
    return load(name, slot) ? slot : -1;
}

// Shared lookup for getting and freeing. It reports and returns null both for a handle outside 0
// to highest and for a slot without data, so callers only test the pointer.
tikicacheslot_t *SlotIn(TikiFileCache &cache, const char *routine, int handle) {
    if (handle < 0 || handle > cache.highest) {
        TIKI_Error("%s: handle %d out of range\n", routine, handle);
        return nullptr;
    }
    tikicacheslot_t *slot = &cache.slots[handle];
    if (!slot->data) {
        // Freeing leaves the name in place, so this message can still tell which file the stale
        // handle used to mean.
        TIKI_Error("%s: NULL pointer for %s\n", routine, slot->name);
        return nullptr;
    }
    return slot;
}

// Frees at once without looking at the reference count. Pointers handed out earlier for this
// handle dangle afterwards, and the next registration may give the same handle to another file. A
// second free of an empty slot is only reported.
void FreeIn(TikiFileCache &cache, const char *routine, int handle) {
    tikicacheslot_t *slot = SlotIn(cache, routine, handle);
    if (!slot) return;
    Z_Free(slot->data);
    slot->data = nullptr;
    slot->size = 0;
    --cache.numLoaded;
}

// Reads a whole file into a new ZONE_TIKI block; null when it cannot be read.
uint8_t *ReadWhole(const char *name, int *size) {
    FileHandle f = 0;
    int length = FS_FOpenFileRead(name, &f, false, true);
    if (length < 0 || !f) return nullptr;
    // An empty file still gets a one byte block, so the result is non-null with size 0 and the
    // loader rejects it by its header, not as unreadable.
    auto *data = static_cast<uint8_t *>(Z_TagMalloc(length > 0 ? length : 1, ZONE_TIKI));
    int got = length > 0 ? FS_Read(data, length, f) : 0;
    // Closed before the length is compared, so a short read does not leave the handle open.
    FS_CloseHandle(f);
    if (got != length) {
        Z_Free(data);
        return nullptr;
    }
    *size = length;
    return data;
}

// Passes ownership of the block to the cache. Call it last, once every check has passed: from here
// on the slot counts as loaded and FreeIn is what releases the block and lowers numLoaded.
void StoreIn(TikiFileCache &cache, int slot, uint8_t *data, int size) {
    tikicacheslot_t &s = cache.slots[slot];
    s.data = data;
    s.size = size;
    ++cache.numLoaded;
}

// Wipes the data pointer without freeing it, so the slot must already be empty; RegisterIn picks
// only such slots.
void ClearSlotFor(TikiFileCache &cache, int slot, const char *name) {
    tikicacheslot_t &s = cache.slots[slot];
    std::memset(&s, 0, sizeof s);
    K_strncpyz(s.name, name, sizeof s.name);
}

// Copying the bytes avoids alignment and aliasing trouble. The value is taken in the byte order of
// the machine, with no swap.
int32_t ReadI32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

int TIKI_RegisterSkel(const char *name) { return RegisterIn(tikiSkelCache, kSkelNames, name, TIKI_LoadSkel); }
int TIKI_RegisterAnim(const char *name) { return RegisterIn(tikiAnimCache, kAnimNames, name, TIKI_LoadAnim); }

// The pointer leads straight into the cached block, so it is good only until the skeleton is
// freed. A bad handle is reported and gives null.
const sklfile_t *TIKI_GetSkel(int handle) {
    tikicacheslot_t *slot = SlotIn(tikiSkelCache, "TIKI_GetSkel", handle);
    return slot ? static_cast<const sklfile_t *>(slot->data) : nullptr;
}

// Untyped because this cache holds both skeletal and vertex animations; the ident in the first
// four bytes tells them apart.
const void *TIKI_GetAnim(int handle) {
    tikicacheslot_t *slot = SlotIn(tikiAnimCache, "TIKI_GetAnim", handle);
    return slot ? slot->data : nullptr;
}

void TIKI_FreeSkel(int handle) { FreeIn(tikiSkelCache, "TIKI_FreeSkel", handle); }
void TIKI_FreeAnim(int handle) { FreeIn(tikiAnimCache, "TIKI_FreeAnim", handle); }

// Unlike TIKI_GetAnim this reports nothing and does not test the data, so the slot returned may be
// a free one with null data.
const tikicacheslot_t *TIKI_AnimSlot(int handle) {
    return handle >= 0 && handle <= tikiAnimCache.highest ? &tikiAnimCache.slots[handle] : nullptr;
}
const tikicacheslot_t *TIKI_SkelSlot(int handle) {
    return handle >= 0 && handle <= tikiSkelCache.highest ? &tikiSkelCache.slots[handle] : nullptr;
}

// Handles that are out of range or empty are ignored silently, so the -1 of a failed registration
// may be passed in.
void TIKI_AddAnimRef(int handle) {
    if (handle >= 0 && handle <= tikiAnimCache.highest && tikiAnimCache.slots[handle].data)
        ++tikiAnimCache.slots[handle].refCount;
}
void TIKI_AddSkelRef(int handle) {
    if (handle >= 0 && handle <= tikiSkelCache.highest && tikiSkelCache.slots[handle].data)
        ++tikiSkelCache.slots[handle].refCount;
}
// Drops one reference and frees the file when none is left: a count of 2 becomes 1 and the file
// stays, 1 becomes 0 and it goes. A file registered but never referenced goes from 0 to -1 and is
// freed too.
void TIKI_ReleaseAnimRef(int handle) {
    if (handle < 0 || handle > tikiAnimCache.highest || !tikiAnimCache.slots[handle].data) return;
    if (--tikiAnimCache.slots[handle].refCount < 1) TIKI_FreeAnim(handle);
}
void TIKI_ReleaseSkelRef(int handle) {
    if (handle < 0 || handle > tikiSkelCache.highest || !tikiSkelCache.slots[handle].data) return;
    if (--tikiSkelCache.slots[handle].refCount < 1) TIKI_FreeSkel(handle);
}

// [SECTION] validation

namespace {

// A range check on 64-bit arithmetic, so that no count or offset from the file can wrap.
bool Inside(int64_t offset, int64_t bytes, int size) { return offset >= 0 && bytes >= 0 && offset + bytes <= size; }
// The same for `count` records of `each` bytes: the product of two counts from the file can pass
// the 64-bit range, so the count is compared with what fits instead of being multiplied out.
bool InsideArray(int64_t offset, int64_t count, int64_t each, int size) {
    // Rejecting an offset past the end keeps the subtraction below from going negative.
    if (offset < 0 || count < 0 || each < 0 || offset > size) return false;
    // With size 100, offset 40 and records of 16 bytes, 60 / 16 gives 3, so a count of 3 passes
    // and 4 fails. Records of zero bytes are let through first, which also avoids dividing by
    // zero.
    return each == 0 || count <= (size - offset) / each;
}
// Structures are used in place, so their 32-bit fields need offsets that are multiples of 4 from
// the start of the block.
bool Aligned(int64_t offset) { return (offset & 3) == 0; }

// Names in the file are zero-padded fields; an unterminated one is ended in its last byte so
// that it can be printed and compared.
void TerminateName(char *name, int size) { name[size - 1] = '\0'; }

// Returns false in every case, so a check can report and fail in one return statement.
bool Bad(const char *routine, const char *name, const char *what) {
    TIKI_Error("%s: %s is damaged (%s)\n", routine, name, what);
    return false;
}

// The offset counts from the start of the file, so callers add the position of the surface first.
// A triangle is three 32-bit indices, 12 bytes; two triangles mean six indices to test. With no
// vertices, any triangle fails.
bool CheckTriangles(const char *routine, const char *name, const uint8_t *data, int size, int64_t at, int numTris,
                    int numVerts) {
    if (numTris < 0 || !Aligned(at) || !Inside(at, int64_t(numTris) * 12, size))
        return Bad(routine, name, "triangles outside the file");
    for (int64_t i = 0; i < int64_t(numTris) * 3; ++i) {
        int32_t v = ReadI32(data + at + 4 * i);
        if (v < 0 || v >= numVerts) return Bad(routine, name, "triangle index out of range");
    }
    return true;
}

// The map holds one 32-bit index for each vertex, so its length follows from numVerts. Only the
// range is tested; a vertex may map to itself.
bool CheckCollapse(const char *routine, const char *name, const uint8_t *data, int size, int64_t at, int numVerts) {
    if (!Aligned(at) || !Inside(at, int64_t(numVerts) * 4, size)) return Bad(routine, name, "collapse map outside the file");
    for (int i = 0; i < numVerts; ++i) {
        int32_t v = ReadI32(data + at + 4 * int64_t(i));
        if (v < 0 || v >= numVerts) return Bad(routine, name, "collapse index out of range");
    }
    return true;
}

}  // namespace

// Checks the file in the order it is walked, each structure before its fields are read, and writes
// terminators into the names as it goes. That is why the data is not const.
bool TIKI_ValidateSkl(const char *name, uint8_t *data, int size) {
    const char *routine = "TIKI_LoadSkel";
    if (size < int(sizeof(sklfile_t))) return Bad(routine, name, "header outside the file");
    auto *h = reinterpret_cast<sklfile_t *>(data);
    TerminateName(h->name, sizeof h->name);
    if (h->numSurfaces < 0 || h->numBones < 0) return Bad(routine, name, "negative count");
    // Leaves before bones and surfaces are checked, so a true result does not by itself allow
    // walking the surfaces; the loader has to test the bone count as well.
    if (h->numBones > TIKI_MAX_BONES) return true;  // refused by the loader with its own message
    if (!Aligned(h->ofsBones) || !Inside(h->ofsBones, int64_t(h->numBones) * 72, size))
        return Bad(routine, name, "bones outside the file");
    for (int b = 0; b < h->numBones; ++b) {
        auto *bone = reinterpret_cast<sklbone_t *>(data + h->ofsBones + 72 * int64_t(b));
        TerminateName(bone->name, sizeof bone->name);
        // Bone 0 can only have parent -1, and bone 3 can have -1, 0, 1 or 2. This rules out cycles
        // and lets a single forward pass meet each parent before its children.
        if (bone->parent < -1 || bone->parent >= b) return Bad(routine, name, "bone parent not before its bone");
    }
    int64_t at = h->ofsSurfaces;
    for (int s = 0; s < h->numSurfaces; ++s) {
        if (!Aligned(at) || !Inside(at, sizeof(sklsurface_t), size)) return Bad(routine, name, "surface outside the file");
        auto *surf = reinterpret_cast<sklsurface_t *>(data + at);
        // ofsEnd is the step to the next surface. Requiring at least a header's size makes the
        // walk move forward; the last surface is exempt because its step is not followed.
        if (s + 1 < h->numSurfaces && surf->ofsEnd < int(sizeof(sklsurface_t)))
            return Bad(routine, name, "surfaces overlap");
        TerminateName(surf->name, sizeof surf->name);
        if (surf->numVerts < 0) return Bad(routine, name, "negative vertex count");
        if (!CheckTriangles(routine, name, data, size, at + surf->ofsTriangles, surf->numTriangles, surf->numVerts))
            return false;
        if (!CheckCollapse(routine, name, data, size, at + surf->ofsCollapse, surf->numVerts)) return false;
        // Offsets inside a surface count from the start of that surface. Vertices vary in length,
        // so the end of the list is known only by stepping through it.
        int64_t v = at + surf->ofsVerts;
        // One alignment test is enough, since each step of 24 + 20 * n bytes is itself a multiple
        // of 4.
        if (!Aligned(v)) return Bad(routine, name, "vertices outside the file");
        for (int i = 0; i < surf->numVerts; ++i) {
            if (!Inside(v, sizeof(sklvertex_t), size)) return Bad(routine, name, "vertices outside the file");
            // The weight count sits at byte 20 of the vertex and the weights start at byte 24, 20
            // bytes each with the bone index first. A vertex with two weights takes 24 + 40 = 64
            // bytes.
            int32_t numWeights = ReadI32(data + v + 20);
            if (numWeights < 0 || !Inside(v + 24, int64_t(numWeights) * 20, size))
                return Bad(routine, name, "weights outside the file");
            for (int w = 0; w < numWeights; ++w) {
                int32_t bone = ReadI32(data + v + 24 + 20 * int64_t(w));
                // The weight indexes the bones of this same file, so in a file without bones any
                // weight at all is refused.
                if (bone < 0 || bone >= h->numBones) return Bad(routine, name, "weight bone out of range");
            }
            v += 24 + 20 * int64_t(numWeights);
        }
        at += surf->ofsEnd;
    }
    return true;
}

// A true result with no frames or too many bones means only that the loader must refuse the file;
// the frames have not been checked then.
bool TIKI_ValidateSkan(const char *name, uint8_t *data, int size) {
    const char *routine = "TIKI_LoadAnimSkel";
    if (size < int(sizeof(skanfile_t))) return Bad(routine, name, "header outside the file");
    auto *h = reinterpret_cast<skanfile_t *>(data);
    TerminateName(h->name, sizeof h->name);
    if (h->numFrames <= 0) return true;  // refused by the loader with its own message
    if (h->numBones < 0) return Bad(routine, name, "negative bone count");
    if (h->numBones > TIKI_MAX_BONES) return true;  // refused by the loader with its own message
    // A frame is 40 fixed bytes plus 16 for each bone, so 20 bones make 360 bytes. The bone count
    // is limited above, before it enters this size.
    int64_t stride = 40 + 16 * int64_t(h->numBones);
    if (!Aligned(h->ofsFrames) || !InsideArray(h->ofsFrames, h->numFrames, stride, size))
        return Bad(routine, name, "frames outside the file");
    return true;
}

bool TIKI_ValidateTan(const char *name, uint8_t *data, int size) {
    const char *routine = "TIKI_LoadAnimTan";
    if (size < int(sizeof(tanfile_t))) return Bad(routine, name, "header outside the file");
    auto *h = reinterpret_cast<tanfile_t *>(data);
    TerminateName(h->name, sizeof h->name);
    if (h->numFrames <= 0) return true;  // refused by the loader with its own message
    // Must come before the tag loop, which uses the count to index ofsTags in the header. A
    // negative count gets the same message.
    if (h->numTags < 0 || h->numTags > TIKI_MAX_TAN_TAGS) return Bad(routine, name, "more than 16 tags");
    if (h->numSurfaces < 0) return Bad(routine, name, "negative surface count");
    if (!Aligned(h->ofsFrames) || !Inside(h->ofsFrames, int64_t(h->numFrames) * 68, size))
        return Bad(routine, name, "frames outside the file");
    for (int t = 0; t < h->numTags; ++t) {
        // A tag is a 64 byte name followed by 48 bytes for each frame; with 10 frames that is 64 +
        // 480 = 544 bytes.
        if (!Aligned(h->ofsTags[t]) || !Inside(h->ofsTags[t], 64 + int64_t(h->numFrames) * 48, size))
            return Bad(routine, name, "tag outside the file");
        TerminateName(reinterpret_cast<char *>(data + h->ofsTags[t]), 64);
    }
    int64_t at = h->ofsSurfaces;
    for (int s = 0; s < h->numSurfaces; ++s) {
        if (!Aligned(at) || !Inside(at, sizeof(tansurface_t), size)) return Bad(routine, name, "surface outside the file");
        auto *surf = reinterpret_cast<tansurface_t *>(data + at);
        if (s + 1 < h->numSurfaces && surf->ofsEnd < int(sizeof(tansurface_t)))
            return Bad(routine, name, "surfaces overlap");
        TerminateName(surf->name, sizeof surf->name);
        // A surface may hold more frames than the file declares but not fewer, so any frame number
        // valid for the file has vertices in every surface.
        if (surf->numVerts < 0 || surf->numFrames < h->numFrames) return Bad(routine, name, "bad surface counts");
        if (!CheckTriangles(routine, name, data, size, at + surf->ofsTriangles, surf->numTriangles, surf->numVerts))
            return false;
        if (!CheckCollapse(routine, name, data, size, at + surf->ofsCollapse, surf->numVerts)) return false;
        if (!Aligned(at + surf->ofsSt) || !Inside(at + surf->ofsSt, int64_t(surf->numVerts) * 8, size))
            return Bad(routine, name, "texture coordinates outside the file");
        // Each vertex has 8 bytes in each frame: 100 vertices over 10 frames need 8000 bytes. The
        // product of two non-negative 32-bit counts fits in 64 bits, but multiplying it by 8 might
        // not, hence the division in InsideArray.
        if (!Aligned(at + surf->ofsXyzNormals) ||
            !InsideArray(at + surf->ofsXyzNormals, int64_t(surf->numVerts) * surf->numFrames, 8, size))
            return Bad(routine, name, "vertices outside the file");
        at += surf->ofsEnd;
    }
    return true;
}

// [SECTION] loading

bool TIKI_LoadSkel(const char *name, int slot) {
    int size = 0;
    uint8_t *data = ReadWhole(name, &size);
    if (!data) {
        TIKI_Error("TIKI_LoadSkel: Could not load %s\n", name);
        return false;
    }
    // Done only after the read succeeded, and before the checks, so a file refused below leaves
    // its name in the empty slot.
    ClearSlotFor(tikiSkelCache, slot, name);
    // Eight bytes cover the ident and the version, the two values read before validation checks
    // the whole header.
    if (size < 8 || ReadI32(data) != TIKI_SKL_IDENT) {
        TIKI_Error("TIKI_LoadSkel, Tried to load %s as a skeletal base frame\n", name);
        Z_Free(data);
        return false;
    }
    if (ReadI32(data + 4) != TIKI_SKL_VERSION) {
        TIKI_Error("TIKI_LoadSkel: %s has wrong version (%i should be %i)\n", name, ReadI32(data + 4), TIKI_SKL_VERSION);
        Z_Free(data);
        return false;
    }
    if (!TIKI_ValidateSkl(name, data, size)) {
        Z_Free(data);
        return false;
    }
    const auto *h = reinterpret_cast<const sklfile_t *>(data);
    int64_t at = h->ofsSurfaces;
    // The bone limit is part of the condition because validation passes a file with too many bones
    // without looking at its surfaces; walking them would follow unchecked offsets.
    for (int s = 0; s < h->numSurfaces && h->numBones <= TIKI_MAX_BONES; ++s) {
        const auto *surf = TIKI_At<sklsurface_t>(data, int(at));
        // Exceeding the vertex or triangle limit is only reported; the file is still loaded. Too
        // many bones, below, refuses it.
        if (surf->numVerts > TIKI_MAX_SURFACE_VERTS)
            TIKI_Error("TIKI_LoadSkel: %s has more than %i verts on a surface (%i)", name, TIKI_MAX_SURFACE_VERTS,
                       surf->numVerts);
        if (surf->numTriangles > TIKI_MAX_SURFACE_TRIS)
            TIKI_Error("TIKI_LoadSkel: %s has more than %i triangles on a surface (%i)", name, TIKI_MAX_SURFACE_TRIS,
                       surf->numTriangles);
        at += surf->ofsEnd;
    }
    if (h->numBones > TIKI_MAX_BONES) {
        TIKI_Error("TIKI_LoadSkel: %s has more than %i bones (%i)\n", name, TIKI_MAX_BONES, h->numBones);
        Z_Free(data);
        return false;
    }
    StoreIn(tikiSkelCache, slot, data, size);
    return true;
}

namespace {

// Expects at least 8 bytes, which TIKI_LoadAnim has tested. On failure it leaves the block alone,
// since the caller frees it; on success the cache owns it.
bool LoadAnimSkel(const char *name, int slot, uint8_t *data, int size) {
    if (ReadI32(data + 4) != TIKI_SKAN_VERSION) {
        TIKI_Error("TIKI_LoadAnimSkel: %s has wrong version (%i should be %i)\n", name, ReadI32(data + 4),
                   TIKI_SKAN_VERSION);
        return false;
    }
    if (!TIKI_ValidateSkan(name, data, size)) return false;
    const auto *h = reinterpret_cast<const skanfile_t *>(data);
    // More bones than a pose can hold would be walked past the engine's bone arrays: refused.
    if (h->numBones > TIKI_MAX_BONES) {
        TIKI_Error("TIKI_LoadAnimSkel: %s has more than %i bones (%i)", name, TIKI_MAX_BONES, h->numBones);
        return false;
    }
    if (h->numFrames <= 0) {
        TIKI_Error("TIKI_LoadAnimSkel: anim %s has no frames\n", name);
        return false;
    }
    StoreIn(tikiAnimCache, slot, data, size);
    return true;
}

// Same contract as LoadAnimSkel: the caller has tested for 8 bytes and frees the block when this
// returns false.
bool LoadAnimTan(const char *name, int slot, uint8_t *data, int size) {
    if (ReadI32(data + 4) != TIKI_TAN_VERSION) {
        TIKI_Error("TIKI_LoadAnimTan: %s has wrong version (%i should be %i)\n", name, ReadI32(data + 4),
                   TIKI_TAN_VERSION);
        return false;
    }
    if (!TIKI_ValidateTan(name, data, size)) return false;
    const auto *h = reinterpret_cast<const tanfile_t *>(data);
    // Must stay ahead of the surface loop: validation returns true for a file without frames
    // before checking any surface offset.
    if (h->numFrames <= 0) {
        TIKI_Error("TIKI_LoadAnimTan: anim %s has no frames\n", name);
        return false;
    }
    int64_t at = h->ofsSurfaces;
    for (int s = 0; s < h->numSurfaces; ++s) {
        const auto *surf = TIKI_At<tansurface_t>(data, int(at));
        // As with skeletons, surfaces over the limits are reported but do not stop the load.
        if (surf->numVerts > TIKI_MAX_SURFACE_VERTS)
            TIKI_Error("TIKI_LoadAnimTan: %s has more than %i verts on a surface (%i)", name, TIKI_MAX_SURFACE_VERTS,
                       surf->numVerts);
        if (surf->numTriangles > TIKI_MAX_SURFACE_TRIS)
            TIKI_Error("TIKI_LoadAnimTan: %s has more than %i triangles on a surface (%i)", name,
                       TIKI_MAX_SURFACE_TRIS, surf->numTriangles);
        at += surf->ofsEnd;
    }
    StoreIn(tikiAnimCache, slot, data, size);
    return true;
}

}  // namespace

// Chooses the loader by the ident in the file, not by the extension of the name, so both kinds of
// animation share one cache and one range of handles.
bool TIKI_LoadAnim(const char *name, int slot) {
    int size = 0;
    uint8_t *data = ReadWhole(name, &size);
    if (!data) {
        TIKI_Error("TIKI_LoadAnim: Could not load %s\n", name);
        return false;
    }
    ClearSlotFor(tikiAnimCache, slot, name);
    // A file too short to hold an ident is given 0, so the message below has a value to print
    // without reading past the block.
    int32_t ident = size >= 4 ? ReadI32(data) : 0;
    bool ok = false;
    if (size >= 8 && ident == TIKI_SKAN_IDENT) {
        ok = LoadAnimSkel(name, slot, data, size);
    } else if (size >= 8 && ident == TIKI_TAN_IDENT) {
        ok = LoadAnimTan(name, slot, data, size);
    } else {
        TIKI_Error("TIKI_LoadAnim, anim %s has wrong header (%i should be %i or %i)\n", name, ident, TIKI_TAN_IDENT,
                   TIKI_SKAN_IDENT);
    }
    // The one place that frees a refused animation. After success the block belongs to the slot
    // and must not be freed here.
    if (!ok) Z_Free(data);
    return ok;
}

// Definitions: the flattened `tikidef_t` block built from the parse state, the registry of 384
// definitions whose slot indices are the TIKI handles, reference counts on the files a
// definition names, and the `.cik` cache that stores the block on disk.
#include "tiki/tiki_local.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"
#include "tiki/tiki_testing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

// [SECTION] building

namespace {

// Turns a parsed definition into one flat memory block, keeps such blocks in a table of slots, and
// saves them to and loads them from disk. The sizes are added up first, the block is allocated
// once, and the same layout is then written into it. Loading prefers a saved block, which must
// pass validation and have its animation and skeleton files registered again before use. A loaded
// definition holds a reference on each file it uses until it is freed. The slot table, its count
// and its highest index are shared by the registry functions.
int ArgsLength(const PoolRef *args, int numArgs) {
    int n = 0;
    for (int i = 0; i < numArgs; ++i) n += int(std::strlen(TIKI_PoolString(args[i]))) + 1;
    return n;
}

// Must agree byte for byte with what WriteCmds writes: 136 for each record plus the strings with
// their terminators. One command with the words "sound" and "pain1" takes 136 + 6 + 6 = 148 bytes.
int InitListSize(const PoolRef *cmds, int count) {
    int n = 136 * count;
    for (int i = 0; i < count; ++i) {
        const auto *c = TIKI_PoolGet<dloadinitcmd_t>(cmds[i]);
        n += ArgsLength(c->args, c->numArgs);
    }
    return n;
}

int FrameListSize(const PoolRef *cmds, int count) {
    int n = 136 * count;
    for (int i = 0; i < count; ++i) {
        const auto *c = TIKI_PoolGet<dloadframecmd_t>(cmds[i]);
        n += ArgsLength(c->args, c->numArgs);
    }
    return n;
}

// Adds up the parts in the layout BuildBlock fills: header, animation offsets, surfaces, init
// commands, then animation records of 208 bytes with their commands. A change to one of the two
// needs the same change in the other, or the writes run past the allocation.
int DefSize(const tikiloadstate_t *s, int numSurfaces) {
    int n = 360 + 4 * s->numAnims + 348 * numSurfaces;
    n += InitListSize(s->serverInitCmds, s->numServerInitCmds);
    n += InitListSize(s->clientInitCmds, s->numClientInitCmds);
    for (int a = 0; a < s->numAnims; ++a) {
        const auto *anim = TIKI_PoolGet<tikiloadanim_t>(s->anims[a]);
        n += 208 + FrameListSize(anim->serverCmds, anim->numServerCmds) +
             FrameListSize(anim->clientCmds, anim->numClientCmds);
    }
    return n;
}

// Writes a list of commands at block + at: the records, then their strings; returns the new end.
int WriteCmds(uint8_t *block, int at, int count, int (*numArgsOf)(PoolRef), const PoolRef *(*argsOf)(PoolRef),
              int (*frameOf)(PoolRef), const PoolRef *cmds) {
    // The strings follow the last record without padding, and the size functions count none
    // either.
    int strings = at + 136 * count;
    for (int i = 0; i < count; ++i) {
        auto *rec = TIKI_AtMut<tikidefcmd_t>(block, at + 136 * i);
        rec->frame = frameOf(cmds[i]);
        rec->numArgs = numArgsOf(cmds[i]);
        const PoolRef *args = argsOf(cmds[i]);
        for (int k = 0; k < rec->numArgs; ++k) {
            const char *text = TIKI_PoolString(args[k]);
            int n = int(std::strlen(text)) + 1;
            std::memcpy(block + strings, text, size_t(n));
            // Offsets are taken from the command's own record, so the block can be stored and
            // loaded at another address. With two commands, the first string of the first one lies
            // at offset 272.
            rec->ofsArgs[k] = strings - (at + 136 * i);
            strings += n;
        }
    }
    return strings;
}

// These small readers let WriteCmds serve both command types, whose records differ. Init commands
// have no frame, so 0 is stored for them.
int InitNumArgs(PoolRef r) { return TIKI_PoolGet<dloadinitcmd_t>(r)->numArgs; }
const PoolRef *InitArgs(PoolRef r) { return TIKI_PoolGet<dloadinitcmd_t>(r)->args; }
int InitFrame(PoolRef) { return 0; }
int FrameNumArgs(PoolRef r) { return TIKI_PoolGet<dloadframecmd_t>(r)->numArgs; }
const PoolRef *FrameArgs(PoolRef r) { return TIKI_PoolGet<dloadframecmd_t>(r)->args; }
int FrameFrame(PoolRef r) { return TIKI_PoolGet<dloadframecmd_t>(r)->frame; }

// The names of the model's surfaces, in order.
struct ModelSurfaces {
    // Points into the loaded model file, so the names are good only while that file stays loaded.
    std::vector<const char *> names;
};

// Surfaces vary in length, so each one's ofsEnd leads to the next; they cannot be indexed like an
// array.
ModelSurfaces SkelSurfaceNames(const sklfile_t *skel) {
    ModelSurfaces m;
    int at = skel->ofsSurfaces;
    for (int s = 0; s < skel->numSurfaces; ++s) {
        const auto *surf = TIKI_At<sklsurface_t>(skel, at);
        m.names.push_back(surf->name);
        at += surf->ofsEnd;
    }
    return m;
}

ModelSurfaces TanSurfaceNames(const tanfile_t *tan) {
    ModelSurfaces m;
    int at = tan->ofsSurfaces;
    for (int s = 0; s < tan->numSurfaces; ++s) {
        const auto *surf = TIKI_At<tansurface_t>(tan, at);
        m.names.push_back(surf->name);
        at += surf->ofsEnd;
    }
    return m;
}

// Several setup lines may hit the same surface. Their skins are appended up to TIKI_MAX_SKINS and
// their flags are combined, but the damage multiplier of the last line replaces the earlier ones.
void SetupIndividualSurface(tikidefsurface_t *out, const char *modelName, const tikiloadsurface_t *setup,
                            const char *path) {
    for (int k = 0; k < setup->numSkins; ++k) {
        if (out->numSkins >= TIKI_MAX_SKINS) {
            TIKI_Error("TIKI_SetupIndividualSurface: Too many skins defined for surface %s in %s.\n", modelName, path);
            continue;
        }
        K_strncpyz(out->name, modelName, sizeof out->name);
        K_strncpyz(out->shaders[out->numSkins++], setup->skins[k], 64);
    }
    out->flags |= setup->flags;
    out->damageMultiplier = setup->damageMultiplier;
}

void CopySurfaces(tikidef_t *def, const tikiloadstate_t *s, const ModelSurfaces &model, const char *routine,
                  const char *path) {
    // The output is indexed by the model's surface number, not by the setup line, so the block
    // keeps the model's own order whatever order the definition uses.
    auto *surfs = TIKI_AtMut<tikidefsurface_t>(def, def->ofsSurfaces);
    for (int i = 0; i < s->numSurfaces; ++i) {
        const tikiloadsurface_t *setup = &s->surfaces[i];
        const char *star = std::strchr(setup->name, '*');
        bool all = K_strcasecmp(setup->name, "all") == 0;
        if (star || all) {
            // "head*" gives a prefix length of 4 and matches "head" and "headgear", without regard
            // to case. A pattern that matches nothing is not reported, unlike a plain name.
            int prefixLen = star ? int(star - setup->name) : 0;
            for (size_t m = 0; m < model.names.size(); ++m) {
                bool match = all || (prefixLen > 0 && K_strncasecmp(model.names[m], setup->name, prefixLen) == 0);
                if (match) SetupIndividualSurface(&surfs[m], model.names[m], setup, path);
            }
            continue;
        }
        bool found = false;
        // A plain name stops at the first surface that matches.
        for (size_t m = 0; m < model.names.size() && !found; ++m) {
            if (K_strcasecmp(model.names[m], setup->name) != 0) continue;
            SetupIndividualSurface(&surfs[m], model.names[m], setup, path);
            found = true;
        }
        if (!found) TIKI_Error("%s: could not find surface %s in %s.\n", routine, setup->name, path);
    }
}

// The common part of both builders: sizes, header, surfaces, init commands and animations.
tikidef_t *BuildBlock(const tikiloadstate_t *s, const char *path, int numSurfaces, int numTags, int *sizeOut,
                      std::vector<int> *animRefs) {
    int size = DefSize(s, numSurfaces);
    auto *block = static_cast<uint8_t *>(Z_TagMalloc(size, ZONE_TIKI));
    // Fields not set below, such as aliasList and unused skin slots, rely on this zero fill.
    std::memset(block, 0, size_t(size));
    auto *def = reinterpret_cast<tikidef_t *>(block);
    TIKI_CopyField(def->name, sizeof def->name, path, "definition name", path);
    def->numSurfaces = numSurfaces;
    def->numTags = numTags;
    def->numAnims = s->numAnims;
    def->scale = s->scale;
    def->lodScale = s->lodScale;
    def->lodBias = s->lodBias;
    for (int i = 0; i < 3; ++i) {
        def->lightOffset[i] = s->lightOffset[i];
        def->origin[i] = s->origin[i];
        // The bounds start inside out, so the first frame given to WidenBounds replaces both ends.
        def->mins[i] = 99999;
        def->maxs[i] = -99999;
    }
    // Marks the block as holding no skeleton reference; TIKI_FillTIKIStructureSkel sets the handle
    // only once its checks have passed.
    def->skelHandle = -1;

    // With 3 animations and 2 surfaces the surfaces start at 360 + 12 = 372, and the server init
    // commands at 372 + 696 = 1068.
    int at = 360 + 4 * s->numAnims;
    def->ofsSurfaces = at;
    at += 348 * numSurfaces;
    def->numServerInitCmds = s->numServerInitCmds;
    def->ofsServerInitCmds = at;
    at = WriteCmds(block, at, s->numServerInitCmds, InitNumArgs, InitArgs, InitFrame, s->serverInitCmds);
    def->numClientInitCmds = s->numClientInitCmds;
    def->ofsClientInitCmds = at;
    at = WriteCmds(block, at, s->numClientInitCmds, InitNumArgs, InitArgs, InitFrame, s->clientInitCmds);

    // Animations are stored by alias without regard to case, and those with the same alias keep
    // their order in the definition. An index into the block is therefore not an index into
    // s->anims.
    std::vector<int> order(size_t(s->numAnims));
    for (int i = 0; i < s->numAnims; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [s](int a, int b) {
        return K_strcasecmp(TIKI_PoolString(TIKI_PoolGet<tikiloadanim_t>(s->anims[a])->alias),
                            TIKI_PoolString(TIKI_PoolGet<tikiloadanim_t>(s->anims[b])->alias)) < 0;
    });
    auto *offsets = TIKI_AtMut<int32_t>(block, 360);
    for (int n = 0; n < s->numAnims; ++n) {
        const auto *src = TIKI_PoolGet<tikiloadanim_t>(s->anims[order[size_t(n)]]);
        offsets[n] = at;
        auto *rec = TIKI_AtMut<tikidefanim_t>(block, at);
        TIKI_CopyField(rec->alias, sizeof rec->alias, TIKI_PoolString(src->alias), "animation alias", path);
        K_strncpyz(rec->fileName, src->fileName, sizeof rec->fileName);
        rec->weight = src->weight;
        rec->crossblendTime = src->crossblendTime;
        rec->animHandle = src->animHandle;
        rec->flags = src->flags;
        // One reference is taken for each animation record, even when two records share a file.
        // Listing the handles lets Fail give back exactly as many.
        TIKI_AddAnimRef(src->animHandle);
        animRefs->push_back(src->animHandle);
        int cmds = at + 208;
        rec->numServerCmds = src->numServerCmds;
        // Command offsets count from the animation's record: server commands come right after its
        // 208 bytes, client commands where the server strings end.
        rec->ofsServerCmds = 208;
        cmds = WriteCmds(block, cmds, src->numServerCmds, FrameNumArgs, FrameArgs, FrameFrame, src->serverCmds);
        rec->numClientCmds = src->numClientCmds;
        rec->ofsClientCmds = cmds - at;
        at = WriteCmds(block, cmds, src->numClientCmds, FrameNumArgs, FrameArgs, FrameFrame, src->clientCmds);
    }
    *sizeOut = size;
    return def;
}

// Undoes BuildBlock. It leaves the skeleton alone, because its reference is taken only after the
// last check that can fail.
void Fail(tikidef_t *def, const std::vector<int> &animRefs) {
    for (int h : animRefs) TIKI_ReleaseAnimRef(h);
    Z_Free(def);
}

// Each corner is tried at both ends, so a frame with mins and maxs swapped still widens the box
// correctly. Origin 10 with -5 and 5 gives 5 to 15 either way.
void WidenBounds(tikidef_t *def, const float *mins, const float *maxs) {
    for (int i = 0; i < 3; ++i) {
        def->mins[i] = std::min(def->mins[i], def->origin[i] + mins[i]);
        def->maxs[i] = std::max(def->maxs[i], def->origin[i] + maxs[i]);
        def->mins[i] = std::min(def->mins[i], def->origin[i] + maxs[i]);
        def->maxs[i] = std::max(def->maxs[i], def->origin[i] + mins[i]);
    }
}

}  // namespace

// Builds the block for a model with a skeleton, then checks each animation against it and gathers
// the bounds. On failure it returns null with the references it took given back.
tikidef_t *TIKI_FillTIKIStructureSkel(tikiloadstate_t *s, const char *path, int *size) {
    const sklfile_t *skel = TIKI_GetSkel(s->skelHandle);
    if (!skel) return nullptr;
    if (skel->ident != TIKI_SKL_IDENT) {
        TIKI_Error("TIKI_FillTIKIStructureSkel: tried to load non-skeletal '%s' as skeletal.\n", skel->name);
        return nullptr;
    }
    // Records the model's counts in the load state as well, for whoever holds that state.
    s->numModelSurfaces = skel->numSurfaces;
    s->numModelTags = skel->numBones;
    std::vector<int> refs;
    tikidef_t *def = BuildBlock(s, path, skel->numSurfaces, skel->numBones, size, &refs);
    K_strncpyz(def->skelFileName, s->skelFileName, sizeof def->skelFileName);
    CopySurfaces(def, s, SkelSurfaceNames(skel), "TIKI_CopySurfacesSkel", path);

    // BuildBlock has already taken the animation references, so from here on a failure must go
    // through Fail.
    for (int a = 0; a < s->numAnims; ++a) {
        const auto *src = TIKI_PoolGet<tikiloadanim_t>(s->anims[a]);
        const void *anim = TIKI_GetAnim(src->animHandle);
        if (!anim || !TIKI_IsSkan(anim)) {
            TIKI_Error("TIKI_FillTIKIStructureSkel: tried to load non-skeletal animation '%s' for skeletal model '%s'.\n",
                       anim ? static_cast<const tanfile_t *>(anim)->name : src->fileName, skel->name);
            Fail(def, refs);
            return nullptr;
        }
        const auto *skan = static_cast<const skanfile_t *>(anim);
        // A different bone count gives up the whole definition, not just this animation.
        if (skan->numBones != skel->numBones) {
            TIKI_Error("TIKI_FillTIKIStructureSkel: tikianim %s has different number of bones than %s, skipping.\n",
                       skan->name, skel->name);
            Fail(def, refs);
            return nullptr;
        }
        for (int f = 0; f < skan->numFrames; ++f) {
            const skanframe_t *frame = TIKI_SkanFrame(skan, f);
            WidenBounds(def, frame->mins, frame->maxs);
        }
    }
    def->skelHandle = s->skelHandle;
    // Taken last, so the failure paths above have no skeleton reference to return.
    TIKI_AddSkelRef(s->skelHandle);
    return def;
}

// Without a skeleton the first animation stands in as the model: its surfaces and tags set the
// counts. The load state must hold at least one animation, since anims[0] is read without a check.
tikidef_t *TIKI_FillTIKIStructure(tikiloadstate_t *s, const char *path, int *size) {
    const auto *firstSrc = TIKI_PoolGet<tikiloadanim_t>(s->anims[0]);
    const void *firstAnim = TIKI_GetAnim(firstSrc->animHandle);
    if (!firstAnim) return nullptr;
    if (!TIKI_IsTan(firstAnim)) {
        TIKI_Error("TIKI_FillTIKIStructure: tried to load non-TAN animation '%s' in '%s'.\n",
                   static_cast<const skanfile_t *>(firstAnim)->name, path);
        return nullptr;
    }
    const auto *first = static_cast<const tanfile_t *>(firstAnim);
    s->numModelSurfaces = first->numSurfaces;
    s->numModelTags = first->numTags;
    std::vector<int> refs;
    tikidef_t *def = BuildBlock(s, path, first->numSurfaces, first->numTags, size, &refs);
    CopySurfaces(def, s, TanSurfaceNames(first), "TIKI_CopySurfaces", path);

    for (int a = 0; a < s->numAnims; ++a) {
        const auto *src = TIKI_PoolGet<tikiloadanim_t>(s->anims[a]);
        const void *anim = TIKI_GetAnim(src->animHandle);
        if (!anim || !TIKI_IsTan(anim)) {
            TIKI_Error("TIKI_FillTIKIStructure: tried to load non-TAN animation '%s' for model '%s'.\n",
                       anim ? static_cast<const skanfile_t *>(anim)->name : src->fileName, path);
            Fail(def, refs);
            return nullptr;
        }
        const auto *tan = static_cast<const tanfile_t *>(anim);
        // Surface settings are stored by the first file's surface numbers, so the other animations
        // must have the same number of surfaces, and of tags below.
        if (tan->numSurfaces != first->numSurfaces) {
            TIKI_Error("TIKI_FillTIKIStructure: tikianim %s has different number of surfaces in %s, skipping.\n",
                       tan->name, path);
            Fail(def, refs);
            return nullptr;
        }
        if (tan->numTags != first->numTags) {
            TIKI_Error("TIKI_FillTIKIStructure: tikianim %s has different number of tags in %s, skipping.\n",
                       tan->name, path);
            Fail(def, refs);
            return nullptr;
        }
        for (int f = 0; f < tan->numFrames; ++f) {
            const tanframe_t *frame = TIKI_TanFrame(tan, f);
            WidenBounds(def, frame->mins, frame->maxs);
        }
    }
    return def;
}

// [SECTION] the registry

namespace {

// A handle is an index into this table, and a slot is free when its def is null.
tikidefslot_t defSlots[TIKI_MAX_TIKIS];
int defLoaded = 0;
// The highest slot tried so far. Freeing does not lower it, so loops up to it must skip empty
// slots.
int defHighest = -1;
bool cachingAll = false;

const char *OsPathOf(const char *name) {
    return FS_MakeOsPath(Cvar_StringValue("fs_basepath"), FS_CurrentGameDir(), name);
}

// Looks only at a regular file in the current game directory under fs_basepath; a name without one
// gives false.
bool FileTime(const char *name, struct timespec *t) {
    struct stat st {};
    const char *os = OsPathOf(name);
    if (!os[0] || stat(os, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *t = st.st_mtim;
    return true;
}

// Nanoseconds decide only when the seconds are equal.
bool Later(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool CachedTIKIStale(const char *tikPath, const char *cikPath) {
    struct timespec tik {}, cik {};
    // Without a plain .tik there is nothing to compare, so the cache counts as current. When only
    // the cache is absent the answer is stale, which makes LoadDef parse.
    if (!FileTime(tikPath, &tik)) return false;
    if (!FileTime(cikPath, &cik)) return true;
    return Later(tik, cik);
}

void WriteCachedTIKI(const char *cikPath, const tikidef_t *def, int size) {
    // Written under a temporary name and renamed at the end, so a write that breaks off leaves the
    // previous cache in place.
    char tmp[MAX_OSPATH];
    Com_sprintf(tmp, sizeof tmp, "%s.tmp", cikPath);
    FileHandle f = FS_FOpenFileWrite(tmp);
    if (!f) return;
    int32_t version = TIKI_CIK_VERSION;
    bool ok = FS_Write(&version, 4, f) == 4 && FS_Write(def, size, f) == size;
    // The close writes what is still buffered: on a full disk it is the step that fails, and a
    // cache renamed over the old one then would be cut short.
    if (!FS_CloseHandle(f)) ok = false;
    if (!ok || !FS_RenameFile(tmp, cikPath)) {
        FS_DeleteFile(tmp);
        Com_Print("Couldn't write %s.\n", cikPath);
    }
}

// Registers the files a cached block names and takes references on them; false (with every
// reference taken released) when one cannot be had or no longer has the block's surface, bone or
// tag counts: the block's surfaces and tags are read against those files.
bool LinkCachedTIKI(tikidef_t *def) {
    // The stored list number and handles belong to the run that wrote the file. Left in place, the
    // number could lead to another model's alias list.
    def->aliasList = 0;
    def->skelHandle = -1;
    if (def->skelFileName[0]) {
        int h = TIKI_RegisterSkel(def->skelFileName);
        if (h < 0 || !TIKI_GetSkel(h)) return false;
        const sklfile_t *skel = TIKI_GetSkel(h);
        if (skel->numBones != def->numTags || skel->numSurfaces != def->numSurfaces) {
            // A skeleton registered only for this comparison is freed, but one that another
            // definition holds is kept.
            if (tikiSkelCache.slots[h].refCount < 1) TIKI_FreeSkel(h);
            return false;
        }
        def->skelHandle = h;
        TIKI_AddSkelRef(h);
    }
    const char *lastName = nullptr;
    int lastHandle = -1;
    for (int a = 0; a < def->numAnims; ++a) {
        auto *anim = TIKI_AtMut<tikidefanim_t>(def, TIKI_DefAnimOffsets(def)[a]);
        // Animations of one model often share a file: the previous one's handle saves a scan.
        int h = lastName && std::strcmp(lastName, anim->fileName) == 0 ? lastHandle : TIKI_RegisterAnim(anim->fileName);
        lastName = anim->fileName;
        lastHandle = h;
        const void *file = h >= 0 ? TIKI_GetAnim(h) : nullptr;
        // The cached block was built against files of the same kind and size; one that changed
        // since cannot be read through it.
        bool fits = file && (def->skelHandle >= 0
                                 ? TIKI_IsSkan(file) && static_cast<const skanfile_t *>(file)->numBones == def->numTags
                                 : TIKI_IsTan(file) && static_cast<const tanfile_t *>(file)->numTags == def->numTags &&
                                       static_cast<const tanfile_t *>(file)->numSurfaces == def->numSurfaces);
        if (!fits) {
            // The same rule as for the skeleton: the file goes only when nobody holds it. If an
            // earlier animation of this block uses it, the loop below returns that reference.
            if (h >= 0 && file && tikiAnimCache.slots[h].refCount < 1) TIKI_FreeAnim(h);
            // Only the animations before a have fresh handles and references; the later ones still
            // carry the values read from disk.
            for (int b = 0; b < a; ++b)
                TIKI_ReleaseAnimRef(TIKI_DefAnim(def, b)->animHandle);
            if (def->skelHandle >= 0) TIKI_ReleaseSkelRef(def->skelHandle);
            return false;
        }
        anim->animHandle = h;
        TIKI_AddAnimRef(h);
    }
    return true;
}

// The cached block of the definition name, or null: a block of another definition (caches of
// older builds could be shared by the models of a folder whose name holds a '.') is not used.
tikidef_t *LoadCachedTIKI(const char *name, const char *cikPath, int *sizeOut) {
    FileHandle f = 0;
    int length = FS_FOpenFileRead(cikPath, &f, false, true);
    if (length < 0 || !f) return nullptr;
    int32_t version = 0;
    // The version is four bytes ahead of the block, so a shorter file fails before anything is
    // read.
    if (length < 4 || FS_Read(&version, 4, f) != 4 || version != TIKI_CIK_VERSION) {
        TIKI_Error("TIKI_LoadCachedTIKI %s is too old, skipping\n", cikPath);
        FS_CloseHandle(f);
        return nullptr;
    }
    int size = length - 4;
    // At least one byte is requested, so a file with only a version still gives a block to free.
    auto *block = static_cast<uint8_t *>(Z_TagMalloc(size > 0 ? size : 1, ZONE_TIKI));
    int got = size > 0 ? FS_Read(block, size, f) : 0;
    FS_CloseHandle(f);
    // Validation must come before any use of the block, because the code below follows its offsets
    // and strings.
    if (got != size || !TIKI_ValidateDefBlock(block, size)) {
        TIKI_Error("TIKI_LoadCachedTIKI: %s is damaged, parsing the definition instead\n", cikPath);
        Z_Free(block);
        return nullptr;
    }
    auto *def = reinterpret_cast<tikidef_t *>(block);
    // The name is compared first, so a block of another definition is dropped before it takes any
    // references.
    if (K_strcasecmp(def->name, name) != 0 || !LinkCachedTIKI(def)) {
        Z_Free(block);
        return nullptr;
    }
    *sizeOut = size;
    return def;
}

// Cuts at the first '.' of the whole path: "models/v1.2/a.tik" becomes "models/v1.cik". The copy
// stops four bytes short to leave room for the extension.
void OldCachePath(const char *tikPath, char *out, int outSize) {
    K_strncpyz(out, tikPath, outSize - 4);
    if (char *dot = std::strchr(out, '.')) *dot = '\0';
    std::strcat(out, ".cik");
}

bool LoadDef(const char *name, int slot) {
    char cikPath[MAX_OSPATH];
    TIKI_CachePath(name, cikPath, sizeof cikPath);
    tikidef_t *def = nullptr;
    int size = 0;
    bool developer = Cvar_FloatValue("developer") != 0;
    // File times are compared only when "developer" is set, and only this branch writes a cache.
    // Otherwise the cache is tried first and the definition is parsed without saving the result.
    if (developer && (cachingAll || CachedTIKIStale(name, cikPath))) {
        if (TIKI_LoadTIKIfile(name, &def, &size)) WriteCachedTIKI(cikPath, def, size);
    } else {
        def = LoadCachedTIKI(name, cikPath, &size);
        if (!def) {
            // Older builds cut the path at its first '.': their cache serves while it is this model's.
            char oldPath[MAX_OSPATH];
            OldCachePath(name, oldPath, sizeof oldPath);
            if (std::strcmp(oldPath, cikPath) != 0) def = LoadCachedTIKI(name, oldPath, &size);
        }
        if (!def) TIKI_LoadTIKIfile(name, &def, &size);
    }
    // A failed load leaves the slot untouched and therefore free.
    if (!def) return false;
    tikidefslot_t &s = defSlots[slot];
    std::memset(&s, 0, sizeof s);
    K_strncpyz(s.name, name, sizeof s.name);
    s.size = size;
    s.def = def;
    ++defLoaded;
    return true;
}

// Reports a bad handle by name of the calling routine. A freed slot keeps its name, so the second
// message can say which definition is gone.
tikidefslot_t *CheckedSlot(const char *routine, TikiHandle handle) {
    if (handle < 0 || handle > defHighest) {
        TIKI_Error("%s: handle %d out of range\n", routine, handle);
        return nullptr;
    }
    if (!defSlots[handle].def) {
        TIKI_Error("%s: NULL pointer for %s\n", routine, defSlots[handle].name);
        return nullptr;
    }
    return &defSlots[handle];
}

}  // namespace

// The cache beside the .tik: its path with the file name's extension (from the name's last
// '.') replaced, so that every model of a folder has its own even when folder names hold dots.
void TIKI_CachePath(const char *tikPath, char *out, int outSize) {
    // "models/v1.2/a.tik" becomes "models/v1.2/a.cik". Four bytes are held back so that the
    // extension fits even after a long path.
    K_strncpyz(out, tikPath, outSize - 4);
    char *file = std::strrchr(out, '/');
    file = file ? file + 1 : out;
    if (char *dot = std::strrchr(file, '.')) *dot = '\0';
    std::strcat(out, ".cik");
}

// Checks only the range and prints nothing, so the slot returned may be empty.
tikidefslot_t *TIKI_DefSlot(int handle) { return handle >= 0 && handle < TIKI_MAX_TIKIS ? &defSlots[handle] : nullptr; }
int TIKI_DefHighest() { return defHighest; }

// Returns the present handle when the name is loaded already, without regard to case.
// Registrations are not counted, so one TIKI_FreeTiki frees the definition for everyone who
// registered it.
TikiHandle TIKI_RegisterTiki(const char *name) {
    if (!name || std::strlen(name) >= size_t(TIKI_CACHE_NAME)) {
        TIKI_Error("TIKI_RegisterTiki: name %s is longer than %i characters\n", name ? name : "", TIKI_CACHE_NAME - 1);
        return -1;
    }
    int seen = 0;
    // Stops once as many loaded slots were seen as exist, so the empty tail of the table is not
    // scanned.
    for (int i = 0; i <= defHighest && seen < defLoaded; ++i) {
        if (!defSlots[i].def) continue;
        ++seen;
        if (K_strcasecmp(defSlots[i].name, name) == 0) return i;
    }
    int slot = -1;
    // The lowest free slot is taken, so the handle of a freed definition can later mean another
    // one.
    for (int i = 0; i < TIKI_MAX_TIKIS && slot < 0; ++i)
        if (!defSlots[i].def) slot = i;
    if (slot < 0) {
        TIKI_Error("TIKI_RegisterTiki: No free spots open in def cache for %s\n", name);
        return -1;
    }
    if (slot > defHighest) defHighest = slot;
    return LoadDef(name, slot) ? slot : -1;
}

const tikidef_t *TIKI_GetTiki(TikiHandle handle) {
    tikidefslot_t *s = CheckedSlot("TIKI_GetTiki", handle);
    return s ? s->def : nullptr;
}

const tikidef_t *TIKI_DefForHandle(TikiHandle handle) { return TIKI_GetTiki(handle); }

void TIKI_FreeTiki(TikiHandle handle) {
    tikidefslot_t *s = CheckedSlot("TIKI_FreeTiki", handle);
    if (!s) return;
    tikidef_t *def = s->def;
    // The alias list and the file handles are reached through the block, so they must be given up
    // before Z_Free.
    TIKI_DestroyDefAliasList(def);
    for (int a = 0; a < def->numAnims; ++a) {
        int h = TIKI_DefAnim(def, a)->animHandle;
        // Handles outside the cache's used range are passed over instead of released.
        if (h >= 0 && h <= tikiAnimCache.highest) TIKI_ReleaseAnimRef(h);
    }
    if (def->skelHandle >= 0 && def->skelHandle <= tikiSkelCache.highest) TIKI_ReleaseSkelRef(def->skelHandle);
    Z_Free(def);
    s->def = nullptr;
    s->size = 0;
    --defLoaded;
}

void TIKI_FreeAll() {
    for (int i = 0; i <= defHighest; ++i)
        if (defSlots[i].def) TIKI_FreeTiki(i);
}

// Answers quietly for a handle that is out of range or freed, where TIKI_GetTiki would print an
// error.
bool TIKI_IsTikiNamed(TikiHandle handle, const char *name) {
    return handle >= 0 && handle <= defHighest && defSlots[handle].def && K_strcasecmp(defSlots[handle].name, name) == 0;
}

// Lists the animation files and the definitions with their sizes; skeleton files are in neither
// total.
void TIKI_ListResident() {
    Com_Print("==============\n");
    Com_Print("= Animations =\n");
    Com_Print("==============\n");
    int totalAnim = 0, numAnims = 0;
    for (int i = 0; i <= tikiAnimCache.highest; ++i) {
        const tikicacheslot_t &s = tikiAnimCache.slots[i];
        if (!s.data) continue;
        Com_Print("A %6d : %s\n", s.size, s.name);
        totalAnim += s.size;
        ++numAnims;
    }
    Com_Print("Total Anim: %i\n\n", totalAnim);
    Com_Print("=========\n");
    Com_Print("= Tikis =\n");
    Com_Print("=========\n");
    int totalTiki = 0, numTikis = 0;
    for (int i = 0; i <= defHighest; ++i) {
        if (!defSlots[i].def) continue;
        Com_Print("T %6d : %s\n", defSlots[i].size, defSlots[i].name);
        totalTiki += defSlots[i].size;
        ++numTikis;
    }
    Com_Print("Total Tikis: %i\n\n", totalTiki);
    Com_Print("Total Resident: %i\n", totalAnim + totalTiki);
    Com_Print("Num Anims: %i\n", numAnims);
    Com_Print("Num Tikis: %i\n", numTikis);
}

void TIKI_CacheAll() {
    int count = 0;
    char **files = FS_GatherFiles("models", ".tik", &count);
    if (!files || count == 0) {
        Com_Print("WARNING: no tiki files found\n");
        FS_ReleaseFileList(files);
        return;
    }
    // Makes LoadDef parse and write each definition whatever the file times say, but only with
    // "developer" set. Without it, definitions not yet loaded are loaded and freed with no cache
    // written.
    cachingAll = true;
    Com_Print("%i tiki files need to be cached\n", count);
    for (int i = 0; i < count; ++i) {
        char path[MAX_KPATH];
        Com_sprintf(path, sizeof path, "models/%s", files[i]);
        Com_Print("...cacheing %s %4i of %4i\n", path, i, count);
        int loaded = -1;
        // A definition already loaded is saved from memory, because registering it would just
        // return its handle and write nothing.
        for (int k = 0; k <= defHighest; ++k)
            if (defSlots[k].def && K_strcasecmp(defSlots[k].name, path) == 0) loaded = k;
        if (loaded >= 0) {
            char cikPath[MAX_OSPATH];
            TIKI_CachePath(path, cikPath, sizeof cikPath);
            WriteCachedTIKI(cikPath, defSlots[loaded].def, defSlots[loaded].size);
        } else {
            TikiHandle h = TIKI_RegisterTiki(path);
            // Freed at once, so the run needs only one spare slot however many files there are.
            if (h >= 0) TIKI_FreeTiki(h);
        }
        tikiSeam.UpdateScreen();
    }
    FS_ReleaseFileList(files);
    cachingAll = false;
}

// [SECTION] .cik block validation

namespace {

// The sums are done in 64 bits, so large counts or offsets read from a file cannot wrap round. A
// range that ends exactly at size is accepted.
bool Within(int64_t at, int64_t bytes, int size) { return at >= 0 && bytes >= 0 && at + bytes <= size; }

// Demands a zero byte inside the field, so that later string calls stop within it.
bool Terminated(const char *field, int size) { return std::memchr(field, 0, size_t(size)) != nullptr; }

// Three commands at offset 1000 need 408 bytes, so the block must have at least 1408. The argument
// strings are then checked one by one.
bool ValidCmds(const uint8_t *block, int size, int64_t at, int count) {
    if (count < 0 || !Within(at, int64_t(count) * 136, size)) return false;
    for (int i = 0; i < count; ++i) {
        const auto *cmd = TIKI_At<tikidefcmd_t>(block, int(at + 136 * i));
        // Bounds the loop below, which indexes ofsArgs, before any offset is read.
        if (cmd->numArgs < 0 || cmd->numArgs > TIKI_MAX_CMD_ARGS) return false;
        for (int k = 0; k < cmd->numArgs; ++k) {
            // The offset counts from the command's record, as WriteCmds stored it. The string's
            // terminator must come before the end of the block.
            int64_t s = at + 136 * i + cmd->ofsArgs[k];
            if (!Within(s, 1, size) || !std::memchr(block + s, 0, size_t(size - s))) return false;
        }
    }
    return true;
}

}  // namespace

// Each check opens the way for the next: the header must fit before its counts are read, and
// tables must fit before their records are. File names and handles are left to LinkCachedTIKI.
bool TIKI_ValidateDefBlock(const uint8_t *block, int size) {
    if (size < int(sizeof(tikidef_t))) return false;
    const auto *def = reinterpret_cast<const tikidef_t *>(block);
    if (!Terminated(def->name, sizeof def->name) || !Terminated(def->skelFileName, sizeof def->skelFileName)) return false;
    if (def->numAnims < 1 || def->numSurfaces < 0 || def->numTags < 0) return false;
    if (!Within(360, int64_t(def->numAnims) * 4, size)) return false;
    // The surface offset must be a multiple of 4, as the one BuildBlock computes from 360 + 4 *
    // numAnims always is.
    if ((def->ofsSurfaces & 3) || !Within(def->ofsSurfaces, int64_t(def->numSurfaces) * 348, size)) return false;
    for (int i = 0; i < def->numSurfaces; ++i) {
        const tikidefsurface_t *s = TIKI_DefSurface(def, i);
        if (!Terminated(s->name, sizeof s->name) || s->numSkins < 0 || s->numSkins > TIKI_MAX_SKINS) return false;
        // Looks at the unused skin slots too; the builder leaves them zeroed, so they pass.
        for (int k = 0; k < TIKI_MAX_SKINS; ++k)
            if (!Terminated(s->shaders[k], 64)) return false;
    }
    if (!ValidCmds(block, size, def->ofsServerInitCmds, def->numServerInitCmds)) return false;
    if (!ValidCmds(block, size, def->ofsClientInitCmds, def->numClientInitCmds)) return false;
    for (int a = 0; a < def->numAnims; ++a) {
        // Offsets are read only now that the table is known to fit, and each record must fit
        // before its fields are used.
        int64_t at = TIKI_DefAnimOffsets(def)[a];
        if (!Within(at, sizeof(tikidefanim_t), size)) return false;
        const auto *anim = TIKI_At<tikidefanim_t>(block, int(at));
        if (!Terminated(anim->alias, sizeof anim->alias) || !Terminated(anim->fileName, sizeof anim->fileName))
            return false;
        // Animation command offsets count from the record, so its own position is added first.
        if (!ValidCmds(block, size, at + anim->ofsServerCmds, anim->numServerCmds)) return false;
        if (!ValidCmds(block, size, at + anim->ofsClientCmds, anim->numClientCmds)) return false;
    }
    return true;
}

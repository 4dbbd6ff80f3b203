// Handle-based queries of definitions: counts, animations and their timing and movement, frame
// and init commands, surfaces, tags, bounds and radius, and the ModelInfo dump.
#include "tiki/tiki_local.h"

#include "core/console/common.h"
#include "core/text/shared_string.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Valid numbers run from 0 to numAnims - 1, so a definition with no animations rejects every
// number. The caller must have a non-null definition.
bool AnimInRange(const tikidef_t *def, int anim) { return anim >= 0 && anim < def->numAnims; }

// The definition when the animation is in range, else null after the routine's message.
const tikidef_t *DefAnim(TikiHandle handle, int anim, const char *routine) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    // A missing definition returns without a message here; the routine name is used just for the
    // range error. Callers therefore see the same null for a bad handle and a bad animation
    // number.
    if (!def) return nullptr;
    if (!AnimInRange(def, anim)) {
        TIKI_Error("%s: Anim %d out of range for %s.\n", routine, anim, def->name);
        return nullptr;
    }
    return def;
}

// Does no range check of its own, so the number must have passed DefAnim or AnimInRange first.
// Callers test the result for null before reading from it.
const void *AnimFile(const tikidef_t *def, int anim) { return TIKI_GetAnim(TIKI_DefAnim(def, anim)->animHandle); }

// The two file kinds keep their frame count in different headers, so the ident has to be tested
// before the cast. A null file counts as 0 frames, which makes every frame number out of range for
// it.
int FileFrames(const void *file) {
    if (!file) return 0;
    return TIKI_IsSkan(file) ? static_cast<const skanfile_t *>(file)->numFrames
                             : static_cast<const tanfile_t *>(file)->numFrames;
}

// The frame header's common fields, whichever kind of file.
struct FrameView {
    // These point into the frame header rather than holding copies, so a view is good only while
    // the animation file stays loaded.
    const float *mins, *maxs, *delta;
    float radius;
};

// Accepts a null file, so the result of AnimFile can be passed straight in. On false the view is
// left as it was, and callers must not read its pointers. For a file of 10 frames, 0 to 9 succeed
// and 10 fails.
bool FrameOf(const void *file, int frame, FrameView *out) {
    if (!file || frame < 0 || frame >= FileFrames(file)) return false;
    if (TIKI_IsSkan(file)) {
        const skanframe_t *f = TIKI_SkanFrame(static_cast<const skanfile_t *>(file), frame);
        *out = {f->mins, f->maxs, f->delta, f->radius};
    } else {
        const tanframe_t *f = TIKI_TanFrame(static_cast<const tanfile_t *>(file), frame);
        *out = {f->mins, f->maxs, f->delta, f->radius};
    }
    return true;
}

void Zero3(float *v) { v[0] = v[1] = v[2] = 0; }

// Surface counterpart of DefAnim: null for a missing definition without a message, null after an
// error for a bad number, else the record inside the definition.
const tikidefsurface_t *DefSurfaceChecked(TikiHandle handle, int surface, const char *routine) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def) return nullptr;
    if (surface < 0 || surface >= def->numSurfaces) {
        TIKI_Error("%s: Surface %d out of range for %s.\n", routine, surface, def->name);
        return nullptr;
    }
    return TIKI_DefSurface(def, surface);
}

// Stores pointers to the argument strings, not copies. Slots after the last argument are not
// cleared and may hold pointers from an earlier query, so readers must go by numArgs.
void FillCmd(tikicmd_t *out, const tikidefcmd_t *cmd) {
    out->numArgs = cmd->numArgs;
    for (int k = 0; k < cmd->numArgs && k < TIKI_MAX_CMD_ARGS; ++k) out->args[k] = TIKI_CmdArg(cmd, k);
}

// Returns 1 even when the definition has no init commands; 0 means a missing definition or too
// many commands. This differs from FrameCommands, where an empty list gives false.
int InitCommands(TikiHandle handle, tikicmdlist_t *list, bool server) {
    list->count = 0;
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def) return 0;
    int count = server ? def->numServerInitCmds : def->numClientInitCmds;
    int ofs = server ? def->ofsServerInitCmds : def->ofsClientInitCmds;
    for (int i = 0; i < count; ++i) {
        // The offset counts from the start of the definition, and records lie 136 bytes apart: the
        // third command is at ofs + 272.
        const auto *cmd = TIKI_At<tikidefcmd_t>(def, ofs + 136 * i);
        // Tested before a command is added, so exactly 128 fit and one more fails the whole query.
        // Commands skipped below for their argument count take no place in the list. After this
        // failure the list still holds its first 128 entries, so callers must go by the return
        // value.
        if (list->count >= TIKI_MAX_LISTED_CMDS) {
            if (server) {
                TIKI_Error("TIKI_InitCommands_Server: Too many cmds for %s\n", def->name);
            } else {
                TIKI_Error("TIKI_InitCommands_Client: Too many cmds for %s.\n", def->name);
            }
            return 0;
        }
        if (cmd->numArgs > TIKI_MAX_CMD_ARGS) {
            TIKI_Error(server ? "TIKI_InitCommands_Server: Too many args for cmd in %s\n"
                              : "TIKI_InitCommands_Client: Too many args for cmd in %s\n",
                       def->name);
            // One oversized command is dropped and the rest are still listed, so the list can be
            // shorter than the definition's own count.
            continue;
        }
        FillCmd(&list->cmds[list->count++], cmd);
    }
    return 1;
}

// Collects the commands of one animation that fire on the given frame, in stored order. The frame
// is not checked against the animation's length: a number past the end still gets the every-frame
// commands.
bool FrameCommands(TikiHandle handle, int anim, int frame, tikicmdlist_t *list, bool server) {
    // Cleared before any check, so a bad handle or animation number leaves an empty list rather
    // than the previous result.
    list->count = 0;
    const tikidef_t *def =
        DefAnim(handle, anim, server ? "TIKI_Frame_Commands_Server" : "TIKI_Frame_Commands_Client");
    if (!def) return false;
    const tikidefanim_t *a = TIKI_DefAnim(def, anim);
    int count = server ? a->numServerCmds : a->numClientCmds;
    int ofs = server ? a->ofsServerCmds : a->ofsClientCmds;
    for (int i = 0; i < count; ++i) {
        // Here the offset counts from the animation's own record, not from the definition as in
        // InitCommands. Mixing up the two bases would read unrelated bytes.
        const auto *cmd = TIKI_At<tikidefcmd_t>(a, ofs + 136 * i);
        // An exact match also works for negative frame numbers, which lets a command be stored
        // under a special negative value and asked for by it. The second test keeps every-frame
        // commands out of such requests: frame 5 gets those stored for 5 and for every frame,
        // while frame -3 gets just those stored as -3.
        if (cmd->frame != frame && !(cmd->frame == TIKI_FRAME_EVERY && frame >= 0)) continue;
        if (list->count >= TIKI_MAX_LISTED_CMDS) {
            if (server) {
                TIKI_Error("TIKI_Frame_Commands_Server: Too many cmds for anim %d frame %d in %s.\n", anim, frame,
                           def->name);
            } else {
                TIKI_Error("TIKI_Frame_Commands_Client: Too many cmds for anim %d frame %d for %s.\n", anim, frame,
                           def->name);
            }
            return false;
        }
        FillCmd(&list->cmds[list->count++], cmd);
    }
    // False covers both a failed lookup and a frame without commands.
    return list->count > 0;
}

}  // namespace

int TIKI_AnimCount(TikiHandle handle) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    return def ? def->numAnims : 0;
}

int TIKI_SurfaceCount(TikiHandle handle) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    return def ? def->numSurfaces : 0;
}

int TIKI_TagCount(TikiHandle handle) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    return def ? def->numTags : 0;
}

// Applies the definition's scale and the caller's: a stored minimum of -16 with a definition scale
// of 0.5 and a caller scale of 2 gives -16. A missing definition gives zero bounds, so the outputs
// are written in either case.
void TIKI_ScaledBounds(TikiHandle handle, float scale, float *mins, float *maxs) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    for (int i = 0; i < 3; ++i) {
        mins[i] = def ? def->mins[i] * def->scale * scale : 0;
        maxs[i] = def ? def->maxs[i] * def->scale * scale : 0;
    }
}

// Returns the radius as stored, with no scale applied here, whereas TIKI_Frame_Radius multiplies
// by the definition's scale.
float TIKI_ModelRadius(TikiHandle handle) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    return def ? def->radius : 0;
}

const char *TIKI_Anim_NameForNum(TikiHandle handle, int anim) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_NameForNum");
    return def ? TIKI_DefAnim(def, anim)->alias : nullptr;
}

// Ignores case and returns the first match, so of two animations with the same alias the lower
// number wins. The scan does not depend on the order of the aliases, unlike
// TIKI_Anim_PickWeighted.
int TIKI_Anim_IndexOfName(TikiHandle handle, const char *name) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def || !name) return -1;
    for (int a = 0; a < def->numAnims; ++a)
        if (K_strcasecmp(TIKI_DefAnim(def, a)->alias, name) == 0) return a;
    return -1;
}

// Picks at random, by weight, among the animations whose alias starts with the prefix. It depends
// on the definition holding its animations sorted by alias without regard to case.
int TIKI_Anim_PickWeighted(TikiHandle handle, const char *prefix) {
    if (!prefix || !prefix[0]) return -1;
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def) return -1;
    constexpr int MAX_CANDIDATES = 16;
    int candidates[MAX_CANDIDATES];
    int count = 0;
    float total = 0;
    int len = int(std::strlen(prefix));
    // Only the first 16 matches take part; later ones add nothing to the total and cannot be
    // picked.
    for (int a = 0; a < def->numAnims && count < MAX_CANDIDATES; ++a) {
        const char *alias = TIKI_DefAnim(def, a)->alias;
        int c = K_strncasecmp(alias, prefix, len);
        // In sorted order, the first alias above the prefix means no further match can follow.
        // With unsorted animations this would end the search too early.
        if (c > 0) break;
        // An underscore right after the prefix marks a different group: "walk" accepts "walk" and
        // "walk1" but not "walk_fast". Reading alias[len] stays inside the string, because the
        // first len characters have just matched and at worst this is the terminator.
        if (c < 0 || alias[len] == '_') continue;
        candidates[count++] = a;
        total += TIKI_DefAnim(def, a)->weight;
    }
    if (count == 0) return -1;
    // The mask keeps 0 to 32767, so x runs from 0 to the total. With weights 1 and 3, a draw of
    // 8191 gives just under 1 and picks the first; 16384 gives about 2, leaves 1 after the first
    // weight and picks the second.
    float x = float(std::rand() & 0x7fff) * total / 32767.0f;
    for (int i = 0; i < count; ++i) {
        x -= TIKI_DefAnim(def, candidates[i])->weight;
        if (x <= 0) return candidates[i];
    }
    // Reached when float rounding leaves a small positive rest after all weights are subtracted.
    return candidates[count - 1];
}

// Gives 0 for a bad handle, a bad number and an animation without a file alike.
int TIKI_Anim_NumFrames(TikiHandle handle, int anim) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_NumFrames");
    return def ? FileFrames(AnimFile(def, anim)) : 0;
}

float TIKI_Anim_Time(TikiHandle handle, int anim) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_Time");
    const void *file = def ? AnimFile(def, anim) : nullptr;
    if (!file) return 0;
    return TIKI_IsSkan(file) ? static_cast<const skanfile_t *>(file)->totalTime
                             : static_cast<const tanfile_t *>(file)->totalTime;
}

void TIKI_Anim_Delta(TikiHandle handle, int anim, float *delta) {
    // Zeroed first so that each early return reports no movement.
    Zero3(delta);
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_Delta");
    const void *file = def ? AnimFile(def, anim) : nullptr;
    if (!file) return;
    const float *d = TIKI_IsSkan(file) ? static_cast<const skanfile_t *>(file)->totalDelta
                                       : static_cast<const tanfile_t *>(file)->totalDelta;
    for (int i = 0; i < 3; ++i) delta[i] = d[i] * def->scale;
}

// Adds up the size of each frame's movement per axis, so motion back and forth does not cancel:
// frame deltas of 4 and -4 give 8, where a signed sum would give 0.
void TIKI_Anim_AbsoluteDelta(TikiHandle handle, int anim, float *delta) {
    Zero3(delta);
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_AbsoluteDelta");
    const void *file = def ? AnimFile(def, anim) : nullptr;
    if (!file) return;
    for (int f = 0; f < FileFrames(file); ++f) {
        FrameView v{};
        // The result needs no test, since f stays below the file's own frame count.
        FrameOf(file, f, &v);
        for (int i = 0; i < 3; ++i) delta[i] += std::fabs(v.delta[i]);
    }
    for (int i = 0; i < 3; ++i) delta[i] *= def->scale;
}

int TIKI_Anim_Flags(TikiHandle handle, int anim) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_Flags");
    return def ? TIKI_DefAnim(def, anim)->flags : 0;
}

bool TIKI_Anim_HasServerCommands(TikiHandle handle, int anim) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_HasServerCommands");
    return def && TIKI_DefAnim(def, anim)->numServerCmds > 0;
}

bool TIKI_Anim_HasClientCommands(TikiHandle handle, int anim) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_HasClientCommands");
    return def && TIKI_DefAnim(def, anim)->numClientCmds > 0;
}

int TIKI_Anim_CrossblendTime(TikiHandle handle, int anim) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Anim_CrossblendTime");
    return def ? TIKI_DefAnim(def, anim)->crossblendTime : 0;
}

bool TIKI_Frame_Commands_Server(TikiHandle handle, int anim, int frame, tikicmdlist_t *list) {
    return FrameCommands(handle, anim, frame, list, true);
}

bool TIKI_Frame_Commands_Client(TikiHandle handle, int anim, int frame, tikicmdlist_t *list) {
    return FrameCommands(handle, anim, frame, list, false);
}

void TIKI_Frame_Delta(TikiHandle handle, int anim, int frame, float *delta) {
    Zero3(delta);
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Frame_Delta");
    if (!def) return;
    FrameView v{};
    // Also fails when the animation has no file, so this message can mean a missing file as well
    // as a bad frame number.
    if (!FrameOf(AnimFile(def, anim), frame, &v)) {
        TIKI_Error("TIKI_Frame_Delta: Frame %d out of range for %s.\n", frame, def->name);
        return;
    }
    for (int i = 0; i < 3; ++i) delta[i] = v.delta[i] * def->scale;
}

float TIKI_Frame_Time(TikiHandle handle, int anim, int frame) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Frame_Time");
    const void *file = def ? AnimFile(def, anim) : nullptr;
    if (!file) return 0;
    // A SKAN file has one frame time for the whole animation, so the frame number is not looked
    // at. A TAN file stores a time in each frame, which is why the range check comes after this
    // line.
    if (TIKI_IsSkan(file)) return static_cast<const skanfile_t *>(file)->frameTime;
    if (frame < 0 || frame >= FileFrames(file)) {
        TIKI_Error("TIKI_Frame_Time: Frame %d out of range %s.\n", frame, def->name);
        return 0;
    }
    return TIKI_TanFrame(static_cast<const tanfile_t *>(file), frame)->frameTime;
}

float TIKI_Frame_Radius(TikiHandle handle, int anim, int frame) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Frame_Radius");
    if (!def) return 0;
    FrameView v{};
    if (!FrameOf(AnimFile(def, anim), frame, &v)) {
        TIKI_Error("TIKI_Frame_Radius: Frame %d out of range for %s.\n", frame, def->name);
        return 0;
    }
    return v.radius * def->scale;
}

// Unlike the delta queries, this does not clear its outputs: on any failure mins and maxs keep
// what the caller had in them. On success both the definition's scale and the caller's are
// applied.
void TIKI_Frame_Bounds(TikiHandle handle, int anim, int frame, float scale, float *mins, float *maxs) {
    const tikidef_t *def = DefAnim(handle, anim, "TIKI_Frame_Bounds");
    if (!def) return;
    FrameView v{};
    if (!FrameOf(AnimFile(def, anim), frame, &v)) {
        TIKI_Error("TIKI_Frame_Bounds: Frame %d out of range for %s.\n", frame, def->name);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        mins[i] = v.mins[i] * def->scale * scale;
        maxs[i] = v.maxs[i] * def->scale * scale;
    }
}

// Ignores case; the first of several equal names wins, and -1 means not found.
int TIKI_Surface_IndexOfName(TikiHandle handle, const char *name) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def || !name) return -1;
    for (int s = 0; s < def->numSurfaces; ++s)
        if (K_strcasecmp(TIKI_DefSurface(def, s)->name, name) == 0) return s;
    return -1;
}

const char *TIKI_Surface_NumToName(TikiHandle handle, int surface) {
    const tikidefsurface_t *s = DefSurfaceChecked(handle, surface, "TIKI_Surface_NumToName");
    return s ? s->name : nullptr;
}

int TIKI_Surface_NumSkins(TikiHandle handle, int surface) {
    const tikidefsurface_t *s = DefSurfaceChecked(handle, surface, "TIKI_Surface_NumSkins");
    return s ? s->numSkins : 0;
}

int TIKI_Surface_DamageMultiplier(TikiHandle handle, int surface) {
    const tikidefsurface_t *s = DefSurfaceChecked(handle, surface, "TIKI_Surface_DamageMultiplier");
    // The cast drops the fraction: 1.75 becomes 1 and 0.5 becomes 0.
    return s ? int(s->damageMultiplier) : 0;
}

// What a tag number means depends on the model: with a skeleton it is a bone index, otherwise an
// index into the tag names of the first animation's file. TIKI_Tag_NumToName makes the same
// choice, so numbers and names agree between the two.
int TIKI_Tag_NameToNum(TikiHandle handle, const char *name) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def || !name) return -1;
    if (def->skelHandle >= 0) {
        const sklfile_t *skel = TIKI_GetSkel(def->skelHandle);
        if (!skel) {
            Com_Print("TIKI_Tag_NameToNum : NULL skelmodel.\n");
            return -1;
        }
        for (int b = 0; b < skel->numBones; ++b)
            if (K_strcasecmp(TIKI_SkelBone(skel, b)->name, name) == 0) return b;
        return -1;
    }
    // The file is read as TAN without testing its ident, so a definition without a skeleton must
    // have a TAN file as animation 0.
    const auto *tan = static_cast<const tanfile_t *>(AnimFile(def, 0));
    if (!tan) return -1;
    // Bounded by both counts: the file's keeps the lookup inside its table, and the definition's
    // keeps the result within what TIKI_Tag_NumToName accepts.
    for (int t = 0; t < tan->numTags && t < def->numTags; ++t)
        if (K_strcasecmp(TIKI_TanTagName(tan, t), name) == 0) return t;
    return -1;
}

const char *TIKI_Tag_NumToName(TikiHandle handle, int tag) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def) return nullptr;
    // The definition's tag count is the only limit applied before the skeleton or TAN file is
    // indexed, so it must not exceed the number of bones or tags there.
    if (tag < 0 || tag >= def->numTags) {
        TIKI_Error("TIKI_Tag_NumToName: Tag %d out of range for %s.\n", tag, def->name);
        return nullptr;
    }
    if (def->skelHandle >= 0) {
        const sklfile_t *skel = TIKI_GetSkel(def->skelHandle);
        if (!skel) {
            Com_Print("TIKI_Tag_NumToName: NULL skelmodel.\n");
            return nullptr;
        }
        return TIKI_SkelBone(skel, tag)->name;
    }
    const auto *tan = static_cast<const tanfile_t *>(AnimFile(def, 0));
    return tan ? TIKI_TanTagName(tan, tag) : nullptr;
}

int TIKI_InitCommands_Server(TikiHandle handle, tikicmdlist_t *list) { return InitCommands(handle, list, true); }
int TIKI_InitCommands_Client(TikiHandle handle, tikicmdlist_t *list) { return InitCommands(handle, list, false); }

// Takes the definition itself rather than a handle and returns a frame only from a SKAN file; an
// animation held in a TAN file counts as a failure. The steps run from animation number to cache
// slot to file to frame, each needing the one before.
const skanframe_t *TIKI_ValidateSkelFrame(const tikidef_t *def, int anim, int frame) {
    if (!def || !AnimInRange(def, anim)) {
        // The definition may be null here, so an empty name stands in for it in the message.
        Com_Print("TIKI_ValidateSkelFrame: no such anim %d for '%s'\n", anim, def ? def->name : "");
        return nullptr;
    }
    const int handle = TIKI_DefAnim(def, anim)->animHandle;
    const tikicacheslot_t *slot = TIKI_AnimSlot(handle);
    const void *file = slot ? slot->data : nullptr;
    if (!file || !TIKI_IsSkan(file)) {
        Com_Print("TIKI_ValidateSkelFrame: couldn't get anim %d in '%s'\n", anim, def->name);
        return nullptr;
    }
    const auto *skan = static_cast<const skanfile_t *>(file);
    if (frame < 0 || frame >= skan->numFrames) {
        Com_Print("TIKI_ValidateSkelFrame: no such frame %d in anim %d for '%s'\n", frame, anim, def->name);
        return nullptr;
    }
    return TIKI_SkanFrame(skan, frame);
}

void ModelInfo(TikiHandle handle) {
    const tikidef_t *def = TIKI_GetTiki(handle);
    if (!def) {
        Com_Print("ModelInfo: model not found.\n");
        return;
    }
    Com_Print("MODEL: %s\n", def->name);
    Com_Print("Total Anims: %i\n", def->numAnims);
    int totalSize = 0, totalFrames = 0, totalTriangles = 0;
    for (int a = 0; a < def->numAnims; ++a) {
        const tikidefanim_t *anim = TIKI_DefAnim(def, a);
        // Reads the cache slot rather than calling TIKI_GetAnim because the dump also needs the
        // slot's size.
        const tikicacheslot_t *slot = TIKI_AnimSlot(anim->animHandle);
        if (!slot || !slot->data) {
            Com_Print("ModelInfo: couldn't find anim %d\n", a);
            // One missing animation ends the dump, so neither the surfaces nor the totals are
            // printed.
            return;
        }
        const void *file = slot->data;
        const bool skan = TIKI_IsSkan(file);
        const char *name = skan ? static_cast<const skanfile_t *>(file)->name : static_cast<const tanfile_t *>(file)->name;
        // Printed as stored in the file, so it differs from the result of TIKI_Anim_Delta when the
        // definition's scale is not 1.
        const float *delta = skan ? static_cast<const skanfile_t *>(file)->totalDelta
                                  : static_cast<const tanfile_t *>(file)->totalDelta;
        float time = skan ? static_cast<const skanfile_t *>(file)->totalTime
                          : static_cast<const tanfile_t *>(file)->totalTime;
        int frames = FileFrames(file);
        Com_Print("   %s -> %s : Frames %d Time %.2f Size %i Delta %.2f %.2f %.2f\n", anim->alias, name, frames,
                  double(time), slot->size, double(delta[0]), double(delta[1]), double(delta[2]));
        // Added once per animation entry, so a file shared by two entries is counted twice.
        totalSize += slot->size;
        totalFrames += frames;
    }
    Com_Print("Surfaces:  %i\n", def->numSurfaces);
    if (def->skelHandle >= 0) {
        const tikicacheslot_t *slot = TIKI_SkelSlot(def->skelHandle);
        if (!slot || !slot->data) {
            Com_Print("ModelInfo: NULL skelmodel.\n");
            return;
        }
        const auto *skel = static_cast<const sklfile_t *>(slot->data);
        int at = skel->ofsSurfaces;
        // Walks the definition's surfaces and the skeleton's side by side, names and skins from
        // the one, triangles from the other. The skeleton must hold at least as many surfaces, in
        // the same order.
        for (int s = 0; s < def->numSurfaces; ++s) {
            const auto *surf = TIKI_At<sklsurface_t>(skel, at);
            const tikidefsurface_t *ds = TIKI_DefSurface(def, s);
            Com_Print("  Surface %s Triangles %i skins", ds->name, surf->numTriangles);
            for (int k = 0; k < ds->numSkins; ++k) Com_Print(" %s", ds->shaders[k]);
            Com_Print("\n");
            totalTriangles += surf->numTriangles;
            // Surfaces vary in length, and ofsEnd counts from the surface's own start, so each is
            // found only through the one before: a surface at 200 with an ofsEnd of 1000 puts the
            // next at 1200.
            at += surf->ofsEnd;
        }
        Com_Print("Bones:  %i\n", skel->numBones);
        for (int b = 0; b < skel->numBones; ++b)
            Com_Print("  %d : %s -> %d\n", b, TIKI_SkelBone(skel, b)->name, TIKI_SkelBone(skel, b)->parent);
    } else {
        const auto *tan = static_cast<const tanfile_t *>(AnimFile(def, 0));
        // Without a file the surface and tag loops are skipped, but the tag count and the totals
        // are still printed.
        int at = tan ? tan->ofsSurfaces : 0;
        for (int s = 0; tan && s < def->numSurfaces; ++s) {
            const auto *surf = TIKI_At<tansurface_t>(tan, at);
            const tikidefsurface_t *ds = TIKI_DefSurface(def, s);
            Com_Print("  Surface %s Vertices %i Triangles %i skins", ds->name, surf->numVerts, surf->numTriangles);
            for (int k = 0; k < ds->numSkins; ++k) Com_Print(" %s", ds->shaders[k]);
            Com_Print("\n");
            totalTriangles += surf->numTriangles;
            at += surf->ofsEnd;
        }
        Com_Print("Tags:  %i\n", def->numTags);
        for (int t = 0; tan && t < def->numTags; ++t) Com_Print("  %s\n", TIKI_TanTagName(tan, t));
    }
    Com_Print("\n");
    Com_Print("Total Triangles:  %i\n", totalTriangles);
    Com_Print("\n");
    Com_Print("Total Anims Size: %i\n", totalSize);
    Com_Print("\n");
    Com_Print("Total Number of Frames: %i\n", totalFrames);
}

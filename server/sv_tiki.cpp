// The TIKI services of the server: the TIKI system's routines behind the table, adapted where the
// table's types are plainer than the TIKI system's.
#include "server/sv_tiki.h"

#include "tiki/tiki_alias.h"

namespace {

// Supplies the entries of the server's model table and the live copy the server calls through. The
// small wrappers exist where a signature differs: they cast an untyped list to tikicmdlist_t, turn
// int flags into bool and bool results into 0 or 1, and otherwise hand their arguments on
// unchanged. The constant table keeps the real routines, svTiki is a writable copy of it, and a
// reset copies the constant over again.
const void *DefForHandle(int h) { return TIKI_DefForHandle(h); }
// The cast is unchecked, so the caller must pass a tikicmdlist_t or memory is misread.
int InitCommandsServer(int h, void *list) { return TIKI_InitCommands_Server(h, static_cast<tikicmdlist_t *>(list)); }
int AnimHasServerCommands(int h, int a) { return TIKI_Anim_HasServerCommands(h, a) ? 1 : 0; }
int FrameCommandsServer(int h, int a, int f, void *list) {
    return TIKI_Frame_Commands_Server(h, a, f, static_cast<tikicmdlist_t *>(list)) ? 1 : 0;
}
TagOrientation TagOrientationOf(int h, int a, int f, int t, float s, int *bones, vec4_t *rotations) {
    return TIKI_Tag_Orientation(h, a, f, t, s, bones, rotations);
}
TagOrientation TagOrientationEx(int h, int a, int f, int t, float s, int *bones, vec4_t *rotations, int oa, int of,
                                float fr, int c1, int c2, int a2, int f2, int oa2, int of2, float fr2) {
    return TIKI_Tag_OrientationEx(h, a, f, t, s, bones, rotations, oa, of, fr, c1 != 0, c2 != 0, a2, f2, oa2, of2,
                                  fr2);
}
void ModelAliasPrint(int h) { TIKI_ModelAliasPrint(h); }
// The flag is tested against zero, so a random of 2 counts as true just as 1 does; actor is a
// number and goes through as it is.
const char *ModelAliasPickUnused(int h, const char *prefix, int random, int actor) {
    return TIKI_ModelAliasPickUnused(h, prefix, random != 0, actor);
}
void *ModelAliasList(int h) { return TIKI_ModelAliasList(h); }
void ModelAliasSetUseState(int h, const char *alias, int count, int inUse, int lastUse) {
    TIKI_ModelAliasSetUseState(h, alias, count, inUse != 0, lastUse);
}
void ModelAliasSetActorUseState(int h, const char *alias, int actor, int count, int inUse, int lastUse) {
    TIKI_ModelAliasSetActorUseState(h, alias, actor, count, inUse != 0, lastUse);
}

// Entries are matched to the struct by position. Neighbours of one signature, such as the
// animation, surface and tag counts, would swap without a compile error, so a new member must go
// in at the same place in both.
constexpr ServerTiki kTiki = {
    TIKI_RegisterTiki, TIKI_IsTikiNamed, TIKI_ResetAliasUsage, DefForHandle, TIKI_AnimCount, TIKI_SurfaceCount,
    TIKI_TagCount, InitCommandsServer, TIKI_ScaledBounds, TIKI_Anim_NameForNum, TIKI_Anim_IndexOfName,
    TIKI_Anim_PickWeighted, TIKI_Anim_NumFrames, TIKI_Anim_Time, TIKI_Anim_Delta, TIKI_Anim_AbsoluteDelta,
    TIKI_Anim_Flags, AnimHasServerCommands, FrameCommandsServer, TIKI_Frame_Delta, TIKI_Frame_Time,
    TIKI_Frame_Bounds, TIKI_Surface_IndexOfName, TIKI_Surface_NumToName, TIKI_Surface_DamageMultiplier,
    TIKI_Surface_NumSkins, TIKI_Tag_NameToNum, TIKI_Tag_NumToName, TagOrientationOf, TagOrientationEx,
    TIKI_ModelAliasAdd, TIKI_ModelAliasPickWeighted, ModelAliasPrint, ModelAliasPickUnused, ModelAliasList,
    ModelAliasSetUseState, ModelAliasSetActorUseState, Alias_GlobalAdd, Alias_GlobalPickWeighted,
    Alias_GlobalPrint, Alias_GlobalEmpty,
};

}  // namespace

ServerTiki svTiki = kTiki;

// Assigns the whole struct, so every replaced entry is undone at once.
void ServerTiki_Reset() { svTiki = kTiki; }

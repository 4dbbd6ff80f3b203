// The stand-in TIKI services: no model registers, so nothing past registration is ever asked;
// every query still answers with its failure value.
#include "server/sv_tiki.h"

namespace {

int NoHandle(const char *) { return -1; }
bool NotNamed(int, const char *) { return false; }
void Nothing() {}
void *NoDef(int) { return nullptr; }
int Zero(int) { return 0; }
int ZeroList(int, void *) { return 0; }
void NoBounds(int, float, vec3_t, vec3_t) {}
const char *NoName(int, int) { return nullptr; }
int NoIndex(int, const char *) { return -1; }
int ZeroAnim(int, int) { return 0; }
float ZeroTime(int, int) { return 0.0f; }
void NoDelta(int, int, vec3_t out) { out[0] = out[1] = out[2] = 0; }
int ZeroFrameList(int, int, int, void *) { return 0; }
void NoFrameDelta(int, int, int, vec3_t out) { out[0] = out[1] = out[2] = 0; }
float ZeroFrameTime(int, int, int) { return 0.0f; }
void NoFrameBounds(int, int, int, float, vec3_t, vec3_t) {}
TagOrientation Identity() {
    TagOrientation t{};
    t.axis[0][0] = t.axis[1][1] = t.axis[2][2] = 1.0f;
    return t;
}
TagOrientation NoTag(int, int, int, int, float, int *, vec4_t *) { return Identity(); }
TagOrientation NoTagEx(int, int, int, int, float, int *, vec4_t *, int, int, float, int, int, int, int, int,
                       int, float) {
    return Identity();
}
int NoAliasAdd(int, const char *, const char *, const char *) { return 0; }
const char *NoPick(int, const char *) { return nullptr; }
void NoPrint(int) {}
const char *NoPickUnused(int, const char *, int, void *) { return nullptr; }
void *NoList(int) { return nullptr; }
void NoUseState(int, const char *, int, int, float) {}
void NoActorUseState(int, const char *, void *, int, int, float) {}
int NoGlobalAdd(const char *, const char *, const char *) { return 0; }
const char *NoGlobalPick(const char *) { return nullptr; }

constexpr ServerTiki kStandIn = {
    NoHandle, NotNamed, Nothing, NoDef, Zero, Zero, Zero, ZeroList, NoBounds, NoName, NoIndex, NoIndex,
    ZeroAnim, ZeroTime, NoDelta, NoDelta, ZeroAnim, ZeroAnim, ZeroFrameList, NoFrameDelta, ZeroFrameTime,
    NoFrameBounds, NoIndex, NoName, ZeroAnim, ZeroAnim, NoIndex, NoName, NoTag, NoTagEx, NoAliasAdd, NoPick,
    NoPrint, NoPickUnused, NoList, NoUseState, NoActorUseState, NoGlobalAdd, NoGlobalPick, Nothing, Nothing,
};

}  // namespace

ServerTiki svTiki = kStandIn;

void ServerTiki_Reset() { svTiki = kStandIn; }

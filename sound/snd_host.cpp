// Defaults of the sound system's seams: no client (clocks at 0, nothing in the way), the global
// alias list of the TIKI system,
// and the software mixer as the driver until the Miles driver library replaces it.
#include "sound/snd_host.h"

#include "sound/snd_local.h"
#include "sound/snd_mix_local.h"
#include "tiki/tiki_alias.h"

namespace {
int NoTime() { return 0; }
int NoStat() { return 0; }
bool NotSaving() { return false; }
float NothingInTheWay(const float *, const float *, int *entityNum) {
    *entityNum = ENTITY_WORLD_FIXED;
    return 1.0f;
}
void *NoWindow() { return nullptr; }
constexpr SoundHostSeam kSoundHostSeamDefaults = {
    .RealTime = NoTime,
    .ServerTime = NoTime,
    .SnapshotStat14 = NoStat,
    .SavingShot = NotSaving,
    .TracePoint = NothingInTheWay,
    .AliasPick = Alias_GlobalPickWeighted,
    .GameWindow = NoWindow,
};

void NoDump() {}
void NoRelease(sfx_t *) {}
constexpr SoundDriverSeam kSoundDriverSeamDefaults = {
    .Init = S_MixDriverInit,
    .Shutdown = S_MixDriverShutdown,
    .PrintInfo = S_MixPrintInfo,
    .Dump = NoDump,
    .IsMiles = false,
    .ReleaseData = NoRelease,
};

struct ClearTable {
    ClearTable() { S_ClearBackend(sndBackend); }
} clearTable;
}  // namespace

SoundHostSeam soundHostSeam = kSoundHostSeamDefaults;
void SoundHostSeam_Reset() { soundHostSeam = kSoundHostSeamDefaults; }

SoundDriverSeam soundDriverSeam = kSoundDriverSeamDefaults;
void SoundDriverSeam_Reset() { soundDriverSeam = kSoundDriverSeamDefaults; }

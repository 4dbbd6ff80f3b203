// Default sound services: no sound system, so start-up does nothing.
#include "core/seams/seam_sound.h"

namespace {
void DefaultStartup(int) {}
constexpr SoundSeam kSoundSeamDefaults = {
    .Startup = DefaultStartup,
};
}  // namespace

SoundSeam soundSeam = kSoundSeamDefaults;

void SoundSeam_Reset() { soundSeam = kSoundSeamDefaults; }

void EmptyFunction() {}

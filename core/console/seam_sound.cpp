// Default sound services: no sound system, so start-up does nothing.
#include "core/seams/seam_sound.h"

namespace {
void DefaultStartup(int) {}
constexpr SoundSeam kDefaults = {DefaultStartup};
}  // namespace

SoundSeam soundSeam = kDefaults;

void SoundSeam_Reset() { soundSeam = kDefaults; }

void EmptyFunction() {}

// Default client services of the object and event system.
#include "object/seam_client.h"

namespace {

int DefaultRealTime() { return 0; }

constexpr ObjectClientSeam kObjectClientSeamDefaults = {
    .RealTimeMsec = DefaultRealTime,
    .AddCommand = Cmd_AddCommand,
};

}  // namespace

ObjectClientSeam objectClientSeam = kObjectClientSeamDefaults;

void ObjectClientSeam_Reset() { objectClientSeam = kObjectClientSeamDefaults; }

// Default client services of the object and event system.
#include "object/seam_client.h"

namespace {

int DefaultRealTime() { return 0; }

}  // namespace

ObjectClientSeam objectClientSeam = {DefaultRealTime, Cmd_AddCommand};

void ObjectClientSeam_Reset() { objectClientSeam = {DefaultRealTime, Cmd_AddCommand}; }

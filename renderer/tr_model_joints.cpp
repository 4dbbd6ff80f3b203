// Where the model kinds and entity lighting join the front end. Until each area lands, its entry
// here does the least: nothing loads, nothing is queued.
#include "renderer/tr_model.h"

#include "renderer/tr_local.h"

bool R_LoadTikiModel(ModelRecord *, const char *) { return false; }

void R_TouchTikiModel(ModelRecord *) {}

void R_AddTikiSurfaces(SceneEntity *, ModelRecord *) {}

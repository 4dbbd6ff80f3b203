// The model table: 700 slots naming every drawable model by handle, slot 0 the bad model;
// registration sequences that keep what was registered or touched and free the rest. Loading
// model files (MD3, MD4, TIKI, sprites) joins through RE_RegisterModel's dispatch.
#include "renderer/tr_world.h"

#include <cstdio>
#include <cstring>

namespace {

ModelRecord models[MAX_MOD_KNOWN];
int numModels;

void ClearSlot(ModelRecord *model) {
    int index = model->index;
    *model = {};
    model->index = index;
}

}  // namespace

void R_ModelInit() {
    numModels = 0;
    ModelRecord *bad = R_AllocModel();
    std::snprintf(bad->name, sizeof(bad->name), "** BAD MODEL **");
    bad->type = MODEL_BAD;
}

int R_ModelCount() { return numModels; }

ModelRecord *R_GetModelByHandle(int handle) {
    if (handle < 1 || handle >= numModels)
        return &models[0];
    return &models[handle];
}

ModelRecord *R_AllocModel() {
    int slot = -1;
    for (int i = 0; i < numModels; i++) {
        if (!models[i].name[0]) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        if (numModels >= MAX_MOD_KNOWN)
            return nullptr;
        slot = numModels++;
    }
    ModelRecord *model = &models[slot];
    *model = {};
    model->index = slot;
    model->serveCount = tr.registrationSequence;
    return model;
}

int R_FindModelByName(const char *name) {
    for (int i = 1; i < numModels; i++) {
        if (std::strcmp(models[i].name, name) == 0)
            return i;
    }
    return 0;
}

void R_ClearNonTikiModels() {
    for (int i = 0; i < numModels; i++) {
        if (models[i].name[0] && models[i].type != MODEL_TIKI)
            ClearSlot(&models[i]);
    }
}

void R_ClearRegistrationModels() {
    for (int i = 1; i < numModels; i++) {
        if (models[i].name[0] && models[i].type != MODEL_TIKI)
            ClearSlot(&models[i]);
    }
}

void R_FreeOldModels() {
    for (int i = 1; i < numModels; i++) {
        ModelRecord *model = &models[i];
        if (!model->name[0] || model->serveCount == tr.registrationSequence)
            continue;
        if (model->type == MODEL_TIKI)
            ri.TIKI_FreeTiki(model->tiki);
        ClearSlot(model);
    }
}

int RE_RegisterModel(const char *name) {
    if (!name || !name[0]) {
        ri.Printf(RPRINT_ALWAYS, "RE_RegisterModel: NULL name\n");
        return 0;
    }
    if (std::strlen(name) >= sizeof(models[0].name)) {
        Com_Print("Model name exceeds MAX_KPATH\n");
        return 0;
    }
    int handle = R_FindModelByName(name);
    if (handle) {
        ModelRecord *model = &models[handle];
        if (tr.registering && model->serveCount != tr.registrationSequence)
            model->serveCount = tr.registrationSequence;
        return model->type == MODEL_BAD ? 0 : handle;
    }
    ModelRecord *model = R_AllocModel();
    if (!model) {
        ri.Printf(RPRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    std::snprintf(model->name, sizeof(model->name), "%s", name);
    R_SubmitCommandList();
    // Model files load here once their readers join; until then the name stays marked bad, so
    // asking again answers at once.
    model->type = MODEL_BAD;
    return 0;
}

// The model table: 700 slots naming every drawable model by handle, slot 0 the bad model;
// registration sequences that keep what was registered or touched and free the rest, and
// RE_RegisterModel's dispatch by name: sprites, TIKI models, and the MD3 level search (with MD4
// files found on the way).
#include "renderer/tr_model.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_model_local.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

ModelRecord models[MAX_MOD_KNOWN];
int numModels;

void ClearSlot(ModelRecord *model) {
    int index = model->index;
    *model = {};
    model->index = index;
}

// The text after the last '.' of a non-empty name, or its end without one.
const char *Extension(const char *name) {
    const char *dot = std::strrchr(name, '.');
    const char *slash = std::strrchr(name, '/');
    if (!dot || (slash && slash > dot))
        return name + std::strlen(name);
    return dot + 1;
}

// The name without its extension, then the level's suffix; false when it does not fit.
bool LevelFileName(const char *name, int level, char *out, int size) {
    int written;
    if (level == 0) {
        written = std::snprintf(out, size, "%s", name);
    } else {
        const char *extension = Extension(name);
        int stem = static_cast<int>(std::strlen(name)) - (*extension || extension[-1] == '.' ? static_cast<int>(std::strlen(extension)) + 1 : 0);
        written = std::snprintf(out, size, "%.*s_%d.md3", stem, name, level);
    }
    return written >= 0 && written < size;
}

enum class LevelResult { Missing, Loaded, Failed, Unknown };

LevelResult LoadLevel(ModelRecord *model, int level, const char *fileName) {
    // Freed however the load ends (a surface over the limits is a drop error).
    struct FileBuffer {
        void *data = nullptr;
        ~FileBuffer() {
            if (data)
                ri.FS_FreeFile(data);
        }
    } file;
    int length = ri.FS_ReadFileQuiet(fileName, &file.data);
    if (length < 0 || !file.data)
        return LevelResult::Missing;
    const void *buffer = file.data;
    LevelResult result = LevelResult::Failed;
    int32_t ident = 0;
    if (length >= 4)
        std::memcpy(&ident, buffer, sizeof ident);
    if (ident == MD4_IDENT) {
        result = R_LoadMD4(model, buffer, length, fileName) ? LevelResult::Loaded : LevelResult::Failed;
    } else if (ident == MD3_IDENT) {
        result = R_LoadMD3(model, level, buffer, length, fileName) ? LevelResult::Loaded : LevelResult::Failed;
    } else {
        ri.Printf(RPRINT_WARNING, "RE_RegisterModel: unknown fileid for %s\n", fileName);
        result = LevelResult::Unknown;
    }
    return result;
}

// The level search from the coarsest level; true with at least one level loaded.
bool LoadModelLevels(ModelRecord *model) {
    int lastLoaded = -1;
    for (int level = MD3_MAX_LODS - 1; level >= 0; level--) {
        char fileName[128];
        if (!LevelFileName(model->name, level, fileName, sizeof fileName))
            continue;
        LevelResult result = LoadLevel(model, level, fileName);
        if (result == LevelResult::Missing)
            continue;
        if (result == LevelResult::Unknown)
            return false;
        if (model->type == MODEL_MD4)
            return result == LevelResult::Loaded;
        if (result == LevelResult::Failed) {
            if (level == 0)
                return false;
            break;
        }
        model->numLods++;
        lastLoaded = level;
        if (level <= r_lodbias->integer)
            break;
    }
    if (lastLoaded < 0)
        return false;
    // Finer levels that were not loaded repeat the next coarser one.
    for (int level = lastLoaded - 1; level >= 0; level--) {
        model->md3[level] = model->md3[level + 1];
        model->numLods++;
    }
    return true;
}

// A failed registration: the slot keeps its name, marked bad, with nothing loaded.
void ClearLevels(ModelRecord *model) {
    model->type = MODEL_BAD;
    for (void *&level : model->md3)
        level = nullptr;
    model->md4 = nullptr;
    model->numLods = 0;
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
        if (tr.registering && model->serveCount != tr.registrationSequence) {
            model->serveCount = tr.registrationSequence;
            if (model->type == MODEL_TIKI && model->tiki >= 0)
                R_TouchTikiModel(model);
        }
        return model->type == MODEL_BAD ? 0 : handle;
    }
    ModelRecord *model = R_AllocModel();
    if (!model) {
        ri.Printf(RPRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    std::snprintf(model->name, sizeof(model->name), "%s", name);
    R_SubmitCommandList();
    // Marked bad first: a drop error while loading leaves a slot that answers 0 at once.
    model->type = MODEL_BAD;

    const char *extension = Extension(name);
    if (strcasecmp(extension, "spr") == 0) {
        SpriteModel *sprite = R_BuildSpriteModel(name);
        if (!sprite)
            return 0;
        model->sprite = sprite;
        model->type = MODEL_SPRITE;
        model->dataSize = 0;
        return model->index;
    }
    if (strcasecmp(extension, "tik") == 0) {
        if (!R_LoadTikiModel(model, name)) {
            model->type = MODEL_BAD;
            return 0;
        }
        model->type = MODEL_TIKI;
        model->dataSize = 0;
        return model->index;
    }
    bool loaded;
    try {
        loaded = LoadModelLevels(model);
    } catch (...) {
        // A surface over the limits is a drop error: levels loaded before it are not kept.
        ClearLevels(model);
        throw;
    }
    if (!loaded) {
        ClearLevels(model);
        return 0;
    }
    return model->index;
}

void RE_ReloadTikiModels() {
    for (int i = 1; i < numModels; i++) {
        if (models[i].type != MODEL_TIKI)
            continue;
        char name[sizeof(models[i].name)];
        std::memcpy(name, models[i].name, sizeof name);
        ri.TIKI_FreeTiki(models[i].tiki);
        ClearSlot(&models[i]);
        RE_RegisterModel(name);
    }
}

void R_ModelListCommand() {
    int total = 0;
    for (int i = 1; i < numModels; i++) {
        const ModelRecord &model = models[i];
        int levels = 1;
        for (int level = 1; level < MD3_MAX_LODS; level++) {
            if (model.md3[level] && model.md3[level] != model.md3[level - 1])
                levels++;
        }
        ri.Printf(RPRINT_ALWAYS, "%8i : (%i) %s\n", model.dataSize, levels, model.name);
        total += model.dataSize;
    }
    ri.Printf(RPRINT_ALWAYS, "%8i : Total models\n", total);
}

// Skins: surface names of a model mapped to shaders, read from ".skin" files or made from one
// shader for every surface. The table lives as long as the renderer runs; the records keep their
// shader names and acquire the shaders again at each registration sequence, since the shaders of
// the previous sequence are freed with it.
#include "renderer/tr_shader_local.h"

#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <cstring>
#include <string>

namespace {

// Slots 0 to numSkins - 1 are filled, and a handle is the index of its slot. Slot 0 holds the
// default skin, so handle 0 doubles as the answer to a failed registration.
SkinRecord *skins[MAX_SKINS];
int numSkins;

// A new record has no surfaces, the state that later lookups treat as a failed skin. It belongs to
// skins[] until FreeRecord.
SkinRecord *NewRecord(const char *name) {
    auto *skin = static_cast<SkinRecord *>(ri.Alloc(sizeof(SkinRecord)));
    std::memset(skin, 0, sizeof(*skin));
    K_strncpyz(skin->name, name, sizeof(skin->name));
    return skin;
}

// The shader is acquired at once, but its name is stored as well, because R_ReacquireSkinShaders
// needs it to replace the pointer. Past MAX_SKIN_SURFACES the new surface is dropped and the
// earlier ones stay.
void AddSurface(SkinRecord *skin, const char *surfaceName, const char *shaderName) {
    if (skin->numSurfaces >= MAX_SKIN_SURFACES) {
        ri.Printf(RPRINT_WARNING, "WARNING: skin '%s' has more than %d surfaces, '%s' ignored\n", skin->name,
                  MAX_SKIN_SURFACES, surfaceName);
        return;
    }
    auto *surface = static_cast<SkinSurface *>(ri.Alloc(sizeof(SkinSurface)));
    std::memset(surface, 0, sizeof(*surface));
    K_strncpyz(surface->name, surfaceName, sizeof(surface->name));
    K_strncpyz(surface->shaderName, shaderName, sizeof(surface->shaderName));
    surface->shader = R_AcquireShader(shaderName, LIGHTMAP_NONE, 1, 1, 1);
    skin->surfaces[skin->numSurfaces++] = surface;
}

// Each surface is its own allocation and must go while the record's array can still be read.
void FreeRecord(SkinRecord *skin) {
    for (int i = 0; i < skin->numSurfaces; i++)
        ri.Free(skin->surfaces[i]);
    ri.Free(skin);
}

// The length test runs first; without it n - m would wrap around for a text shorter than the
// suffix.
bool EndsWith(const char *text, const char *suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

// The caller's token buffer must hold TEXT_TOKEN_SIZE bytes. An empty result can mean the end of
// the text, a comma at the cursor, empty quotes or a token that was too long.
void R_SkinToken(const char **cursor, char *token) {
    token[0] = 0;
    if (!*cursor)
        return;
    const char *p = *cursor;
    for (;;) {
        // The unsigned cast keeps bytes from 128 up as text; as negative chars they would pass for
        // blanks.
        while (*p && static_cast<unsigned char>(*p) < '!')
            p++;
        if (!*p) {
            *cursor = p;
            return;
        }
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n')
                p++;
        } else if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/'))
                p++;
            if (*p)
                p += 2;
        } else {
            break;
        }
    }
    int length = 0;
    bool tooLong = false;
    auto put = [&](char c) {
        if (length < TEXT_TOKEN_SIZE - 1)
            token[length++] = c;
        else
            tooLong = true;
    };
    if (*p == '"') {
        p++;
        while (*p && *p != '"')
            put(*p++);
        if (*p == '"')
            p++;
    } else {
        // The comma ends a bare token and stays unread, so the caller can step over it. Inside
        // quotes commas and spaces are kept.
        while (*p && static_cast<unsigned char>(*p) >= '!' && *p != ',')
            put(*p++);
    }
    // A token that does not fit becomes empty instead of being cut to a different name, yet the
    // cursor still moves past it.
    token[tooLong ? 0 : length] = 0;
    *cursor = p;
}

void R_StartSkins() {
    for (int i = 0; i < numSkins; i++)
        if (skins[i])
            FreeRecord(skins[i]);
    std::memset(skins, 0, sizeof(skins));
    SkinRecord *skin = NewRecord("<default skin>");
    auto *surface = static_cast<SkinSurface *>(ri.Alloc(sizeof(SkinSurface)));
    std::memset(surface, 0, sizeof(*surface));
    surface->shader = trShaders.defaultShader;
    skin->surfaces[0] = surface;
    skin->numSurfaces = 1;
    skins[0] = skin;
    numSkins = 1;
}

int R_SkinCount() { return numSkins; }

void R_ReacquireSkinShaders() {
    if (numSkins > 0 && skins[0] && skins[0]->numSurfaces > 0)
        skins[0]->surfaces[0]->shader = trShaders.defaultShader;
    for (int i = 1; i < numSkins; i++)
        for (int s = 0; s < skins[i]->numSurfaces; s++)
            skins[i]->surfaces[s]->shader =
                R_AcquireShader(skins[i]->surfaces[s]->shaderName, LIGHTMAP_NONE, 1, 1, 1);
}

// Returns the handle of a usable skin, or 0. A name seen before is answered from the table without
// reading the file again.
int RE_RegisterSkin(const char *name) {
    if (!name || !name[0]) {
        ri.Printf(RPRINT_ALWAYS, "Empty name passed to RE_RegisterSkin\n");
        return 0;
    }
    if (std::strlen(name) >= MAX_KPATH) {
        ri.Printf(RPRINT_ALWAYS, "Skin name exceeds MAX_KPATH\n");
        return 0;
    }
    for (int handle = 1; handle < numSkins; handle++) {
        if (std::strcmp(skins[handle]->name, name) == 0)
            return skins[handle]->numSurfaces > 0 ? handle : 0;
    }
    if (numSkins >= MAX_SKINS) {
        ri.Printf(RPRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
        return 0;
    }
    // The slot is taken before the file is read, so a failed name keeps an empty record and later
    // requests for it get 0 at once.
    int handle = numSkins++;
    SkinRecord *skin = NewRecord(name);
    skins[handle] = skin;
    R_SubmitCommandList();

    if (!EndsWith(name, ".skin")) {
        AddSurface(skin, "", name);
        return handle;
    }
    void *buffer = nullptr;
    int length = ri.FS_ReadFileQuiet(name, &buffer);
    if (length < 0 || !buffer)
        return 0;
    // The tokens are read from a terminated copy bounded by the file's length.
    std::string text(static_cast<const char *>(buffer), static_cast<size_t>(length));
    ri.FS_FreeFile(buffer);
    const char *cursor = text.c_str();
    char token[TEXT_TOKEN_SIZE];
    while (cursor && *cursor) {
        R_SkinToken(&cursor, token);
        char surfaceName[MAX_KPATH];
        K_strncpyz(surfaceName, token, sizeof(surfaceName));
        if (!surfaceName[0])
            break;
        K_strlower(surfaceName);
        if (*cursor == ',')
            cursor++;
        // A tag line such as "tag_head," gives no shader: with its comma passed, the loop goes on
        // to the next name.
        if (std::strstr(token, "tag_"))
            continue;
        R_SkinToken(&cursor, token);
        AddSurface(skin, surfaceName, token);
    }
    return skin->numSurfaces > 0 ? handle : 0;
}

// R_StartSkins must have run, since each bad handle falls back to slot 0.
SkinRecord *R_SkinForHandle(int handle) {
    if (handle <= 0 || handle >= numSkins)
        return skins[0];
    // A skin without surfaces is no skin.
    if (skins[handle]->numSurfaces == 0)
        return skins[0];
    return skins[handle];
}

void R_SkinListCommand() {
    ri.Printf(RPRINT_ALWAYS, "------------------\n");
    for (int i = 0; i < numSkins; i++) {
        const SkinRecord *skin = skins[i];
        ri.Printf(RPRINT_ALWAYS, "%3i:%s\n", i, skin->name);
        for (int s = 0; s < skin->numSurfaces; s++) {
            const SkinSurface *surface = skin->surfaces[s];
            ri.Printf(RPRINT_ALWAYS, "       %s = %s\n", surface->name,
                      surface->shader ? surface->shader->name : surface->shaderName);
        }
    }
    ri.Printf(RPRINT_ALWAYS, "------------------\n");
}

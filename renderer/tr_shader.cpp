// Shader registration: the built-in shaders and the preload list, building a shader from its
// script text or implicitly from the image of its name, the three registration slots, lookups by
// handle and the shader list.
#include "renderer/tr_shader_local.h"

#include "renderer/tr_image.h"

#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <cstring>
#include <string>

// Static storage starts all zero, so until InitStaticShaders runs numShaders is 0 and every
// built-in pointer is null.
ShaderState trShaders;
ShaderLightmaps shaderLightmaps;
float defaultSunDirection[3] = {0.45f, 0.3f, 0.9f};
// The one construction area: R_ClearShaderBuild opens it, the stages are filled, and
// R_CompleteShader finishes it. Starting another shader between those steps would wipe the one in
// progress.
ShaderBuild shaderBuild;

namespace {

// Stands in for the default shader while none is built (before the renderer starts).
RenderShader standInShader;

RenderShader *DefaultShader() {
    if (trShaders.defaultShader)
        return trShaders.defaultShader;
    standInShader.defaulted = 1;
    standInShader.lightmapIndex = LIGHTMAP_NONE;
    return &standInShader;
}

// Looks for a dot only after the last slash, so a dot in a directory does not count:
// "gfx/a.b/icon" has no extension and "gfx/icon.jpg" has one.
bool HasExtension(const char *name) {
    const char *last = std::strrchr(name, '/');
    return std::strchr(last ? last + 1 : name, '.') != nullptr;
}

// Builds a shader without script text from the image of its name, by lightmap index.
void BuildImplicitShader(const char *name, int mipRawImage, int allowPicmip, int wrapRepeat) {
    // R_ClearShaderBuild must have run first: the lightmap index is read from the construction
    // area, and fields not set here keep their cleared values.
    RenderShader &shader = shaderBuild.shader;
    char imageName[IMAGE_NAME_SIZE];
    int written = std::snprintf(imageName, sizeof(imageName), HasExtension(name) ? "%s" : "%s.tga", name);
    TextureImage *image = nullptr;
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means the name was cut. No image is looked up then, and the shader ends up defaulted like
    // one whose image is missing.
    if (written > 0 && written < static_cast<int>(sizeof(imageName)))
        image = R_FindImageFile(imageName, mipRawImage, allowPicmip, 0, wrapRepeat ? IMG_GL_REPEAT : IMG_GL_CLAMP);
    if (!image) {
        ri.Printf(RPRINT_WARNING, "Couldn't find image for shader %s\n", name);
        shader.defaulted = 1;
        return;
    }
    ShaderPass *stages = shaderBuild.stages;
    switch (shader.lightmapIndex) {
    case LIGHTMAP_BY_VERTEX:
        stages[0].bundles[0].images[0] = image;
        stages[0].active = 1;
        stages[0].rgbGen = CGEN_EXACT_VERTEX;
        stages[0].alphaGen = AGEN_SKIP;
        stages[0].stateBits = GSB_DEPTH_WRITE;
        break;
    case LIGHTMAP_2D:
        stages[0].bundles[0].images[0] = image;
        stages[0].active = 1;
        stages[0].rgbGen = CGEN_GLOBAL;
        stages[0].alphaGen = AGEN_GLOBAL;
        stages[0].force32bit = 1;
        // Drawn over what is there, without a depth test and weighted by source alpha: at alpha
        // 0.25 the result is a quarter image and three quarters background.
        stages[0].stateBits = GSB_NO_DEPTH_TEST | GSB_SRCBLEND_SRC_ALPHA | GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA;
        break;
    case LIGHTMAP_WHITEIMAGE:
        stages[0].bundles[0].images[0] = trImages.whiteImage;
        stages[0].active = 1;
        stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
        stages[0].stateBits = GSB_DEPTH_WRITE;
        stages[1].bundles[0].images[0] = image;
        stages[1].active = 1;
        stages[1].rgbGen = CGEN_IDENTITY;
        // Multiplies the image into the first stage: source times destination plus zero, so 0.8
        // over 0.5 gives 0.4.
        stages[1].stateBits = GSB_SRCBLEND_DST_COLOR | GSB_DSTBLEND_ZERO;
        break;
    default:
        // An index from 0 up picks a world lightmap. R_AcquireShader has already turned indexes at
        // or above shaderLightmaps.count into LIGHTMAP_BY_VERTEX, which keeps this array access in
        // range.
        if (shader.lightmapIndex >= 0) {
            stages[0].bundles[0].images[0] = shaderLightmaps.images[shader.lightmapIndex];
            stages[0].bundles[0].isLightmap = 1;
            stages[0].active = 1;
            stages[0].rgbGen = CGEN_IDENTITY;
            // The lightmap is laid down opaque and writes depth; the image stage then multiplies
            // over it and leaves depth alone.
            stages[0].stateBits = GSB_DEPTH_WRITE;
            stages[1].bundles[0].images[0] = image;
            stages[1].active = 1;
            stages[1].rgbGen = CGEN_IDENTITY;
            stages[1].stateBits = GSB_SRCBLEND_DST_COLOR | GSB_DSTBLEND_ZERO;
        } else {
            stages[0].bundles[0].images[0] = image;
            stages[0].active = 1;
            // LIGHTMAP_NONE lands here, as does any negative index without a case of its own.
            stages[0].rgbGen = CGEN_LIGHTING_DIFFUSE;
            stages[0].stateBits = GSB_DEPTH_WRITE;
        }
        break;
    }
}

// A built-in shader of one stage showing image.
RenderShader *BuildBuiltin(const char *name, TextureImage *image) {
    R_ClearShaderBuild(name, LIGHTMAP_NONE);
    shaderBuild.stages[0].bundles[0].images[0] = image;
    shaderBuild.stages[0].active = 1;
    shaderBuild.stages[0].stateBits = GSB_DEPTH_WRITE;
    return R_CompleteShader();
}

void LoadPreloadList() {
    void *buffer = nullptr;
    int length = ri.FS_ReadFileQuiet("scripts/static_shaders.txt", &buffer);
    // The preload list is optional: without it startup goes on, and shaders are built when first
    // asked for.
    if (length < 0 || !buffer) {
        ri.Printf(RPRINT_WARNING, "Couldn't find static shaders file: scripts/staticshaders.txt\n");
        return;
    }
    // The tokens are read from a terminated copy bounded by the file's length.
    std::string list(static_cast<const char *>(buffer), static_cast<size_t>(length));
    ri.FS_FreeFile(buffer);
    const char *cursor = list.c_str();
    for (;;) {
        const char *token = Text_ParseTokenLine(&cursor, true);
        // An empty token marks the end of the text, so an empty file leaves the loop at once.
        if (!token[0])
            break;
        char name[SHADER_NAME_SIZE];
        // The name is copied out because registering it may parse script text before the warning
        // below prints it. Names longer than SHADER_NAME_SIZE - 1 characters are cut.
        K_strncpyz(name, token, sizeof(name));
        RenderShader *shader = R_AcquireShader(name, LIGHTMAP_NONE, 1, 1, 1);
        if (shader->defaulted || shader == trShaders.defaultShader)
            ri.Printf(RPRINT_WARNING, "InitStaticShaders: Couldn't find shader: %s\n", name);
    }
}

}  // namespace

// [SECTION] the construction area
void R_LinkStageTexMods(ShaderPass *stages, int index) {
    // The modifications live in shaderBuild.texMods, by stage index and bundle. Ordinary, fog and
    // far stages with the same index therefore point at the same storage.
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++)
        stages[index].bundles[b].texMods = shaderBuild.texMods[index][b];
}

void R_ClearShaderBuild(const char *name, int lightmapIndex) {
    // Zeroing also nulls the texMods pointers and the entry, so the pointers are linked again
    // below and a caller with a script entry must set it after this call.
    std::memset(&shaderBuild, 0, sizeof(shaderBuild));
    K_strncpyz(shaderBuild.shader.name, name, sizeof(shaderBuild.shader.name));
    shaderBuild.shader.lightmapIndex = lightmapIndex;
    shaderBuild.shader.spriteScale = 1.0f;
    shaderBuild.shader.portalRange = 256;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        ShaderPass &stage = shaderBuild.stages[i];
        // With alphaMin zeroed above, the dot bounds start as 0 to 1.
        stage.alphaMax = 1;
        stage.specularOrigin[0] = -960;
        stage.specularOrigin[1] = 1980;
        stage.specularOrigin[2] = 96;
        R_LinkStageTexMods(shaderBuild.stages, i);
        R_LinkStageTexMods(shaderBuild.fogStages, i);
        R_LinkStageTexMods(shaderBuild.farStages, i);
    }
}

// [SECTION] built-in shaders and registration
void InitStaticShaders() {
    ri.Printf(RPRINT_ALWAYS, "Setting up Shaders\n");
    // Script entries outlive a restart but the shaders built from them do not. Without this reset
    // R_AcquireShader would find shaders of the previous run through the old lists.
    for (ShaderTextEntry *bucket : trShaders.textHash)
        for (ShaderTextEntry *entry = bucket; entry; entry = entry->next)
            entry->firstShader = nullptr;
    std::memset(&shaderBuild, 0, sizeof(shaderBuild));
    trShaders.numShaders = 0;
    trShaders.defaultShader = trShaders.whiteShader = trShaders.stencilShadowShader = nullptr;
    trShaders.projectionShadowShader = trShaders.flareShader = nullptr;

    // The default shader comes first, since R_CompleteShader and DefaultShader fall back on it for
    // everything built later.
    trShaders.defaultShader = BuildBuiltin("<default>", tr.defaultImage);
    trShaders.whiteShader = BuildBuiltin("<white>", trImages.whiteImage);
    // The stencil shadow marker keeps the single white stage of the shader before it.
    K_strncpyz(shaderBuild.shader.name, "<stencil shadow>", sizeof(shaderBuild.shader.name));
    // Must directly follow the white shader, with no R_ClearShaderBuild between, because its stage
    // is reused from the construction area.
    shaderBuild.shader.sort = SS_STENCIL_SHADOW;
    shaderBuild.entry = nullptr;
    trShaders.stencilShadowShader = R_CompleteShader();

    LoadPreloadList();
    trShaders.projectionShadowShader = R_AcquireShader("projectionShadow", LIGHTMAP_NONE, 1, 1, 1);
    trShaders.flareShader = R_AcquireShader("flare", LIGHTMAP_NONE, 1, 1, 1);
    // Skins keep pointers to shaders, and the table was just rebuilt, so they have to look theirs
    // up again by name.
    if (tr.registering)
        R_ReacquireSkinShaders();
}

namespace {

// Builds the shader of a name that has none for this lightmap index yet (entry is the name's entry,
// or null when the name has none; key is its base name's key). Kept apart from the lookup so that
// a registration of a built shader does not pay for this frame.
[[gnu::noinline]] RenderShader *BuildNamedShader(const char *name, ShaderNameKey key, ShaderTextEntry *entry,
                                                 int lightmapIndex, int mipRawImage, int allowPicmip, int wrapRepeat) {
    char baseName[SHADER_NAME_SIZE];
    // key.length covers the base name only and must be below SHADER_NAME_SIZE to leave room for
    // the terminator.
    std::memcpy(baseName, name, key.length);
    baseName[key.length] = 0;
    // A name without script gets an entry with null text, which sends it to the implicit build
    // below.
    if (!entry)
        entry = R_CreateShaderTextEntry(baseName, nullptr);

    // Commands queued so far are submitted before construction starts.
    R_SubmitCommandList();
    R_ClearShaderBuild(baseName, lightmapIndex);
    shaderBuild.entry = entry;
    if (entry->text) {
        if (r_printShaders->integer)
            ri.Printf(RPRINT_ALWAYS, "*SHADER* %s\n", baseName);
        // The parser advances this local cursor; entry->text stays at the start so the same script
        // can be parsed again for another lightmap index.
        const char *text = entry->text;
        if (!R_ParseShaderText(&text))
            shaderBuild.shader.defaulted = 1;
        // Vertex lit surfaces take their colour from the vertices whatever the script chose for
        // the first stage, unless the script marks the surface as having no lightmap.
        if (lightmapIndex == LIGHTMAP_BY_VERTEX && !(shaderBuild.shader.surfaceFlags & SURFPARM_NOLIGHTMAP))
            shaderBuild.stages[0].rgbGen = CGEN_EXACT_VERTEX;
    } else {
        // Takes the full name, not the base name, so an extension given by the caller still
        // selects the image file.
        BuildImplicitShader(name, mipRawImage, allowPicmip, wrapRepeat);
    }
    return R_CompleteShader();
}

}  // namespace

RenderShader *R_AcquireShader(const char *name, int lightmapIndex, int mipRawImage, int allowPicmip, int wrapRepeat) {
    if (!name || !name[0])
        return DefaultShader();
    // Negative markers pass through unchanged. With no world loaded the count is 0, so even index
    // 0 becomes vertex lit.
    if (lightmapIndex >= shaderLightmaps.count)
        lightmapIndex = LIGHTMAP_BY_VERTEX;

    // A name registered before is found from the name itself; the base name is copied out only
    // for a shader still to be built.
    ShaderNameKey key;
    // The key is used by BuildNamedShader even when no entry is found.
    ShaderTextEntry *entry = R_FindShaderName(name, &key);
    if (entry) {
        // One name can have several shaders, one per lightmap index. The mipmap, picmip and wrap
        // arguments are not compared, so the first registration decides them: a name registered
        // unmipped stays so when RE_RegisterShaderMipped asks for it later.
        for (RenderShader *shader = entry->firstShader; shader; shader = shader->nextSameName) {
            if (shader == trShaders.defaultShader)
                return shader;
            if (shader->lightmapIndex == lightmapIndex)
                return shader;
        }
    }
    return BuildNamedShader(name, key, entry, lightmapIndex, mipRawImage, allowPicmip, wrapRepeat);
}

ShaderHandle RE_RegisterShaderMipped(const char *name) {
    // At most 63 characters fit beside the terminator. A null name passes this test and is dealt
    // with by R_AcquireShader.
    if (name && std::strlen(name) >= SHADER_NAME_SIZE) {
        ri.Printf(RPRINT_ALWAYS, "Shader name exceeds MAX_KPATH\n");
        return 0;
    }
    RenderShader *shader = R_AcquireShader(name, LIGHTMAP_2D, 1, 1, 1);
    return shader->defaulted ? 0 : shader->index;
}

ShaderHandle RE_RegisterShaderUnmipped(const char *name) {
    if (name && std::strlen(name) >= SHADER_NAME_SIZE) {
        ri.Printf(RPRINT_ALWAYS, "Shader name exceeds MAX_KPATH\n");
        return 0;
    }
    // Differs from the mipped slot only in the three zeros: no mipmaps, no picmip, and clamped
    // instead of repeated when the image is built implicitly.
    RenderShader *shader = R_AcquireShader(name, LIGHTMAP_2D, 0, 0, 0);
    return shader->defaulted ? 0 : shader->index;
}

ShaderHandle RE_RegisterShaderRefresh(const char *name) {
    if (!name || !name[0])
        return 0;
    char baseName[SHADER_NAME_SIZE];
    R_ShaderBaseName(name, baseName, sizeof(baseName));
    ShaderTextEntry *entry = R_FindShaderTextEntry(baseName);
    // Takes the first shader of the name, whatever its lightmap index, and refreshes only the
    // first image of its first stage. The handle stays the same, so callers holding it see the new
    // image.
    if (entry && entry->firstShader) {
        RenderShader *shader = entry->firstShader;
        if (shader->numStages > 0 && shader->stages[0] && shader->stages[0]->bundles[0].images[0]) {
            TextureImage **slot = &shader->stages[0]->bundles[0].images[0];
            TextureImage *image = *slot;
            R_SubmitCommandList();
            TextureImage *fresh =
                R_RefreshImage(image, image->mipmap, image->allowPicmip, image->force32bit, image->wrapMode);
            // When the refresh yields nothing the old image stays in place.
            if (fresh)
                *slot = fresh;
        }
        return shader->index;
    }
    RenderShader *shader = R_AcquireShader(name, LIGHTMAP_2D, 0, 0, 0);
    return shader->defaulted ? 0 : shader->index;
}

RenderShader *R_GetShaderByHandle(ShaderHandle handle) {
    // Valid handles run from 0 to numShaders - 1; others give the default shader, so callers need
    // no null check.
    if (handle < 0 || handle >= trShaders.numShaders) {
        ri.Printf(RPRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
        return DefaultShader();
    }
    return trShaders.shaders[handle];
}

// [SECTION] the shader list
void R_ShaderListCommand() {
    // Any argument at all switches the list from registration order to sorted order.
    bool sorted = ri.Cmd_ArgCount() > 1;
    ri.Printf(RPRINT_ALWAYS, "-----------------------\n");
    for (int i = 0; i < trShaders.numShaders; i++) {
        const RenderShader *shader = sorted ? trShaders.sortedShaders[i] : trShaders.shaders[i];
        if (!shader)
            continue;
        ri.Printf(RPRINT_ALWAYS, "%i ", shader->numStages);
        ri.Printf(RPRINT_ALWAYS, shader->lightmapIndex >= 0 ? "L " : "  ");
        bool adds = false, modulates = false;
        for (int s = 0; s < shader->numStages; s++) {
            // Only the low two bits hold the join mode: flags of 6 give 2, which is MT_ADD.
            int mode = shader->stages[s]->mtFlags & 3;
            adds |= mode == MT_ADD;
            modulates |= mode == MT_MODULATE;
        }
        // Both signs show when different stages use different modes. The blank alternative is
        // seven characters wide, like "MT(+*) ", to keep the columns aligned.
        if (adds || modulates)
            ri.Printf(RPRINT_ALWAYS, "MT(%s%s) ", adds ? "+" : " ", modulates ? "*" : " ");
        else
            ri.Printf(RPRINT_ALWAYS, "       ");
        ri.Printf(RPRINT_ALWAYS, shader->explicitlyDefined ? "E " : "  ");
        switch (shader->iteratorKind) {
        case SITER_GENERIC: ri.Printf(RPRINT_ALWAYS, "gen "); break;
        case SITER_SKY: ri.Printf(RPRINT_ALWAYS, "sky "); break;
        case SITER_LIGHTMAPPED_MULTITEXTURE: ri.Printf(RPRINT_ALWAYS, "lmmt"); break;
        case SITER_VERTEX_LIT: ri.Printf(RPRINT_ALWAYS, "vlt "); break;
        default: ri.Printf(RPRINT_ALWAYS, "    "); break;
        }
        if (shader->defaulted)
            ri.Printf(RPRINT_ALWAYS, ": %s (DEFAULTED)\n", shader->name);
        else
            ri.Printf(RPRINT_ALWAYS, ": %s\n", shader->name);
    }
    ri.Printf(RPRINT_ALWAYS, "%i total shaders\n", trShaders.numShaders);
    ri.Printf(RPRINT_ALWAYS, "------------------\n");
}

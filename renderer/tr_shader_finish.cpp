// Finishing a shader: sort values, default texture-coordinate sources, fog reactions of blended
// stages, the vertex-light and multitexture collapses, the combine marker, the fog and far-fog
// passes, the drawing routine, and the permanent copy inserted in sort order.
#include "renderer/tr_shader_local.h"

#include "renderer/tr_image.h"

#include <cstring>

namespace {

uint32_t Blend(const ShaderPass &stage) { return stage.stateBits & GSB_BLEND_BITS; }

void ClearStage(ShaderPass *stages, int index) {
    std::memset(&stages[index], 0, sizeof(ShaderPass));
    R_LinkStageTexMods(stages, index);
}

// Removes stage index; later stages move down one place and the last slot is cleared. Bundles
// keep pointing at the modification arrays they were parsed into (nothing rewrites those arrays
// after parsing), so moved and merged bundles stay whole.
void RemoveStage(int index) {
    ShaderPass *stages = shaderBuild.stages;
    for (int i = index; i + 1 < MAX_SHADER_STAGES; i++)
        stages[i] = stages[i + 1];
    ClearStage(stages, MAX_SHADER_STAGES - 1);
}

int VertexLightScore(const ShaderPass &stage) {
    int score = 0;
    if (stage.bundles[0].isLightmap)
        score -= 100;
    if (stage.bundles[0].tcGen != TCGEN_TEXTURE)
        score -= 5;
    if (stage.bundles[0].numTexMods)
        score -= 5;
    if (stage.rgbGen != CGEN_IDENTITY && stage.rgbGen != CGEN_IDENTITY_LIGHTING)
        score -= 3;
    return score;
}

void VertexLightCollapse(int *stageCount) {
    RenderShader &shader = shaderBuild.shader;
    ShaderPass *stages = shaderBuild.stages;
    if (shader.sort == SS_OPAQUE) {
        int best = 0, bestScore = -999999;
        for (int i = 0; i < MAX_SHADER_STAGES && stages[i].active; i++) {
            int score = VertexLightScore(stages[i]);
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        stages[0].bundles[0] = stages[best].bundles[0];
        stages[0].alphaGen = AGEN_SKIP;
        stages[0].stateBits = (stages[0].stateBits & ~GSB_BLEND_BITS) | GSB_DEPTH_WRITE;
        stages[0].rgbGen = shader.lightmapIndex != LIGHTMAP_NONE ? CGEN_EXACT_VERTEX : CGEN_LIGHTING_DIFFUSE;
    } else {
        if (stages[0].bundles[0].isLightmap)
            stages[0] = stages[1];
        auto sawPair = [](const ShaderPass &a, const ShaderPass &b) {
            return a.rgbGen == CGEN_WAVEFORM && b.rgbGen == CGEN_WAVEFORM && a.rgbWave.func == GF_SAWTOOTH &&
                   b.rgbWave.func == GF_INVERSE_SAWTOOTH;
        };
        if (stages[0].rgbGen == CGEN_ONE_MINUS_ENTITY || stages[1].rgbGen == CGEN_ONE_MINUS_ENTITY ||
            sawPair(stages[0], stages[1]) || sawPair(stages[1], stages[0]))
            stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
    }
    for (int i = 1; i < MAX_SHADER_STAGES; i++)
        ClearStage(stages, i);
    *stageCount = 1;
    shaderBuild.hasLightmapStage = 0;
}

// The way stage b joins the stage before it, or 0 when it cannot.
int CollapseMode(uint32_t blendB) {
    switch (blendB) {
    case GSB_DSTBLEND_ZERO | GSB_SRCBLEND_DST_COLOR: return MT_MODULATE;
    case GSB_DSTBLEND_SRC_COLOR | GSB_SRCBLEND_ZERO: return MT_MODULATE;
    case GSB_DSTBLEND_ONE | GSB_SRCBLEND_ONE: return glConfig.textureEnvAdd ? MT_ADD : 0;
    default: return 0;
    }
}

void MultitextureCollapse(int *stageCount) {
    ShaderPass *stages = shaderBuild.stages;
    int bound = *stageCount - 1;
    for (int j = 0; j < bound; j++) {
        ShaderPass &a = stages[j];
        ShaderPass &b = stages[j + 1];
        if (!a.active || !b.active)
            break;
        if (a.mtFlags != 0)
            continue;
        if (glConfig.driverType == DRVKIND_VOODOO && a.bundles[0].images[0] && b.bundles[0].images[0] &&
            a.bundles[0].images[0]->textureUnit == b.bundles[0].images[0]->textureUnit)
            continue;
        uint32_t blendA = Blend(a);
        if (blendA == (GSB_SRCBLEND_ONE | GSB_DSTBLEND_ZERO))
            blendA = 0;
        uint32_t blendB = Blend(b);
        if (((a.stateBits ^ b.stateBits) & ~0x1ffu) != 0)
            continue;
        if (blendA != blendB && blendA != 0)
            continue;
        int mode = CollapseMode(blendB);
        if (!mode)
            continue;
        if (a.rgbGen != b.rgbGen || a.alphaGen != b.alphaGen)
            continue;
        if ((a.rgbGen == CGEN_WAVEFORM || a.rgbGen == CGEN_COLOR_WAVEFORM) &&
            std::memcmp(&a.rgbWave, &b.rgbWave, sizeof(WaveForm)) != 0)
            continue;
        if (a.alphaGen == AGEN_WAVEFORM && std::memcmp(&a.alphaWave, &b.alphaWave, sizeof(WaveForm)) != 0)
            continue;

        a.mtFlags = (a.mtFlags & ~3) | mode;
        for (int c = 0; c < 4; c++) {
            float x = a.constantColor[c] / 255.0f, y = b.constantColor[c] / 255.0f;
            float r = mode == MT_MODULATE ? x * y : x + y;
            if (r > 1)
                r = 1;
            a.constantColor[c] = static_cast<uint8_t>(static_cast<int>(255 * r));
        }
        if (a.bundles[0].isLightmap) {
            a.bundles[1] = a.bundles[0];
            a.bundles[0] = b.bundles[0];
        } else {
            a.bundles[1] = b.bundles[0];
        }
        RemoveStage(j + 1);
        (*stageCount)--;
        bound--;
    }
}

bool CombineInUse() {
    return textureEnvCombine && kglActiveTextureARB && !(glConfig.hardwareGamma && r_overBrightBits->integer);
}

void SetFogPass(ShaderPass *set, int slot, uint32_t base, bool far) {
    if (set[slot].isFogPass)
        return;
    ClearStage(set, slot);
    ShaderPass &pass = set[slot];
    pass.active = 1;
    pass.isFogPass = 1;
    pass.alphaMax = 1;
    pass.stateBits = base | GSB_SRCBLEND_SRC_ALPHA | GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    if (far) {
        pass.bundles[0].images[0] = trImages.whiteImage;
        pass.bundles[0].tcGen = TCGEN_IDENTITY;
        pass.rgbGen = CGEN_FAR_FOG;
        pass.alphaGen = AGEN_FAR_FOG;
    } else {
        pass.bundles[0].images[0] = trImages.fogImage;
        pass.bundles[0].tcGen = TCGEN_FOG;
        pass.rgbGen = CGEN_FOG;
        pass.alphaGen = AGEN_IDENTITY;
    }
}

int CountActive(const ShaderPass *set) {
    int count = 0;
    for (int i = 0; i < MAX_SHADER_STAGES; i++)
        count += set[i].active ? 1 : 0;
    return count;
}

bool CarriesFog(const ShaderPass &first) {
    return first.rgbGen == CGEN_COMBINE_IDENTITY || (Blend(first) && first.fogAdjust);
}

void ChooseIterator(RenderShader &shader, int stageCount) {
    const ShaderPass &stage = shaderBuild.stages[0];
    bool plain = !shader.polygonOffset && shader.numDeforms == 0;
    if (shader.isSky) {
        shader.stageIterator = RB_DrawSkyStages;
        shader.iteratorKind = SITER_SKY;
    } else if (!r_ignoreFastPath->integer && stageCount == 1 && plain && stage.rgbGen == CGEN_LIGHTING_DIFFUSE &&
               stage.alphaGen == AGEN_IDENTITY && stage.bundles[0].tcGen == TCGEN_TEXTURE && stage.mtFlags == 0) {
        shader.stageIterator = RB_StageIteratorVertexLitTexturedUnfogged;
        shader.iteratorKind = SITER_VERTEX_LIT;
    } else if (!r_ignoreFastPath->integer && stageCount == 1 && plain && stage.rgbGen == CGEN_IDENTITY &&
               stage.alphaGen == AGEN_IDENTITY && stage.bundles[0].tcGen == TCGEN_TEXTURE &&
               stage.bundles[1].tcGen == TCGEN_LIGHTMAP && stage.mtFlags != 0) {
        shader.stageIterator = RB_StageIteratorLightmappedMultitextureUnfogged;
        shader.iteratorKind = SITER_LIGHTMAPPED_MULTITEXTURE;
    } else {
        shader.stageIterator = RB_StageIteratorGeneric;
        shader.iteratorKind = SITER_GENERIC;
    }
}

// Copies count stages of a set (stopping at the first inactive one) into permanent records.
int CopyStageSet(const ShaderPass *set, int count, ShaderPass **out) {
    int copied = 0;
    for (; copied < count && copied < MAX_SHADER_STAGES && set[copied].active; copied++) {
        auto *stage = static_cast<ShaderPass *>(ri.AllocCleared(sizeof(ShaderPass)));
        *stage = set[copied];
        for (TextureBundle &bundle : stage->bundles) {
            const TexCoordMod *source = bundle.texMods;
            bundle.texMods = nullptr;
            if (bundle.numTexMods > 0 && source) {
                int bytes = bundle.numTexMods * static_cast<int>(sizeof(TexCoordMod));
                bundle.texMods = static_cast<TexCoordMod *>(ri.AllocCleared(bytes));
                std::memcpy(bundle.texMods, source, bytes);
            }
        }
        out[copied] = stage;
    }
    return copied;
}

}  // namespace

RenderShader *GeneratePermanentShader() {
    RenderShader &built = shaderBuild.shader;
    ShaderTextEntry *entry = shaderBuild.entry;
    if (trShaders.numShaders >= MAX_KEYED_SHADERS) {
        ri.Printf(RPRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        if (entry)
            entry->firstShader = trShaders.defaultShader;
        return trShaders.defaultShader;
    }
    auto *shader = static_cast<RenderShader *>(ri.AllocCleared(sizeof(RenderShader)));
    *shader = built;
    shader->nextSameName = entry->firstShader;
    entry->firstShader = shader;
    shader->index = shader->sortedIndex = trShaders.numShaders;
    trShaders.shaders[trShaders.numShaders] = shader;
    trShaders.sortedShaders[trShaders.numShaders] = shader;
    trShaders.numShaders++;

    std::memset(shader->stages, 0, sizeof(shader->stages));
    std::memset(shader->fogStages, 0, sizeof(shader->fogStages));
    std::memset(shader->farStages, 0, sizeof(shader->farStages));
    shader->numStages = CopyStageSet(shaderBuild.stages, built.numStages, shader->stages);
    shader->numFogStages = CopyStageSet(shaderBuild.fogStages, built.numFogStages, shader->fogStages);
    shader->numFarStages = CopyStageSet(shaderBuild.farStages, built.numFarStages, shader->farStages);

    int place = shader->index;
    while (place > 0 && trShaders.sortedShaders[place - 1]->sort > shader->sort) {
        trShaders.sortedShaders[place] = trShaders.sortedShaders[place - 1];
        trShaders.sortedShaders[place]->sortedIndex = place;
        place--;
    }
    trShaders.sortedShaders[place] = shader;
    shader->sortedIndex = place;
    return shader;
}

namespace {

// Built-in shaders find or make the text entry of their name.
void FindOrMakeTextEntry() {
    if (shaderBuild.entry)
        return;
    shaderBuild.entry = R_FindShaderTextEntry(shaderBuild.shader.name);
    if (!shaderBuild.entry)
        shaderBuild.entry = R_CreateShaderTextEntry(shaderBuild.shader.name, nullptr);
}

// The sort values that the shader's kind decides; a fog-only shader moves its one stage into the
// fog set.
void ApplySortOverrides() {
    RenderShader &shader = shaderBuild.shader;
    ShaderPass *stages = shaderBuild.stages;
    if (shader.isPortalSky)
        shader.sort = SS_PORTALSKY;
    if (shader.isSky)
        shader.sort = SS_ENVIRONMENT;
    if (shader.polygonOffset && shader.sort == SS_BAD)
        shader.sort = SS_DECAL;
    if (shader.isFogOnly) {
        shader.sort = SS_FOG;
        shaderBuild.fogStages[0] = stages[0];
        R_LinkStageTexMods(shaderBuild.fogStages, 0);
        stages[0].active = 0;
    }
}

// How a blended stage over a blended first stage reacts to fog.
void SetFogReaction(ShaderPass &stage) {
    uint32_t blend = Blend(stage);
    uint32_t src = blend & GSB_SRCBLEND_BITS, dst = blend & GSB_DSTBLEND_BITS;
    if ((src == GSB_SRCBLEND_ONE && dst == GSB_DSTBLEND_ONE) ||
        (src == GSB_SRCBLEND_ZERO && dst == GSB_DSTBLEND_ONE_MINUS_SRC_COLOR))
        stage.fogAdjust = ACFF_MODULATE_RGB;
    else if (src == GSB_SRCBLEND_ONE && dst == GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA)
        stage.fogAdjust = ACFF_MODULATE_RGBA;
    else if (src == GSB_SRCBLEND_SRC_ALPHA && (dst == GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA || dst == GSB_DSTBLEND_ONE))
        stage.fogAdjust = ACFF_MODULATE_ALPHA;
}

// Walks the stages: a stage without an image is removed and the later ones move down, so that
// neither they nor the fog passes after them are lost; default texture-coordinate sources, the
// lighting flags, fog reactions and the sort of blended shaders. Returns the stage count.
int WalkStages() {
    RenderShader &shader = shaderBuild.shader;
    ShaderPass *stages = shaderBuild.stages;
    shader.usesDiffuseLighting = 0;
    shaderBuild.hasLightmapStage = 0;
    int stageCount = 0;
    for (int i = 0; i < MAX_SHADER_STAGES && stages[i].active;) {
        ShaderPass &stage = stages[i];
        if (!stage.bundles[0].images[0]) {
            ri.Printf(RPRINT_WARNING, "Shader %s has a stage with no image\n", shader.name);
            RemoveStage(i);
            continue;
        }
        if (stage.rgbGen == CGEN_LIGHTING_DIFFUSE)
            shader.usesDiffuseLighting = 1;
        for (TextureBundle &bundle : stage.bundles) {
            if (bundle.isLightmap) {
                if (bundle.tcGen == TCGEN_BAD)
                    bundle.tcGen = TCGEN_LIGHTMAP;
                shaderBuild.hasLightmapStage = 1;
            } else if (bundle.tcGen == TCGEN_BAD) {
                bundle.tcGen = TCGEN_TEXTURE;
            }
        }
        if (Blend(stage) && Blend(stages[0])) {
            if (!shader.isFogOnly)
                SetFogReaction(stage);
            if (shader.sort == SS_BAD)
                shader.sort = (stage.stateBits & GSB_DEPTH_WRITE) ? SS_SEE_THROUGH : SS_BLEND0;
        }
        stageCount++;
        i++;
    }
    return stageCount;
}

// Folds the stages into one vertex-lit stage, or pairs of them into two-texture stages.
void CollapseStages(int *stageCount) {
    if (*stageCount < 2)
        return;
    if (r_vertexLight->integer || glConfig.hardwareType == CARD_PERMEDIA2)
        VertexLightCollapse(stageCount);
    else if (kglActiveTextureARB)
        MultitextureCollapse(stageCount);
}

// A lightmapped shader that kept no lightmap stage is drawn without its lightmap.
void DropUnusedLightmap() {
    RenderShader &shader = shaderBuild.shader;
    if (shader.lightmapIndex >= 0 && !shaderBuild.hasLightmapStage) {
        ri.Printf(RPRINT_WARNING, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);
        shader.lightmapIndex = LIGHTMAP_NONE;
    }
}

// A single identity stage, opaque or of the blends the combiner reproduces, takes the combine
// marker.
void MarkCombineIdentity() {
    ShaderPass *stages = shaderBuild.stages;
    if (!CombineInUse() || !stages[0].active || stages[1].active || stages[0].rgbGen != CGEN_IDENTITY ||
        stages[0].alphaGen != AGEN_IDENTITY)
        return;
    uint32_t blend = Blend(stages[0]);
    if (blend == 0 || ((blend & 0x02) && (blend & 0x10))) {
        stages[0].rgbGen = CGEN_COMBINE_IDENTITY;
        stages[0].alphaGen = AGEN_COMBINE_IDENTITY;
    }
}

// The fog-volume and far-fog sets: copies of the stages, each followed by its fog pass.
void BuildFogSets(int stageCount) {
    RenderShader &shader = shaderBuild.shader;
    if (!shader.isFogOnly) {
        for (int i = 0; i < MAX_SHADER_STAGES; i++) {
            shaderBuild.fogStages[i] = shaderBuild.stages[i];
            shaderBuild.farStages[i] = shaderBuild.stages[i];
        }
    }
    if (stageCount >= MAX_SHADER_STAGES)
        ri.Error(SEVERITY_DROP, "WARNING: overflowed shader stages in shader '%s'\n", shader.name);
    uint32_t base = stageCount > 0 ? shaderBuild.stages[stageCount - 1].stateBits & 0xd00u : 0;
    SetFogPass(shaderBuild.fogStages, stageCount, base, false);
    SetFogPass(shaderBuild.farStages, stageCount, base, true);
}

// The plain set carries no fog reaction and no combine marker.
void ClearPlainSetMarks() {
    for (ShaderPass &stage : shaderBuild.stages) {
        stage.fogAdjust = ACFF_NONE;
        if (stage.rgbGen == CGEN_COMBINE_IDENTITY)
            stage.rgbGen = CGEN_IDENTITY;
        if (stage.alphaGen == AGEN_COMBINE_IDENTITY)
            stage.alphaGen = AGEN_IDENTITY;
    }
}

// Counts the three sets; the combine stages of the fog sets take their texture environment; fog
// sets whose first stage carries the fog itself drop the trailing pass.
void SettleStageSets() {
    RenderShader &shader = shaderBuild.shader;
    shader.numStages = CountActive(shaderBuild.stages);
    shader.numFogStages = CountActive(shaderBuild.fogStages);
    shader.numFarStages = CountActive(shaderBuild.farStages);
    for (ShaderPass *set : {shaderBuild.fogStages, shaderBuild.farStages})
        for (int i = 0; i < MAX_SHADER_STAGES; i++)
            if (set[i].rgbGen == CGEN_COMBINE_IDENTITY)
                set[i].stateBits |= set[i].mtFlags ? GSB_ENV_COMBINE4 : GSB_ENV_INTERPOLATE;
    if (!shader.isFogOnly) {
        if (CarriesFog(shaderBuild.fogStages[0]))
            shader.numFogStages--;
        if (CarriesFog(shaderBuild.farStages[0]))
            shader.numFarStages--;
    }
}

// Which sets compute the batch's fog factors: every stage of the far set, and the fog-volume set
// when it has as many stages as the plain one.
void MarkFogFactorStages() {
    RenderShader &shader = shaderBuild.shader;
    shader.stageSetFlags = 0;
    for (ShaderPass &stage : shaderBuild.farStages) {
        if (stage.active) {
            stage.usesFogFactors = 1;
            shader.stageSetFlags |= SSF_FAR_FOG_FACTORS;
        }
    }
    if (shader.numStages == shader.numFogStages) {
        for (ShaderPass &stage : shaderBuild.fogStages) {
            if (stage.active) {
                stage.usesFogFactors = 1;
                shader.stageSetFlags |= SSF_FOG_FACTORS;
            }
        }
    }
}

// The drawing routine, and whether GL fog can stand in for the far-fog pass.
void ChooseDrawing() {
    RenderShader &shader = shaderBuild.shader;
    const ShaderPass *stages = shaderBuild.stages;
    ChooseIterator(shader, shader.numStages);
    shader.vertexLitSingle = shader.numStages == 1 && stages[0].rgbGen == CGEN_LIGHTING_DIFFUSE &&
                             stages[0].alphaGen == AGEN_IDENTITY;
}

}  // namespace

RenderShader *R_CompleteShader() {
    RenderShader &shader = shaderBuild.shader;
    FindOrMakeTextEntry();
    // A failed shader: the default shader stands in for the name.
    if (shader.defaulted) {
        shaderBuild.entry->firstShader = trShaders.defaultShader;
        return trShaders.defaultShader ? trShaders.defaultShader : R_GetShaderByHandle(0);
    }
    ApplySortOverrides();
    int stageCount = WalkStages();
    if (shader.sort == SS_BAD)
        shader.sort = SS_OPAQUE;
    CollapseStages(&stageCount);
    DropUnusedLightmap();
    MarkCombineIdentity();
    BuildFogSets(stageCount);
    ClearPlainSetMarks();
    SettleStageSets();
    MarkFogFactorStages();
    ChooseDrawing();
    return GeneratePermanentShader();
}

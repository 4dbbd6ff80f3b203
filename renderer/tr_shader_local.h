// The shader builder's own state and steps: the construction area that parsing and implicit
// building fill and finishing turns into a permanent shader, the script index, and the parser
// steps (reached by the tests and the fuzz target).
#pragma once

#include "renderer/tr_shader.h"

// One shader under construction: the record, its three stage sets and the modification arrays
// every bundle of every stage points to.
struct ShaderBuild {
    RenderShader shader;
    ShaderPass stages[MAX_SHADER_STAGES];
    ShaderPass fogStages[MAX_SHADER_STAGES];
    ShaderPass farStages[MAX_SHADER_STAGES];
    TexCoordMod texMods[MAX_SHADER_STAGES][NUM_TEXTURE_BUNDLES][TR_MAX_TEXMODS];
    ShaderTextEntry *entry;     // the entry of the name being built; null for built-in shaders
    int stagesOpened;           // stages the script opened
    int hasLightmapStage;
    int noMipMaps;              // shader-wide defaults for later stages
    int noPicMip;
    int force32bit;
};
extern ShaderBuild shaderBuild;

// Empties the construction area and names the shader.
void R_ClearShaderBuild(const char *name, int lightmapIndex);
// Points a stage's bundles at their modification arrays (after a stage was copied or cleared).
void R_LinkStageTexMods(ShaderPass *stages, int index);

// script index
// Where a base name is found: its bucket (the shared name hash), its entry key and its length.
struct ShaderNameKey {
    int bucket;
    uint32_t key;
    size_t length;
};
// The bucket, key and length of the name's base name: the name without the extension of its
// last element, at most outSize - 1 characters. The base name is the name's first length bytes.
ShaderNameKey R_ShaderNameKey(const char *name, int outSize);
// The same, and copies the base name into out.
ShaderNameKey R_ShaderBaseName(const char *name, char *out, int outSize);
ShaderTextEntry *R_FindShaderTextEntry(const char *baseName);
// The entry of name's first key.length bytes (a base name, or a name whose key this is).
ShaderTextEntry *R_FindShaderTextEntry(const char *name, ShaderNameKey key);
// The entry of a name's base name, found from the name itself; sets the base name's key.
ShaderTextEntry *R_FindShaderName(const char *name, ShaderNameKey *key);
ShaderTextEntry *R_CreateShaderTextEntry(const char *baseName, const char *text);
// Indexes the shader names of a joined script text (kept by the caller for the entries' life).
void R_IndexShaderText(const char *joined);

// parser steps; each works on shaderBuild and reports false when the shader fails
bool R_ParseShaderText(const char **text);
bool R_ParseShaderVector(const char **text, int count, float *out);
bool R_ParseShaderWave(const char **text, WaveForm *wave);
void R_ParseShaderSort(const char **text);
void R_ParseShaderTcMod(const char **text, TextureBundle *bundle);
void R_ParseShaderDeform(const char **text);
uint32_t R_SrcBlendFromName(const char *name);
uint32_t R_DstBlendFromName(const char *name);

// finishing
RenderShader *GeneratePermanentShader();

// skins: their shaders are acquired again when a registration sequence starts
void R_ReacquireSkinShaders();

// The shader tables and lookups by handle.
#include "renderer/tr_shader.h"

ShaderState trShaders;
ShaderLightmaps shaderLightmaps;
float defaultSunDirection[3] = {0.45f, 0.3f, 0.9f};

namespace {
RenderShader standInShader;
}

RenderShader *R_AcquireShader(const char *, int, int, int, int) {
    if (trShaders.defaultShader)
        return trShaders.defaultShader;
    standInShader.defaulted = 1;
    standInShader.lightmapIndex = LIGHTMAP_NONE;
    return &standInShader;
}

RenderShader *R_GetShaderByHandle(ShaderHandle handle) {
    if (handle < 0 || handle >= trShaders.numShaders) {
        ri.Printf(RPRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
        return R_AcquireShader("", 0, 0, 0, 0);
    }
    return trShaders.shaders[handle];
}

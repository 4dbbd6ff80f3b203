// The world loader's shader lookups: the shader system's R_AcquireShader and default shader,
// and the few fields of a shader the world reads.
#include "renderer/tr_world.h"

#include "renderer/tr_shader.h"

#include <cstring>

// Hands the world loader a usable shader for a name, with the default shader in place of a
// defaulted one, copies out the shader fields the world needs, and gives the shader system the
// world's lightmap array.
RenderShader *R_AcquireWorldShader(const char *name, int lightmapIndex, int mipRawImage, int allowPicmip) {
    RenderShader *shader = R_AcquireShader(name, lightmapIndex, mipRawImage, allowPicmip, 1);
    return shader->defaulted && trShaders.defaultShader ? trShaders.defaultShader : shader;
}

void R_DescribeWorldShader(const RenderShader *shader, WorldShaderInfo *out) {
    *out = {};
    if (!shader)
        return;
    out->surfaceFlags = shader->surfaceFlags;
    out->contentFlags = shader->contentFlags;
    out->isSky = shader->isSky;
    out->isPortalSky = shader->isPortalSky;
    out->cullType = shader->cullType;
    out->subdivisions = shader->subdivisions;
    // Slots 0 to 2 hold the fog colour, 3 the opaque depth and 4 to 8 the wave, whose function
    // enum is stored as a float.
    std::memcpy(out->fogParms, shader->fogColor, sizeof(float) * 3);
    out->fogParms[3] = shader->fogDepthForOpaque;
    out->fogParms[4] = static_cast<float>(shader->fogWave.func);
    out->fogParms[5] = shader->fogWave.base;
    out->fogParms[6] = shader->fogWave.amplitude;
    out->fogParms[7] = shader->fogWave.phase;
    out->fogParms[8] = shader->fogWave.frequency;
}


// Only the pointer is kept, so the array must outlive its use.
void R_ShareWorldLightmaps(TextureImage **images, int count) {
    shaderLightmaps.images = images;
    shaderLightmaps.count = count;
}

// The world loader's shader lookups. Until the shader area answers them, one stand-in shader
// with no flags serves every name, so maps load and their surfaces are counted.
#include "renderer/tr_world.h"

namespace {

// Never read through: the world only keeps and compares shader pointers.
alignas(16) uint8_t standInShader[16];

RenderShader *StandIn() { return reinterpret_cast<RenderShader *>(standInShader); }
RenderShader *AcquireStandIn(const char *, int, int, int) { return StandIn(); }
void DescribeStandIn(const RenderShader *, WorldShaderInfo *out) { *out = {}; }

}  // namespace

WorldShaderSeam worldShaderSeam = {AcquireStandIn, StandIn, DescribeStandIn};

void WorldShaderSeam_Reset() { worldShaderSeam = {AcquireStandIn, StandIn, DescribeStandIn}; }

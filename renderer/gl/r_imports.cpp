// The renderer's copy of RendererImports.
#include "renderer/gl/r_imports.h"

RendererImports ri;

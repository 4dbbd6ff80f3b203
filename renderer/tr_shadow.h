// Entity shadows in the back end: stencil shadow volumes extruded from a batch along the
// entity's light direction (their silhouettes counted into the stencil buffer, then every marked
// pixel darkened once per view), and projected shadows that flatten a batch onto the entity's
// shadow plane.
#pragma once

#include "renderer/tr_local.h"

constexpr int SHADOW_MAX_VERTEXES = SHADER_MAX_VERTEXES / 2 - 1;  // the extruded copy fits behind
constexpr int SHADOW_MAX_EDGES = 32;                              // edges kept per vertex
constexpr float SHADOW_EXTRUDE = 512.0f;
constexpr float SHADOW_DARKEN = 0.6f;

// A batch of the stencil shadow shader: its volume into the stencil buffer.
void RB_StencilShadowBatch();
// After a view's surfaces: multiplies every pixel with a non-zero stencil value by 0.6.
void RB_DarkenStencilShadows();
// The projection-shadow deform: the batch's vertices flattened onto the entity's shadow plane.
void RB_FlattenToShadowPlane();

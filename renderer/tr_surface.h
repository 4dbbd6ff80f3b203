// Surface drawing: the functions the back end calls by a queued record's kind word, each filling
// the batch (tess) with the record's vertices and indexes.
#pragma once

#include "renderer/tr_local.h"
#include "renderer/tr_world.h"

#include <cstdint>

// Makes room for a surface of that many vertices and indexes: the batch is drawn and reopened
// with the same shader and fog when they do not fit; a surface larger than a whole batch is a
// drop error.
void RB_CheckOverflow(int verts, int indexes);
// A quad facing the viewer around origin (left and up are half extents), one colour.
void RB_AddBillboardQuad(const float origin[3], const float left[3], const float up[3], const uint8_t color[4],
                         float s1, float t1, float s2, float t2);
void RB_AddBillboard(const float origin[3], const float left[3], const float up[3], const uint8_t color[4]);

void RB_TessBad(const int *surface);
void RB_TessFace(const FaceSurface *face);
void RB_TessGrid(const GridSurface *grid);
void RB_TessTriangleSoup(const SoupSurface *soup);
// A soup with only its first `keep` vertices: the later ones fold into their collapse targets
// and triangles left with two equal corners are dropped. RB_TessTriangleSoup keeps them all,
// since world soups carry no level-of-detail minimum.
void RB_TessTriangleSoupVertices(const SoupSurface *soup, int keep);
void RB_TessPolygon(const int *surface);   // the scene polygon record the front end queued
void RB_TessEntity(const int *surface);    // the current entity's beam, rail, lightning or axes
void RB_TessDisplayList(const int *surface);
void RB_RailQuad(const float start[3], const float end[3], const float up[3], float length, float width);


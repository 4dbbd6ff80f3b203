// The loaded world and the model table: the records the map loader fills (planes, nodes and
// leaves, surfaces of every kind, fog volumes, inline models, cluster visibility, the light grid,
// sphere lights), the model slots that name them by handle, the patch-grid builder and the
// shader lookups the loader makes.
//
// Index of this file
// [SECTION] limits and surface kinds
// [SECTION] surface records
// [SECTION] world records
// [SECTION] model table
// [SECTION] shader lookups
// [SECTION] routines
#pragma once

#include "renderer/tr_local.h"

#include "core/text/shared_math.h"

#include <cstdint>

// [SECTION] limits and surface kinds
constexpr int MAP_VERSION = 12;
constexpr int MAP_HEADER_SIZE = 172;
constexpr int MAP_LUMPS = 20;
constexpr int MAX_FACE_POINTS = 64;
constexpr int MAX_PATCH_POINTS = 1024;     // control points of one patch (the builder's working copy)
constexpr int MAX_GRID_SIZE = 65;          // vertices along one side of a patch grid
constexpr int MAX_SPHERE_LIGHTS = 1532;
constexpr int MAX_WORLD_FOGS = 32;         // fog indices 0..31: the sort key holds five bits
constexpr int MAX_WORLD_AREAS = 256;       // the scene's area mask holds 32 bytes
constexpr int MAX_MOD_KNOWN = 700;         // model slots, slot 0 (the bad model) included
constexpr int LIGHTMAP_SIDE = 128;
constexpr int LIGHTMAP_LUMP_BYTES = LIGHTMAP_SIDE * LIGHTMAP_SIDE * 3;
constexpr int MAP_SHADER_NODRAW = 0x80;    // "nodraw" surface flag
constexpr int MAP_SHADER_NOIMPACT = 0x10;
constexpr int MAP_SHADER_NOMARKS = 0x20;
constexpr int MAP_CONTENTS_FOG = 0x40;

enum SurfaceKind : int {
    SF_BAD = 0,
    SF_SKIP = 1,
    SF_FACE = 2,
    SF_GRID = 3,
    SF_TRIANGLES = 4,
    SF_POLY = 5,
    SF_MD3 = 6,
    SF_MD4 = 7,
    SF_FLARE = 8,
    SF_ENTITY = 9,
    SF_DISPLAY_LIST = 10,
};

struct RenderShader;  // the shader area's record; the world only keeps pointers

// [SECTION] surface records (each starts with its surface kind word)
// The 44-byte vertex of the map file, also the vertex of grids and soups.
struct WorldVertex {
    float xyz[3];
    float st[2];
    float lightmap[2];
    float normal[3];
    uint8_t color[4];
};
static_assert(sizeof(WorldVertex) == 44, "the file's vertex layout");

// A planar face: points follow the record, the indexes follow the points.
struct FaceSurface {
    int surfaceKind;  // SF_FACE
    Plane plane;
    int dlightBits[2];
    int numPoints;
    int numIndices;
    int ofsIndices;   // bytes from the record's start to its index array
    // Each point: position[3], st[2], lightmap st[2], colour packed in one float slot.
    float points[1][8];
};

struct GridSurface {
    int surfaceKind;  // SF_GRID
    int dlightBits[2];
    float meshBounds[2][3];
    float localOrigin[3];
    float meshRadius;
    float lodOrigin[3];
    float lodRadius;
    int lodFixed;     // 0 not yet shared, 2 done
    int lodStitched;
    int width, height;
    float *widthLodError;
    float *heightLodError;
    WorldVertex verts[1];  // width * height, row by row
};

struct SoupSurface {
    int surfaceKind;  // SF_TRIANGLES
    int dlightBits[2];
    float bounds[2][3];
    float localOrigin[3];
    float radius;
    int numIndexes;
    int *indexes;
    int numVerts;
    WorldVertex *verts;
};

struct FlareSurface {
    int surfaceKind;  // SF_FLARE
    float origin[3];
    float normal[3];
    float color[3];
};

// [SECTION] world records
struct WorldSurface {
    int viewCount;
    RenderShader *shader;
    int fogIndex;
    int *data;  // the surface record; its first word is the surface kind
};

struct SphereLight;

struct WorldNode {
    int contents;     // -1 decision node, 0 leaf
    int visframe;
    float mins[3], maxs[3];
    WorldNode *parent;
    // decision nodes
    Plane *plane;
    WorldNode *children[2];
    // leaves
    int cluster;
    int area;
    SphereLight **lights;
    int numLights;
    WorldSurface **firstMarkSurface;
    int numMarkSurfaces;
};

struct SphereLight {
    float origin[3];
    float color[3];
    float intensity;
    WorldNode *leaf;
    int needsTrace;
    int spotLight;
    float spotRadiusByDistance;
    float spotDir[3];
    int reference;
};

struct WorldFog {
    int originalBrushNumber;
    float bounds[2][3];
    uint32_t colorInt;
    float tcScale;
    float parms[9];   // colour[3], depth for opaque, wave (function, base, amplitude, phase, frequency)
    float surface[4];
    int hasSurface;
    const RenderShader *shader;   // the fog's shader: its wave rewrites the texture scale
};

struct WalkEntry {
    WorldNode *node;
    int planeBits;
};

struct BrushModel {
    float bounds[2][3];
    WorldSurface *firstSurface;
    int numSurfaces;
};

struct RenderWorld {
    char name[64];
    char baseName[64];
    int numShaders;
    uint8_t *shaders;   // the map's 76-byte shader records, as read
    BrushModel *bmodels;
    int numBModels;
    int numPlanes;
    Plane *planes;
    int numNodes;       // decision nodes and leaves together
    int numDecisionNodes;
    WorldNode *nodes;
    int numSurfaces;
    WorldSurface *surfaces;
    int numMarkSurfaces;
    WorldSurface **markSurfaces;
    int numFogs;        // file fogs kept + 1; fog 0 is none
    WorldFog *fogs;
    float lightGridOrigin[3];
    float lightGridSize[3];
    float lightGridInverseSize[3];
    int lightGridBounds[3];
    uint8_t *lightGridData;
    int numClusters;
    int clusterBytes;
    const uint8_t *vis;
    uint8_t *novis;
    int numAreas;       // largest leaf area + 1
    SphereLight sphereLights[MAX_SPHERE_LIGHTS];
    int numSphereLights;
    WalkEntry *walkStack;  // numNodes + 1 entries: the world walk needs no recursion
};

// Counts of the last load's surfaces, as its load message gives them.
struct WorldLoadCounts {
    int faces, meshes, trisurfs, flares;
};

// [SECTION] model table
enum ModelType : int {
    MODEL_BAD = 0,
    MODEL_BRUSH = 1,
    MODEL_MD3 = 2,
    MODEL_MD4 = 3,
    MODEL_TIKI = 5,
    MODEL_SPRITE = 6,
};

struct ModelRecord {
    char name[64];
    ModelType type;
    int index;
    int dataSize;
    BrushModel *bmodel;
    void *md3[3];
    void *md4;
    int tiki;
    void *sprite;
    int numLods;
    int serveCount;   // the registration sequence that last registered or touched it
};

// [SECTION] shader lookups
// What the world reads of a shader, filled by the shader area.
struct WorldShaderInfo {
    int surfaceFlags;
    int contentFlags;
    int isSky;
    int isPortalSky;
    int cullType;       // 0 front, 1 back, 2 both sides
    float subdivisions;
    float fogParms[9];  // colour[3], depth for opaque, wave (function, base, amplitude, phase, frequency)
};

// The loader's shader lookups: a map shader by name (the default shader for a name that neither
// a script nor an image gives), and the fields of a shader the world reads (all zero for null).
RenderShader *R_AcquireWorldShader(const char *name, int lightmapIndex, int mipRawImage, int allowPicmip);
void R_DescribeWorldShader(const RenderShader *shader, WorldShaderInfo *out);
// Hands the world's lightmap images to the shader system (count 0: none).
void R_ShareWorldLightmaps(TextureImage **images, int count);

// [SECTION] front end
enum CullResult : int { CULL_INSIDE = 0, CULL_CROSSING = 1, CULL_OUTSIDE = 2 };

// The parts of the view being built that the world walk, the culls and the marks read.
struct FrontEndView {
    float pvsOrigin[3];
    Plane frustum[5];           // four sides, then the far plane
    int farCullCount;           // 0 or 1: whether the culls use the far plane
    float visBounds[2][3];      // grown from the leaves the walk reaches
    uint8_t areaMask[32];       // a set bit cuts its area off
    int areaMaskModified;
    Orientation orientation;    // the current placement (world or entity)
    int entityNum;              // the current entity (ENTITYNUM_WORLD for the world)
    int isPortal;
    int skyPortalDrawing;
    float fovX, fovY;           // of the view being drawn
};
extern FrontEndView feView;
extern int viewCount;           // grows twice per view; stamps surfaces added in it

// Remembers a portalsky surface the world walk met for the sky portal's view (inside the sky
// view itself it only warns, once a second).
void R_AddSkySurface(WorldSurface *surface);
// The sky portal: forgets the remembered surfaces (unless the sky view is being drawn), the
// number remembered, and drawing the sky view from the scene's sky origin when one shows.
void R_ResetSkyBounds();
void R_DrawSkyPortalView();
// Debug lines into the engine's array, drawn at the end of each view.
void R_DebugLine(const float *start, const float *end, float r, float g, float b, float alpha);
void R_DrawDebugLines();
// r_debugSurface: a polygon of the collision model's patch drawing (colour bits 0-2: red, green,
// blue), filled and then outlined.
void R_DrawCollisionDebugPolygon(int color, int numPoints, const float *points);
// The capacity the debug lines honour: the g_numdebuglines value in force when the engine's
// array (at its current address) was first seen.
int R_DebugLineCapacity();

void R_SetWorldOrientation(const float viewOrigin[3]);
void R_BuildFrustum(const float origin[3], const float axis[3][3], float fovX, float fovY);
int R_CullLocalBounds(const float bounds[2][3]);
int R_CullLocalSphere(const float point[3], float radius);
int R_CullWorldSphere(const float point[3], float radius);
void R_QueueSurface(int *surface, RenderShader *shader, int fogIndex, int dlightBits);
struct RefEntity;
void R_OrientForEntity(const RefEntity &entity, const ViewParameters &view, Orientation &out);
// Portal and mirror views.
bool R_PortalViewForSurface(const SortedSurface &entry, int entityNum);
bool R_FindPortalCamera(const SortedSurface &entry, int entityNum, Orientation *surface, Orientation *camera,
                        float pvsOrigin[3], int *isMirror);
Plane R_SurfacePlane(const int *surface);
bool SurfIsOffscreen(const int *surface, const RenderShader *shader, int entityNum);
void R_ReflectPoint(const float in[3], const Orientation &surface, const Orientation &camera, float out[3]);
void R_ReflectVector(const float in[3], const Orientation &surface, const Orientation &camera, float out[3]);
void R_ModelPointToClip(const float point[3], const float *modelMatrix, const float *projection, float eye[4],
                        float clip[4]);
// Draws one view: walk, polygons, projection, entities, sort and submit.
void R_DrawView(const ViewParameters &parms, float fovX, float fovY, int farCull);
// The visibility rule of polygons (entity false) and entities by their render flags.
bool R_ShownInView(int renderFlags, bool entity);
void R_QueueScenePolys();
// Sorts in ascending key order in place, without recursion or allocation.
void R_SortSurfaceList(SortedSurface *list, int count);
// Starts a frame's queueing: the list-full warning may print once again.
void R_ResetQueueWarnings();

// [SECTION] routines
extern RenderWorld *tr_world;      // null while no world is loaded (or during a load)
extern RenderWorld worldRecord;
extern WorldLoadCounts worldLoadCounts;
extern TextureImage **worldLightmaps;
extern int numWorldLightmaps;
extern int visCount;               // incremented when leaves are re-marked

void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisibility(const uint8_t *vis);
// Forgets the world and its lightmaps (a registration start frees the pool they live in).
void R_ClearWorld();
RenderShader *ShaderForShaderNum(int shaderNum, int lightmapNum);
// Shifts the lighting bytes (r, g, b) by the map's overbright bits less the display's.
void R_ColorShiftLightingBytes(const uint8_t in[4], uint8_t out[4]);

// patch grids
GridSurface *R_BuildPatchGrid(int width, int height, float subdivide, const WorldVertex *points);
void R_ShareGridLodErrors(int start, GridSurface *grid1);
void R_AverageVertices(const WorldVertex *a, const WorldVertex *b, WorldVertex *out);

// the model table
void R_ModelInit();
ModelRecord *R_GetModelByHandle(int handle);
ModelRecord *R_AllocModel();
int R_FindModelByName(const char *name);
void R_ClearNonTikiModels();
// A registration start: every slot from 1 that is not a TIKI model.
void R_ClearRegistrationModels();
void R_FreeOldModels();
int RE_RegisterModel(const char *name);

// traversal
WorldNode *R_PointInLeaf(const float *point);
const uint8_t *R_ClusterPVS(int cluster);
void R_MarkAndWalkWorld();
// Adds a brush model's surfaces in the current orientation; returns its dynamic-light mask.
int R_AddBrushModelSurfaces(const BrushModel *bmodel);
void R_MoveDlightsToOrientation(int count, const SceneDynamicLight *lights, const Orientation &orientation,
                                float out[][3]);

// mark fragments
int RE_GetMarkFragments(int numPoints, const float *points, const float *projection, int maxPoints,
                        float *pointBuffer, int maxFragments, MarkFragment *fragmentBuffer, float radius);

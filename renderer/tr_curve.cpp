// Patch grids: a curved patch of quadratic pieces becomes, once at load time, a denser grid of
// vertices on the curve with an error value per column and row, so the back end can drop
// columns and rows at a distance; grids of one level-of-detail group then share the errors of
// their common edges so they drop the same ones and show no cracks.
#include "renderer/tr_world.h"

#include <cmath>
#include <cstring>

namespace {

// Refines a patch in one static work grid and copies the result into a newly allocated
// GridSurface. R_BuildPatchGrid splits pieces along the columns, transposes so that the same loop
// serves the rows, moves control points onto the curve, drops straight lines and only then
// computes normals. The work grid and error table are shared by every build, so two builds must
// not overlap. R_ShareGridLodErrors works later on grids reachable through worldRecord, copying
// errors between those with equal level-of-detail origin and radius.
struct WorkGrid {
    WorldVertex v[MAX_GRID_SIZE][MAX_GRID_SIZE];  // [row][column]
};
WorkGrid work;
// Index 0 belongs to columns and 1 to rows. An entry is the reciprocal of a distance from the
// chord, 0 where none was set, or 999 for a straight line to be removed.
float errorTable[2][MAX_GRID_SIZE];

// Swaps the whole square of the longer side, so a 5 by 3 grid exchanges 5 by 5 cells. The caller
// must swap its own width and height afterwards.
void Transpose(int width, int height) {
    int side = width > height ? width : height;
    for (int i = 0; i < side; i++) {
        for (int j = i + 1; j < side; j++) {
            WorldVertex temp = work.v[i][j];
            work.v[i][j] = work.v[j][i];
            work.v[j][i] = temp;
        }
    }
}

// The grid closes on itself only if each pair of opposite edge vertices lies within one unit; a
// single wider gap makes it open.
bool Wraps(int width, int height, bool acrossWidth) {
    int n = acrossWidth ? height : width;
    for (int k = 0; k < n; k++) {
        const WorldVertex &a = acrossWidth ? work.v[k][0] : work.v[0][k];
        const WorldVertex &b = acrossWidth ? work.v[k][width - 1] : work.v[height - 1][k];
        float d[3];
        Vec_Subtract(a.xyz, b.xyz, d);
        if (Vec_Length(d) > 1.0f)
            return false;
    }
    return true;
}

void MakeNormals(int width, int height) {
    // The directions run in order around the vertex, so entries d and d + 1 always bound one
    // sector.
    static const int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    bool wrapWidth = width > 1 && Wraps(width, height, true);
    bool wrapHeight = height > 1 && Wraps(width, height, false);
    for (int row = 0; row < height; row++) {
        for (int col = 0; col < width; col++) {
            WorldVertex &base = work.v[row][col];
            float around[8][3];
            bool good[8];
            for (int d = 0; d < 8; d++) {
                good[d] = false;
                for (int k = 1; k <= 3; k++) {
                    int x = col + k * neighbors[d][0], y = row + k * neighbors[d][1];
                    // The last column repeats the first, so wrapping skips the duplicate: with
                    // width 9, column -1 becomes 7 and column 9 becomes 1.
                    if (wrapWidth) {
                        if (x < 0)
                            x = width - 1 + x;
                        else if (x >= width)
                            x = 1 + x - width;
                    }
                    if (wrapHeight) {
                        if (y < 0)
                            y = height - 1 + y;
                        else if (y >= height)
                            y = 1 + y - height;
                    }
                    if (x < 0 || x >= width || y < 0 || y >= height)
                        break;
                    float offset[3];
                    Vec_Subtract(work.v[y][x].xyz, base.xyz, offset);
                    // A zero length means the neighbour sits on the base vertex and gives no
                    // direction, so the next vertex further out is tried, up to three steps.
                    if (Vec_NormalizeTo(offset, around[d]) == 0)
                        continue;
                    good[d] = true;
                    break;
                }
            }
            float sum[3] = {0, 0, 0};
            for (int d = 0; d < 8; d++) {
                if (!good[d] || !good[(d + 1) & 7])
                    continue;
                float normal[3];
                // The operand order decides which side the normal faces. Each sector's normal is
                // made unit length before summing, so large and small sectors weigh the same.
                Vec_Cross(around[(d + 1) & 7], around[d], normal);
                if (Vec_Normalize(normal) == 0)
                    continue;
                Vec_Add(sum, normal, sum);
            }
            Vec_NormalizeTo(sum, base.normal);
        }
    }
}

// Distance of the curve point of the piece at columns j..j+2 of a row from its chord.
float ChordError(const WorldVertex *row, int j) {
    float mid[3], offset[3], dir[3], projected[3];
    // This is the quadratic curve at its halfway parameter: heights 0, 8, 0 give 4.
    for (int k = 0; k < 3; k++)
        mid[k] = 0.25f * (row[j].xyz[k] + 2 * row[j + 1].xyz[k] + row[j + 2].xyz[k]);
    Vec_Subtract(mid, row[j].xyz, offset);
    Vec_Subtract(row[j + 2].xyz, row[j].xyz, dir);
    Vec_Normalize(dir);
    // Removing the part along the chord leaves only the sideways distance. Points at 0, 10 and 100
    // on one line give a midpoint of 30, all of it along the chord, so the error is 0 despite the
    // uneven spacing.
    Vec_Scale(dir, Vec_Dot(offset, dir), projected);
    Vec_Subtract(offset, projected, offset);
    return Vec_Length(offset);
}

bool Coincide(const float *a, const float *b) {
    for (int k = 0; k < 3; k++) {
        if (std::fabs(a[k] - b[k]) > 0.1f)
            return false;
    }
    return true;
}

// An edge (count vertices, `stride` apart) whose inner vertices collapse carries no errors.
bool DegenerateEdge(const GridSurface *g, int first, int stride, int count) {
    // End vertices are left out and every inner pair is compared, not just neighbours. An edge of
    // three vertices has one inner vertex and so never counts as degenerate.
    for (int k = 1; k < count - 1; k++) {
        for (int l = k + 1; l < count - 1; l++) {
            if (Coincide(g->verts[first + k * stride].xyz, g->verts[first + l * stride].xyz))
                return true;
        }
    }
    return false;
}

// Copies grid1's errors onto the coinciding inner vertices of grid2's edges.
bool ShareEdges(const GridSurface *g1, GridSurface *g2) {
    bool touched = false;
    for (int along = 0; along < 2; along++) {
        // along 0: grid1's width edges (first and last rows); 1: its height edges (columns).
        int count1 = along ? g1->height : g1->width;
        int stride1 = along ? g1->width : 1;
        const float *errors1 = along ? g1->heightLodError : g1->widthLodError;
        for (int n = 0; n < 2; n++) {
            // Picks the first vertex of each opposite edge. For a grid 5 wide and 3 high, the
            // width edges start at 0 and 10, the height edges at 0 and 4.
            int first1 = along ? n * (g1->width - 1) : n * (g1->height - 1) * g1->width;
            if (DegenerateEdge(g1, first1, stride1, count1))
                continue;
            for (int k = 1; k < count1 - 1; k++) {
                const float *v1 = g1->verts[first1 + k * stride1].xyz;
                for (int m = 0; m < 2; m++) {
                    int first2 = m * (g2->height - 1) * g2->width;
                    if (!DegenerateEdge(g2, first2, 1, g2->width)) {
                        for (int l = 1; l < g2->width - 1; l++) {
                            if (Coincide(v1, g2->verts[first2 + l].xyz)) {
                                // The grids may lie at any turn to each other, so an error from
                                // either direction of grid1 can land in either table of grid2. It
                                // applies to the whole column, not just the edge vertex.
                                g2->widthLodError[l] = errors1[k];
                                touched = true;
                            }
                        }
                    }
                    first2 = m * (g2->width - 1);
                    if (!DegenerateEdge(g2, first2, g2->width, g2->height)) {
                        for (int l = 1; l < g2->height - 1; l++) {
                            if (Coincide(v1, g2->verts[first2 + l * g2->width].xyz)) {
                                g2->heightLodError[l] = errors1[k];
                                touched = true;
                            }
                        }
                    }
                }
            }
        }
    }
    return touched;
}

}  // namespace

void R_AverageVertices(const WorldVertex *a, const WorldVertex *b, WorldVertex *out) {
    WorldVertex result = *a;  // the normal is not averaged
    for (int k = 0; k < 3; k++)
        result.xyz[k] = 0.5f * (a->xyz[k] + b->xyz[k]);
    for (int k = 0; k < 2; k++) {
        result.st[k] = 0.5f * (a->st[k] + b->st[k]);
        result.lightmap[k] = 0.5f * (a->lightmap[k] + b->lightmap[k]);
    }
    // The sum is formed as an int, so it can't overflow a byte; the shift rounds down, so 255 and
    // 254 give 254.
    for (int k = 0; k < 4; k++)
        result.color[k] = static_cast<uint8_t>((a->color[k] + b->color[k]) >> 1);
    *out = result;
}

GridSurface *R_BuildPatchGrid(int width, int height, float subdivide, const WorldVertex *points) {
    // The loader holds patches to odd sides of 3..65; anything else is cut to fit.
    if (width > MAX_GRID_SIZE)
        width = MAX_GRID_SIZE;
    if (height > MAX_GRID_SIZE)
        height = MAX_GRID_SIZE;
    for (int row = 0; row < height; row++)
        for (int col = 0; col < width; col++)
            work.v[row][col] = points[row * width + col];

    // Pass 0 refines columns and pass 1, on the transposed grid, refines rows. The transpose
    // ending each pass means the grid is back in its first orientation after the second.
    for (int pass = 0; pass < 2; pass++) {
        float *errors = errorTable[pass];
        std::memset(errorTable[pass], 0, sizeof(errorTable[pass]));
        // Pieces share their end columns, hence the step of 2. The width grows inside the loop, so
        // the bound must be read afresh each time.
        for (int j = 0; j + 2 < width; j += 2) {
            float maxLen = 0;
            for (int i = 0; i < height; i++) {
                // A split adds columns to every row, so the row with the largest error decides for
                // all.
                float len = ChordError(work.v[i], j);
                if (len > maxLen)
                    maxLen = len;
            }
            // The middle column is flat in every row and gets marked for removal. Leaving here
            // also keeps a zero length out of the divisions below.
            if (maxLen < 0.1f) {
                errors[j + 1] = 999;
                continue;
            }
            // The piece stays whole when it is close enough to the curve or two more columns would
            // not fit. An error of 4 is stored as 0.25, so flatter columns carry larger values.
            if (width + 2 > MAX_GRID_SIZE || maxLen <= subdivide) {
                errors[j + 1] = 1.0f / maxLen;
                continue;
            }
            errors[j + 2] = 1.0f / maxLen;
            width += 2;
            for (int i = 0; i < height; i++) {
                WorldVertex *row = work.v[i];
                // The three points are copied first because the shift and the new points overwrite
                // their places.
                WorldVertex a = row[j], b = row[j + 1], c = row[j + 2];
                // Moves the tail two places right, starting at the far end so no source is
                // overwritten before it is read. With j 0 and width grown from 3 to 5, only column
                // 2 moves, to column 4.
                for (int k = width - 1; k > j + 3; k--)
                    row[k] = row[k - 2];
                WorldVertex prev, next, mid;
                // Halving at the midpoints gives a, prev, mid, next, c: two pieces that meet at
                // mid and trace the same curve as the old one.
                R_AverageVertices(&a, &b, &prev);
                R_AverageVertices(&b, &c, &next);
                R_AverageVertices(&prev, &next, &mid);
                row[j + 1] = prev;
                row[j + 2] = mid;
                row[j + 3] = next;
            }
            j -= 2;  // the same piece again: it may need more
        }
        Transpose(width, height);
        int t = width;
        width = height;
        height = t;
    }

    // The control points move onto the curve.
    for (int col = 0; col < width; col++) {
        // Odd rows hold control points, while even rows are piece ends already on the curve. The
        // two averages combine to a quarter of each neighbour plus half the point, so 0, 8, 0 puts
        // the middle at 4. This depends on the odd and even layout, so it must run before any line
        // is removed.
        for (int row = 1; row + 1 < height; row += 2) {
            WorldVertex a, b;
            R_AverageVertices(&work.v[row][col], &work.v[row + 1][col], &a);
            R_AverageVertices(&work.v[row][col], &work.v[row - 1][col], &b);
            R_AverageVertices(&a, &b, &work.v[row][col]);
        }
    }
    for (int row = 0; row < height; row++) {
        for (int col = 1; col + 1 < width; col += 2) {
            WorldVertex a, b;
            R_AverageVertices(&work.v[row][col], &work.v[row][col + 1], &a);
            R_AverageVertices(&work.v[row][col], &work.v[row][col - 1], &b);
            R_AverageVertices(&a, &b, &work.v[row][col]);
        }
    }

    // Straight columns and rows go.
    for (int i = 1; i < width - 1; i++) {
        // Only odd columns are ever marked, so the one sliding into place i is a piece end and
        // needs no test. With 1 and 3 marked of 5, removing 1 brings 3 to index 2, where the loop
        // looks next. A flat 3 by 3 patch ends as 2 by 2.
        if (errorTable[0][i] != 999)
            continue;
        for (int k = i + 1; k < width; k++) {
            for (int row = 0; row < height; row++)
                work.v[row][k - 1] = work.v[row][k];
            errorTable[0][k - 1] = errorTable[0][k];
        }
        width--;
    }
    for (int i = 1; i < height - 1; i++) {
        if (errorTable[1][i] != 999)
            continue;
        for (int k = i + 1; k < height; k++) {
            for (int col = 0; col < width; col++)
                work.v[k - 1][col] = work.v[k][col];
            errorTable[1][k - 1] = errorTable[1][k];
        }
        height--;
    }

    // Longer strips: a tall grid is turned on its side.
    if (height > width) {
        Transpose(width, height);
        int oldHeight = height;
        height = width;
        width = oldHeight;
        // A transpose alone mirrors the grid and would turn its front to the back; reversing each
        // row restores the facing.
        for (int row = 0; row < height; row++) {
            for (int a = 0, b = width - 1; a < b; a++, b--) {
                WorldVertex temp = work.v[row][a];
                work.v[row][a] = work.v[row][b];
                work.v[row][b] = temp;
            }
        }
        // Each table is filled from the other, so both go through temporaries. The new columns are
        // the old rows in reverse: with 5 old rows, column 0 takes the error of row 4.
        float columns[MAX_GRID_SIZE], rows[MAX_GRID_SIZE];
        for (int c = 0; c < width; c++)
            columns[c] = errorTable[1][oldHeight - 1 - c];
        for (int r = 0; r < height; r++)
            rows[r] = errorTable[0][r];
        std::memcpy(errorTable[0], columns, sizeof(float) * width);
        std::memcpy(errorTable[1], rows, sizeof(float) * height);
    }

    // Must follow the removal and the turning, since normals come from the final neighbours and
    // their order.
    MakeNormals(width, height);

    // The vertices follow the header in the same block, so a 5 by 3 grid gets room for 15.
    size_t size = offsetof(GridSurface, verts) + sizeof(WorldVertex) * width * height;
    auto *grid = static_cast<GridSurface *>(ri.AllocCleared(static_cast<int>(size)));
    grid->widthLodError = static_cast<float *>(ri.AllocCleared(static_cast<int>(sizeof(float) * width)));
    grid->heightLodError = static_cast<float *>(ri.AllocCleared(static_cast<int>(sizeof(float) * height)));
    std::memcpy(grid->widthLodError, errorTable[0], sizeof(float) * width);
    std::memcpy(grid->heightLodError, errorTable[1], sizeof(float) * height);
    grid->surfaceKind = SF_GRID;
    grid->width = width;
    grid->height = height;
    Bounds_Clear(grid->meshBounds[0], grid->meshBounds[1]);
    for (int row = 0; row < height; row++) {
        for (int col = 0; col < width; col++) {
            grid->verts[row * width + col] = work.v[row][col];
            Bounds_AddPoint(work.v[row][col].xyz, grid->meshBounds[0], grid->meshBounds[1]);
        }
    }
    float offset[3];
    for (int k = 0; k < 3; k++)
        grid->localOrigin[k] = 0.5f * (grid->meshBounds[0][k] + grid->meshBounds[1][k]);
    Vec_Subtract(grid->meshBounds[0], grid->localOrigin, offset);
    // Half the diagonal of the box: sides of 6, 8 and 0 give a radius of 5.
    grid->meshRadius = Vec_Length(offset);
    // The grid starts with its own centre and radius as its level-of-detail group; sharing needs
    // both to match another grid's exactly.
    Vec_Copy(grid->localOrigin, grid->lodOrigin);
    grid->lodRadius = grid->meshRadius;
    return grid;
}

// Marks grid1 as done and spreads its errors through touching grids of its group. Surfaces before
// start are never looked at, and each grid reached scans again from start.
void R_ShareGridLodErrors(int start, GridSurface *grid1) {
    // The sharing goes on from each grid it touched before returning to the one that touched
    // it; an explicit stack keeps that order without recursion.
    struct Frame {
        GridSurface *grid;
        int next;
    };
    int numSurfaces = worldRecord.numSurfaces;
    // A grid is marked when pushed and so enters only once, which bounds the stack at one frame
    // per surface plus one.
    auto *stack = static_cast<Frame *>(ri.AllocTemp(static_cast<int>(sizeof(Frame) * (numSurfaces + 1))));
    int depth = 0;
    grid1->lodFixed = 2;
    stack[depth++] = {grid1, start};
    while (depth > 0) {
        Frame &frame = stack[depth - 1];
        if (frame.next >= numSurfaces) {
            depth--;
            continue;
        }
        // The index advances before any push, so a frame resumes at the following surface. The
        // first int of the data tells the kind and must be checked before the cast.
        int *data = worldRecord.surfaces[frame.next++].data;
        if (!data || *data != SF_GRID)
            continue;
        auto *grid2 = reinterpret_cast<GridSurface *>(data);
        const GridSurface *g1 = frame.grid;
        if (grid2->lodFixed == 2 || grid2->lodRadius != g1->lodRadius || grid2->lodOrigin[0] != g1->lodOrigin[0] ||
            grid2->lodOrigin[1] != g1->lodOrigin[1] || grid2->lodOrigin[2] != g1->lodOrigin[2])
            continue;
        // A grid that shares no edge vertex stays unmarked, so another grid of the group can still
        // reach it.
        if (ShareEdges(g1, grid2) && depth <= numSurfaces) {
            grid2->lodFixed = 2;
            stack[depth++] = {grid2, start};
        }
    }
    ri.FreeMemory(stack);
}

// World map loading over mutated map bytes on the recording driver, then a walk of what loaded
// and marks projected from bytes of the input: structural faults are drop errors, never reads
// or writes outside what the file and the world hold.
#include "fuzz/renderer_fuzz_common.h"
#include "renderer/tr_world.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Serves the input to the map loader through file hooks over one in-memory image: opening rewinds
// it, and reads and seeks move a shared position whatever the handle. A load that throws ends the
// input there. After a successful load the same bytes also supply the view origin, the mark
// polygon and its projection.
std::vector<uint8_t> mapBytes;
size_t position;

int OpenMap(const char *, FileHandle *out, bool, bool) {
    *out = 1;
    position = 0;
    return static_cast<int>(mapBytes.size());
}
int ReadMap(void *buffer, int length, FileHandle) {
    // The inner min keeps the subtraction from wrapping, so a read at the end of the image copies
    // nothing and one crossing it comes back short.
    size_t n = std::min(static_cast<size_t>(length), mapBytes.size() - std::min(position, mapBytes.size()));
    std::memcpy(buffer, mapBytes.data() + position, n);
    position += n;
    return static_cast<int>(n);
}
int SeekMap(FileHandle, int offset, FsOrigin origin) {
    if (origin != ORIGIN_SET || offset < 0 || static_cast<size_t>(offset) > mapBytes.size())
        return -1;
    position = static_cast<size_t>(offset);
    return 0;
}
void CloseMap(FileHandle) {}

float FloatAt(const uint8_t *data, size_t size, size_t at) {
    // Indexes wrap, so short inputs still give values from -256 to 764 in steps of 4; an empty
    // input gives -256.
    uint8_t b = size ? data[at % size] : 0;
    return static_cast<float>(b) * 4.0f - 256.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RendererExports *re = StartFuzzRenderer();
    if (size > (4 << 20))
        return 0;
    ri.FS_FOpenFileRead = OpenMap;
    ri.FS_Read = ReadMap;
    ri.FS_Seek = SeekMap;
    ri.FS_CloseHandle = CloseMap;
    mapBytes.assign(data, data + size);
    re->StartRegistration(nullptr);
    try {
        re->LoadWorldMap("maps/fuzz.bsp");
    } catch (...) {
        re->FinishRegistration();
        return 0;
    }
    float origin[3] = {FloatAt(data, size, 7), FloatAt(data, size, 11), FloatAt(data, size, 13)};
    float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec_Copy(origin, feView.pvsOrigin);
    R_SetWorldOrientation(origin);
    R_BuildFrustum(origin, axis, 90, 73.74f);
    tr.scene = {};
    viewCount += 2;
    tr.numDrawSurfs = 0;
    // A throw here ends only the walk; the marks below still run on the loaded world.
    try {
        R_MarkAndWalkWorld();
    } catch (...) {
    }
    // Byte 100 gives 144, so a z of -144; a byte below 64 makes z positive.
    float polygon[5 * 3], projection[3] = {0, 0, -FloatAt(data, size, 17)};
    for (int i = 0; i < 15; i++)
        polygon[i] = FloatAt(data, size, 19 + 3 * i);
    float points[128 * 3];
    MarkFragment fragments[16];
    RE_GetMarkFragments(5, polygon, projection, 128, points, 16, fragments, 0);
    re->FinishRegistration();
    return 0;
}

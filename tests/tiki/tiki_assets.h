// Test assets of the TIKI suite: the builders' skeletal and vertex models written into the test
// game directory, byte patches for damaged copies, and the state resets between tests.
#pragma once

#include "tools/fixtures.h"
#include "tools/tik_text.h"
#include "tools/tiki_writer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tiki_test {

using Bytes = std::vector<uint8_t>;

inline int32_t GetI32(const Bytes &b, size_t at) {
    int32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
    return v;
}
inline void PutI32(Bytes &b, size_t at, int32_t v) {
    if (at + 4 <= b.size()) std::memcpy(&b[at], &v, 4);
}
inline void PutF32(Bytes &b, size_t at, float v) {
    if (at + 4 <= b.size()) std::memcpy(&b[at], &v, 4);
}

// A skeletal animation in which every bone turns about z by angles[frame][bone] degrees and sits
// at offsets[bone] from its parent.
tools::SkanAnimation TurnAnimation(const std::vector<std::vector<float>> &angles,
                                   const std::vector<tools::Vec3> &offsets);

// Frees every definition and empties the caches and the global alias list.
void ResetTiki();

}  // namespace tiki_test

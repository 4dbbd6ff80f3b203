// Fixtures of the collision-model suites: a scratch game tree with the file system started on it,
// maps built from scenes of the map builder, a byte editor that corrupts a built map in place,
// and errors and prints captured so tests assert on exact texts.
#pragma once

#include "collision/cm_local.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/seams/seam_client.h"
#include "core/text/report.h"
#include "tools/fixtures.h"
#include "tools/map_format.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cm_test {

// What Com_RaiseError raised while a test ran.
struct RaisedError : AbortFrame {
    RaisedError(ErrorSeverity severity, std::string message) : AbortFrame(severity), text(std::move(message)) {}
    const char *what() const noexcept override { return text.c_str(); }
    std::string text;
};

// The built bytes of a map and a way to reach its lumps and records.
struct MapEditor {
    std::vector<uint8_t> bytes;

    int32_t Int(size_t at) const {
        int32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void SetInt(size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void SetFloat(size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
    int LumpOffset(int lump) const { return Int(12 + 8 * size_t(lump)); }
    int LumpLength(int lump) const { return Int(16 + 8 * size_t(lump)); }
    void SetLump(int lump, int offset, int length) {
        SetInt(12 + 8 * size_t(lump), offset);
        SetInt(16 + 8 * size_t(lump), length);
    }
    int Count(int lump) const { return LumpLength(lump) / tools::bsp::LUMP_RECORD_SIZE[lump]; }
    // Byte position of a field of record `index` of a lump.
    size_t Field(int lump, int index, int offset) const {
        return size_t(LumpOffset(lump)) + size_t(index) * size_t(tools::bsp::LUMP_RECORD_SIZE[lump]) + size_t(offset);
    }
    // Appends a lump at the end of the file and points the header at it.
    void ReplaceLump(int lump, const std::vector<uint8_t> &data) {
        int offset = int(bytes.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        SetLump(lump, offset, int(data.size()));
    }
};

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the bytes as maps/<name>.bsp; gives the game path.
    std::string WriteMap(const std::string &name, const std::vector<uint8_t> &bytes);
    // Builds, writes and loads a scene as the server does; gives the checksum.
    int LoadScene(const tools::Scene &scene, const std::string &name = "test");
    int LoadBytes(const std::vector<uint8_t> &bytes, const std::string &name = "test", int clientLoad = 0);
    // The text of the drop error that loading the bytes raises ("" when none).
    std::string LoadError(const std::vector<uint8_t> &bytes, const std::string &name = "bad");
    // Everything printed since the last call.
    std::string TakePrinted();
    void SetCvar(const char *name, const char *value) { Cvar_SetForced(name, value); }

    test_support::ScratchDir scratch;
    std::string base = scratch.str();
};

// Runs f and gives the text of the error it raised ("" when none).
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const RaisedError &e) {
        return e.text;
    }
    return "";
}

// Trace helpers with vectors as initializer lists.
TraceResult Trace(std::initializer_list<float> start, std::initializer_list<float> end,
                  std::initializer_list<float> mins = {0, 0, 0}, std::initializer_list<float> maxs = {0, 0, 0},
                  ClipHandle model = 0, int mask = CONTENTS_SOLID, int capsule = 0);

}  // namespace cm_test

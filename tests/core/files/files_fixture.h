// Test fixtures for the file system: a temporary game tree, a pack builder on minizip's zip
// writer, POSIX fakes behind the platform file-service seam, and a fixture that starts the
// console kernel and the file system on the tree with printed text captured and fatal errors
// turned into exceptions.
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/console/zone.h"

#include "support/fatal_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace files_test {

using test_support::FatalError;

std::string &Printed();

// The game tree's scratch directory.
using TempDir = test_support::ScratchDir;

struct PackMember {
    std::string name;
    std::string data;
    bool deflate = true;
};

// Writes a zip with minizip's zip writer; members in the given order.
void WritePack(const std::string &osPath, const std::vector<PackMember> &members);
// Writes a zip with Python's zipfile module.
bool WritePackWithPython(const std::string &osPath, const std::vector<PackMember> &members);

// Reference pack checksum computed apart from the pack reader: zlib's crc32 of each nonzero
// member's data, in order, little-endian, then MD4 (checked on its own against RFC 1320)
// folded to 32 bits.
int ReferencePackChecksum(const std::vector<PackMember> &membersInOrder);

// Starts the console kernel afresh for each test and gives a tree with base/oxil/default.cfg.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets startup variables (forced), then runs FS_Startup("oxil").
    void StartFs(const std::map<std::string, std::string> &vars = {});
    void StopFs();
    std::string TakePrinted();
    void Run(const std::string &text);

    std::string Base() const { return tmp.str() + "/base"; }
    // A file below base/<gamedir>.
    void WriteGameFile(const std::string &gamedir, const std::string &name, const std::string &data) const;
    std::string GamePath(const std::string &gamedir, const std::string &name) const {
        return Base() + "/" + gamedir + "/" + name;
    }
    void MakePack(const std::string &gamedir, const std::string &pack, const std::vector<PackMember> &members) const;
    // The whole contents of a game file read through FS_ReadFile, or "<missing>".
    std::string ReadAll(const char *name);

    TempDir tmp;
};

}  // namespace files_test

// Fixture of the TIKI suite: the console kernel and the file system started afresh on a
// temporary game directory for each test, everything printed captured, `developer` 1 so the
// developer prints of the TIKI system can be asserted on.
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/console/zone.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tiki_test {

class TikiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Everything printed since the test began or since the last Take.
    std::string Take();
    void SetDeveloper(int value);

    std::string GameDir() const { return root + "/base/oxil"; }
    // A loose file of the game directory (directories created).
    void WriteGameFile(const std::string &name, const std::string &data) const;
    void WriteGameFile(const std::string &name, const std::vector<uint8_t> &data) const;
    std::string ReadGameFile(const std::string &name) const;
    bool GameFileExists(const std::string &name) const;
    // Moves a file's modification time by seconds (negative: older).
    void TouchGameFile(const std::string &name, int secondsFromNow) const;

    test_support::ScratchDir scratch;
    std::string root = scratch.str();
};

}  // namespace tiki_test

// Every case of a view suite starts from a known renderer state, whatever ran before it in the
// same process: the scene time is moved past anything that fades with it.
#include "tests/renderer/view_harness.h"

#include <gtest/gtest.h>

namespace {

class CaseStart : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { view::StartFromSettledTime(); }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseStart);
    return true;
}();

}  // namespace

// Helpers shared by the wire-layer suites: capture of printed text.
#pragma once

#include "core/console/common.h"
#include "support/print_capture.h"

#include <string>

namespace wire_test {

using test_support::PrintCapture;

}  // namespace wire_test

// FatalError: what the fake fatal-error hook throws instead of ending the program, so that a
// suite can check a fatal error's text (install ThrowFatal as sysSeam.FatalError).
#pragma once

#include <stdexcept>
#include <string>

namespace test_support {

struct FatalError : std::runtime_error {
    explicit FatalError(const std::string &text) : std::runtime_error(text) {}
};

inline void ThrowFatal(const char *text) { throw FatalError(text); }

}  // namespace test_support

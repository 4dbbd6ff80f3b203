// The one error type of the asset builders: a description or a request the builders refuse.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tools {

// Thrown when a description is inconsistent or would break a format's limits; what() names
// the problem so a command-line tool can print it and a test can compare it.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string &text) : std::runtime_error(text) {}
};

// Formats a refusal message and throws it.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void Refuse(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw ToolError(text);
}

}  // namespace tools

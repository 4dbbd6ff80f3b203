// A std::string-keyed hash map that looks names up by std::string_view, so a baseline's lookup
// of a C string allocates nothing (a temporary std::string of a name past the short-string
// size would allocate on every lookup, which the engine's lookups never do).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bench {

struct StringViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <typename Value>
using StringMap = std::unordered_map<std::string, Value, StringViewHash, std::equal_to<>>;

}  // namespace bench

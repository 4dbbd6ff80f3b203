// Benchmarks of the text area, each the engine beside a baseline written on std::string:
//   InfoValueForKey     Info_ValueForKey of a key near the end of a 900-character info string /
//                       the same walk on a std::string_view, the value copied into a string kept
//                       from call to call (the engine copies it into its own buffer; neither side
//                       allocates). Target: at most 2x.
//   InfoSetValueForKey  Info_SetValueForKey of a pair in that string / the same update edited in
//                       place in a std::string. Target: at most 2x.
//   StrCopy1000         copying a 1,000-character str (a shared buffer) / copying a std::string
//                       of the same text. Target: at most 0.2x.
//   AppendChars10000    appending 10,000 characters one at a time to a str, whose buffer grows
//                       to the next multiple of 20 characters (the string class's own rule,
//                       kept as it is) / the same appends to a std::string,
//                       whose buffer doubles. The doubling copies far less, so it is the bound of
//                       the work rather than the same work: both times are printed and no ratio.
//                       Judged by its time: at most 400 us.
#include "core/console/common.h"
#include "core/text/info_string.h"
#include "core/text/str.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// "\key00\value-00\key01\value-01..." up to 900 characters.
std::string MakeInfo900() {
    std::string info;
    for (int i = 0; info.size() < 900; i++) {
        char pair[64];
        snprintf(pair, sizeof pair, "\\key%02d\\value-%02d-%s", i, i, "abcdefghijklmn");
        info += pair;
    }
    info.resize(900);
    return info;
}

const char *const LOOKUP_KEY = "key30";  // near the end of the string

// The baseline: the same info-string operations written on std::string. The value found is
// copied into `value`, whose buffer is kept from call to call (an empty value when the key is
// not there).
const std::string &BaselineValueForKey(std::string_view info, std::string_view key, std::string &value) {
    size_t pos = !info.empty() && info[0] == '\\' ? 1 : 0;
    while (pos < info.size()) {
        size_t keyEnd = info.find('\\', pos);
        if (keyEnd == std::string_view::npos) break;
        size_t valueEnd = info.find('\\', keyEnd + 1);
        if (valueEnd == std::string_view::npos) valueEnd = info.size();
        if (info.substr(pos, keyEnd - pos) == key) {
            value.assign(info.substr(keyEnd + 1, valueEnd - keyEnd - 1));
            return value;
        }
        pos = valueEnd + 1;
    }
    value.clear();
    return value;
}

// Edits the string in place (no copy of the whole string per update): the pair is found, the
// new size checked, then the pair is cut out and the new one appended.
bool BaselineSetValueForKey(std::string &info, std::string_view key, std::string_view value) {
    if (key.find_first_of("\\;\"") != std::string_view::npos || value.find_first_of("\\;\"") != std::string_view::npos)
        return false;
    size_t cutStart = info.size(), cutLength = 0;
    size_t pos = 0;
    while (pos < info.size()) {
        size_t start = pos;
        if (info[pos] == '\\') pos++;
        size_t keyEnd = info.find('\\', pos);
        if (keyEnd == std::string::npos) break;
        size_t valueEnd = info.find('\\', keyEnd + 1);
        if (valueEnd == std::string::npos) valueEnd = info.size();
        if (std::string_view(info).substr(pos, keyEnd - pos) == key) {
            cutStart = start;
            cutLength = valueEnd - start;
            break;
        }
        pos = valueEnd;
    }
    if (!value.empty() && info.size() - cutLength + key.size() + value.size() + 2 >= MAX_INFO_STRING)
        return false;
    info.erase(cutStart, cutLength);
    if (!value.empty()) info.append("\\").append(key).append("\\").append(value);
    return true;
}

void InfoValueForKey_Engine(benchmark::State &state) {
    std::string info = MakeInfo900();
    for (auto _ : state) benchmark::DoNotOptimize(Info_ValueForKey(info.c_str(), LOOKUP_KEY));
}
BENCHMARK(InfoValueForKey_Engine);

void InfoValueForKey_Baseline(benchmark::State &state) {
    std::string info = MakeInfo900();
    std::string value;
    value.reserve(MAX_INFO_VALUE);
    if (BaselineValueForKey(info, LOOKUP_KEY, value) != Info_ValueForKey(info.c_str(), LOOKUP_KEY))
        state.SkipWithError("not the engine's value");
    for (auto _ : state) benchmark::DoNotOptimize(BaselineValueForKey(info, LOOKUP_KEY, value).data());
}
BENCHMARK(InfoValueForKey_Baseline);

void InfoSetValueForKey_Engine(benchmark::State &state) {
    char info[MAX_INFO_STRING];
    strcpy(info, MakeInfo900().c_str());
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Info_SetValueForKey(info, "key10", (i++ & 1) ? "value-aa" : "value-bb"));
}
BENCHMARK(InfoSetValueForKey_Engine);

void InfoSetValueForKey_Baseline(benchmark::State &state) {
    std::string info = MakeInfo900();
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(BaselineSetValueForKey(info, "key10", (i++ & 1) ? "value-aa" : "value-bb"));
}
BENCHMARK(InfoSetValueForKey_Baseline);

void StrCopy1000_Engine(benchmark::State &state) {
    str source(std::string(1000, 'c').c_str());
    for (auto _ : state) {
        str copy(source);
        benchmark::DoNotOptimize(copy.c_str());
    }
}
BENCHMARK(StrCopy1000_Engine);

void StrCopy1000_Baseline(benchmark::State &state) {
    std::string source(1000, 'c');
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(StrCopy1000_Baseline);

void AppendChars10000_Engine(benchmark::State &state) {
    for (auto _ : state) {
        str s;
        for (int i = 0; i < 10000; i++) s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(AppendChars10000_Engine);

void AppendChars10000_Bound(benchmark::State &state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 10000; i++) s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(AppendChars10000_Bound);

}  // namespace

BENCHMARK_MAIN();

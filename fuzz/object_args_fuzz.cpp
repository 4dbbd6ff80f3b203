// Fuzzes the conversions of Event arguments given as text (widget definition files and menu
// commands hand their words to Events this way) and the parsing of argument range groups: the
// input is split at newlines; every line becomes a string argument read in every form, and the
// first line is also read as a format letter followed by range groups. Vectors must read as
// sscanf reads them.
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"
#include "object/listener.h"
#include "support/quiet_kernel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

Event EV_Fuzz_Args("fuzz_args", 0, nullptr, nullptr, nullptr);

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    EventSystem_Init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    std::string input(reinterpret_cast<const char *>(data), size);
    Event *ev = new Event(EV_Fuzz_Args);
    size_t start = 0;
    std::string first;
    while (start <= input.size() && ev->NumArgs() < 64) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        if (ev->NumArgs() == 0) first = line;
        ev->AppendString(line.c_str());
        start = end + 1;
    }
    volatile float sink = 0;
    for (int i = 1; i <= ev->NumArgs(); i++) {
        vec3_t v;
        ev->GetVector(i, v);
        // A vector reads as sscanf's "%f %f %f" of the text after an optional '(' (the reader
        // takes a faster road for plain decimals, which must not change a number).
        str text = ev->GetString(i);
        const char *scan = text.c_str()[0] == '(' ? text.c_str() + 1 : text.c_str();
        vec3_t want = {0, 0, 0};
        std::sscanf(scan, "%f %f %f", &want[0], &want[1], &want[2]);
        for (int k = 0; k < 3; k++)
            if (!(v[k] == want[k] || (std::isnan(v[k]) && std::isnan(want[k])))) abort();
        sink = sink + v[0] + v[1] + v[2] + ev->GetFloat(i) + static_cast<float>(ev->GetInteger(i));
        sink = sink + static_cast<float>(ev->GetString(i).length());
    }
    PrintPendingEvent(ev);
    delete ev;

    if (!first.empty()) {
        EventParamSpec paramSpec;
        paramSpec.Parse("fuzz_args", "arg", first[0], first.c_str() + 1);
        paramSpec.Print(nullptr);
    }
    return 0;
}

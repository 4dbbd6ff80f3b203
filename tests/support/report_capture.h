// ReportCapture: collects everything Com_Print hands to the report seam while it lives, for
// suites of the text helpers, which link no console kernel (PrintCapture needs its redirect).
#pragma once

#include "core/text/report.h"

#include <string>

namespace test_support {

class ReportCapture {
public:
    ReportCapture() : saved(reportSeam) {
        // GCC warns that a local capture's address outlives it in `current`; the destructor
        // takes it back before the capture goes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        current = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        reportSeam.Print = Collect;
    }
    ~ReportCapture() {
        reportSeam = saved;
        current = nullptr;
    }
    ReportCapture(const ReportCapture &) = delete;
    ReportCapture &operator=(const ReportCapture &) = delete;

    // Everything printed since the capture began or since the last Take.
    std::string Take() {
        std::string out = sink;
        sink.clear();
        return out;
    }

private:
    static void Collect(const char *text) { current->sink += text; }
    static inline ReportCapture *current = nullptr;
    ReportSeam saved;
    std::string sink;
};

}  // namespace test_support

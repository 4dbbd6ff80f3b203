// ReportCapture: collects everything Com_Print hands to the report seam while it lives, for
// suites of the text helpers, which link no console kernel (PrintCapture needs its redirect).
#pragma once

#include "core/text/report.h"

#include <string>

namespace test_support {

class ReportCapture {
public:
    ReportCapture() : saved(reportSeam) {
        current = this;
        reportSeam.Print = Collect;
    }
    ~ReportCapture() { reportSeam = saved; }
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

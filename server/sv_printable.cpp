// Client-supplied text (names, userinfo, command text) as the server's console and log show it.
#include "server/sv_local.h"

#include <cstdio>

namespace {

constexpr int PRINTABLE_RESULTS = 4;  // a print may show several client texts at once
// Every byte may grow to four characters; userinfo is the longest text a client sends.
constexpr int PRINTABLE_SIZE = 4 * MAX_PRINTABLE_INPUT + 1;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

const char *SV_Printable(const char *text) {
    static char results[PRINTABLE_RESULTS][PRINTABLE_SIZE];
    static int next = 0;
    char *out = results[next];
    next = (next + 1) % PRINTABLE_RESULTS;
    int at = 0;
    for (int i = 0; text[i] && i < MAX_PRINTABLE_INPUT; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsControl(c)) {
            std::snprintf(out + at, PRINTABLE_SIZE - at, "\\x%02x", c);
            at += 4;
        } else {
            out[at++] = static_cast<char>(c);
        }
    }
    out[at] = 0;
    return out;
}

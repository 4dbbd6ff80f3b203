#include "core/console/repeated_lines.h"

#include "core/text/shared_string.h"

#include <cstring>

int RepeatedLines::Count(const char *cause) {
    Cause *slot = &causes[0];
    for (Cause &c : causes) {
        if (c.count && std::strncmp(c.text, cause, CAUSE_TEXT - 1) == 0) {
            slot = &c;
            break;
        }
        if (c.last < slot->last)
            slot = &c;
    }
    if (!slot->count || std::strncmp(slot->text, cause, CAUSE_TEXT - 1) != 0) {
        K_strncpyz(slot->text, cause, sizeof(slot->text));
        slot->count = 0;
    }
    slot->last = ++clock;
    int n = ++slot->count;
    while (n % 10 == 0)
        n /= 10;
    return n == 1 ? slot->count : 0;
}

void RepeatedLines::Forget() {
    std::memset(causes, 0, sizeof(causes));
    clock = 0;
}

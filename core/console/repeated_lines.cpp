/*
 * Counts repeats per cause in a small table, where a running clock stamps each use so that the
 * lowest stamp marks the slot to reuse.
 */
#include "core/console/repeated_lines.h"

#include "core/text/shared_string.h"

#include <cstring>

bool IsTenfoldCount(int count) {
    // Zero would never leave the loop below, since 0 / 10 stays 0.
    if (count <= 0) return false;
    while (count % 10 == 0)
        count /= 10;
    return count == 1;
}

int RepeatedLines::Count(const char *cause) {
    Cause *slot = &causes[0];
    for (Cause &c : causes) {
        if (c.count && std::strncmp(c.text, cause, CAUSE_TEXT - 1) == 0) {
            slot = &c;
            break;
        }
        // Unused slots hold stamp 0, so they are taken before a cause in use is evicted.
        if (c.last < slot->last)
            slot = &c;
    }
    if (!slot->count || std::strncmp(slot->text, cause, CAUSE_TEXT - 1) != 0) {
        K_strncpyz(slot->text, cause, sizeof(slot->text));
        slot->count = 0;
    }
    slot->last = ++clock;
    ++slot->count;
    return IsTenfoldCount(slot->count) ? slot->count : 0;
}

void RepeatedLines::Forget() {
    std::memset(causes, 0, sizeof(causes));
    clock = 0;
}

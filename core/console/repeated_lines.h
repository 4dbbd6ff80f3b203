// Lines that a flood of junk repeats (one per datagram): each cause is printed the first time and
// again, with its count, at every tenfold (10, 100, 1000 ...). A table remembers a few causes, the
// least recently seen forgotten first, so that a new cause is always printed.
#pragma once

// Whether a count is 1 or 1 followed by zeros: the counts at which a repeated line is printed.
bool IsTenfoldCount(int count);

class RepeatedLines {
public:
    // The count of this cause including this time when the line is to be printed now; 0 when it
    // is held back.
    int Count(const char *cause);
    void Forget();

private:
    static constexpr int CAUSES = 64;
    static constexpr int CAUSE_TEXT = 64;
    struct Cause {
        char text[CAUSE_TEXT];
        int count;
        unsigned last;
    };
    Cause causes[CAUSES] = {};
    unsigned clock = 0;  // wraps: the order of a few causes is lost for a moment, no more
};

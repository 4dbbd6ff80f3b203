// Text tokenizers for configuration, script and shader readers, and the line counter of the
// line-tracking variant.
#include "core/text/text_parse.h"
#include "core/text/text_testing.h"

namespace {

char token[TEXT_TOKEN_SIZE];
int lineCount = 0;

// Characters compare as signed bytes, so every byte of 0x80 and above is a blank.
inline bool IsBlank(char c) { return static_cast<signed char>(c) <= ' '; }

// Reads a run of characters above ' ' into the token; a run that does not fit gives "".
// Braces end the run when stopAtBraces is set; "\n" stands for a newline when escapeNewline is.
const char *ReadWord(const char *p, bool stopAtBraces, bool escapeNewline) {
    int len = 0;
    bool tooLong = false;
    while (!IsBlank(*p)) {
        if (stopAtBraces && (*p == '{' || *p == '}')) break;
        char c = *p;
        if (escapeNewline && p[0] == '\\' && p[1] == 'n') {
            c = '\n';
            p++;
        }
        p++;
        if (len < TEXT_TOKEN_SIZE - 1)
            token[len++] = c;
        else
            tooLong = true;
    }
    token[tooLong ? 0 : len] = '\0';
    return p;
}

}  // namespace

void Text_ResetLineCount() { lineCount = 0; }
int Text_LineCount() { return lineCount; }

char *Text_ParseToken(const char **cursor, bool allowLineBreaks) {
    token[0] = '\0';
    const char *p = *cursor;
    if (p == nullptr) return token;

    for (;;) {
        while (IsBlank(*p)) {
            if (*p == '\0') {
                *cursor = nullptr;
                return token;
            }
            if (*p == '\n' && !allowLineBreaks) {
                *cursor = p;
                return token;
            }
            p++;
        }
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') p++;
        } else if (p[0] == '/' && p[1] == '*') {
            // A block comment takes the rest of the line it ends on with it.
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) p++;
            while (*p && *p != '\n') p++;
        } else {
            break;
        }
    }

    if (*p == '"') {
        p++;
        int len = 0;
        while (*p && *p != '"') {
            char c = *p++;
            if (c == '\\' && (*p == '"' || *p == 'n')) {
                c = *p == 'n' ? '\n' : '"';
                p++;
            }
            if (len < TEXT_TOKEN_SIZE - 1) token[len++] = c;
        }
        if (*p == '"') p++;
        token[len] = '\0';
        *cursor = p;
        return token;
    }

    *cursor = ReadWord(p, false, false);
    return token;
}

char *Text_ParseAny(const char **cursor) { return Text_ParseToken(cursor, true); }

const char *Text_SkipWhitespace(const char *text, bool *crossedLine) {
    while (IsBlank(*text)) {
        if (*text == '\0') return nullptr;
        if (*text == '\n') {
            lineCount++;
            if (crossedLine) *crossedLine = true;
        }
        text++;
    }
    return text;
}

void Text_SkipRestOfLine(const char **cursor) {
    const char *p = *cursor;
    if (p == nullptr) return;
    while (*p) {
        if (*p++ == '\n') {
            lineCount++;
            break;
        }
    }
    *cursor = p;
}

char *Text_ParseTokenLine(const char **cursor, bool allowLineBreaks) {
    token[0] = '\0';
    const char *p = *cursor;
    if (p == nullptr) return token;

    bool crossed = false;
    for (;;) {
        p = Text_SkipWhitespace(p, &crossed);
        if (p == nullptr) {
            *cursor = nullptr;
            return token;
        }
        if (crossed && !allowLineBreaks) {
            *cursor = p;
            return token;
        }
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') p++;
        } else if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) p++;
            if (*p) p += 2;
        } else {
            break;
        }
    }

    if (*p == '"') {
        p++;
        int len = 0;
        while (*p && *p != '"') {
            if (len < TEXT_TOKEN_SIZE - 1) token[len++] = *p;
            p++;
        }
        if (*p == '"') p++;
        token[len] = '\0';
        *cursor = p;
        return token;
    }

    if (*p == '{' || *p == '}') {
        token[0] = *p++;
        token[1] = '\0';
        *cursor = p;
        return token;
    }

    p = ReadWord(p, true, true);
    // Counted here and again when the next call skips it: callers report the line a token ends.
    if (*p == '\n') lineCount++;
    *cursor = p;
    return token;
}

void Text_SkipBracedSection(const char **cursor) {
    int depth = 0;
    do {
        const char *t = Text_ParseTokenLine(cursor, true);
        if (t[0] != '\0' && t[1] == '\0') {
            if (t[0] == '{')
                depth++;
            else if (t[0] == '}')
                depth--;
        }
    } while (depth != 0 && *cursor != nullptr);
}

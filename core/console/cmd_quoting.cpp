// Command text rebuilt from split arguments: an argument that would not read back as itself
// (it holds a blank, a ';' or a comment start, or is empty) goes between double quotes, so that
// a command forwarded to the server or an alias written to the configuration file keeps the
// arguments the player typed. Arguments never hold a double quote: the tokenizer ends them there.
#include "core/console/cmd.h"

#include <cstring>

namespace {

constexpr int QUOTED_ARGS_SIZE = 1024;  // at most 1023 characters, as the joined arguments

// Whether the length characters at word, standing unquoted on a line, split into exactly that one
// argument: not empty, no blank or other separator, no ';', no double quote, no comment start.
bool ReadsBackAlone(const char *word, size_t length) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; i++) {
        char c = word[i];
        if (static_cast<signed char>(c) <= ' ' || c == ';' || c == '"') return false;
        if (c == '/' && i + 1 < length && (word[i + 1] == '/' || word[i + 1] == '*')) return false;
    }
    return true;
}

bool NeedsQuotes(const char *arg, size_t length) { return !ReadsBackAlone(arg, length); }

}  // namespace

bool Cmd_IsOneWord(const char *word) { return word && ReadsBackAlone(word, std::strlen(word)); }

const char *Cmd_QuotedArgs(int first, int maxLength) {
    static char text[QUOTED_ARGS_SIZE];
    size_t limit = maxLength < 0 ? 0 : static_cast<size_t>(maxLength);
    if (limit > sizeof(text) - 1) limit = sizeof(text) - 1;
    size_t used = 0;
    text[0] = '\0';
    for (int i = first; i < Cmd_ArgCount(); i++) {
        const char *arg = Cmd_ArgAt(i);
        size_t length = std::strlen(arg);
        bool quoted = NeedsQuotes(arg, length);
        size_t separator = used ? 1 : 0;
        if (used + separator + length + (quoted ? 2 : 0) > limit) {
            // A bare argument is cut as the joined arguments are; a quoted one is left out
            // whole, since a cut one would lose its closing quote.
            if (!quoted && used + separator < limit) {
                if (separator) text[used++] = ' ';
                std::memcpy(text + used, arg, limit - used);
                used = limit;
                text[used] = '\0';
            }
            break;
        }
        if (separator) text[used++] = ' ';
        if (quoted) text[used++] = '"';
        std::memcpy(text + used, arg, length);
        used += length;
        if (quoted) text[used++] = '"';
        text[used] = '\0';
    }
    return text;
}

bool Cmd_ReadsBackAsQuotedArgs(const char *text) {
    int count = 0;
    bool anyQuoted = false;
    const char *p = text;
    while (*p) {
        if (count > 0) {
            if (*p != ' ') return false;
            p++;
        }
        const char *start = p;
        if (*p == '"') {
            const char *close = std::strchr(p + 1, '"');
            if (close == nullptr) return false;
            size_t length = static_cast<size_t>(close - p - 1);
            if (std::memchr(p + 1, '\n', length) || std::memchr(p + 1, '\r', length)) return false;
            // Quotes around an argument that needs none would be dropped when it is joined again.
            if (!NeedsQuotes(p + 1, length)) return false;
            anyQuoted = true;
            p = close + 1;
        } else {
            while (*p && *p != ' ' && *p != '"') p++;
            if (NeedsQuotes(start, static_cast<size_t>(p - start))) return false;
        }
        count++;
    }
    return anyQuoted && count >= 2;
}

// Info strings: lookup, removal, update and pair-by-pair reading of "\key\value" texts.
#include "core/text/info_string.h"

#include "core/text/report.h"

#include <cstring>

namespace {

// One pair found in place: [start, end) spans it with its leading backslash, if any.
struct Pair {
    const char *start, *end;
    const char *key;
    size_t keyLength;
    const char *value;
    size_t valueLength;
};

// Reads the pair at s; false at the end of the string or for a key without a value.
bool NextPair(const char *s, Pair &pair) {
    pair.start = s;
    if (*s == '\\') s++;
    pair.key = s;
    s = strchrnul(s, '\\');
    if (*s == '\0') return false;
    pair.keyLength = static_cast<size_t>(s - pair.key);
    pair.value = ++s;
    s = strchrnul(s, '\\');
    pair.valueLength = static_cast<size_t>(s - pair.value);
    pair.end = s;
    return true;
}

// Keys and values are read into 512-byte buffers, so only their first 511 characters count.
size_t Considered(size_t length) { return length < MAX_INFO_KEY - 1 ? length : MAX_INFO_KEY - 1; }

bool KeyMatches(const Pair &pair, const char *key, size_t keyLength) {
    return Considered(pair.keyLength) == keyLength && memcmp(pair.key, key, keyLength) == 0;
}

// The first pair with key, or false.
bool FindPair(const char *info, const char *key, Pair &pair) {
    size_t keyLength = strlen(key);
    for (const char *s = info; NextPair(s, pair); s = pair.end) {
        if (KeyMatches(pair, key, keyLength)) return true;
        if (*pair.end == '\0') return false;
    }
    return false;
}

void CopyField(const char *field, size_t length, char *out) {
    length = Considered(length);
    memcpy(out, field, length);
    out[length] = '\0';
}

bool Oversize(const char *info) { return strnlen(info, MAX_INFO_STRING) >= static_cast<size_t>(MAX_INFO_STRING); }

}  // namespace

const char *Info_ValueForKey(const char *info, const char *key) {
    static char values[2][MAX_INFO_VALUE];
    static int which = 0;
    if (info == nullptr || key == nullptr) return "";
    if (Oversize(info)) Com_RaiseError(SEVERITY_DROP, "Info_ValueForKey: oversize infostring");
    Pair pair;
    if (!FindPair(info, key, pair)) return "";
    which ^= 1;
    CopyField(pair.value, pair.valueLength, values[which]);
    return values[which];
}

void Info_RemoveKey(char *info, const char *key) {
    if (info == nullptr || key == nullptr) return;
    if (Oversize(info)) Com_RaiseError(SEVERITY_DROP, "Info_RemoveKey: oversize infostring");
    if (strchr(key, '\\')) {
        Com_Print("Can't use a key with a \\\n");
        return;
    }
    Pair pair;
    if (FindPair(info, key, pair)) {
        char *start = info + (pair.start - info);
        memmove(start, pair.end, strlen(pair.end) + 1);
    }
}

bool Info_SetValueForKey(char *info, const char *key, const char *value) {
    if (info == nullptr || key == nullptr) return false;
    if (Oversize(info)) Com_RaiseError(SEVERITY_DROP, "Info_SetValueForKey: oversize infostring");
    if (value == nullptr) value = "";
    if (strchr(key, '\\') || strchr(value, '\\')) {
        Com_Print("Can't use keys or values with a \\\n");
        return false;
    }
    if (strchr(key, ';') || strchr(value, ';')) {
        Com_Print("Can't use keys or values with a semicolon\n");
        return false;
    }
    if (strchr(key, '"') || strchr(value, '"')) {
        Com_Print("Can't use keys or values with a \"\n");
        return false;
    }

    size_t length = strlen(info);
    Pair pair;
    bool found = FindPair(info, key, pair);
    size_t removed = found ? static_cast<size_t>(pair.end - pair.start) : 0;
    size_t keyLength = strlen(key), valueLength = strlen(value);
    size_t added = valueLength ? 2 + keyLength + valueLength : 0;
    // Checked before anything changes, so a pair that does not fit leaves the old one in place.
    if (valueLength && length - removed + added >= static_cast<size_t>(MAX_INFO_STRING)) {
        Com_Print("Info string length exceeded\n");
        return false;
    }
    if (found) {
        char *start = info + (pair.start - info);
        memmove(start, pair.end, strlen(pair.end) + 1);
        length -= removed;
    }
    if (valueLength) {
        char *end = info + length;
        *end++ = '\\';
        memcpy(end, key, keyLength);
        end += keyLength;
        *end++ = '\\';
        memcpy(end, value, valueLength + 1);
    }
    return true;
}

void Info_ReadPair(const char **cursor, char *key, char *value) {
    key[0] = '\0';
    value[0] = '\0';
    if (*cursor == nullptr) return;
    Pair pair;
    if (!NextPair(*cursor, pair)) {  // the end, or a key without a value
        *cursor += strlen(*cursor);
        return;
    }
    CopyField(pair.key, pair.keyLength, key);
    CopyField(pair.value, pair.valueLength, value);
    *cursor = pair.end;
}

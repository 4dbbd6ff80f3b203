// Bounded string copies and formatting, case-insensitive comparison and the path-name helpers.
#include "core/text/shared_string.h"

#include "core/text/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Works on char arrays in place or into a buffer whose size the caller passes. K_strcat appends by
// handing the unused tail of its buffer to K_strncpyz. Com_sprintf and Com_Format both go through
// FormatBounded, whose uncut length lets Com_sprintf notice lost text. Com_Format and
// Path_GetExtension answer from static storage that later calls overwrite, so a result needed for
// longer must be copied.
void K_strncpyz(char *dest, const char *src, int size) {
    if (src == nullptr) Com_RaiseError(SEVERITY_FATAL, "K_strncpyz: NULL src");
    if (size < 1) Com_RaiseError(SEVERITY_FATAL, "K_strncpyz: destsize < 1");
    size_t n = strnlen(src, static_cast<size_t>(size) - 1);
    memmove(dest, src, n);  // callers sometimes copy within one buffer
    dest[n] = '\0';
}

void K_strcat(char *dest, int size, const char *src) {
    // The search stops at size, so used equal to size means that no terminator was found inside
    // the buffer.
    size_t used = size > 0 ? strnlen(dest, static_cast<size_t>(size)) : 0;
    if (size < 1 || used >= static_cast<size_t>(size)) Com_RaiseError(SEVERITY_FATAL, "K_strcat: already overflowed");
    // With size 8 and "abc" in dest, used is 3 and 5 bytes remain: four more characters and the
    // terminator.
    K_strncpyz(dest + used, src, size - static_cast<int>(used));
}

static inline int FoldUpper(signed char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

int K_strncasecmp(const char *a, const char *b, int n) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (; n > 0; n--, a++, b++) {
        int ca = FoldUpper(static_cast<signed char>(*a));
        int cb = FoldUpper(static_cast<signed char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both characters are equal here, so a zero means both texts ended together.
        if (ca == 0) return 0;
    }
    return 0;
}

// The count stands in for no limit; texts that agree over their first 99999 characters compare
// equal.
int K_strcasecmp(const char *a, const char *b) { return K_strncasecmp(a, b, 99999); }

char *K_strlower(char *s) {
    for (char *p = s; p && *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
    return s;
}

char *K_stripcolors(char *s) {
    if (s == nullptr) return s;
    char *out = s;
    for (const char *p = s; *p; p++) {
        // A '^' before the terminator is kept, since skipping its partner would carry p past the
        // end. "^1Red" gives "Red", and "^^1" gives "^": the first '^' stays and the second goes
        // with the '1'.
        if (p[0] == '^' && p[1] != '\0' && p[1] != '^') {
            p++;  // the colour digit goes with its '^'
            continue;
        }
        signed char c = static_cast<signed char>(*p);
        if (c < 32 || c == 127) continue;  // control bytes, and 0x80 and above as signed
        *out++ = *p;
    }
    *out = '\0';
    return s;
}

// Results up to this size are formatted on the stack; longer ones on the heap, at any length.
constexpr size_t FORMAT_SCRATCH = 2048;

// Formats into dest of size bytes and returns the full length of the result. The text is
// formatted into a scratch first, so an argument may point into dest.
static int FormatBounded(char *dest, int size, const char *format, va_list args) {
    char scratch[FORMAT_SCRATCH];
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy.
    va_copy(again, args);
    int len = vsnprintf(scratch, sizeof scratch, format, args);
    if (len < 0) {
        va_end(again);
        if (size > 0) dest[0] = '\0';
        return 0;
    }
    const char *text = scratch;
    std::string big;
    if (static_cast<size_t>(len) >= sizeof scratch) {
        // One byte more than the text, for the terminator that vsnprintf writes.
        big.resize(static_cast<size_t>(len) + 1);
        vsnprintf(big.data(), big.size(), format, again);
        text = big.data();
    }
    va_end(again);
    if (size > 0) {
        // A len of 10 with size 8 keeps 7 characters and puts the terminator in the eighth byte.
        int keep = len < size ? len : size - 1;
        memcpy(dest, text, static_cast<size_t>(keep));
        dest[keep] = '\0';
    }
    return len;
}

void Com_sprintf(char *dest, int size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int len = FormatBounded(dest, size, format, args);
    va_end(args);
    if (len >= size) Com_Print("Com_sprintf: overflow of %i in %i\n", len, size);
}

char *Com_Format(const char *format, ...) {
    static char buffers[2][COM_FORMAT_SIZE];
    static int which = 0;
    // A result stays intact through the next call and is overwritten by the one after it.
    which ^= 1;
    char *out = buffers[which];
    va_list args;
    va_start(args, format);
    FormatBounded(out, COM_FORMAT_SIZE, format, args);
    va_end(args);
    return out;
}

void Path_BackslashesToSlashes(char *s) {
    for (; s && *s; s++)
        if (*s == '\\') *s = '/';
}

const char *Path_SkipDirs(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void Path_StripExtension(const char *in, char *out, int outSize) {
    if (outSize < 1) return;
    // Stops at the first '.' anywhere in the path: "maps/dm.v2.bsp" gives "maps/dm".
    size_t n = strcspn(in, ".");
    if (n > static_cast<size_t>(outSize) - 1) n = static_cast<size_t>(outSize) - 1;
    memmove(out, in, n);
    out[n] = '\0';
}

const char *Path_GetExtension(const char *path) {
    static char ext[PATH_EXTENSION_MAX + 1];
    const char *dot = strchr(path, '.');
    if (dot == nullptr) {
        ext[0] = '\0';
        return ext;
    }
    // "a.tar.gz" gives "tar.gz", while "a.extension" is cut to "extensi".
    size_t n = strnlen(dot + 1, PATH_EXTENSION_MAX);
    memcpy(ext, dot + 1, n);
    ext[n] = '\0';
    return ext;
}

void Path_DefaultExtension(char *path, int size, const char *ext) {
    // Looks past the directories, so a '.' in a folder name does not count as an extension.
    if (strchr(Path_SkipDirs(path), '.') != nullptr) return;
    char base[PATH_DEFAULT_EXT_CUT + 1];
    K_strncpyz(base, path, sizeof base);
    Com_sprintf(path, size, "%s%s", base, ext);
}

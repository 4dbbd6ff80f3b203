// Shader scripts: every ".shader" file of "scripts" joined into one text at renderer start, and
// the index of shader names into it (one entry a name, found by hash, letter case ignored).
#include "renderer/tr_shader_local.h"

#include "core/files/pack.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <string>
#include <vector>

namespace {

ShaderTextEntry **Bucket(const char *baseName) {
    return &trShaders.textHash[GenerateNameHash(baseName) & (SHADER_TEXT_HASH_SIZE - 1)];
}

inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The shared name hash before it is cut to a bucket: A-Z folded, '\\' taken for '/', up to the
// first '.'. Its low word is an entry's key: names in one bucket mostly differ in it, so a bucket
// walk compares whole names only on a key match (the name comparison still decides).
int64_t FullNameHash(const char *name, size_t length) {
    int64_t hash = 0;
    for (size_t i = 0; i < length; i++) {
        char h = Fold(name[i]) == '\\' ? '/' : Fold(name[i]);
        hash += int64_t(static_cast<signed char>(h)) * static_cast<int64_t>(i + 119);
    }
    return hash;
}

uint32_t NameKey(const char *name) {
    return static_cast<uint32_t>(static_cast<uint64_t>(FullNameHash(name, std::strcspn(name, "."))));
}

// Whether an entry's name is name[0, length) with letter case ignored (name need not end there).
// The usual hit has the very same bytes: those are compared a word at a time first.
bool SameName(const char (&entryName)[SHADER_NAME_SIZE], const char *name, size_t length) {
    if (length >= SHADER_NAME_SIZE || entryName[length] != '\0')
        return false;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, entryName + i, 8);
        std::memcpy(&y, name + i, 8);
        if (x != y)
            break;
    }
    if (i + 8 > length) {
        while (i < length && entryName[i] == name[i])
            i++;
        if (i == length)
            return true;
    }
    // name holds no zero byte before length, so a match here ends at the entry's terminator.
    for (i = 0; i < length; i++)
        if (Fold(entryName[i]) != Fold(name[i]))
            return false;
    return true;
}

// The shared name hash of name[0, prefix), prefix at most 2048. No sum of so short a name leaves
// 32 bits (a term is at most 128 x 2167): summed in 32 bits it is the 64-bit sum, and cheaper.
int32_t ShortPrefixHash(const char *name, int prefix) {
    int32_t sum = 0;
    int i = 0;
#if defined(__SSE2__)
    if (prefix >= 16) {
        // Sixteen characters a step: fold, '\\' to '/', widen with sign, weigh, add in pairs. The
        // last characters, fewer than sixteen, are the end of one more block that overlaps the
        // last one, its characters already summed masked to zero.
        __m128i lanes = _mm_setzero_si128();
        const __m128i lowBound = _mm_set1_epi8(static_cast<char>('A' - 1)), highBound = _mm_set1_epi8('Z' + 1);
        const __m128i back = _mm_set1_epi8('\\'), slashFix = _mm_set1_epi8('\\' - '/');
        const __m128i upperToLower = _mm_set1_epi8(32);
        const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        auto add = [&](__m128i c, int first) {
            __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, lowBound), _mm_cmplt_epi8(c, highBound));
            c = _mm_add_epi8(c, _mm_and_si128(upper, upperToLower));
            c = _mm_sub_epi8(c, _mm_and_si128(_mm_cmpeq_epi8(c, back), slashFix));
            __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), c);
            __m128i lo = _mm_unpacklo_epi8(c, sign), hi = _mm_unpackhi_epi8(c, sign);
            __m128i wLo = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(first + 119)), steps);
            __m128i wHi = _mm_add_epi16(wLo, _mm_set1_epi16(8));
            lanes = _mm_add_epi32(lanes, _mm_add_epi32(_mm_madd_epi16(lo, wLo), _mm_madd_epi16(hi, wHi)));
        };
        for (; i + 16 <= prefix; i += 16)
            add(_mm_loadu_si128(reinterpret_cast<const __m128i *>(name + i)), i);
        if (i < prefix) {
            // Bytes [16 - rest, 16) of the mask are set: the block's last rest characters count.
            alignas(16) static const unsigned char kTail[32] = {
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
            const int rest = prefix - i;
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(name + prefix - 16));
            c = _mm_and_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTail + rest)));
            add(c, prefix - 16);
            i = prefix;
        }
        alignas(16) int32_t parts[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(parts), lanes);
        sum = parts[0] + parts[1] + parts[2] + parts[3];
    }
#endif
    for (; i < prefix; i++) {
        uint8_t u = static_cast<uint8_t>(name[i]);
        u = static_cast<uint8_t>(u + (static_cast<uint8_t>(u - 'A') < 26 ? 32 : 0));
        u = u == '\\' ? '/' : u;
        sum += int32_t(static_cast<int8_t>(u)) * (i + 119);
    }
    return sum;
}

// The base name's key; R_ShaderNameKey.
[[gnu::always_inline]] inline ShaderNameKey NameKeyOf(const char *name, int outSize) {
    // The base name is cut at the first '.' after the last '/'; the hash stops at the first '.'
    // of all. Two passes: up to the first '.' (hash), then the rest (find the cut).
    const int limit = std::max(outSize - 1, 0);
    // The first pass's length is known before it starts, so its loop has no exit inside.
    const int prefix = static_cast<int>(std::min<ptrdiff_t>(strchrnul(name, '.') - name, limit));
    const int64_t hash = prefix <= 2048 ? ShortPrefixHash(name, prefix) : FullNameHash(name, static_cast<size_t>(prefix));
    int n = prefix;
    int cut = -1;
    for (; n < limit && name[n]; n++) {
        char c = name[n];
        if (c == '/')
            cut = -1;
        else if (c == '.' && cut < 0)
            cut = n;
    }
    const int length = cut >= 0 ? cut : n;
    uint64_t full = static_cast<uint64_t>(hash);
    return {static_cast<int>(full & (SHADER_TEXT_HASH_SIZE - 1)), static_cast<uint32_t>(full), static_cast<size_t>(length)};
}

// The entry of name's first key.length bytes; R_FindShaderTextEntry.
[[gnu::always_inline]] inline ShaderTextEntry *FindEntry(const char *name, ShaderNameKey key) {
    for (ShaderTextEntry *entry = trShaders.textHash[key.bucket]; entry; entry = entry->next)
        if (entry->nameKey == key.key && SameName(entry->name, name, key.length))
            return entry;
    return nullptr;
}

}  // namespace

ShaderNameKey R_ShaderNameKey(const char *name, int outSize) { return NameKeyOf(name, outSize); }

ShaderNameKey R_ShaderBaseName(const char *name, char *out, int outSize) {
    ShaderNameKey key = R_ShaderNameKey(name, outSize);
    std::memcpy(out, name, key.length);
    out[key.length] = 0;
    return key;
}

ShaderTextEntry *R_FindShaderTextEntry(const char *name, ShaderNameKey key) { return FindEntry(name, key); }

ShaderTextEntry *R_FindShaderName(const char *name, ShaderNameKey *key) {
    *key = NameKeyOf(name, SHADER_NAME_SIZE);
    return FindEntry(name, *key);
}

ShaderTextEntry *R_FindShaderTextEntry(const char *baseName) {
    return R_FindShaderTextEntry(baseName, {GenerateNameHash(baseName) & (SHADER_TEXT_HASH_SIZE - 1), NameKey(baseName),
                                            std::strlen(baseName)});
}

ShaderTextEntry *R_CreateShaderTextEntry(const char *baseName, const char *text) {
    auto *entry = static_cast<ShaderTextEntry *>(ri.Alloc(sizeof(ShaderTextEntry)));
    std::memset(entry, 0, sizeof(*entry));
    K_strncpyz(entry->name, baseName, sizeof(entry->name));
    entry->text = text;
    entry->nameKey = NameKey(entry->name);
    ShaderTextEntry **bucket = Bucket(entry->name);
    entry->next = *bucket;
    *bucket = entry;
    return entry;
}

void R_IndexShaderText(const char *joined) {
    const char *cursor = joined;
    while (cursor) {
        const char *before = cursor;
        const char *token = Text_ParseTokenLine(&cursor, true);
        if (!token[0])
            break;
        if (std::strcmp(token, "{") == 0) {
            cursor = before;
            Text_SkipBracedSection(&cursor);
            continue;
        }
        // Later occurrences go to the head of their bucket and are found first.
        R_CreateShaderTextEntry(token, cursor);
    }
}

void R_FreeShaderText() {
    for (ShaderTextEntry *&bucket : trShaders.textHash) {
        while (bucket) {
            ShaderTextEntry *next = bucket->next;
            ri.Free(bucket);
            bucket = next;
        }
    }
    if (trShaders.joinedText)
        ri.Free(trShaders.joinedText);
    trShaders.joinedText = nullptr;
    trShaders.joinedLength = 0;
}

void R_InitShaderSystem() {
    ri.Printf(RPRINT_ALWAYS, "Initializing Shaders\n");
    R_FreeShaderText();

    int count = 0;
    char **list = ri.FS_GatherFiles("scripts", ".shader", &count);
    if (count > MAX_SHADER_FILES)
        count = MAX_SHADER_FILES;
    if (!list || count <= 0) {
        ri.Printf(RPRINT_ALWAYS, "WARNING: no shader files found\n");
        count = 0;
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        char path[MAX_KPATH * 2];
        // A member name that cannot make a game path is skipped: one odd file in a pack must not
        // stop the renderer from starting.
        if (std::strlen(list[i]) + std::strlen("scripts/") >= sizeof(path)) {
            ri.Printf(RPRINT_ALWAYS, "WARNING: skipping shader file scripts/%.32s...: name longer than %d characters\n",
                      list[i], static_cast<int>(sizeof(path)) - 1);
            continue;
        }
        Com_sprintf(path, sizeof(path), "scripts/%s", list[i]);
        ri.Printf(RPRINT_VERBOSE, "...loading '%s'\n", path);
        void *buffer = nullptr;
        int length = ri.FS_ReadFileQuiet(path, &buffer);
        if (length < 0 || !buffer) {
            // A file that is there but was refused (too large for a script, a damaged member)
            // has been reported by the reader and is skipped; one that went away is an error.
            if (ri.FS_ReadFileQuiet(path, nullptr) >= 0)
                continue;
            ri.FS_ReleaseFileList(list);
            ri.Error(SEVERITY_DROP, "Couldn't load %s", path);
        }
        // Each file counts only up to its length (and its first zero byte).
        texts.emplace_back(static_cast<const char *>(buffer), strnlen(static_cast<const char *>(buffer), length));
        ri.FS_FreeFile(buffer);
    }
    if (list)
        ri.FS_ReleaseFileList(list);

    // The last listed file comes first, each after a newline.
    size_t total = 1;
    for (const std::string &t : texts)
        total += t.size() + 1;
    trShaders.joinedText = static_cast<char *>(ri.Alloc(static_cast<int>(total)));
    char *out = trShaders.joinedText;
    for (size_t i = texts.size(); i-- > 0;) {
        *out++ = '\n';
        std::memcpy(out, texts[i].data(), texts[i].size());
        out += texts[i].size();
    }
    *out = 0;
    trShaders.joinedLength = static_cast<int>(out - trShaders.joinedText);
    R_IndexShaderText(trShaders.joinedText);
    InitStaticShaders();
}

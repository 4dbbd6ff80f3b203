// Shader scripts: every ".shader" file of "scripts" joined into one text at renderer start, and
// the index of shader names into it (one entry a name, found by hash, letter case ignored).
#include "renderer/tr_shader_local.h"

#include "core/files/pack.h"
#include "core/text/name_hash.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

ShaderTextEntry **Bucket(const char *baseName) {
    return &trShaders.textHash[GenerateNameHash(baseName) & (SHADER_TEXT_HASH_SIZE - 1)];
}

inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// An entry's key is the low word of the shared name hash: names in one bucket mostly differ in
// it, so a bucket walk compares whole names only on a key match (the name comparison still
// decides).
uint32_t NameKey(const char *name) { return static_cast<uint32_t>(static_cast<uint64_t>(Com_NameHashToDot(name))); }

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

// The base name's key; R_ShaderNameKey.
[[gnu::always_inline]] inline ShaderNameKey NameKeyOf(const char *name, int outSize) {
    // The base name is cut at the first '.' after the last '/'; the hash stops at the first '.'
    // of all. Two passes: up to the first '.' (hash), then the rest (find the cut).
    const int limit = std::max(outSize - 1, 0);
    // The first pass's length is known before it starts, so its loop has no exit inside.
    const int prefix = static_cast<int>(std::min<ptrdiff_t>(strchrnul(name, '.') - name, limit));
    const int64_t hash = Com_NameHash(name, static_cast<size_t>(prefix));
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
            // A listed file the file system cannot read (too large for a script, a damaged pack
            // member, one that went away) is skipped: one broken file in a mod's pack must not
            // keep the game from starting.
            ri.Printf(RPRINT_ALWAYS, "WARNING: skipping shader file %s: it cannot be read\n", path);
            continue;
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

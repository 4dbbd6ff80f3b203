// Shader scripts: every ".shader" file of "scripts" joined into one text at renderer start, and
// the index of shader names into it (one entry a name, found by hash, letter case ignored).
#include "renderer/tr_shader_local.h"

#include "core/files/pack.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

ShaderTextEntry **Bucket(const char *baseName) {
    return &trShaders.textHash[GenerateNameHash(baseName) & (SHADER_TEXT_HASH_SIZE - 1)];
}

inline char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A second hash of the name with A-Z folded: names that compare equal ignoring case share the
// key, so a bucket walk compares whole names only on a key match.
uint32_t NameKey(const char *name) {
    uint32_t key = 0;
    for (const char *p = name; *p; p++)
        key = ((key << 5) | (key >> 27)) ^ static_cast<uint8_t>(Fold(*p));
    return key;
}

bool SameName(const char *a, const char *b) {
    for (; Fold(*a) == Fold(*b); a++, b++)
        if (!*a)
            return true;
    return false;
}

}  // namespace

ShaderNameKey R_ShaderBaseName(const char *name, char *out, int outSize) {
    // One pass: copy, cut at the first '.' after the last '/', and hash the kept part both ways
    // (the bucket hash is the shared name hash, which stops at the first '.' of the name).
    int cut = -1, n = 0;
    uint32_t key = 0, keyAtCut = 0;
    int64_t hash = 0;
    bool hashing = true;
    for (; n < outSize - 1 && name[n]; n++) {
        char c = name[n];
        if (c == '/') {
            cut = -1;
        } else if (c == '.' && cut < 0) {
            cut = n;
            keyAtCut = key;
        }
        if (c == '.')
            hashing = false;
        if (hashing) {
            char h = Fold(c) == '\\' ? '/' : Fold(c);
            hash += int64_t(static_cast<signed char>(h)) * (n + 119);
        }
        key = ((key << 5) | (key >> 27)) ^ static_cast<uint8_t>(Fold(c));
        out[n] = c;
    }
    out[cut >= 0 ? cut : n] = 0;
    return {static_cast<int>(static_cast<uint64_t>(hash) & (SHADER_TEXT_HASH_SIZE - 1)), cut >= 0 ? keyAtCut : key};
}

ShaderTextEntry *R_FindShaderTextEntry(const char *baseName, ShaderNameKey key) {
    for (ShaderTextEntry *entry = trShaders.textHash[key.bucket]; entry; entry = entry->next)
        if (entry->nameKey == key.key && SameName(entry->name, baseName))
            return entry;
    return nullptr;
}

ShaderTextEntry *R_FindShaderTextEntry(const char *baseName) {
    return R_FindShaderTextEntry(baseName, {GenerateNameHash(baseName) & (SHADER_TEXT_HASH_SIZE - 1), NameKey(baseName)});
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

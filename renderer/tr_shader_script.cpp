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

}  // namespace

void R_ShaderBaseName(const char *name, char *out, int outSize) {
    K_strncpyz(out, name, outSize);
    char *last = std::strrchr(out, '/');
    if (char *dot = std::strchr(last ? last + 1 : out, '.'))
        *dot = 0;
}

ShaderTextEntry *R_FindShaderTextEntry(const char *baseName) {
    for (ShaderTextEntry *entry = *Bucket(baseName); entry; entry = entry->next)
        if (K_strcasecmp(entry->name, baseName) == 0)
            return entry;
    return nullptr;
}

ShaderTextEntry *R_CreateShaderTextEntry(const char *baseName, const char *text) {
    auto *entry = static_cast<ShaderTextEntry *>(ri.Alloc(sizeof(ShaderTextEntry)));
    std::memset(entry, 0, sizeof(*entry));
    K_strncpyz(entry->name, baseName, sizeof(entry->name));
    entry->text = text;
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
        Com_sprintf(path, sizeof(path), "scripts/%s", list[i]);
        ri.Printf(RPRINT_VERBOSE, "...loading '%s'\n", path);
        void *buffer = nullptr;
        int length = ri.FS_ReadFileQuiet(path, &buffer);
        if (length < 0 || !buffer) {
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

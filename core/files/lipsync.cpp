// The lip-sync cache and the .lip reader.
#include "core/files/lipsync.h"

#include "core/console/common.h"
#include "core/files/files.h"
#include "core/files/files_testing.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <cstdlib>
#include <cstring>

namespace {

struct LipSyncEntry {
    char name[LIP_NAME_SIZE];
    float value;
    int amplitudeCount;
    unsigned char amplitudes[LIP_MAX_AMPLITUDES];
};

struct LipCache {
    LipSyncEntry entries[LIP_CACHE_SIZE];
    int next;     // the slot the next load fills
    int inUse;    // grows to LIP_CACHE_SIZE and stays there
};

LipCache cache;

// Names shorter than four characters have no extension to replace; names that do not fit the
// cache entry would be cut and then never found again.
bool UsableName(const char *soundName) {
    if (!soundName) return false;
    size_t n = std::strlen(soundName);
    return n >= 4 && n < size_t(LIP_NAME_SIZE);
}

const LipSyncEntry *Find(const char *soundName) {
    for (int i = 0; i < cache.inUse; ++i)
        if (cache.entries[i].name[0] && K_strcasecmp(cache.entries[i].name, soundName) == 0) return &cache.entries[i];
    return nullptr;
}

const LipSyncEntry *FindOrLoad(const char *soundName) {
    if (!UsableName(soundName)) return nullptr;
    if (const LipSyncEntry *e = Find(soundName)) return e;
    int slot = Lip_LoadFile(soundName);
    return slot < 0 ? nullptr : &cache.entries[slot];
}

}  // namespace

bool Lip_ParseText(const char *text, float *value, int *count, unsigned char *amplitudes) {
    const char *cursor = text;
    *value = float(std::atof(Text_ParseAny(&cursor)));
    long n = std::strtol(Text_ParseAny(&cursor), nullptr, 10);
    if (n < 0 || n > LIP_MAX_AMPLITUDES) return false;
    for (long i = 0; i < n; ++i) amplitudes[i] = static_cast<unsigned char>(std::atoi(Text_ParseAny(&cursor)) & 0xff);
    *count = int(n);
    return true;
}

int Lip_LoadFile(const char *soundName) {
    if (!UsableName(soundName)) return -1;
    size_t n = std::strlen(soundName);
    char lipName[LIP_PATH_MAX + 1];
    std::memcpy(lipName, soundName, n - 4);
    std::memcpy(lipName + n - 4, ".lip", 5);

    void *buffer = nullptr;
    if (FS_ReadFile(lipName, &buffer, true) < 0 || !buffer) return -1;

    // Parsed aside first: a file that fails leaves the slot's good entry where it is.
    static unsigned char amplitudes[LIP_MAX_AMPLITUDES];
    int count = 0;
    float value = 0;
    bool parsed = Lip_ParseText(static_cast<const char *>(buffer), &value, &count, amplitudes);
    FS_FreeFile(buffer);
    if (!parsed) {
        Com_DevPrint("Too many lip sync amplitudes in %s\n", soundName);
        return -1;
    }
    LipSyncEntry &e = cache.entries[cache.next];
    K_strncpyz(e.name, soundName, sizeof(e.name));
    e.value = value;
    e.amplitudeCount = count;
    std::memcpy(e.amplitudes, amplitudes, size_t(count));

    int slot = cache.next;
    cache.next = (cache.next + 1) % LIP_CACHE_SIZE;
    if (cache.inUse < LIP_CACHE_SIZE) ++cache.inUse;
    return slot;
}

float Lip_GetValue(const char *soundName) {
    const LipSyncEntry *e = FindOrLoad(soundName);
    return e ? e->value : -1.0f;
}

const unsigned char *Lip_GetAmplitudes(const char *soundName, int *count) {
    const LipSyncEntry *e = FindOrLoad(soundName);
    if (count) *count = e ? e->amplitudeCount : 0;
    return e ? e->amplitudes : nullptr;
}

void Lip_ClearCache() { std::memset(&cache, 0, sizeof(cache)); }

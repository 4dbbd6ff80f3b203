// Lip-sync files of registered sounds. Every sound that loads asks for its ".lip" beside it, and
// most sounds have none; a miss costs a failed open and a case-ignoring lookup on every search
// path. While a registration runs, the names in each folder are listed once and a sound whose
// ".lip" is not among them is not looked up. The listing is a superset of what can be opened
// (packs and loose files, case ignored), so only certain misses are skipped; a folder whose
// listing could be incomplete, or does not show the sound itself, is looked up directly.
#include "sound/snd_local.h"

#include "core/files/files.h"
#include "core/files/lipsync.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

struct FolderListing {
    bool cut = false;                              // a listing may be incomplete: look up directly
    std::unordered_set<std::string> names;         // lower case, the last path element
    std::unordered_set<std::string> extensions;    // loose files of these extensions are listed
};

bool listing;  // a registration is running
std::unordered_map<std::string, FolderListing> folders;

std::string Lower(const char *begin, const char *end) {
    std::string out(begin, end);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const char *LastSeparator(const char *name) {
    const char *last = nullptr;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\')
            last = p;
    return last;
}

// Adds the names of one gathered list (loose files of the extension ignoring case, pack members
// ending in it exactly); a list that may have been cut short marks the folder.
void Gather(FolderListing &l, const std::string &folder, const char *extension) {
    int count = 0;
    char **list = FS_GatherFiles(folder.c_str(), extension, &count);
    for (int i = 0; list && i < count && list[i]; i++) {
        const char *sep = LastSeparator(list[i]);
        const char *base = sep ? sep + 1 : list[i];
        l.names.insert(Lower(base, base + strlen(base)));
    }
    FS_ReleaseFileList(list);
    if (count >= FS_MAX_GATHERED)
        l.cut = true;
}

// False only when the folder's listing shows the sound's own file and no ".lip" for it. A
// listing that does not show the sound itself (a platform without directory listings, a folder
// that could not be read) is not trusted.
bool MayHaveLipFile(const char *soundName) {
    size_t n = strlen(soundName);
    if (!listing || n < 4)
        return true;
    const char *sep = LastSeparator(soundName);
    const char *base = sep ? sep + 1 : soundName;
    const char *stem = soundName + n - 4;
    const char *dot = strrchr(base, '.');
    if (stem < base || !dot || dot == base)
        return true;
    std::string folder = sep ? std::string(soundName, sep) : std::string();
    auto found = folders.find(folder);
    if (found == folders.end()) {
        found = folders.emplace(folder, FolderListing{}).first;
        FolderListing &fresh = found->second;
        if (!folder.empty() && !FS_ValidGamePath(folder.c_str())) {
            fresh.cut = true;
        } else {
            Gather(fresh, folder, ".lip");
            Gather(fresh, folder, "");  // every pack member of the folder, compared ignoring case here
        }
    }
    FolderListing &l = found->second;
    std::string extension = Lower(dot, base + strlen(base));
    if (!l.cut && l.extensions.insert(extension).second)
        Gather(l, folder, extension.c_str());
    if (l.cut || !l.names.count(Lower(base, base + strlen(base))))
        return true;
    return l.names.count(Lower(base, stem) + ".lip") != 0;
}

}  // namespace

void S_BeginLipListing() {
    folders.clear();
    listing = true;
}

void S_EndLipListing() {
    folders.clear();
    listing = false;
}

void S_LoadLipFile(const char *soundName) {
    if (MayHaveLipFile(soundName))
        Lip_LoadFile(soundName);
}

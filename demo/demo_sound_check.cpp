// The demo build's check that every sound a script names is in the pack: a name that starts
// with "sound/" in a text member (layouts, bind and inventory scripts, TIKI files, the sound
// parameter file) or in the scene's entities, and that the pack lacks, is a warning.
#include "demo/demo_assets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace demo {

namespace {

bool IsText(const std::string &name) {
    for (const char *extension : {".urc", ".txt", ".scr", ".tik", ".shader", ".cfg"}) {
        std::string e = extension;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
            return true;
    }
    return false;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Each word of the text that starts with "sound/" (quotes and separators end a word).
std::vector<std::string> SoundNames(const std::string &text) {
    std::vector<std::string> names;
    for (size_t at = text.find("sound/"); at != std::string::npos; at = text.find("sound/", at + 1)) {
        if (at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1])) && text[at - 1] != '"')
            continue;  // part of a longer path
        size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
               text[end] != ';')
            end++;
        names.push_back(text.substr(at, end - at));
    }
    return names;
}

}  // namespace

int WarnOfMissingSounds(const std::vector<tools::PakMember> &pak, const std::string &sceneName,
                        const std::string &sceneText) {
    std::set<std::string> held;
    for (const tools::PakMember &member : pak)
        held.insert(Lower(member.name));
    int missing = 0;
    auto check = [&](const std::string &where, const std::string &text) {
        for (const std::string &name : SoundNames(text)) {
            if (held.count(Lower(name)))
                continue;
            std::fprintf(stderr, "oxil_demo_build: WARNING: %s names %s, which the pack does not hold\n", where.c_str(),
                         name.c_str());
            missing++;
        }
    };
    for (const tools::PakMember &member : pak) {
        if (IsText(member.name))
            check(member.name, std::string(member.data.begin(), member.data.end()));
    }
    check(sceneName, sceneText);
    return missing;
}

}  // namespace demo

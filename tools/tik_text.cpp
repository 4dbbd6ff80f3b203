// `.tik` text writing, with the limits of the definition reader checked before anything is written.
#include "tools/tik_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/tool_error.h"

namespace tools {

namespace {

// Matching against these lists is exact and case-sensitive, so "Skin1" is refused. A word added
// here is passed straight into the output, so the reader must know it too.
const char *const SURFACE_FLAGS[] = {"skin1", "skin2", "skin3", "nodraw", "crossfade", "nodamage", "nomipmaps", "nopicmip"};
const char *const ANIM_FLAGS[] = {"deltadriven", "default_angles", "notimecheck"};
const char *const FRAME_KEYS[] = {"start", "first", "end", "last", "every", "exit", "entry", "enter"};

// The array length is deduced from the argument, so a list can grow without a count to keep in
// step.
template <size_t N> bool OneOf(const std::string &w, const char *const (&list)[N]) {
    return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

// A word must survive the token reader whole: no blanks (every byte up to the space), quotes,
// braces, comment starts, constant markers or escapes, and no more than the reader's 255 characters.
void CheckWord(const std::string &w, const char *what) {
    if (w.empty()) Refuse("an empty %s", what);
    // The cast matters where char is signed: bytes above 127, as in UTF-8 text, would be negative
    // there and count as blanks.
    bool blank = std::any_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    // A single '/' is allowed because paths need it; only the pairs that open a comment are
    // refused.
    if (blank || w.find_first_of("\"{};#()$\\") != std::string::npos || w.find("//") != std::string::npos ||
        w.find("/*") != std::string::npos)
        Refuse("%s \"%s\" holds a character the TIKI reader treats specially", what, w.c_str());
    if (w.size() > tik::MAX_WORD)
        Refuse("%s \"%s\" is longer than the reader's %zu characters", what, w.c_str(), tik::MAX_WORD);
}

// Six significant digits at most and no trailing zeros, so 2 is written as "2" and 0.25 as "0.25".
std::string Number(float v) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// Callers pass each word through CheckWord first, so no word is empty or holds a blank that would
// change the number of words read back.
std::string Join(const std::vector<std::string> &words) {
    std::string s;
    for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// Writes one side's commands for one animation, or nothing when there are none, so no empty block
// appears. The limit differs between server and client and is passed in; the animation supplies
// the frame count and the name for messages.
void WriteFrameBlock(std::string &out, const char *side, const std::vector<TikFrameCommand> &cmds, size_t limit,
                     const TikAnimation &a) {
    if (cmds.empty()) return;
    if (cmds.size() > limit)
        Refuse("animation \"%s\" has %zu %s frame commands, more than %zu", a.alias.c_str(), cmds.size(), side, limit);
    out += "\t\t";
    out += side;
    out += "\n\t\t{\n";
    for (const TikFrameCommand &c : cmds) {
        // Named keys are taken as they stand; anything else has to be a whole decimal number.
        if (!OneOf(c.frame, FRAME_KEYS)) {
            char *end = nullptr;
            long n = std::strtol(c.frame.c_str(), &end, 10);
            // An empty string leaves end on the terminator just as a full parse does, so it needs
            // its own test. "12x" stops at the x and is refused.
            if (c.frame.empty() || *end != '\0')
                Refuse("animation \"%s\": \"%s\" is not a frame key", a.alias.c_str(), c.frame.c_str());
            // Frames count from 0, so with 10 frames the last valid number is 9. A frameCount of 0
            // means the length is not known, and only negative numbers are refused.
            if (n < 0 || (a.frameCount > 0 && n >= a.frameCount))
                Refuse("animation \"%s\": frame %ld is outside its %d frames", a.alias.c_str(), n, a.frameCount);
        }
        if (c.args.empty() || c.args.size() > static_cast<size_t>(tik::MAX_ARGS))
            Refuse("animation \"%s\": a frame command takes 1..%d arguments, not %zu", a.alias.c_str(), tik::MAX_ARGS,
                   c.args.size());
        for (const std::string &w : c.args) CheckWord(w, "frame command argument");
        out += "\t\t\t" + c.frame + " " + Join(c.args) + "\n";
    }
    out += "\t\t}\n";
}

// The command limit applies to each side separately, because WriteTik calls this once for server
// and once for client.
void WriteInitBlock(std::string &out, const char *side, const std::vector<std::vector<std::string>> &cmds) {
    if (cmds.empty()) return;
    if (cmds.size() > static_cast<size_t>(tik::MAX_INIT_COMMANDS))
        Refuse("%zu %s init commands are more than %d", cmds.size(), side, tik::MAX_INIT_COMMANDS);
    out += "\t";
    out += side;
    out += "\n\t{\n";
    for (const auto &c : cmds) {
        if (c.empty() || c.size() > static_cast<size_t>(tik::MAX_ARGS))
            Refuse("an init command takes 1..%d words, not %zu", tik::MAX_ARGS, c.size());
        for (const std::string &w : c) CheckWord(w, "init command word");
        out += "\t\t" + Join(c) + "\n";
    }
    out += "\t}\n";
}

}  // namespace

// Builds the text in the order setup, init, animations, checking each entry just before it is
// appended. The string is handed back only at the end, so a refusal part way leaves the caller
// with no partial text.
std::string WriteTik(const TikDefinition &def) {
    if (def.animations.empty()) Refuse("a TIKI definition needs at least one animation");
    if (def.animations.size() > static_cast<size_t>(tik::MAX_ANIMATIONS))
        Refuse("%zu animations are more than %d", def.animations.size(), tik::MAX_ANIMATIONS);
    if (def.surfaces.size() > static_cast<size_t>(tik::MAX_SETUP_SURFACES))
        Refuse("%zu setup surfaces are more than %d", def.surfaces.size(), tik::MAX_SETUP_SURFACES);
    // The path gets its closing slash here, before the length checks below, so they count it.
    // "models/crate" becomes "models/crate/", 13 characters; an empty path stays empty and no path
    // line is written.
    std::string prefix = def.path;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (!prefix.empty()) CheckWord(prefix, "path");

    // The reader replaces a scale that is not above 0 by 1.
    if (!(def.scale > 0)) Refuse("scale %g is not above 0", def.scale);

    std::string out = "TIKI\n\nsetup\n{\n";
    // Settings left at their defaults are omitted, which keeps the text short. The scale test
    // above is written as a negation so that a NaN is refused as well.
    if (def.scale != 1) out += "\tscale " + Number(def.scale) + "\n";
    if (def.lodScale >= 0) out += "\tlod_scale " + Number(def.lodScale) + "\n";
    if (!prefix.empty()) out += "\tpath " + prefix + "\n";
    if (!def.skelmodel.empty()) {
        CheckWord(def.skelmodel, "skelmodel");
        // The limit applies to the joined name, while only the relative part is written, since the
        // path has its own line.
        if (prefix.size() + def.skelmodel.size() > tik::MAX_FILE_NAME)
            Refuse("skelmodel \"%s%s\" is longer than %zu characters", prefix.c_str(), def.skelmodel.c_str(), tik::MAX_FILE_NAME);
        out += "\tskelmodel " + def.skelmodel + "\n";
    }
    if (def.radius > 0) out += "\tradius " + Number(def.radius) + "\n";
    std::vector<std::string> seen;
    for (const TikSurface &s : def.surfaces) {
        CheckWord(s.name, "surface name");
        if (s.name.size() > tik::MAX_SURFACE_NAME)
            Refuse("surface name \"%s\" is longer than %zu characters", s.name.c_str(), tik::MAX_SURFACE_NAME);
        // Names are compared exactly as text, so "all" or a prefix ending in '*' may stand beside
        // a surface it also covers. A linear search is enough for at most 24 entries.
        if (std::find(seen.begin(), seen.end(), s.name) != seen.end())
            Refuse("surface \"%s\" is set up twice", s.name.c_str());
        seen.push_back(s.name);
        if (s.shaders.size() > static_cast<size_t>(tik::MAX_SKINS))
            Refuse("surface \"%s\" has %zu shaders, more than %d", s.name.c_str(), s.shaders.size(), tik::MAX_SKINS);
        out += "\tsurface " + s.name;
        for (const std::string &sh : s.shaders) {
            CheckWord(sh, "shader");
            // A shader name with a dot is counted as a file under the path, one without as a bare
            // name. With the prefix "models/crate/", "crate.tga" counts 13 + 9 = 22 characters
            // against the limit of 63, while "crate" counts 5.
            size_t len = sh.size() + (sh.find('.') != std::string::npos ? prefix.size() : 0);
            if (len > tik::MAX_SKIN_NAME) Refuse("shader \"%s\" of surface \"%s\" is too long", sh.c_str(), s.name.c_str());
            // The keyword is repeated for each shader, and likewise for each flag below, so two
            // shaders come out as "shader a shader b".
            out += " shader " + sh;
        }
        for (const std::string &f : s.flags) {
            if (!OneOf(f, SURFACE_FLAGS)) Refuse("unknown surface flag \"%s\" on surface \"%s\"", f.c_str(), s.name.c_str());
            out += " flags " + f;
        }
        if (s.damage >= 0) out += " damage " + Number(s.damage);
        out += "\n";
    }
    out += "}\n\n";

    // The outer test avoids an empty init section; WriteInitBlock leaves out whichever side has no
    // commands.
    if (!def.serverInit.empty() || !def.clientInit.empty()) {
        out += "init\n{\n";
        WriteInitBlock(out, "server", def.serverInit);
        WriteInitBlock(out, "client", def.clientInit);
        out += "}\n\n";
    }

    out += "animations\n{\n";
    std::vector<std::string> aliases;
    for (const TikAnimation &a : def.animations) {
        CheckWord(a.alias, "animation alias");
        CheckWord(a.file, "animation file");
        // This limit is tighter than the one in CheckWord, so an alias of 48 characters passes
        // there and is refused here.
        if (a.alias.size() > tik::MAX_ALIAS)
            Refuse("animation alias \"%s\" is longer than %zu characters", a.alias.c_str(), tik::MAX_ALIAS);
        if (prefix.size() + a.file.size() > tik::MAX_FILE_NAME)
            Refuse("animation file \"%s%s\" is longer than %zu characters", prefix.c_str(), a.file.c_str(), tik::MAX_FILE_NAME);
        // An alias is the name an animation is found by within the definition, so each may appear
        // only once; the comparison is case-sensitive.
        if (std::find(aliases.begin(), aliases.end(), a.alias) != aliases.end())
            Refuse("animation alias \"%s\" is used twice", a.alias.c_str());
        aliases.push_back(a.alias);
        out += "\t" + a.alias + " " + a.file;
        for (const std::string &f : a.flags) {
            if (!OneOf(f, ANIM_FLAGS)) Refuse("unknown animation flag \"%s\" on \"%s\"", f.c_str(), a.alias.c_str());
            out += " " + f;
        }
        // Flags, weight and crossblend must stay on the alias line, ahead of the newline. A
        // crossblend of 0 is written, since only negative values mean the default.
        if (a.weight != 1) out += " weight " + Number(a.weight);
        if (a.crossblend >= 0) out += " crossblend " + std::to_string(a.crossblend);
        out += "\n";
        // The braces appear only when at least one side has commands; an animation without any is
        // a single line.
        if (!a.server.empty() || !a.client.empty()) {
            out += "\t{\n";
            WriteFrameBlock(out, "server", a.server, tik::MAX_SERVER_FRAME_COMMANDS, a);
            WriteFrameBlock(out, "client", a.client, tik::MAX_CLIENT_FRAME_COMMANDS, a);
            out += "\t}\n";
        }
    }
    out += "}\n";
    return out;
}

}  // namespace tools

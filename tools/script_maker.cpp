// Shader script and configuration script text.
#include "tools/script_maker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/tool_error.h"

namespace tools {

namespace {

// Produces the text of shader scripts and configuration scripts. The ready-made shader functions
// only fill in ShaderDef values and check nothing; WriteShaderScript does the checking when it
// turns them into text, so hand-built definitions meet the same limits. WriteConfigScript works
// alone on key bindings and settings. Both writers check each piece before it is joined into the
// script syntax, because a stray quote, brace or line break would change how the rest is parsed.
std::string Num(float v) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// Serves comparisons only: names and keywords are matched without regard to case but written as
// given.
std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only spaces separate words, and runs of them yield no empty words. A tab stays part of its word.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t e = i;
        while (e < line.size() && line[e] != ' ') ++e;
        if (e > i) w.push_back(line.substr(i, e - i));
        i = e;
    }
    return w;
}

// Braces and line breaks would alter the block structure around the line, so they are refused
// rather than escaped.
void CheckLine(const std::string &line, const std::string &shader) {
    if (line.find_first_of("{}\n\r\"") != std::string::npos)
        Refuse("shader \"%s\": the line \"%s\" holds a brace, quote or line break", shader.c_str(), line.c_str());
    // The script tokenizer drops a comment, and with it the rest of the line.
    if (line.find("//") != std::string::npos || line.find("/*") != std::string::npos)
        Refuse("shader \"%s\": the line \"%s\" holds a comment start", shader.c_str(), line.c_str());
}

}  // namespace

ShaderDef LightmappedShader(const std::string &name, const std::string &texture) {
    // The first stage draws the lightmap and the second multiplies the texture onto it: the blend
    // takes source times destination and drops the rest. A light of 0.5 and a texel of 0.8 give
    // 0.4.
    return {name, {}, {{{"map $lightmap", "rgbGen identity"}}, {{"map " + texture, "blendfunc GL_DST_COLOR GL_ZERO", "rgbGen identity"}}}};
}

ShaderDef BlendedShader(const std::string &name, const std::string &texture, const std::string &blend) {
    return {name, {"surfaceparm trans", "surfaceparm nolightmap", "cull none"}, {{{"map " + texture, "blendfunc " + blend}}}};
}

// The texture stage draws only texels with alpha of at least 128 and writes their depth. The
// lightmap stage then passes the depth test only where the depth is equal, so it lights those
// texels and leaves the holes alone. The stage order matters for this.
ShaderDef AlphaTestedShader(const std::string &name, const std::string &texture) {
    return {name,
            {"surfaceparm alphashadow", "cull none"},
            {{{"map " + texture, "alphaFunc GE128", "depthWrite", "rgbGen identity"}},
             {{"map $lightmap", "blendfunc GL_DST_COLOR GL_ZERO", "depthFunc equal", "rgbGen identity"}}}};
}

// Frame names are joined with spaces, so a name containing a space would be counted as two frames.
ShaderDef AnimatedShader(const std::string &name, float fps, const std::vector<std::string> &frames) {
    std::string line = "animMap " + Num(fps);
    for (const std::string &f : frames) line += " " + f;
    return {name, {"surfaceparm nolightmap"}, {{{line, "rgbGen identity"}}}};
}

ShaderDef SkyShader(const std::string &name, const std::string &box, float cloudHeight, const std::string &clouds) {
    return {name,
            {"surfaceparm sky", "surfaceparm noimpact", "surfaceparm nolightmap", "skyparms " + box + " " + Num(cloudHeight) + " -"},
            {{{"map " + clouds, "blendfunc add", "tcMod scroll 0.02 0.01", "tcMod scale 2 2"}}}};
}

// Fog has general lines only; the empty stage list gives a shader body without inner blocks.
ShaderDef FogShader(const std::string &name, float r, float g, float b, float depth) {
    return {name,
            {"surfaceparm fog", "surfaceparm nolightmap", "surfaceparm trans", "fogparms " + Num(r) + " " + Num(g) + " " + Num(b) + " " + Num(depth)},
            {}};
}

std::string WriteShaderScript(const std::vector<ShaderDef> &shaders) {
    std::string out;
    std::vector<std::string> names;
    for (const ShaderDef &s : shaders) {
        if (s.name.empty() || s.name.size() > shaderscript::MAX_NAME)
            Refuse("shader name \"%s\" must hold 1..%zu characters", s.name.c_str(), shaderscript::MAX_NAME);
        if (s.name.find_first_of(" \t{}\"") != std::string::npos) Refuse("shader name \"%s\" holds a blank, brace or quote", s.name.c_str());
        // "Textures/A" and "textures/a" count as the same shader. The search is linear over all
        // names so far.
        if (std::find(names.begin(), names.end(), Lower(s.name)) != names.end())
            Refuse("shader \"%s\" is defined twice", s.name.c_str());
        names.push_back(Lower(s.name));
        if (s.stages.size() > static_cast<size_t>(shaderscript::MAX_STAGES))
            Refuse("shader \"%s\" has %zu stages, more than %d", s.name.c_str(), s.stages.size(), shaderscript::MAX_STAGES);
        int deforms = 0;
        out += s.name + "\n{\n";
        for (const std::string &g : s.general) {
            CheckLine(g, s.name);
            std::vector<std::string> w = Words(g);
            // Deforms are counted over all general lines of one shader and checked after the loop.
            if (!w.empty() && Lower(w[0]) == "deformvertexes") ++deforms;
            out += "\t" + g + "\n";
        }
        if (deforms > shaderscript::MAX_DEFORMS)
            Refuse("shader \"%s\" has %d deforms, more than %d", s.name.c_str(), deforms, shaderscript::MAX_DEFORMS);
        for (const ShaderStage &st : s.stages) {
            int tcmods = 0;
            out += "\t{\n";
            for (const std::string &l : st.lines) {
                CheckLine(l, s.name);
                std::vector<std::string> w = Words(l);
                // Blank stage lines are dropped here, which also makes reading the first word
                // below valid.
                if (w.empty()) continue;
                std::string kw = Lower(w[0]);
                if (kw == "tcmod") ++tcmods;
                // The count restarts with each texture bundle, so four tcMods, a nextbundle and
                // four more are accepted in one stage.
                if (kw == "nextbundle") tcmods = 0;
                if (tcmods > shaderscript::MAX_TCMODS)
                    Refuse("shader \"%s\" has more than %d tcMods in one bundle", s.name.c_str(), shaderscript::MAX_TCMODS);
                // The keyword and the rate are not frames, so 66 words mean 64 frames, the most
                // allowed.
                if ((kw == "animmap" || kw == "animmaponce") && w.size() - 2 > static_cast<size_t>(shaderscript::MAX_ANIM_FRAMES))
                    Refuse("shader \"%s\" animates %zu frames, more than %d", s.name.c_str(), w.size() - 2, shaderscript::MAX_ANIM_FRAMES);
                out += "\t\t" + l + "\n";
            }
            out += "\t}\n";
        }
        out += "}\n\n";
    }
    return out;
}

namespace {
// Key names a binding may use (besides single printable characters).
const char *const NAMED_KEYS[] = {
    "TAB", "ENTER", "ESCAPE", "SPACE", "BACKSPACE", "UPARROW", "DOWNARROW", "LEFTARROW", "RIGHTARROW", "ALT", "CTRL",
    "SHIFT", "CAPSLOCK", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "INS", "DEL",
    "PGDN", "PGUP", "HOME", "END", "MOUSE1", "MOUSE2", "MOUSE3", "MOUSE4", "MOUSE5", "MWHEELUP", "MWHEELDOWN",
    "KP_ENTER", "KP_INS", "KP_DEL", "PAUSE", "SEMICOLON",
};
}  // namespace

std::string WriteConfigScript(const ConfigScript &config) {
    // Starting with unbindall means the bindings below are the only ones left after the script has
    // run.
    std::string out = "unbindall\n";
    for (const auto &[key, command] : config.binds) {
        // A single character must be visible. The quote and the semicolon are excluded because
        // they are script syntax; the semicolon key is bound by its name SEMICOLON, and the space
        // key as SPACE.
        bool known = key.size() == 1 && std::isgraph(static_cast<unsigned char>(key[0])) && key[0] != '"' && key[0] != ';';
        // Named keys match in any case, so "mouse1" is accepted and written as given.
        for (const char *k : NAMED_KEYS) known |= Lower(key) == Lower(k);
        if (!known) Refuse("unknown key name \"%s\"", key.c_str());
        // The command is placed between quotes, so a quote inside it would end it early.
        if (command.empty() || command.find_first_of("\";\n\r") != std::string::npos)
            Refuse("the command \"%s\" bound to %s is empty or holds a quote, semicolon or line break", command.c_str(), key.c_str());
        out += "bind " + key + " \"" + command + "\"\n";
    }
    for (const auto &[name, value] : config.settings) {
        if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
            Refuse("\"%s\" is not a console variable name", name.c_str());
        // Unlike a command, a value may be empty, which writes a pair of quotes with nothing
        // between them.
        if (value.find_first_of("\";\n\r") != std::string::npos)
            Refuse("the value of %s holds a quote, semicolon or line break", name.c_str());
        out += "seta " + name + " \"" + value + "\"\n";
    }
    return out;
}

}  // namespace tools

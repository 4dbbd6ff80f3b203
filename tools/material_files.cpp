// ".skin" and ".gst" text.
#include "tools/material_files.h"

#include "tools/tool_error.h"

#include <cstdio>

namespace tools {

namespace {

// Turns skin and gst descriptions into file text, built up in one string and handed back for the
// caller to store. Values are checked before they are appended, so a description that breaks a
// rule is refused instead of yielding text that reads back differently. WriteSkin sends each name
// through CheckSkinName, and WriteGst formats its floats with Num.
void CheckSkinName(const std::string &name, const char *what) {
    if (name.empty() || name.size() > skinfile::MAX_NAME)
        Refuse("skin: %s name \"%s\" is empty or longer than %zu characters", what, name.c_str(), skinfile::MAX_NAME);
    for (char c : name) {
        // Without the cast, bytes above 127 would be negative where char is signed and would be
        // refused as blanks.
        if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"')
            Refuse("skin: %s name \"%s\" holds a blank, comma or quote", what, name.c_str());
    }
    if (name.find("//") != std::string::npos || name.find("/*") != std::string::npos)
        Refuse("skin: %s name \"%s\" holds a comment start", what, name.c_str());
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64. The
// first test is needed because 0 would pass the second.
bool PowerOfTwo(int v) { return v >= 1 && (v & (v - 1)) == 0; }

// Keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 2 gives "2" and 1234567
// gives "1.23457e+06".
std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
    return text;
}

}  // namespace

std::string WriteSkin(const SkinFile &skin) {
    // The limit counts the pairs; tag lines are not included in it.
    if (skin.pairs.size() > static_cast<size_t>(skinfile::MAX_SURFACES))
        Refuse("skin: %zu surfaces, at most %d", skin.pairs.size(), skinfile::MAX_SURFACES);
    std::string out;
    for (const SkinPair &pair : skin.pairs) {
        CheckSkinName(pair.surface, "surface");
        CheckSkinName(pair.shader, "shader");
        // The text is searched for anywhere in the name, not just at its start, so "left_tag_a" is
        // refused as well.
        if (pair.surface.find("tag_") != std::string::npos)
            Refuse("skin: surface \"%s\" would be read as a tag line", pair.surface.c_str());
        out += pair.surface + "," + (skin.quoteShaders ? "\"" + pair.shader + "\"" : pair.shader) + "\n";
    }
    for (const std::string &tag : skin.tags) {
        CheckSkinName(tag, "tag");
        if (tag.find("tag_") == std::string::npos)
            Refuse("skin: tag \"%s\" lacks \"tag_\"", tag.c_str());
        // The comma stays although nothing follows it, giving a line such as "tag_weapon,".
        out += tag + ",\n";
    }
    return out;
}

std::string WriteGst(const GstTexture &texture) {
    if (!PowerOfTwo(texture.width) || !PowerOfTwo(texture.height) || texture.width > gstfile::MAX_SIDE ||
        texture.height > gstfile::MAX_SIDE)
        Refuse("gst: size %ix%i is not a power of two in 1..%i", texture.width, texture.height, gstfile::MAX_SIDE);
    if (texture.emitters.size() > static_cast<size_t>(gstfile::MAX_EMITTERS))
        Refuse("gst: %zu emitters, at most %i", texture.emitters.size(), gstfile::MAX_EMITTERS);
    if (texture.word.empty() || texture.word.find_first_of(" \t\r\n\"{}") != std::string::npos)
        Refuse("gst: the first word \"%s\" is empty or holds a blank, quote or brace", texture.word.c_str());
    // A default texture without emitters gives the three lines "gst", "64 64 0" and "0 0 0 0". The
    // emitter count must match the lines appended below.
    std::string out = texture.word + "\n" + std::to_string(texture.width) + " " + std::to_string(texture.height) +
                      " " + std::to_string(texture.emitters.size()) + "\n" + (texture.blur ? "1 " : "0 ") +
                      Num(texture.blurDecay) + (texture.fade ? " 1 " : " 0 ") + std::to_string(texture.fadeStep) +
                      "\n";
    for (const GstEmitter &e : texture.emitters) {
        if (e.boltDepth > gstfile::MAX_BOLT_DEPTH || e.boltDepth < 0)
            Refuse("gst: bolt depth %g outside 0..%i", static_cast<double>(e.boltDepth), gstfile::MAX_BOLT_DEPTH);
        // The period matters only when the walk is on; otherwise it is written as given. The bolt
        // depth is checked even without lightning.
        if (e.randomWalk && e.walkPeriod <= 0)
            Refuse("gst: a random walk needs a period above 0, not %i", e.walkPeriod);
        // Position is the only thing that identifies a value in the file, so the order here must
        // not change. The reserved names count from 1: reserved25 is values[24]. Too many entries
        // fail to compile, but too few do not.
        const std::string values[gstfile::VALUES_PER_EMITTER] = {
            std::to_string(e.originX), std::to_string(e.originY), std::to_string(e.originZ),
            std::to_string(e.colour), std::to_string(e.endColour), std::to_string(e.reserved6),
            std::to_string(e.reserved7), Num(e.spawnMin), Num(e.spawnMax),
            std::to_string(e.lifeMin), std::to_string(e.lifeMax), std::to_string(e.velocityAngle),
            std::to_string(e.velocitySpread), std::to_string(e.accelAngle), std::to_string(e.accelSpread),
            Num(e.speedMin), Num(e.speedMax), Num(e.accelMin),
            Num(e.accelMax), Num(e.wiggleMin), Num(e.wiggleMax),
            e.wiggle ? "1" : "0", e.particles ? "1" : "0", e.stop ? "1" : "0",
            Num(e.reserved25), e.lightning ? "1" : "0", Num(e.boltMin),
            Num(e.boltMax), Num(e.boltJitter), Num(e.boltDepth),
            e.randomWalk ? "1" : "0", std::to_string(e.walkPeriod), std::to_string(e.steerStep),
        };
        for (int i = 0; i < gstfile::VALUES_PER_EMITTER; i++)
            out += (i ? " " : "") + values[i];
        out += "\n";
    }
    return out;
}

}  // namespace tools

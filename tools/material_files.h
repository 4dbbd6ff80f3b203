// Writers of the two small material formats: ".skin" files (surface name to shader pairs and tag
// lines) and ".gst" procedural texture descriptions (size, post-processing and emitters), each
// written from its own table of fields.
#pragma once

#include <string>
#include <vector>

namespace tools {

namespace skinfile {
constexpr size_t MAX_NAME = 63;     // longer names are cut by the reader
constexpr int MAX_SURFACES = 32;    // the reader keeps no more
}  // namespace skinfile

struct SkinPair {
    std::string surface;
    std::string shader;
};

struct SkinFile {
    std::vector<SkinPair> pairs;
    std::vector<std::string> tags;   // tag lines ("tag_weapon"), written after the pairs
    bool quoteShaders = false;       // write each shader name in double quotes
};

// "surface,shader" lines then "tag," lines. Refuses empty or long names, names holding a blank,
// comma, quote or comment start, surface names the reader would take for tag lines, tag names
// without "tag_", and more than 32 pairs.
std::string WriteSkin(const SkinFile &skin);

namespace gstfile {
constexpr int MAX_SIDE = 1024;
constexpr int MAX_EMITTERS = 256;
constexpr int MAX_BOLT_DEPTH = 8;
constexpr int VALUES_PER_EMITTER = 33;
}  // namespace gstfile

// One emitter, its 33 values in file order (colours as 0x00BBGGRR).
struct GstEmitter {
    int originX = 0, originY = 0, originZ = 0;
    unsigned colour = 0xffffff, endColour = 0xffffff;
    int reserved6 = 0, reserved7 = 0;
    float spawnMin = 0, spawnMax = 0;        // seconds between spawns
    int lifeMin = 0, lifeMax = 0;            // seconds (whole: the reader takes integers)
    int velocityAngle = 0, velocitySpread = 0;
    int accelAngle = 0, accelSpread = 0;
    float speedMin = 0, speedMax = 0;
    float accelMin = 0, accelMax = 0;
    float wiggleMin = 0, wiggleMax = 0;
    bool wiggle = false, particles = false, stop = false;
    float reserved25 = 0;
    bool lightning = false;
    float boltMin = 0, boltMax = 0;
    float boltJitter = 0;
    float boltDepth = 0;
    bool randomWalk = false;
    int walkPeriod = 0;
    int steerStep = 0;
};

struct GstTexture {
    std::string word = "gst";   // the first word, ignored by the reader
    int width = 64, height = 64;
    bool blur = false;
    float blurDecay = 0;
    bool fade = false;
    int fadeStep = 0;
    std::vector<GstEmitter> emitters;
};

// The file text, one emitter a line. Refuses sides that are not powers of two in 1..1024, more
// than 256 emitters, bolt depths above 8, and a random walk with a period of 0 or less.
std::string WriteGst(const GstTexture &texture);

}  // namespace tools

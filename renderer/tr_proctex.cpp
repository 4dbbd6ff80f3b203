// Procedural textures: ".gst" files describe a small simulation (single pixels, particles and
// lightning bolts drawn into an RGBA buffer, then faded or blurred) that runs once per client
// frame and is uploaded into its image. Pixels are words 0x00BBGGRR. The simulation runs on the
// scene time (the time of the last scene rendered), like the shaders' waves: it stands still
// while the game is paused, whatever clock the caller of the frame's update passes.
//
// Limits beyond the file format: sides are powers of two from 1 to PROC_MAX_SIDE, at most
// PROC_MAX_EMITTERS emitters, bolt depth at most PROC_MAX_BOLT_DEPTH, at most PROC_MAX_PARTICLES
// live particles per emitter, a spawn interval of 0 or less spawns nothing, every pixel write is
// bounds-checked, a random-walk period of 0 or less means no random walk.
#include "renderer/tr_shade.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_image.h"

#include "core/text/str.h"
#include "core/text/text_parse.h"
#include "object/container.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Loading parses a script into a ProceduralTexture with its emitters, appends it to one shared
// list and hands the caller a zeroed buffer for creating the image. The image is linked by name
// afterwards, so a texture must be loaded before it can be attached. An update runs the emitters
// of each listed texture, then the fade or blur, then uploads the pixels if an image is attached.
// The pixel buffer is not cleared between updates: trails and glows are earlier drawing that the
// fade or blur has not yet worn away. Time is kept in seconds as floats, and container indices
// start at 1.
constexpr float PI_F = 3.14159265358979f;

// Float to int for values read from the file or grown from them: NaN and out-of-range values
// are held inside a range no pixel arithmetic overflows.
int ClampToInt(float v) {
    // A float holds whole numbers exactly up to 2^24, so both comparisons are exact, and sums or
    // doubled differences of two clamped values still fit in an int.
    constexpr float LIMIT = 1 << 24;
    // Written as a negated comparison so that NaN, for which every comparison is false, takes this
    // branch and becomes the lower limit.
    if (!(v > -LIMIT))
        return -static_cast<int>(LIMIT);
    if (v > LIMIT)
        return static_cast<int>(LIMIT);
    return static_cast<int>(v);
}

// Divides by 32767, so results from 0 to 32767 map to 0 to 1 with both ends included.
float RandUnit() { return static_cast<float>(R_Random()) / 32767.0f; }
float Between(float a, float b) { return a + RandUnit() * (b - a); }
// The spread s is the full width, not the distance to either side: Centred(90, 20) covers about 80
// to 100 for random values from 0 to 32767.
float Centred(float c, float s) { return c + static_cast<float>(R_Random() - 16383) / 32767.0f * s; }

// Red sits in the low byte, which is the first byte in memory on a little-endian machine, as the
// GL_RGBA upload expects. Channels are masked, not saturated: 256 becomes 0 and -1 becomes 255, so
// callers clamp beforehand where that matters.
uint32_t Pack(int r, int g, int b) {
    return static_cast<uint32_t>(r & 255) | (static_cast<uint32_t>(g & 255) << 8) |
           (static_cast<uint32_t>(b & 255) << 16);
}
int Channel(uint32_t color, int i) { return static_cast<int>((color >> (8 * i)) & 255); }

// One moving dot. The position is integrated from velocity and acceleration, while drawn is that
// position plus the sideways wiggle and is the point that gets plotted, steered and tested against
// the edges. Times are scene seconds.
struct TextureParticle {
    float birth = 0, death = 0;
    float velocity[3] = {}, acceleration[3] = {}, perpendicular[3] = {};
    int wiggle = 0;
    float wiggleAmplitude = 0, wigglePhase = 0;
    uint32_t startColor = 0, endColor = 0;
    int colorDelta[3] = {}, startChannels[3] = {}, endChannels[3] = {};
    float position[3] = {};
    float lifetime = 0;
    float walkSpeed = 0;
    int walk = 0, period = 0, steerStep = 0;
    float target[3] = {}, drawn[3] = {};
    uint32_t color = 0;

    void Advance(float now, float dt);
};

// One source of drawing, filled by Parse in the order of the file. The emitter owns the particles
// in live. Angles and spreads are in degrees, and each min and max pair is the range of a random
// roll.
struct TextureEmitter {
    float lastSpawn = 0;
    float origin[3] = {};
    uint32_t color = 0, endColor = 0;
    float spawnMin = 0, spawnMax = 0;
    float lifeMin = 0, lifeMax = 0;
    float velocityAngle = 0, velocitySpread = 0;
    float speedMin = 0, speedMax = 0;
    float accelAngle = 0, accelSpread = 0;
    float accelMin = 0, accelMax = 0;
    float wiggleMin = 0, wiggleMax = 0;
    int wiggle = 0, particles = 0, stop = 0, lightning = 0;
    int boltMin = 0, boltMax = 0;
    float boltJitter = 0;
    int boltDepth = 0;
    int walk = 0, walkPeriod = 0, steerStep = 0;
    Container<TextureParticle *> live;

    ~TextureEmitter() {
        for (int i = 1; i <= live.NumObjects(); i++)
            delete live.ObjectAt(i);
    }
    void Parse(const char **cursor);
    void SpawnParticles(float now);
};

}  // namespace

// Owns its emitters and its pixels, which are stored row by row, width words to a row. The image
// is only borrowed: it is null until attached and is never deleted here.
struct ProceduralTexture {
    Container<TextureEmitter *> emitters;
    int width = 0, height = 0;
    TextureImage *image = nullptr;
    std::vector<uint32_t> pixels;
    str name;
    int blur = 0, fade = 0, fadeStep = 0, blurDecay = 0;

    ~ProceduralTexture() {
        for (int i = 1; i <= emitters.NumObjects(); i++)
            delete emitters.ObjectAt(i);
    }
    void Plot(float x, float y, uint32_t color) {
        // Truncation toward zero, as the file's coordinates are read; anything outside is dropped.
        if (!(x > -1.0f && y > -1.0f && x < static_cast<float>(width) && y < static_cast<float>(height)))
            return;
        // A coordinate between -1 and 0 passed the test above and truncates to 0, so (-0.5, 3.9)
        // lands on column 0 of row 3.
        int ix = static_cast<int>(x), iy = static_cast<int>(y);
        if (ix >= 0 && iy >= 0 && ix < width && iy < height)
            pixels[static_cast<size_t>(iy) * width + ix] = color;
    }
    // Stricter than Plot: -0.5 counts as outside here. NaN fails the comparisons too, so a
    // particle with a broken position is removed.
    bool Inside(const float *p) const { return p[0] >= 0 && p[1] >= 0 && p[0] < width && p[1] < height; }
    void RunEmitters(float now, float dt);
    void PostProcess();
    void DrawLine(int x0, int y0, int x1, int y1, uint32_t color);
    void DrawBolt(const float *start, const float *end, uint32_t color, float jitter, int depth, int maxDepth);
};

namespace {

Container<ProceduralTexture *> proceduralTextures;
int lastUpdateMsec = 0;   // the scene time of the previous update
// The list lives as long as the program: freed at exit.
struct FreedAtExit {
    // Declared after the list, so it is destroyed before it, and the clearing still finds a live
    // container.
    ~FreedAtExit() { R_ClearProceduralTextures(); }
} freedAtExit;

// As with atof and atoi, a token that does not start with a number reads as 0, and the integer
// reader cuts 12.7 to 12.
float ParseFloat(const char **cursor) { return static_cast<float>(std::atof(Text_ParseTokenLine(cursor, true))); }
int ParseInt(const char **cursor) { return std::atoi(Text_ParseTokenLine(cursor, true)); }

// Moves the particle by one update. The random walk changes the velocity first, then the motion is
// integrated, the wiggle is added to the drawn point and the colour is blended by age.
void TextureParticle::Advance(float now, float dt) {
    if (walk) {
        // The period is never 0 here, because Parse switches the walk off for periods of 0 or
        // less. The roll is made per update, not per second: a period of 10 gives roughly a one in
        // ten chance each time.
        if (R_Random() % period == 0) {
            // Replaces the velocity entirely, with a fresh value from -walkSpeed to walkSpeed on
            // each axis.
            for (float &v : velocity)
                v = (RandUnit() - 0.5f) * 2.0f * walkSpeed;
        }
        for (int i = 0; i < 3; i++) {
            // Pulls the particle back toward its target by a fixed step per update, not scaled by
            // dt. With a step of 5, a particle at 40 with target 32 goes from velocity -3 to -8.
            // It uses the point drawn in the previous update, wiggle included.
            if (drawn[i] >= target[i])
                velocity[i] -= static_cast<float>(steerStep);
            else
                velocity[i] += static_cast<float>(steerStep);
        }
    }
    for (int i = 0; i < 3; i++) {
        // The position must use the velocity from before this step, since the acceleration term
        // already covers the change. With velocity 10, acceleration 4 and dt 0.5 it moves 5 + 0.5
        // = 5.5 and leaves with velocity 12.
        position[i] += velocity[i] * dt + acceleration[i] * dt * dt * 0.5f;
        velocity[i] += acceleration[i] * dt;
        // Starts again from the true position, so the wiggle offset does not build up from update
        // to update.
        drawn[i] = position[i];
    }
    if (wiggle) {
        // The phase also sets the size of the sway. It was rolled between -amplitude and
        // +amplitude, so for an amplitude of 3 the factor lies between 0 and 6.
        float w = std::sin(now + wigglePhase) * (wigglePhase + wiggleAmplitude);
        for (int i = 0; i < 3; i++)
            drawn[i] += perpendicular[i] * w;
    }
    // A particle born and dying at once shows its end colour.
    float u = death > birth ? 1.0f - (death - now) / (death - birth) : 1.0f;
    // The blend runs from 0 at birth to 1 at death. Born at 2 and dying at 6, a particle at time 3
    // has u = 1 - 3/4 = 0.25, so a channel going from 200 to 100 shows 175. Past death u exceeds
    // 1, but RunEmitters then removes the particle without drawing it.
    int channels[3];
    for (int i = 0; i < 3; i++)
        channels[i] = ClampToInt(static_cast<float>(startChannels[i]) + u * static_cast<float>(colorDelta[i]));
    color = Pack(channels[0], channels[1], channels[2]);
}

// Values have no names in the file, so their meaning rests on the order of these reads. Adding,
// dropping or moving one shifts every value after it, and the next emitter with it.
void TextureEmitter::Parse(const char **cursor) {
    for (float &o : origin)
        o = static_cast<float>(ParseInt(cursor));
    // A decimal number in the pixel layout: 255 is pure red and 65280 pure green.
    color = static_cast<uint32_t>(ParseInt(cursor));
    endColor = static_cast<uint32_t>(ParseInt(cursor));
    // These two values are read past and not kept; the reads hold the later values in place.
    ParseInt(cursor);
    ParseInt(cursor);
    spawnMin = ParseFloat(cursor);
    spawnMax = ParseFloat(cursor);
    // Life times are read as whole seconds, but the roll between them can give fractions.
    lifeMin = static_cast<float>(ParseInt(cursor));
    lifeMax = static_cast<float>(ParseInt(cursor));
    velocityAngle = static_cast<float>(ParseInt(cursor));
    velocitySpread = static_cast<float>(ParseInt(cursor));
    accelAngle = static_cast<float>(ParseInt(cursor));
    accelSpread = static_cast<float>(ParseInt(cursor));
    speedMin = ParseFloat(cursor);
    speedMax = ParseFloat(cursor);
    accelMin = ParseFloat(cursor);
    accelMax = ParseFloat(cursor);
    wiggleMin = ParseFloat(cursor);
    wiggleMax = ParseFloat(cursor);
    wiggle = ParseInt(cursor) != 0;
    particles = ParseInt(cursor) != 0;
    stop = ParseInt(cursor) != 0;
    ParseFloat(cursor);
    lightning = ParseInt(cursor) != 0;
    // Read as floats and clamped, so that an oversized value such as 1e9 becomes 16777216.
    boltMin = ClampToInt(ParseFloat(cursor));
    boltMax = ClampToInt(ParseFloat(cursor));
    boltJitter = ParseFloat(cursor);
    boltDepth = ClampToInt(ParseFloat(cursor));
    // Every level of depth doubles the segments of a bolt: depth 0 is one straight line, depth 3
    // is 8 segments. The upper limit keeps that growth bounded.
    if (boltDepth < 0)
        boltDepth = 0;
    if (boltDepth > PROC_MAX_BOLT_DEPTH)
        boltDepth = PROC_MAX_BOLT_DEPTH;
    walk = ParseInt(cursor) != 0;
    walkPeriod = ParseInt(cursor);
    steerStep = ParseInt(cursor);
    // Advance takes a remainder by this period, so the walk must be off when it is 0.
    if (walkPeriod <= 0)
        walk = 0;
}

// Spawns one particle for each whole interval that has passed, using a single interval rolled per
// call. With 0.1 and 0.35 seconds elapsed it makes three, and the last 0.05 is dropped because
// lastSpawn moves to now. When nothing spawns lastSpawn stays put, so short updates add up.
void TextureEmitter::SpawnParticles(float now) {
    float interval = Between(spawnMin, spawnMax);
    // A negative interval would grow the remainder for ever, and a tiny one would spawn without
    // end: neither spawns, and an emitter holds at most PROC_MAX_PARTICLES.
    if (!(interval > 0)) {
        // Moving the clock on keeps idle time from piling up into a burst, should a later roll
        // give a positive interval.
        lastSpawn = now;
        return;
    }
    float elapsed = now - lastSpawn;
    while (interval < elapsed) {
        // At the limit the backlog is thrown away, so places that free up later are filled at the
        // normal pace.
        if (live.NumObjects() >= PROC_MAX_PARTICLES) {
            lastSpawn = now;
            break;
        }
        auto *p = new TextureParticle;
        // The target stays at the origin, so a random walk is steered back to where the particle
        // was born.
        for (int i = 0; i < 3; i++)
            p->position[i] = p->target[i] = origin[i];
        float direction[3];
        float speed = Between(speedMin, speedMax);
        R_AngleDirection(Centred(velocityAngle, velocitySpread), direction);
        for (int i = 0; i < 3; i++)
            p->velocity[i] = speed * direction[i];
        float accel = Between(accelMin, accelMax);
        // Acceleration has its own angle and need not line up with the velocity.
        R_AngleDirection(Centred(accelAngle, accelSpread), direction);
        for (int i = 0; i < 3; i++)
            p->acceleration[i] = accel * direction[i];
        p->startColor = color;
        p->endColor = endColor;
        for (int i = 0; i < 3; i++) {
            p->startChannels[i] = Channel(color, i);
            p->endChannels[i] = Channel(endColor, i);
            // Signed: a channel going from 200 to 50 has a delta of -150.
            p->colorDelta[i] = p->endChannels[i] - p->startChannels[i];
        }
        p->wiggle = wiggle;
        p->wiggleAmplitude = Between(wiggleMin, wiggleMax);
        p->wigglePhase = Between(-p->wiggleAmplitude, p->wiggleAmplitude);
        p->birth = now;
        p->lifetime = Between(lifeMin, lifeMax);
        p->death = now + p->lifetime;
        // The top launch speed also bounds the speeds that the random walk rolls on each axis.
        p->walkSpeed = speedMax;
        p->walk = walk;
        p->period = walkPeriod;
        p->steerStep = steerStep;
        // The wiggle direction is the launch velocity turned by a quarter and scaled to length 1:
        // (3, 4) gives (-0.8, 0.6). It is not updated when the velocity changes later. A particle
        // launched at rest keeps a zero vector, which avoids a division by zero and leaves it
        // without wiggle.
        float length = std::sqrt(p->velocity[0] * p->velocity[0] + p->velocity[1] * p->velocity[1]);
        p->perpendicular[0] = -p->velocity[1];
        p->perpendicular[1] = p->velocity[0];
        if (length != 0) {
            p->perpendicular[0] /= length;
            p->perpendicular[1] /= length;
        }
        // Must be set before the first Advance, whose walk step reads drawn before writing it.
        for (int i = 0; i < 3; i++)
            p->drawn[i] = p->position[i];
        live.Append(p);
        lastSpawn = now;
        elapsed -= interval;
    }
}

// Outcodes of the line clipper: below the last row, above the first, right, left.
int OutCode(int x, int y, int width, int height) {
    // The result is 0 for a point inside and may combine two sides: in a 64 by 64 texture (70, -3)
    // gives 4 + 2 = 6. A bit shared by both ends of a line means that it lies wholly beyond that
    // side.
    int code = 0;
    if (y > height - 1)
        code |= 1;
    else if (y < 0)
        code |= 2;
    if (x > width - 1)
        code |= 4;
    else if (x < 0)
        code |= 8;
    return code;
}

}  // namespace

// Draws the emitters in file order, so a later one paints over an earlier one. Lightning takes
// precedence over particles, and an emitter with neither flag plots its origin as a steady dot.
void ProceduralTexture::RunEmitters(float now, float dt) {
    for (int e = 1; e <= emitters.NumObjects(); e++) {
        TextureEmitter *emitter = emitters.ObjectAt(e);
        // Ends the whole pass, so emitters listed after a stopped one do not run either.
        if (emitter->stop)
            return;
        if (emitter->lightning) {
            // This roll only decides whether a bolt appears in this update. With limits 0 and 4,
            // rolls below 1 truncate to 0, so about a quarter of the updates have none. The length
            // is rolled separately below.
            int n = ClampToInt(Between(static_cast<float>(emitter->boltMin), static_cast<float>(emitter->boltMax)));
            if (n != 0) {
                float direction[3];
                R_AngleDirection(Centred(emitter->velocityAngle, emitter->velocitySpread), direction);
                // Normalising below cancels the size of the speed. What remains is its sign, which
                // can reverse the bolt, and zero, which collapses it onto the origin.
                float speed = Between(emitter->speedMin, emitter->speedMax);
                for (float &d : direction)
                    d *= speed;
                float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
                if (length != 0) {
                    direction[0] /= length;
                    direction[1] /= length;
                }
                int boltLength =
                    ClampToInt(Between(static_cast<float>(emitter->boltMin), static_cast<float>(emitter->boltMax)));
                float end[3];
                for (int i = 0; i < 3; i++)
                    end[i] = emitter->origin[i] + direction[i] * static_cast<float>(boltLength);
                DrawBolt(emitter->origin, end, emitter->color, emitter->boltJitter, 0, emitter->boltDepth);
            }
        } else if (emitter->particles) {
            emitter->SpawnParticles(now);
        } else {
            Plot(emitter->origin[0], emitter->origin[1], emitter->color);
        }
        // Runs from the last particle to the first, so removing entry i does not make the loop
        // pass over one it has yet to visit. Particles spawned just above take their first step
        // here as well.
        for (int i = emitter->live.NumObjects(); i >= 1; i--) {
            TextureParticle *p = emitter->live.ObjectAt(i);
            p->Advance(now, dt);
            // Leaving the texture is final: a particle that crosses an edge is deleted even if its
            // path would bring it back.
            if (Inside(p->drawn) && now <= p->death) {
                Plot(p->drawn[0], p->drawn[1], p->color);
            } else {
                delete p;
                emitter->live.RemoveObjectAt(i);
            }
        }
    }
}

// Ages the picture after drawing. Fade wins if both flags are set. Both loops skip the outermost
// pixels, so the neighbours read by the blur always exist, and a side of 1 or 2 has no interior to
// process.
void ProceduralTexture::PostProcess() {
    if (fade) {
        for (int y = 1; y < height - 1; y++) {
            for (int x = 1; x < width - 1; x++) {
                uint32_t &p = pixels[static_cast<size_t>(y) * width + x];
                int c[3];
                // Held at 0 because Pack would wrap a negative channel: 10 less a step of 16 must
                // give 0, not 250.
                for (int i = 0; i < 3; i++)
                    c[i] = std::max(Channel(p, i) - fadeStep, 0);
                p = Pack(c[0], c[1], c[2]);
            }
        }
    } else if (blur) {
        for (int y = 1; y < height - 1; y++) {
            for (int x = 1; x < width - 1; x++) {
                size_t at = static_cast<size_t>(y) * width + x;
                // Works in place, so left already holds this pass's result while right and below
                // are still old. The row above is not sampled, which makes colour creep upward,
                // toward row 0, from update to update.
                uint32_t self = pixels[at], left = pixels[at - 1], right = pixels[at + 1], below = pixels[at + width];
                int c[3];
                for (int i = 0; i < 3; i++) {
                    int sum = Channel(self, i) + Channel(left, i) + Channel(right, i) + Channel(below, i);
                    // The average of four pixels less the decay: 40, 80, 0 and 0 with a decay of 2
                    // give 30 - 2 = 28.
                    c[i] = std::max(sum / 4 - blurDecay, 0);
                }
                // A result that is black in all channels is not written, and the pixel keeps its
                // previous colour.
                if (c[0] | c[1] | c[2])
                    pixels[at] = Pack(c[0], c[1], c[2]);
            }
        }
    }
    // The border is blacked out after every pass, so anything plotted on the outermost pixels is
    // gone before the upload.
    if (width > 0 && height > 0) {
        for (int x = 0; x < width; x++) {
            pixels[x] = 0;
            pixels[static_cast<size_t>(height - 1) * width + x] = 0;
        }
        for (int y = 0; y < height; y++) {
            pixels[static_cast<size_t>(y) * width] = 0;
            pixels[static_cast<size_t>(y) * width + width - 1] = 0;
        }
    }
}

// Clips the line to the texture first, moving one outside end onto an edge per pass, then steps
// along the remainder in whole pixels with both ends included.
void ProceduralTexture::DrawLine(int x0, int y0, int x1, int y1, uint32_t color) {
    if (width <= 0 || height <= 0)
        return;
    int code0 = OutCode(x0, y0, width, height), code1 = OutCode(x1, y1, width, height);
    // The count bounds the loop whatever integer rounding does; a line still outside after eight
    // passes is not drawn.
    for (int guard = 0; guard < 8 && (code0 | code1); guard++) {
        if (code0 & code1)
            return;
        int code = code0 ? code0 : code1;
        long long x = 0, y = 0;
        // Bolt ends can lie 2^24 away on either side, so the products below need more than 32
        // bits.
        long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
        // The divisor is not zero, since the other end is not beyond the same side. From (10, 10)
        // to (20, 110) in a 64 by 64 texture, y becomes 63 and x = 10 + 10 * 53 / 100 = 15.
        if (code & 1) {
            y = height - 1;
            x = x0 + dx * (y - y0) / dy;
        } else if (code & 2) {
            y = 0;
            x = x0 + dx * (y - y0) / dy;
        } else if (code & 4) {
            x = width - 1;
            y = y0 + dy * (x - x0) / dx;
        } else {
            x = 0;
            y = y0 + dy * (x - x0) / dx;
        }
        // The codes of both ends cannot be equal here, as a shared bit has already returned, so
        // this tells which end was moved.
        if (code == code0) {
            x0 = static_cast<int>(x);
            y0 = static_cast<int>(y);
            code0 = OutCode(x0, y0, width, height);
        } else {
            x1 = static_cast<int>(x);
            y1 = static_cast<int>(y);
            code1 = OutCode(x1, y1, width, height);
        }
    }
    if (code0 | code1)
        return;
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // Bresenham's method with dy kept negative. From (0, 0) to (4, 2) the error starts at 4 - 2 =
    // 2 and the pixels are (0,0), (1,1), (2,1), (3,2), (4,2).
    int error = dx + dy;
    for (;;) {
        Plot(static_cast<float>(x0), static_cast<float>(y0), color);
        if (x0 == x1 && y0 == y1)
            break;
        // Taken once before either step, so both tests judge the same error and a diagonal move
        // can happen in one round.
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// Splits the line at a midpoint swung aside by a random angle and does the same to both halves
// until maxDepth, where straight segments are drawn. The halves share the midpoint, so the bolt
// stays connected.
void ProceduralTexture::DrawBolt(const float *start, const float *end, uint32_t color, float jitter, int depth,
                                 int maxDepth) {
    if (depth >= maxDepth) {
        // Adding a half before truncation rounds coordinates of 0 or more to the nearest pixel:
        // 7.6 becomes 8.
        DrawLine(ClampToInt(start[0] + 0.5f), ClampToInt(start[1] + 0.5f), ClampToInt(end[0] + 0.5f),
                 ClampToInt(end[1] + 0.5f), color);
        return;
    }
    float dx = end[0] - start[0], dy = end[1] - start[1];
    float length = std::sqrt(dx * dx + dy * dy + (end[2] - start[2]) * (end[2] - start[2]));
    float planar = std::sqrt(dx * dx + dy * dy);
    // With both ends on the same pixel position the direction stays zero and the midpoint falls on
    // the start.
    if (planar != 0) {
        dx /= planar;
        dy /= planar;
    }
    float angle = Between(-jitter, jitter) * PI_F / 180.0f;
    float c = std::cos(angle), s = std::sin(angle);
    // Half the length along the turned direction: from (0, 0) to (10, 0) with an angle of 30
    // degrees the midpoint is about (4.33, 2.5).
    float mid[3] = {start[0] + length * 0.5f * (c * dx - s * dy), start[1] + length * 0.5f * (s * dx + c * dy),
                    start[2]};
    DrawBolt(start, mid, color, jitter, depth + 1, maxDepth);
    DrawBolt(mid, end, color, jitter, depth + 1, maxDepth);
}

// Gives a unit vector with y negated, because rows count downward: 90 degrees points to (0, -1),
// toward row 0.
void R_AngleDirection(float degrees, float out[3]) {
    float radians = degrees * PI_F / 180.0f;
    out[0] = std::cos(radians);
    out[1] = -std::sin(radians);
    out[2] = 0;
}

namespace {

// A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32. The
// lower bound is needed because 0 would pass the bit test.
bool PowerOfTwoSide(int side) { return side >= 1 && side <= PROC_MAX_SIDE && (side & (side - 1)) == 0; }

}  // namespace

// On failure the outputs stay null and 0. On success the caller receives its own black buffer,
// separate from the simulation's pixels, which the list keeps.
void R_LoadProceduralTexture(const char *name, uint8_t **pixels, int *width, int *height) {
    *pixels = nullptr;
    *width = *height = 0;
    void *buffer = nullptr;
    int length = ri.FS_ReadFileQuiet(name, &buffer);
    if (length < 0 || !buffer)
        return;
    // Copying allows the file buffer to be released before parsing and gives the parser a
    // terminated string.
    std::string text(static_cast<const char *>(buffer), static_cast<size_t>(length));
    ri.FS_FreeFile(buffer);

    auto *texture = new ProceduralTexture;
    const char *cursor = text.c_str();
    // The first token of the file is skipped.
    Text_ParseTokenLine(&cursor, true);
    texture->width = ParseInt(&cursor);
    texture->height = ParseInt(&cursor);
    int count = ParseInt(&cursor);
    // Checked before any emitter is read or pixel memory is sized, so the products below stay
    // within bounds.
    if (!PowerOfTwoSide(texture->width) || !PowerOfTwoSide(texture->height)) {
        ri.Printf(RPRINT_WARNING, "WARNING: %s: size %i x %i is not a power of two from 1 to %i\n", name,
                  texture->width, texture->height, PROC_MAX_SIDE);
        delete texture;
        return;
    }
    if (count < 0 || count > PROC_MAX_EMITTERS) {
        ri.Printf(RPRINT_WARNING, "WARNING: %s: %i emitters, at most %i allowed\n", name, count, PROC_MAX_EMITTERS);
        delete texture;
        return;
    }
    texture->blur = ParseInt(&cursor) != 0;
    texture->blurDecay = ClampToInt(ParseFloat(&cursor));
    texture->fade = ParseInt(&cursor) != 0;
    texture->fadeStep = ParseInt(&cursor);
    float now = tr.scene.time * 0.001f;
    for (int i = 0; i < count; i++) {
        auto *emitter = new TextureEmitter;
        emitter->Parse(&cursor);
        // The spawn clock starts at the current scene time. Starting at 0, a texture loaded 600
        // seconds in with an interval of 0.1 would owe thousands of particles at once.
        emitter->lastSpawn = now;
        texture->emitters.Append(emitter);
    }
    texture->name = name;
    texture->pixels.assign(static_cast<size_t>(texture->width) * texture->height, 0u);
    proceduralTextures.Append(texture);

    size_t bytes = static_cast<size_t>(texture->width) * texture->height * 4;
    *pixels = static_cast<uint8_t *>(ri.Alloc(static_cast<int>(bytes)));
    std::memset(*pixels, 0, bytes);
    *width = texture->width;
    *height = texture->height;
}

// Names must match exactly, including case, and every loaded texture of that name gets the image.
void R_AttachProceduralImage(const char *name, TextureImage *image) {
    for (int i = 1; i <= proceduralTextures.NumObjects(); i++) {
        ProceduralTexture *texture = proceduralTextures.ObjectAt(i);
        if (std::strcmp(texture->name.c_str(), name) == 0)
            texture->image = image;
    }
}

// The simulation itself carries on; only its upload stops until an image is attached again.
void R_DetachProceduralImage(const TextureImage *image) {
    for (int i = 1; i <= proceduralTextures.NumObjects(); i++) {
        ProceduralTexture *texture = proceduralTextures.ObjectAt(i);
        if (texture->image == image)
            texture->image = nullptr;
    }
}

// All textures share one time step. Only motion and spawning follow it: fades, blurs, bolts and
// walk steering advance once per call.
void R_UpdateProceduralTextures(int sceneMsec) {
    float now = sceneMsec * 0.001f;
    // Subtracted as integers first, since two large times in float seconds would lose the
    // milliseconds between them.
    float dt = static_cast<float>(sceneMsec - lastUpdateMsec) * 0.001f;
    lastUpdateMsec = sceneMsec;
    for (int i = 1; i <= proceduralTextures.NumObjects(); i++) {
        ProceduralTexture *texture = proceduralTextures.ObjectAt(i);
        texture->RunEmitters(now, dt);
        texture->PostProcess();
        // A texture whose image was freed has nowhere to go: uploading would overwrite the
        // image that took over its record.
        if (!texture->image || !kglTexSubImage2D)
            continue;
        // The upload writes to whichever texture is bound, so the bind must come first.
        GL_Bind(texture->image);
        kglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE,
                         texture->pixels.data());
    }
}

// Deletes the textures with their emitters and particles, so pointers obtained from the accessors
// below become invalid.
void R_ClearProceduralTextures() {
    for (int i = 1; i <= proceduralTextures.NumObjects(); i++)
        delete proceduralTextures.ObjectAt(i);
    proceduralTextures.FreeStorage();
    lastUpdateMsec = 0;
}

int R_NumProceduralTextures() { return proceduralTextures.NumObjects(); }
// The index runs from 1 to R_NumProceduralTextures.
ProceduralTexture *R_ProceduralTextureAt(int index) { return proceduralTextures.ObjectAt(index); }
const uint32_t *R_ProceduralPixels(const ProceduralTexture *texture, int *width, int *height) {
    *width = texture->width;
    *height = texture->height;
    return texture->pixels.data();
}
TextureImage *R_ProceduralImage(const ProceduralTexture *texture) { return texture->image; }
int R_ProceduralParticleCount(const ProceduralTexture *texture) {
    int count = 0;
    for (int i = 1; i <= texture->emitters.NumObjects(); i++)
        count += texture->emitters.ObjectAt(i)->live.NumObjects();
    return count;
}
// Draws into the simulation's pixels only; the next update ages the line and uploads it.
void R_ProceduralDrawLine(ProceduralTexture *texture, int x0, int y0, int x1, int y1, uint32_t color) {
    texture->DrawLine(x0, y0, x1, y1, color);
}

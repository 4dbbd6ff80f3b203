// Building a scene in code (rooms, carving, arches, pyramids) and reading its text form.
#include "tools/map_scene.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "tools/tool_error.h"

namespace tools {

// Names stay unique, and a redeclared shader keeps its place in the list. Both flag words are
// overwritten together, not merged with the earlier ones.
void Scene::DeclareShader(const std::string &name, int surfaceFlags, int contentFlags) {
    for (SceneShader &s : shaders) {
        if (s.name == name) {
            s.surfaceFlags = surfaceFlags;
            s.contentFlags = contentFlags;
            return;
        }
    }
    shaders.push_back({name, surfaceFlags, contentFlags});
}

void Scene::AddBox(const Vec3 &mins, const Vec3 &maxs, const std::string &shader) {
    // The new box replaces what it overlaps, so shared walls leave no doubled faces.
    Carve(mins, maxs);
    // Pushed after the carve, since otherwise the box would be cut away by its own region.
    solids.push_back({mins, maxs, shader});
}

// Only the shell is added: solids already inside the interior stay, and a shell wall reaching into
// an earlier room fills that part of it. Openings between rooms therefore have to be carved after
// both rooms exist.
void Scene::AddRoom(const Vec3 &mins, const Vec3 &maxs, float t, const std::string &wall, const std::string &floor,
                    const std::string &ceiling) {
    const Vec3 &a = mins, &b = maxs;
    // Floor and ceiling take the full outer footprint, the x walls take the vertical corners, and
    // the y walls fit between them, so the six boxes touch without overlapping. For an interior of
    // 0..256 in x and y with t = 16, the floor spans -16..272 and the -y wall only 0..256 in x.
    AddBox({a[0] - t, a[1] - t, a[2] - t}, {b[0] + t, b[1] + t, a[2]}, floor);    // floor
    AddBox({a[0] - t, a[1] - t, b[2]}, {b[0] + t, b[1] + t, b[2] + t}, ceiling);  // ceiling
    AddBox({a[0] - t, a[1] - t, a[2]}, {a[0], b[1] + t, b[2]}, wall);             // -x wall
    AddBox({b[0], a[1] - t, a[2]}, {b[0] + t, b[1] + t, b[2]}, wall);             // +x wall
    AddBox({a[0], a[1] - t, a[2]}, {b[0], a[1], b[2]}, wall);                     // -y wall
    AddBox({a[0], b[1], a[2]}, {b[0], b[1] + t, b[2]}, wall);                     // +y wall
}

// Cuts only the boxes in solids; slants, doors and patches are untouched. The result is gathered
// in a separate list, because one box can turn into as many as six pieces. Each piece keeps its
// box's shader, which therefore also covers the newly cut faces.
void Scene::Carve(const Vec3 &cmins, const Vec3 &cmaxs) {
    std::vector<SceneBox> kept;
    for (const SceneBox &box : solids) {
        // Boxes that merely touch the region do not count as overlapping and are kept whole.
        bool overlaps = true;
        for (int i = 0; i < 3; ++i)
            if (box.mins[i] >= cmaxs[i] || box.maxs[i] <= cmins[i]) overlaps = false;
        if (!overlaps) {
            kept.push_back(box);
            continue;
        }
        // Peel off the slabs outside the carved region, axis by axis.
        SceneBox rest = box;
        // After each slab is taken, rest shrinks to the region on that side, so later slabs cannot
        // overlap earlier ones. Carving x 40..60, z 0..50 through the full depth of a 0..100 cube
        // yields x 0..40, x 60..100, and the middle part with z 50..100. What is left in rest at
        // the end lies inside the region and is dropped.
        for (int i = 0; i < 3; ++i) {
            if (rest.mins[i] < cmins[i]) {
                SceneBox slab = rest;
                slab.maxs[i] = cmins[i];
                kept.push_back(slab);
                rest.mins[i] = cmins[i];
            }
            if (rest.maxs[i] > cmaxs[i]) {
                SceneBox slab = rest;
                slab.mins[i] = cmaxs[i];
                kept.push_back(slab);
                rest.maxs[i] = cmaxs[i];
            }
        }
    }
    solids = std::move(kept);
}

// Builds a 5 x 3 grid of control points, where the two quadratic pieces share the middle column.
// The arch is a bare surface and adds nothing to solids.
void Scene::AddArch(const Vec3 &mins, const Vec3 &maxs, int axis, const std::string &shader) {
    if (axis != 0 && axis != 1) Refuse("arch axis must be x or y");
    const int across = 1 - axis;
    ScenePatch patch;
    patch.width = 5;
    patch.height = 3;
    patch.shader = shader;
    // The second and fourth columns are the box's upper corners, which pull the curve without
    // lying on it. For a span of 0..128 and a rise of 0..64, the first piece has controls (0, 0),
    // (0, 64) and (64, 64), and its midpoint is (16, 48).
    const float span[5] = {mins[axis], mins[axis], (mins[axis] + maxs[axis]) * 0.5f, maxs[axis], maxs[axis]};
    const float rise[5] = {mins[2], maxs[2], maxs[2], maxs[2], mins[2]};
    // The middle row lies halfway between the outer two, so the arch runs straight through its
    // depth.
    const float depth[3] = {mins[across], (mins[across] + maxs[across]) * 0.5f, maxs[across]};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 5; ++col) {
            Vec3 p;
            p[axis] = span[col];
            p[across] = depth[row];
            p[2] = rise[col];
            // Points go in row after row, the order ScenePatch expects; swapping the loops would
            // scramble the surface.
            patch.points.push_back(p);
        }
    }
    patches.push_back(std::move(patch));
}

// The base point is the centre of the bottom square, and size is the square's full side. The four
// slopes are the only faces; the bottom stays open.
void Scene::AddPyramid(const Vec3 &base, float size, float height, const std::string &shader) {
    SceneSoup soup;
    soup.shader = shader;
    const float h = size * 0.5f;
    const Vec3 apex = {base[0], base[1], base[2] + height};
    const Vec3 corners[4] = {{base[0] - h, base[1] - h, base[2]},
                             {base[0] + h, base[1] - h, base[2]},
                             {base[0] + h, base[1] + h, base[2]},
                             {base[0] - h, base[1] + h, base[2]}};
    // Each face gets its own three points, 12 in all, so neighbouring faces share no vertices. The
    // corners run counterclockwise seen from above, and the modulo joins the last face back to
    // corner 0.
    for (int i = 0; i < 4; ++i) {
        const int first = static_cast<int>(soup.points.size());
        soup.points.push_back(corners[i]);
        soup.points.push_back(corners[(i + 1) % 4]);
        soup.points.push_back(apex);
        // Clockwise seen from outside, as every drawn face of the map.
        soup.indexes.insert(soup.indexes.end(), {first, first + 2, first + 1});
    }
    soups.push_back(std::move(soup));
}

namespace {

// Splits one line into words; double quotes group words, '#' starts a comment.
std::vector<std::string> SplitWords(const std::string &line) {
    // A '#' starts a comment only where a new word could begin: a#b stays one word, and a '#'
    // inside quotes is kept. A carriage return counts as a blank, so text with Windows line ends
    // reads the same.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            size_t end = line.find('"', i + 1);
            // A quote left open runs to the end of the line. An empty pair of quotes still yields
            // a word, which lets a key have an empty value.
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// Walks the words of one statement from left to right, with each read moving the cursor on. It
// refers to the caller's word list, which must outlive it and hold at least the statement name,
// since messages quote word 0.
class LineReader {
public:
    LineReader(const std::vector<std::string> &words, const std::string &where) : words_(words), where_(where) {}

    size_t Left() const { return words_.size() - next_; }
    const std::string &Word(const char *what) {
        if (next_ >= words_.size()) Refuse("%s: %s: missing %s", where_.c_str(), words_[0].c_str(), what);
        return words_[next_++];
    }
    float Number(const char *what) {
        const std::string &w = Word(what);
        char *end = nullptr;
        // The conversion sets errno on a range error but never clears it, so a leftover value
        // would make a good number look bad.
        errno = 0;
        float v = std::strtof(w.c_str(), &end);
        // The whole word must be used up, so 12abc is refused, as is an empty quoted word.
        if (end == w.c_str() || *end != '\0' || errno != 0)
            Refuse("%s: %s: %s \"%s\" is not a number", where_.c_str(), words_[0].c_str(), what, w.c_str());
        return v;
    }
    int Integer(const char *what) {
        const std::string &w = Word(what);
        char *end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so 010 reads as 8.
        long v = std::strtol(w.c_str(), &end, 0);
        // The upper limit is the unsigned one so that flag words can use their top bit. With a
        // 64-bit long, 0x80000000 passes and becomes -2147483648, the same 32 bits.
        if (end == w.c_str() || *end != '\0' || errno != 0 || v < INT32_MIN || v > UINT32_MAX)
            Refuse("%s: %s: %s \"%s\" is not an integer", where_.c_str(), words_[0].c_str(), what, w.c_str());
        return static_cast<int>(static_cast<int64_t>(v));
    }
    Vec3 Vector(const char *what) {
        Vec3 v;
        for (int i = 0; i < 3; ++i) v[i] = Number(what);
        return v;
    }
    // Takes everything left on the line, so statements ending in pairs need no End() call. Order
    // and repeated keys are kept, and no pairs at all gives an empty list.
    KeyValues Pairs() {
        if (Left() % 2 != 0) Refuse("%s: %s: keys and values must come in pairs", where_.c_str(), words_[0].c_str());
        KeyValues kv;
        while (Left() > 0) {
            std::string k = Word("key");
            kv.emplace_back(k, Word("value"));
        }
        return kv;
    }
    // Called once a statement's last argument is read, so that surplus words are refused and not
    // silently ignored.
    void End() {
        if (Left() > 0)
            Refuse("%s: %s: unexpected \"%s\"", where_.c_str(), words_[0].c_str(), words_[next_].c_str());
    }

private:
    const std::vector<std::string> &words_;
    std::string where_;
    size_t next_ = 1;
};

}  // namespace

// Applies statements to the scene in the order they are read, and that order matters: a carve cuts
// only boxes added above it, and a later box can fill an opening again.
Scene ParseScene(const std::string &text, const std::string &source) {
    Scene scene;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line's true
        // position in the text.
        ++lineNumber;
        std::vector<std::string> words = SplitWords(line);
        if (words.empty()) continue;
        const std::string where = source + ":" + std::to_string(lineNumber);
        LineReader r(words, where);
        const std::string &op = words[0];
        if (op == "shader") {
            std::string name = r.Word("shader name");
            // A flag kind left out takes its default here, even when the shader was declared
            // before: a second statement giving only contents resets the surface flags to 0.
            int surface = 0, contents = bsp::CONTENTS_SOLID;
            while (r.Left() > 0) {
                std::string key = r.Word("flag kind");
                if (key == "surface") surface = r.Integer("surface flags");
                else if (key == "contents") contents = r.Integer("content flags");
                else Refuse("%s: shader: unknown flag kind \"%s\"", where.c_str(), key.c_str());
            }
            scene.DeclareShader(name, surface, contents);
        } else if (op == "worldspawn") {
            KeyValues kv = r.Pairs();
            // Several worldspawn statements add up; a repeated key is appended, not replaced.
            scene.worldspawn.insert(scene.worldspawn.end(), kv.begin(), kv.end());
        } else if (op == "ambient") {
            scene.ambient = r.Vector("ambient colour");
            r.End();
        } else if (op == "room") {
            // Arguments are read into variables one by one because each read moves the cursor.
            // Placed directly in the call, they could be evaluated in any order.
            Vec3 a = r.Vector("mins"), b = r.Vector("maxs");
            float t = r.Number("thickness");
            std::string wall = r.Word("wall shader"), floor = r.Word("floor shader"), ceil = r.Word("ceiling shader");
            r.End();
            scene.AddRoom(a, b, t, wall, floor, ceil);
        } else if (op == "box") {
            Vec3 a = r.Vector("mins"), b = r.Vector("maxs");
            std::string shader = r.Word("shader");
            r.End();
            scene.AddBox(a, b, shader);
        } else if (op == "carve") {
            Vec3 a = r.Vector("mins"), b = r.Vector("maxs");
            r.End();
            scene.Carve(a, b);
        } else if (op == "slant") {
            SceneSlant s;
            s.mins = r.Vector("mins");
            s.maxs = r.Vector("maxs");
            s.shader = r.Word("shader");
            s.normal = r.Vector("plane normal");
            s.dist = r.Number("plane distance");
            r.End();
            // Stored directly, without a carve: boxes overlapping the slant stay as they are, and
            // later carves do not cut it.
            scene.slants.push_back(s);
        } else if (op == "door") {
            // A door makes no opening for itself; the scene has to carve one where the door
            // stands.
            SceneDoor d;
            d.mins = r.Vector("mins");
            d.maxs = r.Vector("maxs");
            d.shader = r.Word("shader");
            d.keys = r.Pairs();
            scene.doors.push_back(d);
        } else if (op == "arch") {
            Vec3 a = r.Vector("mins"), b = r.Vector("maxs");
            std::string axis = r.Word("axis");
            std::string shader = r.Word("shader");
            r.End();
            // Checked here as well as in AddArch so that the message names the line.
            if (axis != "x" && axis != "y") Refuse("%s: arch: axis must be x or y, not \"%s\"", where.c_str(), axis.c_str());
            scene.AddArch(a, b, axis == "x" ? 0 : 1, shader);
        } else if (op == "patch") {
            ScenePatch p;
            p.width = r.Integer("patch width");
            p.height = r.Integer("patch height");
            p.shader = r.Word("shader");
            // Must come before the loop, which reads width times height points. With both sides in
            // 1..65, the product is positive and at most 4225.
            if (p.width <= 0 || p.height <= 0 || p.width > bsp::MAX_PATCH_SIDE || p.height > bsp::MAX_PATCH_SIDE)
                Refuse("%s: patch: size %d x %d is out of range", where.c_str(), p.width, p.height);
            for (int i = 0; i < p.width * p.height; ++i) p.points.push_back(r.Vector("control point"));
            r.End();
            scene.patches.push_back(std::move(p));
        } else if (op == "fog") {
            SceneFog f;
            f.mins = r.Vector("mins");
            f.maxs = r.Vector("maxs");
            f.shader = r.Word("shader");
            r.End();
            scene.fogs.push_back(f);
        } else if (op == "light") {
            SceneLight l;
            l.origin = r.Vector("origin");
            l.color = r.Vector("colour");
            l.radius = r.Number("radius");
            // The only optional word of a light; any other word in its place is refused, and End()
            // catches anything after it.
            if (r.Left() > 0) {
                std::string w = r.Word("flare");
                if (w != "flare") Refuse("%s: light: unexpected \"%s\"", where.c_str(), w.c_str());
                l.flare = true;
            }
            r.End();
            scene.lights.push_back(l);
        } else if (op == "pyramid") {
            Vec3 base = r.Vector("base");
            float size = r.Number("size"), height = r.Number("height");
            std::string shader = r.Word("shader");
            r.End();
            scene.AddPyramid(base, size, height, shader);
        } else if (op == "entity") {
            scene.AddEntity(r.Pairs());
        } else {
            Refuse("%s: unknown statement \"%s\"", where.c_str(), op.c_str());
        }
    }
    return scene;
}

}  // namespace tools

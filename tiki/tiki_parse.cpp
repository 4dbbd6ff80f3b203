// `.tik` text definitions: the setup, init and animations sections read into one global parse
// state whose variable-length parts live in a fixed load pool, then handed to the builders.
#include "tiki/tiki_local.h"

#include "core/console/common.h"
#include "core/text/shared_string.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns one .tik file into a definition block, with TIKI_LoadTIKIfile as the entry point and a
// recursive-descent parser below it. Each section parser consumes its own braces and appends to
// arrays in tikiLoad; records and strings go into the pool and are linked by PoolRef. The state,
// reader, pool and current path are shared by the whole parse, so a second load must not start
// before the first returns. Order inside the file matters: the path prefix applies only to names
// read after it, and an animation is registered before its commands because frame numbers are
// checked against its length.
tikiloadstate_t tikiLoad;

// [SECTION] the load pool

namespace {

// The size equals 511 animation records of 668 bytes (341348) plus 65536 bytes. Aliases, command
// records and argument strings draw on the same space, so a command-heavy file can run out before
// it reaches the animation limit.
alignas(8) uint8_t loadPool[TIKI_LOAD_POOL_SIZE];
int poolCursor = 0;
TikiTokenReader loadReader;

}  // namespace

// Returns 1 + the byte offset, so the first allocation gives 1 and 0 stays free to mean failure. A
// refused request leaves the cursor alone, so a smaller one may still succeed afterwards. The
// memory is not cleared here: callers count on PoolClear having zeroed it.
PoolRef TIKI_PoolAlloc(int size) {
    // Rounds up to a multiple of 4, for example 5 to 8 and 44 to 44, which keeps the cursor
    // aligned for the next record.
    int aligned = (size + 3) & ~3;  // records in the pool are read as int32 fields
    if (size < 0 || poolCursor + aligned > TIKI_LOAD_POOL_SIZE) return 0;
    PoolRef ref = PoolRef(poolCursor + 1);
    poolCursor += aligned;
    return ref;
}

void *TIKI_PoolPtr(PoolRef ref) { return ref ? loadPool + (ref - 1) : nullptr; }

// Only rewinds; the old bytes stay. Records that need zeroed counters depend on PoolClear, which
// runs at the start of each load.
void TIKI_PoolReset() { poolCursor = 0; }

namespace {

// Zeroing matters as much as rewinding: numArgs, the command counts and the animation flags are
// used straight after allocation without being set to 0 first.
void PoolClear() {
    std::memset(loadPool, 0, sizeof loadPool);
    poolCursor = 0;
}

// Stores the text with its terminator and returns 0 when the pool is full, so an empty string
// still gets a non-null reference.
PoolRef PoolString(const char *text) {
    int n = int(std::strlen(text)) + 1;
    PoolRef ref = TIKI_PoolAlloc(n);
    if (ref) std::memcpy(TIKI_PoolPtr(ref), text, size_t(n));
    return ref;
}

}  // namespace

void TIKI_CopyField(char *field, int fieldSize, const char *src, const char *what, const char *file) {
    size_t n = std::strlen(src);
    // The terminator needs one byte, so a field of 32 holds 31 characters; a text of exactly 32 is
    // already cut. Bytes after the terminator keep their old content.
    if (n >= size_t(fieldSize)) {
        TIKI_Error("WARNING: %s %s in %s is longer than %i characters, cut\n", what, src, file, fieldSize - 1);
        n = size_t(fieldSize - 1);
    }
    std::memcpy(field, src, n);
    field[n] = '\0';
}

void TIKI_PathDirectory(const char *path, char *out, int outSize) {
    const char *last = nullptr;
    // The search starts at the second character, so a slash that opens the path does not count:
    // "/a.tik" has no directory here, while "models/a/b.tik" gives "models/a/". The trailing slash
    // is kept because JoinPath puts the prefix and the name together without adding one.
    for (const char *p = path + (path[0] ? 1 : 0); *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    if (!last) {
        K_strncpyz(out, "?model?", outSize);
        return;
    }
    int n = int(last - path) + 1;
    if (n >= outSize) n = outSize - 1;
    std::memcpy(out, path, size_t(n));
    out[n] = '\0';
}

int TIKI_SurfaceFlagValue(const char *word) {
    static const struct {
        const char *word;
        int value;
    } kFlags[] = {
        {"skin1", TIKI_SURF_SKIN1},
        {"skin2", TIKI_SURF_SKIN2},
        {"skin3", TIKI_SURF_SKIN1 | TIKI_SURF_SKIN2},  // the union of the two, not a bit of its own
        {"nodraw", TIKI_SURF_NODRAW},
        {"crossfade", TIKI_SURF_CROSSFADE},
        {"nodamage", TIKI_SURF_NODAMAGE},
        {"nomipmaps", TIKI_SURF_NOMIPMAPS},
        {"nopicmip", TIKI_SURF_NOPICMIP},
    };
    for (const auto &f : kFlags)
        if (K_strcasecmp(word, f.word) == 0) return f.value;
    // An unknown word yields 0, so the caller's OR leaves the surface's flags unchanged.
    TIKI_Error("Unknown surface flag %s\n", word);
    return 0;
}

namespace {

TikiTokenReader &R() { return *tikiLoad.reader; }
const char *gPath = "";  // the .tik path of the file being read

bool Is(const char *word, const char *keyword) { return K_strcasecmp(word, keyword) == 0; }

void SkipBalancedBlock() {
    // Depth starts at 1 because the caller has already read the opening brace. The loop ends after
    // the matching closing brace, or at the end of the file when the braces do not balance.
    int depth = 1;
    while (depth > 0 && R().HasToken(true)) {
        const char *w = R().ReadToken(true);
        if (!w[0]) break;
        if (std::strcmp(w, "{") == 0) ++depth;
        if (std::strcmp(w, "}") == 0) --depth;
    }
}

// Reads the next word; when it opens a block, skips the block, else leaves the word to be read
// again.
void SkipBlockIfNext() {
    if (!R().HasToken(true)) return;
    const char *w = R().ReadToken(true);
    if (std::strcmp(w, "{") == 0) {
        SkipBalancedBlock();
    } else {
        R().PushBack();
    }
}

// Uses the prefix in force at the moment of the call, so a later "path" line does not change names
// already joined.
void JoinPath(char *out, int outSize, const char *name, const char *what) {
    char joined[1024];
    std::snprintf(joined, sizeof joined, "%s%s", tikiLoad.pathPrefix, name);
    TIKI_CopyField(out, outSize, joined, what, gPath);
}

// [SECTION] setup

void ParseSurfaceLine() {
    const char *rawName = R().ReadToken(false);
    char name[32];
    // The name is cut before the lookup so that it is compared in its stored form. Two names that
    // share their first 31 characters therefore mean the same surface.
    TIKI_CopyField(name, sizeof name, rawName, "surface name", gPath);
    tikiloadsurface_t *surf = nullptr;
    for (int i = 0; i < tikiLoad.numSurfaces; ++i)
        if (K_strcasecmp(tikiLoad.surfaces[i].name, name) == 0) surf = &tikiLoad.surfaces[i];
    if (!surf) {
        if (tikiLoad.numSurfaces >= TIKI_MAX_SETUP_SURFACES) {
            TIKI_Error("TIKI_ParseSetup: too many surfaces in %s, skipping surface %s on line %d.\n", gPath, name,
                       R().LineNumber());
            R().SkipToEOL();
            return;
        }
        surf = &tikiLoad.surfaces[tikiLoad.numSurfaces++];
        std::memset(surf, 0, sizeof *surf);
        std::strcpy(surf->name, name);
    }
    // A repeated line for a surface adds to it: flags are combined, shaders are appended, and the
    // damage value is replaced.
    int flags = surf->flags;
    while (R().HasToken(false)) {
        const char *w = R().ReadToken(false);
        if (Is(w, "flags")) {
            flags |= TIKI_SurfaceFlagValue(R().ReadToken(false));
        } else if (Is(w, "damage")) {
            surf->damageMultiplier = R().ReadFloat(false);
        } else if (Is(w, "shader")) {
            char shader[256];
            K_strncpyz(shader, R().ReadToken(false), sizeof shader);
            // The shader name has already been read at this point, so skipping a surplus one does
            // not leave it behind to be taken for a keyword.
            if (surf->numSkins >= TIKI_MAX_SKINS) {
                TIKI_Error("TIKI_ParseSetup: Too many skins defined for surface %s in %s.\n", surf->name, gPath);
                continue;
            }
            char *skin = surf->skins[surf->numSkins++];
            // A name with a dot is taken as a file and gets the path prefix; one without is kept
            // as written.
            if (std::strchr(shader, '.')) {
                JoinPath(skin, 64, shader, "shader");
            } else {
                TIKI_CopyField(skin, 64, shader, "shader", gPath);
            }
        } else {
            TIKI_Error("TIKI_ParseSetup: unknown shader command %s in %s for surface %s on line %d, skipping line.\n",
                       w, gPath, surf->name, R().LineNumber());
            R().SkipToEOL();
            break;
        }
    }
    // Reached after an unknown word too, so flags read earlier on that line are kept.
    surf->flags = flags;
}

// Returns false only when the skeletal model cannot be registered, which makes the caller give up
// the whole file. Unknown commands cost just their line, and the end of the file counts as the end
// of the section.
bool ParseSetup() {
    R().ReadToken(true);  // the opening brace
    while (R().HasToken(true)) {
        const char *w = R().ReadToken(true);
        if (!w[0]) break;
        if (std::strcmp(w, "}") == 0) return true;
        if (Is(w, "scale")) {
            float f = R().ReadFloat(false);
            // Zero and negative scales fall back to 1.
            tikiLoad.scale = f > 0 ? f : 1.0f;
        } else if (Is(w, "lod_scale")) {
            // The file's value is stored at a fifth, so 5 in the file equals the default of 1.0
            // used when the line is absent.
            tikiLoad.lodScale = R().ReadFloat(false) * 0.2f;
        } else if (Is(w, "lod_bias")) {
            tikiLoad.lodBias = R().ReadFloat(false);
        } else if (Is(w, "skelmodel")) {
            // -1 means no model yet, as 0 is a valid handle. The first skelmodel line wins.
            if (tikiLoad.skelHandle != -1) {
                TIKI_Error("TIKI_ParseSetup: skelmodel called twice on %s, skipping line.\n", gPath);
                R().SkipToEOL();
                continue;
            }
            JoinPath(tikiLoad.skelFileName, sizeof tikiLoad.skelFileName, R().ReadToken(false), "skelmodel");
            tikiLoad.skelHandle = TIKI_RegisterSkel(tikiLoad.skelFileName);
            if (tikiLoad.skelHandle < 0) return false;
        } else if (Is(w, "path")) {
            char path[256];
            // The copy is given one byte less than the buffer, leaving room for the slash appended
            // below. The finished prefix then fits pathPrefix, which is also 256 bytes.
            K_strncpyz(path, R().ReadToken(false), sizeof path - 1);
            size_t n = std::strlen(path);
            if (n == 0 || (path[n - 1] != '/' && path[n - 1] != '\\')) std::strcat(path, "/");
            std::strcpy(tikiLoad.pathPrefix, path);
        } else if (Is(w, "origin") || Is(w, "lightoffset")) {
            float *v = Is(w, "origin") ? tikiLoad.origin : tikiLoad.lightOffset;
            for (int i = 0; i < 3; ++i) v[i] = R().ReadFloat(false);
        } else if (Is(w, "radius")) {
            tikiLoad.radius = R().ReadFloat(false);
        } else if (Is(w, "surface")) {
            ParseSurfaceLine();
        } else {
            TIKI_Error("TIKI_ParseSetup: unknown setup command %s in %s on line %d, skipping line.\n", w, gPath,
                       R().LineNumber());
            R().SkipToEOL();
        }
    }
    return true;
}

// [SECTION] init

void ParseInitCommands(PoolRef *list, int32_t *count) {
    R().ReadToken(true);  // the opening brace
    while (R().HasToken(true)) {
        const char *w = R().ReadToken(true);
        if (!w[0] || std::strcmp(w, "}") == 0) return;
        // Tested after the closing brace, so a full list still ends at its own brace and surplus
        // lines are passed over one by one.
        if (*count >= TIKI_MAX_INIT_CMDS) {
            TIKI_Error("TIKI_ParseInitCommands: too many init commands in %s.\n", gPath);
            R().SkipToEOL();
            continue;
        }
        PoolRef ref = TIKI_PoolAlloc(sizeof(dloadinitcmd_t));
        if (!ref) {
            TIKI_Error("TIKI_ParseInitCommands: could not allocate storage for dloadinitcmd_t in %s on line %d.\n",
                       gPath, R().LineNumber());
            R().SkipToEOL();
            continue;
        }
        auto *cmd = TIKI_PoolGet<dloadinitcmd_t>(ref);
        bool reported = false;
        // The first pass uses the word already read, so the command's name becomes args[0]; later
        // passes read to the end of the line. "set a 1" gives three arguments.
        for (bool first = true; first || R().HasToken(false); first = false) {
            const char *arg = first ? w : R().ReadToken(false);
            if (cmd->numArgs >= TIKI_MAX_CMD_ARGS) {
                if (!reported) TIKI_Error("TIKI_ParseInitCommands: too many args in init commands in %s.\n", gPath);
                reported = true;
                // Goes on reading so that the surplus words are consumed; left unread, they would
                // be taken for the start of the next command.
                continue;
            }
            PoolRef s = PoolString(arg);
            if (!s) {
                TIKI_Error("TIKI_ParseInitCommands: could not allocate storage for argument %s in %s on line %d.\n",
                           arg, gPath, R().LineNumber());
                continue;
            }
            cmd->args[cmd->numArgs++] = s;
        }
        // Counted only once the record is filled, so skipped lines leave no gaps. A second block
        // of the same kind appends to the list.
        list[(*count)++] = ref;
    }
}

void ParseInit() {
    R().ReadToken(true);  // the opening brace
    while (R().HasToken(true)) {
        const char *w = R().ReadToken(true);
        if (!w[0] || std::strcmp(w, "}") == 0) return;
        if (Is(w, "client")) {
            ParseInitCommands(tikiLoad.clientInitCmds, &tikiLoad.numClientInitCmds);
        } else if (Is(w, "server")) {
            ParseInitCommands(tikiLoad.serverInitCmds, &tikiLoad.numServerInitCmds);
        } else {
            TIKI_Error("TIKI_ParseInit: unknown init command %s in %s on line %d, skipping line.\n", w, gPath,
                       R().LineNumber());
            R().SkipToEOL();
        }
    }
}

// [SECTION] animations

struct FrameKey {
    const char *word;
    int frame;  // 1 stands for "the last frame"
};

// Leaves *frame untouched when the word is no key. For an animation of 30 frames "end" gives 29,
// while the negative keys pass through as they are.
bool NamedFrameKey(const char *word, int numFrames, int *frame) {
    static const FrameKey kKeys[] = {
        {"start", 0}, {"first", 0}, {"end", 1}, {"last", 1},
        {"every", TIKI_FRAME_EVERY}, {"exit", TIKI_FRAME_EXIT}, {"entry", TIKI_FRAME_ENTRY}, {"enter", TIKI_FRAME_ENTRY},
    };
    for (const FrameKey &k : kKeys) {
        if (!Is(word, k.word)) continue;
        *frame = k.frame == 1 ? numFrames - 1 : k.frame;
        return true;
    }
    return false;
}

// Outside a group, a line starts with its frame: "5 sound x" is frame 5 with two arguments. A line
// starting with "(" opens a group whose lines carry no frame of their own and take the last one
// given, until a line starting with ")". Both bracket lines are stored as commands too, with the
// bracket as their first argument.
void ParseFrameCommands(PoolRef *list, int32_t *count, int limit, int numFrames) {
    R().ReadToken(true);  // the opening brace
    bool inGroup = false;
    int lastFrame = 0;
    while (R().HasToken(true)) {
        const char *w = R().ReadToken(true);
        if (!w[0] || std::strcmp(w, "}") == 0) return;
        if (*count >= limit) {
            TIKI_Error("TIKI_ParseFrameCommands: too many anim commands in %s.\n", gPath);
            R().SkipToEOL();
            continue;
        }
        PoolRef ref = TIKI_PoolAlloc(sizeof(dloadframecmd_t));
        if (!ref) {
            TIKI_Error("TIKI_ParseFrameCommands: could not allocate storage for dloadframecmd_t in %s on line %d.\n",
                       gPath, R().LineNumber());
            R().SkipToEOL();
            continue;
        }
        auto *cmd = TIKI_PoolGet<dloadframecmd_t>(ref);
        char first[TikiTokenReader::MAX_TOKEN_CHARS];
        K_strncpyz(first, w, sizeof first);
        bool firstIsArg = false;
        // A group opened before any frame was given uses frame 0.
        int frame = lastFrame;
        if (std::strcmp(first, "(") == 0) {
            inGroup = true;
            firstIsArg = true;
        } else if (std::strcmp(first, ")") == 0) {
            inGroup = false;
            firstIsArg = true;
        } else if (NamedFrameKey(first, numFrames, &frame)) {
            lastFrame = frame;
        } else if (inGroup) {
            firstIsArg = true;
        } else {
            frame = std::atoi(first);  // a word that is not a number reads as frame 0
            // Remembered before the range check, so a group that follows a refused frame is
            // refused along with it.
            lastFrame = frame;
        }
        // With 30 frames, 0 to 29 and the keys -1 to -3 pass; -4 and 30 do not. The record of a
        // refused line is not listed, and its pool space stays used until the next rewind.
        if (frame < TIKI_FRAME_ENTRY || frame >= numFrames) {
            TIKI_Error("TIKI_ParseFrameCommands: illegal frame number %d on line %d in %s\n", frame, R().LineNumber(),
                       gPath);
            R().SkipToEOL();
            continue;
        }
        cmd->frame = frame;
        bool reported = false;
        for (bool useFirst = firstIsArg; useFirst || R().HasToken(false); useFirst = false) {
            const char *arg = useFirst ? first : R().ReadToken(false);
            if (cmd->numArgs >= TIKI_MAX_CMD_ARGS) {
                if (!reported) TIKI_Error("TIKI_ParseFrameCommands: too many args in anim commands in %s.\n", gPath);
                reported = true;
                continue;
            }
            PoolRef s = PoolString(arg);
            if (!s) {
                TIKI_Error("TIKI_ParseFrameCommands: could not allocate storage for argument %s in %s on line %d.\n",
                           arg, gPath, R().LineNumber());
                continue;
            }
            cmd->args[cmd->numArgs++] = s;
        }
        list[(*count)++] = ref;
    }
}

int AnimFrameCount(int handle) {
    const void *anim = TIKI_GetAnim(handle);
    // A count of 0 makes the frame check refuse numbers from 0 up, leaving just the negative keys
    // usable.
    if (!anim) return 0;
    // The two formats keep numFrames at different offsets, 76 in SKAN and 72 in TAN, so the ident
    // has to be tested first.
    return TIKI_IsSkan(anim) ? static_cast<const skanfile_t *>(anim)->numFrames
                             : static_cast<const tanfile_t *>(anim)->numFrames;
}

void ParseAnimationCommands(tikiloadanim_t *anim) {
    R().ReadToken(true);  // the opening brace
    int numFrames = AnimFrameCount(anim->animHandle);
    while (R().HasToken(true)) {
        const char *w = R().ReadToken(true);
        if (!w[0] || std::strcmp(w, "}") == 0) return;
        if (Is(w, "client")) {
            ParseFrameCommands(anim->clientCmds, &anim->numClientCmds, TIKI_MAX_CLIENT_FRAME_CMDS, numFrames);
        } else if (Is(w, "server")) {
            ParseFrameCommands(anim->serverCmds, &anim->numServerCmds, TIKI_MAX_SERVER_FRAME_CMDS, numFrames);
        } else {
            TIKI_Error("TIKI_ParseAnimationCommands: unknown anim command %s in %s on line %d, skipping line.\n", w,
                       gPath, R().LineNumber());
            R().SkipToEOL();
        }
    }
}

// Reads to the end of the line. An unknown word is reported and passed over alone, so the flags
// after it still count.
void ParseAnimationFlags(tikiloadanim_t *anim) {
    while (R().HasToken(false)) {
        const char *w = R().ReadToken(false);
        if (Is(w, "deltadriven")) {
            anim->flags |= TIKI_ANIM_DELTADRIVEN;
        } else if (Is(w, "default_angles")) {
            anim->flags |= TIKI_ANIM_DEFAULT_ANGLES;
        } else if (Is(w, "notimecheck")) {
            anim->flags |= TIKI_ANIM_NOTIMECHECK;
        } else if (Is(w, "weight")) {
            anim->weight = R().ReadFloat(false);
        } else if (Is(w, "crossblend")) {
            anim->crossblendTime = R().ReadInt(false);
        } else {
            TIKI_Error("Unknown Animation flag %s in %s\n", w, gPath);
        }
    }
}

// Passes over the rest of an animation line that is not added, and its command block.
void SkipAnimation() {
    // The line must go first: the block's brace comes after the file name and flags, and only then
    // can the next word tell a command block from the next alias.
    R().SkipToEOL();
    SkipBlockIfNext();
}

void ParseAnimations() {
    R().ReadToken(true);  // the opening brace
    while (R().HasToken(true)) {
        const char *w = R().ReadToken(true);
        if (!w[0] || std::strcmp(w, "}") == 0) return;
        // The alias is needed for messages and the pool after more words may have been read, so it
        // is copied out of the reader's word.
        char alias[TikiTokenReader::MAX_TOKEN_CHARS];
        K_strncpyz(alias, w, sizeof alias);
        if (tikiLoad.numAnims >= TIKI_MAX_LOAD_ANIMS) {
            TIKI_Error("TIKI_ParseAnimations: Too many animations.\n");
            SkipAnimation();
            continue;
        }
        PoolRef ref = TIKI_PoolAlloc(sizeof(tikiloadanim_t));
        if (!ref) {
            TIKI_Error("TIKI_ParseAnimations: Could not allocate storage for anim alias name %s in %s.\n", alias, gPath);
            SkipAnimation();
            continue;
        }
        auto *anim = TIKI_PoolGet<tikiloadanim_t>(ref);
        anim->alias = PoolString(alias);
        if (!anim->alias) {
            TIKI_Error("TIKI_ParseAnimations: Could not allocate storage for Anim alias name %s in %s.\n", alias, gPath);
            SkipAnimation();
            continue;
        }
        if (std::strlen(alias) >= 48)
            TIKI_Error("TIKI_ParseAnimations: Anim alias name %s is too long in %s.\n", alias, gPath);
        JoinPath(anim->fileName, sizeof anim->fileName, R().ReadToken(false), "animation file");
        // Has to come before the command block, whose frame numbers are checked against the length
        // of the registered file. A file that fails to register costs only this animation.
        anim->animHandle = TIKI_RegisterAnim(anim->fileName);
        if (anim->animHandle < 0) {
            SkipAnimation();
            continue;
        }
        // Defaults are set before the flags are read, so "weight" and "crossblend" on the line
        // override them.
        anim->weight = 1.0f;
        anim->crossblendTime = 200;
        ParseAnimationFlags(anim);
        // Listed before its commands are parsed, so faulty command lines do not remove the
        // animation.
        tikiLoad.anims[tikiLoad.numAnims++] = ref;
        if (R().HasToken(true)) {
            const char *next = R().ReadToken(true);
            R().PushBack();  // the command block's parser drops its opening brace itself
            if (std::strcmp(next, "{") == 0) ParseAnimationCommands(anim);
        }
    }
}

}  // namespace

// On failure *def stays null and 0 is returned. References left in tikiLoad must not be followed
// after the return, since the pool is rewound for reuse.
int TIKI_LoadTIKIfile(const char *path, tikidef_t **def, int *size) {
    *def = nullptr;
    *size = 0;
    std::memset(&tikiLoad, 0, sizeof tikiLoad);
    PoolClear();
    tikiLoad.reader = &loadReader;
    gPath = path;
    // Declared before the file is opened, so each return below closes the reader and rewinds the
    // pool.
    struct Cleanup {
        ~Cleanup() {
            loadReader.Close();
            TIKI_PoolReset();
        }
    } cleanup;
    if (!loadReader.LoadFile(path, false)) return 0;

    const char *header = loadReader.ReadToken(true);
    // The header must match in case, unlike the section names and keywords, which are compared
    // without regard to it.
    if (std::strcmp(header, "TIKI") != 0) {
        TIKI_Error("TIKI_LoadTIKIfile: def file %s has wrong header (%s should be TIKI)\n", path, header);
        return 0;
    }
    // The state was zeroed above; these are the values a file gets when its setup section leaves
    // them out. The skeleton handle must be -1, since 0 would pass for a registered model.
    tikiLoad.lodScale = 1.0f;
    tikiLoad.lodBias = 0;
    tikiLoad.scale = 1.0f;
    tikiLoad.radius = 0;
    tikiLoad.skelHandle = -1;
    TIKI_PathDirectory(path, tikiLoad.pathPrefix, sizeof tikiLoad.pathPrefix);

    // Sections may come in any order and may repeat, adding to the same lists. A "path" or
    // "skelmodel" line works only from where it stands, so setup normally precedes animations.
    while (loadReader.HasToken(true)) {
        const char *section = loadReader.ReadToken(true);
        if (!section[0]) break;
        if (Is(section, "setup")) {
            if (!ParseSetup()) return 0;
        } else if (Is(section, "init")) {
            ParseInit();
        } else if (Is(section, "animations")) {
            ParseAnimations();
        } else {
            TIKI_Error("TIKI_LoadTIKIfile: unknown section %s in %s, skipping section.\n", section, path);
            SkipBlockIfNext();
        }
    }
    if (tikiLoad.numAnims == 0) {
        TIKI_Error("TIKI_LoadTIKIfile: No valid animations found in %s.\n", path);
        return 0;
    }

    // The presence of a skelmodel line alone picks the builder.
    tikidef_t *built = tikiLoad.skelHandle == -1 ? TIKI_FillTIKIStructure(&tikiLoad, path, size)
                                                 : TIKI_FillTIKIStructureSkel(&tikiLoad, path, size);
    if (!built) return 0;

    float diag[3];
    for (int i = 0; i < 3; ++i) diag[i] = built->maxs[i] - built->mins[i];
    // Compares squared lengths to save a root. Inverted bounds are caught as well when large
    // enough, as the sign is lost in squaring. The replacement box is set before the radius is
    // worked out, so the radius follows from it.
    if (diag[0] * diag[0] + diag[1] * diag[1] + diag[2] * diag[2] > 100000.0f * 100000.0f) {
        for (int i = 0; i < 3; ++i) {
            built->mins[i] = -4;
            built->maxs[i] = 4;
        }
    }
    if (tikiLoad.radius != 0) {
        // A radius given in the file is used as it stands, without the scale; 0 counts as not
        // given.
        built->radius = tikiLoad.radius;
    } else {
        float best = 0;
        for (int corner = 0; corner < 8; ++corner) {
            float d2 = 0;
            for (int i = 0; i < 3; ++i) {
                // Bits 0, 1 and 2 of the corner number pick the maximum or minimum for x, y and z:
                // corner 5 (binary 101) is max x, min y, max z.
                float c = (corner >> i) & 1 ? built->maxs[i] : built->mins[i];
                float d = c - built->origin[i];
                d2 += d * d;
            }
            if (d2 > best) best = d2;
        }
        // The distance from the origin to the farthest corner, scaled. A box from -4 to 4 around a
        // zero origin gives the root of 48, about 6.93, and about 13.86 at scale 2.
        built->radius = std::sqrt(best) * built->scale;
    }
    *def = built;
    return 1;
}

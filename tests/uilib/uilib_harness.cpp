// The harness's import slots, clock and frame driver.
#include "uilib/uilib_harness.h"

#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/text/msec_clock.h"
#include "object/listener.h"
#include "object/seam_client.h"
#include "support/fatal_capture.h"
#include "support/quiet_kernel.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_notepad.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace uilib_test {

namespace {

// Stands in for the game engine beneath the widget library. FillImports points the import slots at
// functions here that answer from the tables of the one Harness object and log their calls as text
// lines. Start resets the state, installs the slots and initialises the library; Frame moves the
// clock, passes on the mouse, runs scheduled events and draws; Stop takes it all down. Tests feed
// input through Press, Drag, Type and Key and read the outcome with the Take methods, which empty
// what they return.
Harness &H() { return Harness::Get(); }

// Lines are only formatted while the log is on, so that benchmarks pay for the fake alone.
#define LOG_LINE(expr)              \
    do {                            \
        if (H().logging) H().Log(expr); \
    } while (0)

std::string Int(int v) { return std::to_string(v); }

// Joins the slot's name and its arguments with single spaces, as in "RE_SetScissor 0 0 640 480".
// TakeLines relies on the space after the name.
std::string Line(const char *slot, std::initializer_list<std::string> args) {
    std::string line = slot;
    for (const std::string &a : args) line += " " + a;
    return line;
}

std::string FormatV(const char *format, va_list args) {
    // A va_list can be walked once, so the measuring pass uses a copy and the writing pass the
    // original.
    va_list copy;
    va_copy(copy, args);
    // Gives the length without the terminator, or a negative number on a format error, which ends
    // as an empty string.
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

// Installed by Start as the object system's real time, so that scheduled events follow the
// harness's clock.
int ClientTime() { return H().Time(); }

// [SECTION] renderer

UIShaderHandle Register(const char *slot, const char *name) {
    // Both registration slots share this table, so a name has the same handle whichever way it
    // comes in. A null name counts as the empty one.
    Harness &h = H();
    int handle = 0;
    std::string key = name ? name : "";
    // Tested before the table, so a name declared missing in mid-test gives 0 even if it had a
    // handle.
    if (!h.missingShaders.count(key)) {
        auto it = h.shaderHandles.find(key);
        if (it != h.shaderHandles.end()) {
            handle = it->second;
        } else {
            // The name goes in first, so the handle is its index plus one: the first name gets 1,
            // and 0 stays free for missing shaders. ImageSize turns the handle back into the name
            // by this rule.
            h.shaderNames.push_back(key);
            handle = static_cast<int>(h.shaderNames.size());
            h.shaderHandles[key] = handle;
        }
    }
    LOG_LINE(Line(slot, {Quote(name)}) + " -> " + Int(handle));
    return handle;
}
UIShaderHandle RegisterUnmipped(const char *name) { return Register("RE_RegisterShaderUnmipped", name); }
UIShaderHandle RegisterRefresh(const char *name) { return Register("RE_RegisterShaderRefresh", name); }

void Set2DWindow(int x, int y, int w, int hgt, float l, float r, float b, float t, float n, float f) {
    Harness &h = H();
    h.window[0] = x, h.window[1] = y, h.window[2] = w, h.window[3] = hgt;
    // Setting the window also opens the scissor to the same rectangle, replacing whatever
    // SetScissor left.
    h.scissor[0] = x, h.scissor[1] = y, h.scissor[2] = w, h.scissor[3] = hgt;
    LOG_LINE(Line("RE_Set2DWindow", {Int(x), Int(y), Int(w), Int(hgt), Float3(l), Float3(r), Float3(b), Float3(t),
                                  Float3(n), Float3(f)}));
}

void SetDrawColor(const float *rgba) {
    Harness &h = H();
    if (rgba) {
        memcpy(h.drawColor, rgba, sizeof h.drawColor);
        LOG_LINE(Line("RE_SetDrawColor", {Float3(rgba[0]), Float3(rgba[1]), Float3(rgba[2]), Float3(rgba[3])}));
    } else {
        // Null stands for opaque white.
        h.drawColor[0] = h.drawColor[1] = h.drawColor[2] = h.drawColor[3] = 1;
        LOG_LINE("RE_SetDrawColor null");
    }
}

void SetScissor(int x, int y, int w, int hgt) {
    Harness &h = H();
    h.scissor[0] = x, h.scissor[1] = y, h.scissor[2] = w, h.scissor[3] = hgt;
    LOG_LINE(Line("RE_SetScissor", {Int(x), Int(y), Int(w), Int(hgt)}));
}

void DrawPicStretched(float x, float y, float w, float hgt, float s1, float t1, float s2, float t2, UIShaderHandle s) {
    LOG_LINE(Line("RE_DrawPicStretched", {Float3(x), Float3(y), Float3(w), Float3(hgt), Float3(s1), Float3(t1),
                                         Float3(s2), Float3(t2), Int(s)}));
}

void DrawPicTiled(float x, float y, float w, float hgt, UIShaderHandle s) {
    LOG_LINE(Line("RE_DrawPicTiled", {Float3(x), Float3(y), Float3(w), Float3(hgt), Int(s)}));
}

RenderFont *LoadFont(const char *name) {
    // A name has one RenderFont, made on first load and shared by later ones. The fonts table owns
    // it and Stop deletes it, so a pointer must not be used after that.
    Harness &h = H();
    std::string key = name ? name : "";
    RenderFont *font = nullptr;
    if (!h.missingFonts.count(key)) {
        auto it = h.fonts.find(key);
        if (it != h.fonts.end()) {
            font = it->second;
        } else {
            font = new RenderFont{};
            // Codes 32 to 126 map to themselves and the others to -1, no glyph. Sizes are
            // fractions of a 256 unit texture: 8/256 wide and 16/256 high, which makes "abc"
            // measure 24 by 16.
            for (int c = 0; c < 256; c++) {
                font->indirections[c] = (c >= 32 && c <= 126) ? c : -1;
                font->locations[c][2] = (c >= 32 && c <= 126) ? 8.0f / 256.0f : 0;
                font->locations[c][3] = 16.0f / 256.0f;
            }
            // Cuts a name that is too long for the field; the table's key keeps it whole.
            snprintf(font->name, sizeof font->name, "%s", key.c_str());
            font->height = 16;
            font->aspect = 1;
            h.fonts[key] = font;
        }
    }
    LOG_LINE(Line("LoadFont", {Quote(name)}) + " -> " + (font ? Quote(font->name) : std::string("null")));
    return font;
}

void DrawFontString(RenderFont *font, const char *text, float x, float y, int maxLength) {
    LOG_LINE(Line("RE_DrawFontString",
                 {font ? Quote(font->name) : std::string("null"), Quote(text), Float3(x), Float3(y), Int(maxLength)}));
}

void FillRectBlended(float x, float y, float w, float hgt) {
    LOG_LINE(Line("RE_FillRectBlended", {Float3(x), Float3(y), Float3(w), Float3(hgt)}));
}

std::pair<int, int> ImageSize(UIShaderHandle s) {
    Harness &h = H();
    // Handles run from 1 to the number of names; 0 and anything beyond has no picture and measures
    // 0 by 0.
    if (s < 1 || s > static_cast<int>(h.shaderNames.size())) return {0, 0};
    const std::string &name = h.shaderNames[static_cast<size_t>(s - 1)];
    auto it = h.imageSizes.find(name);
    if (it != h.imageSizes.end()) return it->second;
    // Sizes set by the test win over the lookup, and the lookup's answer is stored, so it is asked
    // once per name.
    if (h.imageSizeLookup) return h.imageSizes[name] = h.imageSizeLookup(name);
    return {0, 0};
}

int ShaderImageWidth(UIShaderHandle s) {
    int w = ImageSize(s).first;
    LOG_LINE(Line("RE_ShaderImageWidth", {Int(s)}) + " -> " + Int(w));
    return w;
}

int ShaderImageHeight(UIShaderHandle s) {
    int hgt = ImageSize(s).second;
    LOG_LINE(Line("RE_ShaderImageHeight", {Int(s)}) + " -> " + Int(hgt));
    return hgt;
}

// [SECTION] files

void PickFile(const char *path, Listener *, Event *ev) {
    // Records the request and goes no further: the event is named in the log but not sent, so a
    // test that wants a file picked has to send it.
    H().pickedFiles.emplace_back(path ? path : "");
    LOG_LINE(Line("UI_PickFile", {Quote(path), Quote(ev ? ev->NameOrNull() : nullptr)}));
}

void LoadFilesWithExtension(const char *extension) {
    Harness &h = H();
    LOG_LINE(Line("UI_LoadFilesWithExtension", {Quote(extension)}));
    std::vector<std::string> names;
    std::error_code ec;
    std::string ext = std::string(".") + (extension ? extension : "");
    // Errors go to ec instead of being thrown, and end the walk: a game directory that cannot be
    // opened gives no names.
    for (auto it = std::filesystem::recursive_directory_iterator(h.gameDir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = std::filesystem::relative(it->path(), h.gameDir).generic_string();
        // Compares the end of the path without case, so ".urc" accepts "ui/b.URC". The length
        // check keeps the offset from going below zero.
        if (rel.size() >= ext.size() && !str::icmp(rel.c_str() + rel.size() - ext.size(), ext.c_str()))
            names.push_back(rel);
    }
    // A directory walk has no fixed order; sorting makes the list the same on any machine.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) UI_AddFileName(n.c_str());
}

// The pack member of the name (names compare without case, as the engine's packs do), or null.
const std::string *PackMember(const char *name) {
    // The first match wins. The pointer leads into packFiles and holds until that table changes.
    for (const auto &[member, bytes] : H().packFiles)
        if (!str::icmp(member.c_str(), name)) return &bytes;
    return nullptr;
}

// As the engine's file system answers: an empty name is a fatal error, the packs are searched
// before the loose files of the game directory.
int ReadFileQuiet(const char *name, void **buffer) {
    Harness &h = H();
    if (!name || !name[0]) {
        LOG_LINE(Line("FS_ReadFileQuiet", {Quote(name)}) + " -> fatal error");
        // Thrown so that the call does not return to the library, as a fatal error would not; the
        // log line is written before it.
        throw test_support::FatalError("FS_ReadFile with empty name\n");
    }
    std::string data;
    bool found = false;
    // A pack member hides a loose file of the same name. A name with ".." that is in no pack reads
    // as absent.
    if (const std::string *member = PackMember(name)) {
        data = *member, found = true;
    } else if (!strstr(name, "..")) {
        std::ifstream in(h.gameDir / name, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            data = ss.str(), found = true;
        }
    }
    // An empty file gives 0 and a missing one -1, so the two can be told apart.
    int length = found ? static_cast<int>(data.size()) : -1;
    // Cleared first, so that a failed read leaves null behind and no stale pointer. A caller
    // passing no buffer just asks for the length.
    if (buffer) *buffer = nullptr;
    if (found && buffer) {
        // One byte more than the length holds a zero, so text can be read as a C string; the
        // returned length leaves it out. The caller gives the block back through FreeFile.
        char *block = new char[data.size() + 1];
        memcpy(block, data.data(), data.size());
        block[data.size()] = 0;
        *buffer = block;
    }
    LOG_LINE(Line("FS_ReadFileQuiet", {Quote(name)}) + " -> " + Int(length));
    return length;
}

// The written file itself, in the game directory (the notepad's check of a save).
bool ReadBackWrittenFile(const char *name, std::string *bytes) {
    // Looks at the loose file alone: through ReadFileQuiet a pack member of the same name would
    // hide what was written. On failure the caller's string is left as it was.
    if (!name || !name[0] || strstr(name, "..")) return false;
    std::ifstream in(H().gameDir / name, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *bytes = ss.str();
    return true;
}

void FreeFile(void *buffer) {
    // Matches the new char[] in ReadFileQuiet; a null pointer does no harm.
    delete[] static_cast<char *>(buffer);
    LOG_LINE("FS_FreeFile");
}

void WriteTextFile(const char *name, const void *buffer, int length) {
    Harness &h = H();
    // Like the engine's file system: only relative game paths, never out of the game directory.
    std::string n = name ? name : "";
    // "ui/a.txt" passes, while "../a.txt", "/a.txt" and "c:a.txt" are refused. The cast keeps
    // bytes from 128 up, negative where char is signed, from counting as control characters.
    bool bad = n.empty() || n[0] == '/' || n.find("..") != std::string::npos ||
               n.find_first_of(":\\") != std::string::npos ||
               std::any_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    LOG_LINE(Line("FS_WriteTextFile", {Quote(name), Int(length)}) + (bad ? " refused" : ""));
    // The slot returns nothing, so the library is not told of a refusal here; it shows in the log
    // and in the file not being there.
    if (bad) return;
    std::filesystem::path path = h.gameDir / name;
    std::error_code ec;
    // Opening the stream does not create directories, so "ui/new/a.txt" needs them made first.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(buffer), length);
}

// [SECTION] sound and aliases

UISoundHandle RegisterSfx(const char *name) {
    Harness &h = H();
    std::string key = name ? name : "";
    auto it = h.sfxHandles.find(key);
    // The right side of the assignment is evaluated before the key is inserted, so the first sound
    // sees a size of 0 and gets handle 1.
    int handle = it != h.sfxHandles.end() ? it->second : (h.sfxHandles[key] = static_cast<int>(h.sfxHandles.size()) + 1);
    LOG_LINE(Line("S_RegisterSfx", {Quote(name)}) + " -> " + Int(handle));
    return handle;
}

void PlayLocalAlias(const char *name) {
    // Kept even while the log is off, as are the commands and prints further down.
    H().sounds.emplace_back(name ? name : "");
    LOG_LINE(Line("S_PlayLocalAlias", {Quote(name)}));
}

void AliasGlobalAdd(const char *alias, const char *path, const char *params) {
    LOG_LINE(Line("Alias_GlobalAdd", {Quote(alias), Quote(path), Quote(params)}));
}

const char *AliasGlobalPickWeighted(const char *alias) {
    // The pick is null for any alias, including one just handed to Alias_GlobalAdd.
    LOG_LINE(Line("Alias_GlobalPickWeighted", {Quote(alias)}) + " -> null");
    return nullptr;
}

// [SECTION] cvars

const char *CvarLatchedString(const char *name, const char *def) {
    ConsoleVar *var = Cvar_Lookup(name);
    // An empty latched text counts as none. With "3" set and "0.5" latched the answer is "0.5"; a
    // variable that does not exist gives the caller's own default pointer.
    const char *result = !var ? def : (var->latchedString && var->latchedString[0]) ? var->latchedString : var->string;
    LOG_LINE(Line("UI_CvarLatchedString", {Quote(name), Quote(def)}) + " -> " + Quote(result));
    return result;
}

ConsoleVar *CvarLookup(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    LOG_LINE(Line("Cvar_Lookup", {Quote(name)}) + " -> " + (var ? Quote(var->name) : std::string("null")));
    return var;
}

void SetCvar(const char *name, const char *value) {
    LOG_LINE(Line("UI_SetCvar", {Quote(name), Quote(value)}));
    // Goes to the real cvar system, so tests can check the result with Cvar_StringValue.
    Cvar_Set2(name, value, false);
}

void CvarResetToDefault(const char *name) {
    LOG_LINE(Line("Cvar_ResetToDefault", {Quote(name)}));
    Cvar_ResetToDefault(name);
}

// [SECTION] commands, printing, clock

void CbufAddText(const char *text) {
    // The text is collected and not executed; TakeCommands hands it over.
    H().commands.emplace_back(text ? text : "");
    LOG_LINE(Line("Cbuf_AddText", {Quote(text)}));
}

void Print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    // Formatted whether or not the log is on, because TakePrints reads this list.
    H().prints.push_back(text);
    LOG_LINE(Line("Com_Print", {Quote(text.c_str())}));
}

void RaiseError(ErrorSeverity severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    LOG_LINE(Line("Com_RaiseError", {Int(severity), Quote(text.c_str())}));
    // Passed through "%s" because the finished text may hold percent signs, which would otherwise
    // be read as a format again. The log line comes first, since raising an error may not return.
    Com_RaiseError(severity, "%s", text.c_str());
}

void DevPrint(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    // Goes to the log alone, so TakePrints does not show developer prints.
    LOG_LINE(Line("Com_DevPrint", {Quote(text.c_str())}));
}

int ClockMsec() {
    LOG_LINE("Sys_ClockMsec -> " + Int(H().Time()));
    return H().Time();
}

// [SECTION] keys, clipboard, completion

int IsKeyDown(int key) {
    int down = H().keysDown.count(key) ? 1 : 0;
    LOG_LINE(Line("UI_IsKeyDown", {Int(key)}) + " -> " + Int(down));
    return down;
}

const char *ReadClipboard() {
    LOG_LINE("Sys_ReadClipboard -> " + Quote(H().clipboard.c_str()));
    // Points into the harness's string, so the next WriteClipboard may invalidate it.
    return H().clipboard.c_str();
}

void WriteClipboard(const char *text) {
    H().clipboard = text ? text : "";
    LOG_LINE(Line("Sys_WriteClipboard", {Quote(text)}));
}

const char *CmdCompleteName(const char *prefix, int n) {
    const char *r = Cmd_CompleteName(prefix, n);
    LOG_LINE(Line("Cmd_CompleteName", {Quote(prefix), Int(n)}) + " -> " + Quote(r));
    return r;
}

const char *CvarCompleteName(const char *prefix, int n) {
    const char *r = Cvar_CompleteName(prefix, n);
    LOG_LINE(Line("Cvar_CompleteName", {Quote(prefix), Int(n)}) + " -> " + Quote(r));
    return r;
}

void CatchKeys() {
    H().catchKeysCount++;
    LOG_LINE("UI_CatchKeys");
}

const char *RemapWidgetClass(const char *name) {
    // Like the game, which maps Label to its own label class; only where such a class is made
    // (the layout suite's), so that elsewhere the library's own UILabel is used.
    const char *r = (name && !strcmp(name, "Label") && FindClassRecord("UIOxilLabel")) ? "OxilLabel" : nullptr;
    LOG_LINE(Line("UI_RemapWidgetClass", {Quote(name)}) + " -> " + Quote(r));
    return r;
}

const char *KeyNameForCommand(const char *command) {
    // Static, so the returned pointer outlives the call; the next call overwrites the text.
    // KeyBinding and KeyNameForNumber work the same way.
    static std::string result;
    result = "Unknown Command";
    for (auto &[key, cmd] : H().bindings)
        if (!str::icmp(cmd.c_str(), command)) {
            result = H().KeyName(key);
            break;
        }
    LOG_LINE(Line("CL_KeyNameForCommand", {Quote(command)}) + " -> " + Quote(result.c_str()));
    return result.c_str();
}

const char *KeyBinding(int key) {
    static std::string result;
    auto it = H().bindings.find(key);
    // An unbound key gives an empty string, not null.
    result = it != H().bindings.end() ? it->second : "";
    LOG_LINE(Line("CL_KeyBinding", {Int(key)}) + " -> " + Quote(result.c_str()));
    return result.c_str();
}

void BindKey(int key, const char *command) {
    LOG_LINE(Line("CL_BindKey", {Int(key), Quote(command)}));
    // A null or empty command removes the binding instead of storing an empty one, so the key no
    // longer turns up in searches.
    if (!command || !command[0])
        H().bindings.erase(key);
    else
        H().bindings[key] = command;
}

void KeysForCommand(const char *command, int *key1, int *key2) {
    *key1 = *key2 = -1;
    for (auto &[key, cmd] : H().bindings) {
        // str::icmp gives 0 for equal texts, so this skips the keys bound to something else. The
        // first two matches are reported, further ones are dropped, and -1 stays where there is
        // none.
        if (str::icmp(cmd.c_str(), command)) continue;
        if (*key1 == -1) *key1 = key;
        else if (*key2 == -1) *key2 = key;
    }
    LOG_LINE(Line("CL_KeysForCommand", {Quote(command)}) + " -> " + Int(*key1) + " " + Int(*key2));
}

const char *KeyNameForNumber(int key) {
    static std::string result;
    result = H().KeyName(key);
    LOG_LINE(Line("CL_KeyNameForNumber", {Int(key)}) + " -> " + Quote(result.c_str()));
    return result.c_str();
}

}  // namespace

std::string Quote(const char *text) {
    // Without quotation marks, so that a null pointer differs in the log from the text "null".
    if (!text) return "null";
    std::string out = "\"";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        switch (*p) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Other bytes become a backslash and three octal digits: 1 gives \001 and 255 gives
            // \377. The fixed length keeps a digit that follows from being read as part of the
            // code.
            if (*p < 32 || *p >= 127) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\%03o", *p);
                out += esc;
            } else {
                out += static_cast<char>(*p);
            }
        }
    }
    return out + "\"";
}

std::string Float3(float value) {
    char text[64];
    snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    // A small negative such as -0.0004 rounds to "-0.000"; dropping the sign keeps expected texts
    // from depending on it.
    if (!strcmp(text, "-0.000")) return "0.000";
    return text;
}

Harness &Harness::Get() {
    // The import slots are plain function pointers without a context argument, so the functions
    // behind them need one shared object to find their state.
    static Harness harness;
    return harness;
}

void Harness::Log(const std::string &line) {
    // Repeats the test in LOG_LINE for callers that use this method directly. With a sink set the
    // lines go there, and the Take methods find nothing.
    if (!logging) return;
    if (sink)
        sink(line);
    else
        lines.push_back(line);
}

std::vector<std::string> Harness::TakeLines(const std::vector<std::string> &prefixes) {
    std::vector<std::string> out;
    for (const std::string &l : lines) {
        bool keep = prefixes.empty();
        // A prefix has to match the whole slot name: "FS_ReadFile" does not pick
        // "FS_ReadFileQuiet", since the next character must be a space or the end. No prefixes
        // means all lines.
        for (const std::string &p : prefixes)
            if (l.compare(0, p.size(), p) == 0 && (l.size() == p.size() || l[p.size()] == ' ')) keep = true;
        if (keep) out.push_back(l);
    }
    // Lines that matched no prefix are dropped too, so one call cannot be followed by a second for
    // other slots.
    lines.clear();
    return out;
}

std::string Harness::Take(const std::vector<std::string> &prefixes) {
    std::string out;
    for (const std::string &l : TakeLines(prefixes)) out += l + "\n";
    return out;
}

std::string Harness::TakePrints() {
    std::string out;
    // Joined without separators; line feeds are those the library printed itself.
    for (const std::string &p : prints) out += p;
    prints.clear();
    return out;
}

std::string Harness::TakeCommands() {
    std::string out;
    for (const std::string &c : commands) out += c;
    commands.clear();
    return out;
}

std::string Harness::KeyName(int key) const {
    switch (key) {
    case 9: return "TAB";
    case 13: return "ENTER";
    case 27: return "ESCAPE";
    case 32: return "SPACE";
    case 132: return "UPARROW";
    case 133: return "DOWNARROW";
    case 134: return "LEFTARROW";
    case 135: return "RIGHTARROW";
    default: break;
    }
    // Characters 33 to 126 name themselves. What is left is written in hexadecimal with at least
    // two digits: 200 becomes "0xc8" and 5 becomes "0x05".
    if (key > 32 && key < 127) return std::string(1, static_cast<char>(key));
    return "0x" + [key] {
        char t[16];
        snprintf(t, sizeof t, "%02x", key);
        return std::string(t);
    }();
}

void Harness::WriteFile(const std::string &name, const std::string &contents) {
    std::filesystem::path path = gameDir / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary) << contents;
}

void Harness::FillImports() {
    UIImports &i = uiImports;
    i.RE_RegisterShaderUnmipped = RegisterUnmipped;
    i.RE_RegisterShaderRefresh = RegisterRefresh;
    i.RE_Set2DWindow = Set2DWindow;
    i.RE_SetDrawColor = SetDrawColor;
    i.RE_SetScissor = SetScissor;
    i.RE_DrawPicStretched = DrawPicStretched;
    i.RE_DrawPicTiled = DrawPicTiled;
    i.LoadFont = LoadFont;
    i.RE_DrawFontString = DrawFontString;
    i.RE_FillRectBlended = FillRectBlended;
    i.RE_ShaderImageWidth = ShaderImageWidth;
    i.RE_ShaderImageHeight = ShaderImageHeight;
    i.UI_PickFile = PickFile;
    i.UI_LoadFilesWithExtension = LoadFilesWithExtension;
    i.FS_ReadFileQuiet = ReadFileQuiet;
    i.FS_FreeFile = FreeFile;
    i.FS_WriteTextFile = WriteTextFile;
    // A separate library hook, not a slot of the import table, but set along with the slots.
    uiReadBackWrittenFile = ReadBackWrittenFile;
    i.S_RegisterSfx = RegisterSfx;
    i.S_PlayLocalAlias = PlayLocalAlias;
    i.Alias_GlobalAdd = AliasGlobalAdd;
    i.Alias_GlobalPickWeighted = AliasGlobalPickWeighted;
    i.UI_CvarLatchedString = CvarLatchedString;
    i.Cvar_Lookup = CvarLookup;
    i.UI_SetCvar = SetCvar;
    i.Cvar_ResetToDefault = CvarResetToDefault;
    i.Cbuf_AddText = CbufAddText;
    i.Com_Print = Print;
    i.Com_RaiseError = RaiseError;
    i.Com_DevPrint = DevPrint;
    i.Sys_ClockMsec = ClockMsec;
    i.UI_IsKeyDown = IsKeyDown;
    i.Sys_ReadClipboard = ReadClipboard;
    i.Sys_WriteClipboard = WriteClipboard;
    i.Cmd_CompleteName = CmdCompleteName;
    i.Cvar_CompleteName = CvarCompleteName;
    i.UI_CatchKeys = CatchKeys;
    i.UI_RemapWidgetClass = RemapWidgetClass;
    i.CL_KeyNameForCommand = KeyNameForCommand;
    i.CL_KeyBinding = KeyBinding;
    i.CL_BindKey = BindKey;
    i.CL_KeysForCommand = KeysForCommand;
    i.CL_KeyNameForNumber = KeyNameForNumber;
}

void Harness::Start(int width, int height, const std::string &dir) {
    test_support::StartQuietKernel();
    // Has to come before the resets, so that the earlier run is shut down with its own state still
    // in place.
    if (started) Stop();
    screenWidth = width, screenHeight = height;
    timeMsec = 0;
    mouseX = mouseY = mouseButtons = 0;
    menuMouse = true;
    lines.clear();
    commands.clear();
    prints.clear();
    sounds.clear();
    keysDown.clear();
    bindings.clear();
    clipboard.clear();
    catchKeysCount = 0;
    // Missing names, image sizes and pack files are forgotten here, so a test sets them after
    // Start. The log switch, the sink and adjustImports are not touched and can be set before it.
    missingShaders.clear();
    missingFonts.clear();
    imageSizes.clear();
    imageSizeLookup = nullptr;
    shaderHandles.clear();
    shaderNames.clear();
    sfxHandles.clear();
    pickedFiles.clear();
    packFiles.clear();
    // Without a directory the run gets a scratch one of its own, held until Stop; a directory that
    // is passed in is used in place.
    if (dir.empty()) {
        scratch = std::make_unique<test_support::ScratchDir>();
        gameDir = scratch->path();
    } else {
        gameDir = dir;
    }
    ObjectClientSeam_Reset();
    // Set after the reset, so that the reset cannot undo it, and before the event system starts.
    objectClientSeam.RealTimeMsec = ClientTime;
    EventSystem_Init();
    FillImports();
    // Runs after FillImports, so that its changes replace the harness's slots, and before the
    // library starts, so that the first calls already go through them.
    if (adjustImports) adjustImports(uiImports);
    // The library's start needs the screen size, so the frame state is filled before it.
    FillFrameState();
    UI_FillExports();
    uiExports.UI_LibraryInit();
    // Set last: if the start throws, Stop has nothing to take down.
    started = true;
}

void Harness::Stop() {
    if (!started) return;
    uiExports.UI_LibraryShutdown();
    RunScheduledEvents();  // removals scheduled by the shutdown itself
    EventSystem_Shutdown();
    ObjectClientSeam_Reset();
    // Freed after the shutdown and the last events, because typefaces point at these fonts until
    // then.
    for (auto &[name, font] : fonts) delete font;
    fonts.clear();
    uiFileNameList.Clear();
    scratch.reset();
    started = false;
}

void Harness::FillFrameState() {
    uiFrameState.time = timeMsec;
    uiFrameState.screenWidth = screenWidth;
    uiFrameState.screenHeight = screenHeight;
    uiFrameState.mouseX = mouseX;
    uiFrameState.mouseY = mouseY;
    // With the menu mouse off the buttons read as released, while the position is still passed on.
    uiFrameState.mouseButtons = menuMouse ? mouseButtons : 0;
    uiFrameState.menuMouse = menuMouse ? 1 : 0;
}

void Harness::Frame(int msec) {
    timeMsec = Msec_Add(timeMsec, msec);  // wraps past INT_MAX as the client's real time does
    FillFrameState();
    // Input comes first, then the events that are due, then the drawing, so the picture shows what
    // both have changed.
    uiWindowManager.ProcessMouse();
    RunScheduledEvents();
    uiWindowManager.DrawAll();
}

void Harness::Press(int x, int y, int buttons) {
    // The buttons are sampled once per frame, so press and release each need a frame of their own.
    SetMouse(x, y, buttons);
    Frame();
    SetMouse(x, y, 0);
    Frame();
}

void Harness::Drag(int x0, int y0, int x1, int y1, int steps, int buttons) {
    SetMouse(x0, y0, buttons);
    Frame();
    for (int s = 1; s <= steps; s++) {
        // Multiplying before dividing keeps the rounding small and lands the last step on the end
        // point: from 0 to 10 in 4 steps gives 2, 5, 7 and 10. With steps at 0 the pointer goes
        // straight to the release.
        SetMouse(x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps, buttons);
        Frame();
    }
    SetMouse(x1, y1, 0);
    Frame();
}

void Harness::Type(const char *text) {
    // The cast passes bytes from 128 up as 128 to 255 and not as negative numbers. No frame runs
    // here, so the clock stands still while typing.
    for (const char *p = text; *p; p++) uiWindowManager.HandleChar(static_cast<unsigned char>(*p));
}

// Stamped with the harness's time, so two keys without a Frame between them carry the same time.
void Harness::Key(int key) { uiWindowManager.HandleKey(key, timeMsec); }

}  // namespace uilib_test

// The replay tool's real renderer: the engine services the renderer asks for (loose files of one
// game directory, the console kernel's variables and commands, the zone), its start on the
// software GL driver, and the widget library's renderer slots routed to its exports.
#include "tests/uilib/ui_replay_renderer.h"

#include "abi/r_public.h"
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "renderer/tr_draw2d.h"
#include "client/cl_renderer_imports.h"
#include "uilib/uilib_harness.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace uilib_test {

// The library reads the renderer's font record through its own declaration of it.
static_assert(sizeof(RenderFont) == sizeof(RendererFont), "the library's font record is the renderer's");
// Equal size would not reveal two fields that changed places. LoadFont and DrawFontString below
// turn one pointer type into the other without copying, so a field at another offset would be read
// as something else; these checks stop the build instead.
static_assert(offsetof(RenderFont, locations) == offsetof(RendererFont, locations));
static_assert(offsetof(RenderFont, name) == offsetof(RendererFont, name));
static_assert(offsetof(RenderFont, height) == offsetof(RendererFont, height));
static_assert(offsetof(RenderFont, aspect) == offsetof(RendererFont, aspect));
static_assert(offsetof(RenderFont, shader) == offsetof(RendererFont, shader));
static_assert(offsetof(RenderFont, registration) == offsetof(RendererFont, registration));

namespace {

// Copied in by ReplayRenderer_Start. Loose files and packs are read from gameDir, WriteFile writes
// under outDir, and width and height are the size the renderer must open with.
ReplayRendererSettings settings;
std::vector<unzFile> packs;  // searched in this order after the loose files
// Lives at namespace scope because the renderer is handed its address, which must stay valid while
// the renderer runs.
RendererImports imports{};
// Null until R_ExchangeApi succeeds, and null again after a failed start or a stop. The drawing
// slots below use it unchecked, so they need a successful ReplayRenderer_Start first.
RendererExports *re = nullptr;
// True from ReplayRenderer_BeginFrame until ReplayRenderer_EndFrame; a screenshot can be asked for
// only in between.
bool frameOpen = false;

// [SECTION] engine services

std::string FormatV(const char *format, va_list args) {
    // Longer messages are cut to 4095 characters and the closing zero.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// The renderer's messages go to standard error, so that the replay's own lines stay apart.
void Print(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    // Messages of the other levels are dropped.
    if (level == RPRINT_ALWAYS || level == RPRINT_WARNING) std::fprintf(stderr, "renderer: %s", text.c_str());
}

void Error(int severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    std::fprintf(stderr, "renderer error: %s\n", text.c_str());
    // The text is already formatted, so it is passed as an argument to "%s"; as a format itself, a
    // percent sign in it would be expanded a second time. Severities other than fatal are raised
    // as a drop.
    Com_RaiseError(severity == SEVERITY_FATAL ? SEVERITY_FATAL : SEVERITY_DROP, "%s", text.c_str());
}

// The renderer's only text is the screenshot notice for the client's centre print: no client here.
void ExecuteText(int, const char *) {}

// Game paths only: relative, without "..", so nothing outside the two directories is touched.
bool GoodPath(const char *name) {
    // The ".." test looks at the whole text, so a plain name such as "a..b" is refused too.
    return name && name[0] && name[0] != '/' && !std::strstr(name, "..") && !std::strchr(name, '\\');
}

// Handle-based reads (maps, raw images) are not served: the replay draws 2-D only.
int NoOpen(const char *, FileHandle *out, bool, bool) {
    *out = 0;
    // The handle is zeroed and the length is -1, which tells the caller that the file was not
    // found.
    return -1;
}
int NoRead(void *, int, FileHandle) { return 0; }
void NoClose(FileHandle) {}
int NoSeek(FileHandle, int, FsOrigin) { return -1; }
int NoPack(const char *) { return 0; }

// The exact name first, then one that matches element by element without regard to case (as the
// engine finds loose files: game data names its files in any case).
std::filesystem::path FindLoose(const char *name) {
    std::filesystem::path root(settings.gameDir), exact = root / name;
    std::error_code ec;
    // The cheap test comes first: directories are walked only when the exact spelling does not
    // exist.
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    std::filesystem::path at = root;
    // With "UI/Main.urc" asked for and "ui/main.urc" on disk, the first round moves from the root
    // to "ui" and the second to "main.urc". Where several entries differ only in case, the first
    // one the directory listing yields is taken.
    for (const auto &element : std::filesystem::path(name)) {
        std::filesystem::path found;
        for (auto it = std::filesystem::directory_iterator(at, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            if (!strcasecmp(it->path().filename().c_str(), element.c_str())) {
                found = it->path();
                break;
            }
        // An unmatched element gives back the exact path, which is known not to be a regular file;
        // ReadFileQuiet then fails to open it and turns to the packs.
        if (found.empty()) return exact;
        at = found;
    }
    return at;
}

void OpenPacks() {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(settings.gameDir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && !strcasecmp(it->path().extension().c_str(), ".pk3"))
            names.push_back(it->path().string());
    // Sorting through reverse iterators gives descending order, so pak1.pk3 comes before pak0.pk3
    // and a member in the later-named pack hides the same member in the earlier one.
    std::sort(names.rbegin(), names.rend());
    // A file that minizip cannot open as an archive is left out, and the others still serve.
    for (const std::string &name : names)
        if (unzFile zip = unzOpen(name.c_str())) packs.push_back(zip);
}

void ClosePacks() {
    for (unzFile zip : packs) unzClose(zip);
    packs.clear();
}

// The member of that name (without regard to case) of the first pack holding it.
bool ReadPacked(const char *name, std::string &data) {
    for (unzFile zip : packs) {
        // The 2 asks minizip for a comparison without regard to case.
        if (unzLocateFile(zip, name, 2) != UNZ_OK) continue;
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
        // Members above 268,435,456 bytes (1 << 28) are passed over, which also keeps the size
        // within the int that the read and the return value use.
        if (info.uncompressed_size > (1u << 28) || unzOpenCurrentFile(zip) != UNZ_OK) continue;
        data.resize(info.uncompressed_size);
        int got = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(zip);
        // A short or failed read does not end the search: the next pack may hold an intact member
        // of that name. The contents of data count only when true is returned.
        if (got == static_cast<int>(data.size())) return true;
    }
    return false;
}

// Member names directly in the directory with the extension, as the loose listing gives them.
void ListPacked(const std::string &directory, const std::string &extension, std::vector<std::string> &names) {
    std::string prefix = directory.empty() ? "" : directory + "/";
    for (unzFile zip : packs) {
        for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
            char member[256];
            unz_file_info info;
            if (unzGetCurrentFileInfo(zip, &info, member, sizeof member, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
            std::string m = member;
            // The length test comes first because the suffix comparison subtracts from the size.
            // For directory "ui" and extension ".urc", "ui/main.urc" has 11 characters, more than
            // 3 + 4, and passes; "ui/.urc" has exactly 7 and is skipped, as a bare extension is no
            // file name.
            if (m.size() <= prefix.size() + extension.size() || strncasecmp(m.c_str(), prefix.c_str(), prefix.size()) ||
                strcasecmp(m.c_str() + m.size() - extension.size(), extension.c_str()))
                continue;
            std::string rest = m.substr(prefix.size());
            // A slash left after the prefix means a member of a subdirectory, which is not listed:
            // "ui/a/b.urc" leaves "a/b.urc".
            if (rest.find('/') == std::string::npos) names.push_back(rest);
        }
    }
}

// Returns the length, or -1 when the name is refused or found nowhere; an empty file gives 0. A
// loose file wins over a packed one. With a null buffer only the length is reported; otherwise the
// caller owns the block and gives it back through FreeFile.
int ReadFileQuiet(const char *name, void **buffer) {
    if (buffer) *buffer = nullptr;
    if (!GoodPath(name)) return -1;
    std::string data;
    std::ifstream in(FindLoose(name), std::ios::binary);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        data = ss.str();
    } else if (!ReadPacked(name, data)) {
        return -1;
    }
    if (buffer) {
        // One byte more than the file holds, for a closing zero, so that text files can be parsed
        // as C strings. The zero is not counted in the returned length.
        auto *block = static_cast<char *>(std::malloc(data.size() + 1));
        std::memcpy(block, data.data(), data.size());
        block[data.size()] = 0;
        *buffer = block;
    }
    return static_cast<int>(data.size());
}
void FreeFile(void *buffer) { std::free(buffer); }

// Lists the plain names, without the directory, of loose and packed files together. A null
// directory means the root and a null extension matches on any ending. The caller owns the list
// and its strings and returns them through ReleaseFileList.
char **GatherFiles(const char *directory, const char *extension, int *count) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(settings.gameDir) / (directory ? directory : "");
    std::string ext = extension ? extension : "";
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_regular_file() && name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
            names.push_back(name);
    }
    ListPacked(directory ? directory : "", ext, names);
    // Directory listings come in no fixed order; sorting keeps the result the same from run to run
    // and puts equal names side by side for the step below.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
                    return !strcasecmp(a.c_str(), b.c_str());
                }), names.end());
    *count = static_cast<int>(names.size());
    // The extra zeroed entry is the null that ReleaseFileList stops at, so even an empty result is
    // a valid list.
    auto **list = static_cast<char **>(std::calloc(names.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < names.size(); i++) list[i] = strdup(names[i].c_str());
    return list;
}
void ReleaseFileList(char **list) {
    if (!list) return;
    for (char **p = list; *p; p++) std::free(*p);
    std::free(list);
}

void WriteFile(const char *name, const void *buffer, int length) {
    if (!GoodPath(name) || length < 0) return;
    std::filesystem::path path = std::filesystem::path(settings.outDir) / name;
    std::error_code ec;
    // The renderer may name a file in a subdirectory that does not exist yet, such as
    // "screenshots/a.tga", and opening a stream does not create directories.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary).write(static_cast<const char *>(buffer), length);
}


// Cvar_Get makes sure the variable exists before the renderer looks for it; the forced set then
// gives the value to one that existed already.
void Set(const char *name, const char *value) {
    Cvar_Get(name, value, 0);
    Cvar_SetForced(name, value);
}

// [SECTION] the library's renderer slots: logged as the harness logs them, then drawn

Harness &H() { return Harness::Get(); }
void LogLine(const std::string &line) {
    if (H().logging) H().Log(line);
}
std::string Int(int v) { return std::to_string(v); }

// Slots with a result call the renderer first, since the logged line ends with that result. Slots
// without one log first, so their line is out even if the drawing raises an error.
UIShaderHandle RegisterUnmipped(const char *name) {
    int handle = re->RegisterShaderUnmipped(name);
    LogLine("RE_RegisterShaderUnmipped " + Quote(name) + " -> " + Int(handle));
    return handle;
}
UIShaderHandle RegisterRefresh(const char *name) {
    int handle = re->RegisterShaderRefresh(name);
    LogLine("RE_RegisterShaderRefresh " + Quote(name) + " -> " + Int(handle));
    return handle;
}
void Set2DWindow(int x, int y, int w, int h, float l, float r, float b, float t, float n, float f) {
    LogLine("RE_Set2DWindow " + Int(x) + " " + Int(y) + " " + Int(w) + " " + Int(h) + " " + Float3(l) + " " +
            Float3(r) + " " + Float3(b) + " " + Float3(t) + " " + Float3(n) + " " + Float3(f));
    re->Set2DWindow(x, y, w, h, l, r, b, t, n, f);
}
// A null colour is a permitted argument: it is logged as a word, because there are no components
// to read, and passed on as it is.
void SetDrawColor(const float *rgba) {
    if (rgba)
        LogLine("RE_SetDrawColor " + Float3(rgba[0]) + " " + Float3(rgba[1]) + " " + Float3(rgba[2]) + " " +
                Float3(rgba[3]));
    else
        LogLine("RE_SetDrawColor null");
    re->SetDrawColor(rgba);
}
void SetScissor(int x, int y, int w, int h) {
    LogLine("RE_SetScissor " + Int(x) + " " + Int(y) + " " + Int(w) + " " + Int(h));
    re->SetScissor(x, y, w, h);
}
void DrawPicStretched(float x, float y, float w, float h, float s1, float t1, float s2, float t2, UIShaderHandle s) {
    LogLine("RE_DrawPicStretched " + Float3(x) + " " + Float3(y) + " " + Float3(w) + " " + Float3(h) + " " +
            Float3(s1) + " " + Float3(t1) + " " + Float3(s2) + " " + Float3(t2) + " " + Int(s));
    re->DrawPicStretched(x, y, w, h, s1, t1, s2, t2, s);
}
void DrawPicTiled(float x, float y, float w, float h, UIShaderHandle s) {
    LogLine("RE_DrawPicTiled " + Float3(x) + " " + Float3(y) + " " + Float3(w) + " " + Float3(h) + " " + Int(s));
    re->DrawPicTiled(x, y, w, h, s);
}
// The log shows the name stored in the loaded record beside the one asked for, or null when the
// renderer returned no font.
RenderFont *LoadFont(const char *name) {
    auto *font = reinterpret_cast<RenderFont *>(re->LoadFont(name));
    LogLine("LoadFont " + Quote(name) + " -> " + (font ? Quote(font->name) : std::string("null")));
    return font;
}
void DrawFontString(RenderFont *font, const char *text, float x, float y, int maxLength) {
    LogLine("RE_DrawFontString " + (font ? Quote(font->name) : std::string("null")) + " " + Quote(text) + " " +
            Float3(x) + " " + Float3(y) + " " + Int(maxLength));
    re->DrawFontString(reinterpret_cast<const RendererFont *>(font), text, x, y, maxLength);
}
void FillRectBlended(float x, float y, float w, float h) {
    LogLine("RE_FillRectBlended " + Float3(x) + " " + Float3(y) + " " + Float3(w) + " " + Float3(h));
    re->FillRectBlended(x, y, w, h);
}
// The size comes from the renderer's own image, as the tool installs its Targa header lookup only
// when it runs without the renderer.
int ShaderImageWidth(UIShaderHandle s) {
    int w = re->ShaderImageWidth(s);
    LogLine("RE_ShaderImageWidth " + Int(s) + " -> " + Int(w));
    return w;
}
int ShaderImageHeight(UIShaderHandle s) {
    int h = re->ShaderImageHeight(s);
    LogLine("RE_ShaderImageHeight " + Int(s) + " -> " + Int(h));
    return h;
}

}  // namespace

// Sets the variables, fills the import table and opens the packs before the renderer is created,
// because it may read all three as it starts. False means that everything opened here has been
// closed again.
bool ReplayRenderer_Start(const ReplayRendererSettings &wanted) {
    settings = wanted;
    // The last argument 0 keeps a video driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Set("r_glDriver", "opengl32");
    Set("r_fullscreen", "0");
    // Mode -1 makes the renderer take the custom width and height set next instead of a size from
    // its built-in table.
    Set("r_mode", "-1");
    Set("r_customwidth", std::to_string(settings.width).c_str());
    Set("r_customheight", std::to_string(settings.height).c_str());
    Set("r_colorbits", "32");
    Set("r_depthbits", "24");
    Set("r_smp", "0");
    Set("r_picmip", "0");
    Set("r_overBrightBits", "0");
    Set("r_ignorehwgamma", "1");
    // Starts from the client's table and replaces the slots below, so that the ones not named here
    // keep the client's services.
    imports = CL_RendererImports();
    imports.Printf = Print;
    imports.Error = Error;
    imports.Cbuf_ExecuteText = ExecuteText;
    imports.FS_FOpenFileRead = NoOpen;
    imports.FS_Read = NoRead;
    imports.FS_CloseHandle = NoClose;
    imports.FS_Seek = NoSeek;
    imports.FS_PackContains = NoPack;
    imports.FS_ReadFileQuiet = ReadFileQuiet;
    imports.FS_FreeFile = FreeFile;
    imports.FS_GatherFiles = GatherFiles;
    imports.FS_ReleaseFileList = ReleaseFileList;
    imports.FS_WriteFile = WriteFile;
    OpenPacks();
    re = R_ExchangeApi(REF_API_VERSION, &imports);
    if (!re) {
        ClosePacks();
        return false;
    }
    // Zeroed, so that a size the renderer does not fill in fails the comparison below.
    GLDriverInfo config{};
    re->StartRegistration(&config);
    re->FinishRegistration();
    // The replay's coordinates and clear rectangle are laid out for the wanted size, so another
    // window size is treated as a failed start.
    if (config.width != settings.width || config.height != settings.height) {
        std::fprintf(stderr, "ui_replay: the renderer opened %d by %d, not %d by %d\n", config.width, config.height,
                     settings.width, settings.height);
        re->Shutdown(1);
        re = nullptr;
        ClosePacks();
        return false;
    }
    return true;
}

// Replaces just the renderer slots in the library's table; the other slots stay as the harness set
// them.
void ReplayRenderer_RouteImports(UIImports &i) {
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
}

// Call it before the library draws a frame. The previous frame is finished here rather than right
// after its drawing, which keeps it open for a screenshot in the meantime.
void ReplayRenderer_BeginFrame(const float rgb[3]) {
    ReplayRenderer_EndFrame();
    re->BeginFrame(0);
    int w = settings.width, h = settings.height;
    // One unit is one pixel with the origin at the top left: at 640 by 480 the left is 0, the
    // right 640, the bottom 480 and the top 0. These calls go straight to the renderer, so the
    // clear adds no lines to the replay's log.
    re->Set2DWindow(0, 0, w, h, 0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
    const float color[4] = {rgb[0], rgb[1], rgb[2], 1};
    re->SetDrawColor(color);
    re->FillRectBlended(0, 0, static_cast<float>(w), static_cast<float>(h));
    // Drops the clear colour, so that it does not tint what the library draws before setting its
    // own.
    re->SetDrawColor(nullptr);
    frameOpen = true;
}

// Without an open frame it does nothing, so the first BeginFrame and a stop with no frames drawn
// can call it too.
void ReplayRenderer_EndFrame() {
    if (!frameOpen) return;
    re->FinishFrame(nullptr, nullptr);
    frameOpen = false;
}

// False before the first frame, when there is no picture to take. True says that the command was
// run, not that a file was written.
bool ReplayRenderer_Shot(const std::string &name) {
    if (!frameOpen) return false;
    Cmd_RunLine(("screenshot " + name).c_str());
    return true;
}

// Does nothing if the renderer is not running. The open frame must be finished before the
// shutdown, and the packs are closed last because the renderer reads its files through them.
void ReplayRenderer_Stop() {
    if (!re) return;
    ReplayRenderer_EndFrame();
    re->Shutdown(1);
    re = nullptr;
    ClosePacks();
}

}  // namespace uilib_test

// Shader scripts over mutated text, drawn: every name the text defines is registered and drawn
// through the export table the way a client's frames draw it, at several scene times: as a
// polygon in a room with a fog volume (and in the fog), on a quad model and a beam of an entity
// whose shader values (colour, wave bytes, texture shorts, shader time) come from the input, and
// as a 2-D picture; the room's own sky and fog shaders come from the text when it defines them.
// So every stage's colours, alphas, texture coordinates, deforms, fog and sky are evaluated, not
// only parsed. Drop errors are the only way out.
#include "fuzz/renderer_material_fuzz.h"
#include "renderer/tr_scene.h"

#include "core/text/shared_math.h"
#include "tools/fixtures.h"
#include "tools/md3_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fx = tools::fixtures;
namespace mem = test_support::mem_game_dir;

constexpr const char *MAP = "maps/fuzz.bsp";
constexpr const char *QUAD_MODEL = "models/fuzz/quad.md3";
constexpr size_t MAX_NAMES = 12;

// A room whose ceiling is the sky shader, a fog volume in its east half, and a quad model.
void AddFixedFiles() {
    tools::Scene room;
    fx::DeclareTestShaders(room);
    room.AddRoom({0, 0, 0}, {256, 256, 128}, 16, fx::WALL_SHADER, fx::WALL_SHADER, fx::SKY_SHADER);
    room.AddEntity({{"classname", "info_player_start"}, {"origin", "128 128 32"}, {"angle", "0"}});
    room.fogs.push_back({{140, 16, 8}, {240, 240, 112}, fx::FOG_SHADER});
    material_fuzz::files[MAP] = fx::MapBytes(room);

    tools::Md3ModelDesc model;
    model.name = "quad";
    tools::Md3SurfaceDesc surface;
    surface.name = "quad";
    surface.shaders = {"textures/a"};
    surface.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    surface.triangles = {{0, 1, 2}, {0, 2, 3}};
    surface.positions = {{{0, 8, 8}, {0, -8, 8}, {0, -8, -8}, {0, 8, -8}}};
    surface.normals = {{{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}}};
    model.surfaces.push_back(surface);
    material_fuzz::files[QUAD_MODEL] = tools::WriteMd3(model);
}

RendererExports *Start() {
    static RendererExports *re = nullptr;
    if (re)
        return re;
    re = material_fuzz::Start();
    AddFixedFiles();
    ri.FS_FOpenFileRead = mem::OpenRead;
    ri.FS_Read = mem::Read;
    ri.FS_Seek = mem::Seek;
    ri.FS_CloseHandle = mem::Close;
    return re;
}

uint32_t Hash(const uint8_t *data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// A square facing -x at (x, y, z), 24 units wide, with texture coordinates and vertex colours.
std::vector<PolyVertex> Square(float x, float y, float z, uint32_t colour) {
    static const float CORNERS[4][2] = {{12, 12}, {-12, 12}, {-12, -12}, {12, -12}};
    std::vector<PolyVertex> v(4);
    for (int i = 0; i < 4; i++) {
        Vec_Set(v[i].xyz, x, y + CORNERS[i][0], z + CORNERS[i][1]);
        v[i].st[0] = static_cast<float>(i & 1);
        v[i].st[1] = static_cast<float>(i >> 1);
        std::memcpy(v[i].modulate, &colour, 4);
        v[i].modulate[3] = static_cast<uint8_t>(colour >> (8 * i));
    }
    return v;
}

// An entity of the input's shader values drawing `shader` over a model or as a beam.
RefEntity Entity(int reType, int model, int shader, float y, uint32_t h, const uint8_t *data, size_t size) {
    RefEntity e{};
    e.reType = reType;
    e.hModel = model;
    e.customShader = shader;
    Vec_Set(e.origin, 200, y, 48);
    Vec_Set(e.oldorigin, 200, y, 80);
    Axis_SetIdentity(e.axis);
    e.scale = 1;
    e.radius = 4;
    auto byte = [&](size_t i) { return size ? data[(h + i) % size] : static_cast<uint8_t>(h >> (i & 24)); };
    for (int k = 0; k < 4; k++) {
        e.shaderRGBA[k] = byte(k);
        e.entityWave[k] = byte(4 + k);
    }
    e.entityTexS = static_cast<int16_t>(byte(8) | byte(9) << 8);
    e.entityTexT = static_cast<int16_t>(byte(10) | byte(11) << 8);
    e.shaderTexCoord[0] = static_cast<float>(static_cast<int8_t>(byte(12))) / 16;
    e.shaderTexCoord[1] = static_cast<float>(static_cast<int8_t>(byte(13))) / 16;
    e.shaderTime = static_cast<float>(byte(14)) / 8;
    return e;
}

void DrawFrame(RendererExports *re, const std::vector<int> &shaders, int model, int time, uint32_t h,
               const uint8_t *data, size_t size) {
    re->BeginFrame(0);
    re->ResetScene();
    for (size_t i = 0; i < shaders.size(); i++) {
        float y = 40 + 16 * static_cast<float>(i % 12);
        // Outside the fog on odd turns, inside it on even ones.
        std::vector<PolyVertex> square = Square(i & 1 ? 120 : 180, y, 48, h + static_cast<uint32_t>(i));
        re->AddPolygonToScene(shaders[i], 4, square.data(), 0);
        RefEntity onModel = Entity(0, model, shaders[i], y, h + static_cast<uint32_t>(i), data, size);
        re->AddRefEntityToScene(&onModel);
        RefEntity beam = Entity(3 + static_cast<int>(i % 4), 0, shaders[i], y, h ^ static_cast<uint32_t>(i), data, size);
        re->AddRefEntityToScene(&beam);
    }
    RefViewDef view{};
    view.width = 64;
    view.height = 48;
    view.fovX = 90;
    view.fovY = 74;
    Vec_Set(view.viewOrigin, 40, 128, 64);
    Axis_SetIdentity(view.viewAxis);
    view.time = time;
    std::memset(view.areaMask, 0, sizeof(view.areaMask));
    std::snprintf(view.texts[0], sizeof(view.texts[0]), "fuzz %d", time);
    view.skyAlpha = static_cast<float>(h & 0xff) / 255;
    // Every other frame with far-plane fog of a colour from the input.
    if (time & 1) {
        view.farPlaneDistance = 300;
        for (int k = 0; k < 3; k++)
            view.farPlaneColor[k] = static_cast<float>((h >> (8 * k)) & 0xff) / 255;
    }
    re->RenderScene(&view);
    for (size_t i = 0; i < shaders.size(); i++)
        re->DrawPicStretched(static_cast<float>(4 * i), 4, 16, 16, 0, 0, 1, 1, shaders[i]);
    re->FinishFrame(nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RendererExports *re = Start();
    if (size > (1 << 16))
        return 0;
    material_fuzz::files["scripts/fuzz.shader"].assign(data, data + size);
    std::vector<int> shaders;
    int model = 0;
    try {
        R_InitShaderSystem();
        re->StartRegistration(nullptr);
        re->LoadWorldMap(MAP);
        model = re->RegisterModel(QUAD_MODEL);
        std::vector<std::string> names;
        for (ShaderTextEntry *bucket : trShaders.textHash)
            for (ShaderTextEntry *entry = bucket; entry && names.size() < MAX_NAMES; entry = entry->next)
                if (entry->text)
                    names.emplace_back(entry->name);
        for (const std::string &name : names)
            shaders.push_back(re->RegisterShaderMipped(name.c_str()));
        re->FinishRegistration();
    } catch (const renderer_test::RendererError &) {
        return 0;
    }
    const uint32_t h = Hash(data, size);
    // The scene times: the start, a quarter second, past a day, and near the top of the int range.
    for (int time : {0, 251, 100000003, 2147480001}) {
        try {
            DrawFrame(re, shaders, model, time, h, data, size);
        } catch (const renderer_test::RendererError &) {
            // A drop error (a wave without a table, an odd autosprite) ends the frame as it would a
            // level; the next frame starts afresh.
            try {
                re->FinishFrame(nullptr, nullptr);
            } catch (const renderer_test::RendererError &) {
            }
        }
    }
    return 0;
}

// oxil_demo_build: makes the demo game directory from demo/.
//   oxil_demo_build <demo source dir> <output game dir>
// Writes <output>/pak0.pk3 (the map, models, textures and scripts) and <output>/default.cfg.
#include <cstdio>
#include <filesystem>

#include "demo/demo_assets.h"
#include "demo/ui/demo_ui.h"
#include "tools/file_util.h"
#include "tools/map_builder.h"
#include "tools/tool_error.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: oxil_demo_build <demo source dir> <output game dir>\n");
        return 2;
    }
    const std::string source = argv[1], out = argv[2];
    try {
        std::filesystem::create_directories(out);
        std::vector<tools::PakMember> pak;
        const std::string scenePath = source + "/maps/demo1.scene";
        const std::string sceneText = tools::ReadTextFile(scenePath);
        tools::Scene scene = tools::ParseScene(sceneText, scenePath);
        tools::MapStats st;
        pak.push_back({"maps/demo1.bsp", tools::BuildMap(scene, &st), true});
        demo::AddModels(pak);
        demo::AddArt(pak);
        demo::AddFlares(pak);
        demo::AddUi(pak, source + "/ui");
        demo::AddGameUi(pak, source);
        demo::AddSounds(pak);
        demo::WarnOfMissingSounds(pak, scenePath, sceneText);
        // With folder entries: the game's file pickers walk the pack's folders.
        tools::WritePak(out + "/pak0.pk3", pak, true);
        tools::WriteTextFile(out + "/default.cfg", demo::DefaultConfig());
        printf("demo1: %d leaves, %d clusters, %d areas, %d surfaces, %d lightmaps; %zu pack members\n", st.leaves,
               st.clusters, st.areas, st.surfaces, st.lightmaps, pak.size());
    } catch (const tools::ToolError &e) {
        fprintf(stderr, "oxil_demo_build: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        fprintf(stderr, "oxil_demo_build: %s\n", e.what());
        return 1;
    }
    return 0;
}

// oxil_mapc: compiles a scene description into a map file.
//   oxil_mapc <scene file> <map file>
#include <cstdio>

#include "tools/file_util.h"
#include "tools/map_builder.h"
#include "tools/tool_error.h"

// Compiles the scene named by the first argument into the map file named by the second and prints
// its counts, returning 2 for wrong usage and 1 for a ToolError.
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: oxil_mapc <scene file> <map file>\n");
        return 2;
    }
    try {
        tools::Scene scene = tools::ParseScene(tools::ReadTextFile(argv[1]), argv[1]);
        tools::MapStats st;
        // BuildMap finishes before WriteBinaryFile starts, so a scene it refuses leaves no new
        // file.
        tools::WriteBinaryFile(argv[2], tools::BuildMap(scene, &st));
        printf("%s: %d leaves, %d clusters, %d areas, %d surfaces, %d lightmaps, %d models\n", argv[2], st.leaves,
               st.clusters, st.areas, st.surfaces, st.lightmaps, st.models);
    } catch (const tools::ToolError &e) {
        fprintf(stderr, "oxil_mapc: %s\n", e.what());
        return 1;
    }
    return 0;
}

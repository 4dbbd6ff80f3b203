// The server's import table for the module, filled by the server's own filler (its private header
// and the client's cannot meet in one file).
#include "server/sv_local.h"

GameImports FilledGameImports() {
    GameImports imports{};
    SV_FillGameImports(&imports);
    return imports;
}

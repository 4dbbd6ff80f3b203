// "viewspawn <model>": a look at a model in the level, the pick of the game UI's viewspawnlist.
// In a game with cheats (one started with devmap) the model stands as a prop a little in front
// of the player, facing them, and plays its first animation.
#include "modules/game/g_local.h"

#include <cmath>

namespace game {

namespace {

constexpr float SPAWN_DISTANCE = 96.0f;

}  // namespace

void ViewSpawnCommand(int clientNum, Client *client) {
    if (gi.ArgCount() < 2) {
        gi.SendCommandFromGame(clientNum, "print \"usage: viewspawn <model>\n\"");
        return;
    }
    ConsoleVar *cheats = gi.CvarGet("cheats", "0", 0);
    if (!cheats || cheats->integer == 0) {
        gi.SendCommandFromGame(clientNum, "print \"viewspawn needs cheats: start the level with devmap\n\"");
        return;
    }
    const char *model = gi.ArgAt(1);
    float yaw = client->ps.viewangles[1];
    float radians = yaw * 3.14159265f / 180.0f;
    vec3_t origin = {client->ps.origin[0] + std::cos(radians) * SPAWN_DISTANCE,
                     client->ps.origin[1] + std::sin(radians) * SPAWN_DISTANCE, client->ps.origin[2]};
    Entity *ent = SpawnModelProp(model, origin, yaw + 180.0f);
    if (!ent) {
        gi.SendCommandFromGame(clientNum, "print \"viewspawn: no entity is left for %s\n\"", model);
        return;
    }
    gi.Print("viewspawn: %s at %.0f %.0f %.0f\n", model, origin[0], origin[1], origin[2]);
    gi.SendCommandFromGame(clientNum, "print \"Spawned %s\n\"", model);
}

}  // namespace game

// The demo game's assets, made in code with the asset builders: models, textures, scripts.
#pragma once

#include <string>
#include <vector>

#include "tools/pak_writer.h"

namespace demo {

// Adds the skeletal actor (idle and walk) and the vertex-animated banner with its tag.
void AddModels(std::vector<tools::PakMember> &pak);
// Adds the textures and the shader script that the map and the models name.
void AddArt(std::vector<tools::PakMember> &pak);
// Adds the lens-flare script, its element and glare shaders and the corona sprite.
void AddFlares(std::vector<tools::PakMember> &pak);
// Adds the sounds, the sound parameter file and the soundtracks.
void AddSounds(std::vector<tools::PakMember> &pak);
// Warns (on standard error) of every sound a text member of the pack or the scene names that
// the pack does not hold; answers how many.
int WarnOfMissingSounds(const std::vector<tools::PakMember> &pak, const std::string &sceneName,
                        const std::string &sceneText);
// The text of default.cfg.
std::string DefaultConfig();

}  // namespace demo

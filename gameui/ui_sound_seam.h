// What the game UI asks of the sound system: choosing the soundtrack. The default is the real
// sound system; tests put a recorder behind it. The master-volume fade goes through the client's
// one slot for it (clientLinksSeam.StartMasterFade).
#pragma once

struct GameUiSoundSeam {
    void (*SetSoundtrack)(const char *name);
};

extern GameUiSoundSeam gameUiSoundSeam;

// Puts the real sound system back behind the seam (tests).
void GameUiSoundSeam_Reset();

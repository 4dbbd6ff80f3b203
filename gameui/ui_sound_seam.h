// What the game UI asks of the sound system: cancelling the master-volume fade and choosing the
// soundtrack. The default is the real sound system; tests put recorders behind it.
#pragma once

struct GameUiSoundSeam {
    void (*StartMasterFade)(float duration);  // ms; 0 cancels a fade
    void (*SetSoundtrack)(const char *name);
};

extern GameUiSoundSeam gameUiSoundSeam;

// Puts the real sound system back behind the seam (tests).
void GameUiSoundSeam_Reset();

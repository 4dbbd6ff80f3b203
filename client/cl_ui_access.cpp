// The client's state as the game UI reads and sets it: key catchers, clocks, the current
// snapshot's player state, the renderer copy, the "saveshot" flag, the render counts and the
// client-game module's 2-D overlay.
#include "client/cl_local.h"

int CL_KeyCatchers() { return cls.keyCatchers; }
void CL_SetKeyCatchers(int catchers) { cls.keyCatchers = catchers; }
int CL_RealTime() { return cls.realTime; }
int CL_FrameTime() { return cls.frameTime; }
int CL_ServerTime() { return cl.serverTime; }
const PlayerNetState *CL_CurrentPlayerState() { return &cl.snap.ps; }
RendererExports *CL_Renderer() { return cls.rendererRunning ? &cls.re : nullptr; }
GLDriverInfo *CL_DriverInfo() { return &cls.driverInfo; }
bool CL_SavingShot() { return cls.savingShot; }
const int *CL_RenderCounts() { return cls.renderCounts; }
bool CL_CGameLoaded() { return cls.cgameLoaded; }

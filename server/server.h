// The server: level starts and stops, configstrings, the fixed-step frame, the game module and
// the world sectors. The executable installs it into the core's server seam (SV_InstallSeam);
// everything else reaches it through that seam or through the game module's imports.
#pragma once

struct NetAddress;
struct BitMessage;

// Fills the core's server seam with the server's routines.
void SV_InstallSeam();

void SV_InitServer();
void SV_Tick(int msec);
void SV_StopServer(const char *message);
void SV_StartLevel(const char *text, bool loadGame, bool restart);
// A packet that reached a dedicated server while no level runs (the core hands those to the
// client side): out-of-band requests are answered as while a level runs, so that the server stays
// in reach of server browsers and of its remote console; nothing else is read.
void SV_PacketWhileIdle(const NetAddress *from, BitMessage *msg);
bool SV_GameConsoleCommand();

void SV_SetConfigstring(int index, const char *text);
const char *SV_GetConfigstring(int index);
int SV_FindIndex(const char *name, int start, int max, bool create);
int SV_FindIndex_Model(const char *name);
int SV_FindIndex_Sound(const char *name);
int SV_FindIndex_Extra(const char *name);
int SV_FindIndex_Item(const char *name);
void SV_SetConfigstring_Game(int n, const char *text);
void SV_SetUserinfo(int clientNum, const char *text);
void SV_GetUserinfo(int clientNum, char *buffer, int size);

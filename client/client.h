// The client: connection lifecycle and frame, server messages and snapshots, client packets and
// reliable commands, the client-game module and the renderer's screen. The executable installs
// it into the core's client seam and the sound host seam (CL_InstallSeams); the rest of the
// engine reaches it through those seams. Tests drive the entry points below directly.
#pragma once

#include "core/text/shared.h"

struct NetAddress;
struct BitMessage;
struct RendererExports;
struct RendererImports;
struct ClientGameExports;

// Fills clientSeam and soundHost with the client's routines.
void CL_InstallSeams();

void CL_Startup();
void CL_Shutdown();
void CL_RunFrame(int msec);
void CL_HandlePacket(const NetAddress *from, BitMessage *message);
void CL_CloseConnection();
void CL_DropToMenu();
void CL_ReleaseLevel();
void CL_ClearClientState();
void CL_StartSubsystems();
void CL_BeginMapLoad(int keepConnection);
void CL_PassCommandToServer();

void CL_ParseServerMessage(BitMessage *msg);
void CL_SetCGameTime();
const char *CL_ConfigString(int index);
void CL_QueueReliableCommand(const char *text);
void CL_SendClientPacket();

void SCR_UpdateScreen();
void SCR_DrawScreenField();
void SCR_DrawFrame(int stereoFrame);
void SCR_AddGraphValue(float value, int color);
void SCR_DrawGraph();
void CL_RefreshLoadingScreen();
void CL_DrawCGameFrame(int stereoFrame);
int CL_ApplyVideoMode(int mode);

// Where the client finds the renderer and the module; tests point these at recorders.
using RendererEntry = RendererExports *(*)(int version, const RendererImports *imports);
using CGameLoader = ClientGameExports *(*)();
using CGameUnloader = void (*)();
extern RendererEntry clRendererEntry;
extern CGameLoader clCGameLoader;
extern CGameUnloader clCGameUnloader;

// Connection state as a number (the values of ConnectionState).
int CL_State();

// True while a demo file plays back (no packets go out; a key press may end it).
bool CL_PlayingDemo();

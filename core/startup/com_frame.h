// The frame loop: the frame-rate cap, fixed and scaled frame time with its clamps, and the
// per-frame statistics of com_speeds, fps and com_showtrace.
//
// Console variables created here, in this order: com_maxfps, deathmatch, paused, fps, logfile,
// timescale, fixedtime, com_showtrace, com_dropsim, viewlog, com_speeds, timedemo, dedicated,
// sv_running, cl_running, com_buildScript, com_introplayed.
#pragma once

struct ConsoleVar;

extern int comFrameTime;       // system-timer time of the current frame
extern int comLastFrameTime;   // starts at the largest int, so the first frame measures 0
extern int comFrameMsec;       // unscaled length of the last frame
extern int comFrameNumber;
extern float comFpsValue;      // 16 / sum of the last 16 frame durations; 0 until positive

// Written by the server, the collision model and the renderer; printed by the frame.
extern int comTimeGameMsec;
extern int comTraceCount;
extern int comBrushTraceCount;
extern int comPatchTraceCount;
extern int comPointContentsCount;

extern ConsoleVar *com_developer;
extern ConsoleVar *com_maxfps;
extern ConsoleVar *com_fps;
extern ConsoleVar *com_timescale;
extern ConsoleVar *com_fixedtime;
extern ConsoleVar *com_showtrace;
extern ConsoleVar *com_dropsim;
extern ConsoleVar *com_viewlog;
extern ConsoleVar *com_speeds;
extern ConsoleVar *com_timedemo;
extern ConsoleVar *com_dedicated;
extern ConsoleVar *com_svRunning;
extern ConsoleVar *com_clRunning;

constexpr int FPS_RING = 16;
constexpr int FRAME_CAP_LISTEN = 200;    // ms, while a server runs beside the client
constexpr int FRAME_CAP = 5000;          // ms otherwise
constexpr int HITCH_WARNING_MSEC = 500;  // a dedicated server warns above this

// Creates the frame's console variables in the order above.
void Com_CreateFrameCvars();
// The console level viewlog asks for, limited to 0..2: the console treats any other level as a
// fatal error, and a typing slip in a variable must not end the program.
int Com_ViewlogLevel();
// The shortest frame in ms: 1000 / com_maxfps when capped, else 1.
int Com_MinimumFrameMsec();
// Frame time after fixedtime, timescale and the clamps.
int Com_AdjustFrameMsec(int msec);
// One frame; returns normally, also when a drop or disconnect error cut it short.
void Com_RunFrame();
// Adds one sample of the fps ring at the given clock time (ms) and recomputes comFpsValue.
void Com_SampleFrameRate(int clockMsec);

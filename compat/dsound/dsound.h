// A stand-in for the DirectSound calls the software mixer uses: the library load and its one
// entry point, a device with its cooperative level, and one looping secondary buffer that a
// device plays. Implemented on SDL2 audio: a 65536-byte ring whose play cursor the SDL callback
// advances as it copies the ring out.
//
// Implemented: DirectSoundCreate (with a test-injected "already allocated" error), the
// cooperative level, one secondary buffer of any size with a PCM format, Play (looping), Stop,
// GetStatus, GetCurrentPosition, Lock/Unlock of the whole buffer (with injected lost-buffer and
// other errors), Restore, GetCaps, Release.
// Missing: primary buffers, 3-D buffers, notification positions, partial locks at an offset
// other than 0, the write cursor's safety gap (the write cursor equals the play cursor).
// Manual-clock mode (tests, dsound_testing.h): no device is opened; DS_AdvancePlayCursor moves
// the play cursor and DS_BufferBytes shows what was painted.
#pragma once

#include <cstdint>

constexpr int DS_OK = 0;
constexpr int DSERR_ALLOCATED = static_cast<int>(0x8878000A);
constexpr int DSERR_INVALIDPARAM = static_cast<int>(0x80070057);
constexpr int DSERR_INVALIDCALL = static_cast<int>(0x88780032);
constexpr int DSERR_PRIOLEVELNEEDED = static_cast<int>(0x88780046);
constexpr int DSERR_BUFFERLOST = static_cast<int>(0x88780096);
constexpr int DSERR_GENERIC = static_cast<int>(0x80004005);

constexpr int DSSCL_NORMAL = 1;
constexpr int DSBCAPS_LOCHARDWARE = 0x4;
constexpr int DSBCAPS_LOCSOFTWARE = 0x8;
constexpr int DSBCAPS_GETCURRENTPOSITION2 = 0x20;
constexpr int DSBPLAY_LOOPING = 1;
constexpr int DSBSTATUS_PLAYING = 1;
constexpr int DSBSTATUS_BUFFERLOST = 2;

struct DsWaveFormat {
    int formatTag;
    int channels;
    int samplesPerSec;
    int avgBytesPerSec;
    int blockAlign;
    int bitsPerSample;
};

struct DsBufferDesc {
    int flags;
    int bufferBytes;
    const DsWaveFormat *format;
};

class DsBuffer {
public:
    virtual int Play(int reserved1, int priority, int flags) = 0;
    virtual int Stop() = 0;
    virtual int GetStatus(int *status) = 0;
    virtual int GetCurrentPosition(int *playCursor, int *writeCursor) = 0;
    virtual int Lock(int offset, int bytes, void **ptr1, int *bytes1, void **ptr2, int *bytes2,
                     int flags) = 0;
    virtual int Unlock(void *ptr1, int bytes1, void *ptr2, int bytes2) = 0;
    virtual int GetCaps(int *bufferBytes) = 0;
    virtual int Restore() = 0;
    virtual int Release() = 0;

protected:
    ~DsBuffer() = default;
};

class DsDevice {
public:
    virtual int SetCooperativeLevel(void *window, int level) = 0;
    virtual int CreateSoundBuffer(const DsBufferDesc *desc, DsBuffer **out, void *outer) = 0;
    virtual int Release() = 0;

protected:
    ~DsDevice() = default;
};

using DirectSoundCreateProc = int (*)(void *guid, DsDevice **out, void *outer);

// "dsound.dll" (any path ending in it) gives the stand-in's handle; anything else null.
void *DS_LoadLibrary(const char *name);
void *DS_GetProcAddress(void *library, const char *name);
void DS_FreeLibrary(void *library);

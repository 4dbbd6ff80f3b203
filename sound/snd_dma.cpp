// The software mixer's output: DirectSound opened through its library, one looping secondary
// buffer of 65536 bytes, the play position and the locked buffer the paint loops write into,
// and the mixer's driver start and shut-down.
#include "sound/snd_mix_local.h"

#include "compat/dsound/dsound.h"
#include "core/console/common.h"
#include "sound/snd_host.h"
#include "sound/snd_public.h"

#include <unistd.h>

#include <cstring>

// Plays the mixer's samples through a looping DirectSound buffer: the format and the paint pointer
// are published in dma, while the DirectSound objects stay private in ds. S_MixDriverInit has to
// succeed first. After that, SNDDMA_Position tells how far playback has come, and samples are
// written between SNDDMA_BeginPainting and SNDDMA_EndPainting. dma.buffer is non-null only between
// those two calls. Shutting down resets both structures, so the next start begins from empty
// state.
dma_t dma;

namespace {

constexpr int SECONDARY_BUFFER_SIZE = 65536;
constexpr int CREATE_RETRY_MS = 3000;

struct DirectSoundState {
    void *library = nullptr;
    DirectSoundCreateProc create = nullptr;
    DsDevice *device = nullptr;
    DsBuffer *buffer = nullptr;
    int bufferSize = 0;
    // Bytes in the region that Lock returned, kept because Unlock needs the same size.
    int lockedSize = 0;
    // Turns a byte offset into a sample index: 16 bits give 16 / 8 - 1 = 1, 8 bits would give 0.
    int sampleShift = 0;
    bool initialised = false;
} ds;

}  // namespace

const char *SNDDMA_ErrorName(int error) {
    switch (error) {
    case DSERR_INVALIDPARAM: return "DSERR_INVALIDPARAM";
    case DSERR_INVALIDCALL: return "DSERR_INVALIDCALLS";
    case DSERR_PRIOLEVELNEEDED: return "DSERR_PRIOLEVELNEEDED";
    case DSERR_BUFFERLOST: return "DSERR_BUFFERLOST";
    default: return "unknown";
    }
}

// Also the clean-up for a half-finished open, so the device and the buffer are each tested before
// use. Once ds is reset, a second call finds null pointers and releases nothing twice.
void SNDDMA_Shutdown() {
    Com_DevPrint("Shutting down sound system\n");
    if (ds.device) {
        Com_Print("Destroying DS buffers\n");
        Com_Print("...setting NORMAL coop level\n");
        ds.device->SetCooperativeLevel(soundHostSeam.GameWindow(), DSSCL_NORMAL);
        if (ds.buffer) {
            Com_Print("...stopping and releasing sound buffer\n");
            ds.buffer->Stop();
            ds.buffer->Release();
        }
        Com_Print("...releasing DS object\n");
        ds.device->Release();
    }
    // The library goes last because the buffer and device objects run code that lives in it.
    if (ds.library) {
        Com_Print("...freeing DSOUND.DLL\n");
        DS_FreeLibrary(ds.library);
    }
    ds = DirectSoundState{};
    dma = dma_t{};
}

// Returns 1 with the buffer already playing, or 0. Failures after the device exists go through
// SNDDMA_Shutdown, so no device or buffer is left behind.
int SNDDMA_OpenDirectSound() {
    Com_Print("Initializing DirectSound\n");
    if (!ds.library) {
        Com_DevPrint("...loading dsound.dll: ");
        ds.library = DS_LoadLibrary("dsound.dll");
        if (!ds.library) {
            Com_Print("failed\n");
            return 0;
        }
        Com_DevPrint("ok\n");
        ds.create = reinterpret_cast<DirectSoundCreateProc>(
            DS_GetProcAddress(ds.library, "DirectSoundCreate"));
        if (!ds.create) {
            Com_Print("*** couldn't get DS proc addr ***\n");
            return 0;
        }
    }
    Com_DevPrint("...creating DS object: ");
    int result;
    // Only DSERR_ALLOCATED is worth a second try, as another program may let go of the device. The
    // first refusal sleeps 3000 ms, blocking the caller, and the second gives up.
    for (int attempt = 0;; attempt++) {
        result = ds.create(nullptr, &ds.device, nullptr);
        if (result == DS_OK)
            break;
        if (result != DSERR_ALLOCATED) {
            Com_Print("failed\n");
            return 0;
        }
        if (attempt == 1) {
            Com_Print("failed, hardware already in use\n");
            return 0;
        }
        Com_DevPrint("retrying...\n");
        usleep(CREATE_RETRY_MS * 1000);
    }
    Com_DevPrint("ok\n");

    Com_DevPrint("...setting DSSCL_NORMAL coop level: ");
    if (ds.device->SetCooperativeLevel(soundHostSeam.GameWindow(), DSSCL_NORMAL) != DS_OK) {
        Com_Print("failed\n");
        SNDDMA_Shutdown();
        return 0;
    }
    Com_DevPrint("ok\n");

    DsWaveFormat format{};
    format.formatTag = 1;
    format.channels = 2;
    format.bitsPerSample = 16;
    // Any s_khz value other than 44 or 22 selects 11025. The variable has to be registered before
    // the driver starts.
    format.samplesPerSec = s_khz->integer == 44 ? 44100 : s_khz->integer == 22 ? 22050 : 11025;
    // Two channels of 2 bytes make a 4-byte frame, so 22050 Hz needs 88200 bytes a second and the
    // 65536-byte buffer holds about 0.74 s.
    format.blockAlign = 4;
    format.avgBytesPerSec = 4 * format.samplesPerSec;

    DsBufferDesc desc{};
    desc.flags = DSBCAPS_LOCHARDWARE | DSBCAPS_GETCURRENTPOSITION2;
    desc.bufferBytes = SECONDARY_BUFFER_SIZE;
    desc.format = &format;
    // A buffer in hardware memory is tried first; if the device refuses, the same description is
    // retried in software memory, and only that second refusal is fatal.
    if (ds.device->CreateSoundBuffer(&desc, &ds.buffer, nullptr) == DS_OK) {
        Com_Print("locked hardware.  ok\n");
    } else {
        desc.flags = DSBCAPS_LOCSOFTWARE | DSBCAPS_GETCURRENTPOSITION2;
        if (ds.device->CreateSoundBuffer(&desc, &ds.buffer, nullptr) != DS_OK) {
            Com_Print("failed\n");
            SNDDMA_Shutdown();
            return 0;
        }
        Com_DevPrint("forced to software.  ok\n");
    }
    if (ds.buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) {
        Com_Print("*** Looped sound play failed ***\n");
        SNDDMA_Shutdown();
        return 0;
    }
    int bytes = 0;
    // The size is read back from the buffer instead of assumed, since the sample count and the
    // later Lock depend on it.
    if (ds.buffer->GetCaps(&bytes) != DS_OK) {
        Com_Print("*** GetCaps failed ***\n");
        SNDDMA_Shutdown();
        return 0;
    }
    dma.channels = format.channels;
    dma.sampleBits = format.bitsPerSample;
    dma.speed = format.samplesPerSec;
    ds.bufferSize = bytes;
    dma.submissionChunk = 1;
    dma.buffer = nullptr;
    // Counts single-channel samples, not stereo pairs: 65536 bytes / 2 = 32768.
    dma.samples = bytes / (dma.sampleBits / 8);
    ds.sampleShift = dma.sampleBits / 8 - 1;
    return 1;
}

// The play position as a single-channel sample index, 0 while the driver is not up. Byte offset
// 1000 becomes sample 500, which is stereo pair 250.
int SNDDMA_Position() {
    if (!ds.initialised || !ds.buffer)
        return 0;
    int play = 0, write = 0;
    ds.buffer->GetCurrentPosition(&play, &write);
    // The mask wraps like a modulo only while dma.samples is a power of two, as 32768 is; a buffer
    // size that breaks this would give wrong positions.
    return (play >> ds.sampleShift) & (dma.samples - 1);
}

// Locks the whole buffer for writing. On failure dma.buffer stays null, so callers must test it
// before they paint.
void SNDDMA_BeginPainting() {
    if (!ds.buffer)
        return;
    int status = 0;
    if (ds.buffer->GetStatus(&status) != DS_OK)
        Com_Print("Couldn't get sound buffer status\n");
    if (status & DSBSTATUS_BUFFERLOST)
        ds.buffer->Restore();
    // A buffer that was lost or stopped is set looping again, otherwise the play position would
    // stand still.
    if (!(status & DSBSTATUS_PLAYING))
        ds.buffer->Play(0, 0, DSBPLAY_LOOPING);

    // Locking from offset 0 for the full size cannot wrap, so the first region covers everything
    // and the second is ignored.
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    for (int tries = 0;; tries++) {
        int result = ds.buffer->Lock(0, ds.bufferSize, &p1, &n1, &p2, &n2, 0);
        if (result == DS_OK)
            break;
        // Only a lost buffer is retried, after a restore, for three attempts in all. Any other
        // error shuts the sound system down.
        if (result != DSERR_BUFFERLOST) {
            Com_Print("SNDDMA_BeginPainting: Lock failed with error '%s'\n", SNDDMA_ErrorName(result));
            S_ShutdownSound(1);
            return;
        }
        ds.buffer->Restore();
        if (tries == 2)
            return;
    }
    ds.lockedSize = n1;
    dma.buffer = static_cast<unsigned char *>(p1);
}

// Does nothing when the lock failed. Clearing the pointer afterwards keeps later code from writing
// into memory that is no longer locked.
void SNDDMA_EndPainting() {
    if (!ds.buffer || !dma.buffer)
        return;
    ds.buffer->Unlock(dma.buffer, ds.lockedSize, nullptr, 0);
    dma.buffer = nullptr;
}

// The mixer's back end is installed and the clock reset before the device opens. The initialised
// flag is set last, so SNDDMA_Position reports 0 until the open has succeeded.
int S_MixDriverInit() {
    S_InstallMixerBackend();
    dma = dma_t{};
    ds.initialised = false;
    S_MixResetClock();
    if (!SNDDMA_OpenDirectSound())
        return 0;
    ds.initialised = true;
    Com_DevPrint("Completed successfully\n");
    return 1;
}

void S_MixDriverShutdown() { SNDDMA_Shutdown(); }

void S_MixPrintInfo() {
    // Channels minus one reads as a yes/no flag: 1 for stereo, 0 for mono.
    Com_Print("%5d stereo\n", dma.channels - 1);
    Com_Print("%5d samples\n", dma.samples);
    Com_Print("%5d samplebits\n", dma.sampleBits);
    Com_Print("%5d submission_chunk\n", dma.submissionChunk);
    Com_Print("%5d speed\n", dma.speed);
    // Shows 0x0 outside a paint pass, because the pointer is set only while the buffer is locked.
    Com_Print("0x%x dma buffer\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(dma.buffer)));
}

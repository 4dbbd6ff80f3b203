// The sound-library stand-in's state: the output, providers, 3-D and 2-D samples and listeners,
// kept in one struct guarded by one mutex that the device callback also takes.
#pragma once

#include "compat/mss/mss.h"
#include "compat/mss/mss_stream.h"

#include <memory>

#include <mutex>
#include <string>
#include <vector>

struct Mss3DObject {
    bool listener = false;
    MssProvider provider = 0;
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float face[3] = {0, 0, -1};
    float up[3] = {0, 1, 0};
    // sample
    const unsigned char *pcm = nullptr;  // the wav image's sample bytes, owned by the engine
    int bytes = 0;
    int width = 2;
    int rate = 22050;
    double cursor = 0;  // in source samples
    int status = MSS_STATUS_FREE;
    int volume = 127;
    int loopCount = 1;
    int loopStart = 0;   // bytes
    int loopEnd = -1;    // bytes, -1 the end
    float minDist = 1;
    float maxDist = 64;
    float obstruction = 0;
    float effectsLevel = 0;
    float effectVolume = 0;
};

struct MssSample {
    std::unique_ptr<MssMp3Stream> stream;  // decoded as it plays
    int channels = 0;
    int rate = 0;
    double cursor = 0;  // in frames
    int status = MSS_STATUS_FREE;
    int volume = 127;
    int pan = 64;
    int loopCount = 1;
    int loopStart = 0;  // bytes
    int loopEnd = -1;
    bool ready = false;
};

struct MssDriver {
    MssWaveFormat format{};
    unsigned device = 0;  // SDL audio device id, 0 without output
    bool waveOut = false;
    double renderSeconds = 0;
    double renderedSeconds = 0;
};

struct MssProviderRecord {
    MssProvider id;
    const char *name;
    bool open = false;
    int speakerType = 0;
    int roomType = 0;
    int maxSamples = 32;
    float eaxEffectVolume = 1.0f;
};

struct MssState {
    std::recursive_mutex lock;
    unsigned switches = 0;
    bool started = false;
    int preferences[64] = {};
    std::string lastError = "no error";
    MssDriver *driver = nullptr;
    std::vector<MssProviderRecord> providers;
    std::vector<Mss3DObject *> objects;
    std::vector<MssSample *> samples;
    std::vector<float> mix;  // stereo scratch
};

MssState &Mss();

// Closes an SDL output device (and gives back the audio subsystem) without waiting for SDL's
// audio thread; Mss_FinishDeviceClose joins a close under way, before a device is opened and at
// the library's shutdown.
void Mss_CloseDevice(unsigned device);
void Mss_FinishDeviceClose();

// Mixes frames into the driver's format; the caller holds the lock.
void Mss_RenderLocked(void *out, int frames);

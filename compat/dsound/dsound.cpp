// The DirectSound stand-in: a device, one looping ring buffer and the SDL2 callback that plays it.
#include "compat/dsound/dsound.h"
#include "compat/dsound/dsound_testing.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Plays a caller-filled ring of samples through SDL and gives tests control over failures and the
// clock. DS_LoadLibrary and DS_GetProcAddress lead to CreateDevice, whose Device makes
// RingBuffers; the first Play opens the audio device, and Callback then copies the ring out and
// moves the cursor. One process-wide DsState holds the mutex, the failure switches and the call
// log. Lock keeps that mutex until Unlock, so the two must be paired on one thread.
struct DsState {
    std::mutex lock;           // ring and cursor, shared with the SDL callback
    // DS_FAIL_ bits, tested at the calls they are meant to break.
    unsigned failures = 0;
    // While set, Play opens no audio device, so the cursor of a fresh buffer moves only through
    // DS_AdvancePlayCursor.
    bool manualClock = false;
    bool busyReported = false;
    std::string calls;
    int libraryLoads = 0;
};
// Never destroyed: the device callback may still run while the program's statics go away.
DsState &State() {
    static DsState *state = new DsState;
    return *state;
}
// One call per line, in call order. Most entries are written before the call's checks, so failed
// calls are logged too.
void Log(const char *call) { State().calls += call, State().calls += '\n'; }

// Only its address matters: it is the non-null handle that DS_GetProcAddress recognises.
char libraryHandle;

// Created by Device and destroyed by its own Release. There is no reference count, so one Release
// ends it.
class RingBuffer final : public DsBuffer {
public:
    RingBuffer(int bytes, const DsWaveFormat &format) : ring_(bytes, 0), format_(format) {}

    int Play(int, int, int) override {
        Log("Play");
        std::lock_guard<std::mutex> guard(State().lock);
        playing_ = true;
        // The device is opened once and kept for later calls. If opening fails, Play still returns
        // DS_OK, and the cursor then stands still.
        if (!State().manualClock && !device_)
            OpenDevice();
        if (device_)
            SDL_PauseAudioDevice(device_, 0);
        return DS_OK;
    }
    int Stop() override {
        Log("Stop");
        std::lock_guard<std::mutex> guard(State().lock);
        // The audio device keeps running; the callback writes silence and leaves the cursor alone,
        // so a later Play resumes from the same place.
        playing_ = false;
        return DS_OK;
    }
    int GetStatus(int *status) override {
        std::lock_guard<std::mutex> guard(State().lock);
        *status = playing_ ? DSBSTATUS_PLAYING : 0;
        return DS_OK;
    }
    // Both positions are the same cursor, with no lead of write over play. Either pointer may be
    // null.
    int GetCurrentPosition(int *play, int *write) override {
        std::lock_guard<std::mutex> guard(State().lock);
        if (play)
            *play = cursor_;
        if (write)
            *write = cursor_;
        return DS_OK;
    }
    // Only a region from offset 0 is granted, so it never wraps and the second part is always
    // empty. The failure returns come before the mutex is taken, so Unlock must follow only a
    // successful Lock.
    int Lock(int offset, int bytes, void **p1, int *n1, void **p2, int *n2, int) override {
        Log("Lock");
        if (State().failures & DS_FAIL_LOCK_LOST)
            return DSERR_BUFFERLOST;
        if (State().failures & DS_FAIL_LOCK)
            return DSERR_INVALIDCALL;
        if (offset != 0 || bytes > static_cast<int>(ring_.size()))
            return DSERR_INVALIDPARAM;
        // The callback copies out under the same lock; it is held until Unlock.
        State().lock.lock();
        *p1 = ring_.data();
        *n1 = bytes;
        if (p2)
            *p2 = nullptr;
        if (n2)
            *n2 = 0;
        return DS_OK;
    }
    // Until this runs, Play, Stop, GetStatus and GetCurrentPosition would block on the calling
    // thread, as they take the same non-recursive mutex.
    int Unlock(void *, int, void *, int) override {
        Log("Unlock");
        State().lock.unlock();
        return DS_OK;
    }
    int GetCaps(int *bytes) override {
        *bytes = static_cast<int>(ring_.size());
        return DS_OK;
    }
    int Restore() override {
        Log("Restore");
        return DS_OK;
    }
    int Release() override {
        Log("ReleaseBuffer");
        // Closing the device first ends the callback, which reads this object, before the object
        // is deleted.
        if (device_)
            SDL_CloseAudioDevice(device_);
        if (openedAudio_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (current == this)
            current = nullptr;
        delete this;
        return 0;
    }

    // Manual clock: moves the play cursor.
    void Advance(int bytes) {
        std::lock_guard<std::mutex> guard(State().lock);
        // Wraps at the ring's end: in a ring of 1000 bytes, cursor 900 advanced by 200 becomes
        // 100.
        cursor_ = static_cast<int>((cursor_ + static_cast<long>(bytes)) % static_cast<long>(ring_.size()));
    }
    const std::vector<unsigned char> &Bytes() const { return ring_; }

    // The buffer created last, which the test functions act on. Release clears it only if it still
    // points to the buffer being released.
    static inline RingBuffer *current = nullptr;

private:
    void OpenDevice() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return;
        // Recorded so that Release undoes this SDL_InitSubSystem call, and only when it succeeded.
        openedAudio_ = true;
        SDL_AudioSpec want{};
        want.freq = format_.samplesPerSec;
        want.format = format_.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format_.channels);
        want.samples = 512;
        want.callback = Callback;
        want.userdata = this;
        // No format changes are allowed, so SDL converts for the hardware itself and the callback
        // can copy ring bytes unchanged.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    }
    static void Callback(void *user, Uint8 *stream, int len) {
        auto *self = static_cast<RingBuffer *>(user);
        std::lock_guard<std::mutex> guard(State().lock);
        int size = static_cast<int>(self->ring_.size());
        for (int i = 0; i < len; i++) {
            if (self->playing_) {
                stream[i] = self->ring_[self->cursor_];
                // The ring is never empty, because CreateSoundBuffer refuses sizes of 0 or less,
                // so the modulo is defined.
                self->cursor_ = (self->cursor_ + 1) % size;
            } else {
                // Unsigned 8-bit samples are silent at their midpoint, 128; signed 16-bit samples
                // at 0.
                stream[i] = self->format_.bitsPerSample == 8 ? 128 : 0;
            }
        }
    }

    std::vector<unsigned char> ring_;
    DsWaveFormat format_;
    int cursor_ = 0;
    bool playing_ = false;
    SDL_AudioDeviceID device_ = 0;
    bool openedAudio_ = false;
};

class Device final : public DsDevice {
public:
    int SetCooperativeLevel(void *, int level) override {
        Log(level == DSSCL_NORMAL ? "SetCooperativeLevel normal" : "SetCooperativeLevel");
        return DS_OK;
    }
    int CreateSoundBuffer(const DsBufferDesc *desc, DsBuffer **out, void *) override {
        Log((desc->flags & DSBCAPS_LOCHARDWARE) ? "CreateSoundBuffer hardware"
                                                : "CreateSoundBuffer software");
        // Only hardware requests fail here, so a caller can be tested falling back to a software
        // buffer.
        if ((desc->flags & DSBCAPS_LOCHARDWARE) && (State().failures & DS_FAIL_HARDWARE))
            return DSERR_INVALIDCALL;
        if (!desc->format || desc->bufferBytes <= 0 || desc->format->formatTag != 1)
            return DSERR_INVALIDPARAM;
        // The format is copied into the buffer, so the caller's description need not outlive this
        // call.
        auto *buffer = new RingBuffer(desc->bufferBytes, *desc->format);
        RingBuffer::current = buffer;
        *out = buffer;
        return DS_OK;
    }
    int Release() override {
        Log("ReleaseDevice");
        // Buffers are not owned by the device and need their own Release.
        delete this;
        return 0;
    }
};

int CreateDevice(void *, DsDevice **out, void *) {
    Log("DirectSoundCreate");
    DsState &s = State();
    if (s.failures & DS_FAIL_CREATE_BUSY)
        return DSERR_ALLOCATED;
    // Fails the first attempt only, which lets a retry succeed. DS_SetTestFailures arms it again.
    if ((s.failures & DS_FAIL_CREATE_BUSY_ONCE) && !s.busyReported) {
        s.busyReported = true;
        return DSERR_ALLOCATED;
    }
    *out = new Device;
    return DS_OK;
}

}  // namespace

void *DS_LoadLibrary(const char *name) {
    if (State().failures & DS_FAIL_LOAD)
        return nullptr;
    size_t n = strlen(name);
    // Compares the last ten characters without regard to case, so a path before the name is
    // accepted. The length check keeps the pointer from starting before the string.
    if (n < 10 || strcasecmp(name + n - 10, "dsound.dll") != 0)
        return nullptr;
    State().libraryLoads++;
    return &libraryHandle;
}

void *DS_GetProcAddress(void *library, const char *name) {
    if (library != &libraryHandle || strcmp(name, "DirectSoundCreate") != 0)
        return nullptr;
    // The caller must cast this back to CreateDevice's exact signature before calling it.
    return reinterpret_cast<void *>(&CreateDevice);
}

void DS_FreeLibrary(void *) { Log("FreeLibrary"); }

void DS_SetTestFailures(unsigned failures) {
    State().failures = failures;
    State().busyReported = false;
}
void DS_SetManualClock(bool manual) { State().manualClock = manual; }
void DS_AdvancePlayCursor(int bytes) {
    if (RingBuffer::current)
        RingBuffer::current->Advance(bytes);
}
// The pointer leads straight into the ring, not to a copy, and is valid until that buffer is
// released. Without a buffer the result is null and the size 0.
const unsigned char *DS_BufferBytes(int *size) {
    if (!RingBuffer::current) {
        *size = 0;
        return nullptr;
    }
    *size = static_cast<int>(RingBuffer::current->Bytes().size());
    return RingBuffer::current->Bytes().data();
}
// The text belongs to the log itself, so the pointer may become invalid at the next logged call or
// clear.
const char *DS_CallLog() { return State().calls.c_str(); }
void DS_ClearCallLog() { State().calls.clear(); }

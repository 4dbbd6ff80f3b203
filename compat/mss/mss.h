// A stand-in for the sound library the Miles back end drives: the operations it calls, with the
// library's names, on a pull mixer of its own and SDL2 audio output; mp3 through mpg123.
//
// Implemented:
//   - Driver: start-up and shut-down, preferences (stored), a digital output opened at the
//     requested PCM format on SDL2 audio (its callback pulls the mixer under one mutex and never
//     calls the engine), a device description ("SDL <driver>"), a CPU figure.
//   - 3-D providers: "Miles Fast 2D Positional Audio" (kind software); a test switch adds
//     "Dolby Surround", "Creative Labs EAX (TM)", "Creative Labs EAX 2" and
//     "Aureal A3D Interactive". Attributes "Maximum supported samples" (32; 24 under a test
//     switch) and "EAX effect volume"; speaker and room types are stored.
//   - 3-D samples from whole mono PCM wav images (8 or 16 bits, any rate, resampled linearly):
//     volume, offset and loop block in bytes of the sound's own data, loop count (0 endless),
//     start, stop (keeps the position), resume, end, status (4 while playing).
//     The 3-D law: gain 1 within the minimum distance, minimum / d up to the maximum distance,
//     0 beyond it; pan from the listener's side vector (face x up), constant power; an
//     obstruction o scales the gain by 1 - o. Velocities and sample orientations are stored and
//     ignored (no Doppler).
//   - 2-D samples from whole mp3 files in memory, read where they lie (the caller keeps the file
//     while the sample may play) and decoded as they play, on the mixer's side, into a window
//     of at most 16384 frames (about 0.4 s); set-up reads the headers alone. The encoder's delay and padding are left
//     out when the file names them. Volume, pan (64 centre,
//     0 left), loop count and block, positions in bytes of decoded 16-bit PCM, positions in ms,
//     playback rate, granularity (bytes per decoded sample frame), start, stop, resume (also
//     starts a sample that was only set up), end, status (4 while playing).
//   - Seven operations the engine resolves but never calls answer 0.
// Missing:
//   - Reverb: room type, effects level and "Effect volume" are stored; nothing is added to the mix.
//   - Speaker types other than two speakers mix as two speakers.
//   - Low-pass filtering of obstructed sounds.
// Tests (mss_testing.h): a switch keeps the output closed so MSS_Render pulls the mixer directly;
// others fail the library load or the Wave Out open, add the providers or report an "Emulated"
// device.
#pragma once

#include <cstdint>

struct MssDriver;
struct MssSample;     // 2-D sample
struct Mss3DObject;   // 3-D sample or listener
using MssProvider = intptr_t;
using MssEnumCursor = intptr_t;

struct MssWaveFormat {
    int formatTag;
    int channels;
    int samplesPerSec;
    int avgBytesPerSec;
    int blockAlign;
    int bitsPerSample;
};

constexpr int MSS_STATUS_FREE = 1;
constexpr int MSS_STATUS_DONE = 2;
constexpr int MSS_STATUS_PLAYING = 4;
constexpr int MSS_STATUS_STOPPED = 8;

extern "C" {
// [SECTION] driver
int AIL_startup();
void AIL_shutdown();
const char *AIL_last_error();
int AIL_set_preference(unsigned number, int value);
int AIL_waveOutOpen(MssDriver **driver, void *waveOut, int deviceId, const MssWaveFormat *format);
void AIL_waveOutClose(MssDriver *driver);
int AIL_digital_configuration(MssDriver *driver, int *rate, int *format, char *description);
int AIL_digital_CPU_percent(MssDriver *driver);
// [SECTION] 3-D providers
int AIL_enumerate_3D_providers(MssEnumCursor *cursor, MssProvider *provider, char **name);
int AIL_open_3D_provider(MssProvider provider);
void AIL_close_3D_provider(MssProvider provider);
void AIL_3D_provider_attribute(MssProvider provider, const char *name, void *value);
void AIL_set_3D_provider_preference(MssProvider provider, const char *name, const void *value);
void AIL_set_3D_speaker_type(MssProvider provider, int speakerType);
void AIL_set_3D_room_type(MssProvider provider, int roomType);
Mss3DObject *AIL_open_3D_listener(MssProvider provider);
void AIL_close_3D_listener(Mss3DObject *listener);
// [SECTION] 3-D samples
Mss3DObject *AIL_allocate_3D_sample_handle(MssProvider provider);
void AIL_release_3D_sample_handle(Mss3DObject *sample);
int AIL_set_3D_sample_file(Mss3DObject *sample, const void *image, int bytes);
void AIL_set_3D_sample_distances(Mss3DObject *sample, float maxDist, float minDist);
void AIL_set_3D_position(Mss3DObject *object, float x, float y, float z);
void AIL_set_3D_velocity_vector(Mss3DObject *object, float x, float y, float z);
void AIL_3D_position(Mss3DObject *object, float *x, float *y, float *z);
void AIL_set_3D_orientation(Mss3DObject *object, float fx, float fy, float fz, float ux, float uy,
                            float uz);
void AIL_set_3D_sample_volume(Mss3DObject *sample, int volume);
void AIL_set_3D_sample_offset(Mss3DObject *sample, unsigned offset);
void AIL_set_3D_sample_loop_count(Mss3DObject *sample, int count);
void AIL_set_3D_sample_loop_block(Mss3DObject *sample, int start, int end);
void AIL_set_3D_sample_obstruction(Mss3DObject *sample, float obstruction);
void AIL_set_3D_sample_effects_level(Mss3DObject *sample, float level);
void AIL_set_3D_sample_preference(Mss3DObject *sample, const char *name, const void *value);
void AIL_start_3D_sample(Mss3DObject *sample);
void AIL_stop_3D_sample(Mss3DObject *sample);
void AIL_resume_3D_sample(Mss3DObject *sample);
void AIL_end_3D_sample(Mss3DObject *sample);
int AIL_3D_sample_status(Mss3DObject *sample);
// [SECTION] 2-D samples
MssSample *AIL_allocate_sample_handle(MssDriver *driver);
void AIL_release_sample_handle(MssSample *sample);
void AIL_init_sample(MssSample *sample);
int AIL_set_named_sample_file(MssSample *sample, const char *name, const void *data, int size,
                              int block);
void AIL_set_sample_volume(MssSample *sample, int volume);
void AIL_set_sample_pan(MssSample *sample, int pan);
void AIL_set_sample_loop_count(MssSample *sample, int count);
void AIL_set_sample_loop_block(MssSample *sample, int start, int end);
void AIL_set_sample_position(MssSample *sample, unsigned position);
void AIL_set_sample_ms_position(MssSample *sample, int milliseconds);
void AIL_sample_ms_position(MssSample *sample, int *total, int *current);
int AIL_sample_playback_rate(MssSample *sample);
int AIL_sample_granularity(MssSample *sample);
void AIL_start_sample(MssSample *sample);
void AIL_stop_sample(MssSample *sample);
void AIL_resume_sample(MssSample *sample);
void AIL_end_sample(MssSample *sample);
int AIL_sample_status(MssSample *sample);
// [SECTION] resolved, never called
int AIL_3D_sample_attribute(Mss3DObject *sample, const char *name, void *value);
int AIL_3D_sample_length(Mss3DObject *sample);
int AIL_active_sample_count(MssDriver *driver);
int AIL_digital_handle_release(MssDriver *driver);
int AIL_digital_handle_reacquire(MssDriver *driver);
int AIL_set_3D_sample_occlusion(Mss3DObject *sample, float occlusion);
int AIL_set_digital_master_volume(MssDriver *driver, int volume);
}

// [SECTION] the library as the engine loads it
// A path ending in "mss32.dll" gives the stand-in's handle (no file is opened); anything else,
// or the load-failure switch, null. Entry points are found by their decorated names
// ("_AIL_startup@0").
void *MSS_LoadLibrary(const char *path);
void *MSS_GetProcAddress(void *library, const char *name);
void MSS_FreeLibrary(void *library);

// mp3 from memory through mpg123: the whole file decoded to interleaved 16-bit PCM.
#include "compat/mss/mss_local.h"

#include <mpg123.h>

// On failure the result is false and error holds the reason; pcm, rate and channels keep the
// caller's values only if the failure comes before decoding starts.
bool Mss_DecodeMp3(const void *data, int size, std::vector<short> &pcm, int &rate, int &channels,
                   std::string &error) {
    static bool initialised = false;
    if (!initialised) {
        mpg123_init();
        initialised = true;
    }
    int err = 0;
    mpg123_handle *h = mpg123_new(nullptr, &err);
    if (!h) {
        error = "mpg123_new failed";
        return false;
    }
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h);
    // Only signed 16-bit output is allowed, at the file's own rate and channel count, which is
    // what lets the loop below read the buffer as shorts.
    for (long r : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(h, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        error = "mpg123_open_feed failed";
        return false;
    }
    pcm.clear();
    rate = 0;
    channels = 0;
    unsigned char out[16384];
    size_t done = 0;
    // This call hands over the entire input; the later ones pass none and only drain, so
    // MPG123_NEED_MORE there means the file is used up.
    int result = mpg123_decode(h, static_cast<const unsigned char *>(data), static_cast<size_t>(size),
                               out, sizeof out, &done);
    for (;;) {
        if (result == MPG123_NEW_FORMAT) {
            long r;
            int c, enc;
            mpg123_getformat(h, &r, &c, &enc);
            rate = static_cast<int>(r);
            channels = c;
        }
        const short *s = reinterpret_cast<const short *>(out);
        // done counts bytes: a full buffer of 16384 gives 8192 shorts, or 4096 stereo frames.
        pcm.insert(pcm.end(), s, s + done / 2);
        // Tested after the append because the last call may still deliver samples. An error also
        // just ends the loop, so what was decoded before it is kept.
        if (result == MPG123_ERR || result == MPG123_NEED_MORE || result == MPG123_DONE)
            break;
        result = mpg123_decode(h, nullptr, 0, out, sizeof out, &done);
    }
    mpg123_delete(h);
    if (rate <= 0 || channels <= 0 || pcm.empty()) {
        error = "not an mp3 file";
        return false;
    }
    return true;
}

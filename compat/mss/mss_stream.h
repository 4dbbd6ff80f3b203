// An mp3 stream decoded as it plays: the file stays in the caller's memory (the library keeps a
// pointer, as a named sample file is documented to), and frames are decoded into a short window
// on the mixer's side, so that setting a song up costs a header scan and a stream holds a fixed
// amount of decoded sound whatever its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct mpg123_handle_struct;

class MssMp3Stream {
public:
    // Frames the window holds: about 370 ms of 44.1 kHz sound.
    static constexpr int kWindowFrames = 16384;

    MssMp3Stream() = default;
    ~MssMp3Stream();
    MssMp3Stream(const MssMp3Stream &) = delete;
    MssMp3Stream &operator=(const MssMp3Stream &) = delete;

    // Opens the file in memory and reads its format and length; false with a reason in error.
    bool Open(const void *data, size_t size, std::string &error);

    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // Frames of the whole stream. The length is scanned from the frame headers when the stream
    // opens; a stream that decodes short of it is cut to what it gave.
    int64_t Frames() const { return frames_; }

    // Makes the window hold the frames [first, last) as far as the stream has them, decoding
    // from where the last fill stopped, or seeking when first lies elsewhere. Returns the frames
    // of the window from first on (0 at the end of the stream). A seek starts a decoder afresh,
    // so that the frames after it are the same however the stream was read before.
    int64_t Fill(int64_t first, int64_t last);
    // The decoded window: interleaved 16-bit samples of WindowFrames() frames from WindowStart().
    const short *Window() const { return window_.data(); }
    int64_t WindowStart() const { return windowStart_; }
    int64_t WindowFrames() const { return windowFrames_; }
    size_t DecodedBytesHeld() const { return window_.capacity() * sizeof(short); }

    // The file as the decoder reads it.
    struct Source {
        const unsigned char *data = nullptr;
        size_t size = 0;
        size_t position = 0;
    };

private:
    // Opens the file from its start with a decoder in its first state; false when that fails.
    bool Restart();
    // Decodes into the window after its frames until it reaches frame last or the stream ends.
    void DecodeUntil(int64_t last);

    mpg123_handle_struct *handle_ = nullptr;
    Source source_;
    std::vector<long long> frameIndex_;  // file offsets of every indexStep_-th frame, from the scan
    long long indexStep_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    std::vector<short> window_;
    int64_t windowStart_ = 0;
    int64_t windowFrames_ = 0;
};

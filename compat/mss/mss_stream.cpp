// mp3 streams through mpg123 reading the caller's memory: a header scan at open, then decoding
// into the window as the mixer asks for frames.
#include "compat/mss/mss_stream.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

ssize_t ReadSource(void *handle, void *buffer, size_t bytes) {
    auto *s = static_cast<MssMp3Stream::Source *>(handle);
    size_t n = std::min(bytes, s->size - s->position);
    memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return static_cast<ssize_t>(n);
}

off_t SeekSource(void *handle, off_t offset, int whence) {
    auto *s = static_cast<MssMp3Stream::Source *>(handle);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(s->position)
                                                             : static_cast<off_t>(s->size);
    off_t to = base + offset;
    if (to < 0 || to > static_cast<off_t>(s->size))
        return -1;
    s->position = static_cast<size_t>(to);
    return to;
}

}  // namespace

MssMp3Stream::~MssMp3Stream() {
    if (handle_)
        mpg123_delete(handle_);
}

bool MssMp3Stream::Open(const void *data, size_t size, std::string &error) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = 0;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) {
        error = "mpg123_new failed";
        return false;
    }
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_format_none(handle_);
    for (long r : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle_, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    source_ = Source{static_cast<const unsigned char *>(data), size, 0};
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(handle_, ReadSource, SeekSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, &source_) != MPG123_OK ||
        mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0 ||
        mpg123_scan(handle_) != MPG123_OK) {
        error = "not an mp3 file";
        return false;
    }
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    frames_ = mpg123_length(handle_);
    off_t *offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK && offsets) {
        frameIndex_.assign(offsets, offsets + fill);
        indexStep_ = step;
    }
    if (frames_ <= 0) {
        error = "not an mp3 file";
        return false;
    }
    window_.assign(static_cast<size_t>(kWindowFrames) * static_cast<size_t>(channels_), 0);
    windowStart_ = 0;
    windowFrames_ = 0;
    return true;
}

bool MssMp3Stream::Restart() {
    source_.position = 0;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open_handle(handle_, &source_) != MPG123_OK)
        return false;
    if (!frameIndex_.empty()) {
        std::vector<off_t> offsets(frameIndex_.begin(), frameIndex_.end());
        mpg123_set_index(handle_, offsets.data(), static_cast<off_t>(indexStep_), offsets.size());
    }
    return mpg123_getformat(handle_, &rate, &channels, &encoding) == MPG123_OK && rate == rate_ &&
           channels == channels_;
}

int64_t MssMp3Stream::Fill(int64_t first, int64_t last) {
    if (!handle_ || first < 0 || first >= frames_)
        return 0;
    last = std::min({last, frames_, first + kWindowFrames});
    int64_t decodedTo = windowStart_ + windowFrames_;
    if (first < windowStart_ || first > decodedTo + kWindowFrames) {
        // A decoder sought from where it stands keeps some of its state (the bit reservoir of
        // the frames it read last), so that the sound after the seek would depend on the reads
        // before it: it starts afresh, the scan's index taking it to the frame.
        if (!Restart() || mpg123_seek(handle_, static_cast<off_t>(first), SEEK_SET) < 0)
            return 0;
        windowStart_ = first;
        windowFrames_ = 0;
    } else if (first > decodedTo) {
        // A step over a few frames (a rate above the output's) decodes them and lets them go, so
        // that the sound is the same as when read in one piece.
        windowStart_ = decodedTo;
        windowFrames_ = 0;
        DecodeUntil(first);
        windowStart_ += windowFrames_;
        windowFrames_ = 0;
        if (windowStart_ < first)
            return 0;  // the stream ended before first
    } else {
        // Going on from the last fill: the frames before first are dropped.
        int64_t keep = decodedTo - first;
        size_t from = static_cast<size_t>(first - windowStart_) * static_cast<size_t>(channels_);
        memmove(window_.data(), window_.data() + from, static_cast<size_t>(keep) * channels_ * sizeof(short));
        windowStart_ = first;
        windowFrames_ = keep;
    }
    DecodeUntil(last);
    return windowStart_ + windowFrames_ - first;
}

void MssMp3Stream::DecodeUntil(int64_t last) {
    int idle = 0;
    while (windowStart_ + windowFrames_ < last && idle < 8) {
        size_t want = static_cast<size_t>(last - windowStart_ - windowFrames_) * channels_ * sizeof(short);
        size_t done = 0;
        auto *at = reinterpret_cast<unsigned char *>(window_.data() + windowFrames_ * channels_);
        int result = mpg123_read(handle_, at, want, &done);
        windowFrames_ += static_cast<int64_t>(done / (sizeof(short) * channels_));
        if (result == MPG123_DONE || (result != MPG123_OK && result != MPG123_NEW_FORMAT && done == 0)) {
            // The stream ends here, whatever its headers said.
            frames_ = windowStart_ + windowFrames_;
            break;
        }
        idle = done ? 0 : idle + 1;
    }
}

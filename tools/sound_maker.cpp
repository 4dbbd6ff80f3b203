// The sound maker: wav images, mp3 files, parameter files and soundtracks.
#include "tools/sound_maker.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tools {

namespace {

// Generates audio test material and its companion text in memory. MakeTone and MakeNoiseBurst
// produce 16-bit samples, which a caller can wrap with MakeWav or encode with MakeMp3. The small
// helpers append little-endian numbers and four-character ids for the wav image. The two text
// makers write parameter files and soundtracks, leaving out settings whose fields hold their "not
// set" value. Nothing here touches the disk.
void Put16(std::vector<uint8_t> &out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}
void PutId(std::vector<uint8_t> &out, const char *id) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(id[i]));
}

std::string Number(float v) {
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// Converts the samples first, so the data size is known, then appends the chunks in order. The
// header takes its fields from the layout without checking them. At 22050 Hz, two channels and 16
// bits it gives 88200 bytes per second and a block align of 4.
std::vector<uint8_t> MakeWav(const WavLayout &layout) {
    int width = layout.bits / 8;
    std::vector<uint8_t> data;
    for (int16_t s : layout.samples) {
        // Eight-bit wav samples are unsigned with silence at 128: -32768 becomes 0, 0 becomes 128
        // and 32767 becomes 255. Any other width is written as 16-bit samples.
        if (width == 1)
            data.push_back(static_cast<uint8_t>((s >> 8) + 128));
        else
            Put16(data, s);
    }
    std::vector<uint8_t> out;
    PutId(out, "RIFF");
    Put32(out, 0);  // filled below
    PutId(out, "WAVE");
    // "fmt ": tag, channels, rate, bytes per second, block align, bits per sample.
    PutId(out, "fmt ");
    Put32(out, 16);
    Put16(out, layout.formatTag);
    Put16(out, layout.channels);
    Put32(out, static_cast<uint32_t>(layout.rate));
    // Fewer than 8 bits gives a width of 0, which counts as 1 so that the rate and the block align
    // do not become zero.
    Put32(out, static_cast<uint32_t>(layout.rate * layout.channels * (width ? width : 1)));
    Put16(out, layout.channels * (width ? width : 1));
    Put16(out, layout.bits);
    if (!layout.extraChunkId.empty()) {
        // Four characters are read from the id, so a non-empty id must have at least that many.
        PutId(out, layout.extraChunkId.c_str());
        Put32(out, static_cast<uint32_t>(layout.extraChunk.size()));
        out.insert(out.end(), layout.extraChunk.begin(), layout.extraChunk.end());
        // RIFF chunks start at even offsets. The pad byte is not included in the chunk's own size,
        // but it does count in the RIFF size.
        if (layout.extraChunk.size() & 1)
            out.push_back(0);
    }
    PutId(out, "data");
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
    // The RIFF size leaves out the 8 bytes of the id and the size field itself, so it can be set
    // only when all chunks are in place.
    uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; i++)
        out[4 + i] = static_cast<uint8_t>((riff >> (8 * i)) & 0xff);
    return out;
}

std::vector<int16_t> MakeTone(double frequency, double seconds, int rate, int amplitude) {
    // The fraction is cut off: 0.5 seconds at 11025 Hz gives 5512 samples.
    size_t n = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; i++)
        out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * i / rate)));
    return out;
}

// Noise from a linear congruential generator under a decaying envelope. The arithmetic wraps at 32
// bits, so the same seed gives the same samples.
std::vector<int16_t> MakeNoiseBurst(double seconds, int rate, int amplitude, unsigned seed) {
    size_t n = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        // The envelope falls from 1 at the start to about 0.05 halfway and about 0.0025 at the
        // end, whatever the length.
        double envelope = std::exp(-6.0 * static_cast<double>(i) / static_cast<double>(n));
        // The upper 16 bits are used and mapped to the range from -1 up to, but not including, 1:
        // 49152 becomes 0.5.
        double noise = static_cast<double>(static_cast<int32_t>(x >> 16) - 32768) / 32768.0;
        out[i] = static_cast<int16_t>(amplitude * envelope * noise);
    }
    return out;
}

// Encodes everything in one call and then flushes the encoder. The result is empty if LAME fails
// at any step, and each of those exits closes the encoder first. Stereo samples must be
// interleaved, and channels must not be 0.
std::vector<uint8_t> MakeMp3(const std::vector<int16_t> &samples, int rate, int channels, int kbps) {
    lame_t lame = lame_init();
    if (!lame)
        return {};
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, kbps);
    lame_set_quality(lame, 5);
    // The info frame an encoder writes first: it carries the encoder's delay and padding, so a
    // decoder gives exactly the samples encoded and a looping song wraps without a silent gap.
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    // A frame here is one sample per channel, so a leftover sample of an incomplete stereo pair is
    // not encoded.
    int frames = static_cast<int>(samples.size()) / channels;
    // LAME's worst case for the encode call is 1.25 bytes per sample plus 7200; the extra 16384
    // leaves room for the flush. One second at 44100 Hz reserves 78709 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(1.25 * frames + 7200 + 16384));
    int written;
    std::vector<int16_t> copy(samples);
    // Mono passes the same buffer as left and right channel.
    if (channels == 1)
        written = lame_encode_buffer(lame, copy.data(), copy.data(), frames, out.data(), static_cast<int>(out.size()));
    else
        written = lame_encode_buffer_interleaved(lame, copy.data(), frames, out.data(), static_cast<int>(out.size()));
    if (written < 0) {
        lame_close(lame);
        return {};
    }
    // The flush delivers the frames LAME still holds back, directly after the bytes already
    // written.
    int tail = lame_encode_flush(lame, out.data() + written, static_cast<int>(out.size()) - written);
    if (tail < 0) {
        lame_close(lame);
        return {};
    }
    out.resize(static_cast<size_t>(written + tail));
    // The stream starts with room for the info frame; it is filled in once the encoding is done.
    std::vector<uint8_t> info(4096);
    // This has to come after the flush, when the totals are final, and before the encoder is
    // closed.
    size_t infoBytes = lame_get_lametag_frame(lame, info.data(), info.size());
    lame_close(lame);
    // The info frame overwrites the reserved first bytes, so the stream keeps its length. A size
    // of 0 means there is no frame to copy.
    if (infoBytes > 0 && infoBytes <= out.size())
        std::copy(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(infoBytes), out.begin());
    return out;
}

// A negative number leaves its line out, while 0 is written as a real value.
std::string MakeSoundInfoText(const SoundInfoFile &file) {
    std::ostringstream out;
    out << "// sound parameters\n";
    if (file.defaultMinDist >= 0)
        out << "defaultmindist " << Number(file.defaultMinDist) << "\n";
    if (file.defaultMaxDist >= 0)
        out << "defaultmaxdist " << Number(file.defaultMaxDist) << "\n";
    if (file.defaultVolume >= 0)
        out << "defaultvolume " << Number(file.defaultVolume) << "\n";
    bool first = true;
    for (const SoundInfoRecord &r : file.records) {
        out << "\nsound " << r.name << "\n";
        if (r.mindist >= 0)
            out << "  mindist " << Number(r.mindist) << "\n";
        // The file-wide maxdist goes into the first record only, and the flag is cleared at the
        // end of each pass.
        if (first && file.maxDistOf >= 0)
            out << "  maxdist " << Number(file.maxDistOf) << "\n";
        if (r.volume >= 0)
            out << "  volume " << Number(r.volume) << "\n";
        // The loop end has no test of its own; it is written whenever the start is set.
        if (r.loopStart >= 0)
            out << "  loopstart " << r.loopStart << "\n  loopend " << r.loopEnd << "\n";
        // Here "not set" is -100 rather than any negative number, so -1 can still be written.
        if (r.maxNumber != -100)
            out << "  maxnumber " << r.maxNumber << "\n";
        if (r.maxFactor != -100)
            out << "  maxfactor " << Number(r.maxFactor) << "\n";
        if (r.localSound)
            out << "  localsound\n";
        first = false;
    }
    return out.str();
}

// All alias lines come before the first "!" line, so each setting refers to an alias already
// defined.
std::string MakeSoundtrackText(const std::string &path, const std::vector<SoundtrackSong> &songs) {
    std::ostringstream out;
    out << "// soundtrack\n";
    if (!path.empty())
        out << "path " << path << "\n";
    for (const SoundtrackSong &s : songs)
        out << s.alias << " " << s.file << "\n";
    for (const SoundtrackSong &s : songs) {
        if (s.volume >= 0)
            out << "!" << s.alias << " volume " << Number(s.volume) << "\n";
        if (s.fadeTime >= 0)
            out << "!" << s.alias << " fadetime " << Number(s.fadeTime) << "\n";
        if (s.loop)
            out << "!" << s.alias << " loop\n";
        if (s.restart)
            out << "!" << s.alias << " restart\n";
        if (s.interrupt)
            out << "!" << s.alias << " interrupt\n";
    }
    return out.str();
}

}  // namespace tools

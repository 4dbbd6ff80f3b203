// Little-endian byte buffer used by every binary writer of the asset builders.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool_error.h"

namespace tools {

static_assert(std::endian::native == std::endian::little,
              "the builders copy little-endian records straight from memory");

class ByteWriter {
public:
    size_t Size() const { return data_.size(); }
    const std::vector<uint8_t> &Data() const { return data_; }
    std::vector<uint8_t> Take() { return std::move(data_); }

    void Bytes(const void *src, size_t len) {
        const uint8_t *p = static_cast<const uint8_t *>(src);
        data_.insert(data_.end(), p, p + len);
    }
    void U8(uint8_t v) { data_.push_back(v); }
    void I16(int16_t v) { Bytes(&v, 2); }
    void U16(uint16_t v) { Bytes(&v, 2); }
    void I32(int32_t v) { Bytes(&v, 4); }
    void F32(float v) { Bytes(&v, 4); }
    void Vec3(const float *v) { F32(v[0]); F32(v[1]); F32(v[2]); }
    void Zeros(size_t n) { data_.insert(data_.end(), n, 0); }

    // A zero-padded name field of `width` bytes; the name must leave room for its terminator.
    void Name(const std::string &name, size_t width, const char *what) {
        if (name.size() >= width)
            Refuse("%s name \"%s\" is too long (at most %zu characters)", what, name.c_str(), width - 1);
        Bytes(name.data(), name.size());
        Zeros(width - name.size());
    }

    // Writes over bytes already written (offsets filled in once known).
    void PatchI32(size_t at, int32_t v) { std::memcpy(&data_[at], &v, 4); }

    template <class T> void Record(const T &rec) { Bytes(&rec, sizeof(T)); }

private:
    std::vector<uint8_t> data_;
};

// Copies a name into a fixed char array of a record, refusing names that do not fit.
template <size_t N> inline void SetName(char (&field)[N], const std::string &name, const char *what) {
    if (name.size() >= N)
        Refuse("%s name \"%s\" is too long (at most %zu characters)", what, name.c_str(), N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, name.data(), name.size());
}

}  // namespace tools

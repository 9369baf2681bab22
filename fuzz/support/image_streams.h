// The streams that the image targets and their seed writers share: a fuzz input read as a byte
// stream, a writer appending to a byte vector, and a seed written to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mervato::fuzzing {

struct ByteSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

/// Reads from a ByteSource; false when fewer bytes remain than asked for.
inline bool read_source(void* buffer, int32_t length, void* user) {
    auto* s = static_cast<ByteSource*>(user);
    if (length < 0 || s->size - s->at < static_cast<size_t>(length)) return false;
    if (length > 0) std::memcpy(buffer, s->data + s->at, static_cast<size_t>(length));
    s->at += static_cast<size_t>(length);
    return true;
}

/// Appends to a std::vector<uint8_t>.
inline bool append_bytes(const void* data, int32_t length, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + length);
    return true;
}

/// Writes the bytes to folder/name; false when the file cannot be written whole.
inline bool write_seed(const std::string& folder, const char* name,
                       const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace mervato::fuzzing

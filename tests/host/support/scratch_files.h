// Whole files of the host tests' scratch folder, read and written in one call.
#pragma once

#include <cstdio>
#include <string>

namespace mervato::testing {

/// The file's bytes; empty when it cannot be read.
inline std::string read_whole_file(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

/// Replaces the file with the bytes; false when it cannot be written whole.
inline bool write_whole_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

}  // namespace mervato::testing

// Whole files of the host tests' scratch folder, read and written in one call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace mervato::testing {

/// A path in the temporary folder kept apart per process: CTest runs the cases of one program
/// as processes of their own, side by side.
inline std::string scratch_path(const std::string& program, const std::string& name) {
    std::string path = ::testing::TempDir();
    path.append(program).append("_").append(std::to_string(getpid())).append("_");
    return path.append(name);
}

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

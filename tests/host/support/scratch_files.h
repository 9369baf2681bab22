// Whole files of the host tests' scratch folder, read and written in one call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace mervato::testing {

/// The process's own folder under the temporary folder, made on first use and removed with
/// everything in it when the process ends, so that test runs leave nothing behind. CTest runs
/// the cases of one program as processes of their own, side by side: the process number keeps
/// their folders apart. Children started with fork leave through _exit and keep it.
class ScratchFolder {
public:
    ScratchFolder() : path_(::testing::TempDir() + "mervato_" + std::to_string(getpid())) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// A path in the process's scratch folder.
inline std::string scratch_path(const std::string& program, const std::string& name) {
    static const ScratchFolder folder;
    return folder.path() + "/" + program + "_" + name;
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

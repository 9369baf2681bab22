// Drives the appended-image reader over the input as a whole executable: the input is written
// to a scratch file, opened as the run-time opens its own executable, and restored through the
// chunk reader and the restart callback into a fresh engine host with the run-time's tables.
// A refused image must leave the file closed and the host able to answer. The host's block is
// reserved once and handed to each input's host all zero, as a fresh reservation would be.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/support/reused_block.h"
#include "host/document.h"
#include "host/host.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

int no_quit(mervato::EngineContext*, int, int, void*) {
    return 0;
}

constexpr int32_t kMemoryLimit = 32 << 20;

mervato::fuzzing::ReusedBlock& engine_block() {
    static mervato::fuzzing::ReusedBlock block(kMemoryLimit, 0, 0);
    return block;
}

// Hands out the reused block, cleared, for any request it holds; the host asks for its memory
// limit first.
void* take_block(size_t bytes) {
    mervato::fuzzing::ReusedBlock& block = engine_block();
    if (bytes > block.size()) return nullptr;
    block.clear();
    return block.data();
}

void keep_block(void*, size_t) {}

constexpr mervato::HostAllocator kReusedAllocator = {take_block, keep_block};

std::string scratch_path() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/app_image_fuzz." +
           std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mervato;
    const std::string path = scratch_path();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr);
    require(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);

    MVAppHost host(kMemMinDefault, kMemoryLimit, &kReusedAllocator);
    require(install_runtime_tables(&host, no_quit, nullptr) == 0);
    AppImageFile image;
    const int opened = open_app_image(path.c_str(), &image);
    require((opened == 1) == (image.file == nullptr));
    if (opened == 0) host.mv_undump_with_text(read_app_image_chunk, seek_app_image, &image);
    close_app_image(&image);
    std::remove(path.c_str());
    // The engine answers after any outcome.
    char format = 0;
    int32_t digits = 0;
    char imaginary = 0;
    bool loose = false;
    int32_t width = 0;
    bool limit = false;
    host.mv_get_display_options(&format, &digits, &imaginary, &loose, &width, &limit);
    require(host.engine() != nullptr);
    return 0;
}

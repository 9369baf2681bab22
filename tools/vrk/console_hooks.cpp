// The console host's hook rows. Descriptors 1 and 3 go to standard output, 2 to standard error;
// library files are read from local paths only: every URL is answered as not found.
#include "tools/vrk/console_hooks.h"

#include <csignal>
#include <cstdio>

namespace mervato::vrk {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void on_sigint(int) {
    g_interrupted = 1;
}

std::FILE* stream_of(int fd) {
    if (fd == 1 || fd == 3) return stdout;
    if (fd == 2) return stderr;
    return nullptr;
}

int write_hook(EngineContext*, int fd, const char* bytes, int length, void*) {
    std::FILE* f = stream_of(fd);
    if (f == nullptr) return err::badFileID;
    if (length > 0 &&
        std::fwrite(bytes, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length))
        return err::ioErr;
    return err::ok;
}

int buffering_hook(EngineContext*, int fd, int, void*) {
    std::FILE* f = stream_of(fd);
    if (f == nullptr) return err::badFileID;
    std::fflush(f);
    return err::ok;
}

int control_hook(EngineContext*, int fd, IoControlRequest request, int32_t*, void*) {
    std::FILE* f = stream_of(fd);
    if (f == nullptr) return err::badFileID;
    if (request != IoControlRequest::flush) return err::notSupported;
    std::fflush(f);
    return err::ok;
}

// The probe behind "+readlib": local files only.
int read_host_library(const char* path, bool is_url, char* buffer, int32_t size,
                      int32_t* out_length) {
    if (is_url) return err::fileNotFound;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return err::fileNotFound;
    if (out_length) *out_length = 0;
    if (buffer == nullptr) {
        std::fclose(f);
        return err::ok;
    }
    const size_t read = std::fread(buffer, 1, static_cast<size_t>(size), f);
    long total = static_cast<long>(read);
    if (read == static_cast<size_t>(size) && std::fseek(f, 0, SEEK_END) == 0) total = std::ftell(f);
    std::fclose(f);
    if (total > 0x7FFFFFFF) total = 0x7FFFFFFF;
    if (out_length) *out_length = static_cast<int32_t>(total);
    return total > size ? static_cast<int>(err::dataOverflow) : static_cast<int>(err::ok);
}

constexpr uint8_t kLineFeed = 1;

const ExtensionEntry kTable[] = {
    {as_handler(write_hook), nullptr, 0, "+write", kLineFeed, 0, 0, 0},
    {as_handler(buffering_hook), nullptr, 0, "+iocbuffering", 0, 0, 0, 0},
    {as_handler(control_hook), nullptr, 0, "+iocontrol", 0, 0, 0, 0},
    {as_handler(readlib_path_hook), reinterpret_cast<void*>(&read_host_library), 0, "+readlib", 0,
     0, 0, 0},
    {nullptr, const_cast<ErrorMessageEntry*>(kLanguageErrorTable), 0, "+errmsgtable", 0, 0, 0, 0},
    {}};

}  // namespace

const ExtensionEntry* console_table() {
    return kTable;
}

int interrupt_requested(intptr_t) {
    return g_interrupted != 0 ? 1 : 0;
}

void install_interrupt_handler() {
    std::signal(SIGINT, on_sigint);
}

}  // namespace mervato::vrk

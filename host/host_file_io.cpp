// The host's file table. Its rows keep this order (positions are part of compiled code); the
// file built-in and the file hooks answer as not available until the host's files exist.
#include <array>

#include "host/host.h"
#include "text/text.h"

namespace mervato {

namespace {

using Utf16Encoder = int64_t (*)(const char16_t*, int64_t, char*);

int fopen_not_built(EngineContext*, int, int, void*) {
    return err::notSupported;
}
int file_read(EngineContext*, int, char*, int, int*, void*) {
    return err::badFileID;
}
int file_write(EngineContext*, int, const char*, int, void*) {
    return err::badFileID;
}
int file_close(EngineContext*, int, void*) {
    return err::badFileID;
}
int file_iocontrol(EngineContext*, int, IoControlRequest, int32_t*, void*) {
    return err::badFileID;
}

constexpr uint8_t kByteAtATime = 0;
constexpr uint8_t kLineFeed = 1;

std::array<ExtensionEntry, kHostFileIoRows + 1> build_table() {
    std::array<ExtensionEntry, kHostFileIoRows + 1> t{};
    // The fopen row carries the text encoder as its user word; its handler does not use it.
    void* encoder = reinterpret_cast<void*>(static_cast<Utf16Encoder>(utf16_to_utf8));
    int k = 0;
    t[k++] = extension_row("@VRK");
    t[k++] = extension_row("fopen", as_handler(fopen_not_built), 1, 2, 1, 1, encoder);
    t[k++] = extension_row("+read", as_handler(file_read), kByteAtATime);
    t[k++] = extension_row("+write", as_handler(file_write), kLineFeed);
    t[k++] = extension_row("+fclose", as_handler(file_close));
    t[k++] = extension_row("+iocontrol", as_handler(file_iocontrol));
    t[k++] = extension_row("+readlib", as_handler(readlib_path_hook));
    t[k++] = extension_row("+convertcharset", as_handler(convert_charset_hook));
    t[k] = ExtensionEntry{};
    return t;
}

}  // namespace

ExtensionEntry* host_file_io_table() {
    static std::array<ExtensionEntry, kHostFileIoRows + 1> table = build_table();
    return table.data();
}

int read_host_library(const char*, bool, char*, int32_t, int32_t*) {
    return err::fileNotFound;
}

}  // namespace mervato

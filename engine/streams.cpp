// The stream layer over the "+write" hook chain: each row that does not own a descriptor
// answers 301 and hands the request on; the first other answer is the result.
// Stand-in: plain writes only, without the redirection of descriptors 1 and 2 and without the
// capture descriptor 6, until the whole stream layer joins it.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

constexpr char kWriteHook[] = "+write";

bool console_descriptor(int fd) {
    return fd >= 1 && fd <= 3;
}

}  // namespace

int stream_write(EngineContext* ctx, int fd, const char* bytes, int length) {
    if (find_extension_by_name(ctx, kWriteHook, nullptr, 0, nullptr) == nullptr) {
        return console_descriptor(fd) ? 0 : err::badFileID;
    }
    if (length < 0) length = bytes ? static_cast<int>(std::strlen(bytes)) : 0;
    return walk_hook_chain(
        ctx, kWriteHook, err::badFileID, [&](const ExtensionEntry& row, void* user) {
            return handler_as<StreamWriteHandler>(row)(ctx, fd, bytes, length, user);
        });
}

int stream_write_newline(EngineContext* ctx, int fd) {
    if (find_extension_by_name(ctx, kWriteHook, nullptr, 0, nullptr) == nullptr) {
        return console_descriptor(fd) ? 0 : err::badFileID;
    }
    return walk_hook_chain(
        ctx, kWriteHook, err::badFileID, [&](const ExtensionEntry& row, void* user) {
            // The row's flag byte chooses its own line end.
            const char* end = row.min_in == 1 ? "\n" : row.min_in == 2 ? "\r\n" : "\r";
            return handler_as<StreamWriteHandler>(row)(ctx, fd, end,
                                                       static_cast<int>(std::strlen(end)), user);
        });
}

}  // namespace mervato

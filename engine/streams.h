// Output through the "+write" hook chain by file descriptor (1 standard output, 2 standard
// error, 3 console, 1024 and up files).
#pragma once

#include "engine/context.h"

namespace mervato {

/// A "+write" row: handler(context, fd, bytes, length, user data); 0 written, err::badFileID
/// when the descriptor is not the row's, anything else an error that ends the write.
using StreamWriteHandler = int (*)(EngineContext* ctx, int fd, const char* bytes, int length,
                                   void* user);

/// Writes the bytes (length below 0: up to the NUL) to the first "+write" row that accepts the
/// descriptor; err::badFileID when none does. With no "+write" row at all, descriptors 1 to 3
/// succeed silently.
int stream_write(EngineContext* ctx, int fd, const char* bytes, int length);
/// Writes a line end, in the convention of the accepting row's flag byte: 1 LF, 2 CR LF,
/// otherwise CR.
int stream_write_newline(EngineContext* ctx, int fd);

}  // namespace mervato

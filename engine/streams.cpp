// The stream layer over the I/O hook chains: writes with the redirection of descriptors 1 and 2
// and the capture buffer of descriptor 6, line ends, output blocks, control requests, reads,
// closing and the stream state. A failing operation never changes the stream state.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/services.h"

namespace mervato {

namespace {

bool redirectable(int fd) {
    return fd == 1 || fd == 2;
}
int32_t target_of(const EngineContext* ctx, int fd) {
    return fd == 1 ? ctx->stdout_target : ctx->stderr_target;
}
bool copies(const EngineContext* ctx, int fd) {
    return (fd == 1 ? ctx->stdout_copy : ctx->stderr_copy) != 0;
}

// Appends to the capture buffer of descriptor 6; without a buffer the bytes are dropped. The
// text may fill the buffer to its exact capacity: a user that wants a terminator leaves room.
int capture(EngineContext* ctx, const char* bytes, int length) {
    if (ctx->capture_buffer == nullptr || ctx->capture_length == nullptr) return err::ok;
    const int32_t used = *ctx->capture_length;
    if (int64_t{used} + length > ctx->capture_capacity) return err::dataOverflow;
    std::memcpy(ctx->capture_buffer + used, bytes, static_cast<size_t>(length));
    *ctx->capture_length = used + length;
    return err::ok;
}

// Runs pass(fd) for the descriptor and, for a copying redirection of 1 or 2, again for its
// target. A non-copying redirection is followed once before the first pass; the redirection of
// a copy target is not followed, and a target that copies itself ends the copying. An error
// (neither 0 nor 301) ends the passes; otherwise the last pass gives the result.
template <typename Pass>
int redirected_passes(const EngineContext* ctx, int fd, Pass&& pass) {
    if (redirectable(fd) && target_of(ctx, fd) != fd && !copies(ctx, fd)) fd = target_of(ctx, fd);
    for (;;) {
        const int result = pass(fd);
        if (result != err::ok && result != err::badFileID) return result;
        if (!redirectable(fd)) return result;
        const int target = target_of(ctx, fd);
        if (target == fd || !copies(ctx, fd)) return result;
        if (redirectable(target) && copies(ctx, target)) return result;
        fd = target;
    }
}

// One writing pass: the "+write" chain walked for fd, each row receiving the bytes that
// bytes_for chooses for it. Descriptors 1 to 3 succeed silently when no "+write" row exists at
// all; the one walk over the rows answers that too.
template <typename Bytes>
int write_pass(EngineContext* ctx, int fd, Bytes&& bytes_for) {
    bool any_row = false;
    const ExtensionEntry* row = nullptr;
    while ((row = find_extension_by_name(ctx, kWriteHook, row, 0, nullptr)) != nullptr) {
        any_row = true;
        if (row->handler == nullptr) continue;
        const char* bytes = nullptr;
        int length = 0;
        bytes_for(*row, &bytes, &length);
        const int result = handler_as<StreamWriteHandler>(*row)(ctx, fd, bytes, length,
                                                                entry_user_data(ctx, *row));
        if (result != err::badFileID) return result;
    }
    return !any_row && fd >= 1 && fd <= 3 ? err::ok : err::badFileID;
}

// The line end a "+write" row asks for with its flag byte.
void line_end_of(const ExtensionEntry& row, const char** bytes, int* length) {
    switch (row.min_in) {
        case 1:
            *bytes = "\n";
            *length = 1;
            return;
        case 2:
            *bytes = "\r\n";
            *length = 2;
            return;
        default:
            *bytes = "\r";
            *length = 1;
            return;
    }
}

// Line mode through a row with flag byte 0: one byte at a time until a line end, the maximum,
// the end of the data or a row that has no byte yet.
int read_line_bytewise(EngineContext* ctx, const ExtensionEntry& row, void* user, int fd,
                       char* buffer, int maximum, int* count) {
    const auto read = handler_as<StreamReadHandler>(row);
    *count = 0;
    while (*count < maximum) {
        int got = 0;
        const int result = read(ctx, fd, buffer + *count, 1, &got, user);
        if (result == err::eof && *count > 0) return err::ok;
        if (result != err::ok) return result;  // 301 for the first byte passes the descriptor on
        if (got <= 0) return err::blocked;
        char& byte = buffer[*count];
        ++*count;
        if (byte == '\r' || byte == '\n') {
            byte = '\n';
            return err::ok;
        }
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// The read-ahead of line reads. A line read through a byte-at-a-time row of a descriptor that
// can tell its position takes up to kReadAheadBytes in one request and hands them out line by
// line. Whatever else touches the descriptor first puts it back where the bytes handed out
// leave it: a seek to the position before the request and a read of the bytes handed out
// again, so that text-mode line ends are taken exactly as they were the first time.

bool holds_unread(const EngineContext* ctx, int fd) {
    const LineReadAhead& r = ctx->read_ahead;
    return r.consumed < r.length && (fd == -1 || r.fd == fd);
}

void empty_read_ahead(EngineContext* ctx) {
    ctx->read_ahead.consumed = 0;
    ctx->read_ahead.length = 0;
}

// The descriptor's own read, seek and tell, asked of its rows as stream_read and
// stream_iocontrol would ask them but without passing the read-ahead.
int raw_read(EngineContext* ctx, int fd, char* buffer, int maximum, int* count) {
    *count = 0;
    return walk_hook_chain(ctx, kReadHook, err::badFileID,
                           [&](const ExtensionEntry& row, void* user) {
                               return handler_as<StreamReadHandler>(row)(ctx, fd, buffer, maximum,
                                                                         count, user);
                           });
}
int raw_iocontrol(EngineContext* ctx, int fd, IoControlRequest request, int32_t* value) {
    return walk_hook_chain(
        ctx, kIoControlHook, err::badFileID, [&](const ExtensionEntry& row, void* user) {
            return handler_as<IoControlHandler>(row)(ctx, fd, request, value, user);
        });
}

// Puts fd back where the bytes handed out leave it. An error of the seek or the read comes
// back; the read-ahead is empty either way.
int give_back(EngineContext* ctx, int fd) {
    if (!holds_unread(ctx, fd)) {
        if (fd == -1 || ctx->read_ahead.fd == fd) empty_read_ahead(ctx);
        return err::ok;
    }
    LineReadAhead& r = ctx->read_ahead;
    const int target = r.fd;
    const int again = r.consumed;
    int32_t position = r.position;
    empty_read_ahead(ctx);
    if (int e = raw_iocontrol(ctx, target, IoControlRequest::seek_begin, &position)) return e;
    int done = 0;
    while (done < again) {
        int n = 0;
        const int e = raw_read(ctx, target, r.bytes, again - done, &n);
        if (e != err::ok) return e;
        if (n <= 0) return err::ioErr;  // the bytes read before are no longer there
        done += n;
    }
    return err::ok;
}

// Copies bytes of the read-ahead up to and including a line end (CR or LF, stored as LF) or
// until the count reaches the maximum. True when the line is complete.
bool take_line(LineReadAhead& r, char* buffer, int maximum, int* count) {
    const int span = std::min(maximum - *count, r.length - r.consumed);
    const char* from = r.bytes + r.consumed;
    // The first CR or LF: two library scans beat one byte loop testing for both.
    int n = span;
    if (const void* lf = std::memchr(from, '\n', static_cast<size_t>(n)))
        n = static_cast<int>(static_cast<const char*>(lf) - from);
    if (const void* cr = std::memchr(from, '\r', static_cast<size_t>(n)))
        n = static_cast<int>(static_cast<const char*>(cr) - from);
    const bool line_end = n < span;
    std::memcpy(buffer + *count, from, static_cast<size_t>(n));
    *count += n;
    r.consumed += n;
    if (line_end) {
        buffer[(*count)++] = '\n';
        ++r.consumed;
        return true;
    }
    return *count >= maximum;
}

// Line mode through a byte-at-a-time row with the read-ahead: the bytes the rules of
// read_line_bytewise would take, refilling from the row when the read-ahead runs out. A
// descriptor that cannot tell its position (a console, a pipe) is read byte by byte, and so is
// any descriptor while another one holds unread bytes.
int read_line_ahead(EngineContext* ctx, const ExtensionEntry& row, void* user, int fd,
                    char* buffer, int maximum, int* count) {
    LineReadAhead& r = ctx->read_ahead;
    // The rest of the line byte by byte, after the bytes already taken.
    const auto bytewise = [&] {
        int more = 0;
        const int e =
            read_line_bytewise(ctx, row, user, fd, buffer + *count, maximum - *count, &more);
        *count += more;
        return e == err::eof && *count > 0 ? err::ok : e;
    };
    if (holds_unread(ctx, -1) && r.fd != fd) return bytewise();
    const auto read = handler_as<StreamReadHandler>(row);
    for (;;) {
        if (take_line(r, buffer, maximum, count)) return err::ok;
        int32_t position = 0;
        if (raw_iocontrol(ctx, fd, IoControlRequest::tell, &position) != err::ok) {
            empty_read_ahead(ctx);
            return bytewise();
        }
        r.fd = fd;
        r.position = position;
        empty_read_ahead(ctx);
        int got = 0;
        const int result = read(ctx, fd, r.bytes, kReadAheadBytes, &got, user);
        if (result == err::eof && *count > 0) return err::ok;
        if (result != err::ok) return result;
        if (got <= 0) return err::blocked;
        r.length = std::min(got, kReadAheadBytes);
    }
}

}  // namespace

int stream_write(EngineContext* ctx, int fd, const char* bytes, int length) {
    if (length < 0) length = bytes ? str_len(bytes) : 0;
    if (fd == kCaptureDescriptor) return capture(ctx, bytes, length);
    return redirected_passes(ctx, fd, [&](int target) {
        if (int e = give_back(ctx, target)) return e;
        return write_pass(ctx, target, [&](const ExtensionEntry&, const char** b, int* n) {
            *b = bytes;
            *n = length;
        });
    });
}

int stream_write_number(EngineContext* ctx, int fd, double x) {
    char text[kNumberTextBytes];
    int position = 0;
    fmt_real(text, &position, x, ctx->display.precision, 'g', 0, kFmtNone, kNumberTextBytes);
    return stream_write(ctx, fd, text, position);
}

int stream_write_newline(EngineContext* ctx, int fd) {
    if (fd == kCaptureDescriptor) return capture(ctx, "\n", 1);
    return redirected_passes(ctx, fd, [&](int target) {
        if (int e = give_back(ctx, target)) return e;
        return write_pass(ctx, target, line_end_of);
    });
}

int stream_set_buffering(EngineContext* ctx, int fd, bool on) {
    if (fd == kCaptureDescriptor) return err::ok;
    return redirected_passes(ctx, fd, [&](int target) {
        return walk_hook_chain(
            ctx, kIoBufferingHook, err::badFileID, [&](const ExtensionEntry& row, void* user) {
                return handler_as<IoBufferingHandler>(row)(ctx, target, on ? 1 : 0, user);
            });
    });
}

int stream_iocontrol(EngineContext* ctx, int fd, IoControlRequest request, int32_t value,
                     int32_t* result, uint8_t* truth) {
    // Unread bytes held for the descriptor answer the end-of-file test themselves: asking the
    // row would cost a seek and a read for every line.
    if (request == IoControlRequest::end_of_file && holds_unread(ctx, fd)) {
        if (truth) *truth = 0;
        return err::ok;
    }
    if (int e = give_back(ctx, fd)) return e;
    const int status = walk_hook_chain(
        ctx, kIoControlHook, err::badFileID, [&](const ExtensionEntry& row, void* user) {
            return handler_as<IoControlHandler>(row)(ctx, fd, request, &value, user);
        });
    if (result &&
        (request == IoControlRequest::tell || request == IoControlRequest::bytes_available))
        *result = value;
    if (truth && request == IoControlRequest::end_of_file) *truth = value != 0 ? 1 : 0;
    return status;
}

int stream_read(EngineContext* ctx, int fd, char* buffer, int maximum, bool line_mode, int* count) {
    *count = 0;
    if (line_mode && holds_unread(ctx, fd) &&
        take_line(ctx->read_ahead, buffer, maximum, count))
        return err::ok;
    if (!line_mode) {
        if (int e = give_back(ctx, fd)) return e;
    }
    const int status =
        walk_hook_chain(ctx, kReadHook, err::badFileID, [&](const ExtensionEntry& row, void* user) {
            if (line_mode && row.min_in == 0)
                return read_line_ahead(ctx, row, user, fd, buffer, maximum, count);
            return handler_as<StreamReadHandler>(row)(ctx, fd, buffer, maximum, count, user);
        });
    if (status == err::badFileID && fd == 0) return err::eof;
    return status;
}

int32_t allocate_fd_numbers(EngineContext* ctx, int n) {
    const int32_t first = ctx->next_descriptor;
    ctx->next_descriptor += n;
    return first;
}

int close_fd(EngineContext* ctx, int fd) {
    if (fd == -1 || ctx->read_ahead.fd == fd) empty_read_ahead(ctx);
    if (fd != -1) {
        return walk_hook_chain(ctx, kCloseHook, err::badFileID,
                               [&](const ExtensionEntry& row, void* user) {
                                   return handler_as<StreamCloseHandler>(row)(ctx, fd, user);
                               });
    }
    // Every row is asked to close all it owns; only an error ends the walk early.
    int result = err::badFileID;
    const ExtensionEntry* row = nullptr;
    while ((row = find_extension_by_name(ctx, kCloseHook, row, 0, nullptr)) != nullptr) {
        if (row->handler == nullptr) continue;
        result = handler_as<StreamCloseHandler>(*row)(ctx, fd, entry_user_data(ctx, *row));
        if (result != err::ok && result != err::badFileID) break;
    }
    return result;
}

int set_redirection(EngineContext* ctx, int fd, int target, int copy) {
    const auto flag = static_cast<uint8_t>(copy & 0xFF);
    if (fd == 1) {
        ctx->stdout_target = target;
        ctx->stdout_copy = flag;
    } else if (fd == 2) {
        ctx->stderr_target = target;
        ctx->stderr_copy = flag;
    } else {
        return err::badFileID;
    }
    return err::ok;
}

int set_capture_buffer(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* length) {
    ctx->capture_buffer = buffer;
    ctx->capture_capacity = buffer ? capacity : 0;
    ctx->capture_length = buffer ? length : nullptr;
    return err::ok;
}

int display_value_default(EngineContext* ctx, int fd) {
    return display_value(ctx, fd, 1);
}

}  // namespace mervato

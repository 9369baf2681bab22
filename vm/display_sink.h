// What the display files share: the scratch text, a byte buffer over the free part of the data
// stack written out through the stream layer in pieces, and the readers of function names. Every
// piece and every line end is followed by the user-break poll, so a display stops between pieces.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

/// A buffer is written out once its fill comes within this many bytes of its end.
inline constexpr int kFlushMargin = 30;
/// Least scratch room the display works with.
inline constexpr int kMinimumScratch = 100;
/// Room kept free in front of one element: the widest element text of the writers (a complex
/// number in long format with its blanks, a field name and its short form) stays below it.
inline constexpr int kElementRoom = 96;

struct DisplaySink {
    EngineContext* ctx;
    int fd;
    char* buf;
    int size;
    int pos = 0;

    void put(char c) {
        if (pos < size) buf[pos++] = c;
    }
    void put(const char* text) {
        while (*text && pos < size)
            buf[pos++] = *text++;
    }
    void put(const char* text, int length) {
        for (int k = 0; k < length && pos < size; ++k)
            buf[pos++] = text[k];
    }

    /// Writes out what is buffered, then asks the break poll: err::halted on a break.
    int flush() {
        if (pos > 0) {
            const int length = pos;
            pos = 0;
            if (int e = stream_write(ctx, fd, buf, length)) return e;
        }
        return poll_abort(ctx) ? err::halted : err::ok;
    }
    /// The writers' rule: out when the fill reaches the margin.
    int flush_if_full() { return pos >= size - kFlushMargin ? flush() : err::ok; }
    /// Makes room for one element when the buffer could not take it whole.
    int reserve_element() { return pos > 0 && pos >= size - kElementRoom ? flush() : err::ok; }
    /// Writes out what is buffered and a line end, then asks the break poll.
    int end_line() {
        if (pos > 0) {
            const int length = pos;
            pos = 0;
            if (int e = stream_write(ctx, fd, buf, length)) return e;
        }
        if (int e = stream_write_newline(ctx, fd)) return e;
        return poll_abort(ctx) ? err::halted : err::ok;
    }
};

/// The scratch of a display: the free part of the data stack, cut to the int range.
inline DisplaySink scratch_sink(EngineContext* ctx, int fd) {
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &bytes, &low);
    return DisplaySink{ctx, fd, static_cast<char*>(low), bytes < 0 ? 0 : bytes};
}

// ---------------------------------------------------------------------------------------------
// Pieces shared by the display files.

/// The display of a List value on top (lists, structures, cell and struct arrays, value
/// sequences, objects of VRK classes), inside the section that display_value opened.
int display_list_value(EngineContext* ctx, int fd);

/// The function name of a function reference (data of `units` units) or function handle:
/// its bytes and length, false when the value's data do not hold a sound name.
bool function_reference_name(int32_t units, const uint64_t* data, const char** name, int* length);
bool function_handle_name_text(const EngineContext* ctx, int32_t units, const uint64_t* data,
                               const char** name, int* length);

}  // namespace mervato

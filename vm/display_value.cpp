// The display of one value on a descriptor: every line goes out through the stream layer, the
// whole display inside one block of output so that a host can collect it as a unit.
// Stand-in for real double matrices and char rows until the display formats join it.
#include <cstring>

#include "vm/vm.h"

namespace mervato {

namespace {

// A real double matrix: one line per row, each element after a blank; " []" when empty.
int display_real_matrix(EngineContext* ctx, int fd) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (get_matrix(ctx, 0, &rows, &cols, &re, &im) != err::ok || im != nullptr)
        return err::wrongType46;
    if (rows * cols == 0) {
        if (int e = stream_write(ctx, fd, " []", -1)) return e;
        return stream_write_newline(ctx, fd);
    }
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            if (int e = stream_write(ctx, fd, " ", 1)) return e;
            if (int e = stream_write_number(ctx, fd, re[i * cols + j])) return e;
        }
        if (int e = stream_write_newline(ctx, fd)) return e;
    }
    return err::ok;
}

// A char row: its characters' low bytes on one line.
int display_char_row(EngineContext* ctx, int fd) {
    const ArrayView v = view_array(ctx, 0);
    if (v.ndims != 2 || v.dims()[0] > 1) return err::wrongType46;
    const auto* chars = static_cast<const uint16_t*>(v.elements);
    for (int32_t k = 0; k < v.numel; ++k) {
        const char byte = static_cast<char>(chars[k]);
        if (int e = stream_write(ctx, fd, &byte, 1)) return e;
    }
    return stream_write_newline(ctx, fd);
}

}  // namespace

int display_value(EngineContext* ctx, int fd, int option) {
    const bool pop = (option & 0xFF) != 0;
    const ValueDescriptor& d = *value_descriptor(ctx, 0);
    if (d.kind == kind_bit(ValueKind::no_value)) {
        if (pop) drop_below(ctx, 0, 1);
        return err::ok;
    }
    if (int e = stream_set_buffering(ctx, fd, true); e != err::ok && e != err::badFileID) return e;
    int result = err::wrongType46;
    if (is_plain_double(d))
        result = display_real_matrix(ctx, fd);
    else if (is_binary(d, BinaryTag::char_array))
        result = display_char_row(ctx, fd);
    (void)stream_set_buffering(ctx, fd, false);
    if (result == err::ok && pop) drop_below(ctx, 0, 1);
    return result;
}

}  // namespace mervato

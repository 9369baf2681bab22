// The display of one value on a descriptor, the disp built-in and the display of a statement
// result under its variable's name. Every display runs inside one block of output of its
// descriptor, so that a host can collect one value's text as a whole; the text is built in the
// free part of the data stack, so nothing is pushed while a display runs.
#include <cstring>

#include "vm/display_sink.h"
#include "vm/vm.h"

namespace mervato {

namespace {

// Descriptors below this one need no hook to claim them.
constexpr int kFirstCheckedDescriptor = 7;
// "name =" of a statement result: a 32-byte local name, " =" and the terminator.
constexpr int kAssignmentLineBytes = 36;

// Opens and closes the block of output; a descriptor whose hooks know no blocks answers
// badFileID, which does not stop the display. A host may write the block out when it closes:
// its error is the display's error unless the display failed before.
int begin_block(EngineContext* ctx, int fd) {
    const int e = stream_set_buffering(ctx, fd, true);
    return e == err::badFileID ? err::ok : e;
}
int end_block(EngineContext* ctx, int fd, int status) {
    const int e = stream_set_buffering(ctx, fd, false);
    return status != err::ok || e == err::badFileID ? status : e;
}

int write_line(EngineContext* ctx, int fd, const char* text, int length) {
    if (int e = stream_write(ctx, fd, text, length)) return e;
    return stream_write_newline(ctx, fd);
}

// "@" and the function's name on its own line.
int display_function_name(EngineContext* ctx, int fd, bool found, const char* name, int length) {
    if (int e = stream_write(ctx, fd, "@", 1)) return e;
    return write_line(ctx, fd, name, found ? length : 0);
}

// A numeric, char or logical array: the header line where it has one, then page by page.
int display_array(EngineContext* ctx, int fd, const ValueDescriptor& d) {
    const ArrayView v = view_array(ctx, 0);
    if (v.family == ArrayFamily::none || v.family == ArrayFamily::plain_double)
        return err::wrongType46;
    DisplaySink s = scratch_sink(ctx, fd);
    if (s.size < kMinimumScratch) return err::dataOverflow;
    const BinaryTag tag = static_cast<BinaryTag>(d.extra);
    const int32_t* dims = v.dims();
    const int ndims = v.ndims;
    if (ndims < 2) return err::wrongType46;  // no array in normal form has fewer
    const bool two_d = ndims == 2;
    const bool scalar = two_d && dims[0] == 1 && dims[1] == 1;
    const bool no_rows_or_columns = dims[0] <= 0 || dims[1] <= 0;

    if (ndims > 2 || (tag == BinaryTag::numeric_array && !scalar) ||
        (tag == BinaryTag::logical_array && no_rows_or_columns)) {
        int code = v.element_size;
        if (v.family == ArrayFamily::nd_double) code = kShapeDouble;
        if (v.family == ArrayFamily::single) code = kShapeSingle;
        describe_value_shape(s.buf, s.size, &s.pos, code, v.is_unsigned, v.complex,
                             tag == BinaryTag::logical_array, tag == BinaryTag::char_array, ndims,
                             dims, -1);
        if (int e = s.end_line()) return e;
    }
    if (ndims > 3) return err::ok;

    const DisplayOptions& options = ctx->display;
    const int32_t rows = dims[0], cols = dims[1];
    const int32_t pages = ndims == 3 ? dims[2] : 1;
    const int64_t page_size = int64_t{rows} * cols;
    const int64_t numel = v.numel;
    for (int32_t k = 0; k < pages; ++k) {
        if (ndims == 3) {
            if (int e = stream_write(ctx, fd, "(:,:,", -1)) return e;
            if (int e = stream_write_number(ctx, fd, k + 1)) return e;
            if (int e = write_line(ctx, fd, ") =", -1)) return e;
        }
        const int64_t first = k * page_size;
        int e = err::ok;
        switch (v.family) {
            case ArrayFamily::nd_double: {
                const auto* re = static_cast<const double*>(v.elements);
                e = display_double_matrix(ctx, fd, rows, cols, re + first,
                                          v.complex ? re + numel + first : nullptr, s.size, s.buf);
                break;
            }
            case ArrayFamily::single: {
                const auto* re = static_cast<const float*>(v.elements);
                e = display_single_matrix(ctx, fd, rows, cols, re + first,
                                          v.complex ? re + numel + first : nullptr, scalar, true,
                                          s.size, s.buf);
                break;
            }
            default: {
                const auto* bytes =
                    static_cast<const uint8_t*>(v.elements) + first * v.element_size;
                if (tag == BinaryTag::char_array) {
                    e = display_char_matrix(ctx, fd, rows, cols,
                                            reinterpret_cast<const uint16_t*>(bytes), s.size,
                                            s.buf);
                } else if (tag == BinaryTag::logical_array) {
                    e = display_logical_matrix(ctx, fd, options.format == '+', rows, cols, bytes,
                                               s.size, s.buf);
                } else {
                    e = display_int_matrix(ctx, fd, v.element_size, v.is_unsigned, rows, cols,
                                           bytes, scalar, true,
                                           page_size > 1 && options.format == '+', s.size, s.buf);
                }
                break;
            }
        }
        if (e) return e;
        if (options.loose && k + 1 < pages) {
            if (int e2 = stream_write_newline(ctx, fd)) return e2;
        }
    }
    return err::ok;
}

// The value on top, by kind; a borrowed operand where its variable holds it.
int display_by_kind(EngineContext* ctx, int fd) {
    const StackOperand o = operand_at(ctx, 0);
    const ValueDescriptor d = o.d;
    if (is_list_value(d)) return display_list_value(ctx, fd);
    if (is_plain_double(d)) {
        const int32_t cols = matrix_cols(d);
        const int32_t rows = cols == 0 ? 0 : d.size / (cols * (is_complex(d) ? 2 : 1));
        const auto* re = reinterpret_cast<const double*>(o.data);
        DisplaySink s = scratch_sink(ctx, fd);
        if (s.size < kMinimumScratch) return err::dataOverflow;
        return display_double_matrix(ctx, fd, rows, cols, re,
                                     is_complex(d) ? re + int64_t{rows} * cols : nullptr, s.size,
                                     s.buf);
    }
    if (!is_binary(d)) return err::wrongType46;
    const char* name = nullptr;
    int length = 0;
    switch (static_cast<BinaryTag>(d.extra)) {
        case BinaryTag::inline_function:
            return write_line(ctx, fd, "<inline function>", -1);
        case BinaryTag::function_reference: {
            const bool found = function_reference_name(d.size, o.data, &name, &length);
            return display_function_name(ctx, fd, found, name, length);
        }
        case BinaryTag::function_handle: {
            const bool found =
                function_handle_name_text(ctx, d.size, o.data, &name, &length);
            return display_function_name(ctx, fd, found, name, length);
        }
        case BinaryTag::numeric_array:
        case BinaryTag::char_array:
        case BinaryTag::logical_array:
            return display_array(ctx, fd, d);
        default:
            return err::wrongType46;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Function names.

// The name of a function reference, after checking that its length stays inside the value.
bool function_reference_name(int32_t units, const uint64_t* data, const char** name, int* length) {
    if (units < 1) return false;
    int32_t n = 0;
    get_function_reference_name(data, name, &n);
    if (n < 0 || 4 + int64_t{n} > 8 * int64_t{units}) return false;
    *length = n;
    return true;
}

// A function handle is laid out like a list of two elements: the bound value, then a marker
// whose extra word is the SymbolId of the function's name.
bool function_handle_name_text(const EngineContext* ctx, int32_t units, const uint64_t* data,
                               const char** name, int* length) {
    if (units < 2 * kListElementHeaderUnits) return false;
    const ListElementHeader* bound = element_header(data);
    if (bound->size < 0 || bound->size > units - 2 * kListElementHeaderUnits) return false;
    const ListElementHeader* marker = element_header(data + kListElementHeaderUnits + bound->size);
    if (marker->kind != kind_bit(ValueKind::marker)) return false;
    return name_pool_get(ctx, marker->extra, name, length) == err::ok;
}

// ---------------------------------------------------------------------------------------------
// Entry points.

int check_display_fd(EngineContext* ctx, int fd) {
    if (fd == 1 || fd == 2) {
        const int32_t target = fd == 1 ? ctx->stdout_target : ctx->stderr_target;
        const bool copy = (fd == 1 ? ctx->stdout_copy : ctx->stderr_copy) != 0;
        if (target != fd && !copy) fd = target;
    }
    if (fd < kFirstCheckedDescriptor) return err::ok;
    return walk_hook_chain(ctx, kWriteHook, err::badFileID,
                           [&](const ExtensionEntry& row, void* user) {
                               return handler_as<StreamWriteHandler>(row)(ctx, fd, "", 0, user);
                           });
}

int display_value(EngineContext* ctx, int fd, int option) {
    const bool pop = (option & 0xFF) != 0;
    if (int e = check_display_fd(ctx, fd)) return e;
    if (value_descriptor(ctx, 0)->kind == kind_bit(ValueKind::no_value)) {
        if (pop) drop_below(ctx, 0, 1);
        return err::ok;
    }
    if (int e = begin_block(ctx, fd)) return e;
    const bool loose = ctx->display.loose != 0;
    int e = loose ? stream_write_newline(ctx, fd) : err::ok;
    if (e == err::ok) e = display_by_kind(ctx, fd);
    if (e == err::ok) {
        if (pop) drop_below(ctx, 0, 1);
        if (loose) e = stream_write_newline(ctx, fd);
    }
    return end_block(ctx, fd, e);
}

int disp(EngineContext* ctx, int nargin) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    int32_t fd = 1;
    if (int e = take_named_int(ctx, nargin, ctx->keyword_fd, false, &fd); e == err::ok) {
        nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    if (nargin != 1) return err::badArg;
    if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    return display_value(ctx, fd, 1);
}

int display_assignment(EngineContext* ctx, int local, int force, int pop) {
    constexpr int kFd = 1;
    if (int e = begin_block(ctx, kFd)) return e;
    char line[kAssignmentLineBytes];
    int length = 0;
    const char* name = find_local_name(ctx, local);
    if (name != nullptr && name[0] != 0) {
        while (length < kLocalNameBytes && name[length] != 0) {
            line[length] = name[length];
            ++length;
        }
        std::memcpy(line + length, " =", 2);
        length += 2;
    } else {
        std::memcpy(line, "??? =", 5);
        length = 5;
    }
    int e = ctx->display.loose ? stream_write_newline(ctx, kFd) : err::ok;
    if (e == err::ok) e = write_line(ctx, kFd, line, length);
    if (e == err::ok) {
        const ValueDescriptor& d = *value_descriptor(ctx, 0);
        if (force == 0 && is_list_value(d) && is_object_kind(d.extra)) {
            e = err::wrongType46;
        } else {
            e = display_value(ctx, kFd, pop);
        }
    }
    return end_block(ctx, kFd, e);
}

}  // namespace mervato

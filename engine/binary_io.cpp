// Binary input and output: the precision table, fread and sread (bytes from a descriptor or a
// string into an array of the precision's class) and fwrite, swrite and bwrite (an array's
// elements as bytes). Data fill arrays in storage order, the second subscript fastest; a
// read never takes more bytes from a stream than its result can hold.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"

namespace mervato {

// Bare names, then ";l" (little-endian, as the bare ones), then ";b" (big-endian: swapped for
// elements of more than one byte).
constexpr PrecisionEntry kPrecisionTable[kPrecisionRows + 1] = {
    {"int8", 1, 0, 0, 0, 0},     {"int16", 2, 0, 0, 0, 0},    {"int32", 4, 0, 0, 0, 0},
    {"int64", 8, 0, 0, 0, 0},    {"uint8", 1, 1, 0, 0, 0},    {"uint16", 2, 1, 0, 0, 0},
    {"uint32", 4, 1, 0, 0, 0},   {"uint64", 8, 1, 0, 0, 0},   {"char", 1, 0, 0, 1, 0},
    {"uchar", 1, 1, 0, 1, 0},    {"single", 4, 0, 0, 0, 1},   {"double", 8, 0, 0, 0, 1},
    {"int8;l", 1, 0, 0, 0, 0},   {"int16;l", 2, 0, 0, 0, 0},  {"int32;l", 4, 0, 0, 0, 0},
    {"int64;l", 8, 0, 0, 0, 0},  {"uint8;l", 1, 1, 0, 0, 0},  {"uint16;l", 2, 1, 0, 0, 0},
    {"uint32;l", 4, 1, 0, 0, 0}, {"uint64;l", 8, 1, 0, 0, 0}, {"char;l", 1, 0, 0, 1, 0},
    {"uchar;l", 1, 1, 0, 1, 0},  {"single;l", 4, 0, 0, 0, 1}, {"double;l", 8, 0, 0, 0, 1},
    {"int8;b", 1, 0, 0, 0, 0},   {"int16;b", 2, 0, 1, 0, 0},  {"int32;b", 4, 0, 1, 0, 0},
    {"int64;b", 8, 0, 1, 0, 0},  {"uint8;b", 1, 1, 0, 0, 0},  {"uint16;b", 2, 1, 1, 0, 0},
    {"uint32;b", 4, 1, 1, 0, 0}, {"uint64;b", 8, 1, 1, 0, 0}, {"char;b", 1, 0, 0, 1, 0},
    {"uchar;b", 1, 1, 0, 1, 0},  {"single;b", 4, 0, 1, 0, 1}, {"double;b", 8, 0, 1, 0, 1},
    {"", 0, 0, 0, 0, 0},
};

namespace {

// The element class of a precision and the rule that the ";b" rows swap exactly the elements
// of more than one byte, checked over the whole table.
constexpr bool table_is_consistent() {
    for (int k = 0; k < kPrecisionRows; ++k) {
        const PrecisionEntry& row = kPrecisionTable[k];
        const PrecisionEntry& base = kPrecisionTable[k % 12];
        if (row.size != base.size || row.is_unsigned != base.is_unsigned ||
            row.is_char != base.is_char || row.is_float != base.is_float)
            return false;
        if (row.swap != (k >= 24 && row.size > 1 ? 1 : 0)) return false;
    }
    return kPrecisionTable[kPrecisionRows].name[0] == 0;
}

struct Precision {
    int32_t size = 1;
    uint8_t is_unsigned = 1;
    uint8_t swap = 0;
    uint8_t is_char = 0;
    uint8_t is_float = 0;
    uint8_t star = 0;
};

// Reverses the bytes of every element in place.
void swap_elements(uint8_t* bytes, int64_t count, int size) {
    if (size < 2) return;
    for (int64_t k = 0; k < count; ++k, bytes += size)
        std::reverse(bytes, bytes + size);
}

// Units of an array of n elements of the precision's result class, header included.
int64_t array_units(const Precision& p, int64_t n) {
    const bool plain_double = p.is_float && p.size == 8;
    return (plain_double ? 0 : array_header_units(2)) + (n * p.size + 7) / 8;
}

// Free units the conversion of the read array to its final class needs beside it.
int64_t conversion_units(const Precision& p, int64_t n) {
    if (p.star) return p.is_char ? array_header_units(2) + (2 * n + 7) / 8 + 1 : 0;
    return p.is_float && p.size == 8 ? 0 : n;
}

// Units the whole result of n elements needs: the array (one unit is kept free by the typed
// pushes), its conversion and the count pushed beneath it.
int64_t result_units(const Precision& p, int64_t n) {
    return array_units(p, n) + 1 + conversion_units(p, n) + 2;
}

// Pushes the rows x cols array the bytes are read into.
int push_raw_array(EngineContext* ctx, const Precision& p, int32_t rows, int32_t cols,
                   uint8_t** bytes) {
    const int32_t dims[2] = {rows, cols};
    if (p.is_float && p.size == 8) {
        double* re = nullptr;
        if (int e = push_matrix(ctx, rows, cols, &re, nullptr)) return e;
        *bytes = reinterpret_cast<uint8_t*>(re);
        return err::ok;
    }
    if (p.is_float) {
        float* re = nullptr;
        if (int e = push_nd_single(ctx, 2, dims, &re, nullptr)) return e;
        *bytes = reinterpret_cast<uint8_t*>(re);
        return err::ok;
    }
    void* data = nullptr;
    if (int e = push_int_array(ctx, 2, dims, p.size, p.is_unsigned != 0, &data)) return e;
    *bytes = static_cast<uint8_t*>(data);
    return err::ok;
}

// Gives the array on top (pushed by push_raw_array with at least this many rows) the row
// count, over the same data; an array without elements becomes 0 x 0.
void set_top_rows(EngineContext* ctx, const Precision& p, int32_t rows, int32_t cols) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    const int32_t start = value_data_index(ctx, 0);
    if (rows <= 0 || cols <= 0) rows = cols = 0;
    const int64_t n = int64_t{rows} * cols;
    if (p.is_float && p.size == 8) {
        *d = {0, static_cast<int32_t>(n), cols};
    } else {
        ArrayHeader* h = value_array_header(ctx, 0);
        if (h == nullptr) return;  // not reached: push_raw_array gave an array
        array_dims(h)[0] = rows;
        array_dims(h)[1] = cols;
        d->size = static_cast<int32_t>(array_units(p, n));
        // Equal arrays have equal bytes: the tail of the last unit is zeroed.
        const int64_t bytes = n * p.size;
        uint8_t* elements = array_elements(h);
        std::memset(elements + bytes, 0, static_cast<size_t>((8 - bytes % 8) % 8));
    }
    ctx->data_used = start + d->size;
}

// Converts the array on top to its final class: double without "*"; with "*" the class stays,
// and a char precision gives a char array of the bytes, a row when no column count was given.
int finish_array(EngineContext* ctx, const Precision& p, bool columns_given) {
    if (!p.star) {
        if (p.is_float && p.size == 8) return err::ok;
        return convert_to_float(ctx, 0, false, nullptr);
    }
    if (!p.is_char) return err::ok;
    const ArrayView v = view_array(ctx, 0);
    int32_t dims[2] = {v.dims()[0], v.dims()[1]};
    if (!columns_given) {
        dims[0] = v.numel > 0 ? 1 : 0;
        dims[1] = v.numel;
    }
    uint16_t* chars = nullptr;
    if (int e = push_char_array(ctx, 2, dims, &chars)) return e;
    const auto* bytes = static_cast<const uint8_t*>(view_array(ctx, 1).elements);
    for (int32_t k = 0; k < v.numel; ++k)
        chars[k] = bytes[k];
    drop_below(ctx, 1, 1);
    return err::ok;
}

// Reads up to want bytes: request 7 before each read, then reads until the bytes are there,
// the data end (success when some came) or the stream has nothing yet (success as it is).
int read_bytes(EngineContext* ctx, int fd, uint8_t* bytes, int64_t want, int64_t* got) {
    *got = 0;
    while (*got < want) {
        (void)stream_iocontrol(ctx, fd, IoControlRequest::before_raw_read, 0, nullptr, nullptr);
        const int chunk = static_cast<int>(std::min<int64_t>(want - *got, 0x7FFFFFFF));
        int n = 0;
        const int result =
            stream_read(ctx, fd, reinterpret_cast<char*>(bytes + *got), chunk, false, &n);
        if (result == err::ok || result == err::blocked) *got += std::clamp(n, 0, chunk);
        if (result == err::blocked || (result == err::ok && n <= 0)) return err::ok;
        if (result == err::eof) return *got > 0 ? err::ok : err::eof;
        if (result != err::ok) return result;
    }
    return err::ok;
}

// The source of sread as bytes: a char array (the low byte of each character) or an array of
// 1-byte integers or logicals.
int source_bytes(EngineContext* ctx, int depth, ArrayView* v) {
    *v = view_array(ctx, depth);
    if (v->family != ArrayFamily::integer) return err::wrongType;
    const bool chars = is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array);
    if (v->element_size != (chars ? 2 : 1)) return err::wrongType;
    return err::ok;
}

// The size argument: everything (count -1) or a count, and a column count when given.
int read_size(EngineContext* ctx, int depth, int64_t* count, int32_t* cols, bool* cols_given) {
    int32_t rows_m = 0, cols_m = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (int e = get_matrix(ctx, depth, &rows_m, &cols_m, &re, &im))
        return e == err::wrongType ? err::wrongType46 : e;
    const int32_t numel = rows_m * cols_m;
    // A count is everything when it is infinite, NaN or negative.
    auto as_count = [](double x) -> int64_t {
        if (std::isnan(x) || x < 0 || std::isinf(x)) return -1;
        return x >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(x);
    };
    *count = -1;
    *cols = 1;
    *cols_given = false;
    if (numel == 0) return err::ok;
    if (numel > 2) return err::badSize;
    *count = as_count(re[0]);
    if (numel == 2) {
        const double c = re[1];
        *cols = std::isfinite(c) && c >= 0 ? static_cast<int32_t>(std::min(c, 2147483647.0)) : 1;
        *cols_given = true;
    }
    return err::ok;
}

int read_precision(EngineContext* ctx, bool allow_star, Precision* p) {
    return get_precision(ctx, &p->size, &p->is_unsigned, &p->swap, &p->is_char, &p->is_float,
                         allow_star ? &p->star : nullptr);
}

}  // namespace

static_assert(table_is_consistent());

int get_precision(EngineContext* ctx, int32_t* size, uint8_t* is_unsigned, uint8_t* swap,
                  uint8_t* is_char, uint8_t* is_float, uint8_t* star) {
    if (!is_binary(*value_descriptor(ctx, 0), BinaryTag::char_array)) return err::wrongType46;
    const ArrayView v = view_array(ctx, 0);
    if (v.family != ArrayFamily::integer || v.element_size != 2) return err::wrongType46;
    if (v.numel > kMaxPrecisionLength) return err::objTooLarge;
    const auto* chars = static_cast<const uint16_t*>(v.elements);
    int first = 0;
    const bool starred = star != nullptr && v.numel > 0 && chars[0] == '*';
    if (starred) first = 1;
    const int length = v.numel - first;
    for (const PrecisionEntry* row = kPrecisionTable; row->name[0] != 0; ++row) {
        if (str_len(row->name) != length) continue;
        bool same = true;
        for (int k = 0; k < length && same; ++k)
            same = chars[first + k] == static_cast<uint8_t>(row->name[k]);
        if (!same) continue;
        *size = row->size;
        *is_unsigned = row->is_unsigned;
        *swap = row->swap;
        if (is_char) *is_char = row->is_char;
        *is_float = row->is_float;
        if (star) *star = starred ? 1 : 0;
        return err::ok;
    }
    return err::unknownOpt;
}

int fread(EngineContext* ctx, int source, int nargin, int nargout) {
    const bool from_string = source != 0;
    if (nargin < 1) return err::tooFewArgin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    if (nargin > 3) return err::tooManyArgin;
    if (nargout > 2) return err::tooManyArgout;
    if (nargout < 0) nargout = 1;

    Precision p;
    if (nargin == 3) {
        if (int e = read_precision(ctx, true, &p)) return e;
    }
    int64_t count = -1;
    int32_t cols = 1;
    bool cols_given = false;
    if (nargin >= 2) {
        if (int e = read_size(ctx, nargin - 2, &count, &cols, &cols_given)) return e;
    }
    int32_t fd = 0;
    ArrayView src;
    if (from_string) {
        if (int e = source_bytes(ctx, nargin - 1, &src)) return e;
    } else {
        if (int e = get_truncated_arg(ctx, nargin - 1, &fd)) return e;
        if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    }
    if (!descriptor_room(ctx, 3 * kDescriptorWords)) return err::stackOverflow;

    if (count == 0 || cols == 0) {
        drop_below(ctx, 0, nargin);
        if (nargout == 2) {
            if (int e = push_real(ctx, 0.0)) return e;
        }
        return push_empty(ctx);
    }
    const bool everything = count < 0;
    const int64_t row_bytes = int64_t{cols} * p.size;
    int32_t rows = 0;

    if (from_string) {
        // Only whole rows of the source are read.
        const int64_t whole = src.numel / row_bytes;
        rows = static_cast<int32_t>(everything ? whole : std::min(count, whole));
        uint8_t* out = nullptr;
        if (int64_t{rows} * cols > INT32_MAX ||
            result_units(p, int64_t{rows} * cols) > free_data_units(ctx))
            return err::dataOverflow;
        if (int e = push_raw_array(ctx, p, rows, cols, &out)) return e;
        const ArrayView s = view_array(ctx, nargin);  // the source, beneath the arguments above it
        const int64_t n = int64_t{rows} * row_bytes;
        if (s.element_size == 2) {
            const auto* chars = static_cast<const uint16_t*>(s.elements);
            for (int64_t k = 0; k < n; ++k)
                out[k] = static_cast<uint8_t>(chars[k]);
        } else {
            std::memcpy(out, s.elements, static_cast<size_t>(n));
        }
        drop_below(ctx, 1, nargin);
    } else {
        drop_below(ctx, 0, nargin);
        // Everything: as many whole rows as the free room holds with the result's conversion.
        const int64_t free_units = free_data_units(ctx);
        int64_t capacity_rows = count;
        if (everything) {
            // The largest element count whose result fits, by bisection (the units grow with
            // the count).
            int64_t low = 0;
            int64_t high =
                std::min<int64_t>(std::max<int64_t>(free_units, 0) * 8 / p.size,
                                  p.is_float ? kMaxFloatArrayElements : kMaxIntArrayElements);
            while (low < high) {
                const int64_t mid = low + (high - low + 1) / 2;
                if (result_units(p, mid) <= free_units)
                    low = mid;
                else
                    high = mid - 1;
            }
            capacity_rows = low / cols;
        } else if (count * cols > INT32_MAX || result_units(p, count * cols) > free_units) {
            return err::dataOverflow;
        }
        rows = static_cast<int32_t>(capacity_rows);
        const int64_t want = int64_t{rows} * row_bytes;
        // The position, so that a result that does not fit can give its bytes back.
        int32_t position = 0;
        const bool can_tell = everything && stream_iocontrol(ctx, fd, IoControlRequest::tell, 0,
                                                             &position, nullptr) == err::ok;
        uint8_t* out = nullptr;
        if (int e = push_raw_array(ctx, p, rows, cols, &out)) return e;
        int64_t got = 0;
        if (want > 0) {
            if (int e = read_bytes(ctx, fd, out, want, &got)) {
                drop_below(ctx, 0, 1);
                return e;
            }
        }
        if (everything && got == want) {
            // The room is full and the stream may hold more: give the bytes back and ask for
            // growth. A stream that cannot tell or seek keeps what was read instead.
            const bool rewound =
                can_tell && stream_iocontrol(ctx, fd, IoControlRequest::seek_begin, position,
                                             nullptr, nullptr) == err::ok;
            if (rewound || want == 0) {
                drop_below(ctx, 0, 1);
                return err::dataOverflow;
            }
        }
        rows = static_cast<int32_t>(got / row_bytes);
        set_top_rows(ctx, p, rows, cols);
    }

    const int64_t n = int64_t{rows} * cols;
    if (p.swap) swap_elements(static_cast<uint8_t*>(view_array(ctx, 0).elements), n, p.size);
    if (int e = finish_array(ctx, p, cols_given)) return e;
    if (nargout == 2) {
        if (int e = push_real(ctx, static_cast<double>(n))) return e;
        roll_values(ctx, 2, 1);
    }
    return err::ok;
}

int fwrite(EngineContext* ctx, int variant, int nargin) {
    const bool to_file = variant == 'f';
    const int min_args = to_file ? 2 : 1;
    if (nargin < min_args) return err::tooFewArgin;
    if (nargin > min_args + 1) return err::tooManyArgin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    int32_t fd = 0;
    if (to_file) {
        if (int e = get_truncated_arg(ctx, nargin - 1, &fd)) return e;
        if (int e = check_sandbox_descriptor(ctx, fd)) return e;
    }
    Precision p;
    if (nargin == min_args + 1) {
        if (int e = read_precision(ctx, false, &p)) return e;
        drop_below(ctx, 0, 1);
        --nargin;
    }

    // The data in place, converted to the precision's class.
    int e = p.is_float ? convert_to_float(ctx, 0, p.size == 4, nullptr)
                       : convert_to_int_class(ctx, 0, p.size, p.is_unsigned != 0, false);
    if (e) return e == err::wrongType ? err::wrongType46 : e;
    const ArrayView v = view_array(ctx, 0);
    const int64_t n = v.numel;
    const int64_t total = n * p.size;
    if (total > 0x7FFFFFFF) return err::dataOverflow;
    const int nbytes = static_cast<int>(total);

    if (to_file) {
        // The bytes are laid out in the free DataStack; nothing is pushed for them.
        int32_t room = 0;
        void* scratch = nullptr;
        get_free_space(ctx, &room, &scratch);
        if (nbytes > room) return err::dataOverflow;
        auto* bytes = static_cast<uint8_t*>(scratch);
        std::memcpy(bytes, v.elements, static_cast<size_t>(nbytes));
        if (p.swap) swap_elements(bytes, n, p.size);
        if (int w = stream_write(ctx, fd, reinterpret_cast<const char*>(bytes), nbytes)) return w;
        drop_below(ctx, 0, nargin);
        return push_real(ctx, static_cast<double>(n));
    }

    uint8_t* bytes = nullptr;
    uint16_t* chars = nullptr;
    if (variant == 's') {
        if (int r = push_char_row(ctx, nbytes, &chars)) return r;
        bytes = reinterpret_cast<uint8_t*>(chars);
    } else {
        const int32_t dims[2] = {1, nbytes};
        void* data = nullptr;
        if (int r = push_int_array(ctx, 2, dims, 1, true, &data)) return r;
        bytes = static_cast<uint8_t*>(data);
    }
    if (nbytes > 0) {
        std::memcpy(bytes, view_array(ctx, 1).elements, static_cast<size_t>(nbytes));
        if (p.swap) swap_elements(bytes, n, p.size);
    }
    // A character for each byte, widened from the last down.
    if (chars)
        for (int k = nbytes - 1; k >= 0; --k)
            chars[k] = bytes[k];
    drop_below(ctx, 1, nargin);
    return err::ok;
}

}  // namespace mervato

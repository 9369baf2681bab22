// The display of List values: plain lists and value sequences on one line in short form, the
// fields of structures and objects one per line, cell and struct arrays as a one-line summary.
// Every element is read within its own List value's size, since saved images hold lists too.
#include <cmath>

#include "engine/lists.h"
#include "vm/display_sink.h"
#include "vm/vm.h"

namespace mervato {

namespace {

// What a List value shows when the scratch is too small for its listing, by ListKind.
constexpr const char* kShortListNames[] = {" list", " struct", " cell", " struct array",
                                           " free list"};
// Texts of at most this many characters are shown in full inside a listing.
constexpr int32_t kShownTextLength = 20;

void put_pool_name(DisplaySink& s, const EngineContext* ctx, SymbolId id) {
    const char* name = nullptr;
    int length = 0;
    if (name_pool_get(ctx, id, &name, &length) == err::ok) s.put(name, length);
}

// The dimension element at the start of a nested cell or struct array's data: a sound one that
// lies within the data and has at least one entry.
bool nested_dimensions(const uint64_t* data, int32_t units, const int32_t** entries, int32_t* m) {
    if (units < kListElementHeaderUnits + 2 ||
        element_header(data)->size > units - kListElementHeaderUnits)
        return false;
    int32_t count = 0;
    const int32_t* found = dimension_entries(data, units, &count);
    if (found == nullptr || count < 1) return false;
    *entries = found;
    *m = count;
    return true;
}

// "2x2 cell array", "1x3 struct array (2 fields)": a struct array keeps its field count as the
// last entry of its dimensions.
void put_list_array_phrase(DisplaySink& s, int32_t list_kind, const int32_t* entries, int32_t m) {
    if (list_kind == list_kind_word(ListKind::struct_array)) {
        describe_value_shape(s.buf, s.size, &s.pos, kShapeStructArray, false, false, false, false,
                             m - 1, entries, entries[m - 1]);
    } else {
        describe_value_shape(s.buf, s.size, &s.pos, kShapeCellArray, false, false, false, false, m,
                             entries, -1);
    }
}

// A char row of at most 20 characters between apostrophes; control characters show as '?'.
void put_quoted_text(EngineContext* ctx, DisplaySink& s, const uint16_t* chars, int64_t n) {
    const CharsetEncodeCallback encode = ctx->charset_encode;
    s.put('\'');
    for (int64_t k = 0; k < n && s.pos < s.size - 2; ++k) {
        const uint16_t c = chars[k];
        if (c < 32) {
            s.put('?');
        } else if (c >= 0x80 && encode) {
            (void)encode(c, reinterpret_cast<uint8_t*>(s.buf), &s.pos, s.size - 2);
        } else {
            s.put(static_cast<char>(c & 0xFF));
        }
    }
    s.put('\'');
}

bool integral(double x) {
    return std::floor(x + 0.5) == x;
}

// A plain double matrix element: its size, "[]", or its one number.
void put_double_element(EngineContext* ctx, DisplaySink& s, const ListElementHeader& h,
                        const uint64_t* data) {
    const bool complex = h.kind == kind_bit(ValueKind::complex);
    const int32_t numel = complex ? h.size / 2 : h.size;
    const int32_t cols = h.extra;
    const int32_t rows = cols == 0 ? 0 : numel / cols;
    if (numel > 1) {
        s.put(complex ? "complex " : "real ");
        fmt_int_dec(s.buf, &s.pos, rows, 0, kFmtNone, 1, s.size);
        s.put('x');
        fmt_int_dec(s.buf, &s.pos, cols, 0, kFmtNone, 1, s.size);
        return;
    }
    if (numel == 0) {
        s.put("[]");
        return;
    }
    const auto* x = reinterpret_cast<const double*>(data);
    const double re = x[0];
    const double im = complex ? x[1] : 0.0;
    const DisplayOptions& options = ctx->display;
    const char letter = options.format;
    if (letter == '+') {
        s.put(re != 0 || im != 0 ? '+' : ' ');
    } else if (letter == '/') {
        fmt_rational(ctx, s.buf, &s.pos, re, im, -1, false, s.size);
    } else {
        const bool whole = integral(re) && (!complex || integral(im));
        const int p = letter == 'f' && whole ? 0 : options.precision;
        if (complex) {
            fmt_complex(s.buf, &s.pos, re, im, p, letter, 0, kFmtLeft, options.second_format,
                        s.size);
        } else {
            fmt_real(s.buf, &s.pos, re, p, letter, 0, kFmtLeft, s.size);
        }
    }
}

// An element with an ArrayHeader: its text, its scalar, or its shape phrase.
int put_array_element(EngineContext* ctx, DisplaySink& s, const ListElementHeader& h,
                      const uint64_t* data) {
    const auto* header = reinterpret_cast<const ArrayHeader*>(data);
    if (h.size < 1 || header->ndims < 2 || array_header_units(header->ndims) > h.size) {
        s.put("bin");
        return err::ok;
    }
    const ArrayClass cls = header->array_class;
    const int32_t* dims = array_dims(header);
    const int ndims = header->ndims;
    const bool is_char = h.extra == tag_word(BinaryTag::char_array);
    const bool is_logical = h.extra == tag_word(BinaryTag::logical_array);
    const int64_t numel = array_numel(header);
    const int64_t bytes = numel * class_element_size(cls) * (is_complex_class(cls) ? 2 : 1);
    if (class_element_size(cls) == 0 || bytes > 8 * int64_t{h.size - array_header_units(ndims)}) {
        s.put("bin");
        return err::ok;
    }
    const uint8_t* elements = array_elements(header);
    const bool two_d = ndims == 2;
    if (is_char && two_d && dims[0] <= 1 && dims[1] <= kShownTextLength) {
        put_quoted_text(ctx, s, reinterpret_cast<const uint16_t*>(elements), numel);
        return err::ok;
    }
    const bool scalar = two_d && dims[0] == 1 && dims[1] == 1;
    if (scalar && is_logical) {
        s.put(elements[0] ? "true" : "false");
        return err::ok;
    }
    if (scalar && is_integer_class(cls) && !is_char) {
        if (int e = s.flush()) return e;
        return display_int_matrix(ctx, s.fd, class_element_size(cls), is_unsigned_class(cls), 1, 1,
                                  elements, true, false, false, s.size, s.buf);
    }
    if (scalar && is_single_class(cls)) {
        if (int e = s.flush()) return e;
        const auto* re = reinterpret_cast<const float*>(elements);
        return display_single_matrix(ctx, s.fd, 1, 1, re, is_complex_class(cls) ? re + 1 : nullptr,
                                     true, false, s.size, s.buf);
    }
    if (scalar) {
        s.put("scalar number");
        return err::ok;
    }
    int code = class_element_size(cls);
    if (is_double_class(cls)) code = kShapeDouble;
    if (is_single_class(cls)) code = kShapeSingle;
    describe_value_shape(s.buf, s.size, &s.pos, code, is_unsigned_class(cls), is_complex_class(cls),
                         is_logical, is_char, ndims, dims, -1);
    return err::ok;
}

// The short form of one element of a listing.
int put_short_form(EngineContext* ctx, DisplaySink& s, const ListElementHeader& h,
                   const uint64_t* data) {
    const char* name = nullptr;
    int length = 0;
    if (h.kind == kind_bit(ValueKind::list)) {
        const int32_t kind = h.extra;
        const int32_t* entries = nullptr;
        int32_t m = 0;
        if (is_object_kind(kind)) {
            put_pool_name(s, ctx, kind);
            s.put(" object");
        } else if (kind == list_kind_word(ListKind::structure)) {
            s.put("struct");
        } else if (kind == list_kind_word(ListKind::cell_array) ||
                   kind == list_kind_word(ListKind::struct_array)) {
            if (nested_dimensions(data, h.size, &entries, &m))
                put_list_array_phrase(s, kind, entries, m);
        } else {
            s.put(h.size > 0 ? "list" : "{}");
        }
        return err::ok;
    }
    if (h.kind == kind_bit(ValueKind::binary)) {
        switch (static_cast<BinaryTag>(h.extra)) {
            case BinaryTag::inline_function:
                s.put("inline");
                return err::ok;
            case BinaryTag::function_reference:
                s.put('@');
                if (function_reference_name(h.size, data, &name, &length)) s.put(name, length);
                return err::ok;
            case BinaryTag::function_handle:
                s.put('@');
                if (function_handle_name_text(ctx, h.size, data, &name, &length))
                    s.put(name, length);
                return err::ok;
            case BinaryTag::numeric_array:
            case BinaryTag::char_array:
            case BinaryTag::logical_array:
                return put_array_element(ctx, s, h, data);
            default: {
                const char* type = find_type_name(ctx, h.extra);
                s.put(type ? type : "bin");
                return err::ok;
            }
        }
    }
    if ((h.kind & kNotPlainDouble) == 0) put_double_element(ctx, s, h, data);
    return err::ok;
}

}  // namespace

namespace {

// A cell or struct array with elements shows one phrase of its size, which its dimension element
// gives: the elements are not walked, so its display costs the same at any size. False when the
// value is not one (or its dimension element does not lie within it) or the scratch is short.
bool display_array_phrase(EngineContext* ctx, int fd, int* status) {
    const StackOperand o = operand_at(ctx, 0);
    const bool struct_array = o.d.extra == list_kind_word(ListKind::struct_array);
    if (!is_list_value(o.d) || (!struct_array && o.d.extra != list_kind_word(ListKind::cell_array)))
        return false;
    int32_t m = 0;
    const int32_t* entries = dimension_entries(o.data, o.d.size, &m);
    if (entries == nullptr || element_units(o.data) >= o.d.size) return false;
    if (struct_array && (m < 1 || entries[m - 1] < 0)) return false;
    DisplaySink s = scratch_sink(ctx, fd);
    if (s.size < kMinimumScratch) return false;
    put_list_array_phrase(s, o.d.extra, entries, m);
    *status = s.end_line();
    return true;
}

}  // namespace

int display_list_value(EngineContext* ctx, int fd) {
    if (int status = err::ok; display_array_phrase(ctx, fd, &status)) return status;
    ListLayout layout;
    if (int e = read_list_layout(ctx, 0, &layout)) return e;
    const int32_t kind = layout.list_kind;
    const bool object = is_object_kind(kind);
    if (object) {
        const char* name = nullptr;
        int length = 0;
        (void)name_pool_get(ctx, kind, &name, &length);
        if (int e = stream_write(ctx, fd, " ", 1)) return e;
        if (int e = stream_write(ctx, fd, name, name ? length : 0)) return e;
        if (int e = stream_write(ctx, fd, " object", -1)) return e;
        if (int e = stream_write_newline(ctx, fd)) return e;
    }

    if (layout.count == layout.first_index) {
        if (kind == list_kind_word(ListKind::value_sequence)) return err::ok;
        const bool structure = kind == list_kind_word(ListKind::structure);
        if (int e = stream_write(ctx, fd, structure ? " (empty struct)" : " {}", -1)) return e;
        return stream_write_newline(ctx, fd);
    }
    DisplaySink s = scratch_sink(ctx, fd);
    if (s.size < kMinimumScratch) {
        if (!object) {
            if (int e = stream_write(ctx, fd, kShortListNames[kind], -1)) return e;
        }
        return stream_write_newline(ctx, fd);
    }

    if (kind == list_kind_word(ListKind::cell_array) ||
        kind == list_kind_word(ListKind::struct_array)) {
        put_list_array_phrase(s, kind, layout.entries, layout.entry_count);
        return s.end_line();
    }
    const bool plain = kind == list_kind_word(ListKind::list);
    const bool separated = plain || kind == list_kind_word(ListKind::value_sequence);
    // Fields of structures and objects stand on lines of their own.
    const bool by_line = !separated;
    if (plain) s.put(" {");
    uint64_t* unit = layout.first;
    for (int32_t index = layout.first_index; index < layout.count; ++index) {
        const ListElementHeader h = *element_header(unit);
        if (int e = s.reserve_element()) return e;
        if (h.name != 0) {
            put_pool_name(s, ctx, h.name);
            s.put(": ");
        }
        if (int e = put_short_form(ctx, s, h, element_data(unit))) return e;
        if (separated && index + 1 < layout.count) s.put(',');
        if (by_line) {
            if (int e = s.flush()) return e;
            if (int e = stream_write_newline(ctx, fd)) return e;
        } else if (int e = s.flush_if_full()) {
            return e;
        }
        unit += element_units(unit);
    }
    if (plain) s.put('}');
    return separated ? s.end_line() : err::ok;
}

}  // namespace mervato

// Class and shape tests, and the conversions between classes: double, single, char (setstr),
// uplus, cast, typecast and swapbytes. Conversions into an integer class round halves away
// from zero and saturate, NaN giving 0; a logical target holds only 0 and 1.
#include <algorithm>
#include <bit>
#include <cstring>

#include "builtins/builtins.h"

namespace mervato {

static_assert(std::endian::native == std::endian::little,
              "typecast reads and writes element bytes in little-endian order");

namespace {

// The kind word without the loop counter a for loop keeps in the bits above 0x7F.
int32_t kind_bits(const ValueDescriptor& d) {
    return d.kind & 0x7F;
}

int32_t binary_tag(const ValueDescriptor& d) {
    return kind_bits(d) == kind_bit(ValueKind::binary) ? d.extra : -1;
}

bool is_numeric_value(EngineContext* ctx, int depth) {
    const ValueDescriptor d = operand_descriptor(ctx, depth);
    return is_plain_double(d) ||
           (binary_tag(d) == tag_word(BinaryTag::numeric_array) && d.size >= 1);
}

bool is_float_value(EngineContext* ctx, int depth) {
    const ArrayFamily f = view_array(ctx, depth).family;
    return f == ArrayFamily::plain_double || f == ArrayFamily::nd_double ||
           f == ArrayFamily::single;
}

int replace_by_logical(EngineContext* ctx, int n, bool b) {
    if (int e = push_logical(ctx, b ? 1 : 0)) return e;
    drop_below(ctx, 1, n);
    return err::ok;
}

int as_46(int e) {
    return e == err::wrongType ? err::wrongType46 : e;
}

// The result of a conversion of the argument on top, which failed with e or left it as it was:
// a large variable lent to the built-in that already had the class asked for is still lent
// (engine/conversions.cpp), and its copy is the result.
int converted_result(EngineContext* ctx, int e) {
    return e != err::ok ? e : materialize_borrowed(ctx, 1);
}

// Target classes of cast and typecast.
enum class Target { float_double, float_single, integer, character, logical };
struct TargetClass {
    Target target = Target::float_double;
    int32_t size = 8;
    bool is_unsigned = false;
};

bool text_is(const char* text, int length, const char* name) {
    return static_cast<int>(std::strlen(name)) == length && std::memcmp(text, name, length) == 0;
}

// Maps a class name (case-sensitive) to its target; false for a name outside the table.
bool map_class_name(const char* text, int length, TargetClass* out) {
    if (text_is(text, length, "double")) {
        *out = {Target::float_double, 8, false};
    } else if (text_is(text, length, "single")) {
        *out = {Target::float_single, 4, false};
    } else if (text_is(text, length, "char")) {
        *out = {Target::character, 2, true};
    } else if (text_is(text, length, "logical")) {
        *out = {Target::logical, 1, true};
    } else {
        const bool is_unsigned = length > 0 && text[0] == 'u';
        const char* rest = text + (is_unsigned ? 1 : 0);
        const int rest_length = length - (is_unsigned ? 1 : 0);
        if (rest_length < 4 || std::memcmp(rest, "int", 3) != 0) return false;
        const char* bits = rest + 3;
        const int bits_length = rest_length - 3;
        int32_t size = 0;
        if (text_is(bits, bits_length, "8")) size = 1;
        if (text_is(bits, bits_length, "16")) size = 2;
        if (text_is(bits, bits_length, "32")) size = 4;
        if (text_is(bits, bits_length, "64")) size = 8;
        if (size == 0) return false;
        *out = {Target::integer, size, is_unsigned};
    }
    return true;
}

// cast: the value on top becomes the target class, keeping its shape.
int cast_value(EngineContext* ctx, const TargetClass& t) {
    switch (t.target) {
        case Target::float_double:
        case Target::float_single:
            return convert_to_float(ctx, 0, t.target == Target::float_single, nullptr);
        case Target::logical:
            return convert_to_logical(ctx, 0);
        case Target::integer:
            return convert_to_int_class(ctx, 0, t.size, t.is_unsigned, false);
        case Target::character:
            if (int e = convert_to_int_class(ctx, 0, 2, true, false)) return e;
            value_descriptor(ctx, 0)->extra = tag_word(BinaryTag::char_array);
            return err::ok;
    }
    return err::ok;
}

// typecast: a new array of the target class over the value's bytes, which then goes.
int typecast_value(EngineContext* ctx, const TargetClass& t) {
    const ArrayView v = view_array(ctx, 0);
    const int64_t bytes = int64_t{v.numel} * v.element_size;
    if (bytes % t.size != 0) return err::badSize;
    const auto k = static_cast<int32_t>(bytes / t.size);
    const int32_t* vd = v.dims();
    int32_t dims[2] = {k, 1};
    if (vd[0] == 0) {
        dims[0] = dims[1] = 0;
    } else if (v.ndims == 2 && vd[0] == 1) {
        dims[0] = 1;
        dims[1] = k;
    }
    const void* from = v.elements;
    void* to = nullptr;
    int e = err::ok;
    switch (t.target) {
        case Target::float_double:
            e = push_nd_double(ctx, 2, dims, reinterpret_cast<double**>(&to), nullptr);
            break;
        case Target::float_single:
            e = push_nd_single(ctx, 2, dims, reinterpret_cast<float**>(&to), nullptr);
            break;
        case Target::integer:
            e = push_int_array(ctx, 2, dims, t.size, t.is_unsigned, &to);
            break;
        case Target::character:
            e = push_char_array(ctx, 2, dims, reinterpret_cast<uint16_t**>(&to));
            break;
        case Target::logical:
            e = push_logical_array(ctx, 2, dims, reinterpret_cast<uint8_t**>(&to));
            break;
    }
    if (e) return e;
    if (dims[0] > 0 && dims[1] > 0) {
        if (t.target == Target::logical) {
            const auto* in = static_cast<const uint8_t*>(from);
            auto* out = static_cast<uint8_t*>(to);
            for (int32_t j = 0; j < k; ++j)
                out[j] = in[j] != 0 ? 1 : 0;
        } else {
            std::memcpy(to, from, static_cast<size_t>(bytes));
        }
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

// char of several values, each converted to 16-bit codes and two-dimensional: their rows one
// under the other, padded with blanks to the widest.
int char_rows(EngineContext* ctx, int count) {
    int64_t rows = 0;
    int32_t cols = 0;
    for (int depth = 0; depth < count; ++depth) {
        const ArrayHeader* h = value_array_header(ctx, depth);
        if (h == nullptr || h->ndims != 2) return err::badSize;
        rows += array_numel(h) == 0 ? 0 : array_dims(h)[0];
        cols = std::max(cols, array_numel(h) == 0 ? 0 : array_dims(h)[1]);
    }
    if (rows * cols > kMaxIntArrayElements) return err::dataOverflow;
    const int32_t dims[2] = {static_cast<int32_t>(rows), cols};
    uint16_t* out = nullptr;
    if (int e = push_char_array(ctx, 2, dims, &out)) return e;
    if (rows * cols == 0) {
        drop_below(ctx, 1, count);
        return err::ok;
    }
    for (int depth = count; depth >= 1; --depth) {
        const ArrayHeader* h = value_array_header(ctx, depth);
        if (h == nullptr || array_numel(h) == 0) continue;
        const int32_t r = array_dims(h)[0], c = array_dims(h)[1];
        const auto* in = reinterpret_cast<const uint16_t*>(array_elements(h));
        for (int32_t i = 0; i < r; ++i, in += c, out += cols) {
            std::copy(in, in + c, out);
            std::fill(out + c, out + cols, uint16_t{32});
        }
    }
    drop_below(ctx, 1, count);
    return err::ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Class tests: any value, never an error but that of the push.

int ischar(EngineContext* ctx) {
    return replace_by_logical(
        ctx, 1, binary_tag(operand_descriptor(ctx, 0)) == tag_word(BinaryTag::char_array));
}

int islogical(EngineContext* ctx) {
    return replace_by_logical(
        ctx, 1, binary_tag(operand_descriptor(ctx, 0)) == tag_word(BinaryTag::logical_array));
}

int isnumeric(EngineContext* ctx) {
    return replace_by_logical(ctx, 1, is_numeric_value(ctx, 0));
}

int isfloat(EngineContext* ctx) {
    return replace_by_logical(ctx, 1, is_float_value(ctx, 0));
}

int isinteger(EngineContext* ctx) {
    return replace_by_logical(ctx, 1, view_array(ctx, 0).family == ArrayFamily::integer);
}

// ---------------------------------------------------------------------------------------------
// Shape tests of arrays: err::wrongType46 for every other value.

int isscalar(EngineContext* ctx) {
    const ArrayView v = view_array(ctx, 0);
    if (v.family == ArrayFamily::none) return err::wrongType46;
    return replace_by_logical(ctx, 1, v.numel == 1);
}

int isvector(EngineContext* ctx, char letter) {
    const ArrayView v = view_array(ctx, 0);
    if (v.family == ArrayFamily::none) return err::wrongType46;
    const bool two = v.ndims == 2;
    const int32_t rows = v.dims()[0], cols = v.dims()[1];
    bool b = two;
    if (letter == 'r') b = two && rows < 2;
    if (letter == 'c') b = two && cols < 2;
    if (letter == 'v') b = two && (rows < 2 || cols < 2);
    return replace_by_logical(ctx, 1, b);
}

// ---------------------------------------------------------------------------------------------
// Conversions.

int double_(EngineContext* ctx) {
    return converted_result(ctx, as_46(convert_to_float(ctx, 0, false, nullptr)));
}

int single(EngineContext* ctx) {
    return converted_result(ctx, as_46(convert_to_float(ctx, 0, true, nullptr)));
}

int int_class(EngineContext* ctx, int element_size, bool is_unsigned) {
    return converted_result(ctx, convert_to_int_class(ctx, 0, element_size, is_unsigned, false));
}

int uplus(EngineContext* ctx) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    if (is_numeric_value(ctx, 0)) return err::ok;
    const int32_t tag = binary_tag(*d);
    if ((tag == tag_word(BinaryTag::char_array) || tag == tag_word(BinaryTag::logical_array)) &&
        d->size >= 1) {
        // Char arrays are stored as uint16 and logical arrays as uint8: only the tag changes.
        d->extra = tag_word(BinaryTag::numeric_array);
        return err::ok;
    }
    return err::wrongType46;
}

int char_(EngineContext* ctx, int count) {
    if (count == 0) return push_char_row(ctx, 0, nullptr);
    if (int e = check_args(ctx, count, nullptr)) return e;
    for (int depth = count - 1; depth >= 0; --depth) {
        if (int e = convert_to_int_class(ctx, depth, 2, true, false))
            return depth == 0 ? as_46(e) : e;
    }
    if (count == 1) {
        if (int e = converted_result(ctx, err::ok)) return e;
        // The value is now a uint16 array of tag 3: relabelled, its data stay.
        value_descriptor(ctx, 0)->extra = tag_word(BinaryTag::char_array);
        return err::ok;
    }
    return char_rows(ctx, count);
}

int swapbytes(EngineContext* ctx) {
    const ArrayView original = view_array(ctx, 0);
    if (original.family == ArrayFamily::none) return err::wrongType46;
    if (original.complex) {
        if (int e = discard_imag(ctx)) return as_46(e);
    }
    const ArrayView v = view_array(ctx, 0);
    auto* p = static_cast<uint8_t*>(v.elements);
    for (int32_t k = 0; k < v.numel; ++k, p += v.element_size)
        std::reverse(p, p + v.element_size);
    return err::ok;
}

int cast(EngineContext* ctx, int flag) {
    int e = check_args(ctx, 2, "AS");
    if (e) e = check_args(ctx, 2, "BS");
    if (e) e = check_args(ctx, 2, "jS");
    if (e) return e;
    char name[16];
    int length = 0;
    TargetClass t;
    if (get_string_into(ctx, 0, name, sizeof name, &length) != err::ok ||
        !map_class_name(name, length, &t))
        return err::unknownOpt;
    drop_below(ctx, 0, 1);
    e = flag ? typecast_value(ctx, t) : cast_value(ctx, t);
    if (e) unpop(ctx);
    return e;
}

}  // namespace mervato

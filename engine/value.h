// Records of the value stack: the three-word ValueDescriptor, its kind bits and tags, the
// ArrayHeader of typed arrays and the 16-byte header of a packed value. None of them holds a
// pointer, so each keeps its exact 32-bit layout; the accessors below hold the offset arithmetic.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/area_room.h"
#include "engine/context.h"
#include "engine/number_format.h"

namespace mervato {

static_assert(std::endian::native == std::endian::little,
              "packed values and array headers are little-endian 32-bit words");

// ---------------------------------------------------------------------------------------------
// Descriptor and kinds.

/// One stacked value on the DescriptorStack: kind bits, data size in 8-byte units, and a word
/// whose meaning depends on the kind (columns, tag, list kind, name id or marker integer).
struct ValueDescriptor {
    int32_t kind;
    int32_t size;
    int32_t extra;
    bool operator==(const ValueDescriptor&) const = default;
};
static_assert(sizeof(ValueDescriptor) == 12);
inline constexpr int kDescriptorWords = 3;

// ValueKind, BinaryTag and ListKind: sdk/vrk_extension.h.
inline constexpr int32_t kind_bit(ValueKind k) {
    return static_cast<int32_t>(k);
}
/// A value is a plain double matrix exactly when none of these bits is set.
inline constexpr int32_t kNotPlainDouble = 0x7E;
/// Every kind bit; the bits above them are free for the readers' own marks.
inline constexpr int32_t kKindMask = 0x7F;

static_assert(kind_bit(ValueKind::complex) == 0x01 && kind_bit(ValueKind::binary) == 0x02 &&
              kind_bit(ValueKind::list) == 0x04 && kind_bit(ValueKind::reference) == 0x08 &&
              kind_bit(ValueKind::no_value) == 0x10 && kind_bit(ValueKind::named_key) == 0x20 &&
              kind_bit(ValueKind::marker) == 0x40);
inline constexpr int32_t kListKindBit = kind_bit(ValueKind::list);
inline constexpr int32_t kNamedKeyKind = kind_bit(ValueKind::named_key);

inline constexpr int32_t tag_word(BinaryTag t) {
    return static_cast<int32_t>(t);
}
inline constexpr int32_t kFirstTypeTag = 7;

static_assert(tag_word(BinaryTag::raw_bytes) == 0 && tag_word(BinaryTag::inline_function) == 1 &&
              tag_word(BinaryTag::function_reference) == 2 &&
              tag_word(BinaryTag::numeric_array) == 3 && tag_word(BinaryTag::char_array) == 4 &&
              tag_word(BinaryTag::logical_array) == 5 && tag_word(BinaryTag::function_handle) == 6);

inline constexpr int32_t list_kind_word(ListKind k) {
    return static_cast<int32_t>(k);
}
inline constexpr int32_t kListWord = list_kind_word(ListKind::list);
inline constexpr int32_t kStructureWord = list_kind_word(ListKind::structure);
inline constexpr int32_t kCellWord = list_kind_word(ListKind::cell_array);
inline constexpr int32_t kStructArrayWord = list_kind_word(ListKind::struct_array);

inline constexpr bool is_plain_double(const ValueDescriptor& d) {
    return (d.kind & kNotPlainDouble) == 0;
}
/// A real 1 x 1 double: one data unit holding the element.
inline constexpr bool is_real_double_scalar(const ValueDescriptor& d) {
    return d.kind == 0 && d.size == 1 && d.extra == 1;
}
inline constexpr bool is_complex(const ValueDescriptor& d) {
    return d.kind == kind_bit(ValueKind::complex);
}
inline constexpr bool is_binary(const ValueDescriptor& d) {
    return d.kind == kind_bit(ValueKind::binary);
}
inline constexpr bool is_binary(const ValueDescriptor& d, BinaryTag t) {
    return is_binary(d) && d.extra == tag_word(t);
}
inline constexpr bool is_list_value(const ValueDescriptor& d) {
    return d.kind == kind_bit(ValueKind::list);
}
/// Binary values whose data start with an ArrayHeader.
inline constexpr bool has_array_header(const ValueDescriptor& d) {
    return is_binary(d) && d.extra >= tag_word(BinaryTag::numeric_array) &&
           d.extra <= tag_word(BinaryTag::logical_array) && d.size >= 1;
}

/// Columns, rows and element count of a plain double matrix; the row count is not stored.
inline constexpr int32_t matrix_cols(const ValueDescriptor& d) {
    return d.extra;
}
inline constexpr int32_t matrix_numel(const ValueDescriptor& d) {
    return is_complex(d) ? d.size / 2 : d.size;
}
inline constexpr int32_t matrix_rows(const ValueDescriptor& d) {
    return d.extra == 0 ? 0 : matrix_numel(d) / d.extra;
}

// ---------------------------------------------------------------------------------------------
// Typed arrays.

/// Class word of an ArrayHeader. Integer classes are the element size plus 128 when unsigned;
/// char is uint16 under tag 4 and logical uint8 under tag 5.
enum class ArrayClass : int32_t {
    int8 = 1,
    int16 = 2,
    int32 = 4,
    int64 = 8,
    uint8 = 129,
    uint16 = 130,
    uint32 = 132,
    uint64 = 136,
    double_real = 64,
    double_complex = 65,
    single_real = 66,
    single_complex = 67,
};
inline constexpr int32_t class_word(ArrayClass c) {
    return static_cast<int32_t>(c);
}
inline constexpr int32_t kUnsignedClassBit = 128;
inline constexpr ArrayClass kCharClass = ArrayClass::uint16;
inline constexpr ArrayClass kLogicalClass = ArrayClass::uint8;

inline constexpr bool is_integer_class(ArrayClass c) {
    const int32_t size = class_word(c) & ~kUnsignedClassBit;
    return (class_word(c) & ~(kUnsignedClassBit | 0x0F)) == 0 &&
           (size == 1 || size == 2 || size == 4 || size == 8);
}
inline constexpr bool is_unsigned_class(ArrayClass c) {
    return (class_word(c) & kUnsignedClassBit) != 0;
}
inline constexpr bool is_single_class(ArrayClass c) {
    return c == ArrayClass::single_real || c == ArrayClass::single_complex;
}
inline constexpr bool is_double_class(ArrayClass c) {
    return c == ArrayClass::double_real || c == ArrayClass::double_complex;
}
inline constexpr bool is_complex_class(ArrayClass c) {
    return c == ArrayClass::double_complex || c == ArrayClass::single_complex;
}
/// Bytes per element of one plane; 0 for a word that is no class.
inline constexpr int32_t class_element_size(ArrayClass c) {
    if (is_integer_class(c)) return class_word(c) & ~kUnsignedClassBit;
    if (is_double_class(c)) return 8;
    if (is_single_class(c)) return 4;
    return 0;
}

static_assert(class_element_size(ArrayClass::uint64) == 8 &&
              class_element_size(ArrayClass::int16) == 2 &&
              class_element_size(ArrayClass::single_complex) == 4 &&
              class_element_size(ArrayClass::double_real) == 8 &&
              !is_integer_class(ArrayClass::double_real) && is_integer_class(ArrayClass::uint32));

/// Fixed start of the header of a Binary value with tag 3, 4 or 5; the ndims dimensions follow
/// it, then one pad word when ndims is odd, so the header fills (ndims + 3) / 2 whole units.
struct ArrayHeader {
    ArrayClass array_class;
    int32_t ndims;
};
static_assert(sizeof(ArrayHeader) == 8);

inline constexpr int32_t array_header_units(int32_t ndims) {
    return (ndims + 3) / 2;
}
static_assert(array_header_units(2) == 2 && array_header_units(3) == 3);
/// Data units of a 1 x 1 logical array: the header of two dimensions and one unit of its byte.
inline constexpr int32_t kScalarLogicalUnits = array_header_units(2) + 1;

inline int32_t* array_dims(ArrayHeader* h) {
    return reinterpret_cast<int32_t*>(h) + 2;
}
inline const int32_t* array_dims(const ArrayHeader* h) {
    return reinterpret_cast<const int32_t*>(h) + 2;
}
inline uint8_t* array_elements(ArrayHeader* h) {
    return reinterpret_cast<uint8_t*>(h) + 8 * static_cast<size_t>(array_header_units(h->ndims));
}
inline const uint8_t* array_elements(const ArrayHeader* h) {
    return reinterpret_cast<const uint8_t*>(h) +
           8 * static_cast<size_t>(array_header_units(h->ndims));
}
/// Product of the dimensions (negative ones count as 0), saturated at INT64_MAX.
inline int64_t array_numel(const ArrayHeader* h) {
    const int32_t* dims = array_dims(h);
    int64_t n = 1;
    for (int32_t k = 0; k < h->ndims; ++k) {
        if (dims[k] <= 0) return 0;
        if (n > INT64_MAX / dims[k]) return INT64_MAX;
        n *= dims[k];
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Packed form: {kind, size, extra, 0} then the data exactly as on the DataStack. Saved in
// records and states, so its layout never depends on the platform.

struct PackedValueHeader {
    int32_t kind;
    int32_t size;
    int32_t extra;
    int32_t reserved;  // the name slot of a list element; written as 0
};
static_assert(sizeof(PackedValueHeader) == 16);
static_assert(offsetof(PackedValueHeader, kind) == 0 && offsetof(PackedValueHeader, size) == 4 &&
              offsetof(PackedValueHeader, extra) == 8 &&
              offsetof(PackedValueHeader, reserved) == 12);
inline constexpr int32_t kPackedHeaderUnits = 2;

// The kind and size of a packed value, read as one word: one load where the scalar paths, which
// test both at every local they read, made two. The size lies in the high half.
[[gnu::always_inline]] inline uint64_t packed_kind_size_word(const PackedValueHeader* h) {
    static_assert(std::endian::native == std::endian::little);
    uint64_t word;
    std::memcpy(&word, h, sizeof word);
    return word;
}
struct PackedKindSize {
    int32_t kind;
    int32_t size;
};
[[gnu::always_inline]] inline PackedKindSize packed_kind_size(const PackedValueHeader* h) {
    const uint64_t word = packed_kind_size_word(h);
    return {static_cast<int32_t>(word), static_cast<int32_t>(word >> 32)};
}
/// Whether a packed value is a real double scalar (kind 0, size 1), its header read as one word.
[[gnu::always_inline]] inline bool holds_real_scalar(const PackedValueHeader* h) {
    return packed_kind_size_word(h) == uint64_t{1} << 32;
}

// ---------------------------------------------------------------------------------------------
// Stack accessors. Depth 0 is the top value.

inline ValueDescriptor* value_descriptor(EngineContext* ctx, int depth) {
    return reinterpret_cast<ValueDescriptor*>(ctx->descriptor_base + ctx->descriptor_top -
                                              kDescriptorWords * (depth + 1));
}
inline const ValueDescriptor* value_descriptor(const EngineContext* ctx, int depth) {
    return reinterpret_cast<const ValueDescriptor*>(ctx->descriptor_base + ctx->descriptor_top -
                                                    kDescriptorWords * (depth + 1));
}
/// DataStack unit where the data of the value at the depth begin.
inline int32_t value_data_index(const EngineContext* ctx, int depth) {
    int32_t index = ctx->data_used;
    for (int k = 0; k <= depth; ++k)
        index -= value_descriptor(ctx, k)->size;
    return index;
}
inline uint64_t* value_data(EngineContext* ctx, int depth) {
    return ctx->data_base + value_data_index(ctx, depth);
}
/// When the value at the depth is a borrowed operand (engine/borrowed_operands.cpp): the
/// descriptor and data of the variable it names, where they lie; false for any other value.
bool borrowed_operand(EngineContext* ctx, int depth, ValueDescriptor* d, uint64_t** data);

/// A value as the readers see it: a borrowed operand stands for its variable's value.
struct StackOperand {
    ValueDescriptor d;
    uint64_t* data;
};
inline StackOperand operand_at(EngineContext* ctx, int depth) {
    StackOperand o;
    if (value_descriptor(ctx, depth)->kind == kind_bit(ValueKind::reference) &&
        borrowed_operand(ctx, depth, &o.d, &o.data))
        return o;
    return {*value_descriptor(ctx, depth), value_data(ctx, depth)};
}
/// The descriptor of operand_at, without the data's place.
inline ValueDescriptor operand_descriptor(EngineContext* ctx, int depth) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    return d.kind == kind_bit(ValueKind::reference) ? operand_at(ctx, depth).d : d;
}

/// The ArrayHeader of a Binary value with tag 3, 4 or 5 at the depth (a borrowed one where its
/// variable holds it), or null for any other.
inline ArrayHeader* value_array_header(EngineContext* ctx, int depth) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (has_array_header(d)) return reinterpret_cast<ArrayHeader*>(value_data(ctx, depth));
    if (d.kind != kind_bit(ValueKind::reference)) return nullptr;
    const StackOperand o = operand_at(ctx, depth);
    return has_array_header(o.d) ? reinterpret_cast<ArrayHeader*>(o.data) : nullptr;
}
/// The element of the 1 x 1 logical on top, where it lies; null for any other value.
inline uint8_t* top_scalar_logical(EngineContext* ctx) {
    const ValueDescriptor& d = *value_descriptor(ctx, 0);
    if (!is_binary(d, BinaryTag::logical_array) || d.size != kScalarLogicalUnits) return nullptr;
    auto* h = reinterpret_cast<ArrayHeader*>(ctx->data_base + ctx->data_used - d.size);
    if (h->array_class != kLogicalClass || h->ndims != 2 || array_dims(h)[0] != 1 ||
        array_dims(h)[1] != 1)
        return nullptr;
    return array_elements(h);
}

/// Families of the values with an ArrayHeader (h is value_array_header's answer).
inline bool is_int_array(const ArrayHeader* h) {
    return h && is_integer_class(h->array_class);
}
inline bool is_single_array(const ValueDescriptor& d, const ArrayHeader* h) {
    return h && d.extra == tag_word(BinaryTag::numeric_array) && is_single_class(h->array_class);
}
inline bool is_nd_double_array(const ValueDescriptor& d, const ArrayHeader* h) {
    return h && d.extra == tag_word(BinaryTag::numeric_array) && is_double_class(h->array_class);
}

/// Room rules of the pushes: a descriptor needs its words strictly below the capacity; data
/// either need their own units (fits) or must leave one unit free (fits_keeping_one).
inline bool descriptor_room(const EngineContext* ctx, int64_t words) {
    if (ctx->descriptor_top + words < ctx->descriptor_capacity) return true;
    note_area_request(err::stackOverflow, 4 * (words + 1));
    return false;
}
inline int32_t free_data_units(const EngineContext* ctx) {
    return ctx->data_capacity - ctx->data_used;
}
inline bool data_fits(const EngineContext* ctx, int64_t units) {
    if (units <= free_data_units(ctx)) return true;
    note_area_request(err::dataOverflow, 8 * units);
    return false;
}
inline bool data_fits_keeping_one(const EngineContext* ctx, int64_t units) {
    if (units < free_data_units(ctx)) return true;
    note_area_request(err::dataOverflow, 8 * (units + 1));
    return false;
}

/// Appends a value whose room was checked: its descriptor at the top, its size units after
/// the used data (left as they are). Returns the start of its data.
inline uint64_t* place_value(EngineContext* ctx, int32_t kind, int32_t size, int32_t extra) {
    uint64_t* data = ctx->data_base + ctx->data_used;
    *reinterpret_cast<ValueDescriptor*>(ctx->descriptor_base + ctx->descriptor_top) = {kind, size,
                                                                                       extra};
    ctx->descriptor_top += kDescriptorWords;
    ctx->data_used += size;
    return data;
}

// ---------------------------------------------------------------------------------------------
// Numeric helpers.

/// The only conversion of a double to int64 in the value interface: truncation toward zero
/// after a range check. NaN and values outside the int64 range give the int64 with only the
/// top bit set (a plain cast of them is undefined).
inline int64_t truncate_to_int64(double x) {
    if (std::isnan(x) || x >= kTwo63 || x < -kTwo63) return INT64_MIN;
    return static_cast<int64_t>(x);
}

}  // namespace mervato

// Pushes and reads of typed arrays, get_dims for every kind and get_numeric_args. Every push
// leaves its value in normal form (trailing 1s dropped beyond two dimensions, empties 0 x 0,
// doubles of at most two dimensions plain), so that equal arrays have equal bytes.
#include <algorithm>
#include <cstring>

#include "engine/checks.h"
#include "engine/engine.h"

namespace mervato {

namespace {

// Dimensions brought to normal form, before the push chooses the value's class.
struct NormalShape {
    int32_t ndims = 2;
    const int32_t* given = nullptr;  // the caller's dims when more than two remain
    int32_t pair[2] = {0, 0};
    int64_t numel = 0;
    bool overflow = false;  // a partial product of the dimensions passed 2^31 - 1

    int32_t dim(int k) const { return std::max(given ? given[k] : pair[k], 0); }
};

NormalShape normal_shape(int ndims, const int32_t* dims) {
    NormalShape s;
    int n = dims ? std::max(ndims, 0) : 0;
    while (n > 2 && dims[n - 1] == 1)
        --n;
    // An array with a zero dimension is empty whatever its other dimensions are.
    if (n <= 2) {  // the commonest shapes, without the loops over any number of dimensions
        s.pair[0] = n >= 1 ? dims[0] : 1;
        s.pair[1] = n >= 2 ? dims[1] : 1;
        const int64_t rows = s.dim(0);
        const int64_t cols = s.dim(1);
        if (rows == 0 || cols == 0) {
            s.pair[0] = s.pair[1] = 0;
            return s;
        }
        s.numel = rows * cols;
        s.overflow = s.numel > INT32_MAX;
        return s;
    }
    s.ndims = n;
    s.given = dims;
    for (int k = 0; k < s.ndims; ++k) {
        if (s.dim(k) == 0) {
            s.ndims = 2;
            s.given = nullptr;
            return s;
        }
    }
    s.numel = 1;
    for (int k = 0; k < s.ndims; ++k) {
        s.numel *= s.dim(k);
        if (s.numel > INT32_MAX) {
            s.overflow = true;
            break;
        }
    }
    return s;
}

void write_header(ArrayHeader* h, ArrayClass array_class, const NormalShape& s) {
    h->array_class = array_class;
    h->ndims = s.ndims;
    int32_t* dims = array_dims(h);
    for (int k = 0; k < s.ndims; ++k)
        dims[k] = s.dim(k);
    if (s.ndims % 2 != 0) dims[s.ndims] = 0;  // the pad word
}

// Pushes a Binary value of the given units under the room rules of push_binary (one unit stays
// free). The last unit is zeroed, as push_binary zeroes the tail after the byte count.
int push_array_value(EngineContext* ctx, BinaryTag tag, int64_t units, ArrayHeader** out) {
    if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
    if (!data_fits_keeping_one(ctx, units)) return err::dataOverflow;
    uint64_t* data =
        place_value(ctx, kind_bit(ValueKind::binary), static_cast<int32_t>(units), tag_word(tag));
    data[units - 1] = 0;
    *out = reinterpret_cast<ArrayHeader*>(data);
    return err::ok;
}

// With zero false the elements keep what the block held: for rows the caller fills at once.
int push_typed_int(EngineContext* ctx, BinaryTag tag, int ndims, const int32_t* dims,
                   int element_size, bool is_unsigned, void** data, bool zero = true) {
    if (element_size != 1 && element_size != 2 && element_size != 4 && element_size != 8)
        return err::wrongType;
    const NormalShape s = normal_shape(ndims, dims);
    if (s.overflow || s.numel > kMaxIntArrayElements) return err::dataOverflow;
    const int64_t bytes = s.numel * element_size;
    ArrayHeader* h = nullptr;
    if (int e = push_array_value(ctx, tag, array_header_units(s.ndims) + (bytes + 7) / 8, &h))
        return e;
    write_header(h, static_cast<ArrayClass>(element_size + (is_unsigned ? kUnsignedClassBit : 0)),
                 s);
    if (zero) {
        std::memset(array_elements(h), 0, static_cast<size_t>(bytes));
    } else if (bytes % 8 != 0) {
        // The bytes that pad the last unit are zero all the same, so that equal values
        // compare and save as equal units.
        std::memset(array_elements(h) + (bytes & ~int64_t{7}), 0, 8);
    }
    if (data) *data = array_elements(h);
    return err::ok;
}

// Counts the elements of a List value by walking their two-unit headers (the packed form).
int32_t list_element_count(const uint64_t* data, int32_t size, const uint64_t** first) {
    *first = data;
    int32_t count = 0;
    for (int32_t unit = 0; unit < size; ++count) {
        PackedValueHeader h;
        std::memcpy(&h, data + unit, sizeof h);
        if (h.size < 0) break;
        unit += kPackedHeaderUnits + h.size;
    }
    return count;
}

// The stored dimensions of a cell array (entries = ndims) or struct array (entries = ndims + 1,
// the last being the field count): an int32 1 x m row in the first element.
const int32_t* stored_dims(const uint64_t* first, int32_t* entries) {
    PackedValueHeader h;
    std::memcpy(&h, first, sizeof h);
    if (h.kind != kind_bit(ValueKind::binary) || h.extra != tag_word(BinaryTag::numeric_array) ||
        h.size < array_header_units(2))
        return nullptr;
    const auto* header = reinterpret_cast<const ArrayHeader*>(first + kPackedHeaderUnits);
    if (header->ndims != 2) return nullptr;
    *entries = array_dims(header)[1];
    return reinterpret_cast<const int32_t*>(array_elements(header));
}

// The element count of a cell array from its stored dimensions, which its elements fill: a
// query of its size takes constant time where a walk of its elements took the cell's length.
int32_t cell_numel(const int32_t* stored, int32_t n) {
    int64_t total = 1;
    for (int32_t k = 0; k < n; ++k)
        total = stored[k] <= 0 ? 0 : std::min<int64_t>(total * stored[k], INT32_MAX);
    return static_cast<int32_t>(total);
}

int list_dims(const uint64_t* data, const ValueDescriptor& d, int32_t* ndims, int32_t* dims,
              int32_t* numel) {
    const uint64_t* first = data;
    const bool cells = d.extra == list_kind_word(ListKind::cell_array);
    // A cell array holds at least its dimension element: it is not walked.
    const int32_t count = cells ? (d.size > 0 ? 1 : 0) : list_element_count(data, d.size, &first);
    int32_t n = 1, total = 0;
    switch (d.extra) {
        case list_kind_word(ListKind::list):
            if (dims) {
                dims[0] = count > 0 ? 1 : 0;
                dims[1] = count;
            }
            total = count;
            break;
        case list_kind_word(ListKind::structure):
            if (dims) dims[0] = dims[1] = 1;
            total = 1;
            break;
        case list_kind_word(ListKind::cell_array):
        case list_kind_word(ListKind::struct_array): {
            int32_t entries = 0;
            const int32_t* stored = count > 0 ? stored_dims(first, &entries) : nullptr;
            if (!stored) return err::wrongType;
            n = cells ? entries : entries - 1;
            if (n < 0) return err::wrongType;
            if (dims) std::memcpy(dims, stored, 4 * static_cast<size_t>(n));
            if (cells) {
                total = cell_numel(stored, n);
                MV_CHECK(total == list_element_count(data, d.size, &first) - 1,
                         "a cell array holds as many elements as its dimensions say");
                break;
            }
            const int32_t fields = stored[n];
            total = fields > 0 ? (count - 1) / fields : 0;
            break;
        }
        default:  // value sequences and objects have no dimensions
            return err::wrongType;
    }
    if (ndims) *ndims = n;
    if (numel) *numel = total;
    return err::ok;
}

bool same_dims(int32_t na, const int32_t* a, int32_t nb, const int32_t* b) {
    return na == nb && std::equal(a, a + na, b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pushes.

int push_nd_double(EngineContext* ctx, int ndims, const int32_t* dims, double** re, double** im) {
    const NormalShape s = normal_shape(ndims, dims);
    // Empty and 2-D arrays are plain matrices (an empty one is {0, 0, 0}).
    if (s.ndims == 2) return push_matrix(ctx, s.pair[0], s.pair[1], re, im);
    if (s.overflow || s.numel > kMaxFloatArrayElements) return err::objTooLarge;
    const bool complex = im != nullptr;
    ArrayHeader* h = nullptr;
    if (int e = push_array_value(ctx, BinaryTag::numeric_array,
                                 array_header_units(s.ndims) + s.numel * (complex ? 2 : 1), &h))
        return e;
    write_header(h, complex ? ArrayClass::double_complex : ArrayClass::double_real, s);
    auto* elements = reinterpret_cast<double*>(array_elements(h));
    if (re) *re = elements;
    if (im) *im = elements + s.numel;
    return err::ok;
}

int push_nd_single(EngineContext* ctx, int ndims, const int32_t* dims, float** re, float** im) {
    const NormalShape s = normal_shape(ndims, dims);
    if (s.overflow || s.numel > kMaxFloatArrayElements) return err::objTooLarge;
    const bool complex = im != nullptr && s.numel > 0;
    // A complex single holds 2 numel floats: numel units; a real one ceil(numel / 2) units.
    const int64_t units = complex ? s.numel : (s.numel + 1) / 2;
    ArrayHeader* h = nullptr;
    if (int e = push_array_value(ctx, BinaryTag::numeric_array, array_header_units(s.ndims) + units,
                                 &h))
        return e;
    write_header(h, complex ? ArrayClass::single_complex : ArrayClass::single_real, s);
    auto* elements = reinterpret_cast<float*>(array_elements(h));
    if (re) *re = elements;
    if (im) *im = elements + s.numel;
    return err::ok;
}

int push_int_array(EngineContext* ctx, int ndims, const int32_t* dims, int element_size,
                   bool is_unsigned, void** data) {
    return push_typed_int(ctx, BinaryTag::numeric_array, ndims, dims, element_size, is_unsigned,
                          data);
}

bool int32_scalar_in_place(EngineContext* ctx) {
    if (ctx->descriptor_top < kDescriptorWords) return false;
    const ValueDescriptor d = *value_descriptor(ctx, 0);
    if (!is_real_double_scalar(d)) return false;
    double x = 0;
    std::memcpy(&x, ctx->data_base + ctx->data_used - 1, sizeof x);
    // Inside int32's range (NaN is not) the truncation equals x exactly when x is whole.
    if (!(x >= -2147483648.0 && x < 2147483648.0)) return false;
    const auto k = static_cast<int32_t>(x);
    if (k != x) return false;
    // The room push_int_array would need beside the double.
    constexpr int64_t kUnits = array_header_units(2) + 1;
    if (!descriptor_room(ctx, kDescriptorWords) || !data_fits_keeping_one(ctx, kUnits))
        return false;
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_used -= 1;
    // Cannot fail: the room was there with the double still on the stack.
    ArrayHeader* h = nullptr;
    if (push_array_value(ctx, BinaryTag::numeric_array, kUnits, &h) != err::ok) return false;
    const int32_t dims[2] = {1, 1};
    write_header(h, ArrayClass::int32, normal_shape(2, dims));
    std::memcpy(array_elements(h), &k, sizeof k);
    return true;
}

int push_char_array(EngineContext* ctx, int ndims, const int32_t* dims, uint16_t** data) {
    void* elements = nullptr;
    if (int e = push_typed_int(ctx, BinaryTag::char_array, ndims, dims, 2, true, &elements))
        return e;
    if (data) *data = static_cast<uint16_t*>(elements);
    return err::ok;
}

int push_unfilled_int_array(EngineContext* ctx, int ndims, const int32_t* dims, int element_size,
                            bool is_unsigned, void** data) {
    return push_typed_int(ctx, BinaryTag::numeric_array, ndims, dims, element_size, is_unsigned,
                          data, false);
}

int push_char_row(EngineContext* ctx, int length, uint16_t** data) {
    const int32_t dims[2] = {1, length};
    return push_char_array(ctx, 2, dims, data);
}

int push_unfilled_char_row(EngineContext* ctx, int length, uint16_t** data) {
    const int32_t dims[2] = {1, length};
    void* elements = nullptr;
    if (int e = push_typed_int(ctx, BinaryTag::char_array, 2, dims, 2, true, &elements, false))
        return e;
    if (data) *data = static_cast<uint16_t*>(elements);
    return err::ok;
}

int push_logical_array(EngineContext* ctx, int ndims, const int32_t* dims, uint8_t** data) {
    void* elements = nullptr;
    if (int e = push_typed_int(ctx, BinaryTag::logical_array, ndims, dims, 1, true, &elements))
        return e;
    if (data) *data = static_cast<uint8_t*>(elements);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Reads.

ArrayView view_array_apart(EngineContext* ctx, int depth) {
    ArrayView v;
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    // A borrowed operand is viewed where its variable lies.
    ValueDescriptor lent;
    uint64_t* lent_data = nullptr;
    if (d->kind == kind_bit(ValueKind::reference) &&
        borrowed_operand(ctx, depth, &lent, &lent_data) && is_plain_double(lent)) {
        v.family = ArrayFamily::plain_double;
        v.ndims = 2;
        v.plain_dims[0] = matrix_rows(lent);
        v.plain_dims[1] = matrix_cols(lent);
        v.numel = matrix_numel(lent);
        v.element_size = 8;
        v.complex = is_complex(lent);
        v.elements = lent_data;
        return v;
    }
    if (is_plain_double(*d)) return view_array(ctx, depth);
    ArrayHeader* h = value_array_header(ctx, depth);
    if (!h) return v;
    if (d->kind == kind_bit(ValueKind::reference)) d = &lent;
    if (is_nd_double_array(*d, h)) {
        v.family = ArrayFamily::nd_double;
    } else if (is_single_array(*d, h)) {
        v.family = ArrayFamily::single;
    } else if (is_int_array(h)) {
        v.family = ArrayFamily::integer;
        v.is_unsigned = is_unsigned_class(h->array_class);
    } else {
        return v;
    }
    v.header = h;
    v.ndims = h->ndims;
    v.numel = static_cast<int32_t>(std::min<int64_t>(array_numel(h), INT32_MAX));
    v.element_size = class_element_size(h->array_class);
    v.complex = is_complex_class(h->array_class);
    v.elements = array_elements(h);
    return v;
}

int get_dims(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel) {
    const StackOperand o = operand_at(ctx, depth);
    const ValueDescriptor* d = &o.d;
    if (is_plain_double(*d)) {
        if (ndims) *ndims = 2;
        if (dims) {
            dims[0] = matrix_rows(*d);
            dims[1] = matrix_cols(*d);
        }
        if (numel) *numel = matrix_numel(*d);
        return err::ok;
    }
    if (const ArrayHeader* h = value_array_header(ctx, depth)) {
        if (ndims) *ndims = h->ndims;
        if (dims) std::memcpy(dims, array_dims(h), 4 * static_cast<size_t>(std::max(h->ndims, 0)));
        if (numel) *numel = static_cast<int32_t>(std::min<int64_t>(array_numel(h), INT32_MAX));
        return err::ok;
    }
    if (is_list_value(*d)) return list_dims(o.data, *d, ndims, dims, numel);
    return err::wrongType;
}

int get_double_array(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                     double** re, double** im) {
    (void)get_dims(ctx, depth, ndims, dims, numel);
    const ArrayView v = view_array(ctx, depth);
    if (v.family != ArrayFamily::plain_double && v.family != ArrayFamily::nd_double)
        return err::wrongType;
    auto* elements = static_cast<double*>(v.elements);
    if (re) *re = elements;
    if (im) *im = v.complex ? elements + v.numel : nullptr;
    return err::ok;
}

int get_single_array(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                     float** re, float** im) {
    (void)get_dims(ctx, depth, ndims, dims, numel);
    const ArrayView v = view_array(ctx, depth);
    if (v.family != ArrayFamily::single) return err::wrongType;
    auto* elements = static_cast<float*>(v.elements);
    if (re) *re = elements;
    if (im) *im = v.complex ? elements + v.numel : nullptr;
    return err::ok;
}

int get_int_array(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                  int32_t* element_size, uint8_t* is_unsigned, void** data) {
    (void)get_dims(ctx, depth, ndims, dims, numel);
    const ArrayView v = view_array(ctx, depth);
    if (v.family != ArrayFamily::integer) return err::wrongType;
    if (element_size) *element_size = v.element_size;
    if (is_unsigned) *is_unsigned = v.is_unsigned ? 1 : 0;
    if (data) *data = v.elements;
    return err::ok;
}

bool is_string(EngineContext* ctx, int depth) {
    return is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array);
}

bool is_logical(EngineContext* ctx, int depth) {
    return is_binary(*value_descriptor(ctx, depth), BinaryTag::logical_array);
}

int get_numeric_args(EngineContext* ctx, int n, int32_t* ndims, int32_t* dims, int32_t* numel,
                     double** re, double** im, float** single_re, float** single_im,
                     void** int_data, int32_t* element_size, uint8_t* is_unsigned,
                     int32_t* non_scalar) {
    const bool take_doubles = re != nullptr || int_data == nullptr;
    // The shape of the first non-scalar value; every other non-scalar must have it.
    int32_t common_ndims = 0;
    int32_t common_pair[2] = {1, 1};
    const int32_t* common = nullptr;
    int32_t common_numel = 1;
    for (int i = 0; i < n; ++i) {
        const ArrayView v = view_array(ctx, i);
        switch (v.family) {
            case ArrayFamily::plain_double:
            case ArrayFamily::nd_double:
                if (!take_doubles) return err::wrongType;
                if (re) re[i] = static_cast<double*>(v.elements);
                if (im) im[i] = v.complex ? static_cast<double*>(v.elements) + v.numel : nullptr;
                break;
            case ArrayFamily::single:
                if (!single_re) return err::wrongType;
                single_re[i] = static_cast<float*>(v.elements);
                if (single_im)
                    single_im[i] = v.complex ? static_cast<float*>(v.elements) + v.numel : nullptr;
                break;
            case ArrayFamily::integer:
                if (!int_data) return err::wrongType;
                int_data[i] = v.elements;
                if (element_size) element_size[i] = v.element_size;
                if (is_unsigned) is_unsigned[i] = v.is_unsigned ? 1 : 0;
                break;
            case ArrayFamily::none:
                return err::wrongType;
        }
        const bool scalar = v.numel == 1;
        if (non_scalar) non_scalar[i] = scalar ? 0 : 1;
        if (scalar) continue;
        if (!common) {
            common_ndims = v.ndims;
            if (v.header) {
                common = v.dims();
            } else {
                common_pair[0] = v.plain_dims[0];
                common_pair[1] = v.plain_dims[1];
                common = common_pair;
            }
            common_numel = v.numel;
        } else if (!same_dims(common_ndims, common, v.ndims, v.dims())) {
            return err::incompSize;
        }
    }
    if (!common) {
        common_ndims = 2;
        common = common_pair;
    }
    if (ndims) *ndims = common_ndims;
    if (dims) std::memcpy(dims, common, 4 * static_cast<size_t>(common_ndims));
    if (numel) *numel = common_numel;
    return err::ok;
}

}  // namespace mervato

// Reads and pops of scalars, matrices, truth values and binary data. Values are read in place:
// the pointers handed out point into the DataStack. A failed read changes nothing and a failed
// pop does not pop.
#include <cstring>

#include "engine/engine.h"

namespace mervato {

namespace {

// Truncates toward zero and keeps the low 32 bits; the value must survive the way back to
// double unless it is NaN, which gives 0.
int int_from_double(double x, bool is_unsigned, int32_t* n) {
    // Going through int64 wraps the value modulo 2^32, and the way back exposes any loss. 2.5
    // comes back as 2 and is refused; 3e9 is accepted as unsigned, but read as signed it comes
    // back as -1294967296 and is refused; -1 is accepted as signed and refused as unsigned.
    const auto low = static_cast<uint32_t>(truncate_to_int64(x));
    const double back =
        is_unsigned ? static_cast<double>(low) : static_cast<double>(static_cast<int32_t>(low));
    // NaN compares unequal to everything, so without the isnan test it would be refused here. n is
    // written after this check, so a refusal leaves it untouched.
    if (!std::isnan(x) && back != x) return err::nonIntArg;
    if (n) *n = static_cast<int32_t>(low);
    return err::ok;
}

// An integer element widened by its class's signedness; 4- and 8-byte elements give their
// low 32 bits.
int32_t int_element(const uint8_t* element, int32_t size, bool is_unsigned) {
    // The byte 0xFF gives 255 from an unsigned class and -1 from a signed one. Wider elements go
    // through memcpy, which asks no alignment of the element pointer.
    switch (size) {
        case 1:
            return is_unsigned ? int32_t{element[0]} : int32_t{static_cast<int8_t>(element[0])};
        case 2: {
            uint16_t v;
            std::memcpy(&v, element, 2);
            return is_unsigned ? int32_t{v} : int32_t{static_cast<int16_t>(v)};
        }
        default: {
            int32_t v;
            std::memcpy(&v, element, 4);
            return v;
        }
    }
}

// An integer is nonzero exactly when one of its bytes is, so this one test serves every width and
// signedness without decoding the element.
bool any_byte_set(const uint8_t* bytes, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        if (bytes[k] != 0) return true;
    return false;
}

// Truth of one element for the conditions of if and while: nonzero, NaN included.
template <typename Float>
bool condition_true(Float x) {
    return std::isnan(x) || x != 0;
}
// Truth of one scalar for get_bool: nonzero, NaN excluded.
template <typename Float>
bool scalar_true(Float x) {
    // The isnan test is needed because NaN != 0 holds in C++; without it NaN would count as true.
    return !std::isnan(x) && x != 0;
}

// Truth of a whole array in split storage, where im is null for real data. No elements gives
// false, not the vacuous truth of an empty "all".
template <typename Float>
bool all_planes_true(const Float* re, const Float* im, int64_t numel) {
    if (numel == 0) return false;
    for (int64_t k = 0; k < numel; ++k) {
        // A complex element counts when either part does: 0+2i passes, while 0+0i ends the scan
        // with false.
        if (!condition_true(re[k]) && !(im && condition_true(im[k]))) return false;
    }
    return true;
}

}  // namespace

// Reads back the number that push_marker stored in the extra word. The value stays on the stack,
// and n is left alone when the value is no marker.
bool get_marker(EngineContext* ctx, int depth, int32_t* n) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if ((d->kind & kind_bit(ValueKind::marker)) == 0) return false;
    if (n) *n = d->extra;
    return true;
}

// Holds for complex doubles as well: matrix_parts applies this same test first and asks is_complex
// afterwards.
bool is_double(EngineContext* ctx, int depth) {
    return is_plain_double(*value_descriptor(ctx, depth));
}

// The whole kind word is compared, so a further kind bit makes this false, whereas get_marker
// tests its one bit and ignores the rest.
bool is_named_key(EngineContext* ctx, int depth) {
    return value_descriptor(ctx, depth)->kind == kind_bit(ValueKind::named_key);
}

namespace {

// The shape and planes of a plain double matrix of descriptor d whose data lie at data.
int matrix_parts(const ValueDescriptor& d, uint64_t* data, int32_t* rows, int32_t* cols,
                 double** re, double** im) {
    // Tested before any output is written, so a refusal leaves all the caller's variables as they
    // were.
    if (!is_plain_double(d)) return err::wrongType;
    auto* elements = reinterpret_cast<double*>(data);
    if (rows) *rows = matrix_rows(d);
    if (cols) *cols = matrix_cols(d);
    if (re) *re = elements;
    // The imaginary plane follows the complete real plane: for a 2 x 3 complex matrix it starts at
    // element 6. A null im tells the caller that the matrix is real.
    if (im) *im = is_complex(d) ? elements + matrix_numel(d) : nullptr;
    return err::ok;
}

}  // namespace

int get_matrix(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols, double** re,
               double** im) {
    return matrix_parts(*value_descriptor(ctx, depth), value_data(ctx, depth), rows, cols, re,
                        im);
}

int get_matrix_operand(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols,
                       const double** re, const double** im) {
    const StackOperand o = operand_at(ctx, depth);
    // Local pointers are needed because a const double** does not convert to the double** that
    // matrix_parts fills.
    double* planes[2] = {};
    if (int e = matrix_parts(o.d, o.data, rows, cols, &planes[0], &planes[1])) return e;
    if (re) *re = planes[0];
    if (im) *im = planes[1];
    return err::ok;
}

// Dropping the value just lowers the stack counters, so re and im still point at its elements
// afterwards. They must be used before a later push reuses that room.
int pop_matrix(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im) {
    if (int e = get_matrix(ctx, 0, rows, cols, re, im)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

int get_real_scalar(EngineContext* ctx, int depth, double* x) {
    // A real 1 x 1 double, what nearly every caller passes, is read without the matrix's shape.
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (is_real_double_scalar(d)) {
        if (x) std::memcpy(x, value_data(ctx, depth), sizeof *x);
        return err::ok;
    }
    // Reached by complex scalars and by everything that must be refused; get_matrix sorts out the
    // wrong types.
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int e = get_matrix(ctx, depth, &rows, &cols, &re, &im)) return e;
    // The shape is tested before re or im is dereferenced, as an empty matrix has no element to
    // read.
    if (rows != 1 || cols != 1) return err::nonScalarArg;
    // A complex scalar passes when its imaginary part is 0 or NaN.
    if (im && !(std::isnan(*im) || *im == 0.0)) return err::wrongType;
    if (x) *x = *re;
    return err::ok;
}

int pop_real_scalar(EngineContext* ctx, double* x) {
    if (int e = get_real_scalar(ctx, 0, x)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

// Accepts real scalars too, reporting an imaginary part of 0. Unlike get_real_scalar, it takes any
// imaginary part.
int get_complex_scalar(EngineContext* ctx, int depth, double* re, double* im) {
    int32_t rows = 0, cols = 0;
    double *re_plane = nullptr, *im_plane = nullptr;
    if (int e = get_matrix(ctx, depth, &rows, &cols, &re_plane, &im_plane)) return e;
    if (rows != 1 || cols != 1) return err::nonScalarArg;
    if (re) *re = *re_plane;
    if (im) *im = im_plane ? *im_plane : 0.0;
    return err::ok;
}

int pop_complex_scalar(EngineContext* ctx, double* re, double* im) {
    if (int e = get_complex_scalar(ctx, 0, re, im)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

// Takes one element from a double, single or integer value. Floating values must be whole and in
// range for the signedness asked; integer elements are taken without a range test.
int get_int_scalar(EngineContext* ctx, int depth, bool is_unsigned, int32_t* n) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (is_plain_double(*d)) {
        double x = 0.0;
        if (int e = get_real_scalar(ctx, depth, &x)) return e;
        return int_from_double(x, is_unsigned, n);
    }
    const ArrayHeader* h = value_array_header(ctx, depth);
    if (is_single_array(*d, h)) {
        if (array_numel(h) != 1) return err::nonScalarArg;
        // Both parts start at zero, so a real single, which fills just the first, passes the
        // imaginary test below. A NaN imaginary part is refused there, while get_real_scalar lets
        // one through for doubles.
        float parts[2] = {0.0f, 0.0f};
        const int plane_count = h->array_class == ArrayClass::single_complex ? 2 : 1;
        std::memcpy(parts, array_elements(h), 4 * static_cast<size_t>(plane_count));
        if (parts[1] != 0.0f) return err::wrongType;
        return int_from_double(parts[0], is_unsigned, n);
    }
    if (is_int_array(h)) {
        if (array_numel(h) != 1) return err::nonScalarArg;
        // The array's own class decides the widening, not the caller's is_unsigned: a uint8 200
        // gives 200 even when a signed result is asked for.
        const int32_t v = int_element(array_elements(h), class_element_size(h->array_class),
                                      is_unsigned_class(h->array_class));
        if (n) *n = v;
        return err::ok;
    }
    return err::wrongType;
}

int pop_int_scalar(EngineContext* ctx, bool is_unsigned, int32_t* n) {
    if (int e = get_int_scalar(ctx, 0, is_unsigned, n)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

// Truth of exactly one element; any other count is wrongType here, not nonScalarArg as in the
// numeric readers. NaN is no error and reads as false.
int get_bool(EngineContext* ctx, int depth, uint8_t* b) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    bool truth = false;
    if (is_plain_double(*d)) {
        // A real 1 x 1 matrix only: complex doubles and other shapes are refused.
        if (!is_real_double_scalar(*d)) return err::wrongType;
        truth = scalar_true(*reinterpret_cast<const double*>(value_data(ctx, depth)));
    } else {
        const ArrayHeader* h = value_array_header(ctx, depth);
        if (is_single_array(*d, h)) {
            if (array_numel(h) != 1) return err::wrongType;
            float parts[2] = {0.0f, 0.0f};
            const int plane_count = h->array_class == ArrayClass::single_complex ? 2 : 1;
            std::memcpy(parts, array_elements(h), 4 * static_cast<size_t>(plane_count));
            // A complex single is true when either part is nonzero and not NaN. For a real one the
            // second part is still the initial zero and adds nothing.
            truth = scalar_true(parts[0]) || scalar_true(parts[1]);
        } else if (is_int_array(h)) {
            if (array_numel(h) != 1) return err::wrongType;
            truth = any_byte_set(array_elements(h), class_element_size(h->array_class));
        } else {
            return err::wrongType;
        }
    }
    if (b) *b = truth ? 1 : 0;
    return err::ok;
}

int pop_bool(EngineContext* ctx, uint8_t* b) {
    if (int e = get_bool(ctx, 0, b)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

// Truth of a value of any shape: every element must be true and there must be at least one, so [1
// 0 3] and an empty matrix both give false. NaN counts as true here, unlike in get_bool.
int get_all_true(EngineContext* ctx, int depth, uint8_t* b) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    bool truth = false;
    if (is_plain_double(*d)) {
        const auto* re = reinterpret_cast<const double*>(value_data(ctx, depth));
        const int32_t numel = matrix_numel(*d);
        truth = all_planes_true(re, is_complex(*d) ? re + numel : nullptr, numel);
    } else {
        const ArrayHeader* h = value_array_header(ctx, depth);
        // Values without an array header have no elements to test, and the header is dereferenced
        // just below.
        if (!h) return err::wrongBoolType;
        const int64_t numel = array_numel(h);
        const bool complex = is_complex_class(h->array_class);
        if (is_nd_double_array(*d, h)) {
            const auto* re = reinterpret_cast<const double*>(array_elements(h));
            truth = all_planes_true(re, complex ? re + numel : nullptr, numel);
        } else if (is_single_array(*d, h)) {
            const auto* re = reinterpret_cast<const float*>(array_elements(h));
            truth = all_planes_true(re, complex ? re + numel : nullptr, numel);
        } else if (is_int_array(h)) {
            const int32_t size = class_element_size(h->array_class);
            const uint8_t* element = array_elements(h);
            // Starting from numel > 0 makes an empty array false. The loop then stops at the first
            // zero element, since truth is also its condition.
            truth = numel > 0;
            for (int64_t k = 0; truth && k < numel; ++k, element += size)
                truth = any_byte_set(element, size);
        } else {
            return err::wrongBoolType;
        }
    }
    if (b) *b = truth ? 1 : 0;
    return err::ok;
}

int pop_all_true(EngineContext* ctx, uint8_t* b) {
    // The result of a comparison or a logical function, taken without a view of the array.
    if (const uint8_t* element = top_scalar_logical(ctx)) {
        if (b) *b = *element != 0 ? 1 : 0;
        // Does the work of drop_below(ctx, 0, 1) with sizes known in advance. Both counters must
        // fall by exactly what the value occupies, or the data of later values would no longer
        // line up with their descriptors.
        ctx->descriptor_top -= kDescriptorWords;
        ctx->data_used -= kScalarLogicalUnits;
        return err::ok;
    }
    if (int e = get_all_true(ctx, 0, b)) return e;
    drop_below(ctx, 0, 1);
    return err::ok;
}

int get_binary(EngineContext* ctx, int depth, int32_t* tag, int32_t* bytes, void** data) {
    const ValueDescriptor* d = value_descriptor(ctx, depth);
    if (!is_binary(*d)) return err::wrongType;
    if (tag) *tag = d->extra;
    // The count is in whole units, not the bytes first asked for: 13 bytes given to push_binary
    // take (13 + 7) / 8 = 2 units and read back as 16. A caller needing the exact length must keep
    // it within the data.
    if (bytes) *bytes = 8 * d->size;
    if (data) *data = value_data(ctx, depth);
    return err::ok;
}

}  // namespace mervato

// Identity (same, unsame) of the stored form bit for bit, and the recursive equality isequal:
// numbers by value after unification, structures by field name whatever the field order, other
// lists element by element. A comparison pushes copies of the members above the two values and
// removes them again, so the values themselves never move.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/struct_shape.h"

namespace mervato {

namespace {

int compare_top(EngineContext* ctx, bool* equal);

template <typename T>
bool planes_equal(const T* a, const T* b, int32_t numel) {
    for (int32_t k = 0; k < numel; ++k)
        if (std::isnan(a[k]) || a[k] != b[k]) return false;
    return true;
}

template <typename T>
bool all_zero(const T* plane, int32_t numel) {
    for (int32_t k = 0; k < numel; ++k)
        if (plane[k] != 0) return false;  // NaN is not zero either
    return true;
}

// One imaginary plane missing counts as zeros.
template <typename T>
bool imaginary_equal(const T* a, const T* b, int32_t numel) {
    if (a && b) return planes_equal(a, b, numel);
    if (a) return all_zero(a, numel);
    if (b) return all_zero(b, numel);
    return true;
}

int compare_arrays(EngineContext* ctx, bool* equal) {
    if (int e = unify_numeric_args(ctx, 2)) return e;
    const ArrayView a = view_array(ctx, 0);
    const ArrayView b = view_array(ctx, 1);
    *equal = false;
    if (a.ndims != b.ndims) return err::ok;
    for (int32_t k = 0; k < a.ndims; ++k)
        if (a.dims()[k] != b.dims()[k]) return err::ok;
    const int32_t n = a.numel;
    if (a.family == ArrayFamily::integer) {
        *equal = std::memcmp(a.elements, b.elements, static_cast<size_t>(n) * a.element_size) == 0;
    } else if (a.family == ArrayFamily::single) {
        const auto* x = static_cast<const float*>(a.elements);
        const auto* u = static_cast<const float*>(b.elements);
        *equal = planes_equal(x, u, n) &&
                 imaginary_equal(a.complex ? x + n : nullptr, b.complex ? u + n : nullptr, n);
    } else {
        const auto* x = static_cast<const double*>(a.elements);
        const auto* u = static_cast<const double*>(b.elements);
        *equal = planes_equal(x, u, n) &&
                 imaginary_equal(a.complex ? x + n : nullptr, b.complex ? u + n : nullptr, n);
    }
    return err::ok;
}

// Pushes copies of two packed elements (b beneath a), compares them and removes them.
int compare_members(EngineContext* ctx, const uint64_t* b, const uint64_t* a, bool* equal) {
    if (!descriptor_room(ctx, 2 * kDescriptorWords)) return err::stackOverflow2;
    if (!data_fits(ctx, int64_t{element_header(a)->size} + element_header(b)->size))
        return err::dataOverflow4;
    (void)push_packed(ctx, b);
    (void)push_packed(ctx, a);
    const int e = compare_top(ctx, equal);
    drop_below(ctx, 0, 2);
    return e;
}

// Structures and struct arrays: the same fields, in any order, and the same shape; each field
// of each element compared by name.
int compare_structs(EngineContext* ctx, bool* equal) {
    *equal = false;
    if (!is_struct(ctx, 1)) return err::ok;
    StructShape a, b;
    if (int e = read_struct(ctx, 0, &a)) return e;
    if (int e = read_struct(ctx, 1, &b)) return e;
    if (a.fields != b.fields || a.numel != b.numel) return err::ok;
    int32_t a_ndims = 0, b_ndims = 0;
    int32_t a_dims[kMaxListDims], b_dims[kMaxListDims];
    (void)get_dims(ctx, 0, &a_ndims, a_dims, nullptr);
    (void)get_dims(ctx, 1, &b_ndims, b_dims, nullptr);
    if (a_ndims != b_ndims) return err::ok;
    for (int32_t k = 0; k < a_ndims; ++k)
        if (a_dims[k] != b_dims[k]) return err::ok;

    const uint64_t* a_field = a.first;
    const uint64_t* b_group = b.first;
    for (int64_t element = 0; element < a.numel; ++element) {
        for (int32_t k = 0; k < a.fields; ++k, a_field += element_units(a_field)) {
            const uint64_t* b_field = find_field(b_group, b.fields, element_header(a_field)->name);
            if (b_field == nullptr) return err::ok;
            bool same_field = false;
            if (int e = compare_members(ctx, b_field, a_field, &same_field)) return e;
            if (!same_field) return err::ok;
        }
        for (int32_t k = 0; k < b.fields; ++k)
            b_group += element_units(b_group);
    }
    *equal = true;
    return err::ok;
}

// Lists, cell arrays and objects: the same ListKind word and the same elements in order (the
// dimension element of a cell array among them).
int compare_lists(EngineContext* ctx, bool* equal) {
    *equal = false;
    const ValueDescriptor* a_desc = value_descriptor(ctx, 0);
    const ValueDescriptor* b_desc = value_descriptor(ctx, 1);
    if (!is_list_value(*b_desc) || b_desc->extra != a_desc->extra) return err::ok;
    ListLayout a, b;
    if (int e = read_list_layout(ctx, 0, &a)) return e;
    if (int e = read_list_layout(ctx, 1, &b)) return e;
    if (a.count != b.count) return err::ok;
    const uint64_t* a_unit = a.data;
    const uint64_t* b_unit = b.data;
    for (int32_t k = 0; k < a.count; ++k) {
        bool same_element = false;
        if (int e = compare_members(ctx, b_unit, a_unit, &same_element)) return e;
        if (!same_element) return err::ok;
        a_unit += element_units(a_unit);
        b_unit += element_units(b_unit);
    }
    *equal = true;
    return err::ok;
}

// Compares the top value (A) with the one beneath it (B); both stay, possibly converted.
int compare_top(EngineContext* ctx, bool* equal) {
    if (is_struct(ctx, 0)) return compare_structs(ctx, equal);
    if (is_list_value(*value_descriptor(ctx, 0))) return compare_lists(ctx, equal);
    return compare_arrays(ctx, equal);
}

}  // namespace

int same(EngineContext* ctx, int flag) {
    const ValueDescriptor* a = value_descriptor(ctx, 1);
    const ValueDescriptor* b = value_descriptor(ctx, 0);
    bool identical =
        *a == *b && std::memcmp(value_data(ctx, 1), value_data(ctx, 0),
                                8 * static_cast<size_t>(a->size > 0 ? a->size : 0)) == 0;
    if (flag != 0) identical = !identical;
    if (int e = push_logical(ctx, identical ? 1 : 0)) return e;
    drop_below(ctx, 1, 2);
    return err::ok;
}

int isequal(EngineContext* ctx, int nargin) {
    if (nargin < 1) return err::tooFewArgin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;  // objects go to their methods
    int n = nargin;
    bool equal = true;
    while (n >= 2) {
        if (int e = compare_top(ctx, &equal)) return e;
        if (!equal) break;
        drop_below(ctx, 0, 1);  // A goes; B is compared with the value beneath it next
        --n;
    }
    if (int e = push_logical(ctx, equal ? 1 : 0)) return e;
    drop_below(ctx, 1, n);
    return err::ok;
}

}  // namespace mervato

// Unary minus and complex conjugate, in place on the top value: its descriptor keeps its size
// and the data are rewritten where they lie (a lent variable's conjugate is written in its
// result). Only the negation of an integer-like value changes its tag, to the plain numeric
// integer array (a char or logical array loses its kind).
#include "builtins/builtins.h"
#include "builtins/element_loops.h"
#include "engine/lent_results.h"
#include "engine/variables.h"

namespace mervato {

namespace {

template <typename T>
void negate(T* elements, int32_t count) {
    for (int32_t k = count - 1; k >= 0; --k)
        elements[k] = -elements[k];
}

// The elements negated from one place into another, or the same.
template <typename T>
void negate_into(const T* from, T* to, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        to[k] = -from[k];
}

}  // namespace

int uminus(EngineContext* ctx) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    if (is_plain_double(*d)) {
        // Every unit of the data, both planes of a complex matrix.
        negate(reinterpret_cast<double*>(value_data(ctx, 0)), d->size);
        return err::ok;
    }
    const ArrayView v = view_array(ctx, 0);
    const int32_t count = v.complex ? 2 * v.numel : v.numel;
    switch (v.family) {
        case ArrayFamily::nd_double:
            negate(static_cast<double*>(v.elements), count);
            return err::ok;
        case ArrayFamily::single:
            negate(static_cast<float*>(v.elements), count);
            return err::ok;
        case ArrayFamily::integer:
            with_int_type(v.element_size, v.is_unsigned, [&](auto type) {
                using T = typename decltype(type)::type;
                auto* elements = static_cast<T*>(v.elements);
                for (int32_t k = 0; k < v.numel; ++k)
                    elements[k] = WrapArithmetic<T>::neg(elements[k]);
            });
            d->extra = tag_word(BinaryTag::numeric_array);
            return err::ok;
        case ArrayFamily::plain_double:
        case ArrayFamily::none:
            break;
    }
    return err::wrongType46;
}

int conj(EngineContext* ctx) {
    const ValueDescriptor* d = value_descriptor(ctx, 0);
    if (is_plain_double(*d)) {
        if (is_complex(*d)) {
            const int32_t numel = matrix_numel(*d);
            negate(reinterpret_cast<double*>(value_data(ctx, 0)) + numel, numel);
        }
        return err::ok;
    }
    const ArrayView x = view_array(ctx, 0);
    if (x.family == ArrayFamily::none) return err::wrongType46;
    // Integer-like values are real: a real value is its own conjugate.
    if (!x.complex) return materialize_borrowed(ctx, 1);
    // A lent complex array: its real plane copied, its imaginary plane negated into the result.
    ArrayView to;
    if (int e = rewrite_array(ctx, 0, x, &to)) return e;
    const size_t plane = static_cast<size_t>(x.element_size) * static_cast<size_t>(x.numel);
    copy_apart(to.elements, x.elements, plane);
    if (x.family == ArrayFamily::single) {
        negate_into(static_cast<const float*>(x.elements) + x.numel,
                    static_cast<float*>(to.elements) + x.numel, x.numel);
    } else {
        negate_into(static_cast<const double*>(x.elements) + x.numel,
                    static_cast<double*>(to.elements) + x.numel, x.numel);
    }
    return err::ok;
}

}  // namespace mervato

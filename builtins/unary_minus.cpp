// Unary minus and complex conjugate, in place on the top value: its descriptor keeps its size
// and the data are rewritten where they lie. Only the negation of an integer-like value changes
// its tag, to the plain numeric integer array (a char or logical array loses its kind).
#include "builtins/builtins.h"
#include "builtins/element_loops.h"

namespace mervato {

namespace {

template <typename T>
void negate(T* elements, int32_t count) {
    for (int32_t k = count - 1; k >= 0; --k)
        elements[k] = -elements[k];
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
    const ArrayView v = view_array(ctx, 0);
    switch (v.family) {
        case ArrayFamily::nd_double:
            if (v.complex) negate(static_cast<double*>(v.elements) + v.numel, v.numel);
            return err::ok;
        case ArrayFamily::single:
            if (v.complex) negate(static_cast<float*>(v.elements) + v.numel, v.numel);
            return err::ok;
        case ArrayFamily::integer:  // integer-like values are real
            return err::ok;
        case ArrayFamily::plain_double:
        case ArrayFamily::none:
            break;
    }
    return err::wrongType46;
}

}  // namespace mervato

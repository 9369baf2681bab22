// The six comparisons (eq, ne, lt, gt, le, ge) over operands brought to their common class.
// gt and ge are lt and le with the operands exchanged; one loop per class, operator and set of
// imaginary planes runs over the result, so no element pays for a test of its kind.
#include <cmath>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"

namespace mervato {

namespace {

template <typename T>
struct Operand {
    const T* re;
    const T* im;
    int32_t stride;
};

// Floating point: a NaN part makes every comparison false but ~=; < and <= read only the real
// parts.
template <char L, bool AC, bool BC, typename T>
void float_compare(int32_t n, Operand<T> a, Operand<T> b, uint8_t* out) {
    each_pair(n, a.stride, b.stride, [&](int32_t i, int32_t ia, int32_t ib) {
        const T x = a.re[ia];
        const T u = b.re[ib];
        const bool ordered = !std::isnan(x) && !std::isnan(u);
        if constexpr (L == '<') {
            out[i] = ordered && x < u;
        } else if constexpr (L == 'L') {
            out[i] = ordered && x <= u;
        } else {
            T y = 0, v = 0;
            if constexpr (AC) y = a.im[ia];
            if constexpr (BC) v = b.im[ib];
            const bool equal = ordered && !std::isnan(y) && !std::isnan(v) && x == u && y == v;
            out[i] = L == '=' ? equal : !equal;
        }
    });
}

template <char L, typename T>
void float_equality(int32_t n, Operand<T> a, Operand<T> b, uint8_t* out) {
    if (a.im && b.im) {
        float_compare<L, true, true>(n, a, b, out);
    } else if (a.im) {
        float_compare<L, true, false>(n, a, b, out);
    } else if (b.im) {
        float_compare<L, false, true>(n, a, b, out);
    } else {
        float_compare<L, false, false>(n, a, b, out);
    }
}

template <typename T>
void float_kernel(char letter, int32_t n, Operand<T> a, Operand<T> b, uint8_t* out) {
    switch (letter) {
        case '<':
            float_compare<'<', false, false>(n, a, b, out);
            break;
        case 'L':
            float_compare<'L', false, false>(n, a, b, out);
            break;
        case '=':
            float_equality<'='>(n, a, b, out);
            break;
        default:
            float_equality<'~'>(n, a, b, out);
            break;
    }
}

// Integers of one class: order by the class's signedness, equality of the bit patterns.
template <typename T>
void int_kernel(char letter, int32_t n, const T* a, int32_t sa, const T* b, int32_t sb,
                uint8_t* out) {
    auto run = [&](auto op) {
        each_pair(n, sa, sb, [&](int32_t i, int32_t ia, int32_t ib) { out[i] = op(a[ia], b[ib]); });
    };
    switch (letter) {
        case '<':
            run([](T x, T y) { return x < y; });
            break;
        case 'L':
            run([](T x, T y) { return x <= y; });
            break;
        case '=':
            run([](T x, T y) { return x == y; });
            break;
        default:
            run([](T x, T y) { return x != y; });
            break;
    }
}

// Two plain real double scalars: the comparison of the general road without reading the
// operands through their classes. The room is judged with the operands in place, as the general
// road does, and the result has the same bytes as its 1 x 1 logical array.
bool scalar_shortcut(EngineContext* ctx, char letter, int* status) {
    const ValueDescriptor* a = value_descriptor(ctx, 1);
    const ValueDescriptor* b = value_descriptor(ctx, 0);
    if ((a->kind & 0x7F) != 0 || (b->kind & 0x7F) != 0 || a->size != 1 || b->size != 1)
        return false;
    if (!descriptor_room(ctx, kDescriptorWords)) {
        *status = err::stackOverflow;
        return true;
    }
    if (!data_fits_keeping_one(ctx, kScalarLogicalUnits)) {
        *status = err::dataOverflow;
        return true;
    }
    const double* data = reinterpret_cast<const double*>(ctx->data_base + ctx->data_used - 2);
    const double x = data[0];
    const double u = data[1];
    const bool ordered = !std::isnan(x) && !std::isnan(u);
    bool result = false;
    switch (letter) {
        case '<':
            result = ordered && x < u;
            break;
        case '>':
            result = ordered && u < x;
            break;
        case 'L':
            result = ordered && x <= u;
            break;
        case 'G':
            result = ordered && u <= x;
            break;
        case '=':
            result = ordered && x == u;
            break;
        default:
            result = !(ordered && x == u);
            break;
    }
    drop_below(ctx, 0, 2);
    *status = push_logical(ctx, result ? 1 : 0);
    return true;
}

}  // namespace

int eq(EngineContext* ctx, char letter) {
    int status = err::ok;
    if (scalar_shortcut(ctx, letter, &status)) return status;
    if (int e = unify_numeric_args(ctx, 2)) return e == err::wrongType ? err::wrongType46 : e;
    OperandPair operands;
    if (int e = read_operand_pair(ctx, &operands)) return e;
    auto& [ndims, numel, dims, re, im, single_re, single_im, int_data, element_size, is_unsigned,
           stride] = operands;
    const ArrayFamily family = view_array(ctx, 0).family;

    // Entry 1 is the first operand; > and >= exchange the operands and become < and <=.
    int a = 1, b = 0;
    if (letter == '>' || letter == 'G') {
        a = 0;
        b = 1;
        letter = letter == '>' ? '<' : 'L';
    }
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, ndims, dims, &out)) return e;
    switch (family) {
        case ArrayFamily::single:
            float_kernel<float>(letter, numel, {single_re[a], single_im[a], stride[a]},
                                {single_re[b], single_im[b], stride[b]}, out);
            break;
        case ArrayFamily::integer: {
            // Lambdas cannot capture structured bindings in every compiler this builds with.
            const auto count = numel;
            const void* first = int_data[a];
            const void* second = int_data[b];
            const auto first_stride = stride[a];
            const auto second_stride = stride[b];
            with_int_type(element_size[0], is_unsigned[0] != 0, [&](auto type) {
                using T = typename decltype(type)::type;
                int_kernel<T>(letter, count, static_cast<const T*>(first), first_stride,
                              static_cast<const T*>(second), second_stride, out);
            });
            break;
        }
        default:
            float_kernel<double>(letter, numel, {re[a], im[a], stride[a]},
                                 {re[b], im[b], stride[b]}, out);
            break;
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace mervato

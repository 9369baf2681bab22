// Element-wise logic (and, or, xor), not and logical, and the element tests isfinite, isinf and
// isnan. The logical operators first turn their operands into logical arrays in place, so that
// every loop reads bytes holding 0 or 1.
#include <cmath>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"
#include "engine/lent_results.h"

namespace mervato {

int and_(EngineContext* ctx, char letter) {
    if (int e = check_args(ctx, 2, nullptr)) return e;  // objects go to their methods
    // A refused operand (a list gives 45) is reported as it is: no method is looked for.
    if (int e = convert_to_logical(ctx, 1)) return e;
    if (int e = convert_to_logical(ctx, 0)) return e;

    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxOperandDims];
    void* data[2] = {nullptr, nullptr};
    int32_t element_size[2] = {0, 0};
    uint8_t is_unsigned[2] = {0, 0};
    int32_t stride[2] = {0, 0};
    for (int depth = 0; depth < 2; ++depth)
        if (view_array(ctx, depth).ndims > kMaxOperandDims) return err::incompSize;
    if (int e = get_numeric_args(ctx, 2, &ndims, dims, &numel, nullptr, nullptr, nullptr, nullptr,
                                 data, element_size, is_unsigned, stride))
        return e;
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, ndims, dims, &out)) return e;
    const auto* a = static_cast<const uint8_t*>(data[1]);
    const auto* b = static_cast<const uint8_t*>(data[0]);
    auto run = [&](auto op) {
        each_pair(numel, stride[1], stride[0],
                  [&](int32_t i, int32_t ia, int32_t ib) { out[i] = op(a[ia], b[ib]); });
    };
    switch (letter) {
        case '&':
            run([](uint8_t x, uint8_t y) -> uint8_t { return x & y; });
            break;
        case '|':
            run([](uint8_t x, uint8_t y) -> uint8_t { return x | y; });
            break;
        default:
            run([](uint8_t x, uint8_t y) -> uint8_t { return x ^ y; });
            break;
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

int not_(EngineContext* ctx, int flag) {
    // A 1 x 1 logical is negated where it lies.
    if (uint8_t* element = top_scalar_logical(ctx)) {
        *element = (*element != 0) != (flag != 0) ? 1 : 0;
        return err::ok;
    }
    // An array of bytes (logical, int8, uint8) is negated in one pass, where it lies or, lent,
    // into its result: its conversion would rewrite it where it lies.
    const ArrayView x = view_array(ctx, 0);
    if (flag != 0 && x.family == ArrayFamily::integer && x.element_size == 1) {
        ArrayView to;
        if (int e = rewrite_array(ctx, 0, x, &to)) return e;
        const auto* in = static_cast<const uint8_t*>(x.elements);
        auto* out = static_cast<uint8_t*>(to.elements);
        for (int32_t k = 0; k < x.numel; ++k)
            out[k] = in[k] == 0 ? 1 : 0;
        to.header->array_class = kLogicalClass;
        value_descriptor(ctx, 0)->extra = tag_word(BinaryTag::logical_array);
        return err::ok;
    }
    // Any other array converts into a fresh logical array, read where a lent one lies.
    if (int e = convert_to_logical(ctx, 0)) return e == err::wrongType ? err::wrongType46 : e;
    if (flag == 0) return err::ok;  // logical stops at the conversion
    const ArrayView v = view_array(ctx, 0);
    auto* bytes = static_cast<uint8_t*>(v.elements);
    for (int32_t k = 0; k < v.numel; ++k)
        bytes[k] = static_cast<uint8_t>(1 - bytes[k]);
    return err::ok;
}

int isfinite(EngineContext* ctx, char letter) {
    const ArrayView v = view_array(ctx, 0);
    if (v.family != ArrayFamily::plain_double && v.family != ArrayFamily::nd_double)
        return err::wrongType46;
    if (v.ndims > kMaxOperandDims) return err::incompSize;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxOperandDims];
    double *re = nullptr, *im = nullptr;
    if (int e = get_double_array(ctx, 0, &ndims, dims, &numel, &re, &im)) return e;
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, ndims, dims, &out)) return e;
    for (int32_t k = 0; k < numel; ++k) {
        const double x = re[k];
        const double y = im ? im[k] : 0.0;
        bool test = false;
        switch (letter) {
            case 'f':
                test = std::isfinite(x) && std::isfinite(y);
                break;
            case 'i':
                test = std::isinf(x) || std::isinf(y);
                break;
            default:
                test = std::isnan(x) || std::isnan(y);
                break;
        }
        out[k] = test ? 1 : 0;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato

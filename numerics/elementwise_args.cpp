// The element-wise argument frame over the value readers of the engine.
#include "numerics/elementwise_args.h"

namespace mervato {

int read_element_args(EngineContext* ctx, int count, ElementArgs* args) {
    for (int depth = 0; depth < count; ++depth)
        if (view_array(ctx, depth).ndims > kMaxOperandDims) return err::incompSize;
    // Entry k of the reader describes the value at depth k; the frame keeps call order.
    double* re[kMaxElementArgs] = {};
    double* im[kMaxElementArgs] = {};
    int32_t non_scalar[kMaxElementArgs] = {};
    const int e = get_numeric_args(ctx, count, &args->ndims, args->dims, &args->numel, re, im,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, non_scalar);
    if (e != 0) return e == err::wrongType ? err::wrongType46 : e;
    args->count = count;
    args->result = -1;
    for (int k = 0; k < count; ++k) {
        const int depth = count - 1 - k;
        args->re[k] = re[depth];
        args->im[k] = im[depth];
        args->stride[k] = non_scalar[depth] ? 1 : 0;
        if (args->result < 0 && args->stride[k] != 0) args->result = k;
    }
    if (args->result < 0) args->result = 0;
    return 0;
}

int finish_element_args(EngineContext* ctx, const ElementArgs& args) {
    drop_below(ctx, 0, args.count - 1 - args.result);  // the arguments above the result
    drop_below(ctx, 1, args.result);                   // and those beneath it
    return discard_imag(ctx);
}

int read_in_place(EngineContext* ctx, int32_t* numel, double** re) {
    if (view_array(ctx, 0).ndims > kMaxOperandDims) return err::wrongType46;
    int32_t dims[kMaxOperandDims];
    const int e = get_double_array(ctx, 0, nullptr, dims, numel, re, nullptr);
    return e == err::wrongType ? err::wrongType46 : e;
}

}  // namespace mervato

// Argument reading and result shaping shared by the control built-ins.
#include "control/model_args.h"

#include <cmath>
#include <cstring>

namespace mervato::control_args {

// The type test runs before get_matrix, so a refused value leaves rows, cols and data unwritten.
int real_matrix(EngineContext* ctx, int depth, int32_t* rows, int32_t* cols, double** data) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    if (!is_plain_double(d) || is_complex(d)) return err::wrongType;
    return get_matrix(ctx, depth, rows, cols, data, nullptr);
}

int sampling_period(EngineContext* ctx, int depth, double* Ts) {
    if (int e = get_real_scalar(ctx, depth, Ts)) return e;
    // Ts already holds the refused value here, so it is meaningful only after err::ok.
    if (!(std::isfinite(*Ts) && *Ts > 0)) return err::outOfRangeArg;
    return err::ok;
}

int method_letter(EngineContext* ctx, int depth, char* letter) {
    const ArrayHeader* h = is_string(ctx, depth) ? value_array_header(ctx, depth) : nullptr;
    if (h == nullptr) return err::wrongType;
    int64_t numel = 1;
    for (int k = 0; k < h->ndims; ++k)
        numel *= array_dims(h)[k];
    // Characters are read as 16-bit units, and only when there is one. A first unit of 0 or above
    // 127 becomes '?', so NUL can only mean an empty string.
    uint16_t first = 0;
    if (numel > 0) std::memcpy(&first, array_elements(h), sizeof first);
    *letter = numel == 0 ? '\0' : (first > 0 && first < 128 ? static_cast<char>(first) : '?');
    return err::ok;
}

bool all_finite(const double* v, int64_t count) {
    for (int64_t k = 0; k < count; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

int leading_zeros(const double* p, int n) {
    int k = 0;
    // Stopping at n makes an all-zero row give n: both {0, 0, 3} and {0, 0, 0} with n = 2 give 2.
    while (k < n && p[k] == 0)
        ++k;
    return k;
}

int zero_leading_columns(const double* p, int rows, int n, int keep_degree) {
    int k = 0;
    // With n = 3 and keep_degree = 1 at most 2 columns are counted; with no rows every column
    // passes as zero, so this bound alone ends the loop.
    while (n - k > keep_degree) {
        bool zero = true;
        for (int r = 0; r < rows && zero; ++r)
            zero = p[static_cast<int64_t>(r) * (n + 1) + k] == 0;
        if (!zero) break;
        ++k;
    }
    return k;
}

void drop_leading_columns(EngineContext* ctx, int32_t rows, int32_t cols, int32_t drop) {
    if (drop <= 0 || rows == 0) return;
    double* data = reinterpret_cast<double*>(value_data(ctx, 0));
    const int32_t keep = cols - drop;
    // Rows are packed in ascending order, so no row is overwritten before it moves. For 2 x 4 with
    // drop 1, row 1 goes from offset 5 to 3; memmove allows the overlap.
    for (int32_t r = 0; r < rows; ++r)
        std::memmove(data + static_cast<int64_t>(r) * keep,
                     data + static_cast<int64_t>(r) * cols + drop, sizeof(double) * keep);
    ValueDescriptor* d = value_descriptor(ctx, 0);
    d->size = rows * keep;
    d->extra = keep;
    ctx->data_used -= rows * drop;
}

}  // namespace mervato::control_args

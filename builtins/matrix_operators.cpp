// The matrix product, the two matrix divisions, the inverse and the determinant of plain double
// matrices. Scalar operands go to the element-wise handler; square divisors are solved in the
// operands' own data by Gaussian elimination, with the pivot permutation in the free words of
// the descriptor stack; a non-square divisor is handed to the "pinv" extension row.
#include <algorithm>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"
#include "builtins/matrix_shared.h"

namespace mervato {

namespace {

// The right (top) operand is popped; the left one keeps its place.
void pop_top(EngineContext* ctx) {
    ctx->data_used -= value_descriptor(ctx, 0)->size;
    ctx->descriptor_top -= kDescriptorWords;
}

// The scalar quotient b / a of the plain formulas (no scaling), a complex when ai is given.
void scalar_quotient(double br, const double* bi, double ar, const double* ai, double* re,
                     double* im) {
    if (ai == nullptr) {
        *re = br / ar;
        *im = bi ? *bi / ar : 0.0;
        return;
    }
    const double g = ar * ar + *ai * *ai;
    if (bi == nullptr) {
        *re = br * ar / g;
        *im = -(br * *ai / g);
    } else {
        *re = (br * ar + *bi * *ai) / g;
        *im = (*bi * ar - br * *ai) / g;
    }
}

// Both operands plain scalars, not both real: the quotient of the divisor at a_depth into the
// dividend at b_depth, written as a complex scalar into the left operand's slot; the right
// operand is removed.
void divide_scalars_in_place(EngineContext* ctx, int b_depth, int a_depth) {
    const ValueDescriptor a = *value_descriptor(ctx, a_depth);
    const ValueDescriptor b = *value_descriptor(ctx, b_depth);
    const double* ad = reinterpret_cast<const double*>(value_data(ctx, a_depth));
    const double* bd = reinterpret_cast<const double*>(value_data(ctx, b_depth));
    const double ai = is_complex(a) ? ad[1] : 0.0;
    const double bi = is_complex(b) ? bd[1] : 0.0;
    double re = 0.0, im = 0.0;
    scalar_quotient(bd[0], is_complex(b) ? &bi : nullptr, ad[0], is_complex(a) ? &ai : nullptr, &re,
                    &im);
    // The slot is that of the left operand (depth 1); the two values' units are contiguous and
    // number at least 3, so the complex scalar fits where they were.
    const int32_t start = value_data_index(ctx, 1);
    ctx->descriptor_top -= kDescriptorWords;
    *value_descriptor(ctx, 0) = {kind_bit(ValueKind::complex), 2, 1};
    double* out = reinterpret_cast<double*>(ctx->data_base + start);
    out[0] = re;
    out[1] = im;
    ctx->data_used = start + 2;
}

// Calls the "pinv" row on the top value (a non-square divisor).
int call_pinv(EngineContext* ctx) {
    int32_t position = 0;
    const ExtensionEntry* row = find_extension_by_name(ctx, "pinv", nullptr, 0, &position);
    if (row == nullptr || row->handler == nullptr) return err::nonSquareSize;
    // The row is called past the interpreter's own sandbox check, so it is applied here.
    if (in_restricted_frame(ctx) && check_restricted_call(ctx, position) != 0)
        return err::secViolation;
    return handler_as<BuiltinHandler>(*row)(ctx, 1, 1, entry_user_data(ctx, *row));
}

// Room for n pivot ints in the free descriptor words; null when there is none.
int32_t* pivot_scratch(EngineContext* ctx, int32_t n) {
    if (!descriptor_room(ctx, n)) return nullptr;
    return ctx->descriptor_base + ctx->descriptor_top;
}

// A break request ended a kernel: the values the built-in pushed go, and its arguments stay for
// the unwinding that the break starts.
int halted_leaving(EngineContext* ctx, int pushed) {
    for (int k = 0; k < pushed; ++k)
        pop_top(ctx);
    return err::halted;
}

}  // namespace

int read_non_plain_pair(EngineContext* ctx, int32_t non_scalar[2]) {
    int32_t ndims = 0, numel = 0, dims[kMaxListDims];
    double* re[2];
    double* im[2];
    float* single_re[2];
    float* single_im[2];
    void* int_data[2];
    int32_t element_size[2];
    uint8_t is_unsigned[2];
    if (get_numeric_args(ctx, 2, &ndims, dims, &numel, re, im, single_re, single_im, int_data,
                         element_size, is_unsigned, non_scalar) != 0)
        return err::wrongType46;
    return err::ok;
}

int mtimes(EngineContext* ctx) {
    // Every scalar product of a program comes here: the shared fast path, inlined.
    if (double* d = real_scalar_pair(ctx)) {
        finish_real_scalar_pair(ctx, d, d[0] * d[1]);
        return err::ok;
    }
    // A large local read in place beside a scalar: the element-wise product takes it.
    if (any_borrowed(ctx, 2)) {
        if (is_plain_scalar(*value_descriptor(ctx, 0))) return plus(ctx, Elementwise::times);
        if (int e = materialize_borrowed(ctx, 2)) return e;
    }
    const ValueDescriptor a = *value_descriptor(ctx, 1);
    const ValueDescriptor b = *value_descriptor(ctx, 0);
    if (!is_plain_double(a) || !is_plain_double(b)) {
        int32_t non_scalar[2] = {0, 0};
        if (int e = read_non_plain_pair(ctx, non_scalar)) return e;
        return non_scalar[0] && non_scalar[1] ? err::badSize : plus(ctx, Elementwise::times);
    }
    const bool a_scalar = is_plain_scalar(a), b_scalar = is_plain_scalar(b);
    if (a_scalar && b_scalar) {  // not both real: the fast path took those
        const double* ad = reinterpret_cast<const double*>(value_data(ctx, 1));
        const double* bd = reinterpret_cast<const double*>(value_data(ctx, 0));
        const double ar = ad[0], ai = is_complex(a) ? ad[1] : 0.0;
        const double br = bd[0], bi = is_complex(b) ? bd[1] : 0.0;
        const double re = ar * br - ai * bi;
        const double im = ai * br + ar * bi;
        if (is_complex(a)) {
            pop_top(ctx);
        } else {
            drop_below(ctx, 1, 1);
        }
        double* out = reinterpret_cast<double*>(value_data(ctx, 0));
        out[0] = re;
        out[1] = im;
        return err::ok;
    }
    if (a_scalar || b_scalar) return plus(ctx, Elementwise::times);

    const int32_t m = matrix_rows(a), k = matrix_cols(a);
    const int32_t k2 = matrix_rows(b), n = matrix_cols(b);
    if (m == 0 || n == 0) {
        pop_top(ctx);
        pop_top(ctx);
        return push_empty(ctx);
    }
    if (k != k2) return err::incompSize;
    const bool complex = is_complex(a) || is_complex(b);
    if (int e = push_zeros(ctx, m, n, complex)) return e;
    const double* A = reinterpret_cast<const double*>(value_data(ctx, 2));
    const double* B = reinterpret_cast<const double*>(value_data(ctx, 1));
    double* C = reinterpret_cast<double*>(value_data(ctx, 0));
    const ptrdiff_t ak = static_cast<ptrdiff_t>(m) * k, kn = static_cast<ptrdiff_t>(k) * n;
    const ptrdiff_t mn = static_cast<ptrdiff_t>(m) * n;
    WorkPoll poll(ctx);
    if (is_complex(a) && is_complex(b)) {
        matmul_complex(m, k, n, A, B, C, &poll);
    } else if (is_complex(b)) {
        matmul_real(m, k, n, A, B, C, &poll);
        matmul_real(m, k, n, A, B + kn, C + mn, &poll);
    } else if (is_complex(a)) {
        matmul_real(m, k, n, A, B, C, &poll);
        matmul_real(m, k, n, A + ak, B, C + mn, &poll);
    } else {
        matmul_real(m, k, n, A, B, C, &poll);
    }
    if (poll.broken()) return halted_leaving(ctx, 1);
    drop_below(ctx, 1, 2);
    return err::ok;
}

int mrdivide(EngineContext* ctx) {
    if (combine_real_scalars(ctx, Elementwise::rdivide)) return err::ok;
    // A large local read in place divided by a scalar: the element-wise quotient takes it.
    if (any_borrowed(ctx, 2)) {
        if (is_plain_scalar(*value_descriptor(ctx, 0))) return plus(ctx, Elementwise::rdivide);
        if (int e = materialize_borrowed(ctx, 2)) return e;
    }
    const ValueDescriptor b = *value_descriptor(ctx, 1);
    const ValueDescriptor a = *value_descriptor(ctx, 0);
    if (!is_plain_double(a) || !is_plain_double(b)) {
        int32_t non_scalar[2] = {0, 0};
        if (int e = read_non_plain_pair(ctx, non_scalar)) return e;
        return non_scalar[0] ? err::badSize : plus(ctx, Elementwise::rdivide);
    }
    if (is_plain_scalar(a)) {
        if (!is_plain_scalar(b)) return plus(ctx, Elementwise::rdivide);
        divide_scalars_in_place(ctx, 1, 0);
        return err::ok;
    }
    const int32_t r = matrix_rows(a), c = matrix_cols(a);
    if (r != c) {
        if (int e = call_pinv(ctx)) return e;
        return mtimes(ctx);
    }
    const int32_t n = r;
    const int32_t h = matrix_rows(b);
    if (h > 0 && matrix_cols(b) != n) return err::incompSize;
    if (h == 0) {
        pop_top(ctx);
        return err::ok;
    }
    int32_t* perm = pivot_scratch(ctx, n);
    if (perm == nullptr) return err::stackOverflow;
    const int64_t plane = static_cast<int64_t>(h) * n;
    if (is_complex(a) && !is_complex(b)) {
        // b's imaginary plane goes after its real plane: a moves up to make room.
        if (!data_fits(ctx, plane)) return err::dataOverflow;
        uint64_t* a_data = value_data(ctx, 0);
        std::memmove(a_data + plane, a_data, 8 * static_cast<size_t>(a.size));
        std::fill(reinterpret_cast<double*>(a_data), reinterpret_cast<double*>(a_data) + plane,
                  0.0);
        ctx->data_used += static_cast<int32_t>(plane);
        *value_descriptor(ctx, 1) = {kind_bit(ValueKind::complex), 2 * b.size, b.extra};
    }
    double* A = reinterpret_cast<double*>(value_data(ctx, 0));
    double* B = reinterpret_cast<double*>(value_data(ctx, 1));
    WorkPoll poll(ctx);
    if (is_complex(a)) {
        gauss_solve_complex_cm(A, B, n, h, perm, &poll);
    } else {
        gauss_solve_real_cm(A, B, n, is_complex(b) ? 2 * h : h, perm, &poll);
    }
    if (poll.broken()) return err::halted;
    pop_top(ctx);
    return err::ok;
}

int mldivide(EngineContext* ctx) {
    if (combine_real_scalars(ctx, Elementwise::ldivide)) return err::ok;
    const ValueDescriptor a = *value_descriptor(ctx, 1);
    const ValueDescriptor b = *value_descriptor(ctx, 0);
    if (!is_plain_double(a) || !is_plain_double(b)) {
        int32_t non_scalar[2] = {0, 0};
        if (int e = read_non_plain_pair(ctx, non_scalar)) return e;
        return non_scalar[1] ? err::badSize : plus(ctx, Elementwise::ldivide);
    }
    if (is_plain_scalar(a)) {
        if (!is_plain_scalar(b)) return plus(ctx, Elementwise::ldivide);
        divide_scalars_in_place(ctx, 0, 1);
        return err::ok;
    }
    const int32_t r = matrix_rows(a), c = matrix_cols(a);
    if (r != c) {
        roll_values(ctx, 2, 1);
        const int e = call_pinv(ctx);
        roll_values(ctx, 2, 1);
        if (e) return e;
        return mtimes(ctx);
    }
    const int32_t n = r;
    const int32_t f = matrix_cols(b);
    if (f > 0 && matrix_rows(b) != n) return err::incompSize;
    if (f > 0) {
        int32_t* perm = pivot_scratch(ctx, n);
        if (perm == nullptr) return err::stackOverflow;
        WorkPoll poll(ctx);
        if (is_complex(a)) {
            void* plane = nullptr;
            if (int e = make_complex(ctx, &plane)) return e;
            gauss_solve_complex(reinterpret_cast<double*>(value_data(ctx, 1)),
                                reinterpret_cast<double*>(value_data(ctx, 0)), n, f, perm,
                                &poll);
        } else {
            gauss_solve_real(reinterpret_cast<double*>(value_data(ctx, 1)),
                             reinterpret_cast<double*>(value_data(ctx, 0)), n, f, perm,
                             is_complex(b), &poll);
        }
        if (poll.broken()) return err::halted;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int inv(EngineContext* ctx) {
    const ValueDescriptor a = *value_descriptor(ctx, 0);
    if (!is_plain_double(a)) return err::wrongType46;
    const int32_t n = matrix_rows(a);
    if (n != matrix_cols(a)) return err::nonSquareSize;
    double* x = reinterpret_cast<double*>(value_data(ctx, 0));
    if (is_plain_scalar(a)) {
        if (is_complex(a)) {
            const double e = x[0] * x[0] + x[1] * x[1];
            const double re = x[0] / e, im = -(x[1] / e);
            x[0] = re;
            x[1] = im;
        } else {
            x[0] = 1.0 / x[0];
        }
        return err::ok;
    }
    if (!descriptor_room(ctx, kDescriptorWords + n)) return err::stackOverflow;
    if (int e = push_zeros(ctx, n, n, is_complex(a))) return e;
    double* I = reinterpret_cast<double*>(value_data(ctx, 0));
    for (int32_t i = 0; i < n; ++i)
        I[static_cast<ptrdiff_t>(i) * n + i] = 1.0;
    int32_t* perm = pivot_scratch(ctx, n);
    double* A = reinterpret_cast<double*>(value_data(ctx, 1));
    WorkPoll poll(ctx);
    if (is_complex(a)) {
        gauss_solve_complex(A, I, n, n, perm, &poll);
    } else {
        gauss_solve_real(A, I, n, n, perm, false, &poll);
    }
    if (poll.broken()) return halted_leaving(ctx, 1);
    drop_below(ctx, 1, 1);
    return err::ok;
}

int det(EngineContext* ctx) {
    const ValueDescriptor a = *value_descriptor(ctx, 0);
    if (!is_plain_double(a)) return err::wrongType46;
    const int32_t n = matrix_rows(a);
    if (n != matrix_cols(a)) return err::incompSize;
    if (is_plain_scalar(a)) return err::ok;
    int32_t* perm = pivot_scratch(ctx, n);
    if (perm == nullptr) return err::stackOverflow;
    double* A = reinterpret_cast<double*>(value_data(ctx, 0));
    double re = 0.0, im = 0.0;
    WorkPoll poll(ctx);
    if (is_complex(a)) {
        det_complex(A, A + static_cast<ptrdiff_t>(n) * n, &re, &im, n, perm, &poll);
    } else {
        det_real(A, &re, n, perm, &poll);
    }
    if (poll.broken()) return err::halted;
    pop_top(ctx);
    return is_complex(a) ? push_complex(ctx, re, im) : push_real(ctx, re);
}

}  // namespace mervato

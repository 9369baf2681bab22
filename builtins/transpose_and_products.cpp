// Transposition, the trace, the covariance matrix, magic squares, and the scalar and cross
// products of vectors along a dimension.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/reduction_geometry.h"

namespace mervato {

namespace {

bool same_shape(const ArrayView& a, const ArrayView& b) {
    // The counts must match first, because memcmp then reads a.ndims entries from both arrays.
    if (a.ndims != b.ndims) return false;
    return std::memcmp(a.dims(), b.dims(), sizeof(int32_t) * static_cast<size_t>(a.ndims)) == 0;
}

// Whether every dimension is 1 or n.
bool is_vector_of(const ArrayView& a, int32_t n) {
    // With n equal to the element count this accepts vectors of either orientation: 1 by 3 passes
    // for 3, while 2 by 2 fails for 4.
    for (int k = 0; k < a.ndims; ++k)
        if (a.dims()[k] != 1 && a.dims()[k] != n) return false;
    return true;
}

// The dimension argument of dot and cross when nargin is 3 (a negative *dim otherwise).
int products_prologue(EngineContext* ctx, int nargin, int* dim) {
    if (check_args(ctx, nargin, "aa[i")) return err::wrongType46;
    *dim = -1;
    // Popping the dimension leaves the two operands at depths 1 and 0 whatever nargin was, which
    // dot and cross rely on.
    if (nargin == 3) return pop_dimension(ctx, dim);
    return err::ok;
}

}  // namespace

int transpose(EngineContext* ctx) {
    if (check_args(ctx, 1, nullptr)) return err::wrongType46;
    const int status = transpose_value(ctx);
    // Any status other than ok and halted falls through to the general route, a permutation with
    // the order [2 1] pushed above the value.
    if (status == err::ok || status == err::halted) return status;
    double* order = nullptr;
    if (int e = push_matrix(ctx, 1, 2, &order, nullptr)) return e;
    order[0] = 2;
    order[1] = 1;
    return permute(ctx, 0);
}

int ctranspose(EngineContext* ctx) {
    if (int e = transpose(ctx)) return e;
    // The descriptor is read after transpose, which may have replaced the value on top. Other
    // classes, such as char, skip conj and come back merely transposed.
    const ValueDescriptor* d = value_descriptor(ctx, 0);
    if (is_complex(*d) || is_binary(*d, BinaryTag::numeric_array)) return conj(ctx);
    return err::ok;
}

int trace(EngineContext* ctx) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int e = pop_matrix(ctx, &rows, &cols, &re, &im))
        return e == err::wrongType ? err::wrongType46 : e;
    // A matrix that is not square sums its shorter diagonal. Elements are stored row by row, so 2
    // by 3 reads indexes 0 and 4; an empty matrix gives 0.
    const int32_t n = rows < cols ? rows : cols;
    double sum_re = 0, sum_im = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int64_t at = static_cast<int64_t>(k) * cols + k;
        sum_re += re[at];
        if (im) sum_im += im[at];
    }
    return push_complex(ctx, sum_re, sum_im);
}

int cov(EngineContext* ctx, int nargin) {
    if (check_args(ctx, nargin, "C[r")) return err::wrongType46;
    double flag = 0;
    // The flag lies above the matrix, so it has to be popped before the matrix can be read at
    // depth 0.
    if (nargin == 2) {
        if (int e = pop_real_scalar(ctx, &flag)) return e;
    }
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &re, &im)) return e;
    // Returning here keeps the divisor rows - 1 below from ever being 0.
    if (rows < 2) {
        drop_below(ctx, 0, 1);
        return push_zeros(ctx, cols, cols, false);
    }
    const int planes = im ? 2 : 1;
    // Each column is centred in place, overwriting the operand, which is dropped at the end. The
    // real and imaginary planes have their own means.
    for (int plane = 0; plane < planes; ++plane) {
        double* x = plane == 0 ? re : im;
        for (int32_t q = 0; q < cols; ++q) {
            double s = 0;
            for (int32_t r = 0; r < rows; ++r)
                s += x[static_cast<int64_t>(r) * cols + q];
            const double mean = s / rows;
            for (int32_t r = 0; r < rows; ++r)
                x[static_cast<int64_t>(r) * cols + q] -= mean;
        }
    }
    double* c = nullptr;
    // re and im are still read after this push, so it must leave the operand's elements where they
    // are.
    if (int e = push_matrix(ctx, cols, cols, &c, nullptr)) return e;
    // For a column 1, 2, 3 the centred squares add up to 2: flag 0 gives 2 / 2 = 1, any other flag
    // 2 / 3.
    const double divisor = flag == 0 ? rows - 1 : rows;
    for (int32_t i = 0; i < cols; ++i) {
        // The result is symmetric, so only j <= i is computed and each value is stored on both
        // sides of the diagonal.
        for (int32_t j = 0; j <= i; ++j) {
            double s = 0;
            for (int32_t r = 0; r < rows; ++r) {
                const int64_t ri = static_cast<int64_t>(r) * cols + i;
                const int64_t rj = static_cast<int64_t>(r) * cols + j;
                if (im) {
                    // This is the real part of one element times the conjugate of the other, so
                    // complex input still gives a real matrix.
                    s += im[ri] * im[rj] + re[ri] * re[rj];
                } else {
                    s += re[ri] * re[rj];
                }
            }
            c[static_cast<int64_t>(i) * cols + j] = c[static_cast<int64_t>(j) * cols + i] =
                s / divisor;
        }
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int magic(EngineContext* ctx) {
    const ValueDescriptor* d = value_descriptor(ctx, 0);
    if (!is_plain_double(*d) || matrix_numel(*d) != 1) return err::wrongType46;
    // The number is copied out before its value is dropped from the stack.
    const double x = *reinterpret_cast<const double*>(value_data(ctx, 0));
    drop_below(ctx, 0, 1);
    // NaN must be caught before the cast to int32_t, where converting it is undefined.
    if (std::isnan(x) || x <= 0) return push_empty(ctx);
    if (x > 16383) return err::objTooLarge;
    // The fraction is cut off, so 3.7 gives order 3.
    const auto n = static_cast<int32_t>(x);
    if (free_data_units(ctx) < static_cast<int64_t>(n) * n + 1) return err::dataOverflow;
    double* a = nullptr;
    if (int e = push_matrix(ctx, n, n, &a, nullptr)) return e;
    fill_magic_square(a, n);
    return err::ok;
}

int dot(EngineContext* ctx, int nargin) {
    int dim = -1;
    if (int e = products_prologue(ctx, nargin, &dim)) return e;
    const ArrayView a = view_array(ctx, 1), b = view_array(ctx, 0);
    // Two vectors of equal length may differ in orientation: 1 by 3 with 3 by 1 gives one sum. An
    // explicit dimension skips this case and demands equal shapes.
    if (dim < 0 && a.numel == b.numel && is_vector_of(a, a.numel) && is_vector_of(b, a.numel)) {
        dim = default_dimension(a.ndims, a.dims());
    } else {
        if (!same_shape(a, b)) return err::incompSize;
        if (dim < 0) {
            int last = -1;
            for (int k = 0; k < a.ndims; ++k)
                if (a.dims()[k] != 1) last = k;
            // Dimensions count from 0 here: 2 by 3 works along 0, 2 by 3 by 4 along 2.
            dim = last >= 2 ? last : 0;
        }
    }
    Reduction r;
    if (int e = reduction_geometry(a.ndims, a.dims(), dim, &r)) return e;
    double* out = nullptr;
    if (int e = push_nd_double(ctx, r.ndims, r.dims, &out, nullptr)) return e;
    // The result now sits on top, so the operands have moved down to depths 2 and 1.
    const auto* x = static_cast<const double*>(view_array(ctx, 2).elements);
    const auto* y = static_cast<const double*>(view_array(ctx, 1).elements);
    int64_t m = 0;
    const int64_t s = r.stride;
    r.each_vector([&](int64_t base) {
        double sum = 0;
        for (int32_t k = 0; k < r.len; ++k)
            sum += x[base + k * s] * y[base + k * s];
        // Sums are stored in the order each_vector visits the vectors, which has to be the element
        // order of the result.
        out[m++] = sum;
    });
    drop_below(ctx, 1, 2);
    return err::ok;
}

int cross(EngineContext* ctx, int nargin) {
    int dim = -1;
    if (int e = products_prologue(ctx, nargin, &dim)) return e;
    const ArrayView a = view_array(ctx, 1), b = view_array(ctx, 0);
    // Three elements mean one dimension of 3 and the rest 1, so a row and a column can be
    // combined; the result takes the shape of a.
    if (dim < 0 && a.numel == 3 && b.numel == 3) {
        dim = default_dimension(a.ndims, a.dims());
    } else {
        if (!same_shape(a, b)) return err::incompSize;
        if (dim < 0) {
            // The first dimension of length 3 wins, so 3 by 3 works along dimension 0.
            for (int k = 0; k < a.ndims && dim < 0; ++k)
                if (a.dims()[k] == 3) dim = k;
        }
        // This covers both a search that found nothing and a dimension given by the caller; the
        // range tests must come before dims is indexed.
        if (dim < 0 || dim >= a.ndims || a.dims()[dim] != 3) return err::badSize;
    }
    int32_t split[3];
    split_dims(a.ndims, a.dims(), &dim, split);
    Reduction r;
    r.outer = split[0];
    r.stride = split[1];
    r.len = split[2];
    auto* x = static_cast<double*>(a.elements);
    const auto* y = static_cast<const double*>(b.elements);
    const int64_t s = r.stride;
    r.each_vector([&](int64_t base) {
        // All six components are loaded first because the product overwrites a. For (1, 0, 0) and
        // (0, 1, 0) it stores (0, 0, 1).
        const double a1 = x[base], a2 = x[base + s], a3 = x[base + 2 * s];
        const double b1 = y[base], b2 = y[base + s], b3 = y[base + 2 * s];
        x[base] = a2 * b3 - a3 * b2;
        x[base + s] = a3 * b1 - a1 * b3;
        x[base + 2 * s] = a1 * b2 - a2 * b1;
    });
    // Only b is dropped; the overwritten a stays as the result.
    drop_below(ctx, 0, 1);
    return err::ok;
}

}  // namespace mervato

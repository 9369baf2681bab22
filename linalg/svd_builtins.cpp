// The native svd, rank, cond, pinv, orth and null built-ins over the singular value kernels.
// Scratch lies at the high end of the free data stack; every handler checks first that it and
// the results pushed at the low end fit together.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/numeric_constants.h"
#include "linalg/lapack_frame.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

constexpr double kRankFactor = 1e-12;
constexpr double kPinvFactor = 5000 * kEps;

// Doubles of scratch that svd_complex needs.
int64_t svd_complex_scratch(int32_t m, int32_t n, bool want_u, int32_t vcols) {
    const int64_t nn = 2 * int64_t{n} * n;
    int64_t s = 5 * int64_t{n};
    if (m < n) s += nn + (want_u ? nn : 0);
    if (vcols > 0 && vcols < n) s += nn;
    return s;
}

double* scratch_of(EngineContext* ctx, int64_t count, int64_t results, int* error) {
    *error = err::ok;
    if (count > std::numeric_limits<int32_t>::max() || !data_fits(ctx, count + results)) {
        *error = err::dataOverflow;
        return nullptr;
    }
    void* room = nullptr;
    *error = reserve_scratch(ctx, static_cast<int32_t>(count), &room);
    return static_cast<double*>(room);
}

// Scratch of singular_values: the n values, then the kernel's own.
int64_t values_scratch(const MatrixArg& a) {
    const int64_t n = a.cols;
    return a.complex() ? 4 * int64_t{a.rows} * n + 6 * n + 1 : n / 2 + 2 * n + 1;
}

// The n singular values of the matrix at depth 0 into the first n doubles of scratch that also
// leaves room for `results` units of later pushes. A real matrix is destroyed.
int singular_values(EngineContext* ctx, const MatrixArg& a, int64_t results, double** values) {
    int e = err::ok;
    double* s = scratch_of(ctx, values_scratch(a), results, &e);
    if (e) return e;
    if (a.complex()) {
        svd_values_complex(a.re, a.im, a.rows, a.cols, s, s + a.cols);
    } else {
        WorkPoll poll(ctx);
        svd_real(a.re, a.rows, a.cols, s, nullptr, s + a.cols, &poll);
        if (poll.broken()) return err::halted;
    }
    *values = s;
    return err::ok;
}

// The tolerance after the matrix: a named tol (no error when absent), then at most one
// positional one, which replaces it. *tol stays -1 when none is given.
int take_tolerance(EngineContext* ctx, int nargin, double* tol) {
    double named = -1.0;
    if (int e = take_named_real(ctx, nargin, ctx->keyword_tol, &named); e == err::ok) {
        *tol = named;
        nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    if (nargin > 2) return err::tooManyArgin;
    if (nargin == 2) return pop_real_scalar(ctx, tol);
    return err::ok;
}

// Copies columns first .. first+cols-1 of a planes pair (source_cols wide) into a new matrix.
int push_columns(EngineContext* ctx, const double* re, const double* im, int32_t rows,
                 int32_t source_cols, int32_t first, int32_t cols) {
    MatrixArg out;
    if (int e = push_placeholder(ctx, rows, cols, im != nullptr, &out)) return e;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            const int64_t from = int64_t{i} * source_cols + first + j, to = int64_t{i} * cols + j;
            out.re[to] = re[from];
            if (im) out.im[to] = im[from];
        }
    return err::ok;
}

// Columns 0 .. cols-1 of src (src_cols wide, rows rows) into dst (rows x cols).
void copy_leading_columns(const double* src, int32_t src_cols, double* dst, int32_t rows,
                          int32_t cols) {
    for (int32_t i = 0; i < rows; ++i)
        std::memcpy(dst + int64_t{i} * cols, src + int64_t{i} * src_cols,
                    sizeof(double) * static_cast<size_t>(cols));
}

void fill_diagonal(double* S, int32_t rows, int32_t cols, const double* values) {
    std::fill(S, S + int64_t{rows} * cols, 0.0);
    for (int32_t j = 0; j < rows && j < cols; ++j)
        S[int64_t{j} * cols + j] = values[j];
}

int svd_values_only(EngineContext* ctx) {
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    const int32_t k = std::min(a.rows, a.cols);
    if (!data_fits(ctx, k + values_scratch(a))) return err::dataOverflow;
    MatrixArg out;
    if (int e = push_placeholder(ctx, k, 1, false, &out)) return e;
    double* s = nullptr;
    if (int e = singular_values(ctx, a, 0, &s)) return e;
    std::copy(s, s + k, out.re);
    drop_below(ctx, 1, 1);
    return err::ok;
}

int svd_three(EngineContext* ctx, bool economy) {
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    const int32_t m = a.rows, n = a.cols;
    const int32_t uc = economy && n < m ? n : m;
    const int32_t vc = economy && m < n ? m : n;
    const bool z = a.complex();
    const int planes = z ? 2 : 1;
    const int64_t results =
        int64_t{planes} * (int64_t{n} * vc + int64_t{m} * uc) + int64_t{uc} * vc;
    if (z) {
        // The values go to scratch, not to S, which may hold fewer than n of them.
        int e = err::ok;
        double* s = scratch_of(ctx, n + svd_complex_scratch(m, n, uc > 0, vc), results, &e);
        if (e) return e;
        MatrixArg v, sm, u;
        if ((e = push_placeholder(ctx, n, vc, true, &v))) return e;
        if ((e = push_placeholder(ctx, uc, vc, false, &sm))) return e;
        if ((e = push_placeholder(ctx, m, uc, true, &u))) return e;
        if (!svd_complex(a.re, a.im, m, n, s, u.re, u.im, uc, v.re, v.im, vc, s + n))
            return err::noConvergence;
        fill_diagonal(sm.re, uc, vc, s);
        drop_below(ctx, 3, 1);
        return err::ok;
    }
    // The real kernel sees the matrix with no more rows than columns. The transposed copy needs
    // less room than U and V, which are checked for first.
    const int32_t small = std::min(m, n), f = std::max(m, n);
    const int64_t ff = int64_t{f} * f;
    const int64_t scratch = ff + 2 * int64_t{f} + f / 2 + 1;
    if (!data_fits(ctx, scratch + results)) return err::dataOverflow;
    const bool transposed = n < m;
    if (transposed)
        if (int e = transpose_value(ctx)) return e;
    double* t = reinterpret_cast<double*>(value_data(ctx, 0));
    int e = err::ok;
    double* s = scratch_of(ctx, scratch, results, &e);
    if (e) return e;
    double* big = s + f;
    MatrixArg v, sm, u;
    if ((e = push_placeholder(ctx, n, vc, false, &v))) return e;
    if ((e = push_placeholder(ctx, uc, vc, false, &sm))) return e;
    if ((e = push_placeholder(ctx, m, uc, false, &u))) return e;
    WorkPoll poll(ctx);
    svd_real(t, small, f, s, big, big + ff, &poll);
    if (poll.broken()) return err::halted;
    fill_diagonal(sm.re, uc, vc, s);
    if (transposed) {
        copy_leading_columns(big, f, u.re, m, uc);
        copy_leading_columns(t, m, v.re, n, vc);
    } else {
        copy_leading_columns(t, n, u.re, m, uc);
        copy_leading_columns(big, f, v.re, n, vc);
    }
    drop_below(ctx, 3, 1);
    return err::ok;
}

// Leading entries of the values strictly above tol, up to the first that is not.
int32_t leading_above(const double* s, int32_t count, int64_t stride, double tol) {
    int32_t r = 0;
    while (r < count && s[r * stride] > tol)
        ++r;
    return r;
}

}  // namespace

int svd_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    const bool one = nargout <= 1;
    if (!((one && nargin == 1) || nargout == 3)) return err::tooFewArgout;
    if (int e = check_args(ctx, nargin, "C*")) return e;
    bool economy = false;
    if (nargin == 2) {
        uint8_t full = 1;
        if (int e = pop_bool(ctx, &full)) return e;
        economy = full == 0;
    }
    return one ? svd_values_only(ctx) : svd_three(ctx, economy);
}

int rank_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, nargin, "$C[r")) return e;
    double tol = -1.0;
    if (int e = take_tolerance(ctx, nargin, &tol)) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    double* s = nullptr;
    if (int e = singular_values(ctx, a, 0, &s)) return e;
    const int32_t n = a.cols;
    if (n > 0 && !(tol >= 0.0)) tol = std::max(a.rows, n) * s[0] * kRankFactor;
    int32_t r = 0;
    for (int32_t j = 0; j < n; ++j)
        if (s[j] > tol) ++r;
    drop_below(ctx, 0, 1);
    return push_real(ctx, r);
}

int cond_builtin(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (!is_plain_double(*value_descriptor(ctx, 0))) return err::wrongType46;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    double* s = nullptr;
    if (int e = singular_values(ctx, a, 0, &s)) return e;
    const int32_t n = a.cols;
    const double inf = std::numeric_limits<double>::infinity();
    const double c = n > 0 && s[n - 1] != 0.0 ? s[0] / s[n - 1] : inf;
    drop_below(ctx, 0, 1);
    return push_real(ctx, c);
}

int pinv_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, nargin, "$C[r")) return e;
    double tol = -1.0;
    if (int e = take_tolerance(ctx, nargin, &tol)) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    if (k == 0) {
        drop_below(ctx, 0, 1);
        return push_zeros(ctx, n, m, false);
    }
    // U (m x k, or A's own storage m x n when real), V (n x k, or n x n when real) and values.
    const int64_t uv = 2 * int64_t{k} * (int64_t{m} + n);
    const int64_t nn = int64_t{n} * n;
    const int64_t scratch =
        z ? n + uv + svd_complex_scratch(m, n, true, k) : nn + 2 * int64_t{n} + n / 2 + 1;
    if (!data_fits(ctx, scratch + int64_t{z ? 2 : 1} * n * m)) return err::dataOverflow;
    MatrixArg x;
    if (int e = push_placeholder(ctx, n, m, z, &x)) return e;
    double *s = nullptr, *ur = nullptr, *ui = nullptr, *vr = nullptr, *vi = nullptr;
    int32_t ucols = k, vcols = k;
    int e = err::ok;
    if (z) {
        s = scratch_of(ctx, scratch, 0, &e);
        if (e) return e;
        ur = s + n;
        ui = ur + int64_t{m} * k;
        vr = ui + int64_t{m} * k;
        vi = vr + int64_t{n} * k;
        if (!svd_complex(a.re, a.im, m, n, s, ur, ui, k, vr, vi, k, vi + int64_t{n} * k))
            return err::noConvergence;
    } else {
        s = scratch_of(ctx, scratch, 0, &e);
        if (e) return e;
        vr = s + n;
        ur = a.re;
        ucols = vcols = n;
        WorkPoll poll(ctx);
        svd_real(a.re, m, n, s, vr, vr + nn, &poll);
        if (poll.broken()) return err::halted;
    }
    if (!(tol >= 0.0)) tol = std::max(m, n) * s[0] * kPinvFactor;
    const int32_t r = leading_above(s, k, 1, tol);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < m; ++j) {
            double re = 0.0, im = 0.0;
            for (int32_t p = 0; p < r; ++p) {
                const double inv = 1.0 / s[p];
                const int64_t vq = int64_t{i} * vcols + p, uq = int64_t{j} * ucols + p;
                if (z) {
                    re += (vr[vq] * ur[uq] + vi[vq] * ui[uq]) * inv;
                    im += (vi[vq] * ur[uq] - vr[vq] * ui[uq]) * inv;
                } else {
                    re += vr[vq] * inv * ur[uq];
                }
            }
            x.re[int64_t{i} * m + j] = re;
            if (z) x.im[int64_t{i} * m + j] = im;
        }
    drop_below(ctx, 1, 1);
    return err::ok;
}

namespace {

// orth and null: the full decomposition, then the leading values above the tolerance.
int range_or_null_space(EngineContext* ctx, int nargin, bool null_space) {
    double tol = -1.0;
    if (int e = take_named_real(ctx, nargin, ctx->keyword_tol, &tol); e == err::ok) {
        nargin -= 2;
    } else if (e != err::unknownNamedArg) {
        return e;
    }
    if (nargin > 1) return err::tooManyArgin;
    if (int e = svd_builtin(ctx, 1, 3, nullptr)) return e;
    MatrixArg u, sm, v;
    read_matrix(ctx, 0, &u);
    read_matrix(ctx, 1, &sm);
    read_matrix(ctx, 2, &v);
    const int32_t m = u.rows, n = v.rows, k = std::min(m, n);
    if (tol == -1.0) tol = k > 0 ? std::max(m, n) * sm.re[0] * kRankFactor : 0.0;
    const int32_t r = leading_above(sm.re, k, int64_t{sm.cols} + 1, tol);
    const int e = null_space ? push_columns(ctx, v.re, v.im, n, v.cols, r, n - r)
                             : push_columns(ctx, u.re, u.im, m, u.cols, 0, r);
    if (e) return e;
    drop_below(ctx, 1, 3);
    return err::ok;
}

}  // namespace

int orth_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    return range_or_null_space(ctx, nargin, false);
}

int null_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    return range_or_null_space(ctx, nargin, true);
}

}  // namespace mervato

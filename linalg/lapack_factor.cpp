// lu, inv, pinv, det and rcond of the "!lapack" section, over DGETRF/ZGETRF, DGESV/ZGESV,
// DGELSS/ZGELSS, DLANGE/ZLANGE and DGECON/ZGECON.
#include <algorithm>
#include <cmath>

#include "linalg/lapack_frame.h"
#include "linalg/layouts.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// The one argument of lu, inv, det and rcond: a double matrix, square unless allowed.
int read_square(EngineContext* ctx, MatrixArg* a, bool square) {
    if (int e = check_args(ctx, 1, "C")) return e;
    if (int e = read_matrix(ctx, 0, a)) return e;
    if (square && a->rows != a->cols) return err::badSize;
    return err::ok;
}

// Sets the first k diagonal entries of an m-row column-major factor array to 1.
void set_unit_diagonal(double* f, bool complex, int32_t m, int32_t k) {
    for (int32_t j = 0; j < k; ++j) {
        // The 64-bit index steps m + 1 per column: with m = 4, column 2 gives 2 + 4 * 2 = 10, or
        // doubles 20 and 21 when complex.
        const int64_t at = j + int64_t{m} * j;
        if (complex) {
            f[2 * at] = 1.0;
            f[2 * at + 1] = 0.0;
        } else {
            f[at] = 1.0;
        }
    }
}

}  // namespace

// Factors a copy of A with partial pivoting. One output overwrites A with the packed factors; two
// or three go into matrices pushed above A, which is then removed from beneath them. A singular A
// is no failure, because getrf completes the factors even when it meets a zero pivot.
int lapack_lu(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    MatrixArg a;
    if (int e = read_square(ctx, &a, false)) return e;
    const int outputs = std::clamp(nargout, 1, 3);
    if (a.empty()) {
        // A itself serves as the deepest output. The loop starts at 1, so a failure at k has k - 1
        // empties to take back.
        for (int k = 1; k < outputs; ++k)
            if (int e = push_empty(ctx)) {
                drop_top(ctx, k - 1);
                return e;
            }
        return err::ok;
    }
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    // Outputs beyond the packed factors get placeholders, P first (deepest), then U, then L.
    MatrixArg p, u, l;
    int pushed = 0;
    auto reserve = [&](int32_t rows, int32_t cols, bool complex, MatrixArg* out) {
        const int e = push_placeholder(ctx, rows, cols, complex, out);
        if (e == err::ok) ++pushed;
        return e;
    };
    int e = err::ok;
    if (outputs == 3) e = reserve(m, m, false, &p);
    if (e == err::ok && outputs >= 2) e = reserve(k, n, z, &u);
    if (e == err::ok && outputs >= 2) e = reserve(m, k, z, &l);
    Workspace ws(ctx);
    double* f = ws.doubles(int64_t{z ? 2 : 1} * m * n);
    int* ipiv = ws.ints(k);
    auto* perm = reinterpret_cast<int32_t*>(ws.ints(m));
    if (e == err::ok) e = ws.error();
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    if (int r = read_matrix(ctx, pushed, &a)) return r;
    to_lapack(a, f);
    if (lapack::getrf(z, m, n, f, m, ipiv) < 0) {
        drop_top(ctx, pushed);
        return err::badArg;
    }
    if (outputs == 1) {
        if (z) {
            copy_interleaved_colmajor_to_split(f, a.re, a.im, m, n);
        } else {
            copy_colmajor_to_rowmajor(f, a.re, m, n);
        }
        return err::ok;
    }
    permutation_from_pivots(ipiv, k, m, perm);
    // U is copied out first because both factors share the diagonal of f: it holds U's entries
    // until set_unit_diagonal writes L's ones over them.
    if (z) {
        copy_upper_triangle_complex_ld(f, m, u.re, u.im, k, n);
    } else {
        copy_upper_triangle_ld(f, m, u.re, k, n);
    }
    set_unit_diagonal(f, z, m, k);
    // Two outputs come without P, so L has to carry the row interchanges for L*U to give A. With
    // three, L stays lower triangular and L*U gives P*A.
    if (outputs == 2) {
        if (z) {
            copy_lower_triangle_permuted_complex(f, l.re, l.im, m, k, perm);
        } else {
            copy_lower_triangle_permuted(f, l.re, m, k, perm);
        }
    } else {
        if (z) {
            copy_lower_triangle_complex(f, l.re, l.im, m, k);
        } else {
            copy_lower_triangle(f, l.re, m, k);
        }
        // The placeholder starts uninitialised, so it is cleared first. For m = 3, perm {2, 0, 1}
        // then sets entries (0,2), (1,0) and (2,1), at row-major offsets 2, 3 and 7.
        std::fill(p.re, p.re + int64_t{m} * m, 0.0);
        for (int32_t i = 0; i < m; ++i)
            p.re[int64_t{i} * m + perm[i]] = 1.0;
    }
    drop_below(ctx, pushed, 1);
    return err::ok;
}

int lapack_inv(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    MatrixArg a;
    if (int e = read_square(ctx, &a, true)) return e;
    if (a.empty()) return err::ok;
    const int32_t n = a.rows;
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    Workspace ws(ctx);
    double* f = ws.doubles(w * n * n);
    double* b = ws.doubles(w * n * n);
    int* ipiv = ws.ints(n);
    if (int e = ws.error()) return e;
    to_lapack(a, f);
    if (z) {
        fill_identity_complex(b, n);
    } else {
        fill_identity_real(b, n);
    }
    const int info = lapack::gesv(z, n, n, f, n, ipiv, b, n);
    if (info < 0) return err::badArg;
    // INFO > 0 means an exactly zero pivot, with no solution in b. The result is then a real
    // matrix of Inf, even for a complex A.
    if (info > 0) {
        if (z) discard_imag(ctx);
        fill_plus_inf(a.re, n, n);
    } else if (z) {
        copy_interleaved_colmajor_to_split(b, a.re, a.im, n, n);
    } else {
        copy_colmajor_to_rowmajor(b, a.re, n, n);
    }
    return err::ok;
}

// The pseudo-inverse is the minimum-norm least-squares solution of A X = I, which GELSS finds from
// the singular values, taking those up to rcond * s(1) as zero. A wide A goes in as A^H, and since
// pinv(A^H) = pinv(A)^H, the solution is transposed back at the end.
int lapack_pinv(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, nargin, "C[r")) return e;
    const int base = nargin - 1;  // depth of A
    double tol = -1.0;
    if (nargin == 2)
        if (int e = get_real_scalar(ctx, 0, &tol)) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, base, &a)) return e;
    if (a.empty()) {
        drop_top(ctx, base);
        return err::ok;
    }
    const int32_t m = a.rows, n = a.cols;
    const int32_t big = std::max(m, n), small = std::min(m, n);
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    // An absent, negative or NaN tolerance gives the default; a given one is relative to s(1).
    const double rcond = tol >= 0.0 ? tol : least_squares_rcond(m, n);
    Workspace ws(ctx);
    double* f = ws.doubles(w * big * small);
    double* b = ws.doubles(w * big * big);
    double* s = ws.doubles(small);
    double* rwork = z ? ws.doubles(5 * int64_t{small}) : nullptr;
    // The least LWORK that GELSS accepts with big right-hand sides, in its own elements. A 3-by-2
    // A needs 3*2 + max(4, 3) = 10 doubles when real and 2*2 + 3 = 7 complex elements otherwise.
    const int64_t minimum =
        z ? 2 * int64_t{small} + big : 3 * int64_t{small} + std::max(2 * small, big);
    int lwork = 0;
    double* work = ws.rest(minimum, z ? 2 : 1, &lwork);
    if (int e = ws.error()) return e;
    // LAPACK always gets the matrix with at least as many rows as columns: A, or A^H.
    if (m >= n) {
        to_lapack(a, f);
    } else if (z) {
        copy_split_to_interleaved_conj_transposed(a.re, a.im, f, m, n);
    } else {
        copy_rowmajor_as_transposed(a.re, f, m, n);
    }
    if (z) {
        fill_identity_complex(b, big);
    } else {
        fill_identity_real(b, big);
    }
    int rank = 0;
    const int info =
        z ? lapack::zgelss(big, small, big, f, big, b, big, s, rcond, &rank, work, lwork, rwork)
          : lapack::dgelss(big, small, big, f, big, b, big, s, rcond, &rank, work, lwork);
    if (int e = lapack_error(info, err::noConvergence)) return e;
    // The n-by-m result has A's size: it is pushed where the arguments lay, below the workspace.
    drop_top(ctx, nargin);
    MatrixArg x;
    if (int e = push_placeholder(ctx, n, m, z, &x)) return e;
    // The solution fills only the first small rows of the big-by-big b, hence the leading
    // dimension. For a 2-by-5 A it is 2 by 5 inside a 5-by-5 array and leaves as a 5-by-2 result.
    if (m >= n) {
        if (z) {
            copy_interleaved_colmajor_to_split_ld(b, big, x.re, x.im, small, big);
        } else {
            copy_colmajor_to_rowmajor_ld(b, big, x.re, small, big);
        }
    } else if (z) {
        copy_interleaved_to_split_conj_transposed_ld(b, big, x.re, x.im, small, big);
    } else {
        copy_colmajor_as_transposed_ld(b, big, x.re, small, big);
    }
    return err::ok;
}

// Multiplies the diagonal of U and negates the product once for each row interchange. A zero pivot
// (INFO > 0) is no error, since the zero simply enters the product.
int lapack_det(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    MatrixArg a;
    if (int e = read_square(ctx, &a, true)) return e;
    if (a.empty()) {
        drop_top(ctx, 1);
        return push_real(ctx, 1.0);
    }
    const int32_t n = a.rows;
    const bool z = a.complex();
    Workspace ws(ctx);
    double* f = ws.doubles(int64_t{z ? 2 : 1} * n * n);
    int* ipiv = ws.ints(n);
    if (int e = ws.error()) return e;
    to_lapack(a, f);
    if (lapack::getrf(z, n, n, f, n, ipiv) < 0) return err::badArg;
    double re = f[0];
    double im = z ? f[1] : 0.0;
    for (int32_t i = 1; i < n; ++i) {
        const int64_t at = i + int64_t{n} * i;
        if (z) {
            const double c = f[2 * at], d = f[2 * at + 1];
            const double r = re * c - im * d;
            im = re * d + im * c;
            re = r;
        } else {
            re = re * f[at];
        }
    }
    // ipiv[i] is the 1-based row swapped with row i + 1, so equality means no swap. Rows (0, 1)
    // and (1, 0) give ipiv {2, 2}: one swap, a diagonal of ones and a determinant of -1.
    bool flip = false;
    for (int32_t i = 0; i < n; ++i)
        if (ipiv[i] != i + 1) flip = !flip;
    if (flip) {
        re = -re;
        im = -im;
    }
    drop_top(ctx, 1);
    return z ? push_complex(ctx, re, im) : push_real(ctx, re);
}

// Estimates 1 / (norm(A) * norm(inv(A))) in the 1-norm from the LU factors, without forming the
// inverse.
int lapack_rcond(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    MatrixArg a;
    if (int e = read_square(ctx, &a, true)) return e;
    if (a.empty()) {
        drop_top(ctx, 1);
        return push_real(ctx, 1.0);
    }
    const int32_t n = a.rows;
    const bool z = a.complex();
    Workspace ws(ctx);
    double* f = ws.doubles(int64_t{z ? 2 : 1} * n * n);
    int* ipiv = ws.ints(n);
    // DGECON: WORK 4n doubles, IWORK n ints; ZGECON: WORK 2n complex, RWORK 2n doubles.
    double* work = ws.doubles(4 * int64_t{n});
    // For a real A this holds the n ints of IWORK, packed two to a double: n = 5 takes 3 doubles.
    double* extra = ws.doubles(z ? 2 * int64_t{n} : (int64_t{n} + 1) / 2);
    if (int e = ws.error()) return e;
    to_lapack(a, f);
    // The norm has to be taken before getrf overwrites f with the factors.
    const double anorm = lapack::lange(z, '1', n, n, f, n, work);
    if (lapack::getrf(z, n, n, f, n, ipiv) < 0) return err::badArg;
    double rcond = 0.0;
    const int info =
        z ? lapack::zgecon('1', n, f, n, anorm, &rcond, work, extra)
          : lapack::dgecon('1', n, f, n, anorm, &rcond, work, reinterpret_cast<int*>(extra));
    if (info < 0) return err::badArg;
    drop_top(ctx, 1);
    return push_real(ctx, rcond);
}

}  // namespace mervato

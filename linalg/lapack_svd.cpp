// svd, cond, rank, orth, null, qr and chol of the "!lapack" section, over DGESVD/ZGESVD,
// DGEQRF/ZGEQRF, DGEQPF/ZGEQPF, DORGQR/ZUNG2R and DPOTRF/ZPOTRF.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/numeric_constants.h"
#include "linalg/lapack_frame.h"
#include "linalg/layouts.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// The economy switch of svd and qr (an integer-valued scalar on top): economy when it is 0.
int read_economy(EngineContext* ctx, int nargin, bool* economy) {
    *economy = false;
    if (nargin < 2) return err::ok;
    uint8_t on = 0;
    if (int e = get_bool(ctx, 0, &on)) return e;
    *economy = on == 0;
    return err::ok;
}

// An empty argument: it stays as the last output (the deepest), with [] above it for each
// further output; the switch, when given, is dropped.
int empty_as_last_output(EngineContext* ctx, int nargin, int outputs) {
    if (int e = push_empties(ctx, outputs - 1)) return e;
    drop_below(ctx, outputs - 1, nargin - 1);
    return err::ok;
}

// The least WORK of the singular value drivers, in elements.
int64_t gesvd_minimum_work(bool complex, int32_t m, int32_t n) {
    const int64_t k = std::min(m, n), big = std::max(m, n);
    return complex ? std::max<int64_t>(1, 2 * k + big) : std::max<int64_t>({1, 3 * k + big, 5 * k});
}

// The singular value driver on the copy a (m by n, ld m) of either kind.
int gesvd(bool complex, char jobu, char jobvt, int32_t m, int32_t n, double* a, double* s,
          double* u, int ldu, double* vt, int ldvt, double* work, int lwork, double* rwork) {
    return complex ? lapack::zgesvd(jobu, jobvt, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork,
                                    rwork)
                   : lapack::dgesvd(jobu, jobvt, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork);
}

// The number of leading singular values above tol.
int32_t numerical_rank(const double* s, int32_t k, double tol) {
    int32_t r = 0;
    while (r < k && s[r] > tol)
        ++r;
    return r;
}

double default_tolerance(const double* s, int32_t m, int32_t n) {
    return std::max(m, n) * s[0] * kEps;
}

}  // namespace

int lapack_svd(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (int e = check_args(ctx, nargin, "C[i")) return e;
    bool economy = false;
    if (int e = read_economy(ctx, nargin, &economy)) return e;
    const int base = nargin - 1;
    MatrixArg a;
    if (int e = read_matrix(ctx, base, &a)) return e;
    const int outputs = std::clamp(nargout, 1, 3);
    if (a.empty()) return empty_as_last_output(ctx, nargin, outputs);
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    const int32_t uc = economy ? k : m, vc = economy ? k : n;
    const int32_t sr = economy ? k : m, sc = economy ? k : n;
    const char jobu = outputs == 1 ? 'N' : (economy ? 'S' : 'A');
    const char jobvt = outputs == 3 ? 'A' : 'N';
    // Placeholders, deepest first: V, S, U.
    MatrixArg v, sm, u;
    int pushed = 0, e = err::ok;
    if (outputs == 3 && (e = push_placeholder(ctx, n, vc, z, &v)) == err::ok) ++pushed;
    if (e == err::ok && outputs >= 2 && (e = push_placeholder(ctx, sr, sc, false, &sm)) == err::ok)
        ++pushed;
    if (e == err::ok && outputs >= 2 && (e = push_placeholder(ctx, m, uc, z, &u)) == err::ok)
        ++pushed;
    Workspace ws(ctx);
    double* f = ws.doubles(w * m * n);
    double* s = ws.doubles(k);
    double* uw = outputs >= 2 ? ws.doubles(w * m * uc) : s;
    double* vt = outputs == 3 ? ws.doubles(w * n * n) : s;
    double* rwork = z ? ws.doubles(5 * int64_t{k}) : nullptr;
    int lwork = 0;
    double* work = ws.rest(gesvd_minimum_work(z, m, n), z ? 2 : 1, &lwork);
    if (e == err::ok) e = ws.error();
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    to_lapack(a, f);
    const int info = gesvd(z, jobu, jobvt, m, n, f, s, uw, m, vt, n, work, lwork, rwork);
    if (int r = lapack_error(info, err::noConvergence)) {
        drop_top(ctx, pushed);
        return r;
    }
    if (outputs == 1) {
        drop_top(ctx, nargin);
        MatrixArg col;
        if (int r = push_placeholder(ctx, k, 1, false, &col)) return r;
        std::memcpy(col.re, s, sizeof(double) * k);
        return err::ok;
    }
    from_lapack(uw, m, u);
    make_diagonal_real(s, sm.re, sr, sc);
    if (outputs == 3) {
        // V is the first vc rows of V' conjugate-transposed.
        if (z) {
            copy_interleaved_to_split_conj_transposed_ld(vt, n, v.re, v.im, vc, n);
        } else {
            copy_colmajor_as_transposed_ld(vt, n, v.re, vc, n);
        }
    }
    drop_below(ctx, pushed, nargin);
    return err::ok;
}

int lapack_cond(EngineContext* ctx, int nargin, int /*nargout*/, void* user) {
    const bool rank = reinterpret_cast<intptr_t>(user) == 'r';
    if (int e = check_args(ctx, nargin, "C[r")) return e;
    double tol = -1.0;
    if (nargin == 2)
        if (int e = get_real_scalar(ctx, 0, &tol)) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, nargin - 1, &a)) return e;
    if (a.empty()) {
        drop_top(ctx, nargin);
        return push_real(ctx, rank ? 0.0 : HUGE_VAL);
    }
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    Workspace ws(ctx);
    double* f = ws.doubles(int64_t{z ? 2 : 1} * m * n);
    double* s = ws.doubles(k);
    double* rwork = z ? ws.doubles(5 * int64_t{k}) : nullptr;
    int lwork = 0;
    double* work = ws.rest(gesvd_minimum_work(z, m, n), z ? 2 : 1, &lwork);
    if (int e = ws.error()) return e;
    to_lapack(a, f);
    const int info = gesvd(z, 'N', 'N', m, n, f, s, s, 1, s, 1, work, lwork, rwork);
    if (int e = lapack_error(info, err::noConvergence)) return e;
    drop_top(ctx, nargin);
    if (!rank) return push_real(ctx, s[0] / s[k - 1]);
    // A negative or NaN tolerance (or none) gives the default.
    if (!(tol >= 0.0)) tol = default_tolerance(s, m, n);
    return push_real(ctx, numerical_rank(s, k, tol));
}

int lapack_orth(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, 1, "C")) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    if (a.empty()) return err::ok;
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    Workspace ws(ctx);
    double* f = ws.doubles(w * m * n);
    double* s = ws.doubles(k);
    double* uw = ws.doubles(w * m * k);
    double* rwork = z ? ws.doubles(5 * int64_t{k}) : nullptr;
    int lwork = 0;
    double* work = ws.rest(gesvd_minimum_work(z, m, n), z ? 2 : 1, &lwork);
    if (int e = ws.error()) return e;
    to_lapack(a, f);
    const int info = gesvd(z, 'S', 'N', m, n, f, s, uw, m, s, k, work, lwork, rwork);
    if (int e = lapack_error(info, err::noConvergence)) return e;
    const int32_t r = numerical_rank(s, k, default_tolerance(s, m, n));
    // The m-by-r result is no larger than the argument, whose place it takes.
    drop_top(ctx, 1);
    MatrixArg q;
    if (int e = push_placeholder(ctx, m, r, z, &q)) return e;
    if (r > 0) from_lapack(uw, m, q);
    return err::ok;
}

int lapack_null(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, 1, "C")) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    if (a.empty()) return err::ok;
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    Workspace ws(ctx);
    // The result (at most n by n) is pushed where the argument (m by n) lies; for a wide
    // argument the workspace starts that much further up so that writing the result never
    // reaches V' before it has been read.
    ws.doubles(w * n * std::max(0, n - m));
    double* f = ws.doubles(w * m * n);
    double* s = ws.doubles(k);
    double* vt = ws.doubles(w * n * n);
    double* rwork = z ? ws.doubles(5 * int64_t{k}) : nullptr;
    int lwork = 0;
    double* work = ws.rest(gesvd_minimum_work(z, m, n), z ? 2 : 1, &lwork);
    if (int e = ws.error()) return e;
    to_lapack(a, f);
    const int info = gesvd(z, 'N', 'A', m, n, f, s, s, m, vt, n, work, lwork, rwork);
    if (int e = lapack_error(info, err::noConvergence)) return e;
    const int32_t r = numerical_rank(s, k, default_tolerance(s, m, n));
    drop_top(ctx, 1);
    MatrixArg x;
    if (int e = push_placeholder(ctx, n, n - r, z, &x)) return e;
    if (n - r == 0) return err::ok;
    // Column j of the result is the conjugate of row r + j of V'.
    const double* from = vt + w * r;
    if (z) {
        copy_interleaved_to_split_conj_transposed_ld(from, n, x.re, x.im, n - r, n);
    } else {
        copy_colmajor_as_transposed_ld(from, n, x.re, n - r, n);
    }
    return err::ok;
}

int lapack_qr(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (int e = check_args(ctx, nargin, "C[i")) return e;
    bool economy = false;
    if (int e = read_economy(ctx, nargin, &economy)) return e;
    const int base = nargin - 1;
    MatrixArg a;
    if (int e = read_matrix(ctx, base, &a)) return e;
    const int outputs = std::clamp(nargout, 1, 3);
    if (a.empty()) return empty_as_last_output(ctx, nargin, outputs);
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    const int32_t rr = economy ? k : m, qc = economy ? k : m;
    // Placeholders, deepest first: E, R, Q (the arguments are dropped beneath them at the end).
    MatrixArg ep, rp, qp;
    int pushed = 0, e = err::ok;
    if (outputs == 3 &&
        (e = push_placeholder(ctx, economy ? 1 : n, n, false, &ep)) == err::ok)
        ++pushed;
    if (e == err::ok && outputs >= 2 && (e = push_placeholder(ctx, rr, n, z, &rp)) == err::ok)
        ++pushed;
    if (e == err::ok && outputs >= 2 && (e = push_placeholder(ctx, m, qc, z, &qp)) == err::ok)
        ++pushed;
    Workspace ws(ctx);
    const int32_t width = std::max(m, n);
    double* f = ws.doubles(w * m * width);
    double* tau = ws.doubles(w * k);
    int* jpvt = outputs == 3 ? ws.ints(n) : nullptr;
    double* rwork = outputs == 3 && z ? ws.doubles(2 * int64_t{n}) : nullptr;
    // DGEQPF needs 3n doubles, ZGEQPF n complex, DGEQRF n elements, DORGQR and ZUNG2R qc.
    const int64_t minimum = std::max<int64_t>({1, outputs == 3 && !z ? 3 * int64_t{n} : n, qc});
    int lwork = 0;
    double* work = ws.rest(minimum, z ? 2 : 1, &lwork);
    if (e == err::ok) e = ws.error();
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    to_lapack(a, f);
    int info = 0;
    if (outputs == 3) {
        std::fill(jpvt, jpvt + n, 0);
        info = z ? lapack::zgeqpf(m, n, f, m, jpvt, tau, work, rwork)
                 : lapack::dgeqpf(m, n, f, m, jpvt, tau, work);
    } else {
        info = lapack::geqrf(z, m, n, f, m, tau, work, lwork);
    }
    if (info < 0) {
        drop_top(ctx, pushed);
        return err::badArg;
    }
    if (outputs == 1) {
        from_lapack(f, m, a);
        drop_top(ctx, nargin - 1);
        return err::ok;
    }
    if (z) {
        copy_upper_triangle_complex_ld(f, m, rp.re, rp.im, rr, n);
    } else {
        copy_upper_triangle_ld(f, m, rp.re, rr, n);
    }
    info = z ? lapack::zung2r(m, qc, k, f, m, tau, work)
             : lapack::dorgqr(m, qc, k, f, m, tau, work, lwork);
    if (info < 0) {
        drop_top(ctx, pushed);
        return err::badArg;
    }
    from_lapack(f, m, qp);
    if (outputs == 3) {
        if (economy) {
            for (int32_t c = 0; c < n; ++c)
                ep.re[c] = jpvt[c];
        } else {
            std::fill(ep.re, ep.re + int64_t{n} * n, 0.0);
            for (int32_t c = 0; c < n; ++c)
                ep.re[int64_t{jpvt[c] - 1} * n + c] = 1.0;
        }
    }
    drop_below(ctx, pushed, nargin);
    return err::ok;
}

int lapack_chol(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, 1, "C")) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    if (a.rows != a.cols) return err::badSize;
    if (a.empty()) return err::ok;
    const int32_t n = a.rows;
    const bool z = a.complex();
    Workspace ws(ctx);
    double* f = ws.doubles(int64_t{z ? 2 : 1} * n * n);
    if (int e = ws.error()) return e;
    to_lapack(a, f);
    // Only the upper triangle is read; a leading minor that is not positive definite is a bad
    // argument like an illegal one.
    if (lapack::potrf(z, 'U', n, f, n) != 0) return err::badArg;
    if (z) {
        copy_upper_triangle_complex(f, a.re, a.im, n, n);
    } else {
        copy_upper_triangle(f, a.re, n, n);
    }
    return err::ok;
}

}  // namespace mervato

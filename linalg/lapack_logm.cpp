// logm and sqrtm of the "!lapack" section: the Schur-Parlett method over ZGEES and two ZGEMM
// products, with libf2c's complex logarithm, square root and division on the diagonal and in
// the recurrence.
#include <algorithm>
#include <cmath>

#include "engine/numeric_constants.h"
#include "linalg/lapack_frame.h"
#include "linalg/layouts.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

using lapack::F2cComplex;

F2cComplex* at(double* m, int32_t n, int32_t i, int32_t j) {
    return reinterpret_cast<F2cComplex*>(m + 2 * (i + int64_t{n} * j));
}

// F (zeroed) gets f(T(i,i)) on its diagonal and then the upper triangle of f(T) superdiagonal by
// superdiagonal. The square root takes its own recurrence F(i,j) F(j,j) + F(i,i) F(i,j) = T(i,j) -
// sum, which needs no separation of the eigenvalues; logm keeps the Parlett recurrence, where a
// repeated eigenvalue leaves the undivided sum. Returns sep2.
double schur_parlett(double* t, double* f, int32_t n, bool sqrt_function) {
    const lapack::Routines& f2c = lapack::routines();
    std::fill(f, f + 2 * int64_t{n} * n, 0.0);
    for (int32_t i = 0; i < n; ++i)
        (sqrt_function ? f2c.z_sqrt : f2c.z_log)(at(f, n, i, i), at(t, n, i, i));
    double sep2 = at(t, n, 0, 0)->r * at(t, n, 0, 0)->r + at(t, n, 0, 0)->i * at(t, n, 0, 0)->i;
    for (int32_t d = 1; d < n; ++d)
        for (int32_t i = 0; i + d < n; ++i) {
            const int32_t j = i + d;
            const F2cComplex tij = *at(t, n, i, j), fii = *at(f, n, i, i), fjj = *at(f, n, j, j);
            const F2cComplex tii = *at(t, n, i, i), tjj = *at(t, n, j, j);
            double sr = 0.0, si = 0.0;
            for (int32_t k = i + 1; k < j; ++k) {
                const F2cComplex a = *at(t, n, i, k), b = *at(f, n, k, j);
                const F2cComplex c = *at(f, n, i, k), e = *at(t, n, k, j);
                if (sqrt_function) {
                    sr += c.r * b.r - c.i * b.i;
                    si += c.r * b.i + c.i * b.r;
                } else {
                    sr += (a.r * b.r - a.i * b.i) - (c.r * e.r - c.i * e.i);
                    si += (a.r * b.i + a.i * b.r) - (c.r * e.i + c.i * e.r);
                }
            }
            F2cComplex num, den;
            if (sqrt_function) {
                num = {tij.r - sr, tij.i - si};
                den = {fii.r + fjj.r, fii.i + fjj.i};
            } else {
                const double dr = fjj.r - fii.r, di = fjj.i - fii.i;
                num = {tij.r * dr - tij.i * di + sr, tij.r * di + tij.i * dr + si};
                den = {tjj.r - tii.r, tjj.i - tii.i};
            }
            // z_div stops the process on a zero divisor: divide only by a non-zero one.
            F2cComplex* out = at(f, n, i, j);
            if (den.r != 0.0 || den.i != 0.0) {
                f2c.z_div(out, &num, &den);
            } else {
                *out = sqrt_function ? F2cComplex{0.0, 0.0} : num;
            }
            const double delta_r = tjj.r - tii.r, delta_i = tjj.i - tii.i;
            sep2 = std::min(sep2, delta_r * delta_r + delta_i * delta_i);
        }
    return sep2;
}

// The estimate from P = Z F (held in p): the largest strictly-upper column sum of |P(i,j)|,
// scaled by eps / sqrt(sep2) and kept within [eps, 1].
double error_estimate(const double* p, int32_t n, double sep2) {
    double c = 0.0;
    for (int32_t j = 1; j < n; ++j) {
        double s = 0.0;
        for (int32_t i = 0; i < j; ++i) {
            const double* x = p + 2 * (i + int64_t{n} * j);
            s += std::hypot(x[0], x[1]);
        }
        c = std::max(c, s);
    }
    double e = (kEps / std::sqrt(sep2)) * c;
    if (std::isnan(e) || e < kEps) e = kEps;
    if (e > 1.0) e = 1.0;
    return e;
}

// True when X (interleaved, n by n) is to be returned real: its imaginary part is below
// 10 n eps of its real part in the largest column sums, or exactly zero.
bool negligible_imaginary(const double* x, int32_t n) {
    double nre = 0.0, nim = 0.0;
    bool all_zero = true;
    for (int32_t j = 0; j < n; ++j) {
        double sr = 0.0, si = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const double* v = x + 2 * (i + int64_t{n} * j);
            sr += std::fabs(v[0]);
            si += std::fabs(v[1]);
            if (v[1] != 0.0) all_zero = false;
        }
        nre = std::max(nre, sr);
        nim = std::max(nim, si);
    }
    return all_zero || 10.0 * n * kEps * nre > nim;
}

}  // namespace

int lapack_logm(EngineContext* ctx, int nargin, int nargout, void* user) {
    const bool sqrt_function = reinterpret_cast<intptr_t>(user) == 's';
    if (int e = check_args(ctx, nargin, "C")) return e;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    if (a.rows != a.cols) return err::badSize;
    const int outputs = std::clamp(nargout, 1, 2);
    if (a.empty()) return push_empties(ctx, outputs - 1);
    const int32_t n = a.rows;
    // A complex result has to fit where the argument lies.
    const bool grown = !a.complex();
    void* plane = nullptr;
    if (grown)
        if (int e = make_complex(ctx, &plane)) return e;
    int pushed = 0;
    int e = err::ok;
    if (outputs == 2 && (e = push_real(ctx, 0.0)) == err::ok) pushed = 1;
    Workspace ws(ctx);
    const int64_t nn = int64_t{n} * n;
    double* t = ws.complexes(nn);
    double* w = ws.complexes(n);
    double* zs = ws.complexes(nn);
    double* f = ws.complexes(nn);
    double* rwork = ws.doubles(n);
    int lwork = 0;
    double* work = ws.rest(std::max(1, 2 * n), 2, &lwork);
    if (e == err::ok) e = ws.error();
    if (e == err::ok) e = read_matrix(ctx, pushed, &a);
    if (e == err::ok) {
        copy_split_to_interleaved_colmajor(a.re, a.im, t, n, n);
        int sdim = 0, bwork = 0;
        const int info = lapack::zgees('V', 'N', n, t, n, &sdim, w, zs, n, work, lwork, rwork,
                                       &bwork);
        e = lapack_error(info, err::noConvergence);
    }
    // The Schur form is the long call; a break request during it ends the run here.
    if (e == err::ok && poll_abort(ctx)) e = err::halted;
    if (e != err::ok) {
        drop_top(ctx, pushed);
        if (grown) discard_imag(ctx);
        return e;
    }
    const double sep2 = schur_parlett(t, f, n, sqrt_function);
    const double one[2] = {1.0, 0.0}, zero[2] = {0.0, 0.0};
    lapack::zgemm('N', 'N', n, n, n, one, zs, n, f, n, zero, t, n);
    const double estimate = outputs == 2 ? error_estimate(t, n, sep2) : 0.0;
    lapack::zgemm('N', 'C', n, n, n, one, t, n, zs, n, zero, f, n);
    drop_top(ctx, 1 + pushed);
    if (outputs == 2)
        if (int r = push_real(ctx, estimate)) return r;
    const bool real = negligible_imaginary(f, n);
    MatrixArg x;
    if (int r = push_placeholder(ctx, n, n, !real, &x)) return r;
    copy_interleaved_colmajor_to_split(f, x.re, x.im, n, n);
    return err::ok;
}

}  // namespace mervato

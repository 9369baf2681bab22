// sqrtm, logm and funm of the "!VRK" section: f(A) = Q f(T) Q^H through the complex Schur form
// A = Q T Q^H, with f applied to the eigenvalues on the diagonal and the rest of the upper
// triangle of f(T) from a recurrence. funm calls its VRK function once per eigenvalue and is
// entered again with the result each time.
#include <algorithm>
#include <cmath>

#include "compiler/name_resolution.h"
#include "engine/numeric_constants.h"
#include "engine/reference_access.h"
#include "engine/typed_arrays.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// |re + i im| as max * sqrt(1 + (min/max)^2), 0 for 0.
double modulus(double re, double im) {
    const double a = std::fabs(re), b = std::fabs(im);
    const double big = std::max(a, b), small = std::min(a, b);
    if (big == 0.0) return 0.0;
    const double r = small / big;
    return big * std::sqrt(1.0 + r * r);
}

// num / den by Smith's division (den non-zero).
void smith_divide(double nr, double ni, double dr, double di, double* qr, double* qi) {
    if (std::fabs(dr) > std::fabs(di)) {
        const double r = di / dr, den = dr + r * di;
        *qr = (nr + r * ni) / den;
        *qi = (ni - r * nr) / den;
    } else {
        const double r = dr / di, den = r * dr + di;
        *qr = (r * nr + ni) / den;
        *qi = (r * ni - nr) / den;
    }
}

// The upper triangle of f(T) above the diagonal, superdiagonal by superdiagonal. The Parlett
// recurrence divides by T(k,k) - T(j,j) and leaves the entry 0 where that is 0; the square root
// has its own, F(j,k) = (T(j,k) - sum F(j,m) F(m,k)) / (F(j,j) + F(k,k)), which needs no
// separation of the eigenvalues (0 where the divisor is 0). Returns sep, the smallest of
// |T(0,0)|^2 and the squared eigenvalue differences.
double fill_upper_triangle(const double* tr, const double* ti, int n, double* fr, double* fi,
                           bool square_root) {
    const auto at = [n](int i, int j) { return static_cast<int64_t>(i) * n + j; };
    double sep = tr[0] * tr[0] + ti[0] * ti[0];
    for (int d = 1; d < n; ++d)
        for (int j = 0; j + d < n; ++j) {
            const int k = j + d;
            double nr = 0.0, ni = 0.0, dr = 0.0, di = 0.0;
            const double delta_r = tr[at(k, k)] - tr[at(j, j)];
            const double delta_i = ti[at(k, k)] - ti[at(j, j)];
            if (square_root) {
                nr = tr[at(j, k)];
                ni = ti[at(j, k)];
                for (int m = j + 1; m < k; ++m) {
                    nr -= fr[at(j, m)] * fr[at(m, k)] - fi[at(j, m)] * fi[at(m, k)];
                    ni -= fr[at(j, m)] * fi[at(m, k)] + fi[at(j, m)] * fr[at(m, k)];
                }
                dr = fr[at(j, j)] + fr[at(k, k)];
                di = fi[at(j, j)] + fi[at(k, k)];
            } else {
                const double er = fr[at(k, k)] - fr[at(j, j)], ei = fi[at(k, k)] - fi[at(j, j)];
                nr = er * tr[at(j, k)] - ei * ti[at(j, k)];
                ni = er * ti[at(j, k)] + ei * tr[at(j, k)];
                for (int m = j + 1; m < k; ++m) {
                    nr += tr[at(j, m)] * fr[at(m, k)] - ti[at(j, m)] * fi[at(m, k)];
                    ni += tr[at(j, m)] * fi[at(m, k)] + ti[at(j, m)] * fr[at(m, k)];
                    nr -= fr[at(j, m)] * tr[at(m, k)] - fi[at(j, m)] * ti[at(m, k)];
                    ni -= fr[at(j, m)] * ti[at(m, k)] + fi[at(j, m)] * tr[at(m, k)];
                }
                dr = delta_r;
                di = delta_i;
            }
            if (dr != 0.0 || di != 0.0) smith_divide(nr, ni, dr, di, &fr[at(j, k)], &fi[at(j, k)]);
            sep = std::min(sep, delta_r * delta_r + delta_i * delta_i);
        }
    return sep;
}

// The largest column sum of the moduli of an n-by-n matrix (of the upper triangle only when
// asked), or of |im| alone when re is null.
double column_norm(const double* re, const double* im, int n, bool upper) {
    double best = 0.0;
    for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (int j = 0; j < (upper ? k + 1 : n); ++j) {
            const int64_t p = static_cast<int64_t>(j) * n + k;
            s += re ? modulus(re[p], im[p]) : std::fabs(im[p]);
        }
        best = std::max(best, s);
    }
    return best;
}

// The estimate, the back-transformation F = Q F Q^H (T holding Q F in between) and the flag.
void finish_matrix_function(double* tr, double* ti, const double* qr, const double* qi, int n,
                            double* fr, double* fi, double sep, uint8_t* complex_flag,
                            double* estimate) {
    if (estimate) {
        const double nt = column_norm(tr, ti, n, true);
        const double s = std::sqrt(sep);
        double e = nt * (s > kEps ? kEps / s : 1.0);
        if (e > 1.0) e = 1.0;
        if (e < kEps) e = kEps;
        *estimate = e;
    }
    const auto at = [n](int i, int j) { return static_cast<int64_t>(i) * n + j; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sr = 0.0, si = 0.0;
            for (int m = 0; m < n; ++m) {
                sr += qr[at(i, m)] * fr[at(m, j)] - qi[at(i, m)] * fi[at(m, j)];
                si += qr[at(i, m)] * fi[at(m, j)] + qi[at(i, m)] * fr[at(m, j)];
            }
            tr[at(i, j)] = sr;
            ti[at(i, j)] = si;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sr = 0.0, si = 0.0;
            for (int m = 0; m < n; ++m) {  // P(i,m) conj(Q(j,m))
                sr += tr[at(i, m)] * qr[at(j, m)] + ti[at(i, m)] * qi[at(j, m)];
                si += ti[at(i, m)] * qr[at(j, m)] - tr[at(i, m)] * qi[at(j, m)];
            }
            fr[at(i, j)] = sr;
            fi[at(i, j)] = si;
        }
    if (complex_flag) {
        const double nf = column_norm(fr, fi, n, false);
        const double ni = column_norm(nullptr, fi, n, false);
        *complex_flag = nf * 10.0 * kEps < ni ? 1 : 0;
    }
}

bool run_matrix_function(double* tr, double* ti, const double* qr, const double* qi, int n,
                         double* fr, double* fi, uint8_t* complex_flag, double* estimate,
                         bool square_root) {
    if (n == 0) {
        if (complex_flag) *complex_flag = 0;
        if (estimate) *estimate = 0.0;
        return true;
    }
    const double sep = fill_upper_triangle(tr, ti, n, fr, fi, square_root);
    finish_matrix_function(tr, ti, qr, qi, n, fr, fi, sep, complex_flag, estimate);
    return true;
}

}  // namespace

bool triangular_matrix_function(double* T_re, double* T_im, const double* Q_re,
                                const double* Q_im, int n, double* F_re, double* F_im,
                                uint8_t* complex_flag, double* estimate) {
    return run_matrix_function(T_re, T_im, Q_re, Q_im, n, F_re, F_im, complex_flag, estimate,
                               false);
}

bool triangular_matrix_sqrt(double* T_re, double* T_im, const double* Q_re, const double* Q_im,
                            int n, double* F_re, double* F_im, uint8_t* complex_flag,
                            double* estimate) {
    return run_matrix_function(T_re, T_im, Q_re, Q_im, n, F_re, F_im, complex_flag, estimate,
                               true);
}

namespace {

// Stack while the handler works, from the bottom: A (becoming T), for funm the function value,
// Q, F, and between funm's calls the 1-based index k.
struct Planes {
    double* re = nullptr;
    double* im = nullptr;
};

Planes planes_at(EngineContext* ctx, int depth) {
    Planes p;
    int32_t rows = 0, cols = 0;
    get_matrix(ctx, depth, &rows, &cols, &p.re, &p.im);
    return p;
}

// Gives the value at the depth a zero imaginary plane by rotating it to the top and back.
int make_complex_at_depth(EngineContext* ctx, int depth) {
    if (depth > 0) roll_values(ctx, depth + 1, 1);
    void* plane = nullptr;
    const int e = make_complex(ctx, &plane);
    if (depth > 0) roll_values(ctx, depth + 1, depth);
    return e;
}

// Pushes k and the k-th diagonal entry of T (real when its imaginary part is 0) and calls the
// function value lying beneath F, Q's neighbour.
int call_for_eigenvalue(EngineContext* ctx, int32_t k, int32_t n) {
    const Planes t = planes_at(ctx, 3);
    const int64_t p = static_cast<int64_t>(k - 1) * n + (k - 1);
    const double re = t.re[p], im = t.im[p];
    if (int e = push_real(ctx, k)) return e;
    if (int e = push_complex(ctx, re, im)) return e;
    return call_function_value(ctx, 4, 1, 1, true);
}

// Steps 7 and 8: the recurrence and the results. Stack: A (T), [function], Q, F.
int finish(EngineContext* ctx, int32_t n, int nargout, bool funm, bool square_root) {
    const Planes f = planes_at(ctx, 0), q = planes_at(ctx, 1), t = planes_at(ctx, funm ? 3 : 2);
    uint8_t flag = 0;
    double estimate = 0.0;
    const bool two = nargout >= 2;
    run_matrix_function(t.re, t.im, q.re, q.im, n, f.re, f.im, &flag, two ? &estimate : nullptr,
                        square_root);
    if (flag == 0) discard_imag(ctx);
    drop_below(ctx, 1, funm ? 3 : 2);
    if (!two) return err::ok;
    if (int e = push_real(ctx, estimate)) return e;
    roll_values(ctx, 2, 1);
    return err::ok;
}

int start(EngineContext* ctx, int nargin, int nargout, char kind) {
    const bool funm = kind == 'f';
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    const int a_depth = nargin - 1;
    int32_t n = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int e = get_matrix(ctx, a_depth, &n, &cols, &re, &im)) return e;
    if (n != cols) return err::nonSquareSize;
    if (funm && !is_string(ctx, 0) && !is_function_value(*value_descriptor(ctx, 0)))
        return err::wrongType;
    if (n == 0) {
        if (funm) drop_below(ctx, 0, 1);
        if (nargout < 2) return err::ok;
        if (int e = push_real(ctx, 0.0)) return e;
        roll_values(ctx, 2, 1);
        return err::ok;
    }
    if (im == nullptr)
        if (int e = make_complex_at_depth(ctx, a_depth)) return e;
    double *qr = nullptr, *qi = nullptr;
    if (int e = push_matrix(ctx, n, n, &qr, &qi)) return e;
    void* scratch = nullptr;
    if (int e = reserve_scratch(ctx, 2 * n, &scratch)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    const Planes a = planes_at(ctx, a_depth + 1);
    if (!schur_complex(a.re, a.im, n, qr, qi, static_cast<double*>(scratch))) {
        drop_below(ctx, 0, 1);
        return err::noConvergence;
    }
    if (int e = push_zeros(ctx, n, n, true)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    if (funm) return call_for_eigenvalue(ctx, 1, n);
    const Planes t = planes_at(ctx, 2), f = planes_at(ctx, 0);
    for (int32_t i = 0; i < n; ++i) {
        const int64_t p = static_cast<int64_t>(i) * n + i;
        const double x = t.re[p], y = t.im[p];
        if (kind == 's') {
            // The principal square root.
            const double m = modulus(x, y);
            if (m == 0.0) continue;
            if (x > 0.0) {
                f.re[p] = std::sqrt((m + x) / 2);
                f.im[p] = y / (2 * f.re[p]);
            } else {
                f.im[p] = std::sqrt((m - x) / 2);
                if (y < 0.0) f.im[p] = -f.im[p];
                f.re[p] = y / (2 * f.im[p]);
            }
        } else {
            f.re[p] = std::log(x * x + y * y) / 2;
            f.im[p] = std::atan2(y, x);
        }
    }
    return finish(ctx, n, nargout, false, kind == 's');
}

// funm entered again with the function's results on top: [A, function, Q, F, k, results].
int resume(EngineContext* ctx, int results, int nargout) {
    if (results != 1) return err::nonVector;
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &re, &im)) return e;
    if (rows != 1 || cols != 1) return err::nonVector;
    const double vr = re[0], vi = im ? im[0] : 0.0;
    drop_below(ctx, 0, 1);
    double kd = 0.0;
    if (int e = pop_real_scalar(ctx, &kd)) return e;
    const auto k = static_cast<int32_t>(kd);
    int32_t n = 0;
    get_matrix(ctx, 0, &n, &cols, &re, &im);
    const int64_t p = static_cast<int64_t>(k - 1) * n + (k - 1);
    re[p] = vr;
    im[p] = vi;
    if (k < n) return call_for_eigenvalue(ctx, k + 1, n);
    return finish(ctx, n, nargout, true, false);
}

}  // namespace

int matrix_function_builtin(EngineContext* ctx, int nargin, int nargout, void* user) {
    const auto kind = static_cast<char>(reinterpret_cast<intptr_t>(user));
    if (nargin < 0) return resume(ctx, -1 - nargin, nargout);
    return start(ctx, nargin, nargout, kind);
}

}  // namespace mervato

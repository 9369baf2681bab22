// Polynomial built-ins: evaluation by Horner's rule, derivatives of a polynomial, a product or a
// quotient, integration with a constant, roots through the companion-matrix kernels and the
// polynomial of given roots or of a square matrix. Coefficients come highest power first.
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/numeric_constants.h"
#include "linalg/linalg.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

/// The double matrix at the depth as one vector of coefficients: its length, or 22 nonVector
/// for a matrix of more than one row and column. Other values give 46.
int read_vector(EngineContext* ctx, int depth, int32_t* n, double** re, double** im) {
    int32_t rows = 0, cols = 0;
    const int e = get_matrix(ctx, depth, &rows, &cols, re, im);
    if (e != 0) return e == err::wrongType ? err::wrongType46 : e;
    if (rows > 1 && cols > 1) return err::nonVector;
    *n = rows == 0 || cols == 0 ? 0 : rows * cols;
    return err::ok;
}

/// Pushes the derivative of the polynomial of degree n, (n - i) p[i] for i < n: a 1 x n row,
/// complex when pi is given, empty for a constant or empty p.
int push_derivative(EngineContext* ctx, const double* p, const double* pi, int32_t n) {
    double *d = nullptr, *di = nullptr;
    if (int e = push_matrix(ctx, 1, n, &d, pi ? &di : nullptr)) return e;
    for (int32_t i = 0; i < n; ++i) {
        d[i] = (n - i) * p[i];
        if (pi) di[i] = (n - i) * pi[i];
    }
    return err::ok;
}

/// polyder(a, b) with two results: the numerator a' b - a b' on top, the denominator b b under
/// it. b is overwritten by -b'.
int quotient_derivative(EngineContext* ctx, double* a, double* ai, int32_t na, double* b,
                        double* bi, int32_t nb) {
    const bool z = ai || bi;
    double *den = nullptr, *deni = nullptr;
    if (int e = push_zero_poly(ctx, 2 * nb, &den, z ? &deni : nullptr)) return e;
    poly_mul(b, bi, nb, b, bi, nb, den, deni);
    double *da = nullptr, *dai = nullptr;
    if (int e = push_matrix(ctx, 1, na, &da, z ? &dai : nullptr)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    for (int32_t i = 0; i < na; ++i) {
        da[i] = (na - i) * a[i];
        if (z) dai[i] = ai ? (na - i) * ai[i] : 0.0;
    }
    double *num = nullptr, *numi = nullptr;
    if (int e = push_zero_poly(ctx, na + nb - 1, &num, z ? &numi : nullptr)) {
        drop_below(ctx, 0, 2);
        return e;
    }
    poly_mul(da, ai ? dai : nullptr, na - 1, b, bi, nb, num, numi);
    for (int32_t i = 0; i < nb; ++i) {
        b[i] *= i - nb;
        if (bi) bi[i] *= i - nb;
    }
    poly_mul(a, ai, na, b, bi, nb - 1, num, numi);
    drop_below(ctx, 1, 1);
    drop_below(ctx, 2, 2);
    return err::ok;
}

/// Scratch doubles roots needs for polynomials of s coefficients: the roots' two planes, a copy
/// of the coefficients and the kernel's work area.
int64_t roots_scratch(int32_t s, bool complex) {
    const int64_t n = s - 1;
    return 4 * int64_t{s} + (complex ? 2 * n * n + 2 * n : n * n + n);
}

/// The s - 1 roots of one polynomial into column j of the result (stride c). Leading zero
/// coefficients stand for roots at infinity, which fill the last places; a polynomial without
/// a nonzero coefficient has NaN roots. Returns the kernel's outcome.
uint8_t column_roots(const double* p, const double* pi, int32_t s, int64_t step, double* out,
                     double* outi, int32_t c, double* scratch) {
    int32_t lead = 0;
    while (lead < s && p[lead * step] == 0.0 && (!pi || pi[lead * step] == 0.0))
        ++lead;
    const int32_t degree = s - 1 - lead;
    double* re = scratch;
    double* im = re + s;
    double* copy = im + s;
    double* copyi = copy + s;
    double* work = copyi + s;
    uint8_t outcome = kRootsReal;
    if (lead == s) {
        for (int32_t i = 0; i + 1 < s; ++i) {
            re[i] = kNaN;
            im[i] = 0.0;
        }
    } else {
        for (int32_t i = 0; i <= degree; ++i) {
            copy[i] = p[(lead + i) * step];
            copyi[i] = pi ? pi[(lead + i) * step] : 0.0;
        }
        if (degree > 0)
            outcome = pi ? poly_roots_complex(copy, copyi, degree, re, im, work)
                         : poly_roots_real(copy, degree, re, im, work);
        // A NaN or infinite coefficient leaves the iteration without a root to settle on.
        for (int32_t i = 0; i < degree; ++i)
            if (std::isnan(re[i]) || std::isnan(im[i])) outcome = kRootsNotConverged;
        for (int32_t i = degree; i + 1 < s; ++i) {
            re[i] = kInf;
            im[i] = 0.0;
        }
    }
    for (int32_t i = 0; i + 1 < s; ++i) {
        out[int64_t{i} * c] = re[i];
        outi[int64_t{i} * c] = im[i];
    }
    return outcome;
}

}  // namespace

int push_zero_poly(EngineContext* ctx, int32_t n, double** re, double** im) {
    if (int e = push_matrix(ctx, 1, n + 1, re, im)) return e;
    for (int32_t i = 0; i <= n; ++i) {
        (*re)[i] = 0.0;
        if (im) (*im)[i] = 0.0;
    }
    return err::ok;
}

void poly_mul(const double* a, const double* ai, int32_t na, const double* b, const double* bi,
              int32_t nb, double* c, double* ci) {
    for (int32_t i = 0; i <= na; ++i)
        for (int32_t j = 0; j <= nb; ++j) {
            c[i + j] += a[i] * b[j];
            if (ai) ci[i + j] += ai[i] * b[j];
            if (bi) ci[i + j] += a[i] * bi[j];
            if (ai && bi) c[i + j] -= ai[i] * bi[j];
        }
}

int polyval_builtin(EngineContext* ctx, int, int, void*) {
    int32_t n = 0;
    double *p = nullptr, *pi = nullptr;
    if (int e = read_vector(ctx, 1, &n, &p, &pi)) return e;
    int32_t numel = 0;
    int32_t dims[kMaxListDims];
    double *x = nullptr, *xi = nullptr;
    if (get_double_array(ctx, 0, nullptr, dims, &numel, &x, &xi) != 0) return err::wrongType46;
    if (pi && !xi) {
        if (int e = make_complex(ctx, reinterpret_cast<void**>(&xi))) return e;
        if (int e = get_double_array(ctx, 0, nullptr, dims, &numel, &x, &xi)) return e;
    }
    if (!xi) {
        // Four points at a time, so that their multiply-add chains overlap.
        int32_t k = 0;
        for (; k + 4 <= numel; k += 4) {
            double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;
            const double x0 = x[k], x1 = x[k + 1], x2 = x[k + 2], x3 = x[k + 3];
            for (int32_t j = 0; j < n; ++j) {
                r0 = r0 * x0 + p[j];
                r1 = r1 * x1 + p[j];
                r2 = r2 * x2 + p[j];
                r3 = r3 * x3 + p[j];
            }
            x[k] = r0;
            x[k + 1] = r1;
            x[k + 2] = r2;
            x[k + 3] = r3;
        }
        for (; k < numel; ++k) {
            double r = 0.0;
            for (int32_t j = 0; j < n; ++j)
                r = r * x[k] + p[j];
            x[k] = r;
        }
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    for (int32_t k = 0; k < numel; ++k) {
        double r = 0.0;
        double q = 0.0;
        const double xr = x[k], xm = xi[k];
        for (int32_t j = 0; j < n; ++j) {
            const double next = r * xr - q * xm + p[j];
            q = q * xr + r * xm + (pi ? pi[j] : 0.0);
            r = next;
        }
        x[k] = r;
        xi[k] = q;
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int polyder_builtin(EngineContext* ctx, int nargin, int nargout, void*) {
    if (int e = check_args(ctx, nargin, "C[C")) return e;
    if (nargout >= 2 && nargin < 2) return err::tooFewArgin;
    int32_t la = 0, lb = 0;
    double *a = nullptr, *ai = nullptr, *b = nullptr, *bi = nullptr;
    if (int e = read_vector(ctx, nargin - 1, &la, &a, &ai)) return e;
    if (nargin == 2)
        if (int e = read_vector(ctx, 0, &lb, &b, &bi)) return e;
    const int32_t na = la - 1, nb = lb - 1;
    if (nargout >= 2) return quotient_derivative(ctx, a, ai, na, b, bi, nb);
    if (nargin == 1) {
        if (int e = push_derivative(ctx, a, ai, na)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    const bool z = ai || bi;
    double *c = nullptr, *ci = nullptr;
    if (int e = push_zero_poly(ctx, na + nb, &c, z ? &ci : nullptr)) return e;
    poly_mul(a, ai, na, b, bi, nb, c, ci);
    if (int e = push_derivative(ctx, c, ci, na + nb)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    drop_below(ctx, 1, 3);
    return err::ok;
}

int polyint_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, "C[c")) return e;
    int32_t n = 0;
    if (int e = read_vector(ctx, nargin - 1, &n, nullptr, nullptr)) return e;
    double kr = 0.0, ki = 0.0;
    if (nargin == 2) pop_complex_scalar(ctx, &kr, &ki);
    int32_t rows = 0, cols = 0;
    double *p = nullptr, *pi = nullptr;
    pop_matrix(ctx, &rows, &cols, &p, &pi);
    if (n == 0) return push_empty(ctx);
    // The row takes the popped vector's place: every coefficient is read before the slot
    // holding it is written, the imaginary plane (which begins inside the old one) first.
    const bool z = pi || ki != 0.0;
    double *r = nullptr, *ri = nullptr;
    if (int e = push_matrix(ctx, 1, n + 1, &r, z ? &ri : nullptr)) return e;
    if (z) {
        ri[n] = ki;
        for (int32_t i = n - 1; i >= 0; --i)
            ri[i] = pi ? pi[i] / (n - i) : 0.0;
    }
    r[n] = kr;
    for (int32_t i = n - 1; i >= 0; --i)
        r[i] = p[i] / (n - i);
    return err::ok;
}

int roots_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, "C[r")) return e;
    int32_t mode = 0;
    if (nargin == 2) {
        if (int e = get_int_scalar(ctx, 0, false, &mode)) return e;
        if (mode != 1 && mode != 2) return err::badArg;
    }
    int32_t rows = 0, cols = 0;
    double *p = nullptr, *pi = nullptr;
    get_matrix(ctx, nargin - 1, &rows, &cols, &p, &pi);
    // Polynomials are read in place with strides: the columns of p in modes 0 and 1 (a row p in
    // mode 0 being one polynomial), its rows in mode 2.
    const bool by_rows = mode == 2 || (mode == 0 && rows == 1);
    const int32_t s = by_rows ? cols : rows;
    const int32_t c = by_rows ? rows : cols;
    const int64_t step = by_rows ? 1 : cols;
    const int64_t next = by_rows ? cols : 1;
    if (s < 2 || c == 0) {
        if (int e = push_empty(ctx)) return e;
        drop_below(ctx, 1, nargin);
        return err::ok;
    }
    const int64_t scratch_units = roots_scratch(s, pi != nullptr);
    if (scratch_units > std::numeric_limits<int32_t>::max()) return err::dataOverflow;
    double *out = nullptr, *outi = nullptr;
    if (int e = push_matrix(ctx, s - 1, c, &out, &outi)) return e;
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, static_cast<int32_t>(scratch_units), &room)) {
        drop_below(ctx, 0, 1);
        return e;
    }
    bool any_complex = false;
    for (int32_t j = 0; j < c; ++j) {
        const uint8_t outcome = column_roots(p + j * next, pi ? pi + j * next : nullptr, s, step,
                                             out + j, outi + j, c, static_cast<double*>(room));
        if (outcome == kRootsNotConverged) {
            drop_below(ctx, 0, 1);
            return err::noConvergence;
        }
        any_complex = any_complex || outcome == kRootsComplex;
    }
    if (!pi && !any_complex) discard_imag(ctx);
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int poly_builtin(EngineContext* ctx, int, int, void*) {
    int32_t rows = 0, cols = 0;
    double *x = nullptr, *xi = nullptr;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &x, &xi))
        return e == err::wrongType ? err::wrongType46 : e;
    if (rows == 0 || cols == 0) {
        if (int e = push_real(ctx, 1.0)) return e;
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    double *c = nullptr, *ci = nullptr;
    if (rows > 1 && rows == cols) {
        const int32_t n = rows;
        if (int e = push_matrix(ctx, 1, n + 1, &c, xi ? &ci : nullptr)) return e;
        const int64_t units = xi ? (n + 1) / 2 : 4 * int64_t{n} + 1;
        void* work = nullptr;
        if (int e = reserve_scratch(ctx, static_cast<int32_t>(units), &work)) {
            drop_below(ctx, 0, 1);
            return e;
        }
        if (xi) {
            charpoly_complex_matrix(x, xi, n, c, ci, static_cast<int*>(work));
        } else {
            charpoly_matrix(x, n, c, static_cast<double*>(work));
        }
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    if (rows > 1 && cols > 1) return err::nonVector;
    const int32_t n = rows * cols;
    if (int e = push_matrix(ctx, 1, n + 1, &c, xi ? &ci : nullptr)) return e;
    if (!xi) {
        poly_from_real_roots(x, n, c);
    } else if (poly_from_complex_roots(x, xi, n, c, ci)) {
        discard_imag(ctx);
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

}  // namespace mervato

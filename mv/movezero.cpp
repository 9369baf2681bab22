// movezero: the factor of the old root is divided out and the factor of the new one multiplied
// in, both in place on the polynomial's coefficients on the stack.
#include "mv/movezero.h"

#include <cmath>

#include "engine/typed_arrays.h"
#include "engine/value_stack.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

constexpr double kFar = 1e19;       // start of both nearest-root searches
constexpr double kNoRoot = 1e18;    // a distance at least this large found no root
constexpr double kImagRatio = 1e-6;  // a complex pol is taken as real below these
constexpr double kImagPerCoefficient = 0.001;

// Pops a 1 x 1 double value; 107 for any other size.
int pop_scalar(EngineContext* lang, double* re, double* im) {
    int32_t rows = 0;
    int32_t cols = 0;
    double* r = nullptr;
    double* i = nullptr;
    if (int e = pop_matrix(lang, &rows, &cols, &r, &i)) return e;
    if (rows != 1 || cols != 1) return err::badArg;
    *re = r[0];
    *im = i != nullptr ? i[0] : 0.0;
    return 0;
}

// The real root of pol nearest to a0 other than the nearest one itself; kFar when there is
// none. The roots are found in scratch room of 3n - 2 doubles.
int second_real_root(EngineContext* lang, const double* c, int n, double a0, double* m) {
    *m = kFar;
    int first = 0;
    while (first < n && c[first] == 0.0) ++first;
    const int degree = n - 1 - first;
    if (degree < 2) return 0;
    void* room = nullptr;
    if (int e = reserve_scratch(lang, 3 * n - 2, &room)) return e;
    auto* p = static_cast<double*>(room);
    double* re = p + n;
    double* im = re + (n - 1);
    for (int k = 0; k <= degree; ++k) p[k] = c[first + k];
    poly_roots_laguerre(p, degree, re, im);
    int nearest = -1;
    double best = kFar;
    for (int k = 0; k < degree; ++k) {
        if (im[k] == 0.0 && std::fabs(re[k] - a0) < best) {
            best = std::fabs(re[k] - a0);
            nearest = k;
        }
    }
    best = kFar;
    for (int k = 0; k < degree; ++k) {
        if (k != nearest && im[k] == 0.0 && std::fabs(re[k] - a0) < best) {
            best = std::fabs(re[k] - a0);
            *m = re[k];
        }
    }
    return 0;
}

}  // namespace

void move_linear_factor(double* c, int n, double a0, double a1) {
    for (int k = 1; k <= n - 2; ++k) c[k] += a0 * c[k - 1];
    c[n - 1] = 0.0;
    for (int k = n - 1; k >= 1; --k) c[k] -= a1 * c[k - 1];
}

void move_quadratic_factor(double* c, int n, double p, double q, double s, double t) {
    for (int k = 1; k <= n - 3; ++k) {
        c[k] -= p * c[k - 1];
        c[k + 1] -= q * c[k - 1];
    }
    c[n - 2] = 0.0;
    c[n - 1] = 0.0;
    for (int k = n - 2; k >= 1; --k) {
        c[k] += s * c[k - 1];
        c[k + 1] += t * c[k - 1];
    }
}

int movezero(EngineContext* lang, int, int nargout, void*) {
    double a1 = 0;
    double b1 = 0;
    double a0 = 0;
    double b0 = 0;
    if (int e = pop_scalar(lang, &a1, &b1)) return e;
    if (int e = pop_scalar(lang, &a0, &b0)) return e;
    int32_t rows = 0;
    int32_t cols = 0;
    double* c = nullptr;
    double* im = nullptr;
    if (int e = get_matrix(lang, 0, &rows, &cols, &c, &im)) return e;
    const int n = rows * cols;
    if (rows > 1 && cols > 1) return err::nonVector;
    bool quadratic = false;
    double root_im = 0.0;
    if (n > 0) {
        if (im != nullptr) {
            double sr = 0;
            double si = 0;
            for (int k = 0; k < n; ++k) {
                sr += std::fabs(c[k]);
                si += std::fabs(im[k]);
            }
            if (si / sr > kImagRatio && si > kImagPerCoefficient * n) return err::wrongType;
            if (int e = discard_imag(lang)) return e;
            if (int e = get_matrix(lang, 0, &rows, &cols, &c, &im)) return e;
        }
        double p = 0, q = 0, s = 0, t = 0;
        if (b0 != 0.0) {
            quadratic = true;
            p = -2 * a0;
            q = a0 * a0 + b0 * b0;
            if (b1 * b0 >= 0) {
                s = -2 * a1;
                t = a1 * a1 + b1 * b1;
                root_im = b1;
            } else {
                // Across the real axis: the pair becomes the real roots a0 and a1.
                s = -(a0 + a1);
                t = a0 * a1;
            }
        } else if (b1 > 0) {
            double m = kFar;
            if (int e = second_real_root(lang, c, n, a0, &m)) return e;
            if (m < kNoRoot) {
                quadratic = true;
                p = -(a0 + m);
                q = a0 * m;
                s = -2 * a1;
                t = a1 * a1 + b1 * b1;
                root_im = b1;
            }
        }
        // Too short for the factor: the steps would write outside the coefficients.
        if (n < (quadratic ? 3 : 2)) return err::badArg;
        if (quadratic) {
            move_quadratic_factor(c, n, p, q, s, t);
        } else {
            move_linear_factor(c, n, a0, a1);
        }
    } else {
        root_im = b1;
    }
    if (nargout < 2) return 0;
    if (int e = push_complex(lang, a1, root_im)) return e;
    roll_values(lang, 2, 1);
    return 0;
}

}  // namespace mervato

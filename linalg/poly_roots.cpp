// Roots of polynomials: Laguerre's iteration with deflation (a real mode that may switch to
// complex mode for a conjugate pair), and drivers that take the eigenvalues of the companion
// matrix and fall back to the iteration when those do not converge. Retries are bounded: a
// root that cannot be found makes the whole call report kRootsNotConverged, never a made-up
// root.
#include <cmath>
#include <complex>
#include <cstddef>

#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;
using Cx = std::complex<double>;

// Both iteration drivers pass this on, and effective_tolerance shrinks it with the degree: at n =
// 3 it becomes about 5e-9, and from n = 5 the 1e-9 floor holds.
constexpr double kTolerance = 1e-7;
constexpr int kAttempts = 30;
// Budget of one attempt. In laguerre_root the real and the complex mode share it, so a late switch
// leaves fewer complex steps.
constexpr int kSteps = 200;

double effective_tolerance(double tolerance, int n) {
    const double t = tolerance * std::exp(-static_cast<double>(n));
    return t < 1e-9 ? 1e-9 : t;
}

// P, P' and P'' of a complex polynomial at z, by Horner's scheme.
void evaluate(const double* c_re, const double* c_im, int n, Cx z, Cx* P, Cx* D1, Cx* D2) {
    // Coefficients run from the highest degree down; a null c_im means a real polynomial.
    Cx p = Cx(c_re[0], c_im != nullptr ? c_im[0] : 0.0), d1 = 0.0, d2 = 0.0;
    for (int j = 1; j <= n; ++j) {
        // The order matters: d2 needs the old d1, and d1 the old p. d2 gathers P''/2, hence the
        // doubling at the end. For z^2 at 3 the loop ends with p = 9, d1 = 6, d2 = 1, so P'' = 2.
        d2 = d2 * z + d1;
        d1 = d1 * z + p;
        p = p * z + Cx(c_re[j], c_im != nullptr ? c_im[j] : 0.0);
    }
    *P = p;
    *D1 = d1;
    *D2 = 2.0 * d2;
}

// Square root of H as the iteration takes it (the branch with Re S >= 0, or Im S >= 0 when
// Re H < 0).
Cx laguerre_sqrt(Cx H) {
    const double m = H.real() * H.real() + H.imag() * H.imag();
    // Without this exit both formulas below would divide 0 by 0.
    if (m == 0.0)
        return 0.0;
    // The larger part is computed first, from a sum of two non-negative terms, so nothing cancels;
    // the other part follows by division. H = 3 + 4i gives re = sqrt((5 + 3) / 2) = 2 and im = 4 /
    // 4 = 1.
    if (H.real() < 0) {
        const double im = std::sqrt((std::sqrt(m) - H.real()) / 2);
        return Cx(H.imag() / (2 * im), im);
    }
    const double re = std::sqrt((std::sqrt(m) + H.real()) / 2);
    return Cx(re, H.imag() / (2 * re));
}

// One complex Laguerre step from P, P' and S: true when converged (dz not applied).
bool complex_step(int n, Cx P, Cx D1, Cx S, double t, double* x, double* y) {
    // Of the two signs, take the one that makes |D1 + S| larger: the denominator does not cancel
    // and the step is the shorter one.
    if (D1.real() * S.real() + D1.imag() * S.imag() < 0)
        S = -S;
    const Cx D = D1 + S;
    const double dd = D.real() * D.real() + D.imag() * D.imag();
    const Cx dz = static_cast<double>(n) * P * std::conj(D) / dd;
    // Both components must be below t. A NaN step also ends the iteration, leaving x and y as they
    // were, so callers have to check the value at the point before they accept it as a root.
    if ((std::fabs(dz.real()) < t && std::fabs(dz.imag()) < t) || std::isnan(dz.real()) ||
        std::isnan(dz.imag()))
        return true;
    *x -= dz.real();
    *y -= dz.imag();
    return false;
}

// Returns 1 once a step reports convergence and 0 when the steps run out, at once if steps is 0.
uint8_t complex_iteration(const double* c_re, const double* c_im, int n, double* x, double* y,
                          double t, int steps) {
    for (int step = 0; step < steps; ++step) {
        Cx P, D1, D2;
        evaluate(c_re, c_im, n, Cx(*x, *y), &P, &D1, &D2);
        const Cx H = static_cast<double>(n - 1) *
                     (static_cast<double>(n - 1) * D1 * D1 - static_cast<double>(n) * P * D2);
        if (complex_step(n, P, D1, laguerre_sqrt(H), t, x, y))
            return 1;
    }
    return 0;
}

// A root is accepted only where the polynomial has a value: a NaN there (NaN or infinite
// coefficients) means the iteration stopped on a NaN step, not at a root.
bool value_is_number(const double* c_re, const double* c_im, int n, Cx z) {
    Cx P, D1, D2;
    evaluate(c_re, c_im, n, z, &P, &D1, &D2);
    return !std::isnan(P.real()) && !std::isnan(P.imag());
}

// Callers pass the degree still unsolved, so roots already stored at higher indices survive.
void fill_nan(double* re, double* im, int n) {
    for (int i = 0; i < n; ++i)
        re[i] = im[i] = std::nan("");
}

// The test is exact: the slightest non-zero imaginary part makes the set complex, and so does a
// NaN.
uint8_t any_complex(const double* im, int n) {
    for (int i = 0; i < n; ++i)
        if (im[i] != 0.0 || std::isnan(im[i]))
            return kRootsComplex;
    return kRootsReal;
}

// -e / c0 by scaled complex division; c0 = 0 gives e/0 for a real e, else NaN.
Cx scaled_quotient(Cx e, Cx c0) {
    // Callers negate the coefficient beforehand, so the value returned is e / c0 itself. Dividing
    // by the larger component keeps |r| at most 1 and avoids forming a^2 + b^2. For e = 5, c0 = 1
    // + 2i: r = 0.5, k = 0.4, result 1 - 2i.
    const double a = c0.real(), b = c0.imag();
    if (std::fabs(b) < std::fabs(a)) {
        const double r = b / a, k = 1 / (a + b * r);
        return Cx((e.real() + e.imag() * r) * k, (e.imag() - e.real() * r) * k);
    }
    if (b != 0.0) {
        const double r = a / b, k = 1 / (b + a * r);
        return Cx((e.real() * r + e.imag()) * k, (e.imag() * r - e.real()) * k);
    }
    if (e.imag() == 0.0)
        return Cx(e.real() / 0.0, 0.0);
    return Cx(std::nan(""), std::nan(""));
}

}  // namespace

// The sign of *y selects the mode on entry: negative starts on the real axis, otherwise at x + iy.
// On return -1 marks a real root, and a non-negative y stands for the conjugate pair x ± iy.
uint8_t laguerre_root(const double* p, int n, double* x, double* y, double tolerance) {
    const double t = effective_tolerance(tolerance, n);
    bool complex_mode = *y >= 0;
    uint8_t converged = 0;
    int steps_left = kSteps;
    while (!complex_mode && steps_left > 0) {
        --steps_left;
        double P = p[0], D1 = 0.0, D2 = 0.0;
        for (int j = 1; j <= n; ++j) {
            D2 = D2 * *x + D1;
            D1 = D1 * *x + P;
            P = P * *x + p[j];
        }
        D2 = 2.0 * D2;
        // The quantity under Laguerre's square root. While it is not negative the next iterate
        // stays real.
        const double H = (n - 1) * ((n - 1) * D1 * D1 - n * P * D2);
        if (H < 0) {
            // A pair: from here on the iterate is x + jy, starting with the marker y = -1.
            complex_mode = true;
            converged = complex_step(n, P, D1, Cx(0.0, std::sqrt(-H)), t, x, y);
            break;
        }
        double S = std::sqrt(H);
        if (D1 < 0)
            S = -S;
        const double D = D1 + S;
        // A zero denominator gives a zero step, which the next test takes as convergence.
        const double dx = D == 0.0 ? 0.0 : n * P / D;
        if (std::fabs(dx) < t || std::isnan(dx)) {
            converged = 1;
            break;
        }
        *x -= dx;
    }
    // The null plane marks the coefficients as real; the iteration goes on with whatever steps are
    // left.
    if (complex_mode && !converged)
        converged = complex_iteration(p, nullptr, n, x, y, t, steps_left);
    // Dropping the sign loses nothing, since complex roots of a real polynomial come in conjugate
    // pairs. A NaN y passes through and is rejected by poly_roots_laguerre.
    if (!complex_mode)
        *y = -1.0;
    else
        *y = std::fabs(*y) < t ? -1.0 : std::fabs(*y);
    return converged;
}

uint8_t laguerre_root_complex(const double* pre, const double* pim, int n, double* x, double* y,
                              double tolerance) {
    return complex_iteration(pre, pim, n, x, y, effective_tolerance(tolerance, n), kSteps);
}

// Works in place: p is scaled to leading coefficient 1, then overwritten by each deflation. p[0]
// must be non-zero. Roots fill re and im from the end, with n as the degree still to solve.
uint8_t poly_roots_laguerre(double* p, int n, double* re, double* im) {
    const double f = 1.0 / p[0];
    p[0] = 1.0;
    for (int i = 1; i <= n; ++i)
        p[i] = p[i] * f;
    // A zero constant term means a root at 0; dropping it lowers the degree without any iteration.
    while (n > 0 && p[n] == 0.0) {
        re[n - 1] = im[n - 1] = 0.0;
        --n;
    }
    uint8_t result = kRootsReal;
    while (n > 2) {
        double x = 1.0, y = -1.0;
        bool found = false;
        for (int a = 0; a < kAttempts && !found; ++a) {
            x = a == 0 ? 1.0 : a;
            y = -1.0;
            // The marker y = -1 is not a coordinate, so a real root is checked at imaginary part
            // 0.
            found = laguerre_root(p, n, &x, &y, kTolerance) && !std::isnan(x) && !std::isnan(y) &&
                    value_is_number(p, nullptr, n, Cx(x, y < 0 ? 0.0 : y));
        }
        if (!found) {
            fill_nan(re, im, n);
            return kRootsNotConverged;
        }
        if (y < 0) {
            re[n - 1] = x;
            im[n - 1] = 0.0;
            // Synthetic division by (z - x); the remainder lands in p[n] and is no longer read.
            // Root 1 turns 1, -6, 11, -6 into 1, -5, 6, 0.
            for (int i = 0; i < n; ++i)
                p[i + 1] = p[i + 1] + x * p[i];
            --n;
        } else {
            re[n - 1] = x;
            im[n - 1] = y;
            re[n - 2] = x;
            im[n - 2] = -y;
            result = kRootsComplex;
            // Divides by z^2 + c1 z + c2, the real quadratic of the pair, so the coefficients stay
            // real. The pair ±i turns 1, -1, 1, -1 into 1, -1, 0, 0.
            const double c1 = -2 * x, c2 = x * x + y * y;
            for (int i = 0; i + 2 <= n; ++i) {
                p[i + 1] = p[i + 1] - c1 * p[i];
                p[i + 2] = p[i + 2] - c2 * p[i];
            }
            n -= 2;
        }
    }
    if (n == 1) {
        re[0] = -p[1] / p[0];
        im[0] = 0.0;
    } else if (n == 2) {
        const double d = p[1] * p[1] - 4 * p[0] * p[2];
        if (d < 0) {
            result = kRootsComplex;
            const double s = std::sqrt(-d);
            re[0] = re[1] = -p[1] / (2 * p[0]);
            // A gap this small is taken as a double real root.
            if (s < 1e-7) {
                im[0] = im[1] = 0.0;
            } else {
                im[0] = s / (2 * p[0]);
                im[1] = -s / (2 * p[0]);
            }
        } else {
            const double s = std::sqrt(d);
            re[0] = (-p[1] + s) / (2 * p[0]);
            re[1] = (-p[1] - s) / (2 * p[0]);
            im[0] = im[1] = 0.0;
        }
    }
    return result;
}

// work holds the n-by-n companion matrix, followed by the integer workspace of the eigenvalue
// routine. p stays unchanged unless the fallback runs.
uint8_t poly_roots_real(double* p, int n, double* re, double* im, double* work) {
    while (n > 0 && p[n] == 0.0) {
        re[n - 1] = im[n - 1] = 0.0;
        --n;
    }
    if (n == 0)
        return kRootsReal;
    if (n == 1) {
        re[0] = -p[1] / p[0];
        im[0] = 0.0;
        return kRootsReal;
    }
    double* C = work;
    for (Index q = 0; q < static_cast<Index>(n) * n; ++q)
        C[q] = 0.0;
    // First row -p[i+1] / p[0] with ones below the diagonal: the eigenvalues are the roots. For
    // x^2 - 3x + 2 the rows are 3, -2 and 1, 0, with eigenvalues 1 and 2.
    for (int i = 0; i < n; ++i)
        C[i] = -p[i + 1] / p[0];
    for (int i = 0; i + 1 < n; ++i)
        C[static_cast<Index>(i + 1) * n + i] = 1.0;
    // The matrix was built in work, so p still holds the coefficients the iteration needs.
    if (!eig_general_real(C, n, reinterpret_cast<int*>(work + static_cast<Index>(n) * n), re, im))
        return poly_roots_laguerre(p, n, re, im);
    return any_complex(im, n);
}

uint8_t poly_roots_complex_laguerre(double* pre, double* pim, int n, double* re, double* im) {
    const int degree = n;
    bool negligible = true;
    // An imaginary part counts as negligible when adding it to the real part changes nothing;
    // beside a real part of 0 it must itself be 0. If that holds throughout, the real driver
    // solves pre alone.
    for (int i = 0; i <= n && negligible; ++i)
        negligible = pre[i] + pim[i] == pre[i];
    if (negligible)
        return poly_roots_laguerre(pre, n, re, im);
    while (n > 0 && pre[n] == 0.0 && pim[n] == 0.0) {
        re[n - 1] = im[n - 1] = 0.0;
        --n;
    }
    // Complex coefficients give no conjugate pairs, so each pass removes a single root.
    while (n > 1) {
        double x = 1.0, y = -1.0;
        bool found = false;
        for (int a = 0; a < kAttempts && !found; ++a) {
            x = a == 0 ? 1.0 : a;
            y = -1.0;
            const bool converged = laguerre_root_complex(pre, pim, n, &x, &y, kTolerance);
            if (!converged)
                continue;
            const bool nan = std::isnan(x) || std::isnan(y) ||
                             !value_is_number(pre, pim, n, Cx(x, y));
            // Running out of steps moves on to the next start. A NaN result does too, but from a =
            // 10 on it ends the search.
            if (!nan)
                found = true;
            else if (a >= 10)
                break;
        }
        if (!found) {
            fill_nan(re, im, n);
            return kRootsNotConverged;
        }
        re[n - 1] = x;
        im[n - 1] = y;
        const Cx z(x, y);
        for (int i = 0; i < n; ++i) {
            const Cx next = Cx(pre[i + 1], pim[i + 1]) + z * Cx(pre[i], pim[i]);
            pre[i + 1] = next.real();
            pim[i + 1] = next.imag();
        }
        --n;
    }
    if (n == 1) {
        const Cx c0(pre[0], pim[0]), c1(pre[1], pim[1]);
        const Cx root = -c1 * std::conj(c0) / std::norm(c0);
        re[0] = root.real();
        im[0] = root.imag();
    }
    // Uses the degree on entry, so that the roots stored at higher indices count too.
    return any_complex(im, degree);
}

uint8_t poly_roots_complex(double* pre, double* pim, int n, double* re, double* im,
                           double* work) {
    const int degree = n;
    while (n > 0 && pre[n] == 0.0 && pim[n] == 0.0) {
        re[n - 1] = im[n - 1] = 0.0;
        --n;
    }
    const Cx c0(pre[0], pim[0]);
    if (n == 1) {
        const Cx root = scaled_quotient(-Cx(pre[1], pim[1]), c0);
        re[0] = root.real();
        im[0] = root.imag();
        // Lets the linear case leave through the return below.
        n = 0;
    }
    if (n == 0)
        return any_complex(im, degree);
    const Index nn = static_cast<Index>(n) * n;
    double* C_re = work;
    double* C_im = work + nn;
    for (Index q = 0; q < 2 * nn; ++q)
        work[q] = 0.0;
    for (int i = 0; i < n; ++i) {
        const Cx c = scaled_quotient(-Cx(pre[i + 1], pim[i + 1]), c0);
        C_re[i] = c.real();
        C_im[i] = c.imag();
    }
    for (int i = 0; i + 1 < n; ++i)
        C_re[static_cast<Index>(i + 1) * n + i] = 1.0;
    // Null Q planes, as the eigenvalues alone are wanted: they end up on the diagonal of C. On
    // failure pre and pim are still intact for the iteration, which then overwrites them.
    if (!schur_complex(C_re, C_im, n, nullptr, nullptr, work + 2 * nn)) {
        if (poly_roots_complex_laguerre(pre, pim, n, re, im) == kRootsNotConverged)
            return kRootsNotConverged;
        return any_complex(im, degree);
    }
    for (int i = 0; i < n; ++i) {
        re[i] = C_re[static_cast<Index>(i) * n + i];
        im[i] = C_im[static_cast<Index>(i) * n + i];
    }
    return any_complex(im, degree);
}

}  // namespace mervato

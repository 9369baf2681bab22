// Schur forms: Hessenberg reduction, then shifted double-step QR iterations on the lowest
// unreduced block until every block has order 1 or 2. The real form is then standardised (real
// 2-by-2 blocks split by a rotation, complex pairs kept); the complex form triangularised by
// unitary 2-by-2 rotations. Every transformation is accumulated into Q when it is given. A
// broken poll stops the work between reflector columns or QR steps, the form left partial.
#include <cmath>
#include <complex>
#include <cstddef>

#include "engine/numeric_constants.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;
using Cx = std::complex<double>;

constexpr double kSplit = 4.440892098500626e-16;  // 2^-51, the standardisation threshold

double sign_of(double f) {
    return f < 0 ? -1.0 : 1.0;
}

// Applies G = [cs -sn; sn cs] on the right to columns l-1, l of rows 0 .. last-1 of M.
void rotate_columns(double* M, int n, int l, int last, double cs, double sn) {
    for (int r = 0; r < last; ++r) {
        double* row = M + static_cast<Index>(r) * n;
        const double x = row[l - 1], y = row[l];
        row[l - 1] = cs * x + sn * y;
        row[l] = -sn * x + cs * y;
    }
}

// The real form at convergence: each 2-by-2 block with real eigenvalues is split by a rotation
// that puts the eigenvalue d + g first; blocks with a complex pair stay and set the flag.
void standardise_real(double* A, int n, double* Q, uint8_t* pairs) {
    if (pairs != nullptr)
        *pairs = 0;
    const auto at = [&](int i, int j) -> double& { return A[static_cast<Index>(i) * n + j]; };
    for (int l = 1; l < n; ++l) {
        const double c = at(l, l - 1);
        if ((std::fabs(at(l, l)) + std::fabs(at(l - 1, l - 1))) * kSplit >= std::fabs(c)) {
            at(l, l - 1) = 0.0;
            continue;
        }
        const double a = at(l - 1, l - 1), b = at(l - 1, l), d = at(l, l);
        const double f = a - d;
        const double disc = f * f + 4 * b * c;
        if (disc >= 0) {
            const double g = (f + sign_of(f) * std::sqrt(disc)) / 2;
            const double r = 1 / std::sqrt(g * g + c * c);
            const double cs = g * r, sn = c * r;
            rotate_columns(A, n, l, l + 1, cs, sn);
            for (int col = l - 1; col < n; ++col) {
                const double x = at(l - 1, col), y = at(l, col);
                at(l - 1, col) = cs * x + sn * y;
                at(l, col) = -sn * x + cs * y;
            }
            at(l, l - 1) = 0.0;
            if (Q != nullptr)
                rotate_columns(Q, n, l, n, cs, sn);
        } else if (pairs != nullptr) {
            *pairs = 1;
        }
        if (l + 1 < n)
            at(l + 1, l) = 0.0;
        ++l;
    }
    for (int i = 2; i < n; ++i)
        for (int j = 0; j + 1 < i; ++j)
            at(i, j) = 0.0;
}

Cx load(const double* re, const double* im, Index q) {
    return Cx(re[q], im[q]);
}
void store(double* re, double* im, Index q, Cx z) {
    re[q] = z.real();
    im[q] = z.imag();
}

// |Re| + |Im|, the modulus the complex iteration measures with.
double l1(Cx z) {
    return std::fabs(z.real()) + std::fabs(z.imag());
}

// Columns l-1, l of rows 0 .. last-1: (x, y) becomes (p x + s1 y, -s2 x + q y).
void rotate_columns_complex(double* re, double* im, int n, int l, int last, Cx p, Cx s1, Cx s2,
                            Cx q) {
    for (int r = 0; r < last; ++r) {
        const Index i0 = static_cast<Index>(r) * n + l - 1, i1 = i0 + 1;
        const Cx x = load(re, im, i0), y = load(re, im, i1);
        store(re, im, i0, p * x + s1 * y);
        store(re, im, i1, -s2 * x + q * y);
    }
}

// Rows l-1, l over columns first .. n-1: (x, y) becomes (p x + s1 y, -s2 x + q y).
void rotate_rows_complex(double* re, double* im, int n, int l, int first, Cx p, Cx s1, Cx s2,
                         Cx q) {
    for (int col = first; col < n; ++col) {
        const Index i0 = static_cast<Index>(l - 1) * n + col, i1 = i0 + n;
        const Cx x = load(re, im, i0), y = load(re, im, i1);
        store(re, im, i0, p * x + s1 * y);
        store(re, im, i1, -s2 * x + q * y);
    }
}

// The principal square root, with the modulus computed without overflow.
Cx principal_sqrt(Cx d) {
    const double ar = std::fabs(d.real()), ai = std::fabs(d.imag());
    const double big = ar > ai ? ar : ai, small = ar > ai ? ai : ar;
    const double m = big == 0 ? 0.0 : big * std::sqrt(1 + (small / big) * (small / big));
    if (m == 0)
        return 0.0;
    if (d.real() > 0) {
        const double re = std::sqrt((m + d.real()) / 2);
        return Cx(re, d.imag() / (2 * re));
    }
    double im = std::sqrt((m - d.real()) / 2);
    if (d.imag() < 0)
        im = -im;
    return Cx(d.imag() / (2 * im), im);
}

// The complex form at convergence: each remaining subdiagonal entry above the threshold is
// removed by a unitary rotation built from an eigenvector of its 2-by-2 block.
void triangularise_complex(double* A_re, double* A_im, int n, double* Q_re, double* Q_im) {
    for (int l = 1; l < n; ++l) {
        const Index ia = static_cast<Index>(l - 1) * n + l - 1;
        const Cx a = load(A_re, A_im, ia), b = load(A_re, A_im, ia + 1);
        const Cx c = load(A_re, A_im, ia + n), d = load(A_re, A_im, ia + n + 1);
        if ((l1(a) + l1(d)) * 2000 * kEps >= l1(c))
            continue;
        const double X = c.real(), Y = c.imag();
        const double W = X != 0 && Y != 0 ? -2 / (X / Y + Y / X) : 0.0;
        const Cx w((X * X - Y * Y) / (X * X + Y * Y), W);  // conj(c)^2 / |c|^2
        const Cx u = (a - d) * w;
        const Cx q = std::conj(c) * w;
        const Cx r = principal_sqrt(u * u + 4.0 * q * b);
        const Cx z = u.real() >= 0 ? (u + r) / 2.0 : (u - r) / 2.0;
        const double v = 1 / std::sqrt(std::norm(z) + std::norm(c));
        const Cx p = z * v, s = c * v;
        rotate_columns_complex(A_re, A_im, n, l, n, p, std::conj(s), s, std::conj(p));
        if (Q_re != nullptr)
            rotate_columns_complex(Q_re, Q_im, n, l, n, p, std::conj(s), s, std::conj(p));
        rotate_rows_complex(A_re, A_im, n, l, 0, std::conj(p), s, std::conj(s), p);
        if (l + 1 < n) {
            A_re[static_cast<Index>(l + 1) * n + l] = 0.0;
            A_im[static_cast<Index>(l + 1) * n + l] = 0.0;
        }
        ++l;
    }
}

// The lowest block of order 3 or more: its offset k from the bottom and its first row, or
// false when every unreduced block has order 1 or 2.
template <typename NonZero>
bool active_block(int n, NonZero nonzero, int* k_out, int* top) {
    for (int k = 0; k + 3 <= n; ++k) {
        if (nonzero(n - 1 - k, n - 2 - k) && nonzero(n - 2 - k, n - 3 - k)) {
            int b = n - 1 - k;
            while (b > 0 && nonzero(b, b - 1))
                --b;
            *k_out = k;
            *top = b;
            return true;
        }
    }
    return false;
}

}  // namespace

void francis_step_real(double* A, int n, int top, int k, double x, double* Q) {
    const auto at = [&](int i, int j) -> double& { return A[static_cast<Index>(i) * n + j]; };
    const int b = top, e = n - 1 - k;
    const double s = at(e - 1, e - 1) + at(e, e) + x;
    const double t = at(e - 1, e - 1) * at(e, e) - at(e - 1, e) * at(e, e - 1) + x;
    double p[3];
    p[0] = at(b, b) * (at(b, b) - s) + at(b, b + 1) * at(b + 1, b) + t;
    p[1] = (at(b, b) + at(b + 1, b + 1) - s) * at(b + 1, b);
    p[2] = at(b + 1, b) * at(b + 2, b + 1);
    for (int i = 0; i < e - b; ++i) {
        const int len = e - b + 1 >= i + 3 ? 3 : 2;
        const int r0 = b + i;
        double v[3], beta = 0.0;
        if (i == 0)
            householder_vector_real(p, len, 1, v, &beta);
        else
            householder_vector_real(&at(r0, r0 - 1), len, n, v, &beta);
        householder_apply_left_real(A, n, n, v, beta, r0, r0 + len);
        if (i > 0 && x == 0)
            for (int j = r0 + 1; j < r0 + len; ++j)
                at(j, r0 - 1) = 0.0;
        householder_apply_right_real(A, n, n, v, beta, r0, r0 + len);
        if (Q != nullptr)
            householder_apply_right_real(Q, n, n, v, beta, r0, r0 + len);
    }
}

bool schur_real(double* A, int n, double* Q, uint8_t* complex_pairs, double* work,
                WorkPoll* poll) {
    hessenberg_real(A, n, Q, work, poll);
    if (poll != nullptr && poll->broken()) return false;
    const auto at = [&](int i, int j) -> double& { return A[static_cast<Index>(i) * n + j]; };
    const auto nonzero = [&](int i, int j) { return at(i, j) != 0.0; };
    for (int i = 0; i < 100 * n || n == 0; ++i) {
        for (int j = 1; j < n; ++j)
            if ((std::fabs(at(j, j)) + std::fabs(at(j - 1, j - 1))) * kEps > std::fabs(at(j, j - 1)))
                at(j, j - 1) = 0.0;
        int k = 0, top = 0;
        if (!active_block(n, nonzero, &k, &top)) {
            standardise_real(A, n, Q, complex_pairs);
            return true;
        }
        francis_step_real(A, n, top, k, i % 10 == 9 ? 0.02 * i : 0.0, Q);
        // A step reflects rows and columns of the active block, and of Q, across the matrix.
        if (work_done(poll, 6 * static_cast<int64_t>(n) * (n - k - top))) return false;
    }
    return false;
}

void schur_real_to_complex(double* T_re, double* T_im, double* Q_re, double* Q_im, int n) {
    const Index nn = static_cast<Index>(n) * n;
    for (Index q = 0; q < nn; ++q)
        T_im[q] = 0.0;
    if (Q_re != nullptr)
        for (Index q = 0; q < nn; ++q)
            Q_im[q] = 0.0;
    for (int l = 1; l < n; ++l) {
        const Index ia = static_cast<Index>(l - 1) * n + l - 1;
        const double a = T_re[ia], b = T_re[ia + 1], c = T_re[ia + n], d = T_re[ia + n + 1];
        if ((std::fabs(d) + std::fabs(a)) * kSplit >= std::fabs(c)) {
            T_re[ia + n] = 0.0;
            continue;
        }
        const double f = a - d;
        const double disc = f * f + 4 * b * c;
        const Cx z = disc >= 0 ? Cx((f + sign_of(f) * std::sqrt(disc)) / 2, 0.0)
                               : Cx(f / 2, std::sqrt(-disc) / 2);
        const double v = 1 / std::sqrt(std::norm(z) + c * c);
        const Cx p = z * v;
        const Cx s = c * v;
        rotate_columns_complex(T_re, T_im, n, l, l + 1, p, s, s, std::conj(p));
        if (Q_re != nullptr)
            rotate_columns_complex(Q_re, Q_im, n, l, n, p, s, s, std::conj(p));
        rotate_rows_complex(T_re, T_im, n, l, l - 1, std::conj(p), s, s, p);
        T_re[ia + n] = T_im[ia + n] = 0.0;
        if (l + 1 < n) {
            T_re[static_cast<Index>(l + 1) * n + l] = 0.0;
            T_im[static_cast<Index>(l + 1) * n + l] = 0.0;
        }
        ++l;
    }
}

void francis_step_complex(double* A_re, double* A_im, int n, int top, int k, double x,
                          double* Q_re, double* Q_im) {
    const auto at = [&](int i, int j) {
        return load(A_re, A_im, static_cast<Index>(i) * n + j);
    };
    const int b = top, e = n - 1 - k;
    const Cx s = at(e - 1, e - 1) + at(e, e) + x;
    const Cx t = at(e - 1, e - 1) * at(e, e) - at(e - 1, e) * at(e, e - 1) + x;
    double p_re[3], p_im[3];
    const Cx p0 = at(b, b) * (at(b, b) - s) + at(b, b + 1) * at(b + 1, b) + t;
    const Cx p1 = (at(b, b) + at(b + 1, b + 1) - s) * at(b + 1, b);
    const Cx p2 = at(b + 1, b) * at(b + 2, b + 1);
    p_re[0] = p0.real(), p_im[0] = p0.imag();
    p_re[1] = p1.real(), p_im[1] = p1.imag();
    p_re[2] = p2.real(), p_im[2] = p2.imag();
    for (int i = 0; i < e - b; ++i) {
        const int len = e - b + 1 >= i + 3 ? 3 : 2;
        const int r0 = b + i;
        double v_re[3], v_im[3], beta = 0.0;
        if (i == 0) {
            householder_vector_complex(p_re, p_im, len, 1, v_re, v_im, &beta);
        } else {
            const Index q = static_cast<Index>(r0) * n + r0 - 1;
            householder_vector_complex(A_re + q, A_im + q, len, n, v_re, v_im, &beta);
        }
        householder_apply_left_complex(A_re, A_im, n, n, v_re, v_im, beta, r0, r0 + len);
        if (i > 0)
            for (int j = r0 + 1; j < r0 + len; ++j)
                A_re[static_cast<Index>(j) * n + r0 - 1] = A_im[static_cast<Index>(j) * n + r0 - 1] =
                    0.0;
        householder_apply_right_complex(A_re, A_im, n, n, v_re, v_im, beta, r0, r0 + len);
        if (Q_re != nullptr)
            householder_apply_right_complex(Q_re, Q_im, n, n, v_re, v_im, beta, r0, r0 + len);
    }
}

bool schur_complex(double* A_re, double* A_im, int n, double* Q_re, double* Q_im, double* work,
                   WorkPoll* poll) {
    hessenberg_complex(A_re, A_im, n, Q_re, Q_im, work, poll);
    if (poll != nullptr && poll->broken()) return false;
    const auto at = [&](int i, int j) {
        return load(A_re, A_im, static_cast<Index>(i) * n + j);
    };
    const auto nonzero = [&](int i, int j) { return at(i, j) != Cx(0.0); };
    for (int i = 0; i < 100 * n || n == 0; ++i) {
        for (int j = 1; j < n; ++j) {
            if ((l1(at(j, j)) + l1(at(j - 1, j - 1))) * kEps > l1(at(j, j - 1))) {
                A_re[static_cast<Index>(j) * n + j - 1] = 0.0;
                A_im[static_cast<Index>(j) * n + j - 1] = 0.0;
            }
        }
        int k = 0, top = 0;
        if (!active_block(n, nonzero, &k, &top)) {
            triangularise_complex(A_re, A_im, n, Q_re, Q_im);
            return true;
        }
        francis_step_complex(A_re, A_im, n, top, k, i % 20 == 19 ? 0.02 * i : 0.0, Q_re, Q_im);
        if (work_done(poll, 24 * static_cast<int64_t>(n) * (n - k - top))) return false;
    }
    return false;
}

}  // namespace mervato

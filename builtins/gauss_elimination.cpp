// Gaussian elimination with partial pivoting and the determinant kernels. The row-major A is
// addressed by rows (A·X = B, determinants) or by columns (X·A = B); the permutation lives in
// perm and no row or column is ever moved until the final gather.
#include <cmath>
#include <cstddef>

#include "builtins/matrix_kernels.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

// Position in perm[from .. n-1] of the largest magnitude mag(perm[j]). The best starts at -1
// and only a strictly larger candidate replaces it: ties keep the first, NaN never wins, and
// when every candidate is NaN the position `from` stays.
template <typename Magnitude>
int32_t pivot_position(const int32_t* perm, int32_t from, int32_t n, Magnitude mag) {
    // Magnitudes are never negative, so even a zero beats the starting -1. For magnitudes NaN, 2,
    // 5, 5 from position 0 the result is 2, the first of the two fives.
    double best = -1.0;
    int32_t at = from;
    for (int32_t j = from; j < n; ++j) {
        const double v = mag(perm[j]);
        if (v > best) {
            best = v;
            at = j;
        }
    }
    return at;
}

// Only the indices change places, so a pivot exchange costs the same for any row length. With i ==
// j it changes nothing.
void swap_perm(int32_t* perm, int32_t i, int32_t j) {
    const int32_t t = perm[i];
    perm[i] = perm[j];
    perm[j] = t;
}

// Gathers X(j, ·) = B(perm[j], ·) for the n x m block B through tmp (n doubles).
void gather_rows(double* B, int32_t n, int32_t m, const int32_t* perm, double* tmp) {
    // Each column is copied out whole before it is written back: writing straight into B would
    // overwrite elements that a later j still has to read.
    for (int32_t col = 0; col < m; ++col) {
        for (int32_t j = 0; j < n; ++j)
            tmp[j] = B[static_cast<Index>(perm[j]) * m + col];
        for (int32_t j = 0; j < n; ++j)
            B[static_cast<Index>(j) * m + col] = tmp[j];
    }
}

// Gathers X(row, j) = B(row, perm[j]) for the m x n block B through tmp (n doubles).
void gather_columns(double* B, int32_t n, int32_t m, const int32_t* perm, double* tmp) {
    // Each row of B is contiguous here, so the permutation acts within one run of n doubles. As in
    // gather_rows, tmp keeps sources from being overwritten before they are read.
    for (int32_t row = 0; row < m; ++row) {
        double* b = B + static_cast<Index>(row) * n;
        for (int32_t j = 0; j < n; ++j)
            tmp[j] = b[perm[j]];
        for (int32_t j = 0; j < n; ++j)
            b[j] = tmp[j];
    }
}

// The squared magnitude orders candidates as the magnitude does, so the pivot search needs no
// square root.
double modulus2(double re, double im) {
    return re * re + im * im;
}

}  // namespace

// Solves A·X = B by reducing A to a unit upper triangle and then substituting backwards; X
// replaces B and A is destroyed. A stays real even with has_imag, which only says that B carries
// an imaginary plane n * m doubles after the real one. When work_done returns true the function
// leaves at once, with B partly reduced and not yet gathered, so B then holds no solution.
void gauss_solve_real(double* A, double* B, int32_t n, int32_t m, int32_t* perm, bool has_imag,
                      WorkPoll* poll) {
    const int planes = has_imag ? 2 : 1;
    const Index plane = static_cast<Index>(n) * m;
    auto a = [&](int32_t r, int32_t c) -> double& { return A[static_cast<Index>(r) * n + c]; };
    // perm[i] is the stored row that plays the part of row i. It must remain a permutation of 0 ..
    // n-1, since the final gather reads every row of X through it.
    for (int32_t j = 0; j < n; ++j)
        perm[j] = j;
    for (int32_t i = 0; i < n; ++i) {
        swap_perm(perm, i,
                  pivot_position(perm, i, n, [&](int32_t r) { return std::fabs(a(r, i)); }));
        const int32_t d = perm[i];
        // A zero pivot is not tested for: r then becomes infinite, and Inf or NaN carries on into
        // B.
        const double r = 1.0 / a(d, i);
        // The pivot itself is left unscaled, because nothing reads a(d, i) again and the later
        // steps take it as 1.
        for (int32_t j = i + 1; j < n; ++j)
            a(d, j) = r * a(d, j);
        for (int p = 0; p < planes; ++p) {
            double* bd = B + p * plane + static_cast<Index>(d) * m;
            for (int32_t k = 0; k < m; ++k)
                bd[k] = r * bd[k];
        }
        // Example: A = {1 3; 2 4}, B = {5; 6}. Row 1 has the pivot 2 and becomes (1, 2) with right
        // side 3. Row 0 has h = 1, which leaves 3 - 2 = 1 in A and 5 - 3 = 2 in B.
        for (int32_t j = i + 1; j < n; ++j) {
            // The work is counted before the zero test, so rows that need no elimination also
            // advance the poll.
            if (work_done(poll, n - i + m)) return;
            const int32_t f = perm[j];
            const double h = a(f, i);
            if (h == 0) continue;  // a NaN multiplier is not skipped
            // Starting at i + 1 leaves the old multiplier in column i. That is harmless, as
            // neither later pivots nor the back substitution read the entries below the diagonal.
            for (int32_t k = i + 1; k < n; ++k)
                a(f, k) -= h * a(d, k);
            for (int p = 0; p < planes; ++p) {
                double* bf = B + p * plane + static_cast<Index>(f) * m;
                const double* bd = B + p * plane + static_cast<Index>(d) * m;
                for (int32_t k = 0; k < m; ++k)
                    bf[k] -= h * bd[k];
            }
        }
    }
    // The order must run from the last row up: row c of B has to be final before it is subtracted
    // from the rows above. The unit diagonal makes any division unnecessary, and row 0 has nothing
    // above it. In the example, row 1 becomes 3 - 2 * 2 = -1.
    for (int32_t i = n - 1; i >= 1; --i) {
        const int32_t c = perm[i];
        if (work_done(poll, int64_t{i} * m)) return;
        for (int32_t j = 0; j < i; ++j) {
            const double e = a(perm[j], i);
            if (e == 0) continue;
            for (int p = 0; p < planes; ++p) {
                double* bj = B + p * plane + static_cast<Index>(perm[j]) * m;
                const double* bc = B + p * plane + static_cast<Index>(c) * m;
                for (int32_t k = 0; k < m; ++k)
                    bj[k] -= e * bc[k];
            }
        }
    }
    // The factors are no longer needed, so A serves as the scratch of n doubles. In the example
    // perm is {1, 0} and B holds {2; -1}, which gathers to X = {-1; 2}.
    for (int p = 0; p < planes; ++p)
        gather_rows(B + p * plane, n, m, perm, A);
}

// The same elimination as gauss_solve_real with both operands complex. Each is stored as a full
// real plane followed directly by its imaginary plane: n * n doubles apart in A, n * m in B.
void gauss_solve_complex(double* A, double* B, int32_t n, int32_t m, int32_t* perm,
                         WorkPoll* poll) {
    const Index nn = static_cast<Index>(n) * n;
    const Index plane = static_cast<Index>(n) * m;
    double* ar = A;
    double* ai = A + nn;
    double* br = B;
    double* bi = B + plane;
    auto at = [&](int32_t r, int32_t c) { return static_cast<Index>(r) * n + c; };
    auto bt = [&](int32_t r, int32_t k) { return static_cast<Index>(r) * m + k; };
    for (int32_t j = 0; j < n; ++j)
        perm[j] = j;
    for (int32_t i = 0; i < n; ++i) {
        swap_perm(perm, i, pivot_position(perm, i, n, [&](int32_t r) {
                      return modulus2(ar[at(r, i)], ai[at(r, i)]);
                  }));
        const int32_t d = perm[i];
        const double pa = ar[at(d, i)], pb = ai[at(d, i)];
        // The reciprocal of the pivot is its conjugate over its squared modulus. For 3 + 4i, g is
        // 25 and the factor is 0.12 - 0.16i.
        const double g = pa * pa + pb * pb;
        const double rr = pa / g, ri = -pb / g;
        auto scale = [&](double* re, double* im, Index q) {
            // Both parts are read before either is written, since each new part depends on both
            // old ones.
            const double x = re[q], y = im[q];
            re[q] = x * rr - y * ri;
            im[q] = x * ri + y * rr;
        };
        for (int32_t j = i + 1; j < n; ++j)
            scale(ar, ai, at(d, j));
        for (int32_t k = 0; k < m; ++k)
            scale(br, bi, bt(d, k));
        for (int32_t j = i + 1; j < n; ++j) {
            if (work_done(poll, n - i + m)) return;
            const int32_t f = perm[j];
            const double hr = ar[at(f, i)], hi = ai[at(f, i)];
            // Only a multiplier with both parts zero may be skipped; a NaN in either part fails
            // the test and spreads through the row.
            if (hr == 0 && hi == 0) continue;
            for (int32_t k = i + 1; k < n; ++k) {
                const double xr = ar[at(d, k)], xi = ai[at(d, k)];
                ar[at(f, k)] -= hr * xr - hi * xi;
                ai[at(f, k)] -= hr * xi + hi * xr;
            }
            for (int32_t k = 0; k < m; ++k) {
                const double xr = br[bt(d, k)], xi = bi[bt(d, k)];
                br[bt(f, k)] -= hr * xr - hi * xi;
                bi[bt(f, k)] -= hr * xi + hi * xr;
            }
        }
    }
    // Complex back substitution, again from the last row up, so that row c is final before it is
    // used.
    for (int32_t i = n - 1; i >= 1; --i) {
        const int32_t c = perm[i];
        if (work_done(poll, int64_t{i} * m)) return;
        for (int32_t j = 0; j < i; ++j) {
            const int32_t f = perm[j];
            const double er = ar[at(f, i)], ei = ai[at(f, i)];
            if (er == 0 && ei == 0) continue;
            for (int32_t k = 0; k < m; ++k) {
                const double xr = br[bt(c, k)], xi = bi[bt(c, k)];
                br[bt(f, k)] -= er * xr - ei * xi;
                bi[bt(f, k)] -= er * xi + ei * xr;
            }
        }
    }
    gather_rows(br, n, m, perm, A);
    gather_rows(bi, n, m, perm, A);
}

// Solves X·A = B with column operations, which act alike on A and on the m x n block B. Here
// perm[i] names the stored column that plays the part of column i. Only one real plane of B is
// handled.
void gauss_solve_real_cm(double* A, double* B, int32_t n, int32_t m, int32_t* perm,
                         WorkPoll* poll) {
    auto a = [&](int32_t r, int32_t c) -> double& { return A[static_cast<Index>(r) * n + c]; };
    auto b = [&](int32_t r, int32_t c) -> double& { return B[static_cast<Index>(r) * n + c]; };
    for (int32_t j = 0; j < n; ++j)
        perm[j] = j;
    for (int32_t i = 0; i < n; ++i) {
        // The pivot is sought along row i, among the columns not yet used.
        swap_perm(perm, i,
                  pivot_position(perm, i, n, [&](int32_t c) { return std::fabs(a(i, c)); }));
        const int32_t d = perm[i];
        const double r = 1.0 / a(i, d);
        for (int32_t j = i + 1; j < n; ++j)
            a(j, d) = r * a(j, d);
        for (int32_t row = 0; row < m; ++row)
            b(row, d) = r * b(row, d);
        for (int32_t j = i + 1; j < n; ++j) {
            if (work_done(poll, n - i + m)) return;
            const int32_t f = perm[j];
            const double h = a(i, f);
            if (h == 0) continue;
            // Rows above i are already settled, and the entry in row i itself is not read again
            // for column f, so the update starts below it.
            for (int32_t k = i + 1; k < n; ++k)
                a(k, f) -= h * a(k, d);
            for (int32_t row = 0; row < m; ++row)
                b(row, f) -= h * b(row, d);
        }
    }
    // Column c is final once all later columns have been subtracted from it, hence the descending
    // order. The multipliers now come from row i of the earlier columns.
    for (int32_t i = n - 1; i >= 1; --i) {
        const int32_t c = perm[i];
        if (work_done(poll, int64_t{i} * m)) return;
        for (int32_t j = 0; j < i; ++j) {
            const int32_t f = perm[j];
            const double e = a(i, f);
            if (e == 0) continue;
            for (int32_t row = 0; row < m; ++row)
                b(row, f) -= e * b(row, c);
        }
    }
    gather_columns(B, n, m, perm, A);
}

// The column form of gauss_solve_complex. Rows of A and B are both n wide, so the one index
// function at() serves both, where the row form needs a separate bt().
void gauss_solve_complex_cm(double* A, double* B, int32_t n, int32_t m, int32_t* perm,
                            WorkPoll* poll) {
    const Index nn = static_cast<Index>(n) * n;
    const Index plane = static_cast<Index>(m) * n;
    double* ar = A;
    double* ai = A + nn;
    double* br = B;
    double* bi = B + plane;
    auto at = [&](int32_t r, int32_t c) { return static_cast<Index>(r) * n + c; };
    for (int32_t j = 0; j < n; ++j)
        perm[j] = j;
    for (int32_t i = 0; i < n; ++i) {
        swap_perm(perm, i, pivot_position(perm, i, n, [&](int32_t c) {
                      return modulus2(ar[at(i, c)], ai[at(i, c)]);
                  }));
        const int32_t d = perm[i];
        const double pa = ar[at(i, d)], pb = ai[at(i, d)];
        // One division and two products, where gauss_solve_complex divides twice; the two forms
        // can round differently in the last bit.
        const double s = 1.0 / (pa * pa + pb * pb);
        const double rr = pa * s, ri = -pb * s;
        auto scale = [&](double* re, double* im, Index q) {
            const double x = re[q], y = im[q];
            re[q] = x * rr - y * ri;
            im[q] = x * ri + y * rr;
        };
        for (int32_t j = i + 1; j < n; ++j)
            scale(ar, ai, at(j, d));
        for (int32_t row = 0; row < m; ++row)
            scale(br, bi, at(row, d));
        for (int32_t j = i + 1; j < n; ++j) {
            if (work_done(poll, n - i + m)) return;
            const int32_t f = perm[j];
            const double hr = ar[at(i, f)], hi = ai[at(i, f)];
            if (hr == 0 && hi == 0) continue;
            for (int32_t k = i + 1; k < n; ++k) {
                const double xr = ar[at(k, d)], xi = ai[at(k, d)];
                ar[at(k, f)] -= hr * xr - hi * xi;
                ai[at(k, f)] -= hr * xi + hi * xr;
            }
            for (int32_t row = 0; row < m; ++row) {
                const double xr = br[at(row, d)], xi = bi[at(row, d)];
                br[at(row, f)] -= hr * xr - hi * xi;
                bi[at(row, f)] -= hr * xi + hi * xr;
            }
        }
    }
    for (int32_t i = n - 1; i >= 1; --i) {
        const int32_t c = perm[i];
        if (work_done(poll, int64_t{i} * m)) return;
        for (int32_t j = 0; j < i; ++j) {
            const int32_t f = perm[j];
            const double er = ar[at(i, f)], ei = ai[at(i, f)];
            if (er == 0 && ei == 0) continue;
            for (int32_t row = 0; row < m; ++row) {
                const double xr = br[at(row, c)], xi = bi[at(row, c)];
                br[at(row, f)] -= er * xr - ei * xi;
                bi[at(row, f)] -= er * xi + ei * xr;
            }
        }
    }
    // The two planes share one permutation and are gathered one after the other, each using the
    // start of A as scratch.
    gather_columns(br, n, m, perm, A);
    gather_columns(bi, n, m, perm, A);
}

// The determinant is the product of the pivots, negated once for each real exchange. A triangle is
// enough, so there is no back substitution. For {1 3; 2 4} the exchange gives -1, the pivot 2
// gives -2, and the remaining pivot 3 - 1 * 2 = 1 leaves -2. With n = 0 the result is 1. If
// work_done stops the loop, *det is not written.
void det_real(double* A, double* det, int32_t n, int32_t* perm, WorkPoll* poll) {
    auto a = [&](int32_t r, int32_t c) -> double& { return A[static_cast<Index>(r) * n + c]; };
    double result = 1.0;
    for (int32_t j = 0; j < n; ++j)
        perm[j] = j;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t at =
            pivot_position(perm, i, n, [&](int32_t r) { return std::fabs(a(r, i)); });
        // The sign must be decided from the position before the swap; a pivot already in place
        // costs no sign change.
        if (at != i) result = -result;
        swap_perm(perm, i, at);
        const int32_t d = perm[i];
        const double p = a(d, i);
        result = result * p;
        // The pivot is already in the product, so stopping here still delivers it through *det,
        // and the division below never meets a zero pivot.
        if (p == 0 || std::isnan(p)) break;
        for (int32_t j = i + 1; j < n; ++j)
            a(d, j) = a(d, j) / p;
        for (int32_t j = i + 1; j < n; ++j) {
            if (work_done(poll, n - i)) return;
            const int32_t f = perm[j];
            const double h = a(f, i);
            for (int32_t k = i + 1; k < n; ++k)
                a(f, k) -= h * a(d, k);
        }
    }
    *det = result;
}

// The complex counterpart of det_real, with the planes of A passed separately, so they need not be
// adjacent. Neither output is written when work_done ends the loop early.
void det_complex(double* A_re, double* A_im, double* det_re, double* det_im, int32_t n,
                 int32_t* perm, WorkPoll* poll) {
    auto at = [&](int32_t r, int32_t c) { return static_cast<Index>(r) * n + c; };
    double dr = 1.0, di = 0.0;
    for (int32_t j = 0; j < n; ++j)
        perm[j] = j;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t pos = pivot_position(
            perm, i, n, [&](int32_t r) { return modulus2(A_re[at(r, i)], A_im[at(r, i)]); });
        if (pos != i) {
            dr = -dr;
            di = -di;
        }
        swap_perm(perm, i, pos);
        const int32_t d = perm[i];
        const double pa = A_re[at(d, i)], pb = A_im[at(d, i)];
        // nr holds the new real part aside because the imaginary part still needs the old dr.
        const double nr = dr * pa - di * pb;
        di = dr * pb + di * pa;
        dr = nr;
        if ((pa == 0 && pb == 0) || std::isnan(pa) || std::isnan(pb)) break;
        const double g = pa * pa + pb * pb;
        const double rr = pa / g, ri = -pb / g;
        // Dividing the pivot row by the pivot takes that factor out of the determinant; it was
        // multiplied into dr and di just above.
        for (int32_t j = i + 1; j < n; ++j) {
            const double x = A_re[at(d, j)], y = A_im[at(d, j)];
            A_re[at(d, j)] = x * rr - y * ri;
            A_im[at(d, j)] = x * ri + y * rr;
        }
        for (int32_t j = i + 1; j < n; ++j) {
            if (work_done(poll, n - i)) return;
            const int32_t f = perm[j];
            const double hr = A_re[at(f, i)], hi = A_im[at(f, i)];
            for (int32_t k = i + 1; k < n; ++k) {
                const double xr = A_re[at(d, k)], xi = A_im[at(d, k)];
                A_re[at(f, k)] -= hr * xr - hi * xi;
                A_im[at(f, k)] -= hr * xi + hi * xr;
            }
        }
    }
    *det_re = dr;
    *det_im = di;
}

}  // namespace mervato

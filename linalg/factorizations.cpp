// Dense factorisations on caller arrays: QR by Householder reflectors (with optional column
// pivoting), LU by Gaussian elimination with partial pivoting, and Cholesky. Matrices are
// row-major; a complex one is a real plane and an imaginary plane. Nothing allocates.
#include <cmath>
#include <cstddef>
#include <utility>

#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

inline Index at(int32_t i, int32_t j, int32_t cols) {
    return static_cast<Index>(i) * cols + j;
}

void set_identity(double* Q, int32_t m) {
    for (Index k = 0; k < static_cast<Index>(m) * m; ++k)
        Q[k] = 0.0;
    for (int32_t i = 0; i < m; ++i)
        Q[at(i, i, m)] = 1.0;
}

void swap_columns(double* A, int32_t m, int32_t n, int32_t p, int32_t q) {
    for (int32_t i = 0; i < m; ++i)
        std::swap(A[at(i, p, n)], A[at(i, q, n)]);
}

void swap_rows(double* A, int32_t n, int32_t p, int32_t q) {
    for (int32_t c = 0; c < n; ++c)
        std::swap(A[at(p, c, n)], A[at(q, c, n)]);
}

// The column with the largest remaining norm from s on; a later one wins only when strictly
// larger, and a NaN norm never wins.
int32_t pivot_column(const double* norms, int32_t s, int32_t n) {
    // Starting at s means that ties, or a tail made up wholly of NaN norms, keep column s and
    // cause no swap.
    int32_t p = s;
    for (int32_t j = s + 1; j < n; ++j)
        if (norms[j] > norms[p] || (std::isnan(norms[p]) && !std::isnan(norms[j]))) p = j;
    return p;
}

void clear_below_diagonal(double* A, int32_t m, int32_t n) {
    for (int32_t i = 1; i < m; ++i)
        for (int32_t j = 0; j < i && j < n; ++j)
            A[at(i, j, n)] = 0.0;
}

}  // namespace

// Reduces A to R one column at a time, applying each reflector to A from the left and to Q from
// the right, so that Q * R equals A with its columns in perm order. Q and perm may each be null.
// work holds the reflector in its first m elements and, with perm, n squared column norms after
// it. A stop returns with A and Q half transformed, so the caller must check the poll before using
// them.
void qr_real(double* A, int32_t m, int32_t n, double* Q, int32_t* perm, double* work,
             WorkPoll* poll) {
    double* v = work;
    double* norms = work + m;
    if (perm) {
        for (int32_t j = 0; j < n; ++j) {
            perm[j] = j;
            double s = 0.0;
            for (int32_t i = 0; i < m; ++i)
                s += A[at(i, j, n)] * A[at(i, j, n)];
            norms[j] = s;
        }
    }
    if (Q) set_identity(Q, m);
    const int32_t steps = m < n ? m : n;
    for (int32_t s = 0; s < steps; ++s) {
        if (work_done(poll, 4 * static_cast<int64_t>(m) * (m + n))) return;
        if (perm) {
            const int32_t p = pivot_column(norms, s, n);
            // A largest remaining norm of exactly zero ends the reduction early. This breaks
            // rather than returns, so that the part below the diagonal is still cleared.
            if (norms[p] == 0.0) break;
            if (p != s) {
                std::swap(perm[s], perm[p]);
                // norms[j] must keep describing the column now in position j, so it moves together
                // with perm and the column itself.
                std::swap(norms[s], norms[p]);
                swap_columns(A, m, n, s, p);
            }
        }
        double beta = 0.0;
        // The reflector is made from column s, from the diagonal down: m - s elements that lie n
        // apart because the matrix is row-major.
        householder_vector_real(A + at(s, s, n), m - s, n, v, &beta);
        householder_apply_left_real(A, m, n, v, beta, s, m);
        // Row s is now final, so its entry leaves each later column's squared norm: a column with
        // 25 remaining and a 3 in row s goes on with 16. This saves summing the columns again at
        // every step.
        if (perm)
            for (int32_t j = s + 1; j < n; ++j)
                norms[j] -= A[at(s, j, n)] * A[at(s, j, n)];
        if (Q) householder_apply_right_real(Q, m, m, v, beta, s, m);
    }
    clear_below_diagonal(A, m, n);
}

// The same reduction as qr_real on split planes. work needs 2 * m elements for the two parts of
// the reflector, plus n for the norms when perm is given, and Q_im must be valid whenever Q_re is.
void qr_complex(double* A_re, double* A_im, int32_t m, int32_t n, double* Q_re, double* Q_im,
                int32_t* perm, double* work, WorkPoll* poll) {
    double* v_re = work;
    double* v_im = work + m;
    double* norms = work + 2 * static_cast<Index>(m);
    if (perm) {
        for (int32_t j = 0; j < n; ++j) {
            perm[j] = j;
            double s = 0.0;
            for (int32_t i = 0; i < m; ++i) {
                const Index q = at(i, j, n);
                s += A_re[q] * A_re[q] + A_im[q] * A_im[q];
            }
            norms[j] = s;
        }
    }
    if (Q_re) {
        set_identity(Q_re, m);
        for (Index k = 0; k < static_cast<Index>(m) * m; ++k)
            Q_im[k] = 0.0;
    }
    const int32_t steps = m < n ? m : n;
    for (int32_t s = 0; s < steps; ++s) {
        if (work_done(poll, 4 * static_cast<int64_t>(m) * (m + n))) return;
        if (perm) {
            const int32_t p = pivot_column(norms, s, n);
            if (norms[p] == 0.0) break;
            if (p != s) {
                std::swap(perm[s], perm[p]);
                std::swap(norms[s], norms[p]);
                swap_columns(A_re, m, n, s, p);
                swap_columns(A_im, m, n, s, p);
            }
        }
        double beta = 0.0;
        householder_vector_complex(A_re + at(s, s, n), A_im + at(s, s, n), m - s, n, v_re, v_im,
                                   &beta);
        householder_apply_left_complex(A_re, A_im, m, n, v_re, v_im, beta, s, m);
        if (perm)
            for (int32_t j = s + 1; j < n; ++j) {
                const Index q = at(s, j, n);
                norms[j] -= A_re[q] * A_re[q] + A_im[q] * A_im[q];
            }
        if (Q_re) householder_apply_right_complex(Q_re, Q_im, m, m, v_re, v_im, beta, s, m);
    }
    clear_below_diagonal(A_re, m, n);
    clear_below_diagonal(A_im, m, n);
}

// Eliminates in place with row swaps: the multipliers replace the entries they cancel, L's unit
// diagonal is not stored, and order records which original row sits in each position. A stop
// leaves the matrix partly reduced.
void lu_factor_real(double* A, int32_t m, int32_t n, int32_t* order, WorkPoll* poll) {
    for (int32_t i = 0; i < m; ++i)
        order[i] = i;
    // The last row has nothing beneath it to eliminate, so a 3 x 5 matrix takes 2 steps and a 5 x
    // 3 takes 3.
    for (int32_t i = 0; i < m - 1 && i < n; ++i) {
        if (work_done(poll, 4 * static_cast<int64_t>(m - i) * (n - i))) return;
        int32_t j = i;
        double best = std::fabs(A[at(i, i, n)]);
        for (int32_t r = i + 1; r < m; ++r) {
            const double a = std::fabs(A[at(r, i, n)]);
            // Every comparison with NaN is false, so without the second test a NaN in the starting
            // row would stay the pivot even when usable entries lie below it.
            if (a > best || (std::isnan(best) && !std::isnan(a))) {
                best = a;
                j = r;
            }
        }
        std::swap(order[i], order[j]);
        // Whole rows are swapped, including the multipliers stored in earlier columns, which keeps
        // L consistent with order.
        if (j != i) swap_rows(A, n, i, j);
        const double pivot = A[at(i, i, n)];
        // Skipping the column avoids dividing by zero; the zero stays on U's diagonal and the
        // elimination goes on with the next column.
        if (pivot == 0.0) continue;
        for (int32_t r = i + 1; r < m; ++r) {
            // With rows (4, 6) and (2, 5), l = 2 / 4 = 0.5 takes the place of the 2, and the 5
            // becomes 5 - 0.5 * 6 = 2.
            const double l = A[at(r, i, n)] / pivot;
            A[at(r, i, n)] = l;
            for (int32_t c = i + 1; c < n; ++c)
                A[at(r, c, n)] -= l * A[at(i, c, n)];
        }
    }
}

void lu_factor_complex(double* A_re, double* A_im, int32_t m, int32_t n, int32_t* order,
                       WorkPoll* poll) {
    // Squared moduli order the candidates just as moduli would, without a square root, and the
    // pivot's own is also the divisor needed below.
    auto modulus2 = [&](int32_t r, int32_t c) {
        const Index q = at(r, c, n);
        return A_re[q] * A_re[q] + A_im[q] * A_im[q];
    };
    for (int32_t i = 0; i < m; ++i)
        order[i] = i;
    for (int32_t i = 0; i < m - 1 && i < n; ++i) {
        if (work_done(poll, 4 * static_cast<int64_t>(m - i) * (n - i))) return;
        int32_t j = i;
        double best = modulus2(i, i);
        for (int32_t r = i + 1; r < m; ++r) {
            const double a = modulus2(r, i);
            if (a > best || (std::isnan(best) && !std::isnan(a))) {
                best = a;
                j = r;
            }
        }
        std::swap(order[i], order[j]);
        if (j != i) {
            swap_rows(A_re, n, i, j);
            swap_rows(A_im, n, i, j);
        }
        const double p2 = modulus2(i, i);
        if (p2 == 0.0) continue;
        const double pr = A_re[at(i, i, n)], pi = A_im[at(i, i, n)];
        for (int32_t r = i + 1; r < m; ++r) {
            const Index q = at(r, i, n);
            // l = A(r, i)·conj(p) / |p|²
            const double lr = (A_re[q] * pr + A_im[q] * pi) / p2;
            // Both parts are computed before either is stored, since each needs the old entry: 3 +
            // i over a pivot of 1 + i gives lr = 4 / 2 = 2 and li = (1 - 3) / 2 = -1.
            const double li = (A_im[q] * pr - A_re[q] * pi) / p2;
            A_re[q] = lr;
            A_im[q] = li;
            for (int32_t c = i + 1; c < n; ++c) {
                const Index t = at(r, c, n), u = at(i, c, n);
                A_re[t] -= lr * A_re[u] - li * A_im[u];
                A_im[t] -= lr * A_im[u] + li * A_re[u];
            }
        }
    }
}

// Reads only the diagonal and upper triangle of the input, builds the factor column by column in
// the lower triangle, and finally moves it to the upper one, giving R with transpose(R) * R = A.
// For rows (4, 2) and (2, 5) the result is (2, 1) and (0, 2). On false the array is left partly
// overwritten.
bool cholesky_real(double* a, int32_t n, WorkPoll* poll) {
    for (int32_t i = 0; i < n; ++i) {
        if (work_done(poll, 4 * static_cast<int64_t>(n) * (i + 1))) return false;
        double c = a[at(i, i, n)];
        for (int32_t j = i - 1; j >= 0; --j)
            c -= a[at(i, j, n)] * a[at(i, j, n)];
        // c is the square of the next diagonal entry, so zero, negative or NaN ends the
        // factorisation: rows (4, 2) and (2, 1) reach c = 1 - 1 * 1 = 0.
        if (std::isnan(c) || !(c > 0.0)) return false;
        const double d = std::sqrt(c);
        for (int32_t k = i + 1; k < n; ++k) {
            double s = a[at(i, k, n)];
            for (int32_t l = i - 1; l >= 0; --l)
                s -= a[at(i, l, n)] * a[at(k, l, n)];
            a[at(k, i, n)] = s / d;
        }
        a[at(i, i, n)] = d;
    }
    // This move has to wait until all columns are done, because the loop above still reads input
    // from the upper triangle.
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = 0; j < i; ++j) {
            a[at(j, i, n)] = a[at(i, j, n)];
            a[at(i, j, n)] = 0.0;
        }
    return true;
}

bool cholesky_complex(double* re, double* im, int32_t n, WorkPoll* poll) {
    for (int32_t i = 0; i < n; ++i) {
        if (work_done(poll, 4 * static_cast<int64_t>(n) * (i + 1))) return false;
        double c = re[at(i, i, n)];
        for (int32_t j = 0; j < i; ++j) {
            const Index q = at(i, j, n);
            c -= re[q] * re[q] + im[q] * im[q];
        }
        if (std::isnan(c) || !(c > 0.0)) return false;
        const double d = std::sqrt(c);
        for (int32_t k = i + 1; k < n; ++k) {
            // Starts from the input's upper entry (i, k); the quotient is the factor's entry (i,
            // k), parked at (k, i) so that the unread input stays intact.
            double sr = re[at(i, k, n)], si = im[at(i, k, n)];
            // minus conj(stored(i, l))·stored(k, l)
            for (int32_t l = 0; l < i; ++l) {
                const Index p = at(i, l, n), q = at(k, l, n);
                sr -= re[p] * re[q] + im[p] * im[q];
                si -= re[p] * im[q] - im[p] * re[q];
            }
            re[at(k, i, n)] = sr / d;
            im[at(k, i, n)] = si / d;
        }
        re[at(i, i, n)] = d;
    }
    // The parked values are already those of the upper factor, so they move across without
    // conjugation, giving conjugate transpose(R) * R = A.
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = 0; j < i; ++j) {
            re[at(j, i, n)] = re[at(i, j, n)];
            im[at(j, i, n)] = im[at(i, j, n)];
            re[at(i, j, n)] = 0.0;
            im[at(i, j, n)] = 0.0;
        }
    return true;
}

}  // namespace mervato

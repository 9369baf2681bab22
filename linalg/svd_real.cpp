// The real singular value decomposition: Householder bidiagonalisation, accumulation of the
// transformations, implicit-shift QR on the bidiagonal and a final ordering; the singular values
// of a complex matrix through the real embedding [Re -Im; Im Re].
#include <cmath>
#include <cstddef>

#include "engine/sort_kernels.h"
#include "linalg/linalg.h"

namespace mervato {

// Factors a row-major m-by-n matrix in place. The reduction leaves its reflection vectors in a,
// the diagonal in w and the superdiagonal in e; the two accumulation steps turn the vectors into V
// and the left factor, and QR sweeps then drive e to zero while rotating the columns of both. V
// has to be accumulated first, because building the left factor zeroes the row vectors that V is
// made from. A broken poll makes each stage return early, and the final ordering is then skipped.
static_assert(sizeof(int) == 4, "the index vector laid over double scratch holds 32-bit ints");

namespace {

using Index = std::ptrdiff_t;

// Rotates columns p and q of an r-by-cols matrix: (y, z) -> (y·c + z·s, z·c - y·s).
void rotate_columns(double* a, int32_t rows, int32_t cols, int32_t p, int32_t q, double c,
                    double s) {
    // Both entries are read before either is written. With c = 0 and s = 1 the pair (y, z) becomes
    // (z, -y).
    for (int32_t j = 0; j < rows; ++j) {
        double* row = a + static_cast<Index>(j) * cols;
        const double y = row[p], z = row[q];
        row[p] = y * c + z * s;
        row[q] = z * c - y * s;
    }
}

// g takes the sign of f: +|g| when f >= 0, else -|g|.
inline double with_sign_of(double g, double f) {
    return f >= 0.0 ? std::fabs(g) : -std::fabs(g);
}

// True when x is below the last bit of anorm.
inline bool negligible(double x, double anorm) {
    // The test is relative to anorm through rounding: with anorm = 1, x = 1e-17 passes and 1e-15
    // does not. A NaN never passes.
    return std::fabs(x) + anorm == anorm;
}

// Works on the caller's arrays and owns none of them. w and e hold n values each; e[i] couples
// columns i-1 and i, so e[0] stays zero.
struct Bidiagonal {
    double* a;
    int32_t m, n;
    double* w;
    double* e;
    double anorm = 0.0;
    double g = 0.0;  // the last row step's g, which starts the accumulation of V
    WorkPoll* poll = nullptr;

    // Each step counts the two passes over the rows below it; true once broken.
    bool stop(int32_t i) const { return work_done(poll, 4 * static_cast<int64_t>(m) * (n - i)); }

    double& A(int32_t i, int32_t j) const { return a[static_cast<Index>(i) * n + j]; }

    // Step i reflects column i below the diagonal, then row i right of the superdiagonal. For a
    // column (3, 4): scale = 7, s = 25/49, g = -5/7 and h = -40/49, so w[i] = -5 and the stored
    // vector, scaled back, is (8, 4).
    void reduce() {
        double scale = 0.0;
        g = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            if (stop(i)) return;
            const int32_t l = i + 1;
            // scale and g still come from the row step of i-1. Both are zero at i = 0, which gives
            // the e[0] = 0 that the split search depends on.
            e[i] = scale * g;
            g = scale = 0.0;
            if (i < m) {
                for (int32_t k = i; k < m; ++k)
                    scale += std::fabs(A(k, i));
                // A column of zeros needs no reflection and would divide by zero here; g stays 0
                // and so does w[i].
                if (scale != 0.0) {
                    double s = 0.0;
                    for (int32_t k = i; k < m; ++k) {
                        A(k, i) /= scale;
                        s += A(k, i) * A(k, i);
                    }
                    const double f = A(i, i);
                    // g takes the sign opposite to f, so f - g adds magnitudes without
                    // cancellation and h is strictly negative, fit to divide by.
                    g = -with_sign_of(std::sqrt(s), f);
                    const double h = f * g - s;
                    A(i, i) = f - g;
                    for (int32_t j = l; j < n; ++j) {
                        double t = 0.0;
                        for (int32_t k = i; k < m; ++k)
                            t += A(k, i) * A(k, j);
                        const double q = t / h;
                        for (int32_t k = i; k < m; ++k)
                            A(k, j) += q * A(k, i);
                    }
                    for (int32_t k = i; k < m; ++k)
                        A(k, i) *= scale;
                }
            }
            w[i] = scale * g;
            g = scale = 0.0;
            if (i < m && i != n - 1) {
                for (int32_t k = l; k < n; ++k)
                    scale += std::fabs(A(i, k));
                if (scale != 0.0) {
                    double s = 0.0;
                    for (int32_t k = l; k < n; ++k) {
                        A(i, k) /= scale;
                        s += A(i, k) * A(i, k);
                    }
                    const double f = A(i, l);
                    g = -with_sign_of(std::sqrt(s), f);
                    const double h = f * g - s;
                    A(i, l) = f - g;
                    // The entries of e from l on serve as scratch for the row vector over h. Each
                    // is overwritten at the start of its own step before it is read as a
                    // superdiagonal.
                    for (int32_t k = l; k < n; ++k)
                        e[k] = A(i, k) / h;
                    for (int32_t j = l; j < m; ++j) {
                        double t = 0.0;
                        for (int32_t k = l; k < n; ++k)
                            t += A(j, k) * A(i, k);
                        for (int32_t k = l; k < n; ++k)
                            A(j, k) += t * e[k];
                    }
                    for (int32_t k = l; k < n; ++k)
                        A(i, k) *= scale;
                }
            }
            // anorm ends as the largest |w[i]| + |e[i]|, the yardstick for every negligible test
            // in the QR stage.
            const double size = std::fabs(w[i]) + std::fabs(e[i]);
            if (size > anorm) anorm = size;
        }
    }

    void accumulate_right(double* v) const {
        auto V = [&](int32_t i, int32_t j) -> double& { return v[static_cast<Index>(i) * n + j]; };
        double gi = g;
        int32_t l = n;
        // Running from the last column back means each reflection touches only the trailing block
        // of V already built.
        for (int32_t i = n - 1; i >= 0; --i) {
            if (stop(i)) return;
            if (i < n - 1) {
                // A zero superdiagonal means row i had no reflection, so V only gains a row and
                // column of the identity.
                if (gi != 0.0) {
                    // Two divisions avoid forming A(i, l) · gi, which could underflow. A row tail
                    // (3, 4) is stored as (8, 4) with gi = -5 and gives (-0.2, -0.1).
                    for (int32_t j = l; j < n; ++j)
                        V(j, i) = (A(i, j) / A(i, l)) / gi;
                    for (int32_t j = l; j < n; ++j) {
                        double s = 0.0;
                        for (int32_t k = l; k < n; ++k)
                            s += A(i, k) * V(k, j);
                        for (int32_t k = l; k < n; ++k)
                            V(k, j) += s * V(k, i);
                    }
                }
                for (int32_t j = l; j < n; ++j)
                    V(i, j) = V(j, i) = 0.0;
            }
            V(i, i) = 1.0;
            // e[i] was produced by row step i-1, the row the next turn of the loop handles.
            gi = e[i];
            l = i;
        }
    }

    void accumulate_left() const {
        // Only the first min(m, n) columns had a column step. When m < n, the columns from m on
        // are zeroed row by row and stay zero here.
        for (int32_t i = (m < n ? m : n) - 1; i >= 0; --i) {
            if (stop(i)) return;
            const int32_t l = i + 1;
            for (int32_t j = l; j < n; ++j)
                A(i, j) = 0.0;
            if (w[i] != 0.0) {
                const double gi = 1.0 / w[i];
                for (int32_t j = l; j < n; ++j) {
                    double s = 0.0;
                    // The sum can start at l because A(i, j) has just been set to zero.
                    for (int32_t k = l; k < m; ++k)
                        s += A(k, i) * A(k, j);
                    const double f = (s / A(i, i)) * gi;
                    for (int32_t k = i; k < m; ++k)
                        A(k, j) += f * A(k, i);
                }
                // For the column (3, 4), stored as (8, 4) with w[i] = -5, this gives (-1.6, -0.8);
                // adding 1 on the diagonal makes it (-0.6, -0.8), a unit vector.
                for (int32_t j = i; j < m; ++j)
                    A(j, i) *= gi;
            } else {
                for (int32_t j = i; j < m; ++j)
                    A(j, i) = 0.0;
            }
            A(i, i) += 1.0;
        }
    }

    // Implicit-shift QR on the bidiagonal (w, e); rotations go to the columns of a and v.
    void diagonalise(double* v) const {
        // Values settle from the bottom up: once the block ending at k has shrunk to one entry,
        // w[k] is final.
        for (int32_t k = n - 1; k >= 0; --k) {
            // The cap ends the work even on input that never converges, such as NaN.
            for (int pass = 0; pass < 30; ++pass) {
                if (stop(0)) return;
                // Search for a split; at l = 0 the block always splits (e[0] = 0), so a NaN
                // that defeats every comparison never reaches w[-1].
                int32_t l = k;
                bool cancel = false;
                for (; l > 0; --l) {
                    // A negligible e[l] already separates the block l..k. A negligible w[l - 1]
                    // does not, so e[l] must first be rotated away.
                    if (negligible(e[l], anorm)) break;
                    if (negligible(w[l - 1], anorm)) {
                        cancel = true;
                        break;
                    }
                }
                if (cancel) {
                    const int32_t nm = l - 1;
                    // With c = 0 the first turn clears e[l]; its value moves on as f against later
                    // rows until it is negligible or passes k. Only the columns of a take part,
                    // since these rotations act from the left.
                    double c = 0.0, s = 1.0;
                    for (int32_t i = l; i <= k; ++i) {
                        const double f = s * e[i];
                        e[i] = c * e[i];
                        if (negligible(f, anorm)) break;
                        const double gw = w[i];
                        const double h = safe_hypot(f, gw);
                        w[i] = h;
                        c = gw / h;
                        s = -f / h;
                        rotate_columns(a, m, n, nm, i, c, s);
                    }
                }
                const double z = w[k];
                if (l == k) {
                    // Singular values are made non-negative by moving the sign into the matching
                    // column of V.
                    if (z < 0.0) {
                        w[k] = -z;
                        if (v)
                            for (int32_t j = 0; j < n; ++j)
                                v[static_cast<Index>(j) * n + k] *= -1.0;
                    }
                    break;
                }
                chase(v, l, k, z);
            }
        }
    }

    // One QR sweep over the block l..k, with l < k. The split search found e[k], w[k - 1] and w[l]
    // not negligible, which keeps the divisors h, y and x from being zero.
    void chase(double* v, int32_t l, int32_t k, double z) const {
        double x = w[l];
        double y = w[k - 1];
        double g2 = e[k - 1];
        double h = e[k];
        double f = ((y - z) * (y + z) + (g2 - h) * (g2 + h)) / (2.0 * h * y);
        g2 = safe_hypot(f, 1.0);
        // g2 is given the sign of f, so the sum cannot cancel and its magnitude is at least 1.
        f = ((x - z) * (x + z) + h * ((y / (f + with_sign_of(g2, f))) - h)) / x;
        double c = 1.0, s = 1.0;
        for (int32_t j = l; j < k; ++j) {
            const int32_t i = j + 1;
            g2 = e[i];
            y = w[i];
            h = s * g2;
            g2 = c * g2;
            double zz = safe_hypot(f, h);
            e[j] = zz;
            c = f / zz;
            s = h / zz;
            f = x * c + g2 * s;
            g2 = g2 * c - x * s;
            h = y * s;
            y = y * c;
            // Each turn makes two rotations: this one acts from the right and goes to V, the
            // second from the left and goes to a. Together they push the unwanted entry one place
            // down the bidiagonal.
            if (v) rotate_columns(v, n, n, j, i, c, s);
            zz = safe_hypot(f, h);
            w[j] = zz;
            // When both f and h are zero the previous c and s are kept, which avoids dividing by
            // zero.
            if (zz != 0.0) {
                c = f / zz;
                s = h / zz;
            }
            f = c * g2 + s * y;
            x = c * y - s * g2;
            rotate_columns(a, m, n, j, i, c, s);
        }
        // The first turn wrote a working value into e[l]; the block starts here, so it must be
        // zero again. e[k] keeps the remaining coupling for the next split search.
        e[l] = 0.0;
        e[k] = f;
        w[k] = x;
    }
};

// Column k of the rows-by-n matrix receives the old column index[k]; buffer holds n doubles.
void permute_columns(double* a, int32_t rows, int32_t n, const int32_t* index, double* buffer) {
    // Each row goes through the buffer because it is rewritten in place: index (2, 0, 1) turns
    // (10, 20, 30) into (30, 10, 20).
    for (int32_t r = 0; r < rows; ++r) {
        double* row = a + static_cast<Index>(r) * n;
        for (int32_t k = 0; k < n; ++k)
            buffer[k] = row[index[k]];
        for (int32_t k = 0; k < n; ++k)
            row[k] = buffer[k];
    }
}

}  // namespace

// Squares only a ratio of at most 1, so large inputs do not overflow midway: 3e200 and 4e200 give
// 4e200 · sqrt(1 + 0.75²) = 5e200.
double safe_hypot(double a, double b) {
    const double x = std::fabs(a), y = std::fabs(b);
    if (x > y) {
        const double r = y / x;
        return x * std::sqrt(1.0 + r * r);
    }
    if (b != 0.0) {
        const double r = x / y;
        return y * std::sqrt(1.0 + r * r);
    }
    return 0.0;
}

// On return a holds the left vectors and w the n values; v may be null. scratch needs n doubles
// for e, and with v another n 32-bit ints after them.
void svd_real(double* a, int32_t m, int32_t n, double* w, double* v, double* scratch,
              WorkPoll* poll) {
    if (n <= 0) return;
    Bidiagonal b{a, m, n, w, scratch};
    b.poll = poll;
    b.reduce();
    if (v) b.accumulate_right(v);
    b.accumulate_left();
    b.diagonalise(v);
    if (poll != nullptr && poll->broken()) return;
    // Without v only the values are ordered; the columns of a stay as computed.
    if (!v) {
        shell_sort_real(w, n, 1, true);
        return;
    }
    auto* index = reinterpret_cast<int32_t*>(scratch + n);
    for (int32_t k = 0; k < n; ++k)
        index[k] = k;
    // Values and indices start at the same end with the same stride, so index[k] remains the
    // original column of w[k].
    shell_sort_real_with_index(w + (n - 1), index + (n - 1), n, -1);
    // e is finished with, so its n doubles can serve as the row buffer; the indices lie just above
    // and are not overwritten.
    permute_columns(a, m, n, index, scratch);
    permute_columns(v, n, n, index, scratch);
}

void svd_values_complex(const double* re, const double* im, int32_t m, int32_t n, double* s,
                        double* scratch) {
    if (n <= 0) return;
    const Index cols = 2 * static_cast<Index>(n);
    // scratch holds 3n + 1 doubles for svd_real, then the 2m-by-2n embedding, then 2n values: 4mn
    // + 5n + 1 in all, or 35 for m = 3 and n = 2.
    double* big = scratch + 3 * static_cast<Index>(n) + 1;
    double* values = big + 4 * static_cast<Index>(m) * n;
    for (int32_t i = 0; i < m; ++i) {
        const double* r = re + static_cast<Index>(i) * n;
        const double* q = im + static_cast<Index>(i) * n;
        double* top = big + i * cols;
        double* bottom = big + (m + static_cast<Index>(i)) * cols;
        for (int32_t j = 0; j < n; ++j) {
            top[j] = r[j];
            top[n + j] = -q[j];
            bottom[j] = q[j];
            bottom[n + j] = r[j];
        }
    }
    svd_real(big, 2 * m, 2 * n, values, nullptr, scratch);
    // The embedding has each singular value twice, and sorting makes the twins neighbours: 5, 5,
    // 2, 2 yields 5, 2.
    for (int32_t i = 0; i < n; ++i)
        s[i] = values[2 * static_cast<Index>(i)];
}

}  // namespace mervato

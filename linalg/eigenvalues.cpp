// Eigenvalue kernels: cyclic Jacobi rotations for symmetric matrices, and for general real
// matrices stabilised elimination to Hessenberg form followed by the shifted double-step QR
// iteration that reads the eigenvalues off as 1-by-1 and 2-by-2 blocks split away at the bottom.
#include <cmath>
#include <cstddef>

#include "engine/numeric_constants.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

// The Jacobi rotation of a pair: (g, h) becomes (g - s(h + g tau), h + s(g - h tau)).
inline void rotate(double& g, double& h, double s, double tau) {
    // Both old values are copied first, because the new h needs g as it was before the assignment.
    const double a = g, b = h;
    g = a - s * (b + a * tau);
    h = b + s * (a - b * tau);
}

}  // namespace

// Reads and rotates only the diagonal and the entries above it, so the lower triangle keeps its
// old contents while the upper one is destroyed. work must hold 2n doubles, and V may be null. The
// values in d are not sorted; column i of V belongs to d[i]. A broken poll returns midway with
// partial results, so the caller has to check the poll.
void eig_symmetric_jacobi(double* A, int n, double* d, double* V, double* work, WorkPoll* poll) {
    const auto at = [&](int i, int j) -> double& { return A[static_cast<Index>(i) * n + j]; };
    double* b = work;
    double* z = work + n;
    if (V != nullptr) {
        for (Index q = 0; q < static_cast<Index>(n) * n; ++q)
            V[q] = 0.0;
        for (int i = 0; i < n; ++i)
            V[static_cast<Index>(i) * n + i] = 1.0;
    }
    // b keeps the diagonal as it stood when the sweep began and z sums the sweep's changes to it;
    // d is the running value the rotations use.
    for (int i = 0; i < n; ++i) {
        b[i] = d[i] = at(i, i);
        z[i] = 0.0;
    }
    for (int sweep = 0; sweep < 50; ++sweep) {
        double sm = 0.0;
        for (int p = 0; p + 1 < n; ++p)
            for (int q = p + 1; q < n; ++q)
                sm += std::fabs(at(p, q));
        if (sm == 0.0)
            return;
        // The first four sweeps skip small entries: with n = 3 and sm = 9 the threshold is 0.2.
        // Later sweeps rotate every nonzero entry not dropped as negligible.
        const double threshold = sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0;
        for (int p = 0; p + 1 < n; ++p) {
            if (work_done(poll, 4 * static_cast<int64_t>(n - p) * n)) return;
            for (int q = p + 1; q < n; ++q) {
                const double g = 100.0 * std::fabs(at(p, q));
                // From the sixth sweep on, an entry is dropped without a rotation when even 100
                // times its size changes neither diagonal value in double precision.
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                    std::fabs(d[q]) + g == std::fabs(d[q])) {
                    at(p, q) = 0.0;
                    continue;
                }
                // The negated test also skips NaN, and it skips zero entries, so the division by
                // at(p, q) below never has a zero divisor.
                if (!(std::fabs(at(p, q)) > threshold))
                    continue;
                double h = d[q] - d[p];
                double t;
                // For a relatively tiny entry the tangent is just the quotient, which avoids
                // squaring a huge theta. h cannot be zero here, since g is positive.
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = at(p, q) / h;
                } else {
                    // t is the smaller root of t*t + 2*theta*t - 1 = 0, which keeps the angle
                    // within 45 degrees. With both diagonal values 2 and the entry 1, theta is 0
                    // and t is 1, and the diagonal becomes 1 and 3.
                    const double theta = 0.5 * h / at(p, q);
                    t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                    if (theta < 0)
                        t = -t;
                }
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                h = t * at(p, q);
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                at(p, q) = 0.0;
                // Three ranges are needed to stay above the diagonal: where j lies past p or q,
                // the mirrored entry at(p, j) or at(q, j) stands in for the one below.
                for (int j = 0; j < p; ++j)
                    rotate(at(j, p), at(j, q), s, tau);
                for (int j = p + 1; j < q; ++j)
                    rotate(at(p, j), at(j, q), s, tau);
                for (int j = q + 1; j < n; ++j)
                    rotate(at(p, j), at(q, j), s, tau);
                if (V != nullptr)
                    for (int j = 0; j < n; ++j)
                        rotate(V[static_cast<Index>(j) * n + p], V[static_cast<Index>(j) * n + q],
                               s, tau);
            }
        }
        // Rebuilding d from the sweep's starting values plus the summed changes limits the
        // rounding error gathered over many small updates.
        for (int i = 0; i < n; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0;
        }
    }
}

// Similarity transforms with row pivoting leave the Hessenberg form on and above the subdiagonal.
// The places below it hold the multipliers, not zeros, so a reader must ignore or clear them. Only
// pivots[1] to pivots[n - 2] are written.
void hessenberg_by_elimination(double* A, int n, int* pivots, WorkPoll* poll) {
    const auto at = [&](int i, int j) -> double& { return A[static_cast<Index>(i) * n + j]; };
    for (int i = 1; i + 1 < n; ++i) {
        if (work_done(poll, 2 * static_cast<int64_t>(n - i) * n)) return;
        double x = 0.0;
        int r = i;
        for (int j = i; j < n; ++j) {
            if (std::fabs(at(j, i - 1)) > std::fabs(x)) {
                x = at(j, i - 1);
                r = j;
            }
        }
        pivots[i] = r;
        if (r != i) {
            // Columns left of i - 1 hold earlier multipliers and stay put. The matching column
            // swap below covers all rows, which keeps the eigenvalues unchanged.
            for (int k = i - 1; k < n; ++k) {
                const double t = at(r, k);
                at(r, k) = at(i, k);
                at(i, k) = t;
            }
            for (int k = 0; k < n; ++k) {
                const double t = at(k, r);
                at(k, r) = at(k, i);
                at(k, i) = t;
            }
        }
        if (x == 0.0)
            continue;
        for (int j = i + 1; j < n; ++j) {
            double y = at(j, i - 1);
            if (y == 0.0)
                continue;
            // x is the largest candidate in the column, so the multiplier is at most 1 in size.
            // Subtracting y times row i from row j must be paired with adding y times column j to
            // column i, or the eigenvalues would change.
            y /= x;
            at(j, i - 1) = y;
            for (int k = i; k < n; ++k)
                at(j, k) -= y * at(i, k);
            for (int k = 0; k < n; ++k)
                at(k, i) += y * at(k, j);
        }
    }
}

// Finds eigenvalues from the bottom index upward and destroys H. A complex pair takes neighbouring
// places, positive imaginary part first. False means a broken poll or a spent budget; wr and wi
// are then filled only above the current nn.
bool hessenberg_qr_eigenvalues(double* H, int n, double tol, double* wr, double* wi,
                               WorkPoll* poll) {
    const auto at = [&](int i, int j) -> double& { return H[static_cast<Index>(i) * n + j]; };
    // The sum starts at the subdiagonal, so multipliers left by the elimination do not count.
    double anorm = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = i > 0 ? i - 1 : 0; j < n; ++j)
            anorm += std::fabs(at(i, j));
    if (anorm == 0.0) {
        for (int i = 0; i < n; ++i)
            wr[i] = wi[i] = 0.0;
        return true;
    }
    // t collects the shifts subtracted from the diagonal and is added back to each eigenvalue read
    // off.
    double t = 0.0;
    // The budget is shared by all eigenvalues: n = 4 allows 120 QR steps in total. Splitting off a
    // block costs nothing.
    long budget = 30L * n;
    int nn = n - 1;
    while (nn >= 0) {
        int its = 0;
        const int start = nn;
        while (nn == start) {
            if (work_done(poll, 10 * static_cast<int64_t>(nn + 1) * n)) return false;
            // Climbs to the first negligible subdiagonal entry; rows l to nn then form the active
            // block, with l = 0 if none is found. Two zero diagonal neighbours give no scale, so a
            // share of anorm replaces them.
            int l = nn;
            for (; l >= 1; --l) {
                double s = std::fabs(at(l - 1, l - 1)) + std::fabs(at(l, l));
                if (s == 0.0)
                    s = anorm / ((nn + 1.0) * (nn + 1.0) * 0.5);
                if (std::fabs(at(l, l - 1)) <= tol * s)
                    break;
            }
            double x = at(nn, nn);
            if (l == nn) {
                wr[nn] = x + t;
                wi[nn] = 0.0;
                --nn;
                break;
            }
            double y = at(nn - 1, nn - 1);
            double w = at(nn, nn - 1) * at(nn - 1, nn);
            if (l == nn - 1) {
                const double p = 0.5 * (y - x);
                const double q = p * p + w;
                double z = std::sqrt(std::fabs(q));
                x += t;
                // For the block 1, 2 / -2, 1: p = 0, w = q = -4 and z = 2, giving 1 + 2i and 1 -
                // 2i.
                if (q <= 0.0) {
                    wr[nn - 1] = wr[nn] = x + p;
                    wi[nn - 1] = z;
                    wi[nn] = -z;
                } else {
                    // Giving the root the sign of p avoids cancellation, and the other eigenvalue
                    // follows from the quotient w / z. The block 2, 1 / 1, 2 has z = 1 and yields
                    // 3 and 1.
                    z = p >= 0.0 ? p + z : p - z;
                    wr[nn - 1] = x + z;
                    wr[nn] = x - w / z;
                    wi[nn - 1] = wi[nn] = 0.0;
                }
                nn -= 2;
                break;
            }
            if (budget < 1)
                return false;
            --budget;
            // After 10 and 20 steps without a split, an exceptional shift breaks a possible cycle.
            // The diagonal really moves by x, which is why t must record it.
            if (its == 10 || its == 20) {
                t += x;
                for (int i = 0; i <= nn; ++i)
                    at(i, i) -= x;
                const double s = std::fabs(at(nn, nn - 1)) + std::fabs(at(nn - 1, nn - 2));
                x = y = 0.75 * s;
                w = -0.4375 * s * s;
            }
            ++its;
            // Searches upward for a row m where the step may start, past two small subdiagonals.
            // The entries divided by here lie inside the active block and failed the split test,
            // so neither at(m + 1, m) nor the scale s is zero for finite input.
            int m = nn - 2;
            double p = 0.0, q = 0.0, r = 0.0, z = 0.0;
            for (; m >= l; --m) {
                z = at(m, m);
                r = x - z;
                double s = y - z;
                p = (r * s - w) / at(m + 1, m) + at(m, m + 1);
                q = at(m + 1, m + 1) - z - r - s;
                r = at(m + 2, m + 1);
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p /= s;
                q /= s;
                r /= s;
                // This stop must precede the test below, which reads column m - 1: outside the
                // block, and outside the matrix when m is 0.
                if (m == l)
                    break;
                const double u = std::fabs(at(m, m - 1)) * (std::fabs(q) + std::fabs(r));
                const double v = std::fabs(p) *
                                 (std::fabs(at(m - 1, m - 1)) + std::fabs(z) +
                                  std::fabs(at(m + 1, m + 1)));
                if (u <= v * tol)
                    break;
            }
            // Clears old multipliers and remains of the previous step, since the chase below reads
            // these places as its bulge.
            for (int i = m + 2; i <= nn; ++i) {
                at(i, i - 2) = 0.0;
                if (i != m + 2)
                    at(i, i - 3) = 0.0;
            }
            for (int k = m; k <= nn - 1; ++k) {
                const bool last = k == nn - 1;
                // The first reflection uses p, q, r from the search; later ones take them from the
                // bulge in column k - 1. The last spans two rows only, hence r = 0.
                if (k != m) {
                    p = at(k, k - 1);
                    q = at(k + 1, k - 1);
                    r = last ? 0.0 : at(k + 2, k - 1);
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    if (x == 0.0)
                        continue;
                    p /= x;
                    q /= x;
                    r /= x;
                }
                double s = std::sqrt(p * p + q * q + r * r);
                // s takes the sign of p so that p + s cannot cancel.
                if (p < 0.0)
                    s = -s;
                if (k != m)
                    at(k, k - 1) = -s * x;
                else if (l != m)
                    at(k, k - 1) = -at(k, k - 1);
                p += s;
                x = p / s;
                y = q / s;
                z = r / s;
                q /= p;
                r /= p;
                // With p, q, r = 3, 4, 0: s = 5, x = 1.6, y = 0.8 and q becomes 0.5. A column 3, 4
                // gives p = 5 and turns into -5, 0. Only the active block is updated, which
                // suffices for eigenvalues without vectors.
                for (int j = k; j <= nn; ++j) {
                    p = at(k, j) + q * at(k + 1, j);
                    if (!last) {
                        p += r * at(k + 2, j);
                        at(k + 2, j) -= p * z;
                    }
                    at(k + 1, j) -= p * y;
                    at(k, j) -= p * x;
                }
                // Row k + 3 is the lowest with an entry in the three columns being combined,
                // because of the subdiagonal.
                const int top = nn < k + 3 ? nn : k + 3;
                for (int i = l; i <= top; ++i) {
                    p = x * at(i, k) + y * at(i, k + 1);
                    if (!last) {
                        p += z * at(i, k + 2);
                        at(i, k + 2) -= p * r;
                    }
                    at(i, k + 1) -= p * q;
                    at(i, k) -= p;
                }
            }
        }
    }
    return true;
}

// work needs room for n ints. The elimination returns no status, so the poll is checked before its
// half-reduced matrix is used. The caller tells a halt from failed convergence by asking the poll.
bool eig_general_real(double* A, int n, int* work, double* wr, double* wi, WorkPoll* poll) {
    hessenberg_by_elimination(A, n, work, poll);
    if (poll != nullptr && poll->broken()) return false;
    return hessenberg_qr_eigenvalues(A, n, kEps, wr, wi, poll);
}

// Works in place, multiplying column i by scale[i] and dividing row i by it. Factors are powers of
// two, so scaling adds no rounding error short of underflow.
void balance_matrix(double* A_re, double* A_im, int n, double* scale) {
    constexpr double kLow = 1.7763568394002505e-15;  // 2^-49
    constexpr double kHigh = 562949953421312.0;       // 2^49
    const auto mag = [&](Index q) {
        return A_im != nullptr ? std::fabs(A_re[q]) + std::fabs(A_im[q]) : std::fabs(A_re[q]);
    };
    for (int i = 0; i < n; ++i)
        scale[i] = 1.0;
    bool changed = true;
    while (changed) {
        changed = false;
        for (int i = 0; i < n; ++i) {
            double c = 0.0, cmax = 0.0, r = 0.0, rmax = 0.0;
            for (int j = 0; j < n; ++j) {
                const double cj = mag(static_cast<Index>(j) * n + i);
                const double rj = mag(static_cast<Index>(i) * n + j);
                c += cj;
                r += rj;
                if (cj > cmax)
                    cmax = cj;
                if (rj > rmax)
                    rmax = rj;
            }
            // A zero row or column has no finite balancing factor.
            if (c == 0.0 || r == 0.0)
                continue;
            double f = 1.0;
            if (c >= r) {
                // Column sum 16 against row sum 1 goes to 8 and 2, then 4 and 4, so f ends at
                // 0.25.
                while (2 * r < c && f > kLow && cmax > kLow && r < kHigh) {
                    f /= 2;
                    c /= 2;
                    cmax /= 2;
                    r *= 2;
                }
            } else {
                while (2 * c < r && f < kHigh && c < kHigh && rmax > kLow) {
                    f *= 2;
                    c *= 2;
                    r /= 2;
                    rmax /= 2;
                }
            }
            if (f == 1.0)
                continue;
            const double g = f * scale[i];
            // Past the limits on the accumulated factor the row is left alone and changed stays
            // unset, so it cannot keep the loop running.
            if (!(g > kLow) || g >= kHigh)
                continue;
            scale[i] = g;
            const double inv = 1.0 / f;
            // The diagonal entry is multiplied by f and then by its inverse, so it keeps its
            // value.
            for (int j = 0; j < n; ++j) {
                const Index col = static_cast<Index>(j) * n + i;
                const Index row = static_cast<Index>(i) * n + j;
                A_re[col] *= f;
                if (A_im != nullptr)
                    A_im[col] *= f;
                A_re[row] *= inv;
                if (A_im != nullptr)
                    A_im[row] *= inv;
            }
            // Scaling this pair alters the sums of other rows and columns, so another pass is
            // needed.
            changed = true;
        }
    }
}

}  // namespace mervato

// Conversions between transfer functions, state-space matrices and zeros, poles and gain, and
// the substitution of a linear fractional change of variable into a transfer function.
#include <cstdint>
#include <cstring>

#include "control/control.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// q = q (a z + b) + coef w in place, q of degree i - 1 becoming degree i.
void multiply_add(double* q, int i, double a, double b, double coef, const double* w) {
    q[i] = b * q[i - 1] + coef * w[i];
    for (int k = i - 1; k >= 1; --k)
        q[k] = b * q[k - 1] + a * q[k] + coef * w[k];
    q[0] = a * q[0] + coef * w[0];
}

}  // namespace

int bilinear_substitute(const double* num, int m, const double* den, int n, double a, double b,
                        double c, double d, uint8_t normalise, double* num2, double* den2,
                        double* work) {
    // work may be den itself: den[i] is read before work[i] is written.
    if (num2) num2[0] = m == n ? num[0] : 0.0;
    if (den2) den2[0] = den[0];
    double* w = work;
    w[0] = 1;
    for (int i = 1; i <= n; ++i) {
        const double di = den[i];
        w[i] = d * w[i - 1];
        for (int k = i - 1; k >= 1; --k)
            w[k] = d * w[k - 1] + c * w[k];
        w[0] = c * w[0];
        if (den2) multiply_add(den2, i, a, b, di, w);
        if (num2) multiply_add(num2, i, a, b, i < n - m ? 0.0 : num[i - (n - m)], w);
    }
    // A zero leading coefficient (a pole sent to z = infinity) is left as it is: nothing is
    // divided by it.
    if (normalise && den2 && den2[0] != 0) {
        const double f = 1.0 / den2[0];
        if (num2)
            for (int k = 0; k <= n; ++k)
                num2[k] *= f;
        den2[0] = 1;
        for (int i = 1; i <= n; ++i)
            den2[i] *= f;
    }
    return 0;
}

void tf2ss_kernel(const double* num, int m, int rows, const double* den, int n, double* A,
                  double* B, double* C, double* D) {
    const double d0 = den[0];
    std::memset(A, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        A[i] = -den[i + 1] / d0;
    for (int r = 1; r < n; ++r)
        A[r * n + r - 1] = 1;
    if (B)
        for (int r = 0; r < n; ++r)
            B[r] = r == 0 ? 1.0 : 0.0;
    for (int i = 0; i < rows; ++i) {
        const double* q = num + static_cast<int64_t>(i) * (m + 1);
        if (C) {
            double* Ci = C + static_cast<int64_t>(i) * n;
            for (int k = 0; k < n; ++k)
                if (m == n)
                    Ci[k] = q[k + 1] / d0 - q[0] * den[k + 1] / (d0 * d0);
                else
                    Ci[k] = k < n - m - 1 ? 0.0 : q[k - (n - m - 1)] / d0;
        }
        if (D) D[i] = m == n ? q[0] / d0 : 0.0;
    }
}

uint8_t ss2tf_kernel(const double* A, const double* B, const double* C, const double* D, int j,
                     int n, int cols, int p, double* work, double* num, double* den) {
    const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    double* M = work;
    double* cp_work = work + nn;
    const int width = D ? n + 1 : n;
    // num_i = D_ij det(sI - A) + det(sI - A + B_j C_i) - det(sI - A).
    if (num)
        for (int i = 0; i < p; ++i) {
            for (int r = 0; r < n; ++r)
                for (int k = 0; k < n; ++k)
                    M[r * n + k] = A[r * n + k] - B[r * cols + j] * C[i * n + k];
            double* row = num + static_cast<int64_t>(i) * width;
            if (D) {
                charpoly_matrix(M, n, row, cp_work);
            } else {
                charpoly_matrix(M, n, den, cp_work);
                std::memcpy(row, den + 1, sizeof(double) * static_cast<size_t>(n));
            }
        }
    std::memcpy(M, A, sizeof(double) * nn);
    const uint8_t paired = charpoly_matrix(M, n, den, cp_work);
    if (num)
        for (int i = 0; i < p; ++i) {
            double* row = num + static_cast<int64_t>(i) * width;
            if (D) {
                const double f = D[i * cols + j] - 1;
                for (int k = 0; k <= n; ++k)
                    row[k] += f * den[k];
            } else {
                for (int k = 0; k < n; ++k)
                    row[k] -= den[k + 1];
            }
        }
    return paired;
}

namespace {

// Removes entries i and j > i of a list of count, keeping the order of the others.
void remove_two(double* v, int count, int i, int j) {
    for (int k = i; k < j - 1; ++k)
        v[k] = v[k + 1];
    for (int k = j - 1; k < count - 2; ++k)
        v[k] = v[k + 2];
}

// Outcome of the search for a complex conjugate pair.
enum class Pair { none, found, unpaired };

// The first entry with a nonzero imaginary part and its first exact partner after it: the
// section s^2 - 2 Re s + |r|^2 goes to q, both leave the list.
Pair take_pair(double* re, double* im, int* count, double* q) {
    if (!im) return Pair::none;
    int i = 0;
    while (i < *count && im[i] == 0)
        ++i;
    if (i == *count) return Pair::none;
    int j = i + 1;
    while (j < *count && !(re[j] == re[i] && im[j] == -im[i]))
        ++j;
    if (j == *count) return Pair::unpaired;
    q[0] = 1;
    q[1] = -2 * re[i];
    q[2] = re[i] * re[i] + im[i] * im[i];
    remove_two(re, *count, i, j);
    remove_two(im, *count, i, j);
    *count -= 2;
    return Pair::found;
}

// The last two (real) entries as (s - a)(s - b), or the last one as s - a.
void take_last(const double* re, int* count, int how_many, double* q) {
    q[0] = 1;
    if (how_many == 2) {
        const double a = re[*count - 2], b = re[*count - 1];
        q[1] = -(a + b);
        q[2] = a * b;
    } else {
        q[1] = -re[*count - 1];
    }
    *count -= how_many;
}

}  // namespace

uint8_t zp2ss_kernel(double* z_re, double* z_im, int nz, double* p_re, double* p_im, int np,
                     double k, double* A, double* B, double* C, double* D) {
    const int size = np;
    int placed = 0;
    double gain = k;
    while (np > 0) {
        double den[3] = {}, num[3] = {};
        int den_degree = 0, num_degree = 0;
        const Pair poles = take_pair(p_re, p_im, &np, den);
        if (poles == Pair::unpaired) return 0;
        if (poles == Pair::found) den_degree = 2;
        if (nz == 0) {
            num[0] = 1;
        } else {
            const Pair zeros = take_pair(z_re, z_im, &nz, num);
            if (zeros == Pair::unpaired) return 0;
            if (zeros == Pair::found) {
                num_degree = 2;
            } else {
                num_degree = poles == Pair::found && nz >= 2 ? 2 : 1;
                take_last(z_re, &nz, num_degree, num);
            }
        }
        if (poles != Pair::found) {
            den_degree = num_degree == 2 ? 2 : 1;
            take_last(p_re, &np, den_degree, den);
        }
        const int q = den_degree;
        double As[4], Bs[2], Cs[2], Ds = 0;
        tf2ss_kernel(num, num_degree, 1, den, q, As, Bs, Cs, &Ds);
        // Placed in front of (at the input side of) the sections already placed.
        for (int r = 0; r < placed; ++r) {
            for (int c = 0; c < q; ++c)
                A[r * size + placed + c] = B[r] * Cs[c];
            B[r] *= Ds;
        }
        for (int r = placed; r < placed + q; ++r) {
            for (int c = 0; c < placed; ++c)
                A[r * size + c] = 0;
            for (int c = 0; c < q; ++c)
                A[r * size + placed + c] = As[(r - placed) * q + c];
        }
        for (int c = 0; c < q; ++c) {
            B[placed + c] = Bs[c];
            C[placed + c] = Cs[c] * gain;
        }
        gain *= Ds;
        placed += q;
    }
    *D = gain;
    return 1;
}

}  // namespace mervato

// Elementary reflectors H = I - beta·v·v' (real) and I - beta·v·v^H (complex): building the pair
// (v, beta) from a strided vector, and applying H to a range of rows or columns of a row-major
// matrix in place. The vector kernels keep beta·v^H·v = 2, so H is orthogonal (unitary); v = 0
// with beta = 1 stands for the identity.
#include <cmath>
#include <cstddef>

#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

// A reflector applied from the left sums down columns, which are strided in a row-major matrix.
// The columns are taken a block at a time so that every row is read contiguously; each column's
// sum still runs over the rows in order, so the figures equal a column-by-column loop.
constexpr int kColumnBlock = 32;

}  // namespace

// Builds the reflector that maps x to a multiple of the first unit vector: H·x = (∓‖x‖, 0, …),
// with the sign opposite to x[0]. For x = (3, 4): m = 4, v starts as (0.75, 1), s = 1.25, beta = 1
// / (2 · 1.25) = 0.4 and v[0] becomes 2, so beta·v·v = 0.4 · 5 = 2 and H·x = (-5, 0). x is only
// read; the caller applies H to the matrix separately.
void householder_vector_real(const double* x, int k, int stride, double* v, double* beta) {
    double m = 0.0;
    for (int i = 0; i < k; ++i) {
        const double a = std::fabs(x[static_cast<Index>(i) * stride]);
        if (a > m)
            m = a;
    }
    // Also taken for k = 0, before v[0] is touched. Returning here keeps 1 / m from dividing by
    // zero.
    if (m == 0.0) {
        for (int i = 0; i < k; ++i)
            v[i] = 0.0;
        *beta = 1.0;
        return;
    }
    // Dividing by the largest magnitude bounds each square by 1, so sum cannot overflow however
    // large the entries are. The scale need not be undone, since beta is computed from the scaled
    // v.
    const double inv = 1.0 / m;
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
        v[i] = x[static_cast<Index>(i) * stride] * inv;
        sum += v[i] * v[i];
    }
    // beta must be taken before v[0] is changed, as it uses the scaled x[0]. The final v·v is
    // 2·s·(|v[0]| + s), which makes beta·v·v equal 2.
    const double s = std::sqrt(sum);
    *beta = 1.0 / ((std::fabs(v[0]) + s) * s);
    // Moving v[0] away from zero adds two magnitudes, so no digits cancel when x is already nearly
    // along the first axis.
    v[0] = v[0] >= 0.0 ? v[0] + s : v[0] - s;
}

// Complex counterpart: H·x keeps the phase of x[0], negated, in its first entry. For x = (3i, 4):
// s = 1.25, a = 0.75, beta = 0.4, v[0] = 2i and H·x = (-5i, 0).
void householder_vector_complex(const double* x_re, const double* x_im, int k, int stride,
                                double* v_re, double* v_im, double* beta) {
    double m2 = 0.0;
    for (int i = 0; i < k; ++i) {
        const Index p = static_cast<Index>(i) * stride;
        const double a = x_re[p] * x_re[p] + x_im[p] * x_im[p];
        if (a > m2)
            m2 = a;
    }
    if (m2 == 0.0) {
        for (int i = 0; i < k; ++i)
            v_re[i] = v_im[i] = 0.0;
        *beta = 1.0;
        return;
    }
    // m2 is a squared modulus, hence the root; the largest scaled entry then has modulus 1.
    const double inv = 1.0 / std::sqrt(m2);
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
        const Index p = static_cast<Index>(i) * stride;
        v_re[i] = x_re[p] * inv;
        v_im[i] = x_im[p] * inv;
        sum += v_re[i] * v_re[i] + v_im[i] * v_im[i];
    }
    const double s = std::sqrt(sum);
    const double a = std::sqrt(v_re[0] * v_re[0] + v_im[0] * v_im[0]);
    *beta = 1.0 / (s * (a + s));
    // Multiplying by 1 + s / a lengthens v[0] by s without turning its phase. A zero v[0] has no
    // phase and would divide by a = 0, so it becomes the real number s instead.
    if (v_re[0] != 0.0 || v_im[0] != 0.0) {
        const double f = 1.0 + s / a;
        v_re[0] *= f;
        v_im[0] *= f;
    } else {
        v_re[0] = s;
    }
}

// Computes A -= v·(beta·vᵀ·A) on rows first to end - 1. v[0] belongs to row first, and v must not
// overlap A, because it is read again while A is rewritten. An empty row range leaves A unchanged.
void householder_apply_left_real(double* A, int rows, int cols, const double* v, double beta,
                                 int first, int last) {
    const int end = last < rows ? last : rows;
    // With cols = 40 the blocks are 32 and 8 columns wide; w restarts from zero in each.
    for (int c0 = 0; c0 < cols; c0 += kColumnBlock) {
        const int nb = cols - c0 < kColumnBlock ? cols - c0 : kColumnBlock;
        double w[kColumnBlock] = {};
        for (int i = first; i < end; ++i) {
            const double* a = A + static_cast<Index>(i) * cols + c0;
            const double vi = v[i - first];
            for (int c = 0; c < nb; ++c)
                w[c] += vi * a[c];
        }
        for (int c = 0; c < nb; ++c)
            w[c] *= beta;
        // Needs the finished sums: updating a row during the first pass would feed changed entries
        // into w.
        for (int i = first; i < end; ++i) {
            double* a = A + static_cast<Index>(i) * cols + c0;
            const double vi = v[i - first];
            for (int c = 0; c < nb; ++c)
                a[c] -= w[c] * vi;
        }
    }
}

// Computes A -= (A·v)·beta·vᵀ. Each row is independent and already contiguous, so one scalar w per
// row suffices and no column blocks are needed.
void householder_apply_right_real(double* A, int rows, int cols, const double* v, double beta,
                                  int first, int last) {
    const int end = last < cols ? last : cols;
    for (int r = 0; r < rows; ++r) {
        double* a = A + static_cast<Index>(r) * cols;
        double w = 0.0;
        for (int j = first; j < end; ++j)
            w += a[j] * v[j - first];
        w *= beta;
        for (int j = first; j < end; ++j)
            a[j] -= w * v[j - first];
    }
}

// Same two passes as the real version, with v conjugated in the sums and plain in the update.
void householder_apply_left_complex(double* A_re, double* A_im, int rows, int cols,
                                    const double* v_re, const double* v_im, double beta,
                                    int first, int last) {
    const int end = last < rows ? last : rows;
    for (int c0 = 0; c0 < cols; c0 += kColumnBlock) {
        const int nb = cols - c0 < kColumnBlock ? cols - c0 : kColumnBlock;
        double wr[kColumnBlock] = {}, wi[kColumnBlock] = {};
        for (int i = first; i < end; ++i) {
            const Index row = static_cast<Index>(i) * cols + c0;
            const double* ar = A_re + row;
            const double* ai = A_im + row;
            const double vr = v_re[i - first], vi = v_im[i - first];
            // conj(v_i)·A(i, c)
            for (int c = 0; c < nb; ++c) {
                wr[c] += vr * ar[c] + vi * ai[c];
                wi[c] += vr * ai[c] - vi * ar[c];
            }
        }
        for (int c = 0; c < nb; ++c) {
            wr[c] *= beta;
            wi[c] *= beta;
        }
        for (int i = first; i < end; ++i) {
            const Index row = static_cast<Index>(i) * cols + c0;
            double* ar = A_re + row;
            double* ai = A_im + row;
            const double vr = v_re[i - first], vi = v_im[i - first];
            // A(i, c) -= (beta·w)·v_i
            for (int c = 0; c < nb; ++c) {
                ar[c] -= wr[c] * vr - wi[c] * vi;
                ai[c] -= wr[c] * vi + wi[c] * vr;
            }
        }
    }
}

// Here the sums take v plain and the update conjugates it, the reverse of the left version; both
// then apply the same H. last is used as given, so it must not exceed cols.
void householder_apply_right_complex(double* A_re, double* A_im, int rows, int cols,
                                     const double* v_re, const double* v_im, double beta,
                                     int first, int last) {
    for (int r = 0; r < rows; ++r) {
        double* ar = A_re + static_cast<Index>(r) * cols;
        double* ai = A_im + static_cast<Index>(r) * cols;
        double wr = 0.0, wi = 0.0;
        // A(r, j)·v_j
        for (int j = first; j < last; ++j) {
            const double vr = v_re[j - first], vi = v_im[j - first];
            wr += ar[j] * vr - ai[j] * vi;
            wi += ar[j] * vi + ai[j] * vr;
        }
        wr *= beta;
        wi *= beta;
        // A(r, j) -= (beta·w)·conj(v_j)
        for (int j = first; j < last; ++j) {
            const double vr = v_re[j - first], vi = v_im[j - first];
            ar[j] -= wr * vr + wi * vi;
            ai[j] -= wi * vr - wr * vi;
        }
    }
}

}  // namespace mervato

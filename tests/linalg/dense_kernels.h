// Helpers of the dense kernel tests: complex matrices as one array of std::complex, products
// and norms formed plainly, random orthogonal (unitary) and well-conditioned similarity
// matrices, guarded work areas, and LAPACK's eigenvalues as the reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/numeric_constants.h"
#include "linalg/lapack_binding.h"

namespace mervato::testing {

using Vec = std::vector<double>;
using Cx = std::complex<double>;
using CVec = std::vector<Cx>;

/// n x n row-major complex matrices.
inline CVec join(const Vec& re, const Vec* im) {
    CVec z(re.size());
    // A null im gives a zero imaginary part; otherwise im must hold at least as many values as re.
    for (size_t q = 0; q < re.size(); ++q)
        z[q] = Cx(re[q], im != nullptr ? (*im)[q] : 0.0);
    return z;
}
inline Vec real_part(const CVec& z) {
    Vec v(z.size());
    for (size_t q = 0; q < z.size(); ++q)
        v[q] = z[q].real();
    return v;
}
inline Vec imag_part(const CVec& z) {
    Vec v(z.size());
    for (size_t q = 0; q < z.size(); ++q)
        v[q] = z[q].imag();
    return v;
}
inline CVec matmul(const CVec& A, const CVec& B, int n) {
    CVec C(static_cast<size_t>(n) * n);
    // The sums build up directly in C, which starts at zero. With k outside j, the inner loop runs
    // along rows of both B and C.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                C[i * n + j] += A[i * n + k] * B[k * n + j];
    return C;
}
inline CVec adjoint(const CVec& A, int n) {
    CVec B(A.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            B[j * n + i] = std::conj(A[i * n + j]);
    return B;
}
inline CVec identity(int n) {
    CVec I(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        I[i * n + i] = 1.0;
    return I;
}
inline double frobenius(const CVec& A) {
    double s = 0;
    for (const Cx& z : A)
        s += std::norm(z);
    return std::sqrt(s);
}
inline double distance(const CVec& A, const CVec& B) {
    CVec D(A.size());
    // The size comes from A, so B must have at least as many elements.
    for (size_t q = 0; q < A.size(); ++q)
        D[q] = A[q] - B[q];
    return frobenius(D);
}

inline CVec random_matrix(std::mt19937_64& rng, int n, bool complex) {
    std::uniform_real_distribution<double> u(-1, 1);
    CVec A(static_cast<size_t>(n) * n);
    for (Cx& z : A) {
        // The real part is drawn in its own statement because the evaluation order of constructor
        // arguments is unspecified; this fixes which draw goes where. A complex matrix uses two
        // draws per element, a real one a single draw, so the flag also changes what later users
        // of rng receive.
        const double re = u(rng);
        z = Cx(re, complex ? u(rng) : 0.0);
    }
    return A;
}

/// A random orthogonal (unitary) matrix by Gram-Schmidt, twice, on a random one.
inline CVec random_unitary(std::mt19937_64& rng, int n, bool complex) {
    CVec Q = random_matrix(rng, n, complex);
    // Rounding in the first pass can leave the columns slightly off orthogonal; the second pass
    // removes most of that remainder.
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < n; ++j) {
            // Columns before j already have unit length in this pass, so the dot product alone is
            // the coefficient to subtract. It is taken from the column as updated so far, not from
            // its original values.
            for (int k = 0; k < j; ++k) {
                Cx dot = 0;
                for (int i = 0; i < n; ++i)
                    dot += std::conj(Q[i * n + k]) * Q[i * n + j];
                for (int i = 0; i < n; ++i)
                    Q[i * n + j] -= dot * Q[i * n + k];
            }
            double s = 0;
            for (int i = 0; i < n; ++i)
                s += std::norm(Q[i * n + j]);
            s = std::sqrt(s);
            for (int i = 0; i < n; ++i)
                Q[i * n + j] /= s;
        }
    }
    return Q;
}

/// Eigenvalues from LAPACK (DGEEV for a real matrix, ZGEEV otherwise).
inline CVec lapack_eigenvalues(const CVec& A, int n, bool complex) {
    CVec w(n);
    if (n == 0)
        return w;
    // LAPACK expects column-major storage and so sees the transpose of the row-major A. The
    // transpose has the same eigenvalues, so no reordering is needed.
    if (complex) {
        // zgeev overwrites its matrix, so it works on a copy and the caller's A stays intact.
        CVec a = A;
        // The workspace length is counted in complex elements, not doubles: n = 3 gives 76. The
        // routine requires at least 2n, and 2n doubles in rwork.
        CVec work(static_cast<size_t>(4) * n + 64);
        Vec rwork(2 * static_cast<size_t>(n));
        const int info = lapack::zgeev('N', 'N', n, reinterpret_cast<double*>(a.data()), n,
                                       reinterpret_cast<double*>(w.data()), nullptr, 1, nullptr, 1,
                                       reinterpret_cast<double*>(work.data()),
                                       static_cast<int>(work.size()), rwork.data());
        EXPECT_EQ(info, 0);
    } else {
        // Imaginary parts of A are dropped here. Without eigenvectors dgeev needs at least 3n
        // doubles of workspace; n = 3 gives 88.
        Vec a = real_part(A), wr(n), wi(n), work(8 * static_cast<size_t>(n) + 64);
        const int info = lapack::dgeev('N', 'N', n, a.data(), n, wr.data(), wi.data(), nullptr, 1,
                                       nullptr, 1, work.data(), static_cast<int>(work.size()));
        EXPECT_EQ(info, 0);
        for (int i = 0; i < n; ++i)
            w[i] = Cx(wr[i], wi[i]);
    }
    return w;
}

/// The largest distance from each of `got` to a distinct nearest one of `want`.
inline double eigenvalue_mismatch(CVec got, CVec want) {
    double worst = 0;
    std::vector<bool> used(want.size());
    // Pairing is greedy in the order of got, and a used value cannot be taken again. For got {1,
    // 1} and want {1, 2}, the second 1 must pair with 2, so the result is 1 and a wrong
    // multiplicity shows up.
    for (const Cx& g : got) {
        size_t best = want.size();
        for (size_t k = 0; k < want.size(); ++k)
            if (!used[k] && (best == want.size() || std::abs(want[k] - g) < std::abs(want[best] - g)))
                best = k;
        // No unused value is left, so got is longer than want and no pairing can cover it.
        if (best == want.size())
            return INFINITY;
        used[best] = true;
        worst = std::max(worst, std::abs(want[best] - g));
    }
    return worst;
}

/// A work area (or output) with guard values on both sides that must survive the kernel.
class Guarded {
  public:
    // Only the middle n elements receive fill; n = 10 allocates 18 doubles, four guards on either
    // side.
    explicit Guarded(size_t n, double fill = 0.0) : data_(n + 2 * kPad, kGuard) {
        std::fill(data_.begin() + kPad, data_.end() - kPad, fill);
    }
    double* get() { return data_.data() + kPad; }
    int* ints() { return reinterpret_cast<int*>(get()); }
    Vec inside() const { return Vec(data_.begin() + kPad, data_.end() - kPad); }
    bool intact() const {
        // One loop checks both ends, the back one mirrored: for n = 10 it compares elements 0 to 3
        // and 17 down to 14. Exact comparison works because the guards are stored and never
        // computed.
        for (size_t g = 0; g < kPad; ++g)
            if (data_[g] != kGuard || data_[data_.size() - 1 - g] != kGuard)
                return false;
        return true;
    }

  private:
    static constexpr size_t kPad = 4;
    static constexpr double kGuard = -12345.5;
    Vec data_;
};

}  // namespace mervato::testing

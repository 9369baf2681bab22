// Dense test matrices for the factorisation and singular value kernels: random fills, products,
// residual norms, LAPACK layouts, and scratch arrays fenced by guard values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/numeric_constants.h"

namespace mervato::testing {

/// A row-major m x n matrix, with an imaginary plane when complex.
struct Dense {
    int32_t m = 0, n = 0;
    std::vector<double> re, im;

    Dense() = default;
    Dense(int32_t rows, int32_t cols, bool complex)
        : m(rows),
          n(cols),
          re(static_cast<size_t>(rows) * cols, 0.0),
          im(complex ? static_cast<size_t>(rows) * cols : 0, 0.0) {}
    bool complex() const { return !im.empty(); }
    double& r(int32_t i, int32_t j) { return re[static_cast<size_t>(i) * n + j]; }
    double& i(int32_t i, int32_t j) { return im[static_cast<size_t>(i) * n + j]; }
    double r(int32_t i, int32_t j) const { return re[static_cast<size_t>(i) * n + j]; }
    double i(int32_t i, int32_t j) const {
        return im.empty() ? 0.0 : im[static_cast<size_t>(i) * n + j];
    }
    double* im_data() { return im.empty() ? nullptr : im.data(); }
};

inline Dense random_dense(int32_t m, int32_t n, bool complex, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Dense a(m, n, complex);
    for (double& x : a.re)
        x = d(gen);
    for (double& x : a.im)
        x = d(gen);
    return a;
}

inline Dense identity(int32_t n, bool complex) {
    Dense a(n, n, complex);
    for (int32_t k = 0; k < n; ++k)
        a.r(k, k) = 1.0;
    return a;
}

/// a·b, with b conjugate-transposed first when asked.
inline Dense multiply(const Dense& a, const Dense& b, bool b_adjoint = false) {
    const int32_t inner = b_adjoint ? b.n : b.m;
    const int32_t cols = b_adjoint ? b.m : b.n;
    EXPECT_EQ(a.n, inner);
    const bool z = a.complex() || b.complex();
    Dense c(a.m, cols, z);
    for (int32_t i = 0; i < a.m; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            double sr = 0.0, si = 0.0;
            for (int32_t k = 0; k < inner; ++k) {
                const double ar = a.r(i, k), ai = a.i(i, k);
                const double br = b_adjoint ? b.r(j, k) : b.r(k, j);
                const double bi = b_adjoint ? -b.i(j, k) : b.i(k, j);
                sr += ar * br - ai * bi;
                si += ar * bi + ai * br;
            }
            c.r(i, j) = sr;
            if (z) c.i(i, j) = si;
        }
    return c;
}

/// The Frobenius norm of a - b.
inline double distance(const Dense& a, const Dense& b) {
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.n, b.n);
    double s = 0.0;
    for (int32_t i = 0; i < a.m; ++i)
        for (int32_t j = 0; j < a.n; ++j) {
            const double dr = a.r(i, j) - b.r(i, j), di = a.i(i, j) - b.i(i, j);
            s += dr * dr + di * di;
        }
    return std::sqrt(s);
}

inline double frobenius(const Dense& a) {
    return distance(a, Dense(a.m, a.n, false));
}

/// The first `cols` columns of a.
inline Dense leading_columns(const Dense& a, int32_t cols) {
    Dense c(a.m, cols, a.complex());
    for (int32_t i = 0; i < a.m; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            c.r(i, j) = a.r(i, j);
            if (a.complex()) c.i(i, j) = a.i(i, j);
        }
    return c;
}

/// ‖Q^H·Q - I‖ over the columns of q.
inline double orthonormality_error(const Dense& q) {
    Dense qh(q.n, q.m, q.complex());
    for (int32_t i = 0; i < q.m; ++i)
        for (int32_t j = 0; j < q.n; ++j) {
            qh.r(j, i) = q.r(i, j);
            if (q.complex()) qh.i(j, i) = -q.i(i, j);
        }
    return distance(multiply(qh, q), identity(q.n, q.complex()));
}

/// Column-major copy for LAPACK: doubles, or interleaved complex pairs.
inline std::vector<double> to_column_major(const Dense& a) {
    const int w = a.complex() ? 2 : 1;
    std::vector<double> out(static_cast<size_t>(a.m) * a.n * w);
    for (int32_t i = 0; i < a.m; ++i)
        for (int32_t j = 0; j < a.n; ++j) {
            const size_t at = static_cast<size_t>(j) * a.m + i;
            out[w * at] = a.r(i, j);
            if (a.complex()) out[w * at + 1] = a.i(i, j);
        }
    return out;
}

/// A scratch array with guard values on both sides that must survive the kernel.
class Fenced {
  public:
    explicit Fenced(size_t count) : data_(count + 2 * kGuard, kMark) {
        for (size_t k = 0; k < count; ++k)
            data_[kGuard + k] = 0.0;
    }
    double* get() { return data_.data() + kGuard; }
    bool intact() const {
        for (size_t k = 0; k < kGuard; ++k)
            if (data_[k] != kMark || data_[data_.size() - 1 - k] != kMark) return false;
        return true;
    }

  private:
    static constexpr size_t kGuard = 8;
    static constexpr double kMark = -12345.678;
    std::vector<double> data_;
};

}  // namespace mervato::testing

// The singular value kernels: small closed forms, random real and complex matrices against
// LAPACK's values, reconstruction and orthonormal factors, and matrices holding NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "linalg/dense_fixture.h"
#include "linalg/lapack_binding.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

// One run of svd_real on an m by n input. u begins as a copy of that input and is overwritten in
// place with the m by n left factor, v is n by n, and w has n entries even when m < n. fences
// tells whether the scratch guards survived.
struct RealSvd {
    Dense u, v;
    std::vector<double> w;
    bool fences = true;
};

RealSvd run_svd_real(const Dense& a, bool with_v) {
    // The values start at -1, which no singular value can be, so an entry the kernel fails to
    // write shows up in the comparisons.
    RealSvd out{a, Dense(a.n, a.n, false), std::vector<double>(a.n, -1.0)};
    // Scratch has the exact size the kernel is tested with: n doubles, and (n + 1) / 2 more when V
    // is wanted. For n = 5 that is 5 + 3 = 8.
    Fenced scratch(static_cast<size_t>(a.n) + (with_v ? (a.n + 1) / 2 : 0));
    svd_real(out.u.re.data(), a.m, a.n, out.w.data(), with_v ? out.v.re.data() : nullptr,
             scratch.get());
    out.fences = scratch.intact();
    return out;
}

struct ComplexSvd {
    Dense u, v;
    std::vector<double> s;
    bool converged = false;
    bool fences = true;
};

// Doubles of scratch for svd_complex. One n by n complex matrix takes nn = 2 n^2; a wide input
// adds one, a second if U is wanted, and a V with fewer than n columns adds another. For m = 4, n
// = 9 with U and 4 columns of V: 45 + 162 + 162 + 162 = 531.
size_t complex_scratch(int32_t m, int32_t n, bool u, int32_t vcols) {
    const size_t nn = 2 * static_cast<size_t>(n) * n;
    size_t s = 5 * static_cast<size_t>(n);
    if (m < n) s += nn + (u ? nn : 0);
    if (vcols > 0 && vcols < n) s += nn;
    return s;
}

// A column count of 0 requests no factor: its real pointer is then null, whatever the imaginary
// one holds. The kernel works on a copy, so the caller can still compare against a.
ComplexSvd run_svd_complex(const Dense& a, int32_t ucols, int32_t vcols) {
    ComplexSvd out{Dense(a.m, ucols, true), Dense(a.n, vcols, true), std::vector<double>(a.n)};
    Dense work = a;
    if (!work.complex()) work.im.assign(work.re.size(), 0.0);
    Fenced scratch(complex_scratch(a.m, a.n, ucols > 0, vcols));
    out.converged =
        svd_complex(work.re.data(), work.im.data(), a.m, a.n, out.s.data(),
                    ucols ? out.u.re.data() : nullptr, out.u.im.data(), ucols,
                    vcols ? out.v.re.data() : nullptr, out.v.im.data(), vcols, scratch.get());
    out.fences = scratch.intact();
    return out;
}

// Reference singular values, min(m, n) of them in descending order. Job "N" asks for no vectors,
// so the dummy arrays with leading dimension 1 are enough.
std::vector<double> lapack_values(const Dense& a) {
    std::vector<double> f = to_column_major(a);
    const int m = a.m, n = a.n, k = std::min(m, n);
    // lwork counts complex elements for zgesvd, hence twice as many doubles in work. A 1 by 1
    // matrix gives lwork = 138 and 276 doubles.
    std::vector<double> s(k), work(2 * (5 * (m + n) + 64 * (m + n))), rwork(5 * k + 5);
    const int lwork = 5 * (m + n) + 64 * (m + n);
    double dummy[2] = {};
    const int one = 1;
    int info = 0;
    if (a.complex()) {
        // The trailing 1, 1 are the hidden lengths of the two character arguments in the Fortran
        // calling convention.
        lapack::zgesvd_("N", "N", &m, &n, f.data(), &m, s.data(), dummy, &one, dummy, &one,
                        work.data(), &lwork, rwork.data(), &info, 1, 1);
    } else {
        lapack::dgesvd_("N", "N", &m, &n, f.data(), &m, s.data(), dummy, &one, dummy, &one,
                        work.data(), &lwork, &info, 1, 1);
    }
    EXPECT_EQ(info, 0);
    return s;
}

// Entries of s past min(rows, cols) are dropped. The reduced complex factors rely on this: a 4 by
// 9 input has 9 values but needs a 4 by 4 diagonal.
Dense diagonal(const std::vector<double>& s, int32_t rows, int32_t cols) {
    Dense d(rows, cols, false);
    for (int32_t k = 0; k < std::min(rows, cols); ++k)
        d.r(k, k) = s[k];
    return d;
}

TEST(SafeHypot, AvoidsOverflowAndUnderflow) {
    const struct {
        // Squaring 1e300 would overflow to infinity and squaring 1e-300 would underflow to 0, so
        // both rows fail for a plain square root of the sum of squares.
        double a, b, expected;
    } cases[] = {
        {3, 4, 5},
        {-3, 4, 5},
        {1e300, 1e300, std::sqrt(2.0) * 1e300},
        {1e-300, 1e-300, std::sqrt(2.0) * 1e-300},
        {0, 0, 0},
        {0, -2, 2},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(safe_hypot(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST(SvdKernels, SmallClosedForms) {
    Dense a(1, 1, false);
    // Singular values are nonnegative, so the sign moves into U: -3 = (-1) * 3 * 1.
    a.re = {-3};
    RealSvd r = run_svd_real(a, true);
    EXPECT_EQ(r.w, (std::vector<double>{3}));
    EXPECT_EQ(r.v.re, (std::vector<double>{1}));
    EXPECT_EQ(r.u.re, (std::vector<double>{-1}));

    Dense wide(2, 3, false);
    wide.re = {1, 2, 3, 4, 5, 6};
    r = run_svd_real(wide, false);
    // A 2 by 3 matrix has rank at most 2, so the last of the three values must be exactly zero.
    EXPECT_EQ(r.w[2], 0.0);
    EXPECT_GT(r.w[1], r.w[2]);

    Dense im(1, 1, true);
    im.re = {0};
    im.im = {1};
    std::vector<double> s(1), scratch(4 + 5 + 1);
    svd_values_complex(im.re.data(), im.im.data(), 1, 1, s.data(), scratch.data());
    EXPECT_NEAR(s[0], 1.0, kEps);

    Dense d(2, 2, true);
    // The diagonal is 2 and -3i. The values must come back sorted as 3, 2, with the phase carried
    // by the factors.
    d.re = {2, 0, 0, 0};
    d.im = {0, 0, 0, -3};
    const ComplexSvd c = run_svd_complex(d, 2, 2);
    ASSERT_TRUE(c.converged);
    EXPECT_NEAR(c.s[0], 3.0, 4 * kEps);
    EXPECT_NEAR(c.s[1], 2.0, 4 * kEps);
    for (const Dense* f : {&c.u, &c.v})
        for (int32_t j = 0; j < 2; ++j)
            EXPECT_NEAR(
                std::hypot(std::hypot(f->r(0, j), f->i(0, j)), std::hypot(f->r(1, j), f->i(1, j))),
                1.0, 4 * kEps);
    EXPECT_LE(distance(multiply(multiply(c.u, diagonal(c.s, 2, 2)), c.v, true), d), 20 * kEps);
}

const struct {
    int32_t m, n;
} kShapes[] = {{1, 1}, {1, 6}, {6, 1}, {5, 5}, {9, 4}, {4, 9}, {40, 40}, {40, 13}, {13, 40}};

TEST(SvdKernels, RealMatricesMatchLapack) {
    uint32_t seed = 300;
    for (const auto& shape : kShapes) {
        const int32_t m = shape.m, n = shape.n;
        SCOPED_TRACE(::testing::Message() << m << "x" << n);
        const Dense a = random_dense(m, n, false, seed++);
        const RealSvd f = run_svd_real(a, true);
        EXPECT_TRUE(f.fences);
        const std::vector<double> ref = lapack_values(a);
        // The tolerance scales with the largest singular value, because rounding errors are
        // relative to the norm of the matrix and not to each small value.
        const double tol = 10 * std::max(m, n) * kEps * ref[0];
        for (int32_t k = 0; k < n; ++k) {
            // For a wide matrix LAPACK returns only m values; the kernel's remaining n - m must
            // vanish to rounding.
            EXPECT_NEAR(f.w[k], k < static_cast<int32_t>(ref.size()) ? ref[k] : 0.0, tol) << k;
            if (k > 0) {
                EXPECT_LE(f.w[k], f.w[k - 1]);
            }
        }
        EXPECT_LE(distance(multiply(multiply(f.u, diagonal(f.w, n, n)), f.v, true), a),
                  10 * std::max(m, n) * kEps * frobenius(a));
        EXPECT_LE(orthonormality_error(f.v), 10 * n * kEps);
        // With m < n, the n columns of U have length m and cannot all be orthonormal, so only the
        // first min(m, n) are checked.
        EXPECT_LE(orthonormality_error(leading_columns(f.u, std::min(m, n))),
                  10 * std::max(m, n) * kEps);
        // Without V the values are the same.
        const RealSvd values = run_svd_real(a, false);
        for (int32_t k = 0; k < n; ++k)
            EXPECT_NEAR(values.w[k], f.w[k], tol);
    }
}

TEST(SvdKernels, ComplexMatricesMatchLapack) {
    uint32_t seed = 400;
    for (const auto& shape : kShapes) {
        const int32_t m = shape.m, n = shape.n, k = std::min(m, n);
        SCOPED_TRACE(::testing::Message() << m << "x" << n);
        const Dense a = random_dense(m, n, true, seed++);
        const std::vector<double> ref = lapack_values(a);
        const double tol = 10 * std::max(m, n) * kEps * ref[0];
        // Full factors, and the leading min(m, n) columns of each.
        for (bool full : {true, false}) {
            // For 9 by 4, full gives U 9 by 9 and V 4 by 4, reduced gives U 9 by 4. For 4 by 9 it
            // is V that shrinks, to 9 by 4.
            const int32_t uc = full ? m : k;
            const int32_t vc = full ? n : k;
            const ComplexSvd f = run_svd_complex(a, uc, vc);
            ASSERT_TRUE(f.converged);
            EXPECT_TRUE(f.fences);
            for (int32_t j = 0; j < k; ++j) {
                EXPECT_NEAR(f.s[j], ref[j], tol) << j;
                if (j > 0) {
                    EXPECT_LE(f.s[j], f.s[j - 1]);
                }
            }
            const Dense usv = multiply(multiply(f.u, diagonal(f.s, uc, vc)), f.v, true);
            EXPECT_LE(distance(usv, a), 10 * std::max(m, n) * kEps * frobenius(a));
            EXPECT_LE(orthonormality_error(f.u), 10 * std::max(m, n) * kEps);
            EXPECT_LE(orthonormality_error(f.v), 10 * std::max(m, n) * kEps);
        }
        // The values alone, through the real embedding.
        std::vector<double> s(n);
        // The embedding is a 2m by 2n real matrix, hence 4 m n doubles, and each singular value
        // occurs in it twice.
        Fenced scratch(4 * static_cast<size_t>(m) * n + 5 * n + 1);
        Dense copy = a;
        svd_values_complex(copy.re.data(), copy.im.data(), m, n, s.data(), scratch.get());
        EXPECT_TRUE(scratch.intact());
        // The planes are passed through writable pointers, yet the kernel must leave them bit for
        // bit unchanged.
        EXPECT_EQ(copy.re, a.re);
        EXPECT_EQ(copy.im, a.im);
        for (int32_t j = 0; j < n; ++j)
            EXPECT_NEAR(s[j], j < k ? ref[j] : 0.0, tol) << j;
    }
}

TEST(SvdKernels, ValuesOfARealMatrixThroughTheComplexRoute) {
    const Dense a = random_dense(6, 4, false, 7);
    Dense z = a;
    z.im.assign(z.re.size(), 0.0);
    std::vector<double> s(4), scratch(4 * 24 + 5 * 4 + 1);
    svd_values_complex(z.re.data(), z.im.data(), 6, 4, s.data(), scratch.data());
    const RealSvd r = run_svd_real(a, false);
    // The factor 60 is 10 * max(m, n) for this 6 by 4 matrix, as in the LAPACK comparisons.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(s[k], r.w[k], 60 * kEps * r.w[0]);
}

// With NaN input the kernels must still return and stay within their scratch; only the complex one
// has a result that reports the failure. The NaN positions (1, 1) and (0, 1) exist in all three
// shapes.
TEST(SvdKernels, NanStaysInsideTheArrays) {
    for (const auto& shape : {std::pair{3, 3}, std::pair{2, 5}, std::pair{5, 2}}) {
        Dense a = random_dense(shape.first, shape.second, false, 11);
        a.r(1, 1) = std::numeric_limits<double>::quiet_NaN();
        const RealSvd r = run_svd_real(a, true);  // returns, no report
        EXPECT_TRUE(r.fences);
        Dense z = random_dense(shape.first, shape.second, true, 12);
        z.i(0, 1) = std::numeric_limits<double>::quiet_NaN();
        const ComplexSvd c = run_svd_complex(z, shape.first, shape.second);
        EXPECT_FALSE(c.converged);
        EXPECT_TRUE(c.fences);
    }
}

}  // namespace
}  // namespace mervato::testing

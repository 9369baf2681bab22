// The LAPACK binding: routines called through the prototypes on small matrices with closed-form
// answers, an illegal argument reported through the binding's own xerbla_ instead of stopping
// the process, and the LWORK clamp.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "linalg/lapack_binding.h"

namespace mervato::testing {
namespace {

using Vec = std::vector<double>;
constexpr double kTol = 1e-14;

TEST(LapackBinding, DgesvSolvesASmallSystem) {
    Vec a{4, 2, 2, 3};  // [4 2; 2 3], column-major
    Vec b{2, 1, 8, 7};  // two right-hand sides
    int ipiv[2] = {};
    const int64_t before = lapack::call_count();
    EXPECT_EQ(lapack::gesv(false, 2, 2, a.data(), 2, ipiv, b.data(), 2), 0);
    EXPECT_EQ(lapack::call_count(), before + 1);
    EXPECT_NEAR(b[0], 0.5, kTol);
    EXPECT_NEAR(b[1], 0.0, kTol);
    EXPECT_NEAR(b[2], 1.25, kTol);
    EXPECT_NEAR(b[3], 1.5, kTol);
    // An exactly singular matrix: INFO > 0, not an illegal argument.
    Vec s{1, 2, 2, 4}, r{1, 1};
    EXPECT_EQ(lapack::gesv(false, 2, 1, s.data(), 2, ipiv, r.data(), 2), 2);
}

TEST(LapackBinding, DgesvdGivesSingularValuesAndVectors) {
    // [0 2; 1 0]: singular values 2 and 1.
    const Vec a0{0, 1, 2, 0};
    Vec a = a0, s(2), u(4), vt(4), work(64);
    EXPECT_EQ(lapack::dgesvd('A', 'A', 2, 2, a.data(), 2, s.data(), u.data(), 2, vt.data(), 2,
                             work.data(), 64),
              0);
    EXPECT_NEAR(s[0], 2.0, kTol);
    EXPECT_NEAR(s[1], 1.0, kTol);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            double sum = 0;
            for (int k = 0; k < 2; ++k)
                sum += u[i + 2 * k] * s[k] * vt[k + 2 * j];
            EXPECT_NEAR(sum, a0[i + 2 * j], kTol);
        }
    }
}

TEST(LapackBinding, ZgeesOfATriangularMatrix) {
    // [1+i 2; 0 3-i] interleaved column-major: its Schur form is itself.
    Vec a{1, 1, 0, 0, 2, 0, 3, -1};
    Vec w(4), vs(8), work(2 * 16), rwork(2);
    int sdim = 0;
    int bwork[2] = {};
    EXPECT_EQ(lapack::zgees('V', 'N', 2, a.data(), 2, &sdim, w.data(), vs.data(), 2, work.data(),
                            16, rwork.data(), bwork),
              0);
    EXPECT_NEAR(w[0], 1, kTol);
    EXPECT_NEAR(w[1], 1, kTol);
    EXPECT_NEAR(w[2], 3, kTol);
    EXPECT_NEAR(w[3], -1, kTol);
    EXPECT_NEAR(std::hypot(vs[0], vs[1]), 1.0, kTol);
}

TEST(LapackBinding, ZgemmWithConjugateTranspose) {
    // [1+i 2] times the conjugate transpose of [3 i]: (1+i)*3 + 2*(-i) = 3 + i.
    const Vec a{1, 1, 2, 0}, b{3, 0, 0, 1};
    const double one[2] = {1, 0}, zero[2] = {0, 0};
    Vec c{9, 9};
    lapack::zgemm('N', 'C', 1, 1, 2, one, a.data(), 1, b.data(), 1, zero, c.data(), 1);
    EXPECT_EQ(c[0], 3.0);
    EXPECT_EQ(c[1], 1.0);
}

TEST(LapackBinding, IllegalArgumentReturnsToTheCaller) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Vec a{1, nan, 3, 2};
    int ilo = 0, ihi = 0;
    Vec scale(2);
    const int info = lapack::gebal(false, 'S', 2, a.data(), 2, &ilo, &ihi, scale.data());
    EXPECT_LT(info, 0);
    EXPECT_STREQ(lapack::last_illegal_argument().routine, "DGEBAL");
    EXPECT_EQ(lapack::last_illegal_argument().parameter, -info);

    Vec b{1, nan, 3, 2}, wr(2), wi(2), work(64);
    EXPECT_LT(lapack::dgeev('N', 'N', 2, b.data(), 2, wr.data(), wi.data(), nullptr, 1, nullptr, 1,
                            work.data(), 64),
              0);
    EXPECT_NE(lapack::last_illegal_argument().parameter, 0);

    // The next call starts with a clear record.
    Vec c{4, 2, 2, 3}, r{2, 1};
    int ipiv[2] = {};
    EXPECT_EQ(lapack::gesv(false, 2, 1, c.data(), 2, ipiv, r.data(), 2), 0);
    EXPECT_EQ(lapack::last_illegal_argument().parameter, 0);
}

TEST(LapackBinding, LworkIsClampedToInt) {
    EXPECT_EQ(lapack::clamp_lwork(int64_t{1} << 31), INT_MAX);
    EXPECT_EQ(lapack::clamp_lwork((int64_t{1} << 31) - 1), INT_MAX);
    EXPECT_EQ(lapack::clamp_lwork(int64_t{1} << 40), INT_MAX);
    EXPECT_EQ(lapack::clamp_lwork(12345), 12345);
}

}  // namespace
}  // namespace mervato::testing

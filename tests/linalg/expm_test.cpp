// The matrix exponential kernels: the scaling left visible in A, exact cases, error bounds and
// guarded work space.
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "builtins/matrix_kernels.h"
#include "builtins/support/operator_fixture.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

using Vec = std::vector<double>;
constexpr double kE = 2.718281828459045;
// An odd value that the kernels are unlikely to write, so that an overwritten guard shows.
constexpr double kGuard = -12345.5;

// Runs a kernel with guard values around E and the work space and checks they survive.
Vec run_kernel(Vec& A, int n, bool complex) {
    // Complex matrices are held as two planes, all real parts first and then all imaginary parts.
    const size_t planes = complex ? 2 : 1;
    const size_t nn = static_cast<size_t>(n) * n;
    // The exact work space: for n = 2 that is 10 doubles in the real case and 20 in the complex
    // one.
    const size_t work = complex ? 2 * n + 4 * nn : n + 2 * nn;
    // The 8 extra values make 4 guards in front and 4 behind, hence the offset of 4 in the calls.
    Vec E(planes * nn + 8, kGuard), W(work + 8, kGuard);
    if (complex) {
        expm_complex(A.data(), n, E.data() + 4, W.data() + 4);
    } else {
        expm_pade(A.data(), n, E.data() + 4, W.data() + 4);
    }
    for (size_t g : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
        EXPECT_EQ(E[g], kGuard);
        EXPECT_EQ(E[E.size() - 1 - g], kGuard);
        EXPECT_EQ(W[g], kGuard);
        EXPECT_EQ(W[W.size() - 1 - g], kGuard);
    }
    return Vec(E.begin() + 4, E.end() - 4);
}

TEST(Expm, ExactCasesAndScaling) {
    Vec Z(9, 0);
    EXPECT_EQ(run_kernel(Z, 3, false), (Vec{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(Z, Vec(9, 0));

    Vec one{1};
    const Vec e = run_kernel(one, 1, false);
    // The bound works out as two units in the last place of e.
    EXPECT_LE(std::fabs(e[0] - kE), 2 * std::nextafter(kE, 4.0) - 2 * kE);
    EXPECT_EQ(one[0], 0.25) << "two squarings";

    // The square of this matrix is zero, so the series ends after I + A and the result must be
    // exact.
    Vec nil{0, 1, 0, 0};
    EXPECT_EQ(run_kernel(nil, 2, false), (Vec{1, 1, 0, 1}));

    // This generates a rotation by pi, whose exponential is minus the identity.
    Vec rot{0, -std::numbers::pi, std::numbers::pi, 0};
    const Vec r = run_kernel(rot, 2, false);
    const Vec minus_i{-1, 0, 0, -1};
    for (int q = 0; q < 4; ++q)
        EXPECT_NEAR(r[q], minus_i[q], 2e-15);

    Vec up{1, 1, 0, 2};
    const Vec u = run_kernel(up, 2, false);
    const Vec want{kE, kE * kE - kE, 0, kE * kE};
    // The tolerance is relative, so for the zero below the diagonal it is zero too: the result has
    // to stay exactly triangular.
    for (int q = 0; q < 4; ++q)
        EXPECT_NEAR(u[q], want[q], 1e-14 * std::fabs(want[q]));
}

TEST(Expm, ScaleStopsAt2To30) {
    struct Case {
        double norm;
        double divisor;
    };
    for (const Case& c : {Case{0.4, 1}, Case{0x1p29, 0x1p30}, Case{0x1p40, 0x1p30}}) {
        SCOPED_TRACE(c.norm);
        // The absolute row sums are norm and norm / 4, so the infinity norm is exactly c.norm.
        Vec A{c.norm / 2, -c.norm / 2, 0, c.norm / 4};
        const Vec before = A;
        // Just the scaling left in A matters. At 2^40 the divisor stops at 2^30, which leaves a
        // norm of 2^10.
        run_kernel(A, 2, false);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(A[q], before[q] / c.divisor);
    }
    EXPECT_EQ(norm_inf_real(Vec{1, -2, 3, 0.5}.data(), 2), 3.5);
    EXPECT_EQ(norm_inf_complex(Vec{3, 0}.data(), Vec{4, 1}.data(), 1), 5);
}

TEST(Expm, ComplexDiagonal) {
    // The matrix is i * pi / 2 times the identity, so the result is i times the identity: a zero
    // real plane and ones on the imaginary diagonal.
    Vec A{0, 0, 0, 0, std::numbers::pi / 2, 0, 0, std::numbers::pi / 2};
    const Vec E = run_kernel(A, 2, true);
    const Vec want{0, 0, 0, 0, 1, 0, 0, 1};
    for (int q = 0; q < 8; ++q)
        EXPECT_NEAR(E[q], want[q], 1e-15) << q;
}

TEST(Expm, ProductWithTheNegativeIsTheIdentity) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 6;
    for (double norm : {0.1, 1.0, 4.0, 10.0}) {
        SCOPED_TRACE(norm);
        Vec A(n * n);
        for (double& x : A)
            x = u(rng);
        const double scale = norm / norm_inf_real(A.data(), n);
        for (double& x : A)
            x *= scale;
        // The kernel scales its argument in place, so each run gets a copy of its own.
        Vec B = A, N = A;
        for (double& x : N)
            x = -x;
        const Vec P = run_kernel(B, n, false), Q = run_kernel(N, n, false);
        Vec I(n * n);
        // A commutes with -A, hence e^A * e^-A = I. Any error in undoing the scaling shows up here
        // without a reference value.
        matmul_real(n, n, n, P.data(), Q.data(), I.data());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(I[i * n + j], i == j ? 1.0 : 0.0, 1e-10);
    }
}

}  // namespace
}  // namespace mervato::testing

// The substitution kernel and the realisations: companion forms, their inverse through
// characteristic polynomials, and the cascade of sections built from zeros and poles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "control/control.h"
#include "guarded_work.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

using Poly = std::vector<double>;

// Checks the conversion kernels in two ways: small cases worked out by hand fix the exact form of
// the results, and round trips compare what comes back with what went in. State-space results are
// turned back into polynomials by ss2tf_kernel, so the tests of the cascade lean on that kernel
// being right. expect_poly_near scales its tolerance by the largest wanted coefficient, so a
// coefficient that should be 0 is judged against the whole polynomial. GuardedWork shows whether a
// kernel stays inside the work size the test grants it, and fixed seeds repeat the same random
// cases on each run.
void expect_poly_near(const Poly& got, const Poly& want, double rel, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    double scale = 0;
    for (double v : want)
        scale = std::max(scale, std::fabs(v));
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], rel * scale) << what << " [" << k << "]";
}

TEST(BilinearSubstitute, NormalisesUnlessTheLeadingCoefficientIsZero) {
    const struct {
        const char* what;
        Poly num, den, num2, den2;
    } cases[] = {
        {"1/(s+1) -> (0.5z + 0.5)/z", {1}, {1, 1}, {0.5, 0.5}, {1, 0}},
        // s = 1 goes to z = infinity: nothing is divided by the zero leading coefficient.
        {"1/(s-1) keeps [0 -2]", {1}, {1, -1}, {1, 1}, {0, -2}},
        {"(s+2)/(s^2+3s+2)", {1, 2}, {1, 3, 2}, {0.5, 2.0 / 3, 1.0 / 6}, {1, 1.0 / 3, 0}},
    };
    for (const auto& c : cases) {
        const int m = static_cast<int>(c.num.size()) - 1, n = static_cast<int>(c.den.size()) - 1;
        // Both results have n + 1 coefficients even when m < n, since numerator and denominator
        // are multiplied by the same power of the substitution's denominator.
        Poly num2(n + 1), den2(n + 1);
        GuardedWork work(n + 1);
        // The factors 1, -1, 1, 1 put (z - 1)/(z + 1) in place of s. For 1/(s + 1), multiplying by
        // z + 1 gives z + 1 over (z - 1) + (z + 1) = 2z, and dividing by the leading 2 gives (0.5z
        // + 0.5)/z.
        bilinear_substitute(c.num.data(), m, c.den.data(), n, 1, -1, 1, 1, 1, num2.data(),
                            den2.data(), work.data());
        expect_poly_near(num2, c.num2, 1e-15, c.what);
        expect_poly_near(den2, c.den2, 1e-15, c.what);
        EXPECT_TRUE(work.intact()) << c.what;
        // den itself as the work area gives the same polynomials.
        Poly den = c.den, num3(n + 1), den3(n + 1);
        // The kernel may overwrite its work area, so den is a copy of the case. The results must
        // be equal to the bit, not just close.
        bilinear_substitute(c.num.data(), m, den.data(), n, 1, -1, 1, 1, 1, num3.data(),
                            den3.data(), den.data());
        EXPECT_EQ(num3, num2) << c.what;
        EXPECT_EQ(den3, den2) << c.what;
    }
}

TEST(BilinearSubstitute, TustinPairIsItsOwnInverse) {
    const Poly num = {0.3, -1, 2}, den = {1, 0.7, 3};
    const double Ts = 0.2;
    Poly nd(3), dd(3), nc(3), dc(3), work(3);
    // With Ts = 0.2 this puts 10(z - 1)/(z + 1) in place of s, and the next call puts (0.2s +
    // 2)/(2 - 0.2s) in place of z, its inverse. As den starts with 1, normalising brings back the
    // original pair and not a multiple of it.
    bilinear_substitute(num.data(), 2, den.data(), 2, 2 / Ts, -2 / Ts, 1, 1, 1, nd.data(),
                        dd.data(), work.data());
    bilinear_substitute(nd.data(), 2, dd.data(), 2, Ts, 2, -Ts, 2, 1, nc.data(), dc.data(),
                        work.data());
    expect_poly_near(nc, num, 1e-14, "num");
    expect_poly_near(dc, den, 1e-14, "den");
}

TEST(Tf2ssKernel, CompanionFormForProperAndStrictlyProperRows) {
    // Two numerator rows over s^2 + 3s + 2 with m = n, and one with m < n.
    const Poly num = {2, 0, 1, 0, 1, 3}, den = {1, 3, 2};
    double A[4], B[2], C[4], D[2];
    // D takes the leading coefficients 2 and 0, and C what is left after subtracting D times den:
    // the first row gives 0 - 2 * 3 = -6 and 1 - 2 * 2 = -3, while the second keeps 1 and 3.
    tf2ss_kernel(num.data(), 2, 2, den.data(), 2, A, B, C, D);
    EXPECT_EQ(Poly(A, A + 4), (Poly{-3, -2, 1, 0}));
    EXPECT_EQ(Poly(B, B + 2), (Poly{1, 0}));
    EXPECT_EQ(Poly(C, C + 4), (Poly{-6, -3, 1, 3}));
    EXPECT_EQ(Poly(D, D + 2), (Poly{2, 0}));
    const Poly low = {1};
    // A numerator shorter than den is aligned at the constant term, so the lone 1 lands in the
    // last column of C and D is 0.
    tf2ss_kernel(low.data(), 0, 1, den.data(), 2, A, B, C, D);
    EXPECT_EQ(Poly(C, C + 2), (Poly{0, 1}));
    EXPECT_EQ(D[0], 0);
}

TEST(Ss2tfKernel, InvertsTheCompanionFormWithAndWithoutD) {
    std::mt19937 rng(8103);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int n = 1; n <= 7; ++n) {
        Poly den(n + 1), num(2 * (n + 1));
        // The characteristic polynomial that comes back starts with 1, so den must do so as well
        // for the two to be comparable.
        den[0] = 1;
        for (int k = 1; k <= n; ++k)
            den[k] = u(rng);
        for (double& v : num)
            v = u(rng);
        std::vector<double> A(n * n), B(n), C(2 * n), D(2);
        tf2ss_kernel(num.data(), n, 2, den.data(), n, A.data(), B.data(), C.data(), D.data());
        GuardedWork work(n * (n + 4) + 1);
        Poly num2(2 * (n + 1)), den2(n + 1);
        ss2tf_kernel(A.data(), B.data(), C.data(), D.data(), 0, n, 1, 2, work.data(),
                     num2.data(), den2.data());
        expect_poly_near(den2, den, 1e-9, "den");
        expect_poly_near(num2, num, 1e-9, "num with D");
        EXPECT_TRUE(work.intact());
        // Without D the numerators are the strictly proper parts, n coefficients each.
        Poly num3(2 * n);
        ss2tf_kernel(A.data(), B.data(), C.data(), nullptr, 0, n, 1, 2, work.data(), num3.data(),
                     den2.data());
        // With D the numerator is the strictly proper part plus D times den. Taking D[i] * den[k +
        // 1] off coefficient k + 1 must therefore leave entry k of the shorter row.
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < n; ++k)
                EXPECT_NEAR(num3[i * n + k], num2[i * (n + 1) + k + 1] - D[i] * den[k + 1],
                            1e-9 * 8)
                    << n << " " << i << " " << k;
        EXPECT_TRUE(work.intact());
    }
}

// det(sI - A) * k poly(z)/poly(p) checked through ss2tf of the realisation.
void check_cascade(Poly z_re, Poly z_im, Poly p_re, Poly p_im, double k, const char* what) {
    // Needs nz <= np: the wanted numerator is written into np + 1 places from index np - nz on.
    const int nz = static_cast<int>(z_re.size()), np = static_cast<int>(p_re.size());
    Poly want_num(nz + 1), want_num_im(nz + 1), want_den(np + 1), want_den_im(np + 1);
    poly_from_complex_roots(z_re.data(), z_im.data(), nz, want_num.data(), want_num_im.data());
    poly_from_complex_roots(p_re.data(), p_im.data(), np, want_den.data(), want_den_im.data());
    // A starts filled with 99, so an entry below the blocks that the kernel fails to set to zero
    // is caught.
    std::vector<double> A(np * np, 99.0), B(np), C(np);
    double D = 0;
    ASSERT_EQ(zp2ss_kernel(z_re.data(), z_im.data(), nz, p_re.data(), p_im.data(), np, k,
                           A.data(), B.data(), C.data(), &D),
              1)
        << what;
    // Block upper triangular: nothing below the 2 x 2 blocks on the diagonal.
    for (int r = 0; r < np; ++r)
        for (int c = 0; c + 1 < r; ++c)
            EXPECT_EQ(A[r * np + c], 0) << what << " A(" << r << "," << c << ")";
    Poly num(np + 1), den(np + 1);
    std::vector<double> work(np * (np + 4) + 1);
    // A D that is not null makes ss2tf_kernel return np + 1 numerator coefficients, the length of
    // want, even when D is 0.
    double Dm[1] = {D};
    ss2tf_kernel(A.data(), B.data(), C.data(), Dm, 0, np, 1, 1, work.data(), num.data(),
                 den.data());
    Poly want(np + 1, 0.0);
    // Pads the numerator on the left to the length of den: with one zero and three poles its two
    // coefficients go to places 2 and 3.
    for (int i = 0; i <= nz; ++i)
        want[np - nz + i] = k * want_num[i];
    expect_poly_near(den, want_den, 1e-10, what);
    expect_poly_near(num, want, 1e-10, what);
}

TEST(Zp2ssKernel, SectionsOfTheOrderedCases) {
    double A[4], B[2], C[2], D = 0;
    Poly pr = {-1}, zr;
    ASSERT_EQ(zp2ss_kernel(zr.data(), nullptr, 0, pr.data(), nullptr, 1, 2, A, B, C, &D), 1);
    EXPECT_EQ(A[0], -1);
    EXPECT_EQ(B[0], 1);
    EXPECT_EQ(C[0], 2);
    EXPECT_EQ(D, 0);
    // The poles -1 + i and -1 - i give s^2 + 2s + 2, whose negated coefficients form the first row
    // of A.
    Poly pr2 = {-1, -1}, pi2 = {1, -1};
    ASSERT_EQ(zp2ss_kernel(zr.data(), nullptr, 0, pr2.data(), pi2.data(), 2, 1, A, B, C, &D), 1);
    EXPECT_EQ(Poly(A, A + 4), (Poly{-2, -2, 1, 0}));
    EXPECT_EQ(Poly(B, B + 2), (Poly{1, 0}));
    EXPECT_EQ(Poly(C, C + 2), (Poly{0, 1}));
    // There are as many zeros as poles, so the transfer function tends to the gain 3 at infinity
    // and D has to carry it.
    check_cascade({0.5, 0.5, -2, -2}, {1, -1, 3, -3}, {-1, -2, -3, -4}, {0, 0, 0, 0}, 3,
                  "two zero pairs over four real poles");
}

TEST(Zp2ssKernel, UnpairedComplexValuesAreRefused) {
    double A[9], B[3], C[3], D = 0;
    // The closest double below -1. The case expects a refusal, so partners must have equal real
    // parts to the bit, with no tolerance.
    const double almost = -1 - std::ldexp(1, -52);
    const struct {
        const char* what;
        Poly z_re, z_im, p_re, p_im;
    } cases[] = {
        {"a zero without partner", {0}, {1}, {-1, -2}, {0, 0}},
        {"real parts differ in the last bit", {}, {}, {-1, almost, -3}, {1, -1, 0}},
        {"a pole pair that is not conjugate", {}, {}, {-1, -1}, {1, 1}},
    };
    for (auto c : cases)
        EXPECT_EQ(zp2ss_kernel(c.z_re.data(), c.z_im.data(), static_cast<int>(c.z_re.size()),
                               c.p_re.data(), c.p_im.data(), static_cast<int>(c.p_re.size()), 1,
                               A, B, C, &D),
                  0)
            << c.what;
}

TEST(Zp2ssKernel, RandomConjugateClosedSetsMatchTheirPolynomials) {
    std::mt19937 rng(67);
    std::uniform_real_distribution<double> u(-3, 3);
    std::uniform_int_distribution<int> coin(0, 1);
    for (int trial = 0; trial < 60; ++trial) {
        // A conjugate-closed set of count values, pairs and reals in random order.
        auto make = [&](int count, Poly& re, Poly& im) {
            while (static_cast<int>(re.size()) < count) {
                const double a = u(rng);
                // A pair is added only while two places are free, so the set never grows past
                // count; an odd remainder is filled by a real value.
                if (count - re.size() >= 2 && coin(rng)) {
                    // The added 0.1 keeps the imaginary part away from 0, so the pair is truly
                    // complex. Storing b and -b with the same a makes the match exact, as the
                    // kernel requires.
                    const double b = std::fabs(u(rng)) + 0.1;
                    re.insert(re.end(), {a, a});
                    im.insert(im.end(), {b, -b});
                } else {
                    re.push_back(a);
                    im.push_back(0);
                }
            }
        };
        // np runs through 1 to 8 and nz stays within 0 to np, which check_cascade relies on: trial
        // 7 has 8 poles and 7 zeros, trial 8 has 1 pole and none.
        const int np = 1 + trial % 8, nz = trial % (np + 1);
        Poly z_re, z_im, p_re, p_im;
        make(nz, z_re, z_im);
        make(np, p_re, p_im);
        check_cascade(z_re, z_im, p_re, p_im, 0.5 + trial, "random");
    }
}

}  // namespace
}  // namespace mervato::testing

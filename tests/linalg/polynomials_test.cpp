// Polynomials from roots, characteristic polynomials and polynomial roots: exact figures of
// small cases, the root placement of the iteration, round trips through all three drivers, the
// complex companion reduction across zero pivot columns, and bounded failure on NaN.
#include <chrono>
#include <cmath>

#include "linalg/dense_kernels.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

// Expansion from roots is tested first because later tests lean on it: expand() turns known roots
// or LAPACK eigenvalues into the coefficients that complex_charpoly() must match and the
// polynomials that find_roots() must solve. Coefficients run from the highest power down, so (x -
// 1)(x - 2)(x - 3) is 1, -6, 11, -6.
TEST(FromRoots, RealAndComplexExpansions) {
    Vec c(4, 9);
    const Vec r{1, 2, 3};
    poly_from_real_roots(r.data(), 3, c.data());
    EXPECT_EQ(c, (Vec{1, -6, 11, -6}));
    poly_from_real_roots(nullptr, 0, c.data());
    EXPECT_EQ(c[0], 1);

    const struct {
        Vec re, im;
        // Expected return value: 1 when positive and negative imaginary parts pair off. Two of +1
        // against a single -1 give 0.
        uint8_t flag;
    } cases[] = {
        {{1, 5}, {2, -2}, 1},  // only imaginary parts are compared
        {{1}, {2}, 0},
        {{0, 0}, {NAN, NAN}, 0},  // NaN never pairs
        {{3, 1, 1}, {0, 1, -1}, 1},
        {{1, 1, 2}, {1, 1, -1}, 0},
        {{}, {}, 1},
    };
    for (const auto& k : cases) {
        const int n = k.re.size();
        Vec cre(n + 1), cim(n + 1);
        EXPECT_EQ(poly_from_complex_roots(k.re.data(), k.im.data(), n, cre.data(), cim.data()),
                  k.flag)
            << n;
        // The expansion itself, against plain complex arithmetic.
        CVec want{1};
        // Multiplies by (x - root) in place. j runs downwards so that want[j - 1] still holds its
        // old value: 1, -2 with root 1 becomes 1, -3, 2.
        for (int i = 0; i < n; ++i) {
            want.push_back(0);
            for (int j = i + 1; j >= 1; --j)
                want[j] -= Cx(k.re[i], k.im[i]) * want[j - 1];
        }
        // NaN compares unequal even to itself, so that case checks the flag alone; n > 0 keeps the
        // empty case from reading im[0].
        const bool nan = n > 0 && std::isnan(k.im[0]);
        for (int j = 0; j <= n && !nan; ++j)
            EXPECT_EQ(Cx(cre[j], cim[j]), want[j]) << n << " " << j;
    }
}

TEST(Charpoly, RealMatrix) {
    // [0 1; -2 -3] has trace -3 and determinant 2, hence x^2 + 3x + 2.
    Vec A{0, 1, -2, -3}, c(3), work(4 * 2 + 1);
    EXPECT_EQ(charpoly_matrix(A.data(), 2, c.data(), work.data()), 1);
    EXPECT_EQ(c, (Vec{1, 3, 2}));
    Vec one{1};
    EXPECT_EQ(charpoly_matrix(nullptr, 0, one.data(), work.data()), 1);
    EXPECT_EQ(one[0], 1);
}

// Runs the complex reduction in buffers of exact size and checks that their guards are intact.
// order is sized in doubles but used as ints: n = 4 gives 2 doubles, just room for 4 ints.
CVec complex_charpoly(const CVec& A, int n) {
    Vec re = real_part(A), im = imag_part(A);
    Guarded cre(n + 1), cim(n + 1), order((n + 1) / 2);
    charpoly_complex_matrix(re.data(), im.data(), n, cre.get(), cim.get(), order.ints());
    EXPECT_TRUE(cre.intact() && cim.intact() && order.intact());
    const Vec ci = cim.inside();
    return join(cre.inside(), &ci);
}

CVec expand(const CVec& roots) {
    const int n = roots.size();
    Vec re = real_part(roots), im = imag_part(roots), cre(n + 1), cim(n + 1);
    poly_from_complex_roots(re.data(), im.data(), n, cre.data(), cim.data());
    return join(cre, &cim);
}

TEST(Charpoly, ComplexMatricesWithZeroPivotColumns) {
    const Cx i(0, 1);
    // Each of these meets a column with nothing below the diagonal block treated so far.
    const struct {
        int n;
        CVec A;
        CVec eigenvalues;
    } cases[] = {
        {2, {i, 1, 0, 2}, {i, 2}},
        {3, {1.0 + i, 0, 0, 0, 2, 0, 0, 0, 3.0 * i}, {1.0 + i, 2, 3.0 * i}},
        {4,
         {1, 2, 3.0 + i, 4, 1, i, 5, 6, 0, 0, 2, 1, 0, 0, -1, 2.0 * i},
         {}},  // blocks [1 2; 1 i] and [2 1; -1 2i]
    };
    for (const auto& k : cases) {
        CVec want;
        if (!k.eigenvalues.empty()) {
            want = expand(k.eigenvalues);
        } else {
            // (x^2 - (1+i)x + i - 2)(x^2 - (2+2i)x + 4i + 1)
            const CVec a{1, -(1.0 + i), i - 2.0}, b{1, -(2.0 + 2.0 * i), 4.0 * i + 1.0};
            // The 4 x 4 matrix is block triangular, so its polynomial is the product of the
            // blocks' polynomials and the upper right entries do not matter. Each block gives x^2
            // - trace x + determinant, and a[p] * b[q] adds to coefficient p + q.
            want.assign(5, 0);
            for (int p = 0; p < 3; ++p)
                for (int q = 0; q < 3; ++q)
                    want[p + q] += a[p] * b[q];
        }
        const CVec got = complex_charpoly(k.A, k.n);
        for (int j = 0; j <= k.n; ++j) {
            // Dividing by a zero pivot would leave an infinity or NaN here.
            EXPECT_TRUE(std::isfinite(got[j].real()) && std::isfinite(got[j].imag())) << k.n;
            EXPECT_LE(std::abs(got[j] - want[j]), 1e-13 * (1 + std::abs(want[j]))) << k.n << j;
        }
    }
    EXPECT_EQ(complex_charpoly({}, 0), CVec{1});
}

TEST(Charpoly, RandomComplexMatricesAgreeWithTheirEigenvalues) {
    std::mt19937_64 rng(137);
    for (int n = 1; n <= 8; ++n) {
        const CVec A = random_matrix(rng, n, true);
        const CVec got = complex_charpoly(A, n);
        const CVec want = expand(lapack_eigenvalues(A, n, true));
        const double norm = frobenius(A);
        // Coefficient k sums products of k eigenvalues, none larger than the Frobenius norm, so
        // the allowed error grows with the kth power of the norm.
        for (int k = 0; k <= n; ++k)
            EXPECT_LE(std::abs(got[k] - want[k]), 1e-12 * std::pow(1 + norm, k)) << n << " " << k;
    }
}

struct Roots {
    uint8_t result;
    CVec roots;
};

enum class Driver { laguerre, real, complex };

// Runs one driver on writable copies of the coefficients. Outputs start at -99 so that an
// unwritten root stands out, and work has 2n^2 + 2n doubles, 40 for degree 4. p_im reaches the
// complex driver only; when it is null the imaginary parts are zero.
Roots find_roots(Driver driver, const Vec& p, const Vec* p_im = nullptr) {
    const int n = p.size() - 1;
    Vec re_in = p, im_in = p_im != nullptr ? *p_im : Vec(p.size(), 0);
    Guarded re(n, -99), im(n, -99), work(2 * static_cast<size_t>(n) * n + 2 * n);
    uint8_t result = 0;
    switch (driver) {
        case Driver::laguerre:
            result = poly_roots_laguerre(re_in.data(), n, re.get(), im.get());
            break;
        case Driver::real:
            result = poly_roots_real(re_in.data(), n, re.get(), im.get(), work.get());
            break;
        case Driver::complex:
            result = poly_roots_complex(re_in.data(), im_in.data(), n, re.get(), im.get(),
                                        work.get());
            break;
    }
    EXPECT_TRUE(re.intact() && im.intact() && work.intact());
    const Vec imag = im.inside();
    return {result, join(re.inside(), &imag)};
}

TEST(Laguerre, RootPlacementAndResults) {
    const Cx j(0, 1);
    // Roots are compared by position, so their order is fixed too, and tolerance 0 demands the
    // exact double. In the third case the true roots lie about 3e-8 off the real axis, yet both
    // must come back as -1 with the complex result.
    const struct {
        Vec p;
        CVec roots;
        uint8_t result;
        double tolerance;
    } cases[] = {
        {{1, -3, 2}, {2, 1}, kRootsReal, 0},
        {{1, 0, 1}, {j, -j}, kRootsComplex, 0},
        {{1, 2, 1 + 1e-15}, {-1, -1}, kRootsComplex, 0},  // a double root, flagged
        {{1, 2, 0, 0}, {-2, 0, 0}, kRootsReal, 0},
        {{1, 1, 1, 1}, {-1, -j, j}, kRootsComplex, 1e-8},  // within the step tolerance
        {{2, -4}, {2}, kRootsReal, 0},
    };
    for (const auto& c : cases) {
        const Roots r = find_roots(Driver::laguerre, c.p);
        EXPECT_EQ(r.result, c.result) << c.p[1];
        for (size_t k = 0; k < c.roots.size(); ++k) {
            EXPECT_NEAR(r.roots[k].real(), c.roots[k].real(), c.tolerance) << c.p[1] << " " << k;
            EXPECT_NEAR(r.roots[k].imag(), c.roots[k].imag(), c.tolerance) << c.p[1] << " " << k;
        }
    }
}

TEST(Drivers, ZeroAndLinearCases) {
    // Trailing zeros are zero roots: no companion matrix is built (the work stays untouched).
    Vec p{1, 0, 0, 0}, re(3, 7), im(3, 7);
    // Half of the 2 * 9 + 2 * 3 = 24 doubles that find_roots() gives degree 3; the 5.0 filling
    // reveals a write.
    Guarded work(12, 5.0);
    EXPECT_EQ(poly_roots_real(p.data(), 3, re.data(), im.data(), work.get()), kRootsReal);
    EXPECT_EQ(re, Vec(3, 0));
    EXPECT_EQ(im, Vec(3, 0));
    EXPECT_EQ(work.inside(), Vec(12, 5.0));

    // a z + b has the root -b / a, here -4 / 2i = 2i. With a = 0 and b = 5 the expected root is
    // minus infinity with a zero imaginary part.
    const struct {
        Vec re, im;
        Cx root;
    } linear[] = {
        {{0, 4}, {2, 0}, Cx(0, 2)},  // 2i z + 4
        {{0, 5}, {0, 0}, Cx(-INFINITY, 0)},
    };
    for (const auto& c : linear) {
        const Roots r = find_roots(Driver::complex, c.re, &c.im);
        EXPECT_EQ(r.roots[0], c.root);
    }
    // Again a zero leading coefficient, but the constant 5 + i gives NaN in both parts.
    const Vec nre{0, 5}, nim{0, 1};
    const Roots nan = find_roots(Driver::complex, nre, &nim);
    EXPECT_TRUE(std::isnan(nan.roots[0].real()) && std::isnan(nan.roots[0].imag()));
}

TEST(Drivers, KnownRootsComeBack) {
    const Cx j(0, 1);
    const CVec pool{-3.5, 2.0 + 1.5 * j, 2.0 - 1.5 * j, 0.75, -1.25 + 0.5 * j, -1.25 - 0.5 * j,
                    4.5, -0.5 + 3.0 * j, -0.5 - 3.0 * j, 1.75, 3.0 + 0.5 * j, 3.0 - 0.5 * j};
    for (int n = 2; n <= 12; ++n) {
        // Keep conjugate pairs whole so that the polynomial is real.
        CVec roots(pool.begin(), pool.begin() + n);
        // The pool holds the positive half of each pair first, so a prefix ending on one has cut a
        // pair: for n = 2 the 2 + 1.5i becomes 5.5.
        if (roots.back().imag() > 0)
            roots.back() = 5.5;
        const CVec c = expand(roots);
        const Vec p = real_part(c), p_im = imag_part(c);
        for (Driver d : {Driver::laguerre, Driver::real, Driver::complex}) {
            const Roots r = find_roots(d, p, &p_im);
            ASSERT_NE(r.result, kRootsNotConverged) << n;
            // Order is left open between drivers, so each wanted root is measured against the
            // nearest one found.
            for (const Cx& want : roots) {
                double best = INFINITY;
                for (const Cx& got : r.roots)
                    best = std::min(best, std::abs(got - want));
                EXPECT_LE(best, 1e-8 * (1 + std::abs(want))) << n << " driver " << int(d);
            }
        }
        // A complex polynomial: roots shifted by i.
        CVec shifted = roots;
        // The shift breaks the conjugate pairs, so the coefficients are no longer real and only
        // the complex routines apply.
        for (Cx& z : shifted)
            z += j;
        const CVec cs = expand(shifted);
        const Vec s_re = real_part(cs), s_im = imag_part(cs);
        const Roots r = find_roots(Driver::complex, s_re, &s_im);
        ASSERT_NE(r.result, kRootsNotConverged);
        EXPECT_LE(eigenvalue_mismatch(r.roots, shifted), 1e-8 * 10) << n;
        // find_roots() does not cover this routine, so it is called directly on fresh writable
        // copies.
        Vec l_re = s_re, l_im = s_im, out_re(n), out_im(n);
        ASSERT_NE(poly_roots_complex_laguerre(l_re.data(), l_im.data(), n, out_re.data(),
                                              out_im.data()),
                  kRootsNotConverged);
        EXPECT_LE(eigenvalue_mismatch(join(out_re, &out_im), shifted), 1e-8 * 10) << n;
    }
}

TEST(Drivers, NanCoefficientIsReportedAsNotConverged) {
    const Vec p{1, NAN, 2, 3, 4};
    const Vec p_im{0, 0, 1, 0, 0};
    // Comparisons with NaN are false, so an iteration that only waited for a small step would
    // never stop. The time limit spans all four routines.
    const auto start = std::chrono::steady_clock::now();
    for (Driver d : {Driver::laguerre, Driver::real, Driver::complex})
        EXPECT_EQ(find_roots(d, p, &p_im).result, kRootsNotConverged) << int(d);
    Vec l_re = p, l_im = p_im, re(4), im(4);
    EXPECT_EQ(poly_roots_complex_laguerre(l_re.data(), l_im.data(), 4, re.data(), im.data()),
              kRootsNotConverged);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "bounded";
}

}  // namespace
}  // namespace mervato::testing

// Balancing and the eigenvalue kernels: the exact figures of balancing and its bounds, Jacobi
// rotations on symmetric matrices and the general real kernel against LAPACK and known
// eigenvalues, with guarded work areas.
#include <cmath>

#include "linalg/dense_kernels.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

// This is 2^49. A scale factor has to stay strictly between its reciprocal and this value, so the
// largest power of two allowed is 2^48.
constexpr double kTwo49 = 562949953421312.0;

// B_im is meaningful only if an imaginary part was passed in; for a real matrix the kernel gets a
// null pointer instead of that area.
struct Balanced {
    Vec B, B_im, scale;
};

// The kernel balances in place, so the input is copied into guarded areas first and the caller's A
// stays available for comparison. The size n is passed separately because A is a flat vector of n
// * n entries, stored by rows.
Balanced balance(const Vec& A, const Vec* A_im, int n) {
    Guarded re(A.size()), im(A.size()), scale(n);
    std::copy(A.begin(), A.end(), re.get());
    if (A_im != nullptr)
        std::copy(A_im->begin(), A_im->end(), im.get());
    balance_matrix(re.get(), A_im != nullptr ? im.get() : nullptr, n, scale.get());
    EXPECT_TRUE(re.intact() && im.intact() && scale.intact());
    return {re.inside(), im.inside(), scale.inside()};
}

// Each expected B is T^-1 A T, so entry (i, j) is multiplied by scale[j] / scale[i]. In the first
// case 1024 * 1 / 32 = 32 and 1 * 32 / 1 = 32, which makes row and column equal in size. In the
// second, 100 * 0.25 / 16 = 1.5625.
TEST(Balance, ExactCases) {
    const double p60 = std::ldexp(1.0, 60), p100 = std::ldexp(1.0, 100);
    const struct {
        Vec A;
        Vec scale;
        Vec B;
    } cases[] = {
        {{1, 1024, 1, 1}, {32, 1}, {1, 32, 32, 1}},
        {{1, 100, 0.01, 1}, {16, 0.25}, {1, 1.5625, 0.64, 1}},
        {{1, p60, 1 / p60, 1}, {std::ldexp(1.0, 39), std::ldexp(1.0, -20)}, {1, 2, 0.5, 1}},
        // Each scale would have to reach 2^49 or 2^-49: nothing changes.
        {{1, p100, 1 / p100, 1}, {1, 1}, {1, p100, 1 / p100, 1}},
        {{5, 0, 0, 0, -2, 0, 0, 0, 1e9}, {1, 1, 1}, {5, 0, 0, 0, -2, 0, 0, 0, 1e9}},
        // Index 1 has a zero row sum and index 0 a zero column sum: neither is scaled, and
        // index 2 only against what remains.
        {{0, 0, 0, 1e6, 0, 0, 1, 0, 1}, {1, 1, 1}, {0, 0, 0, 1e6, 0, 0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        // The order comes from the expected scale, one factor per index, so a new case needs a
        // scale of the right length even when nothing is scaled.
        const int n = c.scale.size();
        const Balanced b = balance(c.A, nullptr, n);
        EXPECT_EQ(b.scale, c.scale) << c.A[1];
        EXPECT_EQ(b.B, c.B) << c.A[1];
    }
    // Order 0 must be accepted and must not touch the guards.
    EXPECT_TRUE(balance({}, nullptr, 0).scale.empty());
}

TEST(Balance, WideRangesStayWithinBoundsAndExactlySimilar) {
    std::mt19937_64 rng(109);
    std::uniform_real_distribution<double> exponent(-12, 12), u(-1, 1);
    for (bool complex : {false, true}) {
        for (int n : {2, 3, 5, 8, 13}) {
            Vec A(static_cast<size_t>(n) * n), A_im(A.size());
            for (size_t q = 0; q < A.size(); ++q) {
                // Magnitudes spread over 24 decades, so that many factors are needed and the
                // bounds come into play.
                A[q] = u(rng) * std::pow(10.0, exponent(rng));
                A_im[q] = complex ? u(rng) * std::pow(10.0, exponent(rng)) : 0.0;
            }
            const Balanced b = balance(A, complex ? &A_im : nullptr, n);
            for (double s : b.scale) {
                int e = 0;
                // frexp returns a fraction in [0.5, 1), and exactly 0.5 just for powers of two: 8
                // is 0.5 * 2^4.
                EXPECT_EQ(std::frexp(s, &e), 0.5) << "a power of two";
                EXPECT_GT(s, 1 / kTwo49);
                EXPECT_LT(s, kTwo49);
            }
            // B = T^-1 A T, bit for bit: scaling by powers of two is exact.
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    // The quotient of two powers of two is exact, and with both factors between
                    // 2^-48 and 2^48 it stays within 2^-96 to 2^96. That is why the comparison
                    // below can ask for equality.
                    const double f = b.scale[j] / b.scale[i];
                    EXPECT_EQ(b.B[i * n + j], A[i * n + j] * f);
                    if (complex) {
                        EXPECT_EQ(b.B_im[i * n + j], A_im[i * n + j] * f);
                    }
                }
            }
        }
    }
}

TEST(Balance, KeepsTheEigenvalues) {
    std::mt19937_64 rng(113);
    for (bool complex : {false, true}) {
        // D A D^-1 with D spread over 1e-6 .. 1e6: badly scaled, eigenvalues of moderate size.
        const int n = 6;
        CVec A = random_matrix(rng, n, complex);
        // The factor is 10^(2(i - j)): 1e10 at i = 5, j = 0 and 1e-10 in the opposite corner.
        // Being a diagonal similarity, it changes the norm greatly but the eigenvalues only by
        // rounding.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                A[i * n + j] *= std::pow(10.0, 2.0 * (i - j));
        const Vec re = real_part(A), im = imag_part(A);
        const Balanced b = balance(re, complex ? &im : nullptr, n);
        const CVec B = join(b.B, complex ? &b.B_im : nullptr);
        EXPECT_LT(frobenius(B), 1e-3 * frobenius(A)) << "balancing shrinks the norm";
        // LAPACK computes both sets of eigenvalues, so a mismatch points at the balancing and not
        // at the eigenvalue kernels of the library.
        EXPECT_LE(eigenvalue_mismatch(lapack_eigenvalues(B, n, complex),
                                      lapack_eigenvalues(A, n, complex)),
                  1e-8);
    }
}

// Random symmetric matrices: values against DGEEV (sorted), V orthonormal, AV = VD.
TEST(Jacobi, RandomSymmetricMatrices) {
    std::mt19937_64 rng(127);
    // The sizes run 1 to 5 and then 11, 17, 23 and 29.
    for (int n = 1; n <= 30; n += (n < 5 ? 1 : 6)) {
        CVec A = random_matrix(rng, n, false);
        // The upper triangle is mirrored so that A is a full symmetric matrix for LAPACK and for
        // the products below; the kernel gets the separate copy a.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                A[i * n + j] = A[j * n + i];
        Vec a = real_part(A);
        // Nothing below the diagonal is read.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                a[i * n + j] = NAN;
        // Room needed: n values, n * n for the vectors and 2n of work, each with its own guards.
        Guarded d(n), V(static_cast<size_t>(n) * n), work(2 * n);
        eig_symmetric_jacobi(a.data(), n, d.get(), V.get(), work.get());
        ASSERT_TRUE(d.intact() && V.intact() && work.intact());
        Vec got = d.inside();
        CVec want = lapack_eigenvalues(A, n, false);
        // Only copies are sorted. The order in got has to stay as the kernel left it, since got[k]
        // belongs to column k of V.
        Vec sorted = got, ref(n);
        for (int i = 0; i < n; ++i)
            ref[i] = want[i].real();
        std::sort(sorted.begin(), sorted.end());
        std::sort(ref.begin(), ref.end());
        // The error allowed grows with the order and with the norm of A, as expected of a backward
        // stable method.
        const double bound = 10 * n * kEps * frobenius(A);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(sorted[i], ref[i], bound) << n;
        const CVec Vc = join(V.inside(), nullptr);
        CVec D(static_cast<size_t>(n) * n);
        for (int i = 0; i < n; ++i)
            D[i * n + i] = got[i];
        EXPECT_LE(distance(matmul(adjoint(Vc, n), Vc, n), identity(n)), 10 * n * kEps);
        EXPECT_LE(distance(matmul(A, Vc, n), matmul(Vc, D, n)), bound) << n;
    }
}

// A diagonal matrix needs no rotation: the values stay in diagonal order, 2 before 1, so the
// kernel does not sort, and V is exactly the identity.
TEST(Jacobi, DiagonalAndTwoByTwoCases) {
    Vec a{2, 0, 0, 1}, d(2), V(4), work(4);
    eig_symmetric_jacobi(a.data(), 2, d.data(), V.data(), work.data());
    EXPECT_EQ(d, (Vec{2, 1}));
    EXPECT_EQ(V, (Vec{1, 0, 0, 1}));
    a = {2, 1, 1, 2};
    eig_symmetric_jacobi(a.data(), 2, d.data(), V.data(), work.data());
    EXPECT_EQ(d, (Vec{1, 3}));
    const double h = std::sqrt(0.5);
    // Column 0 of V is (h, -h) and belongs to 1: the first row gives 2h - h = h. Column 1 is (h,
    // h) and belongs to 3: 2h + h = 3h. The test thus fixes the signs of the vectors as well.
    for (int q = 0; q < 4; ++q)
        EXPECT_NEAR(V[q], (Vec{h, h, -h, h})[q], 4 * kEps);
}

struct General {
    bool ok;
    CVec w;
};

General general(const CVec& A, int n) {
    Vec a = real_part(A);
    // The integer scratch is taken from an area of doubles, two 32-bit integers in each, rounded
    // up: n = 5 needs 3 doubles.
    Guarded ints((n + 1) / 2), wr(n), wi(n);
    // The kernel gets a non-const pointer to a, which is a copy, so the caller's A can still be
    // given to LAPACK afterwards.
    const bool ok = eig_general_real(a.data(), n, ints.ints(), wr.get(), wi.get());
    EXPECT_TRUE(ints.intact() && wr.intact() && wi.intact());
    const Vec im = wi.inside();
    return {ok, join(wr.inside(), &im)};
}

// Values are compared exactly and in order. The matrix 4 1 / 2 3 has trace 7 and determinant 10,
// hence 5 and 2, while the triangular one gives 1 before 3, so the order is not by size.
TEST(GeneralReal, ExactFiguresAndOrder) {
    const struct {
        Vec A;
        CVec w;
    } cases[] = {
        {{4, 1, 2, 3}, {5, 2}},
        {{1, 2, 0, 3}, {1, 3}},
        {{0, 1, -1, 0}, {Cx(0, 1), Cx(0, -1)}},  // positive imaginary part first
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
        {{7}, {7}},
    };
    for (const auto& c : cases) {
        const int n = c.w.size();
        const General g = general(join(c.A, nullptr), n);
        EXPECT_TRUE(g.ok);
        EXPECT_EQ(g.w, c.w) << c.A[0];
    }
    // A matrix of NaN has to come back as a failure; the kernel may neither loop without end nor
    // report success.
    const General nan = general(CVec(9, Cx(NAN)), 3);
    EXPECT_FALSE(nan.ok);
}

TEST(GeneralReal, CyclicPermutationAndRandomMatrices) {
    for (int n : {3, 5}) {
        // P sends unit vector j to j + 1 and the last one to the first, so P^n is the identity and
        // its eigenvalues are the n-th roots of unity. They all have modulus 1, a hard case for a
        // QR iteration, which without special shifts makes no progress here.
        CVec P(static_cast<size_t>(n) * n), roots(n);
        P[n - 1] = 1;
        for (int i = 1; i < n; ++i)
            P[i * n + i - 1] = 1;
        for (int k = 0; k < n; ++k)
            roots[k] = std::polar(1.0, 2 * M_PI * k / n);
        const General g = general(P, n);
        ASSERT_TRUE(g.ok);
        EXPECT_LE(eigenvalue_mismatch(g.w, roots), 1e-13) << n;
    }
    std::mt19937_64 rng(131);
    for (int n = 1; n <= 40; n += (n < 6 ? 1 : 5)) {
        const CVec A = random_matrix(rng, n, false);
        const General g = general(A, n);
        ASSERT_TRUE(g.ok) << n;
        EXPECT_LE(eigenvalue_mismatch(g.w, lapack_eigenvalues(A, n, false)), 1e-9) << n;
        // Each value with a positive imaginary part must be followed at once by its exact
        // conjugate, since callers can rely on that order to recognise pairs.
        for (int i = 0; i + 1 < n; ++i)
            if (g.w[i].imag() > 0) {
                EXPECT_EQ(g.w[i + 1], std::conj(g.w[i])) << "pairs come together";
            }
    }
}

}  // namespace
}  // namespace mervato::testing

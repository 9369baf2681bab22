// Hessenberg and Schur kernels: structure (exact zeros), backward error and orthogonality of the
// accumulated factor on random matrices, eigenvalues of matrices built from known ones against
// LAPACK, the exceptional shift on cyclic permutations, and bounded failure on NaN.
#include <cmath>

#include "linalg/dense_kernels.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

struct Reduced {
    bool ok = true;
    uint8_t pairs = 0;
    CVec T, U;
};

// Runs hessenberg_* (schur = false) or schur_* with guarded work, T and U.
Reduced reduce(const CVec& A, int n, bool complex, bool schur, bool vectors = true) {
    const size_t nn = static_cast<size_t>(n) * n;
    Guarded tr(nn), ti(nn), ur(nn), ui(nn), work(complex ? 2 * n : n);
    Vec re = real_part(A), im = imag_part(A);
    std::copy(re.begin(), re.end(), tr.get());
    std::copy(im.begin(), im.end(), ti.get());
    double* q_re = vectors ? ur.get() : nullptr;
    double* q_im = vectors ? ui.get() : nullptr;
    Reduced out;
    if (complex && schur)
        out.ok = schur_complex(tr.get(), ti.get(), n, q_re, q_im, work.get());
    else if (complex)
        hessenberg_complex(tr.get(), ti.get(), n, q_re, q_im, work.get());
    else if (schur)
        out.ok = schur_real(tr.get(), n, q_re, &out.pairs, work.get());
    else
        hessenberg_real(tr.get(), n, q_re, work.get());
    for (Guarded* g : {&tr, &ti, &ur, &ui, &work})
        EXPECT_TRUE(g->intact()) << "n = " << n;
    Vec t_im = ti.inside(), u_im = ui.inside();
    out.T = join(tr.inside(), &t_im);
    out.U = join(ur.inside(), complex ? &u_im : nullptr);
    return out;
}

// U unitary and U T U^H = A, both to rounding.
void expect_similar(const Reduced& r, const CVec& A, int n, double factor = 20) {
    const double scale = factor * (n + 1) * kEps;
    EXPECT_LE(distance(matmul(adjoint(r.U, n), r.U, n), identity(n)), scale * n) << n;
    EXPECT_LE(distance(matmul(matmul(r.U, r.T, n), adjoint(r.U, n), n), A),
              scale * (frobenius(A) + 1e-300))
        << n;
}

TEST(Hessenberg, RandomMatricesGiveExactZerosAndASimilarity) {
    std::mt19937_64 rng(101);
    for (bool complex : {false, true}) {
        for (int n = 1; n <= 60; n += (n < 8 ? 1 : 7)) {
            const CVec A = random_matrix(rng, n, complex);
            const Reduced r = reduce(A, n, complex, false);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j + 1 < i; ++j)
                    ASSERT_EQ(r.T[i * n + j], Cx(0)) << n << " " << i << " " << j;
            expect_similar(r, A, n);
            if (n <= 2) {
                EXPECT_EQ(r.T, A);
                EXPECT_EQ(r.U, identity(n));
            }
        }
    }
}

TEST(Schur, SmallRealCases) {
    // Symmetric: the rotation splits the block, larger eigenvalue first.
    Reduced r = reduce(join({3, 1, 1, 1}, nullptr), 2, false, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pairs, 0);
    EXPECT_NEAR(r.T[0].real(), 2 + std::sqrt(2.0), 8 * kEps);
    EXPECT_NEAR(r.T[3].real(), 2 - std::sqrt(2.0), 8 * kEps);
    EXPECT_EQ(r.T[2], Cx(0));

    // A rotation by a quarter turn keeps its 2-by-2 block.
    const CVec rot = join({0, 1, -1, 0}, nullptr);
    r = reduce(rot, 2, false, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pairs, 1);
    EXPECT_EQ(r.T, rot);

    // Its complex form: i then -i on the diagonal, nothing below.
    Vec tr = real_part(r.T), ti(4, 7), ur = real_part(r.U), ui(4, 7);
    schur_real_to_complex(tr.data(), ti.data(), ur.data(), ui.data(), 2);
    const CVec T = join(tr, &ti), U = join(ur, &ui);
    EXPECT_NEAR(std::abs(T[0] - Cx(0, 1)), 0, 4 * kEps);
    EXPECT_NEAR(std::abs(T[3] - Cx(0, -1)), 0, 4 * kEps);
    EXPECT_EQ(T[2], Cx(0));
    expect_similar({true, 0, T, U}, rot, 2);

    r = reduce(join({-7}, nullptr), 1, false, true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.T, CVec{-7});
    EXPECT_EQ(r.U, CVec{1});
    EXPECT_TRUE(reduce({}, 0, false, true).ok);
    EXPECT_TRUE(reduce({}, 0, true, true).ok);
}

TEST(Schur, RealFormWithRealEigenvaluesIsAlreadyTriangular) {
    // Eigenvalues 1, 2, 3: no complex pair, and the conversion leaves T real.
    const CVec A = join({2, 1, 0, 1, 2, 1, 0, 1, 2}, nullptr);
    Reduced r = reduce(A, 3, false, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pairs, 0);
    Vec tr = real_part(r.T), ti(9, 7), ur = real_part(r.U), ui(9, 7);
    const Vec before = tr;
    schur_real_to_complex(tr.data(), ti.data(), ur.data(), ui.data(), 3);
    EXPECT_EQ(tr, before);
    EXPECT_EQ(ti, Vec(9, 0));
    EXPECT_EQ(ui, Vec(9, 0));
}

// The cyclic permutation of order n: Francis steps with the standard shifts make no progress
// on it, only the exceptional shift breaks the cycle. Its eigenvalues are the n-th roots of 1.
CVec cyclic(int n) {
    CVec P(static_cast<size_t>(n) * n);
    P[n - 1] = 1;
    for (int i = 1; i < n; ++i)
        P[i * n + i - 1] = 1;
    return P;
}

CVec diagonal_eigenvalues(const Reduced& r, int n, bool complex) {
    CVec w(n);
    for (int i = 0; i < n; ++i) {
        w[i] = r.T[i * n + i];
        // A real 2-by-2 block [a b; c a'] stands for (a + a')/2 +- sqrt(...).
        if (!complex && i + 1 < n && r.T[(i + 1) * n + i] != Cx(0)) {
            const double a = r.T[i * n + i].real(), b = r.T[i * n + i + 1].real();
            const double c = r.T[(i + 1) * n + i].real(), d = r.T[(i + 1) * n + i + 1].real();
            const Cx disc = std::sqrt(Cx((a - d) * (a - d) + 4 * b * c, 0));
            w[i] = ((a + d) + disc) / 2.0;
            w[i + 1] = ((a + d) - disc) / 2.0;
            ++i;
        }
    }
    return w;
}

TEST(Schur, CyclicPermutationsNeedTheExceptionalShift) {
    for (int n : {3, 5}) {
        CVec roots(n);
        for (int k = 0; k < n; ++k)
            roots[k] = std::polar(1.0, 2 * M_PI * k / n);
        for (bool complex : {false, true}) {
            const CVec A = cyclic(n);
            const Reduced r = reduce(A, n, complex, true);
            ASSERT_TRUE(r.ok) << n << complex;
            expect_similar(r, A, n);
            EXPECT_LE(eigenvalue_mismatch(diagonal_eigenvalues(r, n, complex), roots), 1e-13)
                << n << " complex " << complex;
        }
    }
}

// Real T: exact zeros below the first subdiagonal, blocks of order 2 only for complex pairs.
void expect_real_structure(const Reduced& r, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j + 1 < i; ++j)
            ASSERT_EQ(r.T[i * n + j], Cx(0));
        if (i + 1 < n && r.T[(i + 1) * n + i] != Cx(0)) {
            EXPECT_EQ(r.pairs, 1);
            const double a = r.T[i * n + i].real(), b = r.T[i * n + i + 1].real();
            const double c = r.T[(i + 1) * n + i].real(), d = r.T[(i + 1) * n + i + 1].real();
            EXPECT_LT((a - d) * (a - d) + 4 * b * c, 0) << "a block with real eigenvalues";
            if (i + 2 < n) {
                EXPECT_EQ(r.T[(i + 2) * n + i + 1], Cx(0)) << "two blocks overlap";
            }
            ++i;
        }
    }
}

// Complex T: subdiagonal entries only below 2000 eps of the neighbouring diagonal.
void expect_complex_structure(const Reduced& r, int n) {
    const auto l1 = [](Cx z) { return std::fabs(z.real()) + std::fabs(z.imag()); };
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j + 1 < i; ++j)
            ASSERT_EQ(r.T[i * n + j], Cx(0));
        const double side = l1(r.T[i * n + i]) + l1(r.T[(i - 1) * n + i - 1]);
        EXPECT_LE(l1(r.T[i * n + i - 1]), 2000 * kEps * side) << n << " " << i;
    }
}

TEST(Schur, RandomMatricesMatchLapack) {
    std::mt19937_64 rng(103);
    for (bool complex : {false, true}) {
        for (int n = 1; n <= 40; n += (n < 6 ? 1 : 5)) {
            const CVec A = random_matrix(rng, n, complex);
            const Reduced r = reduce(A, n, complex, true);
            ASSERT_TRUE(r.ok) << n;
            expect_similar(r, A, n, 50);
            if (complex)
                expect_complex_structure(r, n);
            else
                expect_real_structure(r, n);
            // Random matrices have well-conditioned eigenvalues, with rare exceptions that a
            // looser bound still covers.
            EXPECT_LE(eigenvalue_mismatch(diagonal_eigenvalues(r, n, complex),
                                          lapack_eigenvalues(A, n, complex)),
                      1e-9)
                << n;
            const Reduced plain = reduce(A, n, complex, true, false);
            EXPECT_EQ(plain.T, r.T) << "Schur vectors change the form";
        }
    }
}

// A = S diag(lambda) S^-1 with S = Q1 diag(sigma) Q2, sigma in [1, 10]: kappa(S) <= 10.
CVec with_eigenvalues(std::mt19937_64& rng, const CVec& block, int n, bool complex) {
    std::uniform_real_distribution<double> u(1, 10);
    const CVec Q1 = random_unitary(rng, n, complex), Q2 = random_unitary(rng, n, complex);
    CVec sigma(static_cast<size_t>(n) * n), inverse(sigma.size());
    for (int i = 0; i < n; ++i) {
        sigma[i * n + i] = u(rng);
        inverse[i * n + i] = 1.0 / sigma[i * n + i];
    }
    const CVec S = matmul(matmul(Q1, sigma, n), Q2, n);
    const CVec S_inv = matmul(matmul(adjoint(Q2, n), inverse, n), adjoint(Q1, n), n);
    return matmul(matmul(S, block, n), S_inv, n);
}

TEST(Schur, KnownEigenvaluesComeBack) {
    std::mt19937_64 rng(107);
    for (bool complex : {false, true}) {
        for (int n : {2, 3, 6, 11, 20}) {
            // Pairs a +- ib as real blocks [a b; -b a], then distinct real values.
            CVec block(static_cast<size_t>(n) * n), lambda;
            int i = 0;
            for (; i + 1 < n && i < n / 2; i += 2) {
                const double a = 0.5 * i - 2, b = 1.0 + 0.25 * i;
                block[i * n + i] = block[(i + 1) * n + i + 1] = a;
                block[i * n + i + 1] = b;
                block[(i + 1) * n + i] = -b;
                lambda.push_back(Cx(a, b));
                lambda.push_back(Cx(a, -b));
            }
            for (; i < n; ++i) {
                block[i * n + i] = complex ? Cx(1.5 * i - 3, 0.5 * i) : Cx(1.5 * i - 3);
                lambda.push_back(block[i * n + i]);
            }
            const CVec A = with_eigenvalues(rng, block, n, complex);
            const Reduced r = reduce(A, n, complex, true);
            ASSERT_TRUE(r.ok);
            const double bound = 100 * n * kEps * frobenius(A) * 10;
            const CVec got = diagonal_eigenvalues(r, n, complex);
            EXPECT_LE(eigenvalue_mismatch(got, lambda), bound) << n << " complex " << complex;
            EXPECT_LE(eigenvalue_mismatch(got, lapack_eigenvalues(A, n, complex)), bound) << n;
        }
    }
}

TEST(Schur, NanMatrixFailsAfterItsIterationBudget) {
    const CVec A(9, Cx(NAN, 0));
    for (bool complex : {false, true})
        EXPECT_FALSE(reduce(A, 3, complex, true).ok) << complex;
}

}  // namespace
}  // namespace mervato::testing

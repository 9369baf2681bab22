// The eigenvalue family's kernels beside LAPACK's routine for the same job on the same matrix,
// in the same program: the ratio kernel/LAPACK is the figure. The input copy is inside the
// timing on both sides (both overwrite it). LAPACK is the one liblapack.so.3 resolves to; run
// with one thread (OPENBLAS_NUM_THREADS=1) when it is an optimised one.
//   Hessenberg with Q        hessenberg_real        DGEHRD + DORGHR
//   Schur with vectors       schur_real             DGEES ("V")
//   general eigenvalues      eig_general_real       DGEEV ("N", "N")
//   balancing                balance_matrix         DGEBAL ("S")
//   symmetric eigenvalues    eig_symmetric_jacobi   DGEEV ("N", "N") on the same matrix
//   polynomial roots         poly_roots_laguerre    DGEEV of the companion matrix
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "linalg/lapack_binding.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using Vec = std::vector<double>;

// The generator is seeded with a constant, so each call with the same order and flag returns the
// same numbers. The kernel and LAPACK benchmarks can therefore build their operand separately and
// still time the same matrix.
Vec random_matrix(int n, bool symmetric) {
    std::mt19937_64 rng(48);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<size_t>(n) * n);
    for (double& x : a)
        x = u(rng);
    // Each element below the diagonal takes the value of its mirror above it: with n = 3, i = 2
    // and j = 0, a[6] receives a[2]. The draws are finished by then, so the upper triangle equals
    // that of the nonsymmetric matrix.
    if (symmetric)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                a[i * n + j] = a[j * n + i];
    return a;
}

// A matrix whose rows and columns differ in scale by up to 1e6, for balancing.
Vec badly_scaled(int n) {
    Vec a = random_matrix(n, false);
    // The factor 10^(6(i-j)/n) is the ratio d_i/d_j with d_i = 10^(6i/n), so this is a diagonal
    // similarity: the diagonal and the eigenvalues stay, and a diagonal scaling can undo it. With
    // n = 200 the bottom left corner grows by 10^5.97 and the top right one shrinks by as much.
    // The leading 6.0 keeps the division in floating point.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i * n + j] *= std::pow(10.0, 6.0 * (i - j) / n);
    return a;
}

void BM_Hessenberg(benchmark::State& state) {
    const int n = state.range(0);
    const Vec a = random_matrix(n, false);
    // Buffers are allocated before the loop. The assignment to A inside it then reuses storage of
    // the right size, so the timing holds a copy but no allocation.
    Vec A(a.size()), Q(a.size()), work(n);
    for (auto _ : state) {
        A = a;
        hessenberg_real(A.data(), n, Q.data(), work.data());
        benchmark::DoNotOptimize(Q.data());
    }
}

void BM_LapackHessenberg(benchmark::State& state) {
    const int n = state.range(0);
    const Vec a = random_matrix(n, false);
    // The workspace of 64 doubles per row is far above the minimum of n that both routines accept,
    // which leaves room for their blocked code.
    Vec A(a.size()), tau(n), work(64 * static_cast<size_t>(n));
    // With ilo = 1 and n passed again as ihi, the whole matrix is reduced, as for an operand that
    // was not balanced first.
    const int lwork = work.size(), ilo = 1;
    int info = 0;
    for (auto _ : state) {
        A = a;
        lapack::dgehrd_(&n, &ilo, &n, A.data(), &n, tau.data(), work.data(), &lwork, &info);
        // DORGHR has to follow DGEHRD directly: it reads the reflectors left below the subdiagonal
        // of A together with tau, and writes Q over them. The Hessenberg form in A is gone
        // afterwards.
        lapack::dorghr_(&n, &ilo, &n, A.data(), &n, tau.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(A.data());
    }
}

void BM_Schur(benchmark::State& state) {
    const int n = state.range(0);
    const Vec a = random_matrix(n, false);
    Vec A(a.size()), Q(a.size()), work(n);
    for (auto _ : state) {
        A = a;
        uint8_t pairs = 0;
        benchmark::DoNotOptimize(schur_real(A.data(), n, Q.data(), &pairs, work.data()));
    }
}

void BM_LapackSchur(benchmark::State& state) {
    const int n = state.range(0);
    const Vec a = random_matrix(n, false);
    Vec A(a.size()), Q(a.size()), wr(n), wi(n), work(64 * static_cast<size_t>(n) + 64);
    std::vector<int> bwork(n);
    const int lwork = work.size();
    // Sorting is off, so DGEES does not call a selection function and the null pointer in its
    // place is valid. The 'V' asks for the Schur vectors, which land in Q.
    const char jobvs = 'V', sort = 'N';
    int sdim = 0, info = 0;
    for (auto _ : state) {
        A = a;
        // The two trailing ones are the lengths of the character arguments, which the Fortran
        // calling convention appends by value.
        lapack::dgees_(&jobvs, &sort, nullptr, &n, A.data(), &n, &sdim, wr.data(), wi.data(),
                       Q.data(), &n, work.data(), &lwork, bwork.data(), &info, 1, 1);
        benchmark::DoNotOptimize(Q.data());
    }
}

// One flag picks both the operand and the kernel, so the Jacobi routine is given a symmetric
// matrix and the general one is not.
void general(benchmark::State& state, bool symmetric) {
    const int n = state.range(0);
    const Vec a = random_matrix(n, symmetric);
    Vec A(a.size()), wr(n), wi(n), work(2 * static_cast<size_t>(n));
    for (auto _ : state) {
        A = a;
        if (symmetric)
            eig_symmetric_jacobi(A.data(), n, wr.data(), nullptr, work.data());
        else
            benchmark::DoNotOptimize(eig_general_real(A.data(), n,
                                                      reinterpret_cast<int*>(work.data()),
                                                      wr.data(), wi.data()));
        benchmark::DoNotOptimize(wr.data());
    }
}

// The matrix comes in by reference and is copied in each pass because DGEEV destroys its input.
// Callers may pass a temporary, since it lives until this call returns.
void lapack_eigenvalues(benchmark::State& state, const Vec& a, int n) {
    Vec A(a.size()), wr(n), wi(n), work(64 * static_cast<size_t>(n) + 64);
    for (auto _ : state) {
        A = a;
        // With both jobs 'N' no eigenvectors are formed, so the vector arrays may be null, but
        // their leading dimensions must still be at least 1.
        lapack::dgeev('N', 'N', n, A.data(), n, wr.data(), wi.data(), nullptr, 1, nullptr, 1,
                      work.data(), static_cast<int>(work.size()));
        benchmark::DoNotOptimize(wr.data());
    }
}

void BM_EigGeneral(benchmark::State& state) {
    general(state, false);
}
void BM_LapackEigGeneral(benchmark::State& state) {
    lapack_eigenvalues(state, random_matrix(state.range(0), false), state.range(0));
}
void BM_EigJacobi(benchmark::State& state) {
    general(state, true);
}
// DGEEV makes no use of symmetry, so this figure is for the general algorithm on a symmetric
// operand.
void BM_LapackEigSymmetric(benchmark::State& state) {
    lapack_eigenvalues(state, random_matrix(state.range(0), true), state.range(0));
}

void BM_Balance(benchmark::State& state) {
    const int n = state.range(0);
    const Vec a = badly_scaled(n);
    Vec A(a.size()), scale(n);
    for (auto _ : state) {
        A = a;
        balance_matrix(A.data(), nullptr, n, scale.data());
        benchmark::DoNotOptimize(A.data());
    }
}

void BM_LapackBalance(benchmark::State& state) {
    const int n = state.range(0);
    const Vec a = badly_scaled(n);
    Vec A(a.size()), scale(n);
    int ilo = 0, ihi = 0;
    for (auto _ : state) {
        A = a;
        // Job 'S' scales without permuting, so no rows are isolated and the whole range 1 to n is
        // balanced.
        lapack::gebal(false, 'S', n, A.data(), n, &ilo, &ihi, scale.data());
        benchmark::DoNotOptimize(A.data());
    }
}

// The polynomial with roots 1 .. degree/2 and the pairs (k/4) +- i for the rest.
Vec test_polynomial(int degree) {
    Vec re, im;
    for (int k = 1; 2 * k <= degree; ++k) {
        re.push_back(k);
        im.push_back(0);
    }
    // Pairs are added while two places remain, which keeps conjugates together. For degree 10 the
    // five real roots are followed by two pairs, making nine.
    for (int k = 0; static_cast<int>(re.size()) + 2 <= degree; ++k) {
        re.push_back(k / 4.0);
        im.push_back(1);
        re.push_back(k / 4.0);
        im.push_back(-1);
    }
    // At most one place is left here, and -0.5 fills it: degree 10 needs it, degrees 4 and 20 do
    // not.
    while (static_cast<int>(re.size()) < degree) {
        re.push_back(-0.5);
        im.push_back(0);
    }
    // A polynomial of this degree has degree + 1 coefficients. The complex roots come in conjugate
    // pairs, so the exact coefficients are real and the imaginary plane is dropped.
    Vec c(degree + 1), ci(degree + 1);
    poly_from_complex_roots(re.data(), im.data(), degree, c.data(), ci.data());
    return c;
}

void BM_LaguerreRoots(benchmark::State& state) {
    const int n = state.range(0);
    const Vec p = test_polynomial(n);
    Vec P(p.size()), re(n), im(n);
    for (auto _ : state) {
        P = p;
        benchmark::DoNotOptimize(poly_roots_laguerre(P.data(), n, re.data(), im.data()));
    }
}

void BM_LapackCompanionRoots(benchmark::State& state) {
    const int n = state.range(0);
    const Vec p = test_polynomial(n);
    // The companion matrix, built inside the timing as the root finders do.
    Vec C(static_cast<size_t>(n) * n), wr(n), wi(n), work(64 * static_cast<size_t>(n) + 64);
    for (auto _ : state) {
        // DGEEV overwrote C in the previous pass, so the zeros must be restored as well as the
        // nonzero entries.
        std::fill(C.begin(), C.end(), 0.0);
        // The first row holds the negated coefficients divided by the leading one, p[0]. For x^2 -
        // 3x + 2 it is 3, -2, and with the 1 below it the eigenvalues are 1 and 2. LAPACK reads
        // this row-major array as its transpose, which has the same eigenvalues.
        for (int i = 0; i < n; ++i)
            C[i] = -p[i + 1] / p[0];
        for (int i = 0; i + 1 < n; ++i)
            C[(i + 1) * n + i] = 1;
        lapack::dgeev('N', 'N', n, C.data(), n, wr.data(), wi.data(), nullptr, 1, nullptr, 1,
                      work.data(), static_cast<int>(work.size()));
        benchmark::DoNotOptimize(wr.data());
    }
}

// clang-format off
BENCHMARK(BM_Hessenberg)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LapackHessenberg)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Schur)->Arg(2)->Arg(5)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LapackSchur)->Arg(2)->Arg(5)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigGeneral)->Arg(2)->Arg(5)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LapackEigGeneral)->Arg(2)->Arg(5)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Balance)->Arg(2)->Arg(5)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LapackBalance)->Arg(2)->Arg(5)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigJacobi)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LapackEigSymmetric)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaguerreRoots)->Arg(4)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LapackCompanionRoots)->Arg(4)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
// clang-format on

}  // namespace
}  // namespace mervato

// Lyapunov and Riccati solvers beside LAPACK's route for the same job on the same matrices, in
// the same program: the ratio solver/LAPACK is the figure. Run with one thread.
//   lyap(A, B, C)   sylvester_solve     DGEES of A and of B, DTRSYL, four DGEMM products
//   lyap(A, C)      sylvester_solve     the same route
//   dlyap(A, C)     dlyap_solve         the same route (the Cayley transform is not timed there)
//   care, dare      riccati handler     DGEES of the same M, stable eigenvalues first, DGESV
// B_real has real eigenvalues (the target); B_pairs is full of complex pairs (recorded).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/value_stack.h"
#include "linalg/lapack_binding.h"
#include "linalg/linalg.h"

// Benchmark-only prototypes for routines the binding does not declare.
extern "C" {
void dtrsyl_(const char* trana, const char* tranb, const int* isgn, const int* m, const int* n,
             const double* a, const int* lda, const double* b, const int* ldb, double* c,
             const int* ldc, double* scale, int* info, size_t, size_t);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, size_t, size_t);
}

namespace mervato {
namespace {

using Vec = std::vector<double>;

// Stable: a random matrix shifted left; with real_eigenvalues, a triangular one similar to it
// through a random orthogonal-ish mix, so every eigenvalue is real.
Vec stable_matrix(int n, bool real_eigenvalues, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i * n + j] = (real_eigenvalues && j < i) ? 0.0 : u(rng) / n;
    for (int i = 0; i < n; ++i)
        a[i * n + i] = real_eigenvalues ? -1.0 - static_cast<double>(i) / n : a[i * n + i] - 1.0;
    if (real_eigenvalues) {
        // S T S^-1 with S = I + e v' (inverse I - e v'/(1 + v'e)) keeps the spectrum.
        Vec v(n), e(n), t = a;
        for (int i = 0; i < n; ++i) {
            v[i] = u(rng) / n;
            e[i] = u(rng);
        }
        double ve = 1.0;
        for (int i = 0; i < n; ++i)
            ve += v[i] * e[i];
        Vec st(a.size());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = t[i * n + j];
                for (int k = 0; k < n; ++k)
                    s += e[i] * v[k] * t[k * n + j];
                st[i * n + j] = s;
            }
        Vec vst(n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                vst[j] += v[k] * st[k * n + j];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                a[i * n + j] = st[i * n + j] - e[i] * vst[j] / ve;
    }
    return a;
}

Vec random_matrix(int rows, int cols, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<size_t>(rows) * cols);
    for (double& x : a)
        x = u(rng);
    return a;
}

void BM_Lyap(benchmark::State& state) {
    const int n = state.range(0);
    const bool pairs = state.range(1) != 0;
    const Vec a = stable_matrix(n, true, 1), b = stable_matrix(n, !pairs, 2);
    const Vec c = random_matrix(n, n, 3);
    Vec A(a.size()), B(b.size()), C(c.size()), work(sylvester_work_size(n, n));
    for (auto _ : state) {
        A = a;
        B = b;
        C = c;
        benchmark::DoNotOptimize(sylvester_solve(
            A.data(), n, state.range(1) == 2 ? nullptr : B.data(), n, C.data(), work.data()));
    }
}

void BM_LapackLyap(benchmark::State& state) {
    const int n = state.range(0);
    const bool pairs = state.range(1) != 0;
    const Vec a = stable_matrix(n, true, 1), b = stable_matrix(n, !pairs, 2);
    const Vec c = random_matrix(n, n, 3);
    Vec A(a.size()), B(b.size()), C(c.size()), U(a.size()), V(b.size()), P(c.size());
    Vec wr(n), wi(n), work(64 * static_cast<size_t>(n) + 64);
    std::vector<int> bwork(n);
    const int lwork = static_cast<int>(work.size()), one = 1;
    const double alpha = 1.0, zero = 0.0;
    const char jobvs = 'V', sort = 'N', no = 'N', yes = 'T';
    int sdim = 0, info = 0;
    double scale = 1.0;
    for (auto _ : state) {
        A = a;
        B = b;
        C = c;
        lapack::dgees_(&jobvs, &sort, nullptr, &n, A.data(), &n, &sdim, wr.data(), wi.data(),
                       U.data(), &n, work.data(), &lwork, bwork.data(), &info, 1, 1);
        lapack::dgees_(&jobvs, &sort, nullptr, &n, B.data(), &n, &sdim, wr.data(), wi.data(),
                       V.data(), &n, work.data(), &lwork, bwork.data(), &info, 1, 1);
        dgemm_(&yes, &no, &n, &n, &n, &alpha, U.data(), &n, C.data(), &n, &zero, P.data(), &n, 1,
               1);
        dgemm_(&no, &no, &n, &n, &n, &alpha, P.data(), &n, V.data(), &n, &zero, C.data(), &n, 1, 1);
        dtrsyl_(&no, &no, &one, &n, &n, A.data(), &n, B.data(), &n, C.data(), &n, &scale, &info, 1,
                1);
        dgemm_(&no, &no, &n, &n, &n, &alpha, U.data(), &n, C.data(), &n, &zero, P.data(), &n, 1, 1);
        dgemm_(&no, &yes, &n, &n, &n, &alpha, P.data(), &n, V.data(), &n, &zero, C.data(), &n, 1,
               1);
        benchmark::DoNotOptimize(C.data());
    }
}

void BM_Dlyap(benchmark::State& state) {
    const int n = state.range(0);
    Vec a = stable_matrix(n, true, 1);
    for (double& x : a)
        x *= 0.3;  // eigenvalues in (-0.6, -0.3]: inside the unit disc, away from -1
    const Vec c = random_matrix(n, n, 3);
    Vec A(a.size()), C(c.size()), work(sylvester_work_size(n, n));
    for (auto _ : state) {
        A = a;
        C = c;
        benchmark::DoNotOptimize(dlyap_solve(A.data(), n, C.data(), work.data()));
    }
}

// care or dare on A (n x n, stable-ish), B (n x 2), Q = I through the handler.
void riccati_run(benchmark::State& state, char kind) {
    const int n = state.range(0), m = 2;
    const Vec a = random_matrix(n, n, 4), b = random_matrix(n, m, 5);
    static std::vector<uint8_t> block;
    // The data stack is an eighth of the block; the handler's values take about 20 n^2 units.
    block.assign(sizeof(EngineContext) + 64 * (40 * static_cast<size_t>(n) * n + 65536), 0);
    EngineContext* ctx = nullptr;
    if (create_engine_context(block.data(), block.size(), &ctx) != 0) {
        state.SkipWithError("no engine block");
        return;
    }
    reset_engine(ctx);
    for (auto _ : state) {
        double* re = nullptr;
        push_matrix(ctx, n, n, &re, nullptr);
        std::copy(a.begin(), a.end(), re);
        push_matrix(ctx, n, m, &re, nullptr);
        std::copy(b.begin(), b.end(), re);
        push_matrix(ctx, n, n, &re, nullptr);
        for (int q = 0; q < n * n; ++q)
            re[q] = q % (n + 1) == 0 ? 1.0 : 0.0;
        if (riccati(ctx, 3, 1, reinterpret_cast<void*>(kind)) != 0) {
            state.SkipWithError("riccati failed");
            break;
        }
        drop_below(ctx, 0, 1);
    }
}

void BM_Care(benchmark::State& state) {
    riccati_run(state, 'c');
}
void BM_Dare(benchmark::State& state) {
    riccati_run(state, 'd');
}

int stable_half_plane(const double* re, const double* /*im*/) {
    return *re < 0.0;
}

// DGEES of a 2n x 2n matrix with the stable eigenvalues selected, then DGESV for X.
void BM_LapackRiccati(benchmark::State& state) {
    const int n = state.range(0), k = 2 * n;
    const Vec h = random_matrix(k, k, 6);
    Vec M(h.size()), U(h.size()), U11(static_cast<size_t>(n) * n), X(U11.size());
    Vec wr(k), wi(k), work(64 * static_cast<size_t>(k) + 64);
    std::vector<int> bwork(k), ipiv(n);
    const int lwork = static_cast<int>(work.size());
    const char jobvs = 'V', sort = 'S';
    int sdim = 0, info = 0;
    for (auto _ : state) {
        M = h;
        lapack::dgees_(&jobvs, &sort, stable_half_plane, &k, M.data(), &k, &sdim, wr.data(),
                       wi.data(), U.data(), &k, work.data(), &lwork, bwork.data(), &info, 1, 1);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                U11[j * n + i] = U[j * k + i];
                X[j * n + i] = U[j * k + n + i];
            }
        lapack::dgesv_(&n, &n, U11.data(), &n, ipiv.data(), X.data(), &n, &info);
        benchmark::DoNotOptimize(X.data());
    }
}

}  // namespace

// Second argument: 0 B with real eigenvalues, 1 B with complex pairs, 2 lyap(A, C).
BENCHMARK(BM_Lyap)->ArgsProduct({{10, 50, 200}, {0, 1, 2}});
BENCHMARK(BM_LapackLyap)->ArgsProduct({{10, 50, 200}, {0, 1}});
BENCHMARK(BM_Dlyap)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_Care)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_Dare)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_LapackRiccati)->Arg(10)->Arg(50)->Arg(200);

}  // namespace mervato

// The matrix product and the square solve: mtimes of random real 500- and 1000-square operands
// beside a plain i-j-p triple loop over the same data (same bits, checked once), the complex
// 500-square product, mldivide of a 500-square system beside gauss_solve_real called directly
// on a copy, and, for information, dgemm of the machine's BLAS when the build found one.
// Operands are pushed into the engine block outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/bench_engine.h"
#include "builtins/builtins.h"

#ifdef MV_BENCH_BLAS
#include <dlfcn.h>
// Each argument goes by address, as Fortran expects, and the int parameters suit only a BLAS built
// with 32-bit integers; one with 64-bit integers would read beyond the variables it is pointed at.
extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
                       const int* k, const double* alpha, const double* a, const int* lda,
                       const double* b, const int* ldb, const double* beta, double* c,
                       const int* ldc);
#endif

namespace mervato {
namespace {

// An engine whose DataStack was grown by 64 MiB: room for two 1000-square operands and their
// product, or two complex 500-square ones.
struct Engine : bench::GrownEngine {
    // Three real 1000-square matrices take 3 × 8,000,000 = 24,000,000 bytes, well inside the 64
    // MiB.
    Engine() : GrownEngine(16u << 20, 64u << 20) {}
};

// A fixed seed makes the data repeatable: BM_MtimesReal, BM_PlainTripleLoop and BM_BlasDgemm all
// draw with seeds 1 and 2 and so multiply the same operands.
std::vector<double> random_values(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(count);
    for (double& x : v)
        x = u(rng);
    return v;
}

// Copies the whole of v from re onward, without checking its length against n. A complex caller
// passes 2·n·n values, so the pushed block must hold another n·n doubles directly behind the first
// n·n; im is requested only to make the matrix complex.
void push_values(EngineContext* ctx, int32_t n, const std::vector<double>& v, bool complex) {
    double *re = nullptr, *im = nullptr;
    if (push_matrix(ctx, n, n, &re, complex ? &im : nullptr) != 0) std::abort();
    std::memcpy(re, v.data(), 8 * static_cast<size_t>(v.size()));
}

// Row-major product in which each C[i][j] is summed over p from 0 upwards in one accumulator.
// BM_MtimesReal compares this result bit for bit with that of mtimes, so a different summation
// order here could round differently and fail the check.
void plain_loop(int32_t n, const double* A, const double* B, double* C) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double s = 0;
            for (int32_t p = 0; p < n; ++p)
                s += A[static_cast<size_t>(i) * n + p] * B[static_cast<size_t>(p) * n + j];
            C[static_cast<size_t>(i) * n + j] = s;
        }
}

void BM_MtimesReal(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const size_t nn = static_cast<size_t>(n) * n;
    const auto a = random_values(nn, 1), b = random_values(nn, 2);
    Engine engine;
    EngineContext* ctx = engine.ctx;
    // Keeps the product of the first iteration for the comparison after the loop, because the
    // value on the stack is dropped in each pass.
    std::vector<double> first;
    for (auto _ : state) {
        state.PauseTiming();
        push_values(ctx, n, a, false);
        push_values(ctx, n, b, false);
        state.ResumeTiming();
        if (mtimes(ctx) != 0) state.SkipWithError("mtimes");
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        state.PauseTiming();
        if (first.empty()) {
            const auto* c = reinterpret_cast<const double*>(value_data(ctx, 0));
            first.assign(c, c + nn);
        }
        // The product is dropped while the clock is stopped, so that results do not pile up on the
        // stack. BM_MtimesComplex and BM_MldivideSquare make the same drop with the clock running.
        drop_below(ctx, 0, 1);
        state.ResumeTiming();
    }
    std::vector<double> c(nn);
    plain_loop(n, a.data(), b.data(), c.data());
    // memcmp is stricter than ==: 0.0 against -0.0 already counts as a difference.
    if (std::memcmp(c.data(), first.data(), 8 * nn) != 0) state.SkipWithError("bits differ");
    // One item is one multiply-add of the triple loop: n = 500 gives 500³ = 125,000,000 items per
    // iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nn) * n);
}
BENCHMARK(BM_MtimesReal)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlainTripleLoop(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const size_t nn = static_cast<size_t>(n) * n;
    const auto a = random_values(nn, 1), b = random_values(nn, 2);
    std::vector<double> c(nn);
    for (auto _ : state) {
        plain_loop(n, a.data(), b.data(), c.data());
        benchmark::DoNotOptimize(c.data());
        // Together with DoNotOptimize this makes the stores into c count as observed, so the
        // compiler cannot discard the product.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nn) * n);
}
BENCHMARK(BM_PlainTripleLoop)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MtimesComplex(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const size_t nn = static_cast<size_t>(n) * n;
    // Twice nn values, because push_values fills the real and the imaginary parts from one vector.
    const auto a = random_values(2 * nn, 3), b = random_values(2 * nn, 4);
    Engine engine;
    EngineContext* ctx = engine.ctx;
    for (auto _ : state) {
        state.PauseTiming();
        push_values(ctx, n, a, true);
        push_values(ctx, n, b, true);
        state.ResumeTiming();
        if (mtimes(ctx) != 0) state.SkipWithError("mtimes");
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nn) * n);
}
BENCHMARK(BM_MtimesComplex)->Arg(500)->Unit(benchmark::kMillisecond);

// A random system with a dominant diagonal: well conditioned.
std::vector<double> system_matrix(int32_t n) {
    auto a = random_values(static_cast<size_t>(n) * n, 5);
    // Random entries lie in [-1, 1), so for n = 500 a diagonal entry ends up in [499, 501), while
    // the other 499 entries of its row add up to at most 499 in absolute value.
    for (int32_t i = 0; i < n; ++i)
        a[static_cast<size_t>(i) * n + i] += n;
    return a;
}

void BM_MldivideSquare(benchmark::State& state) {
    const int32_t n = 500;
    const auto a = system_matrix(n);
    // Seeds 5 (in system_matrix) and 6 are also those of BM_GaussSolveRealDirect, so both
    // benchmarks solve the same system and the difference in time is what mldivide adds.
    const auto b = random_values(n, 6);
    Engine engine;
    EngineContext* ctx = engine.ctx;
    for (auto _ : state) {
        state.PauseTiming();
        push_values(ctx, n, a, false);
        double* rhs = nullptr;
        if (push_matrix(ctx, n, 1, &rhs, nullptr) != 0) std::abort();
        std::memcpy(rhs, b.data(), 8 * static_cast<size_t>(n));
        state.ResumeTiming();
        if (mldivide(ctx) != 0) state.SkipWithError("mldivide");
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        drop_below(ctx, 0, 1);
    }
}
BENCHMARK(BM_MldivideSquare)->Unit(benchmark::kMillisecond);

void BM_GaussSolveRealDirect(benchmark::State& state) {
    const int32_t n = 500;
    const auto a = system_matrix(n);
    const auto b = random_values(n, 6);
    std::vector<double> A(a.size()), B(b.size());
    std::vector<int32_t> perm(n);
    for (auto _ : state) {
        state.PauseTiming();
        // The solution is read from B, which the solver overwrites, so both arrays are refilled
        // before each solve; otherwise a later iteration would start from the output of the one
        // before.
        A = a;
        B = b;
        state.ResumeTiming();
        gauss_solve_real(A.data(), B.data(), n, 1, perm.data(), false);
        benchmark::DoNotOptimize(B.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GaussSolveRealDirect)->Unit(benchmark::kMillisecond);

#ifdef MV_BENCH_BLAS
// For information: the machine's BLAS on the same operands (row-major C = A·B computed as the
// column-major Cᵀ = Bᵀ·Aᵀ). The label names the library that dgemm_ resolved to.
void BM_BlasDgemm(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const size_t nn = static_cast<size_t>(n) * n;
    const auto a = random_values(nn, 1), b = random_values(nn, 2);
    std::vector<double> c(nn);
    // beta = 0 makes dgemm overwrite c instead of adding to it, so no clearing is needed between
    // iterations.
    const double one = 1, zero = 0;
    for (auto _ : state) {
        dgemm_("N", "N", &n, &n, &n, &one, b.data(), &n, a.data(), &n, &zero, c.data(), &n);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    Dl_info info{};
    // dladdr finds the loaded object that contains the address of dgemm_; it returns 0 when there
    // is none, and the benchmark then runs without a label.
    if (dladdr(reinterpret_cast<void*>(&dgemm_), &info) != 0 && info.dli_fname)
        state.SetLabel(info.dli_fname);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nn) * n);
}
BENCHMARK(BM_BlasDgemm)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace mervato

// The "!lapack" handlers against the same LAPACK routine called directly through the binding on
// the same matrix (its column-major copy inside the timing, as LAPACK overwrites its input).
// Operands are pushed outside the timing. The ratio handler/direct is the binding's overhead
// (frame, layout conversions, result copies). Both sides use the same LAPACK, BLAS and thread
// count; the provider is the one liblapack.so.3 and libblas.so.3 resolve to.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/support/bench_engine.h"
#include "linalg/lapack_binding.h"
#include "linalg/layouts.h"
#include "linalg/linalg.h"

namespace mervato::bench {
namespace {

// Equal seed and length give equal values, which lets the handler and direct benchmarks build
// matching operands independently.
std::vector<double> random_plane(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(n);
    for (double& x : v)
        x = u(rng);
    return v;
}

// Diagonally dominant square A (n by n), rows of B, both planes when complex.
struct Operands {
    // Both imaginary planes are filled even for real operands; push_one ignores them then. The
    // sizes are initialized first because the planes are computed from them.
    Operands(int32_t rows_a, int32_t cols_a, int32_t rows_b, int32_t cols_b, bool complex)
        : ra(rows_a),
          ca(cols_a),
          rb(rows_b),
          cb(cols_b),
          cx(complex),
          a_re(random_plane(size_t(ra) * ca, 1)),
          a_im(random_plane(size_t(ra) * ca, 2)),
          b_re(random_plane(size_t(rb) * cb, 3)),
          b_im(random_plane(size_t(rb) * cb, 4)) {
        // Adding the order to the diagonal applies to a square A. The 2000-by-50 least-squares
        // operand keeps its plain random entries.
        if (ra == ca)
            for (int32_t i = 0; i < ra; ++i)
                a_re[size_t(i) * ca + i] += ra;
    }
    // The push order is the argument order: A then B for A\B, B then A for B/A. With with_b false,
    // A alone is pushed, whatever a_first says.
    void push(EngineContext* ctx, bool a_first, bool with_b = true) const {
        if (!a_first && with_b) push_one(ctx, rb, cb, b_re, b_im);
        push_one(ctx, ra, ca, a_re, a_im);
        if (a_first && with_b) push_one(ctx, rb, cb, b_re, b_im);
    }
    void push_one(EngineContext* ctx, int32_t r, int32_t c, const std::vector<double>& re,
                  const std::vector<double>& im) const {
        // The imaginary pointer stays null for a real operand, which is what skips the second
        // copy.
        double *pr = nullptr, *pi = nullptr;
        push_matrix(ctx, r, c, &pr, cx ? &pi : nullptr);
        std::memcpy(pr, re.data(), 8 * re.size());
        if (pi) std::memcpy(pi, im.data(), 8 * im.size());
    }
    // Members are initialized in declaration order, so these sizes must stay above the planes that
    // use them.
    int32_t ra, ca, rb, cb;
    bool cx;
    std::vector<double> a_re, a_im, b_re, b_im;
};

// This is 400 * 2^20. The largest operand used here, a complex matrix of order 1000, takes 16
// million bytes.
constexpr size_t kRoom = size_t{400} << 20;

// The argument count also decides what is pushed: B goes on the stack when nargin is 2, and a
// one-argument handler finds A alone. One engine serves the whole run.
void run_handler(benchmark::State& state, BuiltinHandler h, const Operands& ops, bool a_first,
                 int nargin) {
    Engine engine(kRoom);
    EngineContext* ctx = engine.ctx;
    for (auto _ : state) {
        // A handler call needs fresh operands in each pass, so pushing them and dropping what is
        // left are kept out of the timing.
        state.PauseTiming();
        ops.push(ctx, a_first, nargin == 2);
        state.ResumeTiming();
        // A nonzero return means failure, and the run is then marked as an error instead of
        // yielding a time.
        if (h(ctx, nargin, 1, nullptr) != 0) state.SkipWithError("handler failed");
        state.PauseTiming();
        drop_below(ctx, 0, 1);
        state.ResumeTiming();
    }
}

// The second range argument selects the plane count: 0 for real, 1 for complex. The right-hand
// side is a single column.
void BM_HandlerLeftDivide(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    run_handler(state, lapack_mldivide, Operands(n, n, n, 1, state.range(1) != 0), true, 2);
}
void BM_DirectLeftDivide(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const bool z = state.range(1) != 0;
    // These are the same sizes as in the handler's benchmark and the seeds are fixed, so both
    // sides solve the same system.
    const Operands ops(n, n, n, 1, z);
    std::vector<double> a(size_t(n) * n * (z ? 2 : 1)), b(size_t(n) * (z ? 2 : 1));
    std::vector<int> ipiv(n);
    for (auto _ : state) {
        // The copies are repeated in each pass because gesv replaces a with its factors and b with
        // the solution. A single real column has the same layout in either order, so memcpy is
        // enough for it, while a complex one must still be interleaved.
        if (z) {
            copy_split_to_interleaved_colmajor(ops.a_re.data(), ops.a_im.data(), a.data(), n, n);
            copy_split_to_interleaved_colmajor(ops.b_re.data(), ops.b_im.data(), b.data(), n, 1);
        } else {
            copy_rowmajor_to_colmajor(ops.a_re.data(), a.data(), n, n);
            std::memcpy(b.data(), ops.b_re.data(), 8 * size_t(n));
        }
        lapack::gesv(z, n, 1, a.data(), n, ipiv.data(), b.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_HandlerLeftDivide)
    ->ArgsProduct({{100, 500, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectLeftDivide)
    ->ArgsProduct({{100, 500, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// B/A with a 1-by-n B at n = 500.
void BM_HandlerRightDivide(benchmark::State& state) {
    // A is 500 by 500 and B is one row. The false flag pushes B first, as the left operand of B/A.
    run_handler(state, lapack_mrdivide, Operands(500, 500, 1, 500, false), false, 2);
}
BENCHMARK(BM_HandlerRightDivide)->Unit(benchmark::kMicrosecond);

void BM_HandlerInverse(benchmark::State& state) {
    // The 1-by-1 B just fills the constructor's arguments; with nargin 1 it is not pushed.
    run_handler(state, lapack_inv, Operands(500, 500, 1, 1, false), true, 1);
}
void BM_DirectInverse(benchmark::State& state) {
    const int n = 500;
    const Operands ops(n, n, 1, 1, false);
    std::vector<double> a(size_t(n) * n), b(size_t(n) * n);
    std::vector<int> ipiv(n);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(ops.a_re.data(), a.data(), n, n);
        fill_identity_real(b.data(), n);
        lapack::gesv(false, n, n, a.data(), n, ipiv.data(), b.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_HandlerInverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectInverse)->Unit(benchmark::kMicrosecond);

void BM_HandlerDeterminant(benchmark::State& state) {
    run_handler(state, lapack_det, Operands(500, 500, 1, 1, false), true, 1);
}
void BM_DirectDeterminant(benchmark::State& state) {
    const int n = 500;
    const Operands ops(n, n, 1, 1, false);
    std::vector<double> a(size_t(n) * n);
    std::vector<int> ipiv(n);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(ops.a_re.data(), a.data(), n, n);
        // The direct side stops at the LU factors. The determinant would follow as the signed
        // product of the 500 pivots, a small cost beside the factorization.
        lapack::getrf(false, n, n, a.data(), n, ipiv.data());
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_HandlerDeterminant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectDeterminant)->Unit(benchmark::kMicrosecond);

// A 2000-by-50 least-squares solve.
void BM_HandlerLeastSquares(benchmark::State& state) {
    run_handler(state, lapack_mldivide, Operands(2000, 50, 2000, 1, false), true, 2);
}
void BM_DirectLeastSquares(benchmark::State& state) {
    const int m = 2000, n = 50;
    const Operands ops(m, n, m, 1, false);
    // On entry b holds the 2000 right-hand values and on return its first 50 hold the solution.
    // The workspace of 2^20 doubles is far above the 2150 that DGELSS needs at least for these
    // sizes.
    std::vector<double> a(size_t(m) * n), b(m), s(n), work(size_t{1} << 20);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(ops.a_re.data(), a.data(), m, n);
        std::memcpy(b.data(), ops.b_re.data(), 8 * size_t(m));
        int rank = 0;
        // The tolerance is m times the double-precision epsilon, about 4.4e-13 for m = 2000.
        // Singular values below that fraction of the largest count as zero when the rank is found.
        lapack::dgelss(m, n, 1, a.data(), m, b.data(), m, s.data(), m * 2.220446049250313e-16,
                       &rank, work.data(), static_cast<int>(work.size()));
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_HandlerLeastSquares)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectLeastSquares)->Unit(benchmark::kMicrosecond);

// x/49 over 10^6 elements against a plain loop over the same doubles.
void BM_HandlerScalarDivide(benchmark::State& state) {
    // A is the 1-by-1 divisor and B the 1000-by-1000 dividend, pushed first.
    run_handler(state, lapack_mrdivide, Operands(1, 1, 1000, 1000, false), false, 2);
}
void BM_PlainScalarDivide(benchmark::State& state) {
    // Seed 3 and 10^6 elements match the real plane of B in the handler's benchmark, so both start
    // from the same doubles.
    std::vector<double> x = random_plane(1000000, 3);
    for (auto _ : state) {
        for (double& v : x)
            v = v / 49.0;
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_HandlerScalarDivide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScalarDivide)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato::bench

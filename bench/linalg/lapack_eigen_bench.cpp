// The decomposition handlers of the "!lapack" section (eig, svd, qr, chol, schur, hess, balance,
// logm) against the same LAPACK routines called directly through the binding on the same
// random non-symmetric matrix (its column-major copy inside the timing, as LAPACK overwrites its
// input), and the native sqrtm and logm against the LAPACK handler. Operands are pushed outside
// the timing; both sides use the same LAPACK, BLAS and thread count.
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

// 600 * 2^20 = 629145600, given to the one Engine that each run call creates. The largest operand,
// 1000 x 1000 doubles, is 8000000 bytes on its own.
constexpr size_t kRoom = size_t{600} << 20;

// The generator is seeded afresh on each call, so a handler benchmark and its direct counterpart
// get identical values when they pass the same n and seed. Changing the seed in only one of a pair
// would make them time different matrices.
std::vector<double> random_square(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(size_t(n) * n);
    for (double& x : v)
        x = u(rng);
    return v;
}

// A symmetric positive definite matrix (for chol, and for logm and sqrtm to stay real).
std::vector<double> spd_square(int n) {
    std::vector<double> a = random_square(n, 7);
    // Mirrors the upper triangle onto the lower: for i = 2, j = 1 the element at 2n + 1 takes the
    // value at n + 2.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            a[size_t(i) * n + j] = a[size_t(j) * n + i];
    // Entries lie in [-1, 1), so at n = 500 the shifted diagonal is at least 499 while the other
    // 499 entries of a row sum to at most 499 in magnitude. By Gershgorin's bound no eigenvalue
    // falls below zero, and typical row sums near 250 leave a wide margin.
    for (int i = 0; i < n; ++i)
        a[size_t(i) * n + i] += n;
    return a;
}

// Times one handler on one n x n operand, so a must hold n * n row-major values. The integer user
// travels in the handler's pointer argument and is not an address to dereference.
void run(benchmark::State& state, BuiltinHandler h, const std::vector<double>& a, int n,
         int nargout, intptr_t user = 0) {
    // Built once, outside the loop, so creating the engine is never part of the measured time.
    Engine engine(kRoom);
    EngineContext* ctx = engine.ctx;
    for (auto _ : state) {
        state.PauseTiming();
        double* re = nullptr;
        push_matrix(ctx, n, n, &re, nullptr);
        std::memcpy(re, a.data(), 8 * a.size());
        state.ResumeTiming();
        if (h(ctx, 1, nargout, reinterpret_cast<void*>(user)) != 0)
            state.SkipWithError("handler failed");
        state.PauseTiming();
        // The nargout results are dropped before the next iteration pushes a new operand, so they
        // don't pile up on the stack, and the timer is paused meanwhile.
        drop_below(ctx, 0, nargout);
        state.ResumeTiming();
    }
}

void BM_HandlerEig(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    run(state, lapack_eig, random_square(n, 1), n, 2);
}
void BM_DirectEig(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> src = random_square(n, 1);
    // At n = 1000 the workspace is 8000000 doubles, which still fits the int length that LAPACK
    // takes.
    std::vector<double> a(src.size()), vr(src.size()), wr(n), wi(n), work(size_t(8) * n * n);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(src.data(), a.data(), n, n);
        // With 'N' for the left vectors LAPACK doesn't reference that array, so wr only fills the
        // argument slot there; the right vectors go to vr.
        lapack::dgeev('N', 'V', n, a.data(), n, wr.data(), wi.data(), wr.data(), n, vr.data(), n,
                      work.data(), static_cast<int>(work.size()));
        benchmark::DoNotOptimize(vr.data());
    }
}
BENCHMARK(BM_HandlerEig)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectEig)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HandlerSvd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    run(state, lapack_svd, random_square(n, 2), n, 3);
}
void BM_DirectSvd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> src = random_square(n, 2);
    std::vector<double> a(src.size()), u(src.size()), vt(src.size()), s(n),
        work(size_t(8) * n * n);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(src.data(), a.data(), n, n);
        // 'A' for both sides asks for the full U and transposed V, matching the three results
        // requested from the handler. The call destroys a, hence the new copy in each iteration.
        lapack::dgesvd('A', 'A', n, n, a.data(), n, s.data(), u.data(), n, vt.data(), n,
                       work.data(), static_cast<int>(work.size()));
        benchmark::DoNotOptimize(vt.data());
    }
}
BENCHMARK(BM_HandlerSvd)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSvd)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Size of the remaining single-size benchmarks, which therefore register without an Arg; the sqrtm
// and logm comparison at the end uses 200 instead.
constexpr int kN = 500;

void BM_HandlerQr(benchmark::State& state) {
    run(state, lapack_qr, random_square(kN, 3), kN, 2);
}
void BM_DirectQr(benchmark::State& state) {
    const std::vector<double> src = random_square(kN, 3);
    std::vector<double> a(src.size()), tau(kN), work(size_t(64) * kN);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(src.data(), a.data(), kN, kN);
        const int lwork = static_cast<int>(work.size());
        lapack::geqrf(false, kN, kN, a.data(), kN, tau.data(), work.data(), lwork);
        // Must follow geqrf, since it reads the reflectors left below the diagonal of a and the
        // factors in tau. It overwrites a with Q, so R doesn't survive the iteration.
        lapack::dorgqr(kN, kN, kN, a.data(), kN, tau.data(), work.data(), lwork);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_HandlerQr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectQr)->Unit(benchmark::kMillisecond);

void BM_HandlerChol(benchmark::State& state) {
    run(state, lapack_chol, spd_square(kN), kN, 1);
}
void BM_DirectChol(benchmark::State& state) {
    const std::vector<double> src = spd_square(kN);
    std::vector<double> a(src.size());
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(src.data(), a.data(), kN, kN);
        // Only the upper triangle is referenced and replaced by the factor; the strict lower one
        // keeps the input. A non-positive pivot would end the factorization early, which is why
        // the operand comes from spd_square.
        lapack::potrf(false, 'U', kN, a.data(), kN);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_HandlerChol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectChol)->Unit(benchmark::kMillisecond);

void BM_HandlerSchur(benchmark::State& state) {
    run(state, lapack_schur, random_square(kN, 4), kN, 2);
}
void BM_DirectSchur(benchmark::State& state) {
    const std::vector<double> src = random_square(kN, 4);
    std::vector<double> a(src.size()), vs(src.size()), wr(kN), wi(kN), work(size_t(64) * kN);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(src.data(), a.data(), kN, kN);
        // With sorting off, LAPACK sets sdim to 0 and doesn't reference bwork, so a single int is
        // enough in place of an array of kN.
        int sdim = 0, bwork = 0;
        lapack::dgees('V', 'N', kN, a.data(), kN, &sdim, wr.data(), wi.data(), vs.data(), kN,
                      work.data(), static_cast<int>(work.size()), &bwork);
        benchmark::DoNotOptimize(vs.data());
    }
}
BENCHMARK(BM_HandlerSchur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSchur)->Unit(benchmark::kMillisecond);

void BM_HandlerHess(benchmark::State& state) {
    run(state, lapack_hess, random_square(kN, 5), kN, 2);
}
void BM_DirectHess(benchmark::State& state) {
    const std::vector<double> src = random_square(kN, 5);
    std::vector<double> a(src.size()), h(src.size()), tau(kN), work(size_t(64) * kN);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(src.data(), a.data(), kN, kN);
        const int lwork = static_cast<int>(work.size());
        // The range 1 to kN reduces the whole matrix, with no balancing beforehand.
        lapack::gehrd(false, kN, 1, kN, a.data(), kN, tau.data(), work.data(), lwork);
        // H has to be saved here because orghr builds Q over it in a. The copy also carries the
        // reflector data below the first subdiagonal, and its cost is part of the timing.
        std::memcpy(h.data(), a.data(), 8 * a.size());
        lapack::orghr(false, kN, 1, kN, a.data(), kN, tau.data(), work.data(), lwork);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_HandlerHess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectHess)->Unit(benchmark::kMillisecond);

void BM_HandlerBalance(benchmark::State& state) {
    run(state, lapack_balance, random_square(kN, 6), kN, 2);
}
void BM_DirectBalance(benchmark::State& state) {
    const std::vector<double> src = random_square(kN, 6);
    std::vector<double> a(src.size()), scale(kN);
    for (auto _ : state) {
        copy_rowmajor_to_colmajor(src.data(), a.data(), kN, kN);
        int ilo = 0, ihi = 0;
        // 'S' scales without permuting, so ilo and ihi come back as 1 and kN, and scale holds the
        // scaling factors.
        lapack::gebal(false, 'S', kN, a.data(), kN, &ilo, &ihi, scale.data());
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_HandlerBalance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectBalance)->Unit(benchmark::kMillisecond);

// logm at n = 500 against ZGEES and the two ZGEMM products alone: the difference is the
// handler's recurrence, conversions and frame.
void BM_HandlerLogm(benchmark::State& state) {
    // The character 'l' is passed as an integer through user, the same selector that the last
    // benchmarks supply with Arg.
    run(state, lapack_logm, spd_square(kN), kN, 1, 'l');
}
void BM_DirectSchurAndProducts(benchmark::State& state) {
    const std::vector<double> src = spd_square(kN);
    const size_t nn = size_t(kN) * kN;
    // Complex values are interleaved pairs of doubles, so each matrix takes 2 * 500 * 500 = 500000
    // doubles. rwork is real and needs only kN.
    std::vector<double> t(2 * nn), z(2 * nn), f(2 * nn), w(2 * kN), rwork(kN),
        work(size_t(128) * kN);
    const double one[2] = {1, 0}, zero[2] = {0, 0};
    for (auto _ : state) {
        copy_split_to_interleaved_colmajor(src.data(), nullptr, t.data(), kN, kN);
        int sdim = 0, bwork = 0;
        // LAPACK counts this workspace in complex elements: 64000 doubles are passed as 32000.
        lapack::zgees('V', 'N', kN, t.data(), kN, &sdim, w.data(), z.data(), kN, work.data(),
                      static_cast<int>(work.size() / 2), rwork.data(), &bwork);
        // Forms Z T and then, in the next call, Z T Z^H, which rebuilds the input rather than its
        // logarithm. The dense products do the same work whatever T holds, so they stand for the
        // back-transformation. The second one overwrites t, which the next iteration refills.
        lapack::zgemm('N', 'N', kN, kN, kN, one, z.data(), kN, t.data(), kN, zero, f.data(), kN);
        lapack::zgemm('N', 'C', kN, kN, kN, one, f.data(), kN, z.data(), kN, zero, t.data(), kN);
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_HandlerLogm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSchurAndProducts)->Unit(benchmark::kMillisecond);

// The native sqrtm and logm against the LAPACK handler at n = 200.
void BM_NativeMatrixFunction(benchmark::State& state) {
    // The benchmark argument is the selector character itself, while the size is fixed at 200.
    // BM_LapackMatrixFunction uses the same operand and selector, so the two differ only in the
    // handler.
    run(state, matrix_function_builtin, spd_square(200), 200, 1, state.range(0));
}
void BM_LapackMatrixFunction(benchmark::State& state) {
    run(state, lapack_logm, spd_square(200), 200, 1, state.range(0));
}
// The characters become integer arguments, so the reported names end in 115 for 's' and 108 for
// 'l'.
BENCHMARK(BM_NativeMatrixFunction)->Arg('s')->Arg('l')->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LapackMatrixFunction)->Arg('s')->Arg('l')->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato::bench

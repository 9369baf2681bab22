// The fft built-in and its kernel against FFTW 3 in the same run, built only where FFTW is found
// (a peer of this benchmark, never a dependency of the product). One forward transform of a row
// of n random values, complex or real, at 2^16, 2^20, 3^10 (small factors: the decimation) and
// the prime 100,003 (the chirp transform). Per iteration, each side timed on its own: the
// built-in on an argument pushed outside the timing, the kernel on a copy of its input made
// outside the timing (it overwrites its input), and FFTW's plain execute of a plan measured
// before (bench/support/fftw_peer.h). builtin_to_fftw and kernel_to_fftw are their times over
// FFTW's.
#ifdef MV_BENCH_FFTW

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/support/fftw_peer.h"
#include "bench/support/handler_bench.h"
#include "bench/support/random_plane.h"
#include "linalg/linalg.h"
#include "numerics/numerics.h"

namespace mervato {
namespace {

using bench::Clock;
using bench::random_plane;
using bench::seconds_since;

// range(0): the length; range(1): 1 complex input, 0 real input.
void BM_FftAgainstFftw(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const bool complex = state.range(1) != 0;
    const std::vector<double> re0 = random_plane(n, 1);
    const std::vector<double> im0 = complex ? random_plane(n, 2) : std::vector<double>{};
    const bench::FftwPeer peer(re0, im0);
    // 512 MiB with a DataStack of 64 MiB: the argument, the result and the workspace of 2^20.
    const bench::HandlerBench engine(size_t{512} << 20);

    // The kernel's input is complex for odd lengths, as the built-in makes it.
    const bool kernel_real = !complex && n % 2 == 0;
    std::vector<double> xr(re0.size()), xi(re0.size()), yr(re0.size()), yi(re0.size());
    std::vector<double> work(static_cast<size_t>(fft_work_size(n)));
    double builtin_seconds = 0, kernel_seconds = 0, fftw_seconds = 0;
    bool builtin_failed = false;
    for (auto _ : state) {
        engine.clear();
        engine.push(1, n, re0, complex ? &im0 : nullptr);
        auto t = Clock::now();
        builtin_failed |= fft_builtin(engine.ctx(), 1, 1, reinterpret_cast<void*>('f')) != 0;
        builtin_seconds += seconds_since(t);

        std::copy(re0.begin(), re0.end(), xr.begin());
        if (complex) std::copy(im0.begin(), im0.end(), xi.begin());
        if (!complex) std::fill(xi.begin(), xi.end(), 0.0);
        t = Clock::now();
        fft_mixed_radix(xr.data(), kernel_real ? nullptr : xi.data(), n, 1, 1, n, yr.data(),
                        yi.data(), false, work.data(), static_cast<int64_t>(work.size()), nullptr);
        benchmark::DoNotOptimize(yr.data());
        kernel_seconds += seconds_since(t);

        t = Clock::now();
        peer.run();
        benchmark::ClobberMemory();
        fftw_seconds += seconds_since(t);
    }
    // Both sides agree with FFTW, so each did the same work. The decimation's twiddles come from
    // a recurrence (the figures the kernel keeps): about 1e-11 of the largest magnitude at 2^20.
    int32_t ndims = 0, dims[kMaxListDims] = {}, numel = 0;
    double *re = nullptr, *im = nullptr;
    const bool read = !builtin_failed &&
                      get_double_array(engine.ctx(), 0, &ndims, dims, &numel, &re, &im) == 0 &&
                      numel == n && im != nullptr;
    if (!read || !(peer.relative_difference(re, im) <= 1e-9)) {
        state.SkipWithError("the fft built-in failed or disagrees with FFTW");
    } else if (!(peer.relative_difference(yr.data(), yi.data()) <= 1e-9)) {
        state.SkipWithError("the kernel disagrees with FFTW");
    }
    engine.clear();
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["builtin_to_fftw"] = builtin_seconds / fftw_seconds;
    state.counters["kernel_to_fftw"] = kernel_seconds / fftw_seconds;
    state.counters["fftw_ms"] = 1e3 * fftw_seconds / iterations;
    state.SetLabel(complex ? "complex" : "real");
}
BENCHMARK(BM_FftAgainstFftw)
    ->ArgsProduct({{1 << 16, 1 << 20, 59049, 100003}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato

#endif  // MV_BENCH_FFTW

// The Fourier transform kernel against FFTW 3 in the same run, built only where FFTW is found
// (it is a peer of this benchmark, never a dependency of the product). Each side transforms one
// complex vector out of place and forward: the kernel and FFTW's split-array plan on split real
// and imaginary planes (ratio_to_fftw, the kernel's time over FFTW's), and FFTW's plain plan for
// its own interleaved layout beside them (ratio_to_fftw_interleaved), both plans made with
// FFTW_MEASURE before the timing and run on one thread. FFTW's timed regions hold only its
// execute, whose out-of-place plans leave the input as it was; the kernel overwrites its input,
// which is copied back outside its timed region. The lengths are 2^16, 2^20, 3^10 (small
// factors, the decimation's own figures) and the prime 100,003 (the chirp transform).
// bench/numerics/fft_fftw_bench.cpp measures the fft built-in, real input included.
#ifdef MV_BENCH_FFTW

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/support/fftw_peer.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using bench::Clock;
using bench::seconds_since;

// FFTW's arrays, aligned as its planner expects.
struct FftwPlanes {
    explicit FftwPlanes(int32_t length)
        : data(fftw_alloc_real(4 * static_cast<size_t>(length))), n(length) {}
    ~FftwPlanes() { fftw_free(data); }
    FftwPlanes(const FftwPlanes&) = delete;
    FftwPlanes& operator=(const FftwPlanes&) = delete;
    double* in_re() { return data; }
    double* in_im() { return data + n; }
    double* out_re() { return data + 2 * static_cast<size_t>(n); }
    double* out_im() { return data + 3 * static_cast<size_t>(n); }
    double* data;
    int32_t n;
};

void BM_KernelAgainstFftw(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> re0(static_cast<size_t>(n)), im0(static_cast<size_t>(n));
    for (size_t k = 0; k < re0.size(); ++k) {
        re0[k] = u(rng);
        im0[k] = u(rng);
    }

    FftwPlanes f(n);
    fftw_iodim dim{n, 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, f.in_re(), f.in_im(), f.out_re(),
                                              f.out_im(), FFTW_MEASURE);
    fftw_complex* in = fftw_alloc_complex(static_cast<size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(n));
    fftw_plan interleaved = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);

    // Planning with FFTW_MEASURE overwrites the arrays: the input is written afterwards.
    std::copy(re0.begin(), re0.end(), f.in_re());
    std::copy(im0.begin(), im0.end(), f.in_im());
    for (int32_t k = 0; k < n; ++k) {
        in[k][0] = re0[static_cast<size_t>(k)];
        in[k][1] = im0[static_cast<size_t>(k)];
    }

    std::vector<double> xr(re0.size()), xi(im0.size()), yr(re0.size()), yi(im0.size());
    std::vector<double> work(static_cast<size_t>(fft_work_size(n)));
    double kernel_seconds = 0, fftw_seconds = 0, interleaved_seconds = 0;
    for (auto _ : state) {
        std::copy(re0.begin(), re0.end(), xr.begin());
        std::copy(im0.begin(), im0.end(), xi.begin());
        auto t = Clock::now();
        fft_mixed_radix(xr.data(), xi.data(), n, 1, 1, n, yr.data(), yi.data(), false, work.data(),
                        static_cast<int64_t>(work.size()), nullptr);
        benchmark::DoNotOptimize(yr.data());
        kernel_seconds += seconds_since(t);

        t = Clock::now();
        fftw_execute(plan);
        benchmark::ClobberMemory();
        fftw_seconds += seconds_since(t);

        t = Clock::now();
        fftw_execute(interleaved);
        benchmark::ClobberMemory();
        interleaved_seconds += seconds_since(t);
    }
    fftw_destroy_plan(plan);
    fftw_destroy_plan(interleaved);
    fftw_free(in);
    fftw_free(out);
    // The two results agree, so the peer did the same work.
    double worst = 0, largest = 0;
    for (int32_t k = 0; k < n; ++k) {
        worst = std::max({worst, std::abs(yr[k] - f.out_re()[k]), std::abs(yi[k] - f.out_im()[k])});
        largest = std::max({largest, std::abs(f.out_re()[k]), std::abs(f.out_im()[k])});
    }
    if (!(worst <= 1e-9 * largest)) state.SkipWithError("the kernel and FFTW disagree");
    state.counters["ratio_to_fftw"] = kernel_seconds / fftw_seconds;
    state.counters["ratio_to_fftw_interleaved"] = kernel_seconds / interleaved_seconds;
    state.counters["kernel_ms"] = 1e3 * kernel_seconds / static_cast<double>(state.iterations());
    state.counters["fftw_ms"] = 1e3 * fftw_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KernelAgainstFftw)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Arg(59049)
    ->Arg(100003)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato

#endif  // MV_BENCH_FFTW

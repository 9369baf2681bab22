// The Fourier transform kernel beside a plain iterative radix-2 transform over the same split
// planes, measured in the same run. Powers of two compare like with like; the mixed lengths
// 3^10 and 2^5 3^4 5^3 and the prime 10007 (a chirp transform of power-of-two transforms of
// 2^15) are compared with the reference at the next power of two. Both sides copy their input
// inside the timing, since the kernel may overwrite it. fftw_peer_bench.cpp measures the kernel
// against FFTW.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "bench/support/random_plane.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using bench::random_plane;

// In place: bit-reversal permutation, then butterflies with a twiddle recurrence.
void reference_radix2(double* re, double* im, int32_t n) {
    for (int32_t i = 1, j = 0; i < n; ++i) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int32_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / len;
        const double c = std::cos(angle), s = std::sin(angle);
        double t_re = 1.0, t_im = 0.0;
        for (int32_t k = 0; k < len / 2; ++k) {
            for (int32_t i = k; i < n; i += len) {
                const int32_t h = i + len / 2;
                const double a_re = t_re * re[h] - t_im * im[h];
                const double a_im = t_re * im[h] + t_im * re[h];
                re[h] = re[i] - a_re;
                im[h] = im[i] - a_im;
                re[i] += a_re;
                im[i] += a_im;
            }
            const double next = t_re * c - t_im * s;
            t_im = t_re * s + t_im * c;
            t_re = next;
        }
    }
}

void BM_Reference(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const auto re0 = random_plane(n, 1), im0 = random_plane(n, 2);
    std::vector<double> re(re0.size()), im(im0.size());
    for (auto _ : state) {
        re = re0;
        im = im0;
        reference_radix2(re.data(), im.data(), n);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
}

// range(1): 1 complex input, 0 real input (two real vectors of length n, which the kernel
// transforms as one complex vector and then separates).
void BM_MixedRadix(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const bool complex = state.range(1) != 0;
    const auto re0 = random_plane(2 * n, 1), im0 = random_plane(n, 2);
    std::vector<double> xr(re0.size()), xi(im0.size()), yr(2 * static_cast<size_t>(n)),
        yi(2 * static_cast<size_t>(n)), work(static_cast<size_t>(fft_work_size(n)));
    for (auto _ : state) {
        if (complex) {
            std::copy(re0.begin(), re0.begin() + n, xr.begin());
            xi = im0;
            fft_mixed_radix(xr.data(), xi.data(), n, 1, 1, n, yr.data(), yi.data(), false,
                            work.data(), static_cast<int64_t>(work.size()), nullptr);
        } else {
            xr = re0;
            fft_mixed_radix(xr.data(), nullptr, n, 1, 2, n, yr.data(), yi.data(), false,
                            work.data(), static_cast<int64_t>(work.size()), nullptr);
        }
        benchmark::DoNotOptimize(yr.data());
        benchmark::DoNotOptimize(yi.data());
    }
    state.SetLabel(complex ? "complex" : "real, two vectors");
}

BENCHMARK(BM_Reference)
    ->Arg(1 << 10)
    ->Arg(1 << 14)
    ->Arg(1 << 16)
    ->Arg(1 << 19)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedRadix)
    ->ArgsProduct({{1 << 10, 1 << 16, 1 << 20}, {1, 0}})
    ->Args({59049, 1})   // 3^10, against the reference at 2^16
    ->Args({324000, 1})  // 2^5 3^4 5^3, against 2^19
    ->Args({10007, 1})   // a prime, against 2^14
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato

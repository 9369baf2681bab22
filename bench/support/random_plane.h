// The input planes of the Fourier transform benchmarks: values uniform in [-1, 1) from a seed,
// the same on every run.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace mervato::bench {

inline std::vector<double> random_plane(int32_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = u(rng);
    return v;
}

}  // namespace mervato::bench

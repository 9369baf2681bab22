// fmt_real with conversion g and precision 4 over a fixed set of 10^6 mixed doubles: whole
// numbers, fractions, tiny and huge values, as the value display formats them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace {

// A deterministic mix, one quarter of each kind, from a 64-bit linear congruential sequence.
std::vector<double> mixed_doubles(int count) {
    std::vector<double> values(static_cast<size_t>(count));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
        const double sign = (state & 1) ? -1.0 : 1.0;
        switch (i % 4) {
            case 0:  // whole numbers up to 10^6
                values[static_cast<size_t>(i)] = sign * std::floor(unit * 1e6);
                break;
            case 1:  // fractions in fixed notation
                values[static_cast<size_t>(i)] = sign * (0.1 + unit * 1000.0);
                break;
            case 2:  // tiny: 1e-300 .. 1e-2
                values[static_cast<size_t>(i)] = sign * std::pow(10.0, -2.0 - unit * 298.0);
                break;
            default:  // huge: 1e10 .. 1e300
                values[static_cast<size_t>(i)] = sign * std::pow(10.0, 10.0 + unit * 290.0);
                break;
        }
    }
    return values;
}

void BM_FmtRealG4(benchmark::State& state) {
    constexpr int kCount = 1000000;
    const std::vector<double> values = mixed_doubles(kCount);
    char buffer[64];
    size_t i = 0;
    for (auto _ : state) {
        int position = 0;
        mervato::fmt_real(buffer, &position, values[i], 4, 'g', 0, mervato::kFmtNone,
                          static_cast<int>(sizeof buffer));
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(position);
        if (++i == values.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FmtRealG4);

}  // namespace

// Contours and arrows against their peers:
// - contour of a 200 x 200 grid with 20 levels, against a plain loop that, per level, clears
//   the 40,000 visited marks and compares every node with the level (the scan for start edges
//   that every level needs); and the same call filled, closed along the border and reordered
//   by area, against the unfilled one;
// - quiver of a 100 x 100 field, against a plain loop writing the same 20,000 elements.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/support/handler_bench.h"
#include "plot/plot_internal.h"
#include "plot_target.h"

namespace {

using namespace mervato;

constexpr int32_t kGrid = 200;
constexpr int32_t kLevels = 20;
constexpr int32_t kField = 100;
constexpr int32_t kListDoubles = 1 << 21;

// A smooth surface with several hills and valleys, so that every level has lines.
std::vector<double> surface() {
    std::vector<double> z(static_cast<size_t>(kGrid) * kGrid);
    for (int32_t r = 0; r < kGrid; ++r)
        for (int32_t c = 0; c < kGrid; ++c)
            z[static_cast<size_t>(r) * kGrid + c] = std::sin(0.05 * r) * std::cos(0.07 * c);
    return z;
}

// ---- contour ---------------------------------------------------------------------------------

void contour_of(benchmark::State& state, const char* style) {
    bench::HandlerBench bench(size_t{4} << 20, size_t{4} << 20, int64_t{kGrid} * kGrid * kLevels);
    bench::PlotTarget target(kListDoubles);
    const std::vector<double> z = surface();
    bench.run_calls(
        state,
        [&] {
            bench.push(z, kGrid);
            bench.push(std::vector<double>{});
            bench.push(std::vector<double>{kLevels});
            if (style != nullptr) bench.push_text(style);
        },
        [&] {
            return target.run(build_contour, bench.ctx(), style != nullptr ? 4 : 3, 0,
                              &target.style);
        });
}
void BM_Contour(benchmark::State& state) {
    contour_of(state, nullptr);
}
void BM_ContourFilled(benchmark::State& state) {
    contour_of(state, "f");
}
BENCHMARK(BM_Contour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContourFilled)->Unit(benchmark::kMicrosecond);

// The peer: per level, the marks cleared and every node compared with the level.
void BM_PlainLevelScan(benchmark::State& state) {
    const std::vector<double> z = surface();
    std::vector<uint8_t> marks(z.size());
    for (auto _ : state) {
        int64_t above = 0;
        for (int32_t k = 0; k < kLevels; ++k) {
            const double w = -1 + (k + 1) * 2.0 / (kLevels + 1);
            std::memset(marks.data(), 0, marks.size());
            for (double v : z)
                above += w < v;
            benchmark::DoNotOptimize(marks.data());
        }
        benchmark::DoNotOptimize(above);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kGrid} * kGrid * kLevels);
}
BENCHMARK(BM_PlainLevelScan)->Unit(benchmark::kMicrosecond);

// ---- quiver ----------------------------------------------------------------------------------

void BM_Quiver(benchmark::State& state) {
    const int32_t n = kField * kField;
    bench::HandlerBench bench(size_t{2} << 20, size_t{2} << 20, 2 * int64_t{n});
    bench::PlotTarget target(kListDoubles);
    const std::vector<double> u = bench::ramp(n, 0.01), v = bench::ramp(n, 0.02);
    bench.run_calls(
        state,
        [&] {
            bench.push(u, kField);
            bench.push(v, kField);
        },
        [&] { return target.run(build_quiver, bench.ctx(), 2, 0, &target.style); });
}
BENCHMARK(BM_Quiver)->Unit(benchmark::kMicrosecond);

// The peer: the same shaft and head elements, headers, styles and points, by a plain loop.
void BM_PlainArrowLoop(benchmark::State& state) {
    const int32_t n = kField * kField;
    bench::PlotTarget target(kListDoubles);
    const std::vector<double> u = bench::ramp(n, 0.01), v = bench::ramp(n, 0.02);
    for (auto _ : state) {
        double* l = target.list.data();
        int32_t e = 5;
        const double c = 0.001;
        for (int32_t r = 0; r < kField; ++r) {
            for (int32_t q = 0; q < kField; ++q) {
                const int32_t k = r * kField + q;
                const double px = q + 1, py = r + 1;
                const double qx = px + u[k], qy = py + v[k];
                l[e] = 1, l[e + 1] = -1, l[e + 2] = -1, l[e + 3] = 13;
                display_element_store_style(l, e, target.style, false);
                l[e + 12] = 2, l[e + 13] = px, l[e + 14] = qx, l[e + 15] = py, l[e + 16] = qy;
                e += 17;
                l[e] = 1, l[e + 1] = -1, l[e + 2] = -1, l[e + 3] = 15;
                display_element_store_style(l, e, target.style, false);
                const double cu = c * u[k], cv = c * v[k];
                l[e + 12] = 3;
                l[e + 13] = qx - cu - cv / 2, l[e + 14] = qx, l[e + 15] = qx - cu + cv / 2;
                l[e + 16] = qy - cv + cu / 2, l[e + 17] = qy, l[e + 18] = qy - cv - cu / 2;
                e += 19;
            }
        }
        benchmark::DoNotOptimize(l);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * int64_t{n});
}
BENCHMARK(BM_PlainArrowLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

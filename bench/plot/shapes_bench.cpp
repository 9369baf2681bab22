// The shape builders against their peers (surfaces are written again at every redraw and every
// drag step):
// - surf of a 200 x 200 grid with colour data, against a plain loop writing the same doubles
//   and packed faces into the list;
// - plotpoly of 10^5 triangles from an index matrix, against a plain loop checking, converting
//   and packing the same 3 x 10^5 indices;
// - bar of 10 series of 1,000 bars, against plot of the same 10 rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/handler_bench.h"
#include "plot/plot_internal.h"
#include "plot_target.h"

namespace {

using namespace mervato;

constexpr int32_t kGrid = 200;
constexpr int32_t kTriangles = 100000;
constexpr int32_t kVertices = 1000;
constexpr int32_t kSeries = 10;
constexpr int32_t kBars = 1000;
constexpr int32_t kListDoubles = 1 << 20;

struct Target : bench::PlotTarget {
    Target() : PlotTarget(kListDoubles) {}
};

using bench::ramp;

// ---- surf ------------------------------------------------------------------------------------

void BM_SurfWithColours(benchmark::State& state) {
    bench::HandlerBench bench(size_t{4} << 20, size_t{8} << 20, int64_t{kGrid} * kGrid);
    Target target;
    const std::vector<double> z = ramp(kGrid * kGrid, 0.01), c = ramp(kGrid * kGrid, 0.02);
    bench.run_calls(
        state,
        [&] {
            bench.push(z, kGrid);
            bench.push(c, kGrid);
        },
        [&] { return target.run(build_mesh, bench.ctx(), 2, 1); });
}
BENCHMARK(BM_SurfWithColours)->Unit(benchmark::kMicrosecond);

// The peer: header, style, vertices, colour values and packed quadrilaterals by a plain loop.
void BM_PlainSurfLoop(benchmark::State& state) {
    Target target;
    const std::vector<double> z = ramp(kGrid * kGrid, 0.01), c = ramp(kGrid * kGrid, 0.02);
    const int32_t n = kGrid * kGrid;
    for (auto _ : state) {
        double* l = target.list.data();
        int32_t e = 5;
        l[e] = 17;
        l[e + 1] = -1;
        l[e + 2] = 1;
        display_element_store_style(l, e, target.style, false);
        l[e + 12] = 0x423;
        l[e + 13] = 4;
        l[e + 14] = n;
        double* xs = l + e + 15;
        double *ys = xs + n, *zs = ys + n, *cs = zs + n;
        for (int32_t r = 0; r < kGrid; ++r) {
            for (int32_t q = 0; q < kGrid; ++q) {
                xs[r * kGrid + q] = q + 1;
                ys[r * kGrid + q] = r + 1;
            }
        }
        std::memcpy(zs, z.data(), sizeof(double) * static_cast<size_t>(n));
        std::memcpy(cs, c.data(), sizeof(double) * static_cast<size_t>(n));
        const int32_t f = (kGrid - 1) * (kGrid - 1);
        cs[n] = f;
        auto* faces = reinterpret_cast<int32_t*>(cs + n + 1);
        int32_t at = 0;
        for (int32_t r = 0; r + 1 < kGrid; ++r) {
            for (int32_t q = 0; q + 1 < kGrid; ++q) {
                const int32_t k = r * kGrid + q;
                faces[at++] = k;
                faces[at++] = k + 1;
                faces[at++] = k + kGrid + 1;
                faces[at++] = k + kGrid;
            }
        }
        l[e + 3] = (cs + n + 1 + at / 2 + 1) - (l + e) - 4;
        benchmark::DoNotOptimize(l);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainSurfLoop)->Unit(benchmark::kMicrosecond);

// ---- plotpoly --------------------------------------------------------------------------------

std::vector<double> triangle_indices() {
    std::vector<double> ind(static_cast<size_t>(kTriangles) * 3);
    for (size_t k = 0; k < ind.size(); ++k)
        ind[k] = 1 + static_cast<double>((k * 7919) % kVertices);
    return ind;
}

void BM_PlotpolyTriangles(benchmark::State& state) {
    bench::HandlerBench bench(size_t{8} << 20, size_t{8} << 20, kTriangles);
    Target target;
    const std::vector<double> v = ramp(kVertices, 1), ind = triangle_indices();
    bench.run_calls(
        state,
        [&] {
            bench.push(v);
            bench.push(v);
            bench.push(v);
            bench.push(ind, kTriangles);
        },
        [&] { return target.run(build_plotpoly, bench.ctx(), 4, 0); });
}
BENCHMARK(BM_PlotpolyTriangles)->Unit(benchmark::kMicrosecond);

// The peer: every index checked as a double, converted and packed.
void BM_PlainIndexPacking(benchmark::State& state) {
    Target target;
    const std::vector<double> ind = triangle_indices();
    for (auto _ : state) {
        auto* faces = reinterpret_cast<int32_t*>(target.list.data() + 64);
        bool bad = false;
        for (size_t k = 0; k < ind.size(); ++k) {
            const double x = ind[k];
            bad |= std::isnan(x) || x != std::floor(x) || x < 1 || x > kVertices;
            faces[k] = static_cast<int32_t>(x) - 1;
        }
        benchmark::DoNotOptimize(bad);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_PlainIndexPacking)->Unit(benchmark::kMicrosecond);

// ---- bar against plot ------------------------------------------------------------------------

// The same 10 rows as bars and as curves.
void rows_of(benchmark::State& state, PlotBuilder builder, const PlotStyle* default_style) {
    bench::HandlerBench bench(size_t{1} << 20, size_t{1} << 20, int64_t{kSeries} * kBars);
    Target target;
    const std::vector<double> y = ramp(kSeries * kBars, 0.5);
    bench.run_calls(
        state, [&] { bench.push(y, kSeries); },
        [&] { return target.run(builder, bench.ctx(), 1, 0, default_style); });
}
void BM_Bar(benchmark::State& state) {
    rows_of(state, build_bar, nullptr);
}
void BM_PlotOfTheSameRows(benchmark::State& state) {
    PlotStyle style;
    rows_of(state, plot_builder, init_plot_style(&style));
}
BENCHMARK(BM_Bar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotOfTheSameRows)->Unit(benchmark::kMicrosecond);

}  // namespace

// The curve builder against its peers (every drag of a figure reruns the draw handlers):
// - build_plot of 10 curves of 10,000 points, against a plain loop writing the same doubles
//   (headers and style blocks included) and taking their minimum and maximum;
// - the same plot from a draw handler through mv_redraw, its data read from two application
//   variables, against build_plot alone;
// - plot of 10 points with the style 'r-o,b:' and with a property struct of five fields,
//   against the same plot without style (batches of calls on arguments pushed beforehand).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/handler_bench.h"
#include "engine/options.h"
#include "mv/mv.h"
#include "mv/support/compile_fixture.h"
#include "mv/support/mv_test_host.h"
#include "plot/plot_internal.h"
#include "plot_target.h"
#include "plot/support/plot_lists.h"

namespace {

using namespace mervato;

constexpr int32_t kCurves = 10;
constexpr int32_t kPoints = 10000;
constexpr int32_t kListDoubles = 5 + kCurves * (13 + 2 * kPoints) + 64;

struct Target : bench::PlotTarget {
    Target() : PlotTarget(kListDoubles) {}
    int plot(EngineContext* ctx, int nargin) {
        length = 0;
        return build_plot(ctx, nargin, &subplot, 0, list.data(), kListDoubles, &length, &style);
    }
};

using bench::ramp;

void BM_BuildPlot(benchmark::State& state) {
    bench::HandlerBench bench(size_t{1} << 20, size_t{4} << 20, int64_t{kCurves} * kPoints);
    Target target;
    const std::vector<double> x = ramp(kPoints, 1), y = ramp(kCurves * kPoints, 0.5);
    bench.run_calls(
        state,
        [&] {
            bench.push(x);
            bench.push(y, kCurves);
        },
        [&] { return target.plot(bench.ctx(), 2); });
}
BENCHMARK(BM_BuildPlot)->Unit(benchmark::kMicrosecond);

// The peer: the same doubles written by a plain loop, with the limits taken on the way.
void BM_PlainCurveLoop(benchmark::State& state) {
    Target target;
    const std::vector<double> x = ramp(kPoints, 1), y = ramp(kCurves * kPoints, 0.5);
    bench::timed_loop(state, int64_t{kCurves} * kPoints, [&] {
        double* l = target.list.data();
        int32_t e = 5;
        double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
        for (int32_t r = 0; r < kCurves; ++r) {
            l[e] = 1;
            l[e + 1] = -1;
            l[e + 2] = r + 1;
            l[e + 3] = 9 + 2 * kPoints;
            display_element_store_style(l, e, target.style, false);
            l[e + 12] = kPoints;
            double* xs = l + e + 13;
            double* ys = xs + kPoints;
            const double* row = y.data() + static_cast<size_t>(r) * kPoints;
            for (int32_t k = 0; k < kPoints; ++k) {
                xs[k] = x[static_cast<size_t>(k)];
                ys[k] = row[k];
                lo[0] = std::min(lo[0], xs[k]);
                hi[0] = std::max(hi[0], xs[k]);
                lo[1] = std::min(lo[1], ys[k]);
                hi[1] = std::max(hi[1], ys[k]);
            }
            e += 13 + 2 * kPoints;
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    });
}
BENCHMARK(BM_PlainCurveLoop)->Unit(benchmark::kMicrosecond);

// The same curves drawn by an application's draw handler from its variables x and y.
void BM_RedrawPlot(benchmark::State& state) {
    testing::MVTestHost host(size_t{32} << 20, size_t{512} << 20);
    const int32_t instance =
        bench::time_redraws(state, host,
                            "variables x y\n"
                            "init (x, y) = deal(mod((0:9999) * 7919, 1013), "
                            "reshape(0.5 * mod((0:99999) * 7919, 1013), 10000, 10)')\n"
                            "figure \"F\"\ndraw plot(x, y)\n");
    if (instance < 0) return;
    const size_t drawn = 5 + size_t{kCurves} * (13 + 2 * kPoints);
    if (testing::instance_list(host.ctx(), instance).size() != drawn)
        state.SkipWithError("the redraw did not draw the curves");
    state.SetItemsProcessed(state.iterations() * kCurves * kPoints);
}
BENCHMARK(BM_RedrawPlot)->Unit(benchmark::kMicrosecond);

// Small plots, timed in batches of calls whose arguments were pushed beforehand.
constexpr int kBatch = 100;
constexpr OptionDescriptor kFiveProperties[] = {
    option_real("LineWidth", 2),
    option_text("Marker", "o"),
    option_text("LineStyle", "-"),
    option_row3("Color", 1, 0, 0),
    option_row3("MarkerFaceColor", 0, 1, 0),
    option_end(),
};

enum class Styled { none, text, properties };

void small_plots(benchmark::State& state, Styled styled) {
    bench::HandlerBench bench(size_t{1} << 20, 0, kBatch);
    Target target;
    const std::vector<double> x = ramp(10, 1), y = ramp(10, 2);
    for (auto _ : state) {
        state.PauseTiming();
        bench.clear();
        if (styled == Styled::properties && build_option_struct(bench.ctx(), 0, kFiveProperties))
            std::abort();
        for (int k = 0; k < kBatch; ++k) {
            bench.push(x);
            bench.push(y);
            if (styled == Styled::text) bench.push_text("r-o,b:");
            if (styled == Styled::properties && copy_values(bench.ctx(), 2 + 3 * k, 1) != 0)
                std::abort();
        }
        state.ResumeTiming();
        const int nargin = styled == Styled::none ? 2 : 3;
        for (int k = 0; k < kBatch; ++k) {
            if (target.plot(bench.ctx(), nargin) != 0) state.SkipWithError("plot failed");
        }
    }
    bench.clear();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SmallPlot(benchmark::State& state) {
    small_plots(state, Styled::none);
}
void BM_SmallPlotStyleString(benchmark::State& state) {
    small_plots(state, Styled::text);
}
void BM_SmallPlotPropertyStruct(benchmark::State& state) {
    small_plots(state, Styled::properties);
}
BENCHMARK(BM_SmallPlot);
BENCHMARK(BM_SmallPlotStyleString);
BENCHMARK(BM_SmallPlotPropertyStruct);

}  // namespace

// render_markers of 10^5 'x' markers through a counting driver, against a plain loop making the
// same 2 x 10^5 draw_polyline calls through the same driver with precomputed points. The counter
// ratio_to_plain is the marker drawing's time over the plain loop's, both in each iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "mv/mv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 100000;

struct Counter {
    int64_t calls = 0;
    double sum = 0;
};

void count_polyline(const double* x, const double* y, int n, const mervato::PlotStyle*,
                    void* device) {
    auto* counter = static_cast<Counter*>(device);
    counter->calls += 1;
    counter->sum += x[n - 1] + y[0];
}

void BM_RenderMarkersX(benchmark::State& state) {
    std::vector<double> x(kPoints), y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        x[size_t(i)] = i * 0.01;
        y[size_t(i)] = (i % 100) * 3.0;
    }
    mervato::PlotStyle style;
    mervato::init_plot_style(&style);
    style.marker = 'x';
    style.line_kind = 0;
    mervato::GraphicsDriver driver{};
    driver.draw_polyline = count_polyline;
    benchmark::DoNotOptimize(&driver);

    // The plain loop's points: the two segments of every 'x', precomputed.
    const double h = 4;
    std::vector<double> px, py;
    for (int i = 0; i < kPoints; ++i) {
        const double cx = x[size_t(i)], cy = y[size_t(i)];
        px.insert(px.end(), {cx - h, cx + h, cx - h, cx + h});
        py.insert(py.end(), {cy - h, cy + h, cy + h, cy - h});
    }

    Counter counter;
    int64_t marker_calls = 0;
    double marker_seconds = 0, plain_seconds = 0;
    for (auto _ : state) {
        const int64_t before = counter.calls;
        const auto t0 = Clock::now();
        mervato::render_markers(x.data(), y.data(), kPoints, style, driver, &counter);
        const auto t1 = Clock::now();
        marker_calls += counter.calls - before;
        for (int i = 0; i < 2 * kPoints; ++i) {
            driver.draw_polyline(px.data() + 2 * i, py.data() + 2 * i, 2, &style, &counter);
        }
        const auto t2 = Clock::now();
        marker_seconds += std::chrono::duration<double>(t1 - t0).count();
        plain_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(counter.sum);
    state.counters["ratio_to_plain"] = marker_seconds / plain_seconds;
    state.counters["marker_calls"] = double(marker_calls) / double(state.iterations());
}
BENCHMARK(BM_RenderMarkersX)->Unit(benchmark::kMillisecond);

}  // namespace

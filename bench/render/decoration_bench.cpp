// Decoration and backgrounds, each figure a ratio to its peer timed in the same iteration:
// - the decoration of one framed 800 x 600 subplot (x and y grids, frame, ticks and labels on
//   both axes, both titles: what every repaint of a 2-D subplot draws) into the recording
//   driver's null sink, over replaying the same driver calls, captured once, into that sink
//   (ratio_to_replay: the cost of choosing ticks, walking them and formatting labels);
// - the root-region image of a degree-10 polynomial over an 800 x 600 frame symmetric about the
//   real axis, over a plain loop calling root_perturbation_distance at the same samples
//   (ratio_to_loop).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "driver_replay.h"
#include "mv/mv.h"
#include "render/decorations.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace mervato;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The frame (50, 780, 20, 570) of an 800 x 600 figure showing x 0 .. 10 and y -1 .. 1.
Subplot decorated_subplot() {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_2d(&s, true);
    s.plot_options = kPlotOptionsReset | kPlotXGrid | kPlotYGrid;
    const double inner[4] = {50, 780, 20, 570};
    const double outer[4] = {0, 800, 0, 600};
    std::memcpy(s.inner, inner, sizeof inner);
    std::memcpy(s.outer, outer, sizeof outer);
    s.scaled = 1;
    s.axis_state[kAxisX] = s.axis_state[kAxisY] = kAxisLocked;
    s.map[kMapXFactor] = 73;
    s.map[kMapXOffset] = 50;
    s.map[kMapYFactor] = -275;
    s.map[kMapYOffset] = 295;
    s.char_width = 7;
    s.char_height = 12;
    std::memcpy(s.labels[0], "time [s]", 8);
    std::memcpy(s.labels[1], "amplitude", 9);
    return s;
}

void decorate(const Subplot& s, const PlotStyle& style, const GraphicsDriver& driver,
              void* device) {
    draw_grid_2d(&s, &style, &driver, device);
    draw_axes_2d(&s, &style, &driver, device);
}

void BM_DecorationAgainstReplay(benchmark::State& state) {
    const Subplot s = decorated_subplot();
    PlotStyle style;
    init_plot_style(&style);
    bench::Capture captured;
    const GraphicsDriver capture = bench::capturing_driver();
    decorate(s, style, capture, &captured);
    testing::NullSink null;
    double decorate_seconds = 0, replay_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        decorate(s, style, null.driver, &null.recording);
        decorate_seconds += seconds_since(t);
        t = Clock::now();
        bench::replay(captured.calls, null.driver, &null.recording);
        replay_seconds += seconds_since(t);
        benchmark::DoNotOptimize(null.recording.call_count);
    }
    state.counters["calls"] = static_cast<double>(captured.calls.size());
    state.counters["ratio_to_replay"] = decorate_seconds / replay_seconds;
}
BENCHMARK(BM_DecorationAgainstReplay)->Unit(benchmark::kMicrosecond);

void BM_RootRegionAgainstLoop(benchmark::State& state) {
    // The frame (0, 800) x (0, 600) showing x -2 .. 2 and y -1.5 .. 1.5.
    Subplot s = decorated_subplot();
    const double inner[4] = {0, 800, 0, 600};
    std::memcpy(s.inner, inner, sizeof inner);
    s.map[kMapXFactor] = 200;
    s.map[kMapXOffset] = 400;
    s.map[kMapYFactor] = -200;
    s.map[kMapYOffset] = 300;
    constexpr int32_t n = 10;
    double coefficients[n + 1];
    for (int k = 0; k <= n; ++k) coefficients[k] = 1.0 / (1 + k);
    std::vector<double> weights(n * n, 0.0);
    for (int k = 0; k < n; ++k) weights[k * n + k] = 0.01 * (k + 1);
    std::vector<double> scratch(4096);
    testing::NullSink null;

    double image_seconds = 0, loop_seconds = 0, sum = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        draw_root_region_image(coefficients, weights.data(), n, 0, nullptr, nullptr,
                               scratch.data(), static_cast<int32_t>(scratch.size()), &s,
                               &null.driver, &null.recording);
        image_seconds += seconds_since(t);
        // The same samples: 800 columns, rows 0 .. 299 of the upper half plane.
        t = Clock::now();
        for (int row = 0; row < 300; ++row) {
            const double y = row * 0.005;
            for (int c = 0; c < 800; ++c)
                sum += root_perturbation_distance(coefficients, weights.data(), n,
                                                  -2 + c * 0.005, y, scratch.data());
        }
        loop_seconds += seconds_since(t);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["samples"] = 800.0 * 300;
    state.counters["ratio_to_loop"] = image_seconds / loop_seconds;
}
BENCHMARK(BM_RootRegionAgainstLoop)->Unit(benchmark::kMillisecond);

}  // namespace

// A control panel of twenty controls (five sliders, nine buttons, two popup menus, four text
// fields, a text row, under tab stops) in a 400 x 300 subplot:
// - laid out and drawn by render_subplot_at into the recording driver's null sink, over
//   replaying the driver calls of one such drawing, recorded beforehand, into the same null
//   sink: ratio_to_replay;
// - laid out only, as every hit test may do, over the same replay: layout_to_replay.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "driver_replay.h"
#include "mv/mv.h"
#include "render/render.h"
#include "render/support/control_elements.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using mervato::GraphicsDriver;
using mervato::PlotStyle;
using mervato::bench::Capture;
using mervato::bench::capturing_driver;
using mervato::bench::replay;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void render(mervato::testing::CurveFigure& app, int option, const GraphicsDriver* driver,
            void* device) {
    int32_t position = 0;
    mervato::render_subplot_at(app.ctx(), app.instance, &position, option, driver, device);
}

void BM_ControlPanel(benchmark::State& state) {
    mervato::testing::CurveFigure app(mervato::testing::kPanelBody, 400, 300);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    const GraphicsDriver capturing = capturing_driver();
    Capture capture;
    render(app, 0, &capturing, &capture);
    mervato::testing::NullSink null;

    double panel_seconds = 0, layout_seconds = 0, replay_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        render(app, 0, &null.driver, &null.recording);
        panel_seconds += seconds_since(t);

        t = Clock::now();
        render(app, mervato::kRenderLayoutOnly, &null.driver, &null.recording);
        layout_seconds += seconds_since(t);

        t = Clock::now();
        replay(capture.calls, null.driver, &null.recording);
        replay_seconds += seconds_since(t);
    }
    state.counters["ratio_to_replay"] = panel_seconds / replay_seconds;
    state.counters["layout_to_replay"] = layout_seconds / replay_seconds;
    state.counters["driver_calls"] = double(capture.calls.size());
}
BENCHMARK(BM_ControlPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

// Hovering a figure, a ratio to its peer timed in the same iteration: figure_mouse_over over the
// middle subplot of a 5 x 5 grid whose figure has no mouse handler, over display_hit_test of the
// same subplot at the same point (ratio_to_hit_test). Target: within 1.5 times.
#include <benchmark/benchmark.h>

#include <chrono>

#include "mv/mv.h"
#include "quiet_host.h"
#include "render/render.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace {

using mervato::bench::Clock;
using mervato::bench::seconds_since;

void BM_HoverWithoutHandlers(benchmark::State& state) {
    mervato::testing::CurveFigure app("plot(1:10, (1:10) .^ 2, 'o', 1);", 1000, 750, 5, 5);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    mervato::testing::NullSink null;
    mervato::MVEngineContext* ctx = app.ctx();
    mervato::bench::quiet_host(ctx, &null);
    mv_draw(ctx, app.instance);
    constexpr int32_t kMiddle = 12;
    const double* frame = app.record()->subplots[kMiddle].inner;
    const double x = (frame[0] + frame[1]) / 2;
    const double y = (frame[2] + frame[3]) / 2;

    double hover_seconds = 0, hit_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        const int hovered =
            mervato::figure_mouse_over(app.host.holder(), app.instance, x, y, false);
        hover_seconds += seconds_since(t);
        t = Clock::now();
        mervato::FigureEvent ev = app.ctx()->event;
        const bool tested = mervato::display_hit_test(
            app.ctx(), app.instance, kMiddle, &app.record()->subplots[kMiddle], x, y,
            null.driver.hit_tolerance, false, false, &ev, &null.driver, &null.recording);
        hit_seconds += seconds_since(t);
        if (hovered != 0 || !tested) state.SkipWithError("the hover or the hit test failed");
    }
    state.counters["ratio_to_hit_test"] = hit_seconds > 0 ? hover_seconds / hit_seconds : 0;
}
BENCHMARK(BM_HoverWithoutHandlers);

}  // namespace

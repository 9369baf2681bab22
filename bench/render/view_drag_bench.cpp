// View drags, each a ratio to its peer timed in the same iteration:
// - a zoom-rectangle step on a 5 x 5 grid whose subplots all follow, with the driver's
//   selection frame (no repaint), over the same clamp_to_subplot_frame, scale_frame_shift and
//   draw_selection_frame calls made directly (ratio_to_direct_calls; target within 2 times);
// - an orbit step on a 60 x 60 surface over camera_orbit and mv_redraw made directly
//   (ratio_to_orbit_and_redraw; target within 1.1 times).
#include <benchmark/benchmark.h>

#include <chrono>

#include "mv/mv.h"
#include "quiet_host.h"
#include "render/figure_drawing.h"
#include "render/figure_interaction.h"
#include "render/render.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace {

using mervato::bench::Clock;
using mervato::bench::quiet_host;
using mervato::bench::seconds_since;
using namespace mervato;

void BM_ZoomRectangleStep(benchmark::State& state) {
    testing::CurveFigure app("plot(1:10, (1:10) .^ 2);", 1000, 750, 5, 5);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    testing::NullSink null;
    // The peer calls this same slot directly, so both sides pay for the same recorder.
    null.driver.draw_selection_frame = testing::record_selection_frame;
    MVEngineContext* ctx = app.ctx();
    quiet_host(ctx, &null);
    mv_draw(ctx, app.instance);
    constexpr int32_t kMiddle = 12;
    constexpr int32_t kCells = 25;
    // (1u << 25) - 1 sets bits 0 to 24, one for each cell of the grid.
    mv_set_subplot_selection(ctx, app.instance, (1u << kCells) - 1, false);
    set_interaction_mode(app.host.holder(), kModeZoom);
    const double* f = app.record()->subplots[kMiddle].inner;
    const double x0 = f[0] + 0.2 * (f[1] - f[0]), y0 = f[2] + 0.2 * (f[3] - f[2]);
    // The press starts the drag that the timed steps continue and figure_mouse_up ends after the
    // loop. It lies a fifth of the way along each side of the middle cell's frame.
    if (figure_mouse_down(app.host.holder(), app.instance, x0, y0, false) != 0) {
        state.SkipWithError("the zoom press was refused");
        return;
    }
    // Two corner positions taken in turn, so that each step moves the rectangle; both lie inside
    // the frame.
    const double xs[2] = {f[0] + 0.6 * (f[1] - f[0]), f[0] + 0.7 * (f[1] - f[0])};
    const double y1 = f[2] + 0.6 * (f[3] - f[2]);

    double step_seconds = 0, direct_seconds = 0;
    int turn = 0;
    double previous = xs[1];
    for (auto _ : state) {
        // turn flips before it indexes, so the first step goes to xs[1], the next to xs[0], and so
        // on.
        const double x = xs[turn ^= 1];
        auto t = Clock::now();
        const int stepped = figure_mouse_drag(app.host.holder(), app.instance, x, y1, false);
        step_seconds += seconds_since(t);
        t = Clock::now();
        const MVInstance* r = app.record();
        const Subplot* s = &r->subplots[kMiddle];
        double cx = x, cy = y1;
        clamp_to_subplot_frame(s, &cx, &cy);
        for (int32_t k = 0; k < kCells; ++k) {
            const Subplot* to = &r->subplots[k];
            // scale_frame_shift changes the point it is given, so each cell starts from fresh
            // copies of the press, the last corner and the new corner, all placed in the middle
            // cell.
            double a[2] = {x0, y0}, b[2] = {previous, y1}, c[2] = {cx, cy};
            scale_frame_shift(s, to, &a[0], &a[1]);
            scale_frame_shift(s, to, &b[0], &b[1]);
            // The rectangle at the last corner goes out first, with 0, and the one at the new
            // corner after it, with 1: two calls a cell, 50 a step.
            null.driver.draw_selection_frame(a[0], a[1], b[0], b[1], 0, &null.recording);
            scale_frame_shift(s, to, &c[0], &c[1]);
            null.driver.draw_selection_frame(a[0], a[1], c[0], c[1], 1, &null.recording);
        }
        direct_seconds += seconds_since(t);
        // Updated outside both timed regions, ready as the old corner of the peer's next step.
        previous = x;
        // A repaint would make the step's time cover far more than the selection frames the peer
        // draws, so a non-zero return is reported as an error.
        if (stepped != 0) state.SkipWithError("the zoom step asked for a repaint");
    }
    figure_mouse_up(app.host.holder(), app.instance, false);
    state.counters["ratio_to_direct_calls"] =
        direct_seconds > 0 ? step_seconds / direct_seconds : 0;
}
BENCHMARK(BM_ZoomRectangleStep);

void BM_OrbitStep(benchmark::State& state) {
    testing::CurveFigure app("[x, y] = meshgrid(1:60, 1:60);\n  surf(sin(x / 9) .* cos(y / 7));",
                             800, 600);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    testing::NullSink null;
    MVEngineContext* ctx = app.ctx();
    quiet_host(ctx, &null);
    mv_draw(ctx, app.instance);
    set_interaction_mode(app.host.holder(), kModeDrag);
    const double* f = app.record()->subplots[0].inner;
    const double x0 = (f[0] + f[1]) / 2, y0 = (f[2] + f[3]) / 2;
    if (figure_mouse_down(app.host.holder(), app.instance, x0, y0, false) != 0) {
        state.SkipWithError("the orbit press was refused");
        return;
    }
    double step_seconds = 0, direct_seconds = 0;
    double x = x0;
    for (auto _ : state) {
        // x grows by 2 each time and does not turn back, so each drag has a real movement to act
        // on.
        x += 2;
        auto t = Clock::now();
        const int stepped = figure_mouse_drag(app.host.holder(), app.instance, x, y0, false);
        step_seconds += seconds_since(t);
        t = Clock::now();
        // The peer turns the camera of the same figure further, so its redraw also shows a changed
        // view and not the one the drag has just drawn.
        camera_orbit(&app.record()->subplots[0], -0.01, 0);
        const int drawn = mv_redraw(app.host.holder(), app.instance);
        direct_seconds += seconds_since(t);
        // The drag must return exactly 10201 and the redraw 0; any other pair reports an error, so
        // that the ratio is not taken from steps that went wrong.
        if (stepped != 10201 || drawn != 0) state.SkipWithError("the orbit step failed");
    }
    figure_mouse_up(app.host.holder(), app.instance, false);
    // A direct time of 0 gives a ratio of 0 instead of a division by zero.
    state.counters["ratio_to_orbit_and_redraw"] =
        direct_seconds > 0 ? step_seconds / direct_seconds : 0;
}
BENCHMARK(BM_OrbitStep);

}  // namespace

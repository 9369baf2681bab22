// Drawing curves, each figure a ratio to its peer timed in the same iteration:
// - one framed 800 x 600 subplot holding a sine of 10^5 points drawn by render_subplot_at into
//   the recording driver's null sink, over a plain loop projecting the same points and testing
//   them finite (ratio_to_plain);
// - the same subplot drawn by render_subplot_at into an 800 x 600 image through the raster
//   driver, over stroking the same projected points straight with Cairo with the driver's pen
//   (one pixel, round caps and joins, antialiased, at the points' own positions):
//   ratio_to_cairo;
//   and over the same drawing into the null sink: ratio_to_null_sink, the driver's share;
// - mv_draw of a 2 x 2 grid holding 2,000 curves of 10 points, over walking the same list with
//   display_element_next and projecting each curve with scale_project_points_3d
//   (ratio_to_walk).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/support/cairo_stroke.h"
#include "mv/mv.h"
#include "render/raster/raster_driver.h"
#include "render/render.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using mervato::MVEngineContext;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// False, with the benchmark skipped, when the application failed to draw its list.
bool drawn(const mervato::testing::CurveFigure& app, benchmark::State& state) {
    if (app.status == 0) return true;
    state.SkipWithError("the application did not draw");
    return false;
}

void BM_SineThroughNullSink(benchmark::State& state) {
    mervato::testing::CurveFigure app(mervato::testing::kSineBody, 800, 600);
    if (!drawn(app, state)) return;
    mervato::testing::NullSink null;

    // The plain loop's input: the curve's data as the list holds them, and the subplot's maps.
    const std::vector<double> list = app.list();
    const double* curve = list.data() + 5;  // after the subplot marker
    const int32_t n = static_cast<int32_t>(curve[12]);
    const double* xs = curve + 13;
    const double* ys = xs + n;
    const mervato::Subplot& s = app.record()->subplots[0];
    std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));

    double render_seconds = 0, plain_seconds = 0;
    int64_t usable = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        int32_t position = 0;
        mervato::render_subplot_at(app.ctx(), app.instance, &position, 0, &null.driver,
                                   &null.recording);
        render_seconds += seconds_since(t);

        t = Clock::now();
        const double xo = s.map[mervato::kMapXOffset], xf = s.map[mervato::kMapXFactor];
        const double yo = s.map[mervato::kMapYOffset], yf = s.map[mervato::kMapYFactor];
        for (int32_t i = 0; i < n; ++i) {
            px[size_t(i)] = xo + xf * xs[i];
            py[size_t(i)] = yo + yf * ys[i];
            usable += std::isfinite(px[size_t(i)]) && std::isfinite(py[size_t(i)]);
        }
        benchmark::DoNotOptimize(px.data());
        benchmark::DoNotOptimize(py.data());
        plain_seconds += seconds_since(t);
    }
    benchmark::DoNotOptimize(usable);
    state.counters["ratio_to_plain"] = render_seconds / plain_seconds;
    state.counters["driver_calls"] = double(null.recording.call_count) / double(state.iterations());
}
BENCHMARK(BM_SineThroughNullSink)->Unit(benchmark::kMillisecond);

void BM_SineThroughRaster(benchmark::State& state) {
    mervato::testing::CurveFigure app(mervato::testing::kSineBody, 800, 600);
    if (!drawn(app, state)) return;
    const mervato::GraphicsDriver raster = mervato::raster_graphics_driver();
    mervato::RasterImage image(800, 600);
    mervato::testing::NullSink null;

    // The peer's points: the curve projected once; the driver draws a sloped curve at them.
    // The list opens with the subplot marker (5 doubles); the curve's header and style take 13
    // more, the point count last, then its x and y.
    const std::vector<double> list = app.list();
    if (list.size() < 5 + 13) {
        state.SkipWithError("no curve in the list");
        return;
    }
    const double* curve = &list[5];
    const int32_t n = static_cast<int32_t>(curve[12]);
    if (n <= 0 || list.size() < 5 + 13 + 2 * static_cast<size_t>(n)) {
        state.SkipWithError("the curve's points are not in the list");
        return;
    }
    std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
    const mervato::Subplot& s = app.record()->subplots[0];
    mervato::scale_project_points_3d(&s, curve + 13, curve + 13 + n, nullptr, n, px.data(),
                                     py.data(), nullptr);
    cairo_t* cr = image.device().context();

    double raster_seconds = 0, cairo_seconds = 0, null_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        int32_t position = 0;
        mervato::render_subplot_at(app.ctx(), app.instance, &position, 0, &raster,
                                   &image.device());
        raster_seconds += seconds_since(t);

        t = Clock::now();
        mervato::bench::stroke_with_cairo(cr, px.data(), py.data(), n);
        cairo_seconds += seconds_since(t);

        t = Clock::now();
        position = 0;
        mervato::render_subplot_at(app.ctx(), app.instance, &position, 0, &null.driver,
                                   &null.recording);
        null_seconds += seconds_since(t);
    }
    state.counters["ratio_to_cairo"] = raster_seconds / cairo_seconds;
    state.counters["ratio_to_null_sink"] = raster_seconds / null_seconds;
}
BENCHMARK(BM_SineThroughRaster)->Unit(benchmark::kMillisecond);

void BM_GridOfShortCurves(benchmark::State& state) {
    mervato::testing::CurveFigure app(mervato::testing::kShortCurvesBody, 800, 600, 2, 2);
    if (!drawn(app, state)) return;
    mervato::testing::NullSink null;
    mervato::mv_set_graphics_driver(app.ctx(), &null.driver);
    mervato::mv_set_graphics_user(app.ctx(), &null.recording);

    const std::vector<double> list = app.list();
    const auto length = static_cast<int32_t>(list.size());
    const mervato::MVInstance* record = app.record();
    std::vector<double> scratch(3 * 10);

    double draw_seconds = 0, walk_seconds = 0;
    int64_t curves = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        mervato::mv_draw(app.ctx(), app.instance);
        draw_seconds += seconds_since(t);

        t = Clock::now();
        const mervato::Subplot* s = &record->subplots[0];
        for (int32_t e = 0; e >= 0 && e < length; e = mervato::display_element_next(list.data(), length, e)) {
            if (list[size_t(e)] == 76) {
                s = &record->subplots[static_cast<int32_t>(list[size_t(e) + 4])];
                continue;
            }
            const int32_t n = static_cast<int32_t>(list[size_t(e) + 12]);
            const double* xs = list.data() + e + 13;
            mervato::scale_project_points_3d(s, xs, xs + n, nullptr, n, scratch.data(),
                                             scratch.data() + n, scratch.data() + 2 * n);
            benchmark::DoNotOptimize(scratch.data());
            ++curves;
        }
        walk_seconds += seconds_since(t);
    }
    mervato::mv_set_graphics_driver(app.ctx(), nullptr);
    state.counters["ratio_to_walk"] = draw_seconds / walk_seconds;
    state.counters["curves"] = double(curves) / double(state.iterations());
}
BENCHMARK(BM_GridOfShortCurves)->Unit(benchmark::kMillisecond);

}  // namespace

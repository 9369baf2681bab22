// The screen driver and the view's paint, each a ratio to its peer timed in the same iteration:
// - draw_polyline of a 100,000-point random walk over a 1000 x 800 surface, width 1, over the
//   same path stroked straight with Cairo with the driver's pen and antialias mode (target:
//   within 1.3 times): ratio_to_cairo;
// - draw_image of 500 x 500 samples at xrep = yrep = 2 over one Cairo paint of the same pixels
//   from a prepared image (target: within 1.5 times): ratio_to_paint;
// - the paint of a 1000 x 800 view through draw_figure_view when nothing changed (an expose,
//   which copies the kept picture) over a plain blit of the same picture to the window (target:
//   within 1.2 times): expose_ratio_to_blit; and the paint after a change (the display list
//   drawn into the picture, then copied) over mv_draw of the same figure through the recording
//   driver plus the blit: change_ratio_to_recording_and_blit;
// - mv_draw of a sine of 100,000 points through the screen driver over the recording driver's
//   walk of the same display list: ratio_to_recording.
// The paint needs the toolkit (the window colour), hence a display: run through
// tests/host/with_display.sh <scratch> build/bench/bench_host --benchmark_filter=Driver
//
// Recorded on an 8-core AMD EPYC virtual machine (Release, Xvfb, shared with other builds):
// polyline 1.03 to 1.27 times Cairo (the random walk's crossings make both take about half a
// second); image 1.15 to 1.16 times the paint; the 100,000-point sine 37 to 38 times the
// recording driver's walk. An expose 0.81 to 1.26 times the blit (median 1.04 over five runs, the
// spread from the load of other builds); the paint after a change 9.2 to 11.5 times the recording
// walk plus the blit: the peer rasterises nothing, while the paint fills the picture twice (window
// colour, then the figure background) and strokes, fills and lays out text, Cairo and pixman
// taking two thirds of its time.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "bench/support/cairo_stroke.h"
#include "figure/figure.h"
#include "host/host.h"
#include "host/wx/screen_driver.h"
#include "mv/mv.h"
#include "render/raster/raster_driver.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace {

using namespace mervato;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// An RGB image surface with a screen device over it, as the view's off-screen surface has.
struct Surface {
    cairo_surface_t* surface;
    cairo_t* cr;
    RasterDevice raster;
    ScreenDevice device;
    Surface(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          cr(cairo_create(surface)),
          raster(cr, screen_raster_settings(nullptr)) {
        device.cairo = cr;
        device.raster = &raster;
    }
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
};

void BM_DriverPolylineRandomWalk(benchmark::State& state) {
    constexpr int kWidth = 1000, kHeight = 800, kPoints = 100000;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(-4.0, 4.0);
    std::vector<double> x(kPoints), y(kPoints);
    double px = kWidth / 2.0, py = kHeight / 2.0;
    for (int i = 0; i < kPoints; ++i) {
        px = std::fmin(std::fmax(px + step(random), 0.0), kWidth - 1.0);
        py = std::fmin(std::fmax(py + step(random), 0.0), kHeight - 1.0);
        x[size_t(i)] = px;
        y[size_t(i)] = py;
    }
    Surface target(kWidth, kHeight);
    PlotStyle style{};
    style.line_kind = '_';
    cairo_t* cr = target.cr;
    double driver_seconds = 0, cairo_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        screen_graphics_driver.draw_polyline(x.data(), y.data(), kPoints, &style, &target.device);
        cairo_surface_flush(target.surface);
        driver_seconds += seconds_since(t);

        // The peer: the same points, one stroke (nearly every step of the walk is sloped, and
        // the driver draws those where they are).
        t = Clock::now();
        bench::stroke_with_cairo(cr, x.data(), y.data(), kPoints);
        cairo_surface_flush(target.surface);
        cairo_seconds += seconds_since(t);
    }
    state.counters["ratio_to_cairo"] = driver_seconds / cairo_seconds;
}
BENCHMARK(BM_DriverPolylineRandomWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DriverImageMagnified(benchmark::State& state) {
    constexpr int kSide = 500, kRepeat = 2;
    std::vector<uint8_t> r(kSide * kSide), g(kSide * kSide), b(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
        r[size_t(i)] = uint8_t(i);
        g[size_t(i)] = uint8_t(i / kSide);
        b[size_t(i)] = uint8_t(i * 7);
    }
    // The peer's prepared image: the same samples as pixels, painted at twice their size.
    cairo_surface_t* prepared = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    unsigned char* data = cairo_image_surface_get_data(prepared);
    const int stride = cairo_image_surface_get_stride(prepared);
    for (int row = 0; row < kSide; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(data + size_t(row) * size_t(stride));
        for (int q = 0; q < kSide; ++q) {
            const size_t k = size_t(row) * kSide + size_t(q);
            out[q] = (uint32_t(r[k]) << 16) | (uint32_t(g[k]) << 8) | b[k];
        }
    }
    cairo_surface_mark_dirty(prepared);
    Surface target(kSide * kRepeat, kSide * kRepeat);
    cairo_t* cr = target.cr;
    double driver_seconds = 0, paint_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        screen_graphics_driver.draw_image(0, 0, kSide, kSide, kRepeat, kRepeat, r.data(),
                                          g.data(), b.data(), &target.device);
        cairo_surface_flush(target.surface);
        driver_seconds += seconds_since(t);

        t = Clock::now();
        cairo_save(cr);
        cairo_scale(cr, kRepeat, kRepeat);
        cairo_set_source_surface(cr, prepared, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_flush(target.surface);
        paint_seconds += seconds_since(t);
    }
    cairo_surface_destroy(prepared);
    state.counters["ratio_to_paint"] = driver_seconds / paint_seconds;
}
BENCHMARK(BM_DriverImageMagnified)->Unit(benchmark::kMillisecond);

// An engine host over a test engine holding a figure: the calls of the view's paint reach it.
struct FigureHost : MVEngineHost {
    testing::CurveFigure* app;
    explicit FigureHost(testing::CurveFigure* figure) : MVEngineHost(0, 0, nullptr, 2),
                                                        app(figure) {}
    void mv_set_graphics_driver(const GraphicsDriver* d) override {
        mervato::mv_set_graphics_driver(app->ctx(), d);
    }
    void mv_set_graphics_user(void* d) override { mervato::mv_set_graphics_user(app->ctx(), d); }
    void mv_resize(int32_t instance, double x0, double x1, double y0, double y1) override {
        mervato::mv_resize(app->host.holder(), instance, x0, x1, y0, y1);
    }
    int mv_redraw(int32_t instance) override {
        return mervato::mv_redraw(app->host.holder(), instance);
    }
    int mv_draw(int32_t instance) override { return mervato::mv_draw(app->ctx(), instance); }
};

// The toolkit, started once for the paint's window colour; false without a display.
bool toolkit_started() {
    static const bool started = [] {
        wxApp::SetInstance(new wxApp);
        int argc = 0;
        return wxEntryStart(argc, static_cast<wxChar**>(nullptr));
    }();
    return started;
}

// A plain figure: two curves of 1,000 points with their axes, grid, ticks, title and labels.
constexpr const char* kPlainFigureBody =
    "x = (0:999) * 0.01;\n  plot(x, sin(x));\n  plot(x, cos(x), 'r');\n"
    "  title('Mervato'); label('x', 'y'); plotoption('grid');";

// The view's paint of a 1000 x 800 figure whose picture is current (an expose) over a plain
// blit of the same picture to the same window, and the paint after a change (the display list
// drawn again, then copied) over the recording driver's walk of the list plus the blit.
void BM_DriverRepaint(benchmark::State& state) {
    if (!toolkit_started()) {
        state.SkipWithError("needs an X display: run through tests/host/with_display.sh");
        return;
    }
    constexpr int kWidth = 1000, kHeight = 800;
    testing::CurveFigure app(kPlainFigureBody, kWidth, kHeight);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    FigureHost host(&app);
    Surface window(kWidth, kHeight);
    testing::NullSink null;
    ViewPicture picture;
    // The first paint lays the view out at its size and draws the picture.
    draw_figure_view(&host, app.instance, window.cr, nullptr, kWidth, kHeight, &picture);
    auto blit = [&] {
        cairo_save(window.cr);
        cairo_set_operator(window.cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(window.cr, picture.surface, 0, 0);
        cairo_paint(window.cr);
        cairo_restore(window.cr);
        cairo_surface_flush(window.surface);
    };
    double expose_seconds = 0, blit_seconds = 0, change_seconds = 0, walk_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        draw_figure_view(&host, app.instance, window.cr, nullptr, kWidth, kHeight, &picture);
        cairo_surface_flush(window.surface);
        expose_seconds += seconds_since(t);

        t = Clock::now();
        blit();
        blit_seconds += seconds_since(t);

        picture.current = false;
        t = Clock::now();
        draw_figure_view(&host, app.instance, window.cr, nullptr, kWidth, kHeight, &picture);
        cairo_surface_flush(window.surface);
        change_seconds += seconds_since(t);

        t = Clock::now();
        mervato::mv_set_graphics_driver(app.ctx(), &null.driver);
        mervato::mv_set_graphics_user(app.ctx(), &null.recording);
        mervato::mv_draw(app.ctx(), app.instance);
        mervato::mv_set_graphics_user(app.ctx(), nullptr);
        blit();
        walk_seconds += seconds_since(t);
    }
    state.counters["expose_ratio_to_blit"] = expose_seconds / blit_seconds;  // target: 1.2
    state.counters["change_ratio_to_recording_and_blit"] = change_seconds / walk_seconds;
}
BENCHMARK(BM_DriverRepaint)->Unit(benchmark::kMillisecond);

void BM_DriverRedrawHundredThousandPoints(benchmark::State& state) {
    constexpr int kWidth = 1000, kHeight = 800;
    testing::CurveFigure app(testing::kSineBody, kWidth, kHeight);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    Surface target(kWidth, kHeight);
    testing::NullSink null;
    double screen_seconds = 0, recording_seconds = 0;
    set_screen_metrics(screen_graphics_driver);
    for (auto _ : state) {
        auto t = Clock::now();
        mervato::mv_set_graphics_driver(app.ctx(), &screen_graphics_driver);
        mervato::mv_set_graphics_user(app.ctx(), &target.device);
        mervato::mv_draw(app.ctx(), app.instance);
        cairo_surface_flush(target.surface);
        screen_seconds += seconds_since(t);

        t = Clock::now();
        mervato::mv_set_graphics_driver(app.ctx(), &null.driver);
        mervato::mv_set_graphics_user(app.ctx(), &null.recording);
        mervato::mv_draw(app.ctx(), app.instance);
        recording_seconds += seconds_since(t);
    }
    mervato::mv_set_graphics_user(app.ctx(), nullptr);
    state.counters["ratio_to_recording"] = screen_seconds / recording_seconds;
}
BENCHMARK(BM_DriverRedrawHundredThousandPoints)->Unit(benchmark::kMillisecond);

}  // namespace

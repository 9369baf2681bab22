// Hit testing, a ratio to its peer timed in the same iteration: display_hit_test at a point of a
// framed 800 x 600 subplot holding a sine of 10^5 points, over a plain loop projecting the same
// points through the subplot's maps and taking the smallest sum of their x and y distances to
// the pointer (ratio_to_plain). Target: within 2 times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "mv/mv.h"
#include "render/render.h"
#include "render/support/curve_figures.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The sine of the curve benchmarks, with an object id so that it can be hit.
const char* const kHittableSine = "x = (0:99999) * 0.0002;\n  plot(x, sin(50 * x), '-', 1);";

void BM_HitTestNearLongCurve(benchmark::State& state) {
    mervato::testing::CurveFigure app(kHittableSine, 800, 600);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    mervato::MVEngineContext* ctx = app.ctx();
    // Lays the frame out as a paint does.
    mervato::mv_draw(ctx, app.instance);

    const std::vector<double> list = app.list();
    const double* curve = list.data() + 5;  // after the subplot marker
    const int32_t n = static_cast<int32_t>(curve[12]);
    const double* xs = curve + 13;
    const double* ys = xs + n;
    const mervato::Subplot& s = app.record()->subplots[0];
    const double xo = s.map[mervato::kMapXOffset], xf = s.map[mervato::kMapXFactor];
    const double yo = s.map[mervato::kMapYOffset], yf = s.map[mervato::kMapYFactor];
    // The pointer 3 pixels off the middle point.
    const double px = xo + xf * xs[n / 2] + 3, py = yo + yf * ys[n / 2];
    std::vector<double> X(static_cast<size_t>(n)), Y(static_cast<size_t>(n));

    mervato::FigureEvent ev{};
    double hit_seconds = 0, plain_seconds = 0;
    double nearest = 0;
    int32_t hits = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        mervato::Subplot* subplot = &app.record()->subplots[0];
        mervato::display_hit_test(ctx, app.instance, 0, subplot, px, py, 20, false, false, &ev,
                                  ctx->driver, ctx->device);
        hit_seconds += seconds_since(t);
        hits += (ev.valid & mervato::FE_IX) != 0;

        t = Clock::now();
        for (int32_t i = 0; i < n; ++i) {
            X[size_t(i)] = xo + xf * xs[i];
            Y[size_t(i)] = yo + yf * ys[i];
        }
        double best = 1e300;
        for (int32_t i = 0; i < n; ++i) {
            const double d = std::fabs(px - X[size_t(i)]) + std::fabs(py - Y[size_t(i)]);
            if (d < best) best = d;
        }
        nearest += best;
        benchmark::DoNotOptimize(X.data());
        benchmark::DoNotOptimize(Y.data());
        plain_seconds += seconds_since(t);
    }
    benchmark::DoNotOptimize(nearest);
    if (hits != state.iterations()) state.SkipWithError("the curve was not hit");
    state.counters["ratio_to_plain"] = hit_seconds / plain_seconds;
}
BENCHMARK(BM_HitTestNearLongCurve);

}  // namespace

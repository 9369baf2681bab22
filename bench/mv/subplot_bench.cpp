// The subplot maps on the renderer's hot paths: projecting 10^5 points of a curve on a linear
// and a logarithmic 2-D subplot and on a 3-D perspective one, and recomputing the camera with
// the fit flag (the 3-D drag modes do it on every mouse move). Each iteration also runs a plain
// loop over the same arrays doing the same arithmetic; the counter ratio_to_plain is the
// subplot function's time over the plain loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "mv/mv.h"

namespace {

using Clock = std::chrono::steady_clock;
using mervato::Subplot;
constexpr int32_t kPoints = 100000;

struct Curve {
    std::vector<double> xs, ys, zs, px, py, depth;
    Curve() : xs(kPoints), ys(kPoints), zs(kPoints), px(kPoints), py(kPoints), depth(kPoints) {
        for (int32_t i = 0; i < kPoints; ++i) {
            xs[size_t(i)] = 1 + i * 0.001;
            ys[size_t(i)] = 2 + std::sin(i * 0.01);
            zs[size_t(i)] = 1 + std::cos(i * 0.003);
        }
    }
};

Subplot make_subplot(bool three_d, uint32_t options) {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    mervato::scale_init_3d(&s);
    mervato::scale_set_3d(&s, three_d);
    s.scale_options = options;
    mervato::scale_set_frame(&s, 0, 800, 0, 600);
    const double xs[2] = {1, 101}, ys[2] = {1, 3}, zs[2] = {0, 2};
    mervato::scale_extend_limits_by_data(&s, xs, ys, three_d ? zs : nullptr, 2);
    if (three_d) mervato::camera_set_orthographic(&s, false);
    return s;
}

// Times `reps` runs of `subject` and of `plain` alternately and reports the ratio of their
// totals; short subjects repeat so that the clock's own cost does not count.
template <typename Subject, typename Plain>
void time_against_plain(benchmark::State& state, Subject subject, Plain plain, int reps = 1) {
    double subject_seconds = 0, plain_seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r)
            subject();
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r)
            plain();
        const auto t2 = Clock::now();
        subject_seconds += std::chrono::duration<double>(t1 - t0).count();
        plain_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio_to_plain"] = subject_seconds / plain_seconds;
}

void BM_Project2D(benchmark::State& state) {
    const bool log = state.range(0) != 0;
    const Subplot s = make_subplot(false, log ? mervato::kScaleXLog | mervato::kScaleYLog : 0);
    Curve c;
    const double xo = s.map[0], xf = s.map[1], yo = s.map[2], yf = s.map[3];
    time_against_plain(
        state,
        [&] {
            mervato::scale_project_points_3d(&s, c.xs.data(), c.ys.data(), nullptr, kPoints,
                                             c.px.data(), c.py.data(), nullptr);
            benchmark::DoNotOptimize(c.px.data());
            benchmark::DoNotOptimize(c.py.data());
        },
        [&] {
            const double* xs = c.xs.data();
            const double* ys = c.ys.data();
            double* px = c.px.data();
            double* py = c.py.data();
            if (log) {
                for (int32_t i = 0; i < kPoints; ++i)
                    px[i] = xo + xf * std::log(xs[i]);
                for (int32_t i = 0; i < kPoints; ++i)
                    py[i] = yo + yf * std::log(ys[i]);
            } else {
                for (int32_t i = 0; i < kPoints; ++i)
                    px[i] = xo + xf * xs[i];
                for (int32_t i = 0; i < kPoints; ++i)
                    py[i] = yo + yf * ys[i];
            }
            benchmark::DoNotOptimize(px);
            benchmark::DoNotOptimize(py);
        });
}
BENCHMARK(BM_Project2D)->Arg(0)->Arg(1)->ArgName("log")->Unit(benchmark::kMicrosecond);

void BM_Project3DPerspective(benchmark::State& state) {
    const Subplot s = make_subplot(true, 0);
    Curve c;
    const double* m = s.view;
    const double xo = s.map[0], xf = s.map[1], yo = s.map[2], yf = s.map[3];
    time_against_plain(
        state,
        [&] {
            mervato::scale_project_points_3d(&s, c.xs.data(), c.ys.data(), c.zs.data(), kPoints,
                                             c.px.data(), c.py.data(), c.depth.data());
            benchmark::DoNotOptimize(c.px.data());
        },
        [&] {
            for (int32_t i = 0; i < kPoints; ++i) {
                const double x = c.xs[size_t(i)], y = c.ys[size_t(i)], z = c.zs[size_t(i)];
                const double w = m[8] * x + m[9] * y + m[10] * z + m[11];
                const double u = m[4] * x + m[5] * y + m[6] * z + m[7];
                const double r = m[0] * x + m[1] * y + m[2] * z + m[3];
                c.px[size_t(i)] = xo - r * xf / w;
                c.py[size_t(i)] = yo - u * yf / w;
                c.depth[size_t(i)] = w;
            }
            benchmark::DoNotOptimize(c.px.data());
        });
}
BENCHMARK(BM_Project3DPerspective)->Unit(benchmark::kMicrosecond);

// The plain peer projects the eight corners of the data box through a fixed matrix.
void BM_CameraComputeWithFit(benchmark::State& state) {
    Subplot s = make_subplot(true, 0);
    s.camera_flags |= mervato::kCameraFit;
    mervato::scale_compute(&s);
    const Subplot fixed = s;
    double px[8], py[8];
    time_against_plain(
        state,
        [&] {
            mervato::scale_compute(&s);
            benchmark::DoNotOptimize(s.map);
        },
        [&] {
            const double* m = fixed.view;
            for (int c = 0; c < 8; ++c) {
                const double x = c & 1 ? fixed.maximum[0] : fixed.minimum[0];
                const double y = c & 2 ? fixed.maximum[1] : fixed.minimum[1];
                const double z = c & 4 ? fixed.maximum[2] : fixed.minimum[2];
                const double w = m[8] * x + m[9] * y + m[10] * z + m[11];
                const double u = m[4] * x + m[5] * y + m[6] * z + m[7];
                const double r = m[0] * x + m[1] * y + m[2] * z + m[3];
                px[c] = fixed.map[0] - r * fixed.map[1] / w;
                py[c] = fixed.map[2] - u * fixed.map[3] / w;
            }
            benchmark::DoNotOptimize(px);
            benchmark::DoNotOptimize(py);
        },
        1000);
}
BENCHMARK(BM_CameraComputeWithFit)->Unit(benchmark::kMicrosecond);

}  // namespace

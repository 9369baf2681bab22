// Flushing the depth sorter over surfaces of 60 x 60, 200 x 200 and 500 x 500 samples (6,962,
// 79,202 and 498,002 triangles, cut as the mesh procedure cuts square faces) of a smooth
// function seen from the default camera of an 800 x 600 subplot. Each figure is a ratio to a
// peer timed in the same iterations:
// - ratio_to_depth_sort: std::sort of the triangles' nearest depths, the work any painter's
//   order needs at least (O(n log n)); a flush whose cost per triangle stays flat keeps this
//   ratio flat too;
// - ratio_to_all_pairs (60 x 60 only): the same flush over a buffer with no room beyond the
//   surface, where it compares each candidate with every remaining primitive (the surface
//   needs no cut, so both emit the same); the larger surfaces take it too long.
// ns_per_triangle is the flush's own time per triangle; split_records counts the records the
// splits added, dropped the triangles the buffer had no room for (none: the buffer holds the
// surface twice, which leaves room for the screen index).
// The rough surfaces (60, 200 and 400 samples a side) have the heights frac(0.618 i (j + 1/2)):
// neighbouring faces lean every way and cut one another, so the flush splits many of them.
// Their figure, ratio_to_smooth, is the flush's time per triangle over that of the smooth
// surface of the same size, flushed in the same iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mv/mv.h"
#include "render/depth_sorter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace mervato;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The height of the smooth surface at (x, y), and of the rough one at the sample (i, j).
double smooth_height(double x, double y, int, int) {
    return 3 * (1 - x) * (1 - x) * std::exp(-x * x - (y + 1) * (y + 1)) -
           std::exp(-(x + 1) * (x + 1) - y * y) / 3;
}

double rough_height(double, double, int i, int j) {
    const double h = (i + 1) * (j + 1.5) * 0.618;
    return h - std::floor(h);
}

using Height = double (*)(double x, double y, int i, int j);

// The projected triangles of an n x n surface, nine floats each.
std::vector<float> surface_triangles(int n, Height height = smooth_height) {
    std::vector<double> xs, ys, zs;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double x = -3 + 6.0 * j / (n - 1), y = -3 + 6.0 * i / (n - 1);
            xs.push_back(x);
            ys.push_back(y);
            zs.push_back(height(x, y, i, j));
        }
    }
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_3d(&s);
    scale_set_3d(&s, true);
    s.plot_options = kPlotOptionsReset;
    scale_set_frame(&s, 0, 800, 0, 600);
    scale_extend_limits_by_data(&s, xs.data(), ys.data(), zs.data(), int32_t(xs.size()));
    scale_fit_limits(&s, false, 0);
    scale_invalidate_frame(&s);
    std::vector<double> px(xs.size()), py(xs.size()), pz(xs.size());
    scale_project_points_3d(&s, xs.data(), ys.data(), zs.data(), int32_t(xs.size()), px.data(),
                            py.data(), pz.data());
    std::vector<float> out;
    auto vertex = [&](int i, int j) {
        const size_t k = size_t(i) * size_t(n) + size_t(j);
        out.push_back(float(px[k]));
        out.push_back(float(py[k]));
        out.push_back(float(pz[k]));
    };
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 0; j + 1 < n; ++j) {
            // The square (i0, i1, i2, i3) as a fan: (i0, i1, i2) and (i0, i2, i3).
            vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1);
            vertex(i, j), vertex(i + 1, j + 1), vertex(i + 1, j);
        }
    }
    return out;
}

// Lays a sorter over the buffer and adds the triangles; the number the sorter had no room for.
int64_t fill(std::vector<double>& buffer, const std::vector<float>& t, DepthSorter** sorter) {
    *sorter = depth_sorter_init(buffer.data(), int64_t(buffer.size() * sizeof(double)), true);
    int64_t dropped = 0;
    for (size_t i = 0; i + 9 <= t.size(); i += 9) {
        const auto face = int32_t(i / 18);
        dropped += depth_sorter_add_triangle(*sorter, 0, -1, face, t[i], t[i + 1], t[i + 2],
                                             t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7],
                                             t[i + 8], true, true, i % 18 == 0 ? 3 : 6) == 2;
    }
    return dropped;
}

void count_point(void* user, int32_t, int32_t, int32_t, float, float, float) {
    ++*static_cast<int64_t*>(user);
}
void count_segment(void* user, int32_t, int32_t, int32_t, const float*, const float*, const float*,
                   const int32_t*) {
    ++*static_cast<int64_t*>(user);
}
void count_triangle(void* user, int32_t, int32_t, int32_t, const float*, const float*, const float*,
                    const int32_t*, bool) {
    ++*static_cast<int64_t*>(user);
}

// The triangles' nearest depths, the key of the sorter's order.
std::vector<float> nearest_depths(const std::vector<float>& t) {
    std::vector<float> keys;
    for (size_t i = 0; i + 9 <= t.size(); i += 9)
        keys.push_back(std::max({t[i + 2], t[i + 5], t[i + 8]}));
    return keys;
}

// Lays a sorter over the buffer, adds the triangles and flushes them; the seconds of the flush.
// *dropped gets the triangles the sorter had no room for, *split_records the records its
// splits added.
double timed_flush(std::vector<double>& buffer, const std::vector<float>& triangles,
                   int64_t* dropped, int64_t* split_records) {
    DepthSorter* sorter = nullptr;
    *dropped = fill(buffer, triangles, &sorter);
    int64_t emitted = 0;
    const auto t = Clock::now();
    depth_sorter_flush(sorter, count_point, count_segment, count_triangle, &emitted);
    const double seconds = seconds_since(t);
    *split_records = sorter->count + *dropped - int64_t(triangles.size() / 9);
    return seconds;
}

// n samples per side; with_all_pairs also times the flush that compares every pair.
void flush_surface(benchmark::State& state, int n, bool with_all_pairs) {
    const std::vector<float> triangles = surface_triangles(n);
    const int64_t count = int64_t(triangles.size() / 9);
    // Room for the surface and as many records again, for the index and the pieces of splits.
    std::vector<double> buffer(size_t(6 + 12 * 2 * count));
    // Room for the surface alone: no screen index, every pair compared.
    std::vector<double> all_pairs_buffer(size_t(6 + 12 * count));
    const std::vector<float> keys = nearest_depths(triangles);
    std::vector<float> sorted;
    double flush_seconds = 0, sort_seconds = 0, all_pairs_seconds = 0;
    int64_t emitted = 0, split_records = 0, dropped = 0;
    for (auto _ : state) {
        DepthSorter* sorter = nullptr;
        dropped = fill(buffer, triangles, &sorter);
        auto t = Clock::now();
        depth_sorter_flush(sorter, count_point, count_segment, count_triangle, &emitted);
        flush_seconds += seconds_since(t);
        split_records = sorter->count + dropped - count;

        t = Clock::now();
        sorted = keys;
        std::sort(sorted.begin(), sorted.end(), [](float a, float b) { return a > b; });
        benchmark::DoNotOptimize(sorted.data());
        sort_seconds += seconds_since(t);

        if (with_all_pairs) {
            fill(all_pairs_buffer, triangles, &sorter);
            int64_t all_pairs_emitted = 0;
            t = Clock::now();
            depth_sorter_flush(sorter, count_point, count_segment, count_triangle,
                               &all_pairs_emitted);
            all_pairs_seconds += seconds_since(t);
            benchmark::DoNotOptimize(all_pairs_emitted);
        }
    }
    const double iterations = double(state.iterations());
    state.counters["ratio_to_depth_sort"] = flush_seconds / sort_seconds;
    if (with_all_pairs) state.counters["ratio_to_all_pairs"] = flush_seconds / all_pairs_seconds;
    state.counters["flush_ms"] = 1e3 * flush_seconds / iterations;
    state.counters["ns_per_triangle"] = 1e9 * flush_seconds / iterations / double(count);
    state.counters["triangles"] = double(count);
    state.counters["split_records"] = double(split_records);
    state.counters["dropped"] = double(dropped);
    state.counters["emitted"] = double(emitted) / iterations;
}

void BM_FlushSurface60(benchmark::State& state) {
    flush_surface(state, 60, true);
}
BENCHMARK(BM_FlushSurface60)->Unit(benchmark::kMillisecond);

void BM_FlushSurface200(benchmark::State& state) {
    flush_surface(state, 200, false);
}
BENCHMARK(BM_FlushSurface200)->Unit(benchmark::kMillisecond);

void BM_FlushSurface500(benchmark::State& state) {
    flush_surface(state, 500, false);
}
BENCHMARK(BM_FlushSurface500)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rough n x n surface against the smooth one of the same size, both flushed in each
// iteration.
void flush_rough_surface(benchmark::State& state, int n) {
    const std::vector<float> rough = surface_triangles(n, rough_height);
    const std::vector<float> smooth = surface_triangles(n);
    const int64_t count = int64_t(rough.size() / 9);
    std::vector<double> buffer(size_t(6 + 12 * 2 * count));
    // Room for the surface alone: no screen index, every pair compared.
    std::vector<double> all_pairs_buffer(size_t(6 + 12 * count));
    double rough_seconds = 0, smooth_seconds = 0;
    int64_t split_records = 0, dropped = 0, smooth_dropped = 0, smooth_splits = 0;
    for (auto _ : state) {
        rough_seconds += timed_flush(buffer, rough, &dropped, &split_records);
        smooth_seconds += timed_flush(buffer, smooth, &smooth_dropped, &smooth_splits);
        dropped += smooth_dropped;
    }
    if (dropped != 0) {
        std::fprintf(stderr, "BM_FlushRoughSurface: the buffer did not hold the surfaces\n");
        std::abort();
    }
    const double iterations = double(state.iterations());
    state.counters["ratio_to_smooth"] = rough_seconds / smooth_seconds;
    state.counters["flush_ms"] = 1e3 * rough_seconds / iterations;
    state.counters["ns_per_triangle"] = 1e9 * rough_seconds / iterations / double(count);
    state.counters["triangles"] = double(count);
    state.counters["split_records"] = double(split_records);
}

void BM_FlushRoughSurface60(benchmark::State& state) {
    flush_rough_surface(state, 60);
}
BENCHMARK(BM_FlushRoughSurface60)->Unit(benchmark::kMillisecond);

void BM_FlushRoughSurface200(benchmark::State& state) {
    flush_rough_surface(state, 200);
}
BENCHMARK(BM_FlushRoughSurface200)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FlushRoughSurface400(benchmark::State& state) {
    flush_rough_surface(state, 400);
}
BENCHMARK(BM_FlushRoughSurface400)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

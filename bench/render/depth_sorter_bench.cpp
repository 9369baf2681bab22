// Flushing the depth sorter, each a ratio to its peer timed in the same iteration:
// - a surface of 60 x 60 samples (6,962 triangles, cut as the mesh procedure cuts square faces)
//   of a smooth function seen from the default camera of an 800 x 600 subplot, over a plain
//   nested loop across the same records in the same scan order that applies only the z-range
//   and bounding-box tests (ratio_to_plain), with the records the splits added (split_records);
// - the same for 200 x 200 samples (79,202 triangles), one iteration, no peer; dropped counts
//   the triangles the sorter's buffer had no room for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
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

// The projected triangles of an n x n surface, nine floats each.
std::vector<float> surface_triangles(int n) {
    std::vector<double> xs, ys, zs;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double x = -3 + 6.0 * j / (n - 1), y = -3 + 6.0 * i / (n - 1);
            xs.push_back(x);
            ys.push_back(y);
            zs.push_back(3 * (1 - x) * (1 - x) * std::exp(-x * x - (y + 1) * (y + 1)) -
                         std::exp(-(x + 1) * (x + 1) - y * y) / 3);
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

// The peer's records: the triangles' depth ranges and boxes in the sorter's first scan order
// (by decreasing nearest depth), as doubles.
struct Box {
    double zmax, zmin, xmin, xmax, ymin, ymax;
};

std::vector<Box> scan_boxes(const std::vector<float>& t) {
    std::vector<Box> boxes;
    for (size_t i = 0; i + 9 <= t.size(); i += 9) {
        const float* v = &t[i];
        boxes.push_back({std::max({v[2], v[5], v[8]}), std::min({v[2], v[5], v[8]}),
                         std::min({v[0], v[3], v[6]}), std::max({v[0], v[3], v[6]}),
                         std::min({v[1], v[4], v[7]}), std::max({v[1], v[4], v[7]})});
    }
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Box& a, const Box& b) { return a.zmax > b.zmax; });
    return boxes;
}

// The candidate scan's floor: every candidate against every record before it, the cheap tests
// only.
int64_t plain_scan(const std::vector<Box>& boxes) {
    int64_t passing = 0;
    for (size_t r = boxes.size(); r-- > 0;) {
        const Box& p = boxes[r];
        for (size_t j = r; j-- > 0;) {
            const Box& q = boxes[j];
            if (p.zmax <= q.zmin) continue;
            if (!(p.xmin < q.xmax && p.xmax > q.xmin && p.ymin < q.ymax && p.ymax > q.ymin)) {
                continue;
            }
            ++passing;
        }
    }
    return passing;
}

void BM_FlushSurface60(benchmark::State& state) {
    const std::vector<float> triangles = surface_triangles(60);
    const int64_t count = int64_t(triangles.size() / 9);
    // Room for the surface and as many records again for the pieces of splits.
    std::vector<double> buffer(size_t(6 + 12 * 2 * count));
    const std::vector<Box> boxes = scan_boxes(triangles);
    double flush_seconds = 0, plain_seconds = 0;
    int64_t emitted = 0, split_records = 0, passing = 0;
    for (auto _ : state) {
        DepthSorter* sorter = nullptr;
        fill(buffer, triangles, &sorter);
        auto t = Clock::now();
        depth_sorter_flush(sorter, count_point, count_segment, count_triangle, &emitted);
        flush_seconds += seconds_since(t);
        split_records = sorter->count - count;

        t = Clock::now();
        passing += plain_scan(boxes);
        plain_seconds += seconds_since(t);
    }
    benchmark::DoNotOptimize(passing);
    state.counters["ratio_to_plain"] = flush_seconds / plain_seconds;
    state.counters["triangles"] = double(count);
    state.counters["split_records"] = double(split_records);
    state.counters["emitted"] = double(emitted) / double(state.iterations());
}
BENCHMARK(BM_FlushSurface60)->Unit(benchmark::kMillisecond);

void BM_FlushSurface200(benchmark::State& state) {
    const std::vector<float> triangles = surface_triangles(200);
    const int64_t count = int64_t(triangles.size() / 9);
    std::vector<double> buffer(size_t(6 + 12 * 2 * count));
    int64_t emitted = 0, split_records = 0, dropped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DepthSorter* sorter = nullptr;
        dropped = fill(buffer, triangles, &sorter);
        state.ResumeTiming();
        depth_sorter_flush(sorter, count_point, count_segment, count_triangle, &emitted);
        split_records = sorter->count + dropped - count;
    }
    state.counters["triangles"] = double(count);
    state.counters["dropped"] = double(dropped);
    state.counters["split_records"] = double(split_records);
}
BENCHMARK(BM_FlushSurface200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

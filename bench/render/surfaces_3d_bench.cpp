// Shading and colouring the faces of a lit 60 x 60 surface (6,962 triangles): every triangle
// handed to emit_sorted_triangle as the sorter's flush would hand it, drawn into the recording
// driver's null sink, over a plain loop computing the same normals, shades and colour-map
// lookups over the same faces (ratio_to_plain).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mv/mv.h"
#include "render/colour_map.h"
#include "render/render.h"
#include "render/support/curve_figures.h"
#include "render/support/polygon_sets.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

constexpr int kSide = 60;

// The surface's triangles as the fan of each face gives them: vertex indices and edge codes.
struct Triangle {
    int32_t face;
    int32_t v[3];
    // codes[k] goes with the edge from v[k] to the next vertex, the last wrapping to v[0]: 3 falls
    // on the diagonal that a face's two triangles share, 2 on the outline.
    int32_t codes[3];
};

// Splits each grid cell along the diagonal from v to v + kSide + 1, counting faces row by row.
// Face 0 gives vertices 0, 1, 61 and 0, 61, 60; the last face is 59 * 59 - 1 = 3480.
std::vector<Triangle> surface_triangles() {
    std::vector<Triangle> out;
    int32_t face = 0;
    for (int r = 0; r + 1 < kSide; ++r) {
        for (int c = 0; c + 1 < kSide; ++c, ++face) {
            const int32_t v = r * kSide + c;
            out.push_back({face, {v, v + 1, v + kSide + 1}, {2, 2, 3}});
            out.push_back({face, {v, v + kSide + 1, v + kSide}, {3, 2, 2}});
        }
    }
    return out;
}

void BM_ShadeAndColourSurface(benchmark::State& state) {
    using namespace mervato;
    const std::vector<double> element = testing::surface_element(kSide);
    const int64_t nv = int64_t{kSide} * kSide;
    // The element is read as 15 numbers, then nv each of x, y and z, then the two ends of the
    // colour range: with nv = 3600 those sit at 10815 and 10816.
    const double* xs = element.data() + 15;
    const double* ys = xs + nv;
    const double* zs = ys + nv;
    const double range[2] = {element[size_t(15 + 3 * nv)], element[size_t(16 + 3 * nv)]};
    std::vector<double> map;
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 64; ++i)
            map.push_back(plane == 1 ? 1 - i / 63.0 : i / 63.0);
    // Six numbers a light, of which the plain loop reads the first three as a direction. Both
    // directions have length 1 (0.36 + 0.64), so only the normal's length is divided out below.
    const double lights[12] = {0.6, 0.0, 0.8, 1, 1, 1, -0.6, 0.0, 0.8, 1, 1, 1};
    std::vector<float> px(size_t(nv), 0.0f), py(size_t(nv), 0.0f);
    for (int64_t i = 0; i < nv; ++i) {
        px[size_t(i)] = float(100 + 300 * xs[i]);
        py[size_t(i)] = float(400 - 150 * ys[i]);
    }
    const std::vector<Triangle> triangles = surface_triangles();
    std::vector<double> scratch(1024);
    testing::NullSink null;
    // Built from bare pointers into the vectors above, which must therefore not be resized while
    // it is in use. The scratch room is given in bytes: 1024 * 8 = 8192.
    DepthEmitContext context{&null.driver,   &null.recording,
                             element.data(), int32_t(element.size()),
                             map.data(),     64,
                             lights,         2,
                             scratch.data(), int64_t(scratch.size()) * 8};

    double emit = 0, plain = 0;
    uint32_t checksum = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        for (const Triangle& tr : triangles) {
            float x[3], y[3], z[3];
            for (int k = 0; k < 3; ++k) {
                x[k] = px[size_t(tr.v[k])];
                y[k] = py[size_t(tr.v[k])];
                z[k] = float(zs[tr.v[k]]);
            }
            emit_sorted_triangle(&context, 0, -1, tr.face, x, y, z, tr.codes, true);
        }
        emit += seconds_since(t);

        t = Clock::now();
        // The loop runs over triangles, not faces, so each face is shaded and looked up twice,
        // once for each of its triangles.
        for (const Triangle& tr : triangles) {
            const int32_t f = tr.face;
            // A row has 59 faces but 60 vertices: face 59 is row 1, column 0, with corners 60, 61,
            // 121 and 120.
            const int32_t r = f / (kSide - 1), c = f % (kSide - 1);
            const int32_t v[4] = {r * kSide + c, r * kSide + c + 1, (r + 1) * kSide + c + 1,
                                  (r + 1) * kSide + c};
            const double a[3] = {xs[v[1]] - xs[v[0]], ys[v[1]] - ys[v[0]], zs[v[1]] - zs[v[0]]};
            const double b[3] = {xs[v[2]] - xs[v[0]], ys[v[2]] - ys[v[0]], zs[v[2]] - zs[v[0]]};
            double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                           a[0] * b[1] - a[1] * b[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            double s = 0.2;
            for (int l = 0; l < 2; ++l) {
                const double d =
                    (n[0] * lights[6 * l] + n[1] * lights[6 * l + 1] + n[2] * lights[6 * l + 2]) /
                    length;
                // A light behind the face adds nothing. For a normal along +z both lights give d =
                // 0.8, so s reaches 0.2 + 0.64 + 0.64 = 1.48 and is then cut to 1, which keeps a
                // shaded byte within 255.
                if (d > 0) s += 0.8 * d;
            }
            s = s > 1 ? 1 : s;
            // The mean takes all four corners, so both triangles of a face look up the same
            // colour.
            const double mean = (zs[v[0]] + zs[v[1]] + zs[v[2]] + zs[v[3]]) / 4;
            uint8_t rgba[4];
            colour_map_lookup(map.data(), 64, (mean - range[0]) / (range[1] - range[0]), rgba);
            for (int k = 0; k < 3; ++k)
                checksum += uint32_t(std::floor(rgba[k] * s + 0.5));
        }
        // Nothing else reads the checksum; without this the compiler could drop the plain loop's
        // work.
        benchmark::DoNotOptimize(checksum);
        plain += seconds_since(t);
    }
    state.counters["ratio_to_plain"] = emit / plain;
    // The count runs on through all iterations, so it is divided to give the calls of one pass.
    state.counters["driver_calls"] = double(null.recording.call_count) / double(state.iterations());
}
BENCHMARK(BM_ShadeAndColourSurface)->Unit(benchmark::kMillisecond);

}  // namespace

// Copying a 1000 x 800 figure (one drawing into the recorded picture, then its SVG document and
// PNG file, offered to a clipboard that keeps them) against its peer in the same run: drawing
// the same figure once on a 1000 x 800 image surface through the screen driver. The figure is
// the background, a 10,000-point random walk of width 1, 200 circular markers and 50 labels.
// Needs no display.
//
// Recorded on an 8-core AMD EPYC virtual machine (Release, shared with other builds): the copy
// takes 47 to 49 ms against 13.2 to 14.0 ms for the drawing right after it (3.50 to 3.63 times;
// alone, without the copy before it, the drawing takes 5.6 ms); 280 kB go to the clipboard.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "figure/figure.h"
#include "host/host.h"
#include "host/wx/figure_copy.h"
#include "host/wx/screen_driver.h"
#include "render/raster/raster_driver.h"

namespace {

using namespace mervato;

constexpr int kWidth = 1000;
constexpr int kHeight = 800;

// A host without engine whose figure is drawn through the installed driver and device.
struct FigureHost : MVEngineHost {
    const GraphicsDriver* driver = nullptr;
    void* device = nullptr;
    std::vector<double> x, y;

    FigureHost() : MVEngineHost(0, 0, nullptr, 2) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> step(-3.0, 3.0);
        double px = kWidth / 2.0, py = kHeight / 2.0;
        for (int k = 0; k < 10000; ++k) {
            px = std::min(std::max(px + step(random), 0.0), double(kWidth));
            py = std::min(std::max(py + step(random), 0.0), double(kHeight));
            x.push_back(px);
            y.push_back(py);
        }
    }
    void mv_set_graphics_driver(const GraphicsDriver* d) override { driver = d; }
    void mv_set_graphics_user(void* d) override { device = d; }
    void mv_resize(int32_t, double, double, double, double) override {}
    int mv_redraw(int32_t) override { return 0; }
    void subplot_get_rect(int32_t, double* left, double* right, double* top,
                          double* bottom) override {
        *left = 0;
        *right = kWidth;
        *top = 0;
        *bottom = kHeight;
    }
    int subplot_set_rect(int32_t instance, double, double, double, double) override {
        mv_draw(instance);
        return 0;
    }
    int mv_draw(int32_t) override {
        if (driver == nullptr || device == nullptr) return 0;
        const GraphicsDriver& d = *driver;
        d.push_clip(0, kWidth, 0, kHeight, device);
        d.fill_rect(0, 0, kWidth, kHeight, 0, device);
        PlotStyle line{};
        line.line_kind = '_';
        line.line_width = 1000000;
        line.line_colour = 0xFF0000FFu;
        d.draw_polyline(x.data(), y.data(), static_cast<int>(x.size()), &line, device);
        PlotStyle marker = line;
        marker.flags = kStyleFilled;
        marker.fill_colour = 0xFF00FF00u;
        for (int k = 0; k < 200; ++k)
            d.draw_marker(x[k * 50], y[k * 50], 4, 4, &marker, device);
        char label[32];
        for (int k = 0; k < 50; ++k) {
            const int n = std::snprintf(label, sizeof label, "label %d", k);
            d.draw_text(20 + 19 * k, 20 + 15 * k, label, n, 1, nullptr, device);
        }
        d.pop_clip(device);
        return 0;
    }
};

struct KeepingClipboard : FigureClipboard {
    size_t bytes = 0;
    bool offer(const CopiedFigure& figure) override {
        bytes = figure.svg.size() + figure.png.size();
        return true;
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each iteration copies the figure, then draws it once on the image surface; the time is the
// copy's, the counters the medians of both and their ratio.
void BM_CopyFigure(benchmark::State& state) {
    FigureHost host;
    KeepingClipboard clipboard;
    RasterImage image(kWidth, kHeight, screen_raster_settings(nullptr));
    ScreenDevice device{image.device().context(), nullptr, &image.device()};
    std::vector<double> copies, draws;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!copy_figure(&host, 0, nullptr, kWidth, kHeight, clipboard)) {
            state.SkipWithError("the copy failed");
            return;
        }
        copies.push_back(seconds_since(start));
        host.mv_set_graphics_driver(&screen_graphics_driver);
        host.mv_set_graphics_user(&device);
        start = std::chrono::steady_clock::now();
        host.mv_draw(0);
        benchmark::DoNotOptimize(image.pixel(kWidth / 2, kHeight / 2));
        draws.push_back(seconds_since(start));
        host.mv_set_graphics_user(nullptr);
        state.SetIterationTime(copies.back());
    }
    state.counters["copy_ms"] = median(copies) * 1e3;
    state.counters["draw_once_ms"] = median(draws) * 1e3;
    state.counters["ratio_to_draw_once"] = median(copies) / median(draws);
    state.counters["clipboard_bytes"] = static_cast<double>(clipboard.bytes);
}
BENCHMARK(BM_CopyFigure)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace

// What a style costs a curve: build_plot of 10 points with no style, with the style string
// 'r-o,b:' (three items) and with a property struct of five fields. The arguments are pushed
// and the list emptied outside the timing; the style should cost less than the curve it styles
// (string within 1.5 times, struct within 3 times the plain call).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/handler_bench.h"
#include "plot/plot.h"

namespace mervato::bench {
namespace {

constexpr int kPoints = 10;

struct PlotFixture {
    PlotFixture() : h(1 << 20), list(4096) {
        std::memset(&subplot, 0, sizeof subplot);
        scale_init_2d(&subplot, true);
        scale_set_frame(&subplot, 0, 500, 0, 500);
        init_plot_style(&style);
        for (int i = 0; i < kPoints; ++i) {
            x.push_back(i);
            y.push_back(i * i * 0.5);
        }
    }
    void push_data() const {
        h.push(x);
        h.push(y);
    }
    void push_field(const char* name) const {
        if (make_list(h.ctx(), 1, true, name, -1) != 0) std::abort();
    }
    // {Color: 'red', LineWidth: 2, Marker: 'o', MarkerFaceColor: [0 1 0], LineStyle: '-'}
    void push_property_struct() const {
        if (make_list(h.ctx(), 0, false, "", 0) != 0) std::abort();
        h.push_text("red");
        push_field("Color");
        h.push({2.0});
        push_field("LineWidth");
        h.push_text("o");
        push_field("Marker");
        h.push({0.0, 1.0, 0.0});
        push_field("MarkerFaceColor");
        h.push_text("-");
        push_field("LineStyle");
    }
    void run(benchmark::State& state, int nargin, void (PlotFixture::*push_style)() const) {
        h.run_calls(
            state,
            [&] {
                push_data();
                if (push_style) (this->*push_style)();
            },
            [&] {
                int32_t length = 0;
                return build_plot(h.ctx(), nargin, &subplot, 0, list.data(),
                                  static_cast<int32_t>(list.size()), &length, &style);
            });
    }
    void push_style_string() const { h.push_text("r-o,b:"); }

    HandlerBench h;
    Subplot subplot;
    PlotStyle style;
    std::vector<double> list, x, y;
};

void BM_PlotWithoutStyle(benchmark::State& state) {
    PlotFixture f;
    f.run(state, 2, nullptr);
}
BENCHMARK(BM_PlotWithoutStyle);

void BM_PlotWithStyleString(benchmark::State& state) {
    PlotFixture f;
    f.run(state, 3, &PlotFixture::push_style_string);
}
BENCHMARK(BM_PlotWithStyleString);

void BM_PlotWithPropertyStruct(benchmark::State& state) {
    PlotFixture f;
    f.run(state, 3, &PlotFixture::push_property_struct);
}
BENCHMARK(BM_PlotWithPropertyStruct);

}  // namespace
}  // namespace mervato::bench

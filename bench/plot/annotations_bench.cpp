// Text, math and legend against their peers (math text is converted at every redraw):
// - math of a 200-character TeX formula against latex2mathml of the same text (both run the
//   TeX engine; the element costs little);
// - text(x, y, s) of a 1,000-byte line against string_to_bytes of the same text plus a copy of
//   its bytes (the font structure is the rest);
// - legend of 10 lines with a 10-item style string against parse_style_arg of that string.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/handler_bench.h"
#include "plot/plot_internal.h"

namespace {

using namespace mervato;

constexpr int32_t kListDoubles = 4096;

struct Target {
    Target() : list(kListDoubles) {
        std::memset(&subplot, 0, sizeof subplot);
        scale_init_2d(&subplot, true);
        scale_set_frame(&subplot, 0, 500, 0, 500);
        init_plot_style(&style);
    }
    Subplot subplot;
    PlotStyle style;
    std::vector<double> list;
    int32_t length = 0;
};

// A TeX formula of 200 characters between its dollar signs.
std::string formula() {
    std::string f = "$";
    while (f.size() < 180)
        f += "x_{1}^{2} + \\alpha y + ";
    f += "z";
    while (f.size() < 199)
        f += " ";
    return f + "$";
}

void BM_MathFormula(benchmark::State& state) {
    bench::HandlerBench bench(size_t{4} << 20);
    Target target;
    const std::string f = formula();
    bench.run_calls(
        state,
        [&] {
            if (push_real(bench.ctx(), 0) || push_real(bench.ctx(), 0)) std::abort();
            bench.push_text(f.c_str());
        },
        [&] {
            target.length = 0;
            return build_text_math(bench.ctx(), 1, 3, &target.subplot, target.list.data(),
                                   kListDoubles, &target.length);
        });
}
BENCHMARK(BM_MathFormula)->Unit(benchmark::kMicrosecond);

// The peer: latex2mathml of the same formula.
void BM_Latex2mathml(benchmark::State& state) {
    bench::HandlerBench bench(size_t{4} << 20);
    const std::string f = formula();
    bench.run_calls(
        state, [&] { bench.push_text(f.c_str()); },
        [&] { return latex2mathml_builtin(bench.ctx(), 1, 1, nullptr); });
}
BENCHMARK(BM_Latex2mathml)->Unit(benchmark::kMicrosecond);

void BM_TextLine(benchmark::State& state) {
    bench::HandlerBench bench(size_t{1} << 20, 0, 1000);
    Target target;
    const std::string line(1000, 'w');
    bench.run_calls(
        state,
        [&] {
            if (push_real(bench.ctx(), 1) || push_real(bench.ctx(), 2)) std::abort();
            bench.push_text(line.c_str());
        },
        [&] {
            target.length = 0;
            return build_text_math(bench.ctx(), 0, 3, &target.subplot, target.list.data(),
                                   kListDoubles, &target.length);
        });
}
BENCHMARK(BM_TextLine)->Unit(benchmark::kMicrosecond);

// The peer: the text turned into bytes and the bytes copied.
void BM_TextBytesAndCopy(benchmark::State& state) {
    bench::HandlerBench bench(size_t{1} << 20, 0, 1000);
    Target target;
    const std::string line(1000, 'w');
    bench.run_calls(
        state, [&] { bench.push_text(line.c_str()); },
        [&] {
            char* bytes = nullptr;
            int32_t n = 0;
            if (int e = string_to_bytes(bench.ctx(), 0, false, &bytes, &n)) return e;
            pack_text(bytes, n, target.list.data());
            benchmark::DoNotOptimize(target.list.data());
            return 0;
        });
}
BENCHMARK(BM_TextBytesAndCopy)->Unit(benchmark::kMicrosecond);

const char* const kLegendLines = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten";
const char* const kTenStyles = "r,g,b,k,m,c,y,r:,g-,b--";

void BM_Legend(benchmark::State& state) {
    bench::HandlerBench bench(size_t{1} << 20);
    Target target;
    bench.run_calls(
        state,
        [&] {
            bench.push_text(kLegendLines);
            bench.push_text(kTenStyles);
        },
        [&] {
            target.length = 0;
            return build_legend(bench.ctx(), 2, &target.subplot, target.list.data(), kListDoubles,
                                &target.length, &target.style);
        });
}
BENCHMARK(BM_Legend)->Unit(benchmark::kMicrosecond);

// The peer: the style string alone.
void BM_LegendStyleString(benchmark::State& state) {
    bench::HandlerBench bench(size_t{1} << 20);
    Target target;
    bench.run_calls(
        state, [&] { bench.push_text(kTenStyles); },
        [&] {
            const PlotStyle* styles = nullptr;
            int32_t count = 0;
            return parse_style_arg(bench.ctx(), 0, &target.style, &styles, &count);
        });
}
BENCHMARK(BM_LegendStyleString)->Unit(benchmark::kMicrosecond);

}  // namespace

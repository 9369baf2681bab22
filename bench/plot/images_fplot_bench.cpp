// The image builder and fplot against their peers:
// - build_image of a 1000 x 1000 double image, against a plain loop converting the same 10^6
//   doubles to bytes (the figure: the ratio of the two times, 1.5 at most);
// - a draw handler's fplot of about 1,000 samples, against a draw handler whose VRK loop calls
//   feval('sin', x) once for each of fplot's calls (re-entry per sample against a call by name
//   per sample; 2 at most).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/handler_bench.h"
#include "mv/mv.h"
#include "mv/support/mv_test_host.h"
#include "plot/plot_internal.h"
#include "plot/support/plot_lists.h"
#include "plot_target.h"

namespace {

using namespace mervato;

constexpr int32_t kSide = 1000;
constexpr int64_t kSamples = int64_t{kSide} * kSide;
constexpr int32_t kImageDoubles = 5 + 11 + static_cast<int32_t>(kSamples / 8) + 64;

// Values between 0 and 1 in a scattered order (64-bit products: the ramp of the other plot
// benchmarks overflows at this size).
std::vector<double> grey_values() {
    std::vector<double> v(static_cast<size_t>(kSamples));
    for (int64_t k = 0; k < kSamples; ++k)
        v[static_cast<size_t>(k)] = static_cast<double>((k * 7919) % 1013) / 1012;
    return v;
}

void BM_BuildImage(benchmark::State& state) {
    bench::HandlerBench bench(size_t{1} << 20, size_t{16} << 20, kSamples);
    bench::PlotTarget target(kImageDoubles);
    const std::vector<double> v = grey_values();
    bench.run_calls(
        state, [&] { bench.push(v, kSide); },
        [&] { return target.run(build_image, bench.ctx(), 1, 0); });
}
BENCHMARK(BM_BuildImage)->Unit(benchmark::kMicrosecond);

// The peer: the same doubles, pushed in the same way, converted to bytes by v x 255.9
// truncated.
void BM_PlainImageLoop(benchmark::State& state) {
    bench::HandlerBench bench(size_t{1} << 20, size_t{16} << 20, kSamples);
    std::vector<uint8_t> out(static_cast<size_t>(kSamples));
    const std::vector<double> v = grey_values();
    bench.run_calls(
        state, [&] { bench.push(v, kSide); },
        [&] {
            int32_t rows = 0, cols = 0;
            double* re = nullptr;
            if (get_matrix(bench.ctx(), 0, &rows, &cols, &re, nullptr) != 0) return 1;
            for (int64_t k = 0; k < kSamples; ++k)
                out[static_cast<size_t>(k)] =
                    static_cast<uint8_t>(static_cast<int32_t>(re[k] * 255.9));
            benchmark::DoNotOptimize(out.data());
            return 0;
        });
}
BENCHMARK(BM_PlainImageLoop)->Unit(benchmark::kMicrosecond);

// sin over [0, 1000]: the step stays at its least, 1, so fplot takes about 1,000 samples.
constexpr const char* kFplotApplication = "figure \"F\"\ndraw fplot('sin', [0 1000])\n";

void BM_RedrawFplot(benchmark::State& state) {
    testing::MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    const int32_t instance = bench::time_redraws(state, host, kFplotApplication);
    if (instance < 0) return;
    const std::vector<double> l = testing::instance_list(host.ctx(), instance);
    if (l.size() < 18 || l[5] != 1) {
        state.SkipWithError("the redraw did not draw the curve");
        return;
    }
    state.counters["samples"] = l[17];
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(l[17]));
}
BENCHMARK(BM_RedrawFplot)->Unit(benchmark::kMicrosecond);

// The peer: 1,010 calls by name (fplot's samples and the few it rejects near the start).
void BM_RedrawFevalLoop(benchmark::State& state) {
    testing::MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    const int32_t instance =
        bench::time_redraws(state, host,
                            "figure \"F\"\ndraw loop()\nfunctions {@\nfunction loop()\n"
                            "  for k = 1:1010\n    y = feval('sin', k * 0.99);\n  end\n@}\n");
    if (instance < 0) return;
    state.SetItemsProcessed(state.iterations() * 1010);
}
BENCHMARK(BM_RedrawFevalLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

// The root-locus trace of a degree-8 loop with close pole pairs beside the same root
// computations alone, recorded in a first run: the ratio of the times is the cost of matching,
// refining and appending. The trace's source is compiled here with a recording root finder,
// which takes the place of the library's trace in this program. Then plotroots of a degree-20
// polynomial beside the companion-matrix root finder on it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "control/control.h"
#include "engine/engine.h"
#include "linalg/linalg.h"
#include "plot/plot_internal.h"

namespace mervato {

namespace {
bool recording = false;
std::vector<std::vector<double>> recorded;  // the polynomials of the recorded run
}  // namespace

uint8_t counted_poly_roots_laguerre(double* p, int n, double* re, double* im) {
    if (recording) recorded.emplace_back(p, p + n + 1);
    return poly_roots_laguerre(p, n, re, im);
}

}  // namespace mervato

#define poly_roots_laguerre counted_poly_roots_laguerre
#include "control/root_locus.cpp"
#undef poly_roots_laguerre

namespace mervato {
namespace {

using Vec = std::vector<double>;

// The real polynomial of the pairs re +- j im.
Vec pairs_polynomial(std::initializer_list<std::pair<double, double>> pairs) {
    Vec re, im;
    for (const auto& [r, i] : pairs) {
        re.insert(re.end(), {r, r});
        im.insert(im.end(), {i, -i});
    }
    const int n = int(re.size());
    Vec c(n + 1), c_im(n + 1);
    poly_from_complex_roots(re.data(), im.data(), n, c.data(), c_im.data());
    return c;
}

// Two close pairs near -0.5 + 1j and two near -1.5 + 2j; zeros at -2 +- 1j.
const Vec kDen = pairs_polynomial({{-0.5, 1}, {-0.52, 1.03}, {-1.5, 2}, {-1.55, 2.02}});
const Vec kNum = pairs_polynomial({{-2, 1}});
constexpr int kDegree = 8;
constexpr int kRoom = 1 << 16;
constexpr int kBudget = 500 * kDegree;

int trace(double* out) {
    return trace_root_locus(kDen.data(), kDegree, kNum.data(), 2, 0.02, -4, 1, -3, 3, out, kRoom,
                            kBudget);
}

int record_root_computations() {
    Vec out(kRoom);
    recorded.clear();
    recording = true;
    trace(out.data());
    recording = false;
    return static_cast<int>(recorded.size());
}

void report_computations(benchmark::State& state, int count) {
    state.counters["root_computations"] = count;
    state.counters["ns_per_computation"] =
        benchmark::Counter(double(count) * double(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RootLocusTrace(benchmark::State& state) {
    const int count = record_root_computations();
    Vec out(kRoom);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trace(out.data()));
        benchmark::ClobberMemory();
    }
    report_computations(state, count);
}
BENCHMARK(BM_RootLocusTrace);

// The recorded polynomials, each copied and solved by the root finder.
void BM_RootLocusRootsPeer(benchmark::State& state) {
    const int count = record_root_computations();
    Vec poly(kDegree + 1), re(kDegree), im(kDegree);
    for (auto _ : state) {
        for (const Vec& p : recorded) {
            std::copy(p.begin(), p.end(), poly.begin());
            poly_roots_laguerre(poly.data(), int(p.size()) - 1, re.data(), im.data());
        }
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    report_computations(state, count);
}
BENCHMARK(BM_RootLocusRootsPeer);

// 1 + s + ... + s^20: the 21st roots of unity but 1.
constexpr int kPlotDegree = 20;

struct PlotrootsRun {
    std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(EngineContext) + (1 << 20));
    EngineContext* ctx = nullptr;
    Subplot subplot{};
    Vec list = Vec(4096);

    PlotrootsRun() {
        create_engine_context(block.data(), block.size(), &ctx);
        reset_engine(ctx);
        scale_init_2d(&subplot, true);
        scale_set_frame(&subplot, 0, 500, 0, 500);
    }
    int draw() {
        double* p = nullptr;
        push_matrix(ctx, 1, kPlotDegree + 1, &p, nullptr);
        for (int i = 0; i <= kPlotDegree; ++i)
            p[i] = 1;
        int32_t length = 0;
        return build_plotroots(ctx, 1, &subplot, list.data(), int32_t(list.size()), &length);
    }
};

void BM_Plotroots(benchmark::State& state) {
    PlotrootsRun run;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.draw());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Plotroots);

void BM_PlotrootsPeer(benchmark::State& state) {
    Vec p(kPlotDegree + 1), re(kPlotDegree), im(kPlotDegree),
        work(kPlotDegree * kPlotDegree + kPlotDegree);
    for (auto _ : state) {
        std::fill(p.begin(), p.end(), 1.0);
        benchmark::DoNotOptimize(
            poly_roots_real(p.data(), kPlotDegree, re.data(), im.data(), work.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlotrootsPeer);

}  // namespace
}  // namespace mervato

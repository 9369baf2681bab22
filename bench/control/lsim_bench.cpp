// The linear simulation beside its core done by hand, on the same data in the same program:
//   lsim of a 10th-order transfer function, 10^4 uniform samples (used directly), drawn
//   against tf_c2d_foh at the same step followed by the plain recurrence over the samples.
// The ratio lsim / peer is the figure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "control/control.h"
#include "control/response_curves.h"
#include "engine/engine.h"

namespace mervato {
namespace {

using Vec = std::vector<double>;
constexpr int kSamples = 10000;
constexpr double kStep = 0.002;

// prod (s + 0.5 k), k = 1 .. 10, and a numerator of degree 9.
Vec stable_denominator() {
    Vec c = {1};
    for (int k = 1; k <= 10; ++k) {
        c.push_back(0);
        for (size_t i = c.size() - 1; i > 0; --i)
            c[i] += 0.5 * k * c[i - 1];
    }
    return c;
}
const Vec kDen = stable_denominator();
const Vec kNum = {1, -2, 3, 0.5, 1, -1, 2, 0.3, 1, 4};

struct Signal {
    Vec t, u;
    Signal() : t(kSamples), u(kSamples) {
        for (int k = 0; k < kSamples; ++k) {
            t[size_t(k)] = kStep * k;
            u[size_t(k)] = std::sin(0.5 * t[size_t(k)]) + 0.1 * t[size_t(k)];
        }
    }
};

void BM_LsimUniformSamples(benchmark::State& state) {
    static std::vector<uint8_t> block(sizeof(EngineContext) + (1 << 20));
    EngineContext* ctx = nullptr;
    create_engine_context(block.data(), block.size(), &ctx);
    reset_engine(ctx);
    const Signal s;
    Vec num = kNum, den = kDen, list(3 * kSamples + 2000);
    LtiSystemRef system{};
    system.kind = kLtiTransferFunction;
    system.tf = {num.data(), den.data(), 9, 10};
    Subplot subplot{};
    scale_init_2d(&subplot, true);
    scale_set_frame(&subplot, 0, 500, 0, 500);
    PlotStyle style;
    init_plot_style(&style);
    for (auto _ : state) {
        int32_t length = 0;
        const int e = compute_lsim_curve(ctx, 0, list.data(), int32_t(list.size()), &length,
                                         &system, 0, kSamples, 0, s.t.data(), s.u.data(), nullptr,
                                         -1, &style, -1, 1, &subplot);
        if (e != 0) state.SkipWithError("lsim failed");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_LsimUniformSamples);

void BM_TriangleHoldRecurrencePeer(benchmark::State& state) {
    const Signal s;
    const int n = 10;
    Vec numd(n + 1), dend(n + 1), work(size_t(tf_c2d_foh_work(n))), y(kSamples);
    for (auto _ : state) {
        tf_c2d_foh(kNum.data(), 9, kDen.data(), n, kStep, numd.data(), dend.data(), work.data());
        for (int k = 0; k < kSamples; ++k) {
            double acc = 0;
            for (int j = 0; j <= n && j <= k; ++j)
                acc += numd[size_t(j)] * s.u[size_t(k - j)];
            for (int j = 1; j <= n && j <= k; ++j)
                acc -= dend[size_t(j)] * y[size_t(k - j)];
            y[size_t(k)] = acc / dend[0];
        }
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_TriangleHoldRecurrencePeer);

}  // namespace
}  // namespace mervato

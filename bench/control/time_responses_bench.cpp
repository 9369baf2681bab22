// The time response routines beside a plain loop doing the core of the same job on the same
// data, in the same program: the ratio routine/peer is the figure.
//   dstep, 10th-order transfer function, 10^4 samples returned   the plain recurrence
//   dstep, 10 states, 10^4 samples returned                      x = Ad x + Bd, y = C x + D
//   step, 10th-order transfer function, 201 points returned      tf_c2d_zoh, then that recurrence
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "control/control.h"
#include "control/response_curves.h"
#include "engine/engine.h"

namespace mervato {
namespace {

using Vec = std::vector<double>;
constexpr int kOrder = 10;
constexpr int kSamples = 10000;

// prod (x - r_k) with r_k = first + step k, k < n.
Vec poly_from_roots(int n, double first, double step) {
    Vec c = {1};
    for (int k = 0; k < n; ++k) {
        const double r = first + step * k;
        c.push_back(0);
        for (size_t i = c.size() - 1; i > 0; --i)
            c[i] -= r * c[i - 1];
    }
    return c;
}

// Discrete poles 0.3 .. 0.84; continuous poles -0.5 .. -5.
const Vec kDiscreteDen = poly_from_roots(kOrder, 0.3, 0.06);
const Vec kContinuousDen = poly_from_roots(kOrder, -0.5, -0.5);
const Vec kNum = {1, -2, 3, 0.5, 1, -1, 2, 0.3, 1, 4};

// A stable 10-state model: a contraction of norm about 0.9 for Ad.
struct StateSpace {
    Vec a, b, c, d{0.25};
    StateSpace() {
        std::mt19937_64 rng(69);
        std::uniform_real_distribution<double> u(-1, 1);
        a.resize(kOrder * kOrder);
        for (double& x : a)
            x = 0.25 * u(rng) / kOrder;
        for (int i = 0; i < kOrder; ++i)
            a[i * kOrder + i] += 0.6;
        b.resize(kOrder);
        c.resize(kOrder);
        for (int i = 0; i < kOrder; ++i) {
            b[i] = u(rng);
            c[i] = u(rng);
        }
    }
};
const StateSpace kSs;

// A routine returning its values (no subplot) with a "Range" option: the list is its scratch,
// the option structure stays beneath the results it pushes.
struct TimeResponseCall {
    explicit TimeResponseCall(double t1) {
        create_engine_context(block.data(), block.size(), &ctx);
        reset_engine(ctx);
        push_string(ctx, 5, "Range");
        double* re = nullptr;
        push_matrix(ctx, 1, 2, &re, nullptr);
        re[0] = 0;
        re[1] = t1;
        build_option_struct(ctx, 2, kResponsePlotOptions);
        top = ctx->descriptor_top;
        used = ctx->data_used;
        init_plot_style(&style);
    }
    int run(ResponseCurveCallback routine, LtiSystemRef* system, uint8_t discrete) {
        int32_t length = 0;
        const int e = routine(ctx, 1, list.data(), int32_t(list.size()), &length, system, discrete,
                              1.0, 0, nullptr, 0, &style, -1, 1, nullptr);
        ctx->descriptor_top = top;
        ctx->data_used = used;
        return e;
    }
    std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(EngineContext) + (1 << 20));
    EngineContext* ctx = nullptr;
    int32_t top = 0, used = 0;
    Vec list = Vec(1 << 16);
    PlotStyle style;
};

LtiSystemRef transfer_function(Vec& num, Vec& den) {
    LtiSystemRef r{};
    r.kind = kLtiTransferFunction;
    r.tf = {num.data(), den.data(), int32_t(num.size()) - 1, int32_t(den.size()) - 1};
    return r;
}

// The step response of b/a (a monic of degree n, b of degree n - 1) as the recurrence reads.
void plain_step_recurrence(const Vec& b, const Vec& a, int samples, double* y) {
    const int n = int(a.size()) - 1, nb = int(b.size()) - 1, delay = n - nb;
    double s = 0;
    for (int k = 0; k < samples; ++k) {
        if (k - delay >= 0 && k - delay <= nb) s += b[k - delay];
        double acc = s;
        for (int j = 1; j <= n && j <= k; ++j)
            acc -= a[j] * y[k - j];
        y[k] = acc;
    }
}

// Argument 1: dstep over 10^4 samples; 0: step over [0, 10], 201 points.
void BM_StepTransferFunction(benchmark::State& state) {
    const bool discrete = state.range(0) != 0;
    TimeResponseCall call(discrete ? kSamples - 1 : 10);
    Vec num = kNum, den = discrete ? kDiscreteDen : kContinuousDen;
    LtiSystemRef tf = transfer_function(num, den);
    for (auto _ : state)
        benchmark::DoNotOptimize(call.run(compute_step_curve, &tf, discrete ? 1 : 0));
}
BENCHMARK(BM_StepTransferFunction)->Arg(1)->Arg(0);

void BM_DstepTransferFunctionPeer(benchmark::State& state) {
    Vec y(kSamples);
    for (auto _ : state) {
        plain_step_recurrence(kNum, kDiscreteDen, kSamples, y.data());
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_DstepTransferFunctionPeer);

void BM_DstepStateSpace(benchmark::State& state) {
    TimeResponseCall call(kSamples - 1);
    StateSpace m = kSs;
    LtiSystemRef ss{};
    ss.kind = kLtiStateSpace;
    ss.ss = {m.a.data(), m.b.data(), m.c.data(), m.d.data(), kOrder, 1, 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(call.run(compute_step_curve, &ss, 1));
}
BENCHMARK(BM_DstepStateSpace);

// The order read from the model, as a routine reads it.
void BM_DstepStateSpacePeer(benchmark::State& state) {
    const int n = int(kSs.b.size());
    Vec y(kSamples), x(n), x2(n);
    for (auto _ : state) {
        std::fill(x.begin(), x.end(), 0.0);
        for (int k = 0; k < kSamples; ++k) {
            double v = kSs.d[0];
            for (int j = 0; j < n; ++j)
                v += kSs.c[j] * x[j];
            y[k] = v;
            for (int i = 0; i < n; ++i) {
                double acc = kSs.b[i];
                for (int j = 0; j < n; ++j)
                    acc += kSs.a[i * n + j] * x[j];
                x2[i] = acc;
            }
            x.swap(x2);
        }
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_DstepStateSpacePeer);

void BM_StepContinuousPeer(benchmark::State& state) {
    Vec numd(kOrder), dend(kOrder + 1), work(tf_c2d_zoh_work(kOrder)), y(201);
    for (auto _ : state) {
        tf_c2d_zoh(kNum.data(), kOrder - 1, kContinuousDen.data(), kOrder, 10.0 / 200, numd.data(),
                   dend.data(), work.data());
        plain_step_recurrence(numd, dend, 201, y.data());
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_StepContinuousPeer);

}  // namespace
}  // namespace mervato

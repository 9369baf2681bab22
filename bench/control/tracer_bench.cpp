// The adaptive Nyquist and Nichols tracers on a lightly damped 10th-order loop, per evaluation of
// the model, beside eval_rational_tf_at alone on the mapped model as many times: the ratio of the
// per-evaluation times is the figure. The tracers' source is compiled here with counting
// evaluations, which take the place of the library's tracers in this program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "control/control.h"

namespace mervato {

namespace {
long evaluations = 0;
}  // namespace

void counted_eval_rational_tf_at(const double* num, int m, const double* den, int n, double x,
                                 double y, double* re, double* im) {
    ++evaluations;
    eval_rational_tf_at(num, m, den, n, x, y, re, im);
}
void counted_eval_tf_on_imaginary_axis(const double* num, int m, const double* den, int n, double w,
                                       double* re, double* im) {
    ++evaluations;
    eval_tf_on_imaginary_axis(num, m, den, n, w, re, im);
}

}  // namespace mervato

#define eval_rational_tf_at counted_eval_rational_tf_at
#define eval_tf_on_imaginary_axis counted_eval_tf_on_imaginary_axis
#include "control/tracers.cpp"
#undef eval_rational_tf_at
#undef eval_tf_on_imaginary_axis

namespace mervato {
namespace {

using Vec = std::vector<double>;

// Five resonances with damping 0.05 at 1 .. 5 rad/s, static gain 1.
Vec lightly_damped() {
    Vec c = {1};
    for (int k = 1; k <= 5; ++k) {
        const double w = k, q[3] = {1, 2 * 0.05 * w, w * w};
        Vec next(c.size() + 2, 0.0);
        for (size_t i = 0; i < c.size(); ++i)
            for (int j = 0; j < 3; ++j)
                next[i + j] += c[i] * q[j];
        c = next;
    }
    return c;
}
const Vec kDen = lightly_damped();
const Vec kNum = {kDen.back()};
constexpr int kDegree = 10;
constexpr int kRoom = 1 << 15;

int trace_loop(bool nichols, double* out) {
    if (nichols)
        return trace_nichols_continuous(kDen.data(), kDegree, kNum.data(), 0, 0.05, 0.05, 0, 1,
                                        -1e18, 1e18, -1e18, 1e18, 0, 0, 0, 0, out, kRoom,
                                        100 * kDegree);
    return trace_nyquist_continuous(kDen.data(), kDegree, kNum.data(), 0, 0.05, 1, -50, 50, -50, 50,
                                    0, 0, 0, 0, out, kRoom, 400 * kDegree);
}

int count_evaluations(bool nichols) {
    Vec out(kRoom);
    evaluations = 0;
    trace_loop(nichols, out.data());
    return static_cast<int>(evaluations);
}

void BM_TraceContinuous(benchmark::State& state) {
    const bool nichols = state.range(0) != 0;
    const int count = count_evaluations(nichols);
    Vec out(kRoom);
    for (auto _ : state) {
        trace_loop(nichols, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["evaluations"] = count;
    state.counters["ns_per_evaluation"] =
        benchmark::Counter(double(count) * double(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TraceContinuous)->Arg(0)->Arg(1);

// The mapped model evaluated on the unit circle as often as the tracer evaluates, at points
// computed beforehand.
void BM_TraceEvaluationsPeer(benchmark::State& state) {
    const bool nichols = state.range(0) != 0;
    const int count = count_evaluations(nichols);
    Vec num2(kDegree + 1), den2(kDegree + 1), work(kDegree + 1), x(count), y(count);
    bilinear_substitute(kNum.data(), 0, kDen.data(), kDegree, 1, -1, 1, 1, 1, num2.data(),
                        den2.data(), work.data());
    for (int k = 0; k < count; ++k) {
        x[k] = std::cos(3.14 * k / count);
        y[k] = std::sin(3.14 * k / count);
    }
    double sink = 0;
    for (auto _ : state) {
        for (int k = 0; k < count; ++k) {
            double re = 0, im = 0;
            eval_rational_tf_at(num2.data(), kDegree, den2.data(), kDegree, x[k], y[k], &re, &im);
            sink += re + im;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["evaluations"] = count;
    state.counters["ns_per_evaluation"] =
        benchmark::Counter(double(count) * double(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TraceEvaluationsPeer)->Arg(0)->Arg(1);

}  // namespace
}  // namespace mervato

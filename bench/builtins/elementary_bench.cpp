// sin, exp, log and sqrt over 10^6 doubles in place, beside their peers in the same run: a plain
// loop of the C library function over a copy of the same real array, and a loop of the
// std::complex function over the same complex array. Each iteration first copies the input back
// (the handlers overwrite their argument), the peers copy theirs too. log of positive doubles
// whose last element is negative adds its imaginary plane at the end; it is set against the
// all-positive log.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/bench_engine.h"
#include "builtins/builtins.h"

namespace mervato {
namespace {

constexpr int32_t kElements = 1000000;

// An engine whose DataStack was grown by 64 MiB: room for a complex argument of 10^6 elements.
struct Engine : bench::GrownEngine {
    Engine() : GrownEngine(16u << 20, 64u << 20) {}
};

enum class Input { real, complex, late_negative };

// Real parts spread over [low, high); the imaginary plane all 0.5 for the complex input.
struct Data {
    std::vector<double> re, im;
    Data(Input input, double low, double high) : re(kElements) {
        for (int32_t k = 0; k < kElements; ++k)
            re[k] = low + (high - low) * (k % 1000) / 1000.0;
        if (input == Input::complex) im.assign(kElements, 0.5);
        if (input == Input::late_negative) re[kElements - 1] = -1;
    }
};

using Handler = int (*)(EngineContext*);

int run_sin(EngineContext* c) {
    return sin(c, 's', 0);
}
int run_exp(EngineContext* c) {
    return exp(c, 'e');
}
int run_log(EngineContext* c) {
    return exp(c, 'l');
}
int run_sqrt(EngineContext* c) {
    return exp(c, 's');
}

// The handler on the argument, its planes copied in before each call.
void handler(benchmark::State& state, Handler h, Input input, double low, double high) {
    Engine engine;
    EngineContext* ctx = engine.ctx;
    const Data data(input, low, high);
    double *re = nullptr, *im = nullptr;
    push_matrix(ctx, 1000, 1000, &re, input == Input::complex ? &im : nullptr);
    for (auto _ : state) {
        std::memcpy(re, data.re.data(), 8 * static_cast<size_t>(kElements));
        if (im) std::memcpy(im, data.im.data(), 8 * static_cast<size_t>(kElements));
        if (h(ctx) != 0) state.SkipWithError("handler");
        benchmark::DoNotOptimize(re[kElements - 1]);
        if (input == Input::late_negative) discard_imag(ctx);  // real again for the next pass
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The C library function over a copy of the same array.
void plain_loop(benchmark::State& state, double (*f)(double), double low, double high) {
    const Data data(Input::real, low, high);
    std::vector<double> copy(kElements);
    for (auto _ : state) {
        std::memcpy(copy.data(), data.re.data(), 8 * static_cast<size_t>(kElements));
        for (int32_t k = 0; k < kElements; ++k)
            copy[k] = f(copy[k]);
        benchmark::DoNotOptimize(copy[kElements - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The std::complex function over a copy of the same complex array.
void complex_loop(benchmark::State& state, std::complex<double> (*f)(const std::complex<double>&),
                  double low, double high) {
    const Data data(Input::complex, low, high);
    std::vector<double> re(kElements), im(kElements);
    for (auto _ : state) {
        std::memcpy(re.data(), data.re.data(), 8 * static_cast<size_t>(kElements));
        std::memcpy(im.data(), data.im.data(), 8 * static_cast<size_t>(kElements));
        for (int32_t k = 0; k < kElements; ++k) {
            const std::complex<double> z = f({re[k], im[k]});
            re[k] = z.real();
            im[k] = z.imag();
        }
        benchmark::DoNotOptimize(im[kElements - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

double c_sin(double x) {
    return std::sin(x);
}
double c_exp(double x) {
    return std::exp(x);
}
double c_log(double x) {
    return std::log(x);
}
double c_sqrt(double x) {
    return std::sqrt(x);
}
std::complex<double> z_sin(const std::complex<double>& z) {
    return std::sin(z);
}
std::complex<double> z_exp(const std::complex<double>& z) {
    return std::exp(z);
}
std::complex<double> z_log(const std::complex<double>& z) {
    return std::log(z);
}
std::complex<double> z_sqrt(const std::complex<double>& z) {
    return std::sqrt(z);
}

BENCHMARK_CAPTURE(handler, sin_real, run_sin, Input::real, 0, 10);
BENCHMARK_CAPTURE(plain_loop, sin_real_libm, c_sin, 0, 10);
BENCHMARK_CAPTURE(handler, exp_real, run_exp, Input::real, -5, 5);
BENCHMARK_CAPTURE(plain_loop, exp_real_libm, c_exp, -5, 5);
BENCHMARK_CAPTURE(handler, log_real, run_log, Input::real, 0.5, 100);
BENCHMARK_CAPTURE(plain_loop, log_real_libm, c_log, 0.5, 100);
BENCHMARK_CAPTURE(handler, log_late_plane, run_log, Input::late_negative, 0.5, 100);
BENCHMARK_CAPTURE(handler, sqrt_real, run_sqrt, Input::real, 0, 100);
BENCHMARK_CAPTURE(plain_loop, sqrt_real_libm, c_sqrt, 0, 100);
BENCHMARK_CAPTURE(handler, sin_complex, run_sin, Input::complex, 0, 10);
BENCHMARK_CAPTURE(complex_loop, sin_complex_std, z_sin, 0, 10);
BENCHMARK_CAPTURE(handler, exp_complex, run_exp, Input::complex, -5, 5);
BENCHMARK_CAPTURE(complex_loop, exp_complex_std, z_exp, -5, 5);
BENCHMARK_CAPTURE(handler, log_complex, run_log, Input::complex, 0.5, 100);
BENCHMARK_CAPTURE(complex_loop, log_complex_std, z_log, 0.5, 100);
BENCHMARK_CAPTURE(handler, sqrt_complex, run_sqrt, Input::complex, 0, 100);
BENCHMARK_CAPTURE(complex_loop, sqrt_complex_std, z_sqrt, 0, 100);

}  // namespace
}  // namespace mervato

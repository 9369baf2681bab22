// The built-ins that call user functions, each beside VRK text that calls the same one-line
// function the same number of times in a loop: fminbnd of cos on [3, 4] (12 calls), fzero of
// cos on [1, 2] (7), quad of sin on [0, pi] (65), fminsearch of Rosenbrock's function (267),
// arrayfun over 10^5 elements against a loop storing into a preallocated array, and fevalx of
// a 1000 x 1 and a 1 x 1000 argument against two repmat calls of the same arrays. The counter
// "per_call" is the time of one evaluation of the user function.
// ode45 of y' = -y with a fixed step (10^3, 10^4 and 10^5 steps of six derivative calls) beside
// a loop making six calls a step, the solver code's steps (an event time beyond the span) and a
// plain C++ Dormand-Prince step; the counter "per_step" is the time of one step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/support/vrk_bench.h"
#include "numerics/numerics.h"
#include "numerics/rk_tableaux.h"

namespace mervato {
namespace {

constexpr size_t kBytes = size_t{256} << 20;

ExtensionEntry row(const char* name, BuiltinHandler h, uint8_t max_in, uint8_t max_out,
                   intptr_t user = 0) {
    return extension_row(name, as_handler(h), 0, max_in, 0, max_out,
                         reinterpret_cast<void*>(user));
}

const ExtensionEntry kRows[] = {
    extension_row("!VRK"),
    row("arrayfun", arrayfun_builtin, 255, 255),
    row("fevalx", fevalx_builtin, 6, 5),
    row("fzero", fzero_builtin, 'A', 1),
    row("fminbnd", fminbnd_builtin, 'A', 3),
    row("fminsearch", simplex_builtin, 'A', 3, 'm'),
    row("quad", quad_builtin, 255, 1),
    row("odeset", odeset_builtin, 'A', 1),
    row("ode45", ode_builtin, 'A', 5, reinterpret_cast<intptr_t>(kDormandPrinceTableau)),
    ExtensionEntry{},
};

// Runs text after setup; the counter (per_call unless named) is the time of one of the calls,
// or steps, that one run of the text makes.
void time_text(benchmark::State& state, const char* setup, const char* text, double calls,
               const char* counter = "per_call") {
    // The built-ins' rows and the user functions f (cos), g (sin), r (Rosenbrock's function) and d
    // (y' = -y).
    bench::VrkEngine engine(
        sizeof(EngineContext) + kBytes, {kRows},
        {{"f", "function y = f(x)\ny = cos(x);\n"},
         {"g", "function y = g(x)\ny = sin(x);\n"},
         {"r", "function y = r(x)\ny = 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2;\n"},
         {"d", "function dy = d(t, y)\ndy = -y;\n"}});
    if (engine.ctx() == nullptr) std::abort();
    if (setup[0] != '\0') engine.run(setup);
    for (auto _ : state)
        engine.run(text);
    state.counters[counter] =
        benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

void BM_Fminbnd(benchmark::State& s) {
    time_text(s, "", "x = fminbnd(@f, [3 4]);", 12);
}
void BM_FminbndLoop(benchmark::State& s) {
    time_text(s, "", "for k = 1:12\ny = f(3 + k / 12);\nend", 12);
}
void BM_Fzero(benchmark::State& s) {
    time_text(s, "", "x = fzero(@f, [1 2]);", 7);
}
void BM_FzeroLoop(benchmark::State& s) {
    time_text(s, "", "for k = 1:7\ny = f(1 + k / 7);\nend", 7);
}
void BM_Quad(benchmark::State& s) {
    time_text(s, "", "x = quad(@g, 0, pi);", 65);
}
void BM_QuadLoop(benchmark::State& s) {
    time_text(s, "", "for k = 1:65\ny = g(k / 20);\nend", 65);
}
void BM_Fminsearch(benchmark::State& s) {
    time_text(s, "", "x = fminsearch(@r, [-1.2 1]);", 267);
}
void BM_FminsearchLoop(benchmark::State& s) {
    time_text(s, "", "for k = 1:267\ny = r([k / 267, 1]);\nend", 267);
}
void BM_Arrayfun(benchmark::State& s) {
    time_text(s, "a = 1:100000;", "b = arrayfun(@f, a);", 1e5);
}
void BM_ArrayfunLoop(benchmark::State& s) {
    time_text(s, "a = 1:100000;",
              "b = zeros(1, 100000);\nfor k = 1:100000\nb(k) = f(a(k));\nend", 1e5);
}
void BM_Fevalx(benchmark::State& s) {
    time_text(s, "u = (1:1000)'; v = 1:1000;", "w = fevalx(@(a, b) a, u, v);", 1);
}
void BM_FevalxRepmat(benchmark::State& s) {
    time_text(s, "u = (1:1000)'; v = 1:1000;",
              "w = repmat(u, 1, 1000); z = repmat(v, 1000, 1);", 1);
}

// Fixed steps of 1 / steps over [0, 1], one output row each.
void time_ode(benchmark::State& state, const char* extra) {
    const auto steps = static_cast<double>(state.range(0));
    char text[200];
    std::snprintf(text, sizeof text,
                  "t = ode45(@d, [0 1], 1, odeset('InitialStep', %.17g, 'MinStep', %.17g, "
                  "'MaxStep', %.17g, 'Refine', 1%s));",
                  1 / steps, 1 / steps, 1 / steps, extra);
    time_text(state, "", text, steps, "per_step");
}
void BM_Ode45(benchmark::State& s) {
    time_ode(s, "");
}
void BM_Ode45Loop(benchmark::State& s) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "y = 1;\nfor k = 1:%d\nfor j = 1:6\nz = d(k, y);\nend\nend",
                  static_cast<int>(s.range(0)));
    time_text(s, "", text, static_cast<double>(s.range(0)), "per_step");
}
void BM_Ode45SolverCode(benchmark::State& s) {
    time_ode(s, ", 'EventTime', [10 10]");
}
// The same steps in plain C++: seven stages with first same as last, the solution update and
// the error estimate.
void BM_DormandPrinceCpp(benchmark::State& state) {
    const TableauParts tab = tableau_parts(kDormandPrinceTableau);
    const int steps = static_cast<int>(state.range(0));
    const double h = 1.0 / steps;
    for (auto _ : state) {
        double y = 1, k[7] = {-1}, err = 0;
        for (int n = 0; n < steps; ++n) {
            for (int j = 1; j <= 6; ++j) {
                double sum = 0;
                for (int i = 0; i < j; ++i)
                    sum += (j <= 5 ? tab.A[i * 5 + j - 1] : tab.b[i]) * k[i];
                k[j] = -(y + h * sum);
            }
            double e = 0;
            for (int i = 0; i < 7; ++i)
                e += tab.e[i] * k[i];
            err += std::fabs(e) * h;
            double sum = 0;
            for (int i = 0; i < 6; ++i)
                sum += tab.b[i] * k[i];
            y += h * sum;
            k[0] = k[6];
        }
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(err);
    }
    state.counters["per_step"] = benchmark::Counter(
        steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Ode45)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ode45Loop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ode45SolverCode)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DormandPrinceCpp)->Arg(10000);
BENCHMARK(BM_Fminbnd);
BENCHMARK(BM_FminbndLoop);
BENCHMARK(BM_Fzero);
BENCHMARK(BM_FzeroLoop);
BENCHMARK(BM_Quad);
BENCHMARK(BM_QuadLoop);
BENCHMARK(BM_Fminsearch);
BENCHMARK(BM_FminsearchLoop);
BENCHMARK(BM_Arrayfun);
BENCHMARK(BM_ArrayfunLoop);
BENCHMARK(BM_Fevalx);
BENCHMARK(BM_FevalxRepmat);

}  // namespace
}  // namespace mervato

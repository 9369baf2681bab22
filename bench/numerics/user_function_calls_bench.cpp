// The built-ins that call user functions, each beside VRK text that calls the same one-line
// function the same number of times in a loop: fminbnd of cos on [3, 4] (12 calls), fzero of
// cos on [1, 2] (7), quad of sin on [0, pi] (65), fminsearch of Rosenbrock's function (267),
// arrayfun over 10^5 elements against a loop storing into a preallocated array, and fevalx of
// a 1000 x 1 and a 1 x 1000 argument against two repmat calls of the same arrays. The counter
// "per_call" is the time of one evaluation of the user function.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/support/vrk_bench.h"
#include "numerics/numerics.h"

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
    ExtensionEntry{},
};

void time_text(benchmark::State& state, const char* setup, const char* text, double calls) {
    // The built-ins' rows and the user functions f (cos), g (sin) and r (Rosenbrock's function).
    bench::VrkEngine engine(
        sizeof(EngineContext) + kBytes, {kRows},
        {{"f", "function y = f(x)\ny = cos(x);\n"},
         {"g", "function y = g(x)\ny = sin(x);\n"},
         {"r", "function y = r(x)\ny = 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2;\n"}});
    if (engine.ctx() == nullptr) std::abort();
    if (setup[0] != '\0') engine.run(setup);
    for (auto _ : state)
        engine.run(text);
    state.counters["per_call"] =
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

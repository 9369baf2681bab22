// The element-wise operators on the paths that loops and recursions lean on: plus and lt on two
// double scalars (plus through its in-place fast path), on a 10^6-element array with a scalar
// (stride 0), and on two 10^6-element double, complex and int32 arrays. Each operation is one
// pass over the elements with no allocation outside the engine block.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/bench_engine.h"
#include "builtins/builtins.h"

namespace mervato {
namespace {

constexpr int32_t kElements = 1000000;

// An engine whose DataStack was grown by 96 MiB: room for two complex operands of 10^6
// elements and the result.
struct Engine : bench::GrownEngine {
    Engine() : GrownEngine(16u << 20, 96u << 20) {}
};

enum class Operand { scalar, real, complex, int32 };

void push_operand(EngineContext* ctx, Operand kind, double seed) {
    const int32_t dims[2] = {1000, 1000};
    switch (kind) {
        case Operand::scalar:
            push_real(ctx, seed);
            break;
        case Operand::real:
        case Operand::complex: {
            double *re = nullptr, *im = nullptr;
            push_matrix(ctx, 1000, 1000, &re, kind == Operand::complex ? &im : nullptr);
            for (int32_t k = 0; k < kElements; ++k) {
                re[k] = seed + (k % 1000) * 0.25;
                if (im) im[k] = seed - (k % 997) * 0.5;
            }
            break;
        }
        case Operand::int32: {
            void* data = nullptr;
            push_int_array(ctx, 2, dims, 4, false, &data);
            auto* out = static_cast<int32_t*>(data);
            for (int32_t k = 0; k < kElements; ++k)
                out[k] = static_cast<int32_t>(seed) + k % 1000;
            break;
        }
    }
}

using Handler = int (*)(EngineContext*, char);

// plus as the opcode rows call it: the operator as the letter the rows carry.
int plus_letter(EngineContext* ctx, char letter) {
    return plus(ctx, static_cast<Elementwise>(letter));
}

// Two real double scalars pushed, combined and dropped per iteration.
void scalars(benchmark::State& state, Handler handler, char letter) {
    Engine engine;
    EngineContext* ctx = engine.ctx;
    double x = 0.5;
    for (auto _ : state) {
        push_real(ctx, x);
        push_real(ctx, 0.25);
        if (handler(ctx, letter) != 0) state.SkipWithError("handler");
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        drop_below(ctx, 0, 1);
        x += 1.0;
    }
    state.SetItemsProcessed(state.iterations());
}

// The operands are pushed outside the timing; the handler and the drop of its result inside.
void arrays(benchmark::State& state, Handler handler, char letter, Operand left, Operand right) {
    Engine engine;
    EngineContext* ctx = engine.ctx;
    for (auto _ : state) {
        state.PauseTiming();
        push_operand(ctx, left, 3.0);
        push_operand(ctx, right, 2.0);
        state.ResumeTiming();
        if (handler(ctx, letter) != 0) state.SkipWithError("handler");
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

BENCHMARK_CAPTURE(scalars, plus, plus_letter, '+');
BENCHMARK_CAPTURE(scalars, times, plus_letter, '*');
int mtimes_handler(EngineContext* ctx, char) {
    return mtimes(ctx);
}
BENCHMARK_CAPTURE(scalars, mtimes, mtimes_handler, '*');
BENCHMARK_CAPTURE(scalars, lt, eq, '<');
BENCHMARK_CAPTURE(scalars, eq, eq, '=');
BENCHMARK_CAPTURE(arrays, plus_array_scalar, plus_letter, '+', Operand::real, Operand::scalar)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(arrays, lt_array_scalar, eq, '<', Operand::real, Operand::scalar)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(arrays, plus_double, plus_letter, '+', Operand::real, Operand::real)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(arrays, lt_double, eq, '<', Operand::real, Operand::real)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(arrays, plus_complex, plus_letter, '+', Operand::complex, Operand::complex)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(arrays, lt_complex, eq, '<', Operand::complex, Operand::complex)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(arrays, plus_int32, plus_letter, '+', Operand::int32, Operand::int32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(arrays, lt_int32, eq, '<', Operand::int32, Operand::int32)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato

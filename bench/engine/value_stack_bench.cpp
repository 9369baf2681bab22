// Value stack costs: a scalar push and pop, a signature check over five arguments, and an
// in-place rotation of 8 MiB of stacked data against a plain memmove of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/support/bench_engine.h"
#include "engine/engine.h"

namespace mervato {
namespace {

using bench::Engine;

void BM_PushRealDropBelow(benchmark::State& state) {
    Engine engine(64 * 1024);
    EngineContext* ctx = engine.ctx;
    double x = 1.0;
    for (auto _ : state) {
        push_real(ctx, x);
        drop_below(ctx, 0, 1);
        benchmark::DoNotOptimize(ctx->data_base[0]);
    }
}
BENCHMARK(BM_PushRealDropBelow);

// A char row of one character, as a handler's string argument.
void push_char(EngineContext* ctx, uint16_t c) {
    void* data = nullptr;
    push_binary(ctx, tag_word(BinaryTag::char_array), 8 * array_header_units(2) + 2, &data);
    auto* h = static_cast<ArrayHeader*>(data);
    h->array_class = kCharClass;
    h->ndims = 2;
    array_dims(h)[0] = 1;
    array_dims(h)[1] = 1;
    std::memcpy(array_elements(h), &c, 2);
}

void BM_CheckArgsNamedSignature(benchmark::State& state) {
    Engine engine(64 * 1024);
    EngineContext* ctx = engine.ctx;
    push_char(ctx, 'a');
    push_key_marker(ctx, ctx->keyword_tol);
    push_real(ctx, 5);
    push_char(ctx, 'b');
    double* re = nullptr;
    push_matrix(ctx, 1, 2, &re, nullptr);
    re[0] = 1;
    re[1] = 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(check_args(ctx, 5, "$SSR[Si"));
}
BENCHMARK(BM_CheckArgsNamedSignature);

constexpr int32_t kRollUnits = 8 * 1024 * 1024 / 8;

void BM_RollValuesEightMiB(benchmark::State& state) {
    // Data is an eighth of the room: 72 MiB of room gives a 9 MiB DataStack.
    Engine engine(size_t{72} * 1024 * 1024);
    EngineContext* ctx = engine.ctx;
    if (!ctx || ctx->data_capacity < kRollUnits) {
        state.SkipWithError("no room for 8 MiB of values");
        return;
    }
    for (int32_t units : {kRollUnits / 2, kRollUnits / 4, kRollUnits / 4}) {
        void* data = nullptr;
        push_binary(ctx, 0, 8 * units, &data);
        std::memset(data, units & 0xFF, 8 * static_cast<size_t>(units));
    }
    for (auto _ : state) {
        roll_values(ctx, 3, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * 8 * kRollUnits);
}
BENCHMARK(BM_RollValuesEightMiB)->Unit(benchmark::kMicrosecond);

void BM_MemmoveEightMiB(benchmark::State& state) {
    const size_t bytes = 8 * static_cast<size_t>(kRollUnits);
    auto source = std::make_unique<uint64_t[]>(kRollUnits);
    auto target = std::make_unique<uint64_t[]>(kRollUnits);
    std::memset(source.get(), 1, bytes);
    std::memset(target.get(), 2, bytes);
    for (auto _ : state) {
        std::memmove(target.get(), source.get(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemmoveEightMiB)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato

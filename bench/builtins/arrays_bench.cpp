// Array construction and rearrangement against plain peers in the same run: rand(1000) (10^6
// samples) against a loop that calls next_random_uniform as often into an array; permute of a
// 100 x 100 x 100 double with [3 1 2] and repmat of a 500 x 500 double by (2, 5) against a
// memcpy of the result's bytes (the copy of the argument that each call consumes is not timed).
// The handlers use no memory outside the engine block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "builtins/builtins.h"

namespace mervato {
namespace {

// An engine whose DataStack was grown by 64 MiB: room for the operands and the results.
struct Room {
    static constexpr size_t kBase = 16u << 20;
    static constexpr size_t kExtra = 64u << 20;
    Room()
        : storage(std::make_unique<uint64_t[]>((sizeof(EngineContext) + kBase + kExtra) / 8 + 1)) {
        if (create_engine_context(storage.get(), sizeof(EngineContext) + kBase, &ctx) != 0) {
            ctx = nullptr;
            return;
        }
        reset_engine(ctx);
        make_context_relative(ctx);
        make_context_absolute(ctx, sizeof(EngineContext) + kBase + kExtra, err::dataOverflow);
    }
    std::unique_ptr<uint64_t[]> storage;
    EngineContext* ctx = nullptr;
};

void rand_1000(benchmark::State& state) {
    Room room;
    EngineContext* ctx = room.ctx;
    if (!ctx) return state.SkipWithError("engine");
    for (auto _ : state) {
        push_real(ctx, 1000);
        if (zeros(ctx, 'r', 1) != 0) return state.SkipWithError("rand");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        drop_below(ctx, 0, 1);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}

void uniform_loop(benchmark::State& state) {
    std::vector<double> out(1000000);
    RandomGeneratorState s{{0, 1}};
    for (auto _ : state) {
        for (double& x : out)
            x = next_random_uniform(&s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}

void push_filled(EngineContext* ctx, int ndims, const int32_t* dims, int64_t n) {
    double* re = nullptr;
    push_nd_double(ctx, ndims, dims, &re, nullptr);
    for (int64_t k = 0; k < n; ++k)
        re[k] = static_cast<double>(k);
}

void permute_cube(benchmark::State& state) {
    Room room;
    EngineContext* ctx = room.ctx;
    if (!ctx) return state.SkipWithError("engine");
    const int32_t dims[3] = {100, 100, 100};
    push_filled(ctx, 3, dims, 1000000);
    for (auto _ : state) {
        state.PauseTiming();
        copy_values(ctx, 0, 1);
        state.ResumeTiming();
        double* order = nullptr;
        push_matrix(ctx, 1, 3, &order, nullptr);
        order[0] = 3;
        order[1] = 1;
        order[2] = 2;
        if (permute(ctx, 0) != 0) return state.SkipWithError("permute");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        drop_below(ctx, 0, 1);
    }
    state.SetBytesProcessed(state.iterations() * 8000000);
}

void repmat_matrix(benchmark::State& state) {
    Room room;
    EngineContext* ctx = room.ctx;
    if (!ctx) return state.SkipWithError("engine");
    const int32_t dims[2] = {500, 500};
    push_filled(ctx, 2, dims, 250000);
    for (auto _ : state) {
        state.PauseTiming();
        copy_values(ctx, 0, 1);
        state.ResumeTiming();
        push_real(ctx, 2);
        push_real(ctx, 5);
        if (repmat(ctx, 3) != 0) return state.SkipWithError("repmat");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        drop_below(ctx, 0, 1);
    }
    state.SetBytesProcessed(state.iterations() * 20000000);
}

// The peer of both: a memcpy of the result's bytes.
void memcpy_bytes(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(rand_1000)->Unit(benchmark::kMillisecond);
BENCHMARK(uniform_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(permute_cube)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_bytes)->Arg(8000000)->Unit(benchmark::kMillisecond);
BENCHMARK(repmat_matrix)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_bytes)->Arg(20000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato

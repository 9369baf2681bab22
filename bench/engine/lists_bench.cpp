// List costs: a structure built field by field (each append moves only the appended value, so
// the time per field stays flat as the structure grows) and the lookup of its last field, which
// compares SymbolIds only.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_engine.h"
#include "engine/engine.h"

namespace mervato {
namespace {

using bench::Engine;

std::vector<SymbolId> intern_fields(EngineContext* ctx, int64_t n) {
    std::vector<SymbolId> ids;
    for (int64_t k = 0; k < n; ++k) {
        const std::string name = "field" + std::to_string(k);
        SymbolId id = 0;
        name_pool_intern(ctx, name.c_str(), static_cast<int>(name.size()), 32, &id);
        ids.push_back(id);
    }
    return ids;
}

// Fields appended by SymbolId: the list work alone.
void BM_BuildStructByAddField(benchmark::State& state) {
    Engine engine(8 << 20);
    EngineContext* ctx = engine.ctx;
    const std::vector<SymbolId> ids = intern_fields(ctx, state.range(0));
    for (auto _ : state) {
        make_list(ctx, 0, false, "", 0);
        for (SymbolId id : ids) {
            push_real(ctx, 1.0);
            add_field(ctx, id);
        }
        benchmark::DoNotOptimize(value_descriptor(ctx, 0)->size);
        drop_below(ctx, 0, 1);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildStructByAddField)->Arg(250)->Arg(1000)->Arg(4000)->Complexity();

// Fields appended by name, as built-ins do: each name is found in the pool first.
void BM_BuildStructByName(benchmark::State& state) {
    Engine engine(8 << 20);
    EngineContext* ctx = engine.ctx;
    intern_fields(ctx, state.range(0));
    std::vector<std::string> names;
    for (int64_t k = 0; k < state.range(0); ++k)
        names.push_back("field" + std::to_string(k));
    for (auto _ : state) {
        make_list(ctx, 0, false, "", 0);
        for (const std::string& name : names) {
            push_real(ctx, 1.0);
            make_list(ctx, 1, true, name.c_str(), static_cast<int>(name.size()));
        }
        benchmark::DoNotOptimize(value_descriptor(ctx, 0)->size);
        drop_below(ctx, 0, 1);
    }
}
BENCHMARK(BM_BuildStructByName)->Arg(1000);

void BM_GetLastField(benchmark::State& state) {
    Engine engine(8 << 20);
    EngineContext* ctx = engine.ctx;
    const std::vector<SymbolId> ids = intern_fields(ctx, 1000);
    make_list(ctx, 0, false, "", 0);
    for (SymbolId id : ids) {
        push_real(ctx, 1.0);
        add_field(ctx, id);
    }
    for (auto _ : state) {
        get_field(ctx, 0, "field999", 8);
        benchmark::DoNotOptimize(ctx->data_base[ctx->data_used - 1]);
        drop_below(ctx, 0, 1);
    }
}
BENCHMARK(BM_GetLastField);

}  // namespace
}  // namespace mervato

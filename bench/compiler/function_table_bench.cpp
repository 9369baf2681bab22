// Function lookup: the last of 2000 function rows, found from a library whose use list names
// 10 libraries, the row's library named first (so searched last): eleven scans of the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "compiler/compiler.h"

namespace mervato {
namespace {

void BM_FindLastOf2000ThroughUses(benchmark::State& state) {
    const size_t room = 4 * 1024 * 1024;
    auto storage = std::make_unique<uint64_t[]>((sizeof(EngineContext) + room) / 8 + 1);
    EngineContext* ctx = nullptr;
    if (create_engine_context(storage.get(), sizeof(EngineContext) + room, &ctx) != 0) {
        state.SkipWithError("no context");
        return;
    }
    int32_t start = 0;
    int32_t used[10];
    char name[16];
    get_library_id(ctx, "Start", -1, true, &start);
    for (int k = 0; k < 10; ++k) {
        std::snprintf(name, sizeof name, "L%d", k);
        get_library_id(ctx, name, -1, true, &used[k]);
    }
    for (int k = 0; k < 2000; ++k) {
        std::snprintf(name, sizeof name, "f%d", k);
        if (register_function(ctx, name, -1, nullptr, 0, used[(k + 1) % 10], false, false, 0,
                              nullptr) != 0) {
            state.SkipWithError("registration failed");
            return;
        }
    }
    // The use record of Start: header of 4 words, 16 slots naming L0 .. L9.
    auto* words = reinterpret_cast<CodeWord*>(ctx->code_base) + ctx->code_used;
    words[0] = 4;
    words[1] = 16;
    words[2] = words[3] = 0;
    for (int k = 0; k < 16; ++k)
        words[4 + k] = static_cast<CodeWord>(k < 10 ? used[k] : -1);
    function_rows(ctx)[start].block = ctx->code_used;
    ctx->code_used += 20;

    int32_t row = -1;
    for (auto _ : state) {
        row = find_function(ctx, "f1999", -1, nullptr, 0, start, true, nullptr);
        benchmark::DoNotOptimize(row);
    }
    if (row != ctx->function_count - 1) state.SkipWithError("wrong row");
}
BENCHMARK(BM_FindLastOf2000ThroughUses);

}  // namespace
}  // namespace mervato

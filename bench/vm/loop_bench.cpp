// Cost of one pass of a range loop, for k = 1:n with an empty body: the step over the range
// value, the store of the loop variable and the backward jump with its boundary work. No pass
// allocates anything.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vm/vm.h"

namespace mervato {
namespace {

constexpr size_t kBlockBytes = 8u << 20;
constexpr int kPasses = 30000;  // a 16-bit literal

void BM_RangeLoopPass(benchmark::State& state) {
    auto storage = std::make_unique<uint64_t[]>(kBlockBytes / 8);
    EngineContext* ctx = nullptr;
    if (create_engine_context(storage.get(), kBlockBytes, &ctx) != 0) {
        state.SkipWithError("no engine");
        return;
    }
    reset_engine(ctx);
    // One local k, no name table: 1, n, the range; [326] store k; jump back; drop; return.
    const std::vector<CodeWord> image = {kImageNoNames, 1, 0,  0, 1,   2,  13, kPasses, 327, 2,
                                         326,           4, 94, 0, 320, -6, 39, 335};
    const int32_t at = (ctx->code_used + 3) & ~3;
    std::memcpy(reinterpret_cast<CodeWord*>(ctx->code_base) + at, image.data(), 2 * image.size());
    ctx->code_used = at + static_cast<int32_t>((image.size() + 3) & ~size_t{3});
    int32_t row = -1;
    register_function(ctx, "loop", -1, nullptr, 0, 0, false, false, 0, &row);
    function_rows(ctx)[row].block = at;
    for (auto _ : state) {
        if (vm_call_by_name(ctx, "loop", 0, 0, 0, 0, 0) != 0) state.SkipWithError("the run failed");
        unwind_frames(ctx, 0);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_RangeLoopPass);

}  // namespace
}  // namespace mervato

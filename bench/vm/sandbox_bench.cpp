// sandbox('y = x + 1;', s) called 10^5 times from a VRK loop, beside its peer in the same run: a
// row that makes the same call but leaves the new frame unrestricted. The ratio is the cost of
// the restricted mark and of running the text under the restricted rules.
#include <benchmark/benchmark.h>

#include "bench/support/vrk_bench.h"
#include "vm/sandbox.h"

namespace mervato {
namespace {

constexpr size_t kBlockBytes = 8u << 20;
constexpr int kPasses = 100000;

// sandbox, then the new frame's restricted word cleared again. The word names the block of the
// state sandbox kept, so that block is put back first: cleared alone, it would be lost at every
// call and the heap would run out after some 60,000 of them.
int unrestricted_eval(EngineContext* ctx, int nargin, int nargout, void* user) {
    const int e = sandbox(ctx, nargin, nargout, user);
    if (e == err::ok) {
        end_frame_state(ctx, ctx->innermost_frame);
        frame_at(ctx, ctx->innermost_frame)->restricted = 0;
    }
    return e;
}

constexpr const char kSandboxLoop[] =
    "function t = sb(n)\ns = struct('x', 1);\nfor i = 1:n, t = sandbox('y = x + 1;', s); end\n";
constexpr const char kPeerLoop[] =
    "function t = pb(n)\ns = struct('x', 1);\nfor i = 1:n, t = plaineval('y = x + 1;', s); end\n";

const ExtensionEntry kRows[] = {
    extension_row("@bench"),
    extension_row("sandbox", as_handler(sandbox), 1, 2, 0, 1),
    extension_row("plaineval", as_handler(unrestricted_eval), 1, 2, 0, 1),
    ExtensionEntry{},
};

void loop(benchmark::State& state, const char* name) {
    bench::VrkEngine e(kBlockBytes, {kRows}, {{"sb", kSandboxLoop}, {"pb", kPeerLoop}});
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        if (e.call(name, kPasses) != 0) state.SkipWithError("the loop failed");
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}
void BM_SandboxLoop(benchmark::State& state) {
    loop(state, "sb");
}
BENCHMARK(BM_SandboxLoop)->Unit(benchmark::kMillisecond);
void BM_SandboxLoopPeerUnrestricted(benchmark::State& state) {
    loop(state, "pb");
}
BENCHMARK(BM_SandboxLoopPeerUnrestricted)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato

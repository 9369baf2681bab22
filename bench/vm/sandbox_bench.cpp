// sandbox('y = x + 1;', s) called 10^5 times from a VRK loop, beside its peer in the same run: a
// row that makes the same call but leaves the new frame unrestricted. The ratio is the cost of
// the restricted mark and of running the text under the restricted rules.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "compiler/compiler.h"
#include "vm/sandbox.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr size_t kBlockBytes = 8u << 20;
constexpr int kPasses = 100000;

// sandbox, then the new frame's restricted word cleared again.
int unrestricted_eval(EngineContext* ctx, int nargin, int nargout, void* user) {
    const int e = sandbox(ctx, nargin, nargout, user);
    if (e == err::ok) frame_at(ctx, ctx->innermost_frame)->restricted = 0;
    return e;
}

constexpr const char kSandboxLoop[] =
    "function t = sb(n)\ns = struct('x', 1);\nfor i = 1:n, t = sandbox('y = x + 1;', s); end\n";
constexpr const char kPeerLoop[] =
    "function t = pb(n)\ns = struct('x', 1);\nfor i = 1:n, t = plaineval('y = x + 1;', s); end\n";

class Engine {
  public:
    Engine() : storage_(std::make_unique<uint64_t[]>(kBlockBytes / 8)) {
        rows_[0] = extension_row("@bench");
        rows_[1] = extension_row("sandbox", as_handler(sandbox), 1, 2, 0, 1);
        rows_[2] = extension_row("plaineval", as_handler(unrestricted_eval), 1, 2, 0, 1);
        rows_[3] = ExtensionEntry{};
        if (create_engine_context(storage_.get(), kBlockBytes, &ctx_) != 0) {
            ctx_ = nullptr;
            return;
        }
        reset_engine(ctx_);
        if (install_extension_table(ctx_, rows_, false) != 0 || define("sb", kSandboxLoop) != 0 ||
            define("pb", kPeerLoop) != 0)
            ctx_ = nullptr;
    }
    EngineContext* ctx() { return ctx_; }

    /// Runs the loop function; false on a failure.
    bool call(const char* name) {
        if (push_real(ctx_, kPasses) != 0) return false;
        const int r = vm_call_by_name(ctx_, name, 0, 1, 1, 0, 0);
        unwind_frames(ctx_, 0);
        return r == 0;
    }

  private:
    int define(const char* name, const char* source) {
        return define_function_from_text(ctx_, name, static_cast<int>(std::strlen(name)), nullptr,
                                         0, 0, source, static_cast<int32_t>(std::strlen(source)), 1,
                                         false);
    }

    std::unique_ptr<uint64_t[]> storage_;
    ExtensionEntry rows_[4];
    EngineContext* ctx_ = nullptr;
};

void loop(benchmark::State& state, const char* name) {
    Engine e;
    if (e.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        if (!e.call(name)) state.SkipWithError("the loop failed");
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

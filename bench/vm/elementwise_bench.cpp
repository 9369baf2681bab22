// Element-wise arithmetic on large vectors as a program writes it, y = x.*2 + x./3 with x a
// variable, against its peer in the same iteration: a plain C++ loop that allocates its result
// and computes the same. The engine reads x where it lies, writes each result where it stays and
// copies only the final value into y; the peer pays the page faults of its fresh result as the
// engine pays those of the pages its stack gave back. Counters: the time per element of each and
// their ratio (target: within 2 times), at 10^5 and 10^7 elements.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "vm/vm.h"

namespace mervato {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A language engine over a reserved block, as an owner holds one.
class ReservedEngine {
  public:
    explicit ReservedEngine(size_t bytes) : bytes_(bytes) {
        block_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block_ == MAP_FAILED || create_engine_context(block_, bytes, &ctx_) != 0) {
            ctx_ = nullptr;
            return;
        }
        reset_engine(ctx_);
    }
    ~ReservedEngine() {
        if (block_ != MAP_FAILED) munmap(block_, bytes_);
    }
    EngineContext* ctx() const { return ctx_; }

    // Runs workspace text in the base frame; false when it fails.
    bool run(const std::string& text) {
        int e = eval_in_frame(ctx_, text.data(), static_cast<int32_t>(text.size()), 0, false,
                              false, 0, false, false, true, true, false, false);
        if (e == err::ok) e = vm_run(ctx_, 0);
        return e == err::ok;
    }

  private:
    size_t bytes_;
    void* block_ = MAP_FAILED;
    EngineContext* ctx_ = nullptr;
};

// The peer: the result allocated afresh and computed in one loop.
double peer_pass(const std::vector<double>& x) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = x[i] * 2 + x[i] / 3;
    benchmark::DoNotOptimize(y.data());
    return y.back();
}

void BM_ElementwiseAgainstCppLoop(benchmark::State& state) {
    const auto n = static_cast<int64_t>(state.range(0));
    // Passes per iteration: about 10^7 elements.
    const int64_t passes = n >= 10000000 ? 1 : 10000000 / n;
    ReservedEngine engine(size_t{1} << 30);
    if (engine.ctx() == nullptr || !engine.run("x = (1:" + std::to_string(n) + ") * 0.5;")) {
        state.SkipWithError("no engine");
        return;
    }
    const std::string loop =
        "for k = 1:" + std::to_string(passes) + ", y = x .* 2 + x ./ 3; end";
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = 0.5 * static_cast<double>(i + 1);
    // Once before timing: the first pass makes the engine's areas fit the vectors.
    if (!engine.run(loop)) {
        state.SkipWithError("the loop failed");
        return;
    }
    double engine_seconds = 0, peer_seconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!engine.run(loop)) {
            state.SkipWithError("the loop failed");
            return;
        }
        engine_seconds += seconds_since(t0);
        t0 = Clock::now();
        double last = 0;
        for (int64_t p = 0; p < passes; ++p) last += peer_pass(x);
        benchmark::DoNotOptimize(last);
        peer_seconds += seconds_since(t0);
    }
    const double elements = static_cast<double>(state.iterations() * passes * n);
    state.counters["engine_ns_per_element"] = 1e9 * engine_seconds / elements;
    state.counters["peer_ns_per_element"] = 1e9 * peer_seconds / elements;
    state.counters["engine_to_peer"] = engine_seconds / peer_seconds;
}
BENCHMARK(BM_ElementwiseAgainstCppLoop)
    ->Arg(100000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace mervato

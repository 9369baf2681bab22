// Built-in handlers timed on freshly pushed arguments: before every timed call the engine's
// stacks go back to where they stood once it was made, and the arguments are pushed again;
// neither is timed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/bench_engine.h"

namespace mervato::bench {

class HandlerBench {
  public:
    /// An engine over room bytes, its DataStack grown by extra bytes when extra is not 0; the
    /// program aborts when it cannot be made. With items_per_call, run reports that many items
    /// processed per call.
    explicit HandlerBench(size_t room, size_t extra = 0, int64_t items_per_call = 0)
        : engine_(room, extra), items_per_call_(items_per_call) {
        if (engine_.ctx == nullptr) std::abort();
        top_ = engine_.ctx->descriptor_top;
        used_ = engine_.ctx->data_used;
    }

    EngineContext* ctx() const { return engine_.ctx; }

    /// Drops everything pushed since the engine was made.
    void clear() const {
        ctx()->descriptor_top = top_;
        ctx()->data_used = used_;
    }

    /// A rows x cols matrix of the values (and imaginary values when given).
    void push(int32_t rows, int32_t cols, const std::vector<double>& re,
              const std::vector<double>* im = nullptr) const {
        double *r = nullptr, *i = nullptr;
        if (push_matrix(ctx(), rows, cols, &r, im ? &i : nullptr) != 0) std::abort();
        std::memcpy(r, re.data(), re.size() * sizeof(double));
        if (im) std::memcpy(i, im->data(), im->size() * sizeof(double));
    }
    /// The values as a matrix of the given rows (a row vector by default).
    void push(const std::vector<double>& v, int32_t rows = 1) const {
        push(rows, static_cast<int32_t>(v.size()) / rows, v);
    }
    void push_text(const char* s) const {
        if (push_string(ctx(), static_cast<int>(std::strlen(s)), s) != 0) std::abort();
    }

    /// Times call (answering 0 or an error) once per iteration on the arguments push_args
    /// pushes; the stacks are cleared before each push and after the last call.
    template <typename Push, typename Call>
    void run_calls(benchmark::State& state, Push&& push_args, Call&& call) const {
        for (auto _ : state) {
            state.PauseTiming();
            clear();
            push_args();
            state.ResumeTiming();
            if (call() != 0) state.SkipWithError("handler failed");
        }
        clear();
        if (items_per_call_ > 0) state.SetItemsProcessed(state.iterations() * items_per_call_);
    }

    /// Times one call of the handler per iteration, as run_calls does.
    template <typename Push>
    void run(benchmark::State& state, BuiltinHandler handler, int nargin, int nargout,
             intptr_t user, Push&& push_args) const {
        run_calls(state, push_args, [&] {
            return handler(ctx(), nargin, nargout, reinterpret_cast<void*>(user));
        });
    }

  private:
    GrownEngine engine_;
    int64_t items_per_call_ = 0;
    int32_t top_ = 0, used_ = 0;
};

/// Times body once per iteration, as the plain-loop peer of a handler that processes items
/// elements per call.
template <typename F>
void timed_loop(benchmark::State& state, int64_t items, F&& body) {
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace mervato::bench

// Cost of the interpreter loop in a fixed 8 MB block, over hand-assembled code: instructions
// that fetch the next opcode directly, instructions that pass the boundary, extension calls,
// and calls of a function-table row with their return. Each item is one instruction (or one
// call and its return).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vm/vm.h"

namespace mervato {
namespace {

constexpr size_t kBlockBytes = 8u << 20;
constexpr int kRepeats = 10000;

int noop_handler(EngineContext*, int, int, void*) {
    return 0;
}

const ExtensionEntry kRows[] = {
    {as_handler(&noop_handler), nullptr, 0, "noop", 0, 64, 0, 64},
    {},
};

class Engine {
  public:
    Engine() : storage_(std::make_unique<uint64_t[]>(kBlockBytes / 8)) {
        if (create_engine_context(storage_.get(), kBlockBytes, &ctx_) != 0) return;
        reset_engine(ctx_);
        install_extension_table(ctx_, kRows, false);
        enter_function(ctx_, nullptr, nullptr, 0, 0, 0, 0, false, false, 0);
    }
    EngineContext* ctx() { return ctx_; }

    // Writes code at the code end, 4-word aligned, and returns its word offset.
    int32_t place(const std::vector<CodeWord>& code) {
        const int32_t at = (ctx_->code_used + 3) & ~3;
        std::memcpy(reinterpret_cast<CodeWord*>(ctx_->code_base) + at, code.data(),
                    2 * code.size());
        ctx_->code_used = at + static_cast<int32_t>((code.size() + 3) & ~size_t{3});
        return at;
    }

    // A function of one output (its only local), no inputs and no name table.
    int32_t define(const char* name, const std::vector<CodeWord>& body) {
        std::vector<CodeWord> image = {kImageNoNames, 1, 0, 1, 1};
        image.insert(image.end(), body.begin(), body.end());
        int32_t row = -1;
        register_function(ctx_, name, -1, nullptr, 0, 0, false, false, 0, &row);
        function_rows(ctx_)[row].block = place(image);
        return row;
    }

    int run(int32_t at) {
        ctx_->code_kind = static_cast<int32_t>(CodeKind::code_area);
        ctx_->code_offset = 2 * at;
        return vm_run(ctx_, 0);
    }

  private:
    std::unique_ptr<uint64_t[]> storage_;
    EngineContext* ctx_ = nullptr;
};

std::vector<CodeWord> repeated(const std::vector<CodeWord>& body, int n) {
    std::vector<CodeWord> code;
    for (int k = 0; k < n; ++k)
        code.insert(code.end(), body.begin(), body.end());
    code.push_back(346);
    return code;
}

void run_code(benchmark::State& state, const std::vector<CodeWord>& body, int items_per_body,
              Engine* engine = nullptr) {
    Engine own;
    Engine& e = engine ? *engine : own;
    const int32_t at = e.place(repeated(body, kRepeats));
    for (auto _ : state) {
        if (e.run(at) != 0) state.SkipWithError("the run failed");
    }
    state.SetItemsProcessed(state.iterations() * kRepeats * items_per_body);
}

// Constant 1 and drop: both fetch the next opcode directly.
void BM_DirectFetch(benchmark::State& state) {
    run_code(state, {1, 39}, 2);
}
BENCHMARK(BM_DirectFetch);

// pi and drop: the push passes the boundary.
void BM_BoundaryPush(benchmark::State& state) {
    run_code(state, {4, 39}, 2);
}
BENCHMARK(BM_BoundaryPush);

// A literal double and drop, with the nops that keep the literal aligned.
void BM_DoubleLiteral(benchmark::State& state) {
    CodeWord x[4];
    const double value = 0.5;
    std::memcpy(x, &value, 8);
    run_code(state, {0, 0, 0, 15, x[0], x[1], x[2], x[3], 39, 0, 0, 0}, 8);
}
BENCHMARK(BM_DoubleLiteral);

// An extension row that does nothing.
void BM_ExtensionCall(benchmark::State& state) {
    run_code(state, {347 + 0, 0, 0}, 1);
}
BENCHMARK(BM_ExtensionCall);

// f() returning 1 through 335, called by row and its result dropped.
void BM_CallAndReturn(benchmark::State& state) {
    Engine e;
    const int32_t row = e.define("f", {2, 335});
    run_code(state, {331, static_cast<CodeWord>(row), 0, 1, 39}, 1, &e);
}
BENCHMARK(BM_CallAndReturn);

}  // namespace
}  // namespace mervato

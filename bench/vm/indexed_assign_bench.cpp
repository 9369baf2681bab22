// Element assignment from VRK source at the command level: x(i) = v on a double row against
// c{i} = v on a cell of real scalars of the same size, and the plain store y = v as the peer
// of both, each at 2^10 and 2^20 elements. One pass stores 1024 times, at positions spread
// evenly over the value, so the time per store shows whether it costs anything that grows with
// the value (a copy of the whole variable would).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "compiler/evaluation.h"
#include "vm/vm.h"

namespace mervato {
namespace {

// The 2^20 cell is pushed whole before it is stored; the block is left untouched until used.
constexpr size_t kBlockBytes = size_t{256} << 20;
constexpr int kPositions = 1024;

// bigcell(n): a 1 x n cell of zeros, built in place by appending to one list.
int bigcell(EngineContext* ctx, int nargin, int, void*) {
    if (nargin != 1) return err::badArg;
    double n = 0;
    if (int e = pop_real_scalar(ctx, &n)) return e;
    if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
    for (int32_t k = 0; k < static_cast<int32_t>(n); ++k) {
        if (int e = push_real(ctx, 0)) return e;
        if (int e = make_list(ctx, 1, true, nullptr, 0)) return e;
    }
    const int32_t dims[2] = {1, static_cast<int32_t>(n)};
    return set_cell_dims(ctx, 2, dims);
}

const ExtensionEntry kRows[] = {
    {as_handler(&bigcell), nullptr, 0, "bigcell", 1, 1, 0, 1},
    {},
};

// Compiles one command line and runs it; 0 on success.
int run_line(EngineContext* ctx, const char* text) {
    int status = execute_command_line(ctx, text, -1, false);
    while (status == err::suspended)
        status = vm_run(ctx, 0);
    return status;
}

enum class Store { paren, brace, plain };

void store_pass(benchmark::State& state, Store store) {
    const int32_t n = int32_t{1} << state.range(0);
    std::unique_ptr<uint64_t[]> block(new uint64_t[kBlockBytes / 8]);
    EngineContext* ctx = nullptr;
    if (create_engine_context(block.get(), kBlockBytes, &ctx) != 0 ||
        install_extension_table(ctx, kRows, false) != 0) {
        state.SkipWithError("no engine");
        return;
    }
    reset_engine(ctx);
    char setup[64];
    std::snprintf(setup, sizeof setup, store == Store::brace ? "x = bigcell(%d);" : "x = 1:%d;", n);
    const char* target = store == Store::paren ? "x(i)" : store == Store::brace ? "x{i}" : "y";
    char pass[96];
    std::snprintf(pass, sizeof pass, "for i = 1:%d:%d, %s = i; end", n / kPositions, n, target);
    if (run_line(ctx, setup) != 0 || run_line(ctx, pass) != 0) {
        state.SkipWithError("the setup failed");
        return;
    }
    for (auto _ : state) {
        if (run_line(ctx, pass) != 0) state.SkipWithError("the pass failed");
    }
    state.SetItemsProcessed(state.iterations() * kPositions);
}

void BM_ParenAssign(benchmark::State& state) {
    store_pass(state, Store::paren);
}
BENCHMARK(BM_ParenAssign)->Arg(10)->Arg(20);

void BM_BraceAssign(benchmark::State& state) {
    store_pass(state, Store::brace);
}
BENCHMARK(BM_BraceAssign)->Arg(10)->Arg(20);

void BM_PlainStore(benchmark::State& state) {
    store_pass(state, Store::plain);
}
BENCHMARK(BM_PlainStore)->Arg(10)->Arg(20);

}  // namespace
}  // namespace mervato

// Growth by index and indexed access, per element at 10^4 and 10^5 elements: x(k) = k and
// c{k} = k for k = 1 .. n from an empty variable, reading c{k} for k = 1 .. n from a cell of n
// elements, filling a cell made by cell(1, n) by index and reading it back, map of a one-line
// function over a list of n elements, a struct array appended to by index and read back (a
// field and whole structures), a cell grown by c(k) = {k}, a cell of cells whose inner
// elements are replaced and read back, and two cells read in the same loop. Each reports the
// time per element (items per second); the 10^5 figure over the 10^4 figure of the same
// benchmark is the ratio that must stay near 1 (amortised constant time per append and per
// access, no walk over the elements before the one indexed, no move of those after it). The
// peer, a plain C++ loop that fills a vector of n doubles and reads it back, gives the scale
// of a step in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/bench_engine.h"
#include "bench/support/vrk_bench.h"
#include "engine/engine.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr int kX = 1;
constexpr int kC = 2;

using bench::Engine;

// x(k) = k with x growing by one element each time.
void BM_ArrayAppendByIndex(benchmark::State& state) {
    Engine engine(256 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        push_empty(ctx);
        store_variable(ctx, kX);
        for (int32_t k = 1; k <= n; ++k) {
            push_real(ctx, k);
            reference_variable(ctx, kX, true);
            push_real(ctx, k);
            if (indexed_assign_through_ref(ctx, 1, 0) != 0) state.SkipWithError("append failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppendByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// c{k} = k, the cell growing by one element each time.
void append_cells(EngineContext* ctx, int32_t n, benchmark::State& state) {
    make_list(ctx, 0, false, nullptr, 0);
    store_variable(ctx, kC);
    for (int32_t k = 1; k <= n; ++k) {
        push_real(ctx, k);
        reference_variable(ctx, kC, true);
        push_real(ctx, k);
        if (select_list_element(ctx, false, 1, 0, 0) != 0 || store_slice_through_ref(ctx) != 0)
            state.SkipWithError("append failed");
    }
}

void BM_CellAppendByIndex(benchmark::State& state) {
    Engine engine(256 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state)
        append_cells(ctx, n, state);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CellAppendByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reads c{k} for k = 1 .. n.
void read_cells_back(EngineContext* ctx, int32_t n, benchmark::State& state) {
    for (int32_t k = 1; k <= n; ++k) {
        reference_variable(ctx, kC, false);
        push_real(ctx, k);
        if (select_list_element(ctx, false, 1, 0, 0) != 0 || deref(ctx) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(*value_data(ctx, 0));
        drop_below(ctx, 0, 1);
    }
}

// y = c{k} for k = 1 .. n.
void BM_CellReadByIndex(benchmark::State& state) {
    Engine engine(256 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    append_cells(ctx, n, state);
    for (auto _ : state) read_cells_back(ctx, n, state);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CellReadByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// c = cell(1, n); c{k} = k for k = 1 .. n; then y = c{k} for k = 1 .. n. One item is one
// element filled and read back.
void BM_CellFillPreallocated(benchmark::State& state) {
    Engine engine(256 << 20);
    EngineContext* ctx = engine.ctx;
    const auto n = static_cast<int32_t>(state.range(0));
    const int32_t dims[2] = {1, n};
    for (auto _ : state) {
        push_cell_array(ctx, 2, dims);
        store_variable(ctx, kC);
        for (int32_t k = 1; k <= n; ++k) {
            push_real(ctx, k);
            reference_variable(ctx, kC, true);
            push_real(ctx, k);
            if (select_list_element(ctx, false, 1, 0, 0) != 0 || store_slice_through_ref(ctx) != 0)
                state.SkipWithError("fill failed");
        }
        read_cells_back(ctx, n, state);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CellFillPreallocated)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// r = map(@(x) x + 1, c) over a cell of n numbers. One item is one call of the function.
const ExtensionEntry kMapRows[] = {
    extension_row("!growth", nullptr),
    extension_row("map", as_handler(map), 2, 255, 0, 255, reinterpret_cast<void*>(kMapVariant)),
    ExtensionEntry{},
};

void BM_MapOverList(benchmark::State& state) {
    bench::VrkEngine engine(256 << 20, {kMapRows});
    if (engine.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    const auto n = static_cast<int32_t>(state.range(0));
    const std::string fill = "c = cell(1, " + std::to_string(n) + ");\nfor k = 1:" +
                             std::to_string(n) + "\n  c{k} = k;\nend\n";
    engine.run(fill.c_str());
    for (auto _ : state)
        engine.run("r = map(@(x) x + 1, c);\n");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapOverList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The VRK text run once per iteration, with n set to the benchmark's argument.
void run_per_element(benchmark::State& state, const std::string& text) {
    bench::VrkEngine engine(256 << 20);
    if (engine.ctx() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    const auto n = static_cast<int32_t>(state.range(0));
    const std::string program = "n = " + std::to_string(n) + ";\n" + text;
    for (auto _ : state)
        engine.run(program.c_str());
    state.SetItemsProcessed(state.iterations() * n);
}

// q(end + 1).v = k on a struct array of two fields, then q(k).v and the whole structure q(k)
// read back. One item is one structure appended and read.
void BM_StructArrayAppendByIndex(benchmark::State& state) {
    run_per_element(state,
                    "q = struct('v', 0, 'w', 1);\n"
                    "for k = 2:n, q(end + 1).v = k; end\n"
                    "t = 0; for k = 1:n, y = q(k); t = t + q(k).v + y.w; end\n");
}
BENCHMARK(BM_StructArrayAppendByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// c(k) = {k} growing a cell one element at a time, then c{k} read back. One item is one
// element stored and read.
void BM_CellParenStoreByIndex(benchmark::State& state) {
    run_per_element(state,
                    "c = cell(1, 1);\n"
                    "for k = 1:n, c(k) = {k}; end\n"
                    "t = 0; for k = 1:n, t = t + c{k}; end\n");
}
BENCHMARK(BM_CellParenStoreByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// e{k}{1} = k on a cell of n cells of one element each, then e{k}{1} read back. One item is
// one inner element replaced and read.
void BM_NestedCellStoreByIndex(benchmark::State& state) {
    run_per_element(state,
                    "e = cell(1, n); for k = 1:n, e{k} = {0}; end\n"
                    "for k = 1:n, e{k}{1} = k; end\n"
                    "t = 0; for k = 1:n, t = t + e{k}{1}; end\n");
}
BENCHMARK(BM_NestedCellStoreByIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// a{k} * b{k} over two cells of n numbers, read in the same loop. One item is one pair read.
void BM_TwoCellsReadInTurn(benchmark::State& state) {
    run_per_element(state,
                    "a = num2cell(1:n); b = num2cell(-(1:n));\n"
                    "t = 0; for k = 1:n, t = t + a{k} * b{k}; end\n");
}
BENCHMARK(BM_TwoCellsReadInTurn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reads that go back: a cell and a struct array read in a random order, then backwards. The
// struct array is grown and the permutation made in the same run, before the loops.
void BM_ListsReadOutOfOrder(benchmark::State& state) {
    run_per_element(state,
                    "c = num2cell(1:n); q = struct('v', 1); for k = 2:n, q(k).v = k; end\n"
                    "[~, p] = sort(rand(1, n));\n"
                    "t = 0; for k = 1:n, t = t + c{p(k)} + q(p(k)).v; end\n"
                    "for k = n:-1:1, t = t + c{k} + q(k).v; end\n");
}
BENCHMARK(BM_ListsReadOutOfOrder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The peer: a vector of n doubles filled by index and read back.
void BM_PlainLoopPeer(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<double> v(n);
    for (auto _ : state) {
        for (size_t k = 0; k < n; ++k)
            v[k] = static_cast<double>(k + 1);
        benchmark::ClobberMemory();
        double sum = 0;
        for (size_t k = 0; k < n; ++k)
            sum += v[k];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_PlainLoopPeer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato

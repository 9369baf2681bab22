// Storing the plot state, which every redraw and every drag step does: 25 subplots in free
// layout (a 252-number `_pl`) and no 3-D subplot (an empty `_3d`), with one selection bit
// toggled per iteration so that `_pl` really changes. The peer stores packed values of the same
// two sizes with two history_store_value calls and copies them in: what is left is building the
// values on the stack, packing them and comparing the unchanged one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/value_stack.h"
#include "mv/mv.h"

namespace {

using namespace mervato;

constexpr size_t kBlock = size_t{4} << 20;

struct FreeLayout {
    FreeLayout() : block(kBlock / 8) {
        if (mv_create(&holder, block.data(), kBlock, "utf-8", 2) != 0) std::abort();
        if (mv_write_file_header(holder, 0, 0, "bench.mv", 8) != 0) std::abort();
        static const char text[] = "variables a\n";
        MVCompileState state;
        mv_statements_begin(&state, text, sizeof text - 1, 0, true);
        if (mv_parse_statements(&holder, &state) != 0) std::abort();
        history_reset_levels(mv_history(holder), 0);
        MVInstance* r = mv_find_instance(holder, 0);
        const double view[4] = {0, 1000, 0, 800};
        std::memcpy(r->view_rect, view, sizeof view);
        instance_set_subplot_grid(holder, 0, 5, 5);
        instance_free_layout(holder, 0, false);
        if (r->rows * r->columns != 25) std::abort();
    }
    std::vector<uint64_t> block;
    MVEngineContext* holder = nullptr;
};

void BM_StorePlotState25Free(benchmark::State& state) {
    FreeLayout app;
    MVInstance* r = mv_find_instance(app.holder, 0);
    for (auto _ : state) {
        r->selection_mask ^= 1u;
        instance_store_plot_state(app.holder, 0);
    }
    benchmark::DoNotOptimize(r->selection_mask);
}
BENCHMARK(BM_StorePlotState25Free)->Unit(benchmark::kNanosecond);

// Peer: the two stores of packed values of the same sizes (2 header units + 252 numbers, and
// the 2 header units of an empty matrix), each copied in.
void BM_TwoHistoryStoresOfTheSameSizes(benchmark::State& state) {
    FreeLayout app;
    VariableHistory* h = mv_history(app.holder);
    std::vector<uint64_t> pl(2 + 252, 1);
    std::vector<uint64_t> cameras(2, 0);
    for (auto _ : state) {
        pl[2] ^= 1;
        void* data = nullptr;
        if (history_store_value(h, 0, 0, 100, static_cast<int32_t>(pl.size()), &data) == 0)
            std::memcpy(data, pl.data(), pl.size() * 8);
        if (history_store_value(h, 0, 0, 102, static_cast<int32_t>(cameras.size()), &data) == 0)
            std::memcpy(data, cameras.data(), cameras.size() * 8);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_TwoHistoryStoresOfTheSameSizes)->Unit(benchmark::kNanosecond);

}  // namespace

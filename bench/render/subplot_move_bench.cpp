// Moving grid cells, a ratio to its peer timed in the same iteration: move_selected_subplots on
// a 5 x 5 grid (the first column moved one cell right) over reading `_pl`, `_3d` and `_ppl`
// with history_get_value and applying to every cell directly the setters the move applies to a
// 2-D cell, without the camera computation (ratio_to_direct_setters; target within 2 times).
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/indexing.h"
#include "mv/mv.h"
#include "quiet_host.h"
#include "render/interaction_dispatch.h"
#include "render/support/curve_figures.h"

namespace {

using mervato::bench::Clock;
using mervato::bench::seconds_since;
using namespace mervato;

// The stored layout's numbers, null when it is no real array.
const double* stored_layout(MVEngineContext* ctx, int32_t instance, StandardVariableId id) {
    int32_t units = 0;
    void* packed = nullptr;
    if (history_get_value(mv_history(ctx), instance, 0, static_cast<int32_t>(id), &units,
                          &packed) != 0 ||
        units <= 0) {
        return nullptr;
    }
    int32_t ndims = 0, numel = 0;
    int32_t dims[16] = {};
    double* re = nullptr;
    double* im = nullptr;
    if (record_double_array(static_cast<const uint64_t*>(packed), units, &ndims, dims, &numel, &re,
                            &im) != 0) {
        return nullptr;
    }
    return re;
}

void BM_MoveSelectedSubplots(benchmark::State& state) {
    testing::CurveFigure app("plot(1:10, (1:10) .^ 2);", 1000, 750, 5, 5);
    if (app.status != 0) {
        state.SkipWithError("the application did not draw");
        return;
    }
    MVEngineContext* ctx = app.ctx();
    const int32_t instance = app.instance;
    instance_store_plot_state(ctx, instance);
    history_push_level(mv_history(ctx), instance, UndoReason::layout);
    constexpr int32_t kCells = 25;
    constexpr uint32_t kFirstColumn = 1u | 1u << 5 | 1u << 10 | 1u << 15 | 1u << 20;

    double move_seconds = 0, direct_seconds = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        move_selected_subplots(ctx, instance, kFirstColumn, 1, 0, false);
        move_seconds += seconds_since(t);
        t = Clock::now();
        const double* layout = stored_layout(ctx, instance, StandardVariableId::pl);
        const double* cameras = stored_layout(ctx, instance, StandardVariableId::camera_3d);
        int32_t units = 0;
        void* parameters = nullptr;
        history_get_value(mv_history(ctx), instance, 1,
                          static_cast<int32_t>(StandardVariableId::ppl), &units, &parameters);
        MVInstance* r = app.record();
        for (int32_t k = 0; k < kCells && layout != nullptr; ++k) {
            const double* g = layout + 2 + 6 * k;
            Subplot* s = &r->subplots[k];
            scale_set_options(s, 0, 0x253);
            scale_set_flags(s, kPlotFrame | kPlotLabel | kPlotMargin | 0x1000, 0x1ff044);
            scale_mark_manual(s);
            scale_set_option_byte(s, 1);
            scale_release_locked_axes(s);
            scale_set_limits(s, g[2], g[3], g[4], g[5]);
        }
        benchmark::DoNotOptimize(cameras);
        benchmark::DoNotOptimize(parameters);
        direct_seconds += seconds_since(t);
        if (layout == nullptr) state.SkipWithError("no stored layout");
    }
    state.counters["ratio_to_direct_setters"] =
        direct_seconds > 0 ? move_seconds / direct_seconds : 0;
}
BENCHMARK(BM_MoveSelectedSubplots);

}  // namespace

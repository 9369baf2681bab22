// What the plot builder benchmarks write into: a list and a 2-D subplot on the frame
// (0, 500, 0, 500) with the engine's initial style; and the data ramps they draw.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mv/support/compile_fixture.h"
#include "mv/support/mv_test_host.h"
#include "plot/plot_internal.h"
#include "plot/support/plot_lists.h"

namespace mervato::bench {

struct PlotTarget {
    explicit PlotTarget(int32_t capacity) : list(static_cast<size_t>(capacity)) {
        testing::frame_subplot(&subplot);
        init_plot_style(&style);
    }
    // One builder call on a list emptied first.
    int run(PlotBuilder builder, EngineContext* ctx, int nargin, int32_t variant,
            const PlotStyle* default_style = nullptr) {
        length = 0;
        const PlotCall c{ctx,         nargin,
                         0,           &subplot,
                         variant,     list.data(),
                         static_cast<int32_t>(list.size()), &length,
                         default_style};
        return builder(c);
    }
    Subplot subplot;
    PlotStyle style;
    std::vector<double> list;
    int32_t length = 0;
};

// n values between 0 and 1012 x scale in a fixed scattered order.
inline std::vector<double> ramp(int32_t n, double scale) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k)
        v[static_cast<size_t>(k)] = scale * static_cast<double>((int64_t{k} * 7919) % 1013);
    return v;
}

/// Compiles the application into the host, initialises it (subplot 0 showing its draw handler)
/// and times its redraws: the instance, or -1 when the benchmark was skipped.
inline int32_t time_redraws(benchmark::State& state, testing::MVTestHost& host,
                            const std::string& text) {
    const testing::CompileOutcome o = testing::compile_application(host, text);
    if (o.status != 0) std::abort();
    if (mv_init_instance(host.holder(), o.instance) != 0) {
        state.SkipWithError(host.take_output(2).c_str());
        return -1;
    }
    if (!testing::shows_draw_handler(host.ctx(), o.instance)) std::abort();
    for (auto _ : state) {
        if (mv_redraw(host.holder(), o.instance) != 0) state.SkipWithError("redraw failed");
    }
    return o.instance;
}

}  // namespace mervato::bench

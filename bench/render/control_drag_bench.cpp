// A slider drag step on a panel of twenty controls, a ratio to its peer timed in the same
// iteration: figure_mouse_drag over the slider (which lays the redrawn panel out, finds the
// slider, runs the mousedrag handler and redraws) against the same mousedrag handler call and
// mv_redraw made directly (ratio_to_handler_and_redraw). Target: within 1.5 times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "mv/mv.h"
#include "mv/support/mv_test_host.h"
#include "quiet_host.h"
#include "render/render.h"
#include "render/support/control_elements.h"
#include "render/support/curve_figures.h"
#include "render/support/recording_driver.h"

namespace {

using mervato::bench::Clock;
using mervato::bench::seconds_since;
using namespace mervato;

// The panel of the renderer's benchmarks, its logarithmic slider given an id and bound to g.
std::string panel_application() {
    std::string body = testing::kPanelBody;
    const std::string gain = "slider('Gain', 10, [1 100], 'l');";
    body.replace(body.find(gain), gain.size(), "slider('Gain', g, [1 100], 'l', id=4);");
    return "variables g\ninit (g) = deal(10)\nfigure \"F\"\ndraw d(g)\n"
           "mousedrag (g) = deal(_x1)\nfunctions {@\nfunction d(g)\n  " +
           body + "\n@}\n";
}

void BM_SliderDragStep(benchmark::State& state) {
    testing::MVTestHost host{size_t{64} << 20, size_t{256} << 20};
    const std::string text = panel_application();
    int32_t instance = -1;
    if (mv_open_file(host.holder(), &instance, nullptr, "f.mv", 4, nullptr, text.data(),
                     static_cast<int32_t>(text.size()), false, nullptr, nullptr, nullptr) != 0 ||
        mv_init_instance(host.holder(), instance) != 0) {
        state.SkipWithError("the application did not open");
        return;
    }
    testing::NullSink null;
    bench::quiet_host(host.ctx(), &null);
    mv_resize(host.holder(), instance, 0, 400, 0, 600);
    if (mv_redraw(host.holder(), instance) != 0) {
        state.SkipWithError("the panel did not draw");
        return;
    }

    // The slider's track as the layout places it.
    int32_t pos = 0;
    double* list = nullptr;
    int32_t length = 0;
    render_subplot_at(host.ctx(), instance, &pos, kRenderLayoutOnly, &null.driver, &null.recording);
    display_store_find(mv_display_store(host.ctx()), instance, &list, &length);
    ElementView e;
    double t0 = 0, t1 = 0, row = 0;
    for (int32_t p = 0; p < length && e.open(list, length, p); p = e.next()) {
        if (e.kind() == kElementSliderVariant && e.word(1) == 4) {
            t0 = e.word(7);
            t1 = e.word(8);
            row = (e.word(9) + e.word(10)) / 2;
        }
    }
    if (!(t1 > t0)) {
        state.SkipWithError("the slider was not laid out");
        return;
    }
    MVEngineContext** holder = host.holder();
    if (figure_mouse_down(holder, instance, (t0 + t1) / 2, row, false) != 10201) {
        state.SkipWithError("the press did not catch the slider");
        return;
    }
    const int32_t handler =
        mv_find_instance(host.ctx(), instance)->subplots[0].handler_records[kDragSlot];

    double step_seconds = 0, direct_seconds = 0;
    bool left = false;
    for (auto _ : state) {
        left = !left;
        const double x = left ? t0 + 0.4 * (t1 - t0) : t0 + 0.6 * (t1 - t0);
        auto t = Clock::now();
        const int stepped = figure_mouse_drag(holder, instance, x, row, false);
        step_seconds += seconds_since(t);
        t = Clock::now();
        const int called =
            mv_call_handler(holder, instance, handler, true, true, false, 0, kRecordMouseDrag, true,
                            0, 1, -1, nullptr, 0, nullptr, "mousedrag");
        const int drawn = mv_redraw(holder, instance);
        direct_seconds += seconds_since(t);
        if (stepped != 10201 || called != 0 || drawn != 0) {
            state.SkipWithError("the drag step or its peer failed");
            break;
        }
    }
    figure_mouse_up(holder, instance, false);
    state.counters["ratio_to_handler_and_redraw"] =
        direct_seconds > 0 ? step_seconds / direct_seconds : 0;
}
BENCHMARK(BM_SliderDragStep);

}  // namespace

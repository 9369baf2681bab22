// One step of a drag on the point application: the pointer moves, the mousedrag handler runs
// from the level before the press, and the redraw brings the make output r up to date, runs
// the draw handler into the subplot's list and stores the plot state. Its peer makes the same
// three handler calls directly (mousedrag, the make handler as the dispatch nests it, draw into
// a list opened once and emptied before each step). Target: within 1.5 times.
// The same step through the figure's drag entry point (rate limit, idle check, the pointer
// update of the drag, mousedrag and the redraw) has the mousedrag call and the redraw made
// directly as its peer. Target: within 1.5 times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mv/mv.h"
#include "render/figure_interaction.h"
#include "tests/mv/support/compile_fixture.h"
#include "tests/mv/support/mv_test_host.h"
#include "tests/mv/support/point_application.h"
#include "tests/mv/support/test_rows.h"

namespace {

using namespace mervato;
using testing::MVTestHost;

struct Dragging {
    Dragging() : host(size_t{8} << 20) {
        if (host.create_status() != 0 || testing::install_test_rows(host) != 0) std::abort();
        const testing::CompileOutcome out = testing::compile_application(host, testing::kPointApplication);
        if (out.status != 0 || mv_init_instance(host.holder(), 0) != 0 ||
            mv_redraw(host.holder(), 0) != 0) {
            std::abort();
        }
        const int32_t* h = mv_find_instance(ctx(), 0)->subplots[0].handler_records;
        draw = h[0];
        mousedrag = h[2];
        int32_t i = -1;
        if (mv_next_record(ctx(), 0, &i, kRecordMake) != 0) std::abort();
        make = i + 2 - out.header;
        if (draw < 0 || mousedrag < 0) std::abort();
        // The press: its level, and the pointer in data units.
        if (history_push_level(mv_history(ctx()), 0, UndoReason::element_drag) != 0) std::abort();
        ctx()->event.subplot = 0;
        ctx()->event.valid = FE_X | FE_Y | FE_X1 | FE_Y1;
    }
    MVEngineContext* ctx() const { return host.ctx(); }
    // The pixel of a data point in the subplot's current map.
    double px(double x) const {
        const Subplot& s = mv_find_instance(ctx(), 0)->subplots[0];
        return s.map[kMapXOffset] + s.map[kMapXFactor] * x;
    }
    double py(double y) const {
        const Subplot& s = mv_find_instance(ctx(), 0)->subplots[0];
        return s.map[kMapYOffset] + s.map[kMapYFactor] * y;
    }
    // The pointer of the next step.
    void move() {
        step = (step + 1) % 16;
        ctx()->event.x1 = 1 + step;
        ctx()->event.y1 = 2 + step;
    }
    int call(int32_t offset, int32_t kind, bool previous, bool nested) {
        return mv_call_handler(host.holder(), 0, offset, previous, true, nested, 0, kind, true, 0,
                               1, -1, nullptr, 0, nullptr, "bench");
    }

    MVTestHost host;
    int32_t draw = -1;
    int32_t mousedrag = -1;
    int32_t make = -1;
    int step = 0;
};

void BM_DragStep(benchmark::State& state) {
    Dragging app;
    for (auto _ : state) {
        app.move();
        if (app.call(app.mousedrag, kRecordMouseDrag, true, false) != 0 ||
            mv_redraw(app.host.holder(), 0) != 0) {
            state.SkipWithError("the step failed");
        }
    }
}
BENCHMARK(BM_DragStep);

// The peer: the same handler calls made directly.
void BM_DragStepHandlersCalledDirectly(benchmark::State& state) {
    Dragging app;
    display_list_begin(app.ctx(), 0, true);
    for (auto _ : state) {
        app.move();
        app.ctx()->open_list_length = 0;
        if (app.call(app.mousedrag, kRecordMouseDrag, true, false) != 0 ||
            app.call(app.make, kRecordMake, false, true) != 0 ||
            app.call(app.draw, kRecordDraw, false, false) != 0) {
            state.SkipWithError("a handler failed");
        }
    }
    display_list_end(app.ctx());
}
BENCHMARK(BM_DragStepHandlersCalledDirectly);

void BM_DragStepThroughTheFigure(benchmark::State& state) {
    Dragging app;
    mv_resize(app.host.holder(), 0, 0, 400, 0, 300);
    if (mv_redraw(app.host.holder(), 0) != 0 ||
        figure_mouse_down(app.host.holder(), 0, app.px(1), app.py(1), false) != 10201) {
        state.SkipWithError("the press failed");
        return;
    }
    for (auto _ : state) {
        app.move();
        if (figure_mouse_drag(app.host.holder(), 0, app.px(app.ctx()->event.x1),
                              app.py(app.ctx()->event.y1), false) != 10201) {
            state.SkipWithError("the step failed");
        }
    }
}
BENCHMARK(BM_DragStepThroughTheFigure);

}  // namespace

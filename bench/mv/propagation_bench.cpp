// Make propagation and a drag-like step through the dispatch, each against its peer in the same
// run:
// - a chain of 30 make handlers (v_k = v_(k-1) + 1), every output without value, recomputed
//   before one handler that reads the last; the peer calls the same 30 make payloads directly,
//   in chain order, as nested calls, then the reading handler (target: within 2 times);
// - a handler storing 2 of 20 variables, which discards the outputs of 10 make records, then
//   mv_redraw_subplots of a 2-by-2 grid with trivial draw handlers; the peer makes the same five
//   handler calls directly, each as the host calls a handler, into an open list (target: within
//   1.5 times);
// - mv_redraw of a 5-by-5 grid whose draw handlers each call testdot once; the peer calls the
//   25 draw handlers directly, as the redraw does, into a list opened once and emptied before
//   each pass (target: within 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mv/mv.h"
#include "tests/mv/support/compile_fixture.h"
#include "tests/mv/support/mv_test_host.h"
#include "tests/mv/support/test_rows.h"

namespace {

using namespace mervato;
using testing::MVTestHost;

constexpr size_t kBlock = size_t{8} << 20;
constexpr int kChain = 30;

struct Application {
    explicit Application(const std::string& text) : host(kBlock) {
        if (host.create_status() != 0 || testing::install_test_rows(host) != 0) std::abort();
        const testing::CompileOutcome out = testing::compile_application(host, text);
        if (out.status != 0 || mv_init_instance(host.holder(), out.instance) != 0) std::abort();
        instance = out.instance;
        header = out.header;
    }
    MVEngineContext* ctx() const { return host.ctx(); }
    // Payload offsets from the header of the records of the kind, in record order.
    std::vector<int32_t> payloads(int32_t kind) const {
        std::vector<int32_t> out;
        const int32_t* w = mv_record_words(ctx());
        for (int32_t i = header + w[header + 1];
             i < ctx()->record_words && w[i] != kRecordFileHeader; i += w[i + 1]) {
            if (w[i] == kind) out.push_back(i + 2 - header);
        }
        return out;
    }
    int32_t id(const std::string& name) const {
        int32_t out = -1;
        name_table_find(mv_name_table(ctx()), name.c_str(), static_cast<int32_t>(name.size()),
                        &out);
        return out;
    }
    // Takes the value of the variable at the current level: no value, not invalidated.
    void clear(int32_t variable) const {
        if (history_mark_variable(mv_history(ctx()), instance, 0, variable, false) != 0)
            std::abort();
    }
    int call(int32_t offset, bool nested, int32_t subplot, int32_t kind) {
        return mv_call_handler(host.holder(), instance, offset, false, true, nested, subplot,
                               kind, false, 0, 1, -1, nullptr, 0, nullptr, "bench");
    }

    MVTestHost host;
    int32_t instance = 0;
    int32_t header = 0;
};

// ---------------------------------------------------------------------------------------------
// The make chain.

std::string chain_text() {
    std::string text = "variables";
    for (int k = 0; k <= kChain; ++k) text += " v" + std::to_string(k);
    text += " last\ninit (v0) = deal(1)\n";
    for (int k = 1; k <= kChain; ++k) {
        text += "make (v" + std::to_string(k) + ") = v" + std::to_string(k - 1) + " + 1\n";
    }
    text += "resize (last) = deal(v" + std::to_string(kChain) + ")\n";
    return text;
}

struct Chain : Application {
    Chain() : Application(chain_text()) {
        for (int k = 1; k <= kChain; ++k) {
            std::string name = "v";
            name += std::to_string(k);
            outputs.push_back(id(name));
        }
        makes = payloads(kRecordMake);
        reader = payloads(kRecordResize).at(0);
        if (makes.size() != kChain) std::abort();
    }
    void invalidate() const {
        for (int32_t v : outputs) clear(v);
    }
    std::vector<int32_t> outputs;
    std::vector<int32_t> makes;
    int32_t reader = 0;
};

void BM_MakeChainThroughDispatch(benchmark::State& state) {
    Chain app;
    for (auto _ : state) {
        state.PauseTiming();
        app.invalidate();
        state.ResumeTiming();
        if (app.call(app.reader, false, -1, kRecordKeyDown) != 0)
            state.SkipWithError("the handler failed");
    }
}
BENCHMARK(BM_MakeChainThroughDispatch);

// The peer: the same make payloads called directly, the order known beforehand.
void BM_MakeChainCalledDirectly(benchmark::State& state) {
    Chain app;
    for (auto _ : state) {
        state.PauseTiming();
        app.invalidate();
        state.ResumeTiming();
        for (int32_t offset : app.makes) {
            if (app.call(offset, true, -1, kRecordMake) != 0) state.SkipWithError("make failed");
        }
        if (app.call(app.reader, false, -1, kRecordKeyDown) != 0)
            state.SkipWithError("the handler failed");
    }
}
BENCHMARK(BM_MakeChainCalledDirectly);

// ---------------------------------------------------------------------------------------------
// The drag-like step.

std::string drag_text() {
    std::string text = "variables";
    for (int k = 0; k < 10; ++k) text += " v" + std::to_string(k) + " w" + std::to_string(k);
    text += "\n";
    for (int k = 0; k < 10; ++k) {
        text += "make (w" + std::to_string(k) + ") = v0 + " + std::to_string(k) + " * v1\n";
    }
    text += "init (v0, v1, v2) = deal(0, 1, 2)\nresize (v0, v1) = deal(2, 3)\n";
    for (int k = 0; k < 4; ++k) {
        text += "figure \"F" + std::to_string(k) + "\"\ndraw testdot(v2, " + std::to_string(k) +
                ")\n";
    }
    return text;
}

struct Drag : Application {
    Drag() : Application(drag_text()) {
        drag = payloads(kRecordResize).at(0);
        draws = payloads(kRecordDraw);
        if (draws.size() != 4) std::abort();
        MVInstance* r = mv_find_instance(ctx(), instance);
        r->rows = 2;
        r->columns = 2;
        for (int32_t k = 0; k < 4; ++k) r->subplots[k].handler_records[0] = draws[k];
        // Every make output has a value, which the drag then discards.
        if (run_make_handlers(host.holder(), instance, -1, 0, true) != 0) std::abort();
    }
    int32_t drag = 0;
    std::vector<int32_t> draws;
};

void BM_DragStep(benchmark::State& state) {
    Drag app;
    for (auto _ : state) {
        if (app.call(app.drag, false, -1, kRecordMouseDrag) != 0 ||
            mv_redraw_subplots(app.host.holder(), app.instance) != 0) {
            state.SkipWithError("the step failed");
        }
    }
}
BENCHMARK(BM_DragStep);

// The peer: the drag handler and the four draw handlers called directly as the host calls a
// handler, into a list opened once and emptied before each step.
void BM_DragStepCalledDirectly(benchmark::State& state) {
    Drag app;
    display_list_begin(app.ctx(), app.instance, true);
    for (auto _ : state) {
        app.ctx()->open_list_length = 0;
        if (app.call(app.drag, false, -1, kRecordMouseDrag) != 0) state.SkipWithError("drag failed");
        for (int32_t k = 0; k < 4; ++k) {
            if (app.call(app.draws[k], false, k, kRecordDraw) != 0)
                state.SkipWithError("draw failed");
        }
    }
    display_list_end(app.ctx());
}
BENCHMARK(BM_DragStepCalledDirectly);

// ---------------------------------------------------------------------------------------------
// The redraw of a 5-by-5 grid.

constexpr int32_t kGridSide = 5;
constexpr int32_t kGridCells = kGridSide * kGridSide;

std::string grid_text() {
    std::string text = "variable a\ninit (a) = deal(1)\n";
    for (int k = 0; k < kGridCells; ++k) {
        text += "figure \"F" + std::to_string(k) + "\"\ndraw testdot(a, " + std::to_string(k) +
                ")\n";
    }
    return text;
}

struct Grid : Application {
    Grid() : Application(grid_text()) {
        draws = payloads(kRecordDraw);
        if (draws.size() != kGridCells) std::abort();
        MVInstance* r = mv_find_instance(ctx(), instance);
        const double view[4] = {0, 1000, 0, 800};
        std::memcpy(r->view_rect, view, sizeof view);
        instance_set_subplot_grid(ctx(), instance, kGridSide, kGridSide);
        r = mv_find_instance(ctx(), instance);
        if (r->rows * r->columns != kGridCells) std::abort();
        for (int32_t k = 0; k < kGridCells; ++k) r->subplots[k].handler_records[0] = draws[k];
        // One redraw must leave one testdot element per subplot in the list.
        if (mv_redraw(host.holder(), instance) != 0 || dots() != kGridCells) std::abort();
    }
    int32_t dots() const {
        auto* store = reinterpret_cast<DisplayStore*>(mv_segment(ctx(), kPlotSegment));
        double* data = nullptr;
        int32_t n = 0;
        if (!display_store_find(store, instance, &data, &n)) return 0;
        int32_t found = 0;
        for (int32_t i = 0; i + testing::kTestDotDoubles <= n; ++i) {
            if (data[i] == testing::kTestDotKind && data[i + 1] == -1) ++found;
        }
        return found;
    }
    std::vector<int32_t> draws;
};

void BM_RedrawGrid5x5(benchmark::State& state) {
    Grid app;
    for (auto _ : state) {
        if (mv_redraw(app.host.holder(), app.instance) != 0)
            state.SkipWithError("the redraw failed");
    }
}
BENCHMARK(BM_RedrawGrid5x5);

// The peer: the 25 draw handlers called directly, with the event inputs as the redraw gives
// them, into a list opened once and emptied before each pass.
void BM_GridDrawHandlersCalledDirectly(benchmark::State& state) {
    Grid app;
    display_list_begin(app.ctx(), app.instance, true);
    for (auto _ : state) {
        app.ctx()->open_list_length = 0;
        for (int32_t k = 0; k < kGridCells; ++k) {
            if (mv_call_handler(app.host.holder(), app.instance, app.draws[k], false, true, false,
                                k, kRecordDraw, true, 0, 1, -1, nullptr, 0, nullptr,
                                "bench") != 0) {
                state.SkipWithError("draw failed");
            }
        }
    }
    display_list_end(app.ctx());
}
BENCHMARK(BM_GridDrawHandlersCalledDirectly);

}  // namespace

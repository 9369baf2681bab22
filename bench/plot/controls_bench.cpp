// A control panel against its peer (every redraw, and so every drag of a slider, writes the
// panel again): a draw handler writing 20 sliders, 20 check boxes, a pop-up menu of 20 entries
// and 10 text fields, one call per control, against the same handler making one plot call in
// their place, each curve of about the control's size (two points: 17 doubles; the pop-up menu
// against eleven points: 35 doubles).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "mv/mv.h"
#include "mv/support/compile_fixture.h"
#include "mv/support/mv_test_host.h"
#include "plot/support/plot_lists.h"
#include "plot_target.h"

namespace {

using namespace mervato;

constexpr const char* kVariables =
    "variables v\n"
    "init (v) = mod((1:20) * 7, 10) / 10\n"
    "figure \"Panel\"\n"
    "draw panel(v)\n"
    "functions {@\n";

constexpr const char* kControls =
    "function panel(v)\n"
    "  for k = 1:20\n"
    "    slider('Channel 01', v(k), [0 1], id=k);\n"
    "  end\n"
    "  for k = 1:20\n"
    "    button('Channel 01', v(k) > 0.5, 'c', id=k);\n"
    "  end\n"
    "  popupmenu('Mode', {'Entry 01', 'Entry 02', 'Entry 03', 'Entry 04', 'Entry 05', "
    "'Entry 06', 'Entry 07', 'Entry 08', 'Entry 09', 'Entry 10', 'Entry 11', 'Entry 12', "
    "'Entry 13', 'Entry 14', 'Entry 15', 'Entry 16', 'Entry 17', 'Entry 18', 'Entry 19', "
    "'Entry 20'}, 2);\n"
    "  for k = 1:10\n"
    "    textfield('Channel 01', '%.2f', v(k), id=k);\n"
    "  end\n"
    "@}\n";

constexpr const char* kCurves =
    "function panel(v)\n"
    "  for k = 1:20\n"
    "    plot([0 1], [v(k) v(k)], id=k);\n"
    "  end\n"
    "  for k = 1:20\n"
    "    plot([0 1], [v(k) 0], id=k);\n"
    "  end\n"
    "  plot(0:10, v(1:11));\n"
    "  for k = 1:10\n"
    "    plot([0 1], [v(k) v(k)], id=k);\n"
    "  end\n"
    "@}\n";

void redraw(benchmark::State& state, const char* handler, size_t elements) {
    testing::MVTestHost host(size_t{4} << 20, size_t{64} << 20);
    const int32_t instance = bench::time_redraws(state, host, std::string(kVariables) + handler);
    if (instance < 0) return;
    const std::vector<double> drawn = testing::instance_list(host.ctx(), instance);
    size_t count = 0;
    for (size_t e = 5; e < drawn.size(); e += 4 + static_cast<size_t>(drawn[e + 3]))
        ++count;
    if (count != elements) state.SkipWithError("the redraw did not draw the panel");
    state.SetItemsProcessed(state.iterations() * 51);
}

void BM_RedrawControlPanel(benchmark::State& state) {
    redraw(state, kControls, 51);
}
void BM_RedrawCurvePanel(benchmark::State& state) {
    redraw(state, kCurves, 51);
}
BENCHMARK(BM_RedrawControlPanel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawCurvePanel)->Unit(benchmark::kMicrosecond);

}  // namespace

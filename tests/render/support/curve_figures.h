// Applications that fill their display lists with curves, for the benchmarks and the allocation
// test of the renderer: opened in the MV test host, laid out at a size, their subplots all
// showing the one figure, and drawn into the display list; and the null sink they draw into.
#pragma once

#include <string>
#include <vector>

#include "mv/mv.h"
#include "mv/support/mv_test_host.h"
#include "render/support/recording_driver.h"

namespace mervato::testing {

struct CurveFigure {
    MVTestHost host{size_t{64} << 20, size_t{256} << 20};
    std::string text;
    int32_t instance = -1;
    int status = 0;

    // The draw handler runs `body` in every subplot of the rows x columns grid.
    CurveFigure(const std::string& body, double width, double height, int32_t rows = 1,
                int32_t columns = 1) {
        text = "figure \"F\"\ndraw d()\nfunctions {@\nfunction d()\n" + body + "\n@}\n";
        status = mv_open_file(host.holder(), &instance, nullptr, "figure.mv", 9, nullptr,
                              text.data(), static_cast<int32_t>(text.size()), false, nullptr,
                              nullptr, nullptr);
        if (status == 0) status = mv_init_instance(host.holder(), instance);
        if (status != 0) return;
        if (rows * columns > 1) {
            instance_set_subplot_grid(ctx(), instance, rows, columns);
            const int32_t figure = record()->subplots[0].figure_record;
            for (int32_t k = 0; k < rows * columns && status == 0; ++k) {
                status = subplot_assign_figure(ctx(), instance, k / columns, k % columns, figure,
                                               true);
            }
        }
        mv_resize(host.holder(), instance, 0, width, 0, height);
        if (status == 0) status = mv_redraw(host.holder(), instance);
    }

    MVEngineContext* ctx() { return host.ctx(); }
    MVInstance* record() { return mv_find_instance(host.ctx(), instance); }
    // A copy of the instance's display list.
    std::vector<double> list() {
        double* data = nullptr;
        int32_t n = 0;
        display_store_find(mv_display_store(ctx()), instance, &data, &n);
        return std::vector<double>(data, data + n);
    }
};

// The recording driver in its null-sink mode: calls are counted, nothing is kept.
struct NullSink {
    GraphicsDriver driver = recording_driver();
    Recording recording;
    NullSink() { recording.null_sink = true; }
};

// One subplot holding a sine of 10^5 points without marker.
inline const char* const kSineBody = "x = (0:99999) * 0.0002;\n  plot(x, sin(50 * x));";
// 500 curves of 10 points, drawn in each subplot of a 2 x 2 grid: 2,000 curves.
inline const char* const kShortCurvesBody = "x = 1:10;\n  plot(x, (1:500)' * x);";

}  // namespace mervato::testing

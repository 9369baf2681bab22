// Renders a subplot marker followed by the input's doubles as one run of a display list, in a
// 2-D and a 3-D subplot, drawing and laying out, through a driver that only counts, and hit-tests
// the run at four pointer positions. Every clip pushed must be popped and a hit may mark only
// defined event fields; the list and the scratch area are allocated to their exact sizes, so
// the address sanitizer reports any read or write outside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mv/mv.h"
#include "render/render.h"

namespace mervato {
namespace {

struct Counts {
    int depth = 0;
    bool underflow = false;
};

Counts& counts(void* device) {
    return *static_cast<Counts*>(device);
}

GraphicsDriver counting_driver() {
    GraphicsDriver d{};
    d.push_clip = [](double, double, double, double, void* device) { counts(device).depth += 1; };
    d.pop_clip = [](void* device) {
        Counts& c = counts(device);
        if (c.depth == 0) c.underflow = true;
        c.depth -= 1;
    };
    d.draw_polyline = [](const double*, const double*, int, const PlotStyle*, void*) {};
    d.draw_marker = [](double, double, double, double, const PlotStyle*, void*) {};
    d.draw_text = [](double, double, const char*, int, uint32_t, const uint32_t*, void*) {};
    d.measure_text = [](const char*, int length, double* width, double* height, double* descent,
                        double* axis, void*) {
        if (width != nullptr) *width = 7.0 * length;
        if (height != nullptr) *height = 12;
        if (descent != nullptr) *descent = -3;
        if (axis != nullptr) *axis = 4;
    };
    d.select_font = [](const char*, double, int, const uint32_t*, void*) {};
    d.draw_focus_rect = [](double, double, double, double, void*) {};
    d.draw_image = [](double, double, int, int, int, int, const uint8_t*, const uint8_t*,
                      const uint8_t*, void*) {};
    d.get_scale = [](double* sx, double* sy, void*) { *sx = *sy = 1; };
    d.fill_rect = [](double, double, double, double, int, void*) {};
    d.margin_left = 5.0;
    d.margin_right = 0.5;
    d.margin_top = 2.0;
    d.margin_bottom = 2.0;
    d.width_scale = d.height_scale = 1;
    d.spacing_x = d.spacing_y = 8;
    d.hit_tolerance = 20;
    return d;
}

Subplot fuzz_subplot(bool three_d) {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_3d(&s);
    scale_set_3d(&s, three_d);
    s.plot_options = kPlotOptionsReset;
    scale_set_frame(&s, 0, 400, 0, 300);
    const double range[2] = {0, 10};
    scale_extend_limits_by_data(&s, range, range, range, 2);
    scale_fit_limits(&s, false, 0);
    scale_invalidate_frame(&s);
    return s;
}

// A subplot marker followed by the n input doubles, in memory of exactly that length.
std::unique_ptr<double[]> marked_list(const uint8_t* data, size_t n) {
    std::unique_ptr<double[]> list(new double[n + 5]);
    const double marker[5] = {kElementSubplotMarker, -1, -1, 1, 0};
    std::memcpy(list.get(), marker, sizeof marker);
    if (n > 0) std::memcpy(list.get() + 5, data, n * sizeof(double));
    return list;
}

constexpr int32_t kScratchDoubles = 4096;
constexpr int32_t kDefinedEventBits = 0x1FFFF;
constexpr size_t kMaxInputDoubles = 1 << 16;

}  // namespace
}  // namespace mervato

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mervato;
    const size_t n = size / sizeof(double);
    if (n > kMaxInputDoubles) return 0;
    const int32_t length = static_cast<int32_t>(n) + 5;
    const GraphicsDriver driver = counting_driver();
    for (const bool three_d : {false, true}) {
        for (const bool layout_only : {false, true}) {
            std::unique_ptr<double[]> list = marked_list(data, n);
            std::unique_ptr<double[]> scratch(new double[kScratchDoubles]);
            Subplot subplot = fuzz_subplot(three_d);
            Counts c;
            int32_t pos = 0;
            render_display_run(list.get(), length, scratch.get(), kScratchDoubles, &subplot, &pos,
                               nullptr, nullptr, nullptr, nullptr, nullptr,
                               TextFieldState{-1, {0, 0, 0}}, layout_only, &driver, &c);
            if (c.depth != 0 || c.underflow || pos < 0 || pos > length) std::abort();
        }
        std::unique_ptr<double[]> list = marked_list(data, n);
        std::unique_ptr<double[]> scratch(new double[kScratchDoubles]);
        Subplot subplot = fuzz_subplot(three_d);
        subplot.plot_options |= kPlotLegend;
        constexpr double kPointers[4][2] = {{200, 150}, {0, 0}, {399.5, 12}, {37, 288}};
        for (const auto& p : kPointers) {
            FigureEvent ev{};
            Counts c;
            hit_test_run(list.get(), length, 0, scratch.get(), kScratchDoubles, &subplot, p[0], p[1],
                         driver.hit_tolerance, p[0] < 100, &ev, &driver, &c);
            if ((ev.valid & ~kDefinedEventBits) != 0 || subplot.transform_on_second_y != 0) {
                std::abort();
            }
        }
    }
    return 0;
}

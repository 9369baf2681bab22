// A renderer run over hand-made elements, for the tests of the per-kind drawing: a 2-D subplot
// whose frame is (0, 100) x (0, 100) pixels with x' = 5 + 10 x and y' = 100 - 10 y, a scratch
// area, the recording driver and a run state as the display-list renderer sets it up.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mv/mv.h"
#include "render/element_procedures.h"
#include "render/support/recording_driver.h"

namespace mervato::testing {

inline Subplot linear_subplot() {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_2d(&s, true);
    const double frame[4] = {0, 100, 0, 100};
    std::memcpy(s.inner, frame, sizeof frame);
    std::memcpy(s.outer, frame, sizeof frame);
    s.scaled = 1;
    s.axis_state[kAxisX] = s.axis_state[kAxisY] = kAxisLocked;
    s.map[kMapXOffset] = 5;
    s.map[kMapXFactor] = 10;
    s.map[kMapYOffset] = 100;
    s.map[kMapYFactor] = -10;
    return s;
}

inline PlotStyle plain_style(char line_kind, char marker, uint8_t flags = 0) {
    PlotStyle s;
    init_plot_style(&s);
    s.line_kind = line_kind;
    s.marker = marker;
    s.flags = flags;
    s.line_colour = 0xFF0000FFu;
    return s;
}

// [kind, -1, 1, count, style (full or line part), payload...].
inline std::vector<double> styled_element(int kind, const PlotStyle& style, bool line_only,
                                          const std::vector<double>& payload) {
    std::vector<double> e(line_only ? 8 : 12, 0.0);
    display_element_store_style(e.data(), 0, style, line_only);
    e[0] = kind;
    e[1] = -1;
    e[2] = 1;
    e.insert(e.end(), payload.begin(), payload.end());
    e[3] = static_cast<double>(e.size() - 4);
    return e;
}

// A curve element of kind 1 (or 15 with zs) with the full style.
inline std::vector<double> curve_element(const PlotStyle& style, const std::vector<double>& xs,
                                         const std::vector<double>& ys,
                                         const std::vector<double>& zs = {}) {
    std::vector<double> payload = {static_cast<double>(xs.size())};
    payload.insert(payload.end(), xs.begin(), xs.end());
    payload.insert(payload.end(), ys.begin(), ys.end());
    payload.insert(payload.end(), zs.begin(), zs.end());
    return styled_element(zs.empty() ? 1 : 15, style, false, payload);
}

struct RunFixture {
    Subplot subplot = linear_subplot();
    GraphicsDriver driver = recording_driver();
    Recording recording;
    std::vector<double> scratch = std::vector<double>(4096, 0.0);
    PlotStyle box_style{}, grid_style{}, grid_template_style{}, frame_style{}, legend_style{};
    bool framed = true;

    RunFixture() {
        init_plot_style(&box_style);
        init_plot_style(&grid_style);
        init_plot_style(&grid_template_style);
        init_plot_style(&frame_style);
        init_plot_style(&legend_style);
        legend_style.flags = kStyleFilled;
        legend_style.fill_colour = 0xFFFFFFFFu;
    }

    // The state of a run over the list, as the renderer's prologue leaves it.
    RenderRunState state(std::vector<double>& list) {
        RenderRunState run{};
        run.list = list.data();
        run.length = static_cast<int32_t>(list.size());
        run.scratch = scratch.data();
        run.scratch_capacity = static_cast<int32_t>(scratch.size());
        run.subplot = &subplot;
        run.box_style = &box_style;
        run.grid_style = &grid_style;
        run.grid_template_style = &grid_template_style;
        run.frame_style = &frame_style;
        run.legend_style = &legend_style;
        run.driver = &driver;
        run.device = &recording;
        run.framed = framed;
        run.far_limit = 100 * (std::fabs(subplot.inner[1] - subplot.inner[0]) +
                               std::fabs(subplot.inner[3] - subplot.inner[2]));
        run.light_element = run.material_element = run.popup_element = -1;
        run.control_columns = 1;
        init_plot_style(&run.style);
        return run;
    }

    // Runs the procedure on the element alone in its list; the list ends at the end of its
    // memory, so a read past the element shows under the address sanitizer.
    template <typename Procedure>
    void draw(Procedure procedure, const std::vector<double>& element) {
        std::vector<double> list = element;
        RenderRunState run = state(list);
        ElementView view;
        ASSERT_TRUE(view.open(list.data(), run.length, 0));
        procedure(run, view);
    }
};

}  // namespace mervato::testing

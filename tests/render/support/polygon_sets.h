// 3-D renderer fixtures: polygon-set elements (kind 17) written as the plot commands write them,
// and a 3-D subplot seen orthographically from above (x to the right, y up the screen) whose
// run hands its primitives to a real depth sorter, with access to the sorter's records.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mv/mv.h"
#include "render/depth_sorter.h"
#include "render/element_procedures.h"
#include "render/support/recording_driver.h"

namespace mervato::testing {

// [17, -1, 1, count, style, flags, m, nv, x, y, z, block, F, faces packed two per word].
inline std::vector<double> polygon_set_element(const PlotStyle& style, uint32_t flags, int m,
                                               const std::vector<double>& xs,
                                               const std::vector<double>& ys,
                                               const std::vector<double>& zs,
                                               const std::vector<double>& block,
                                               const std::vector<int32_t>& faces) {
    std::vector<double> e(12, 0.0);
    display_element_store_style(e.data(), 0, style, false);
    e[0] = kElementPolygons;
    e[1] = -1;
    e[2] = 1;
    e.insert(e.end(), {double(flags), double(m), double(xs.size())});
    e.insert(e.end(), xs.begin(), xs.end());
    e.insert(e.end(), ys.begin(), ys.end());
    e.insert(e.end(), zs.begin(), zs.end());
    e.insert(e.end(), block.begin(), block.end());
    e.push_back(m > 0 ? double(faces.size() / size_t(m)) : 0.0);
    std::vector<double> packed((faces.size() + 1) / 2, 0.0);
    if (!faces.empty()) std::memcpy(packed.data(), faces.data(), faces.size() * 4);
    e.insert(e.end(), packed.begin(), packed.end());
    e[3] = double(e.size() - 4);
    return e;
}

// A surface over a side x side grid on 0..1 x 0..2 with z = 5 + 4 sin(3x) cos(2y), as surf
// writes it without colour data: faces of m = 4 over the grid's squares, the z range after the
// vertices (flags 0x10 | 0x01 | 0x400 and the extra flags given).
inline std::vector<double> surface_element(int side, uint32_t extra_flags = 0) {
    std::vector<double> xs, ys, zs;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            xs.push_back(double(c) / (side - 1));
            ys.push_back(2.0 * r / (side - 1));
            zs.push_back(5 + 4 * std::sin(3 * xs.back()) * std::cos(2 * ys.back()));
        }
    }
    double zmin = zs[0], zmax = zs[0];
    for (double z : zs) {
        zmin = z < zmin ? z : zmin;
        zmax = z > zmax ? z : zmax;
    }
    std::vector<int32_t> faces;
    for (int r = 0; r + 1 < side; ++r) {
        for (int c = 0; c + 1 < side; ++c) {
            const int32_t v = r * side + c;
            faces.insert(faces.end(), {v, v + 1, v + side + 1, v + side});
        }
    }
    PlotStyle style;
    init_plot_style(&style);
    style.line_kind = 0;
    return polygon_set_element(style, 0x411u | extra_flags, 4, xs, ys, zs, {zmin, zmax}, faces);
}

// A 3-D subplot in the frame (0, 400) x (0, 300), limits x 0..1, y 0..2, z 0..10, orthographic
// from straight above; without the frame option, so no box is drawn.
inline Subplot top_view_subplot() {
    Subplot s;
    std::memset(&s, 0, sizeof s);
    scale_init_3d(&s);
    scale_set_3d(&s, true);
    s.plot_options = kPlotOptionsReset & ~(kPlotFrame | 0xFFFu);
    scale_set_frame(&s, 0, 400, 0, 300);
    scale_set_limits_xyz(&s, 0, 1, 0, 2, 0, 10);
    scale_set_margins(&s, 0, 0, 0, 0);
    s.scaled = 1;
    camera_set_orthographic(&s, true);
    camera_set_position(&s, 0, 0, 1);
    camera_set_up(&s, 0, 1, 0);
    scale_compute(&s);
    return s;
}

struct Projected {
    double x, y, z;
};

inline Projected project(const Subplot& s, double x, double y, double z) {
    Projected p{};
    scale_project_points_3d(&s, &x, &y, &z, 1, &p.x, &p.y, &p.z);
    return p;
}

// A run over one list in a 3-D subplot with a sorter of the given capacity in primitives.
struct Run3D {
    Subplot subplot = top_view_subplot();
    GraphicsDriver driver = recording_driver();
    Recording recording;
    std::vector<double> scratch = std::vector<double>(4096, 0.0);
    std::vector<double> sorter_memory;
    std::vector<double> list;
    DepthSorter* sorter = nullptr;
    PlotStyle styles[5];

    explicit Run3D(int capacity = 64) {
        sorter_memory.assign(size_t(48 + 96 * capacity) / 8, 0.0);
        sorter = depth_sorter_init(sorter_memory.data(), int64_t(sorter_memory.size()) * 8, true);
        for (PlotStyle& s : styles)
            init_plot_style(&s);
    }

    RenderRunState state() {
        RenderRunState run{};
        run.list = list.data();
        run.length = int32_t(list.size());
        run.scratch = scratch.data();
        run.scratch_capacity = int32_t(scratch.size());
        run.subplot = &subplot;
        run.box_style = &styles[0];
        run.grid_style = &styles[1];
        run.grid_template_style = &styles[2];
        run.frame_style = &styles[3];
        run.legend_style = &styles[4];
        run.driver = &driver;
        run.device = &recording;
        run.light_element = run.material_element = run.popup_element = -1;
        run.control_columns = 1;
        run.sorter = sorter;
        init_plot_style(&run.style);
        return run;
    }

    // Appends the element to the list and runs the procedure on it; answers its position, or
    // -1 when its length word does not fit the list.
    template <typename Procedure>
    int32_t draw(Procedure procedure, const std::vector<double>& element, int32_t material = -1) {
        const auto at = int32_t(list.size());
        list.insert(list.end(), element.begin(), element.end());
        RenderRunState run = state();
        run.material_element = material;
        ElementView view;
        if (!view.open(list.data(), run.length, at)) return -1;
        procedure(run, view);
        return at;
    }

    std::vector<DepthPrimitive> records() const {
        const auto* base = reinterpret_cast<const unsigned char*>(sorter);
        const auto* first = reinterpret_cast<const DepthPrimitive*>(base + sorter->records_offset);
        return {first, first + sorter->count};
    }
};

}  // namespace mervato::testing

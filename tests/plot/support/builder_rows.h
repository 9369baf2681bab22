// A bench for the plot builders called by VRK text: each row runs one builder on a list held
// between guard values, with a 2-D subplot on the frame (0, 500, 0, 500); the row "keep" stores
// the matrix it is given, so that tests read what a built-in answered.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "colours.h"
#include "plot/plot_internal.h"
#include "plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato::testing {

/// The four doubles of a style's line part as display_element_store_style writes them.
inline std::vector<double> line_doubles(const PlotStyle& style) {
    std::vector<double> e(12, 0.0);
    display_element_store_style(e.data(), 0, style, true);
    return std::vector<double>(e.begin() + 4, e.begin() + 8);
}

/// [kind, id, curve, count, line part..., payload...]: the count is filled in.
inline std::vector<double> line_element(double kind, double id, double curve,
                                        const PlotStyle& style,
                                        const std::vector<double>& payload) {
    std::vector<double> e = {kind, id, curve, static_cast<double>(4 + payload.size())};
    const std::vector<double> s = line_doubles(style);
    e.insert(e.end(), s.begin(), s.end());
    e.insert(e.end(), payload.begin(), payload.end());
    return e;
}

/// The engine's initial style with line kind 0 and, when filled, the flags Filled alone and the
/// fill colour (and the line colour too when both is set).
inline PlotStyle no_line(bool filled = false, uint32_t fill = 0, bool both = false) {
    PlotStyle s;
    init_plot_style(&s);
    s.line_kind = 0;
    if (filled) {
        s.flags = Filled;
        s.fill_colour = fill;
        if (both) s.line_colour = fill;
    }
    return s;
}

class BuilderRows : public TextRunTest, protected GuardedList {
  protected:
    void SetUp() override {
        TextRunTest::SetUp();
        init_plot_style(&base);
        frame_subplot(&subplot);
        const struct {
            const char* name;
            PlotBuilder builder;
            int32_t variant;
            bool default_style;
        } rows[] = {
            {"area", build_area, 0, false},
            {"bar", build_bar, 0, false},
            {"barh", build_bar, 1, false},
            {"line", build_line, 0, true},
            {"line3", build_line, 1, true},
            {"circle", build_circle, 0, true},
            {"activeregion", build_activeregion, 0, false},
            {"plotpoly", build_plotpoly, 0, false},
            {"mesh", build_mesh, 0, false},
            {"surf", build_mesh, 1, false},
            {"lightangle", build_lightangle, 0, false},
            {"material", build_material, 0, false},
            {"sensor3", build_sensor3, 0, false},
            {"campos", build_camera_vector, 'p', false},
            {"camtarget", build_camera_vector, 't', false},
            {"camup", build_camera_vector, 'u', false},
            {"camva", build_camva, 0, false},
            {"camproj", build_camproj, 0, false},
            {"camdolly", build_camdolly, 0, false},
            {"campan", build_campan, 0, false},
            {"camorbit", build_camorbit, 0, false},
            {"camroll", build_camroll, 0, false},
            {"camzoom", build_camzoom, 0, false},
            {"image", build_image, 0, false},
            {"pcolor", build_pcolor, 0, false},
            {"colormap", build_colormap, 0, false},
            {"plotroots", plotroots_builder, 0, false},
            {"erlocus", erlocus_builder, 0, false},
        };
        for (const auto& r : rows) {
            rows_.push_back(Row{this, r.builder, r.variant, r.default_style});
            // Only the camera rows and colormap answer values: a statement of another row
            // displays nothing.
            const uint8_t outputs =
                std::strncmp(r.name, "cam", 3) == 0 || std::strcmp(r.name, "colormap") == 0 ? 1
                                                                                            : 0;
            table.add_row(extension_row(r.name, as_handler(&BuilderRows::run), 0, 'A', 0, outputs,
                                        &rows_.back()));
        }
        table.add("keep", [this](EngineContext* c, int nargin, int) {
            int32_t m = 0, n = 0;
            double* re = nullptr;
            kept.clear();
            if (nargin == 1 && get_matrix(c, 0, &m, &n, &re, nullptr) == 0)
                kept.assign(re, re + static_cast<ptrdiff_t>(m) * n);
            else if (nargin == 1 && is_string(c, 0))
                kept_text = describe(0);
            drop_below(c, 0, nargin);
            return 0;
        });
        install(table);
        open(400);
    }

    // The list without its marker.
    std::vector<double> elements() const {
        std::vector<double> l = list();
        return l.size() >= 5 ? std::vector<double>(l.begin() + 5, l.end()) : l;
    }
    // The builder's status for the text (0 when the text ran and the builder succeeded); the
    // text runs as a statement that displays nothing.
    int call(const std::string& text) {
        status = -1;
        const int e = run_text(text + ";");
        return e == 0 ? status : e;
    }
    // The 3-D subplot of the unit cube, its camera automatic and orthographic.
    void unit_cube() {
        scale_set_3d(&subplot, true);
        const double lo[1] = {0}, hi[1] = {1};
        scale_extend_limits_by_data(&subplot, lo, lo, lo, 1);
        scale_extend_limits_by_data(&subplot, hi, hi, hi, 1);
        scale_compute(&subplot);
    }
    double x_min() const { return subplot.minimum[kAxisX]; }
    double x_max() const { return subplot.maximum[kAxisX]; }
    double y_min() const { return subplot.minimum[kAxisY]; }
    double y_max() const { return subplot.maximum[kAxisY]; }

    struct Row {
        BuilderRows* self;
        PlotBuilder builder;
        int32_t variant;
        bool default_style;
    };
    static int run(EngineContext* c, int nargin, int nargout, void* user) {
        const Row& row = *static_cast<Row*>(user);
        BuilderRows* self = row.self;
        const int before = self->values();
        PlotCall call{c,
                      nargin,
                      nargout,
                      &self->subplot,
                      row.variant,
                      self->store.data() + 1,
                      self->capacity_,
                      &self->length,
                      row.default_style ? &self->base : nullptr};
        self->status = row.builder(call);
        if (self->status == 0) {
            self->left = self->values() - (before - nargin);
            return 0;
        }
        drop_below(c, 0, self->values() - (before - nargin));
        return 0;
    }

    ProbeTable table;
    std::deque<Row> rows_;
    PlotStyle base;
    Subplot subplot;
    std::vector<double> kept;
    std::string kept_text;
    int status = -1;
    int left = 0;  // values the builder left on success: its results
};

}  // namespace mervato::testing

// The background grids of control-design plots: the s- and z-plane grids of damping ratio and
// natural frequency, the Hall grid and the Nichols grid. Without data one element stands for
// the whole standard grid; with data each damping ratio and natural frequency gets its own.
#include <numbers>

#include "plot/plot_internal.h"

namespace mervato {

namespace {

constexpr uint32_t kDefaultGridColour = 0xFFCCCCCCu;
constexpr int32_t kGridElementDoubles = kElementHeaderDoubles + 4;
constexpr int32_t kGridValueDoubles = kGridElementDoubles + 1;

// The two corners a grid adds to the automatic limits of an empty subplot.
void grid_limits(int32_t grid_kind, double* xs, double* ys) {
    switch (grid_kind) {
        case kElementSGrid:
            xs[0] = ys[0] = -0.001;
            xs[1] = ys[1] = 0.001;
            return;
        case kElementNGrid:
            xs[0] = -2 * std::numbers::pi;
            xs[1] = 0;
            ys[0] = 0.1;
            ys[1] = 2;
            return;
        default:  // the unit circle of the z plane and of the Hall grid
            xs[0] = ys[0] = -1.1;
            xs[1] = ys[1] = 1.1;
            return;
    }
}

void write_values(double* list, int32_t* length, int32_t kind, const PlotStyle& style,
                  const PlotMatrix& values) {
    for (int32_t i = 0; i < values.numel(); ++i) {
        const int32_t data = plot_write_header(list, *length, kind, -1, -1, &style,
                                               StyleBlock::kLine, kGridValueDoubles - 4);
        list[data] = values.data[i];
        *length = data + 1;
    }
}

}  // namespace

int build_grid(EngineContext* ctx, int32_t grid_kind, int32_t damping_kind, int32_t frequency_kind,
               int nargin, Subplot* subplot, double* list, int32_t capacity, int32_t* length,
               const PlotStyle* default_style) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    PlotStyle base;
    if (default_style != nullptr) {
        base = *default_style;
    } else {
        init_plot_style(&base);
        base.line_colour = kDefaultGridColour;
    }
    PlotStyle style = base;
    if (nargin == 1 || nargin == 3) {
        const PlotStyle* parsed = nullptr;
        int32_t count = 0;
        if (int e = parse_style_arg(ctx, 0, &base, &parsed, &count)) return e;
        style = parsed[0];
        drop_below(ctx, 0, 1);
        --nargin;
    }

    // wn on top, zeta beneath it; both are read before anything is written.
    PlotMatrix wn, zeta;
    const bool data = nargin == 2 && damping_kind >= 0;
    if (nargin != 0 && !data) return err::badArg;
    if (data) {
        if (int e = plot_read_matrix(ctx, 0, &wn)) return e;
        if (int e = plot_read_matrix(ctx, 1, &zeta)) return e;
    }
    const int64_t need = data ? int64_t{kGridValueDoubles} * (int64_t{wn.numel()} + zeta.numel())
                              : kGridElementDoubles;
    if (int e = plot_check_room(*length, capacity, need)) return e;
    if (*length == 0) {
        if (int e = plot_begin_list(subplot, list, capacity, length)) return e;
        double xs[2], ys[2];
        grid_limits(grid_kind, xs, ys);
        scale_extend_limits_by_data(subplot, xs, ys, nullptr, 2);
    }
    if (data) {
        write_values(list, length, frequency_kind, style, wn);
        write_values(list, length, damping_kind, style, zeta);
        drop_below(ctx, 0, 2);
    } else {
        *length = plot_write_header(list, *length, grid_kind, -1, -1, &style, StyleBlock::kLine,
                                    kGridElementDoubles - 4);
    }
    scale_set_grid_request(subplot, kPlotGridLevel, kOptionGrid);
    return err::ok;
}

int grid_builder(const PlotCall& c) {
    int32_t damping = -1, frequency = -1;
    if (c.variant == kElementZGrid) {
        damping = kElementFirstGridValue + 1;
        frequency = kElementFirstGridValue;
    } else if (c.variant == kElementSGrid) {
        damping = kElementFirstGridValue + 3;
        frequency = kElementFirstGridValue + 2;
    }
    return build_grid(c.ctx, c.variant, damping, frequency, c.nargin, c.subplot, c.list, c.capacity,
                      c.length, c.style);
}

}  // namespace mervato

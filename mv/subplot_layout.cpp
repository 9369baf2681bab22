// Subplot layout. A grid always fills the view; in free layout each subplot's frame is its
// position and six spring stiffnesses per subplot decide how it follows a change of the view
// size. Every change of layout ends with the plot state in the history, so undo restores it.
#include "mv/subplot_layout.h"

#include <cmath>
#include <cstring>

#include "engine/value_stack.h"
#include "mv/handler_dispatch.h"
#include "mv/host_entries.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/standard_variables.h"
#include "mv/subplot_figures.h"
#include "mv/variable_history.h"

namespace mervato {
namespace {

constexpr int32_t kGridGroup = 6;   // numbers per subplot in _pl on a grid
constexpr int32_t kFreeGroup = 10;  // in free layout, with the frame
constexpr double kProportional[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
constexpr double kFixed[6] = {1, 1, 0, 1, 1, 0};

int32_t subplots_in_use(const MVInstance* r) {
    const int32_t n = r->rows * r->columns;
    return n < 0 ? 0 : n > kInstanceSubplots ? kInstanceSubplots : n;
}

bool driver_y_up(const MVEngineContext* ctx) {
    return ctx->driver != nullptr && ctx->driver->y_up != 0;
}

void empty_slot(Subplot* s) {
    s->figure_record = kEmptyFigure;
    for (int32_t& h : s->handler_records) h = kNoHandler;
    scale_init_3d(s);
}

// One axis of the spring model: the near edge p and far edge q, measured from `from` in an
// extent `made_for`, move to fit `target` measured from `to`. s holds the stiffness of the near
// margin, the subplot's extent and the far margin (0 absorbs the whole change, 1 none of it).
void spring_axis(double* p, double* q, double made_for, double target, double from, double to,
                 const double s[3]) {
    const double l1 = *p - from;
    const double l2 = *q - *p;
    const double l3 = made_for - (*q - from);
    // Weights w_i = L_i (1 - s_i) / s_i, multiplied through by s1 s2 s3 so that a stiffness of
    // 0 in the middle needs no division.
    const double a = (1 - s[0]) * s[1] * s[2] * l1;
    const double near_and_extent = ((1 - s[0]) * s[1] * l1 + l2 * (1 - s[1]) * s[0]) * s[2];
    const double far = l3 * (1 - s[2]) * s[0] * s[1];
    const double total = near_and_extent + far;
    // All three weights 0 (a rigid subplot filling the axis): the margins share the change.
    double near_fraction = total == 0 ? 0.5 : a / total;
    double far_fraction = total == 0 ? 0.5 : near_and_extent / total;
    if (s[0] == 0) near_fraction = 1;
    if (s[0] == 1) near_fraction = 0;
    if (s[2] == 0) far_fraction = 0;
    if (s[2] == 1) far_fraction = 1;
    const double change = target - made_for;
    const double far_edge = *q - from;
    *p = to + l1 + near_fraction * change;
    *q = to + far_edge + far_fraction * change;
}

// The view sizes and edges one axis of the spring model works with.
struct SpringAxis {
    double made_for, target, from, to;
};

// Moves the frames of subplots 0 .. R·C-1 by their springs: x from the first, y from the second.
void spring_move(MVInstance* r, bool y_up, const SpringAxis& x, const SpringAxis& y) {
    const int32_t n = subplots_in_use(r);
    for (int32_t k = 0; k < n; ++k) {
        double f[4];
        Subplot* s = &r->subplots[k];
        scale_get_frame(s, &f[0], &f[1], &f[2], &f[3]);
        const double* springs = r->springs[k];
        spring_axis(&f[0], &f[1], x.made_for, x.target, x.from, x.to, springs);
        if (y_up) {
            // Measured from the bottom edge: bottom margin, height, top margin.
            const double up[3] = {springs[5], springs[4], springs[3]};
            spring_axis(&f[3], &f[2], y.made_for, y.target, y.from, y.to, up);
        } else {
            spring_axis(&f[2], &f[3], y.made_for, y.target, y.from, y.to, springs + 3);
        }
        scale_set_frame(s, f[0], f[1], f[2], f[3]);
    }
}

int run_resize_handlers(MVEngineContext** holder, int32_t instance) {
    for (int32_t i = -1;;) {
        int32_t header = 0;
        if (int e = mv_first_record(*holder, instance, &header)) return e;
        const int e = mv_next_record(*holder, instance, &i, kRecordResize);
        if (e == mverr::undefElement) return 0;
        if (e != 0) return e;
        if (int c = mv_call_handler(holder, {.instance = instance,
                                             .offset = i + 2 - header,
                                             .kind = kRecordResize,
                                             .name = "resize"})) {
            return c;
        }
    }
}

// The property flags of a subplot: its scale and plot options in their external form. Each
// flag is its source bit shifted into place, so that the terms do not wait on each other:
//   scale 0x01 -> 0x1      plot 0x4 -> 0x20        scale 0x02 -> 0x40     scale 0x10 -> 0x80
//   plot 0x40 -> 0x800     scale 0x40 -> 0x1000    plot 0x6000 -> 0x6000 (grid, fine grid)
//   no plot 0x8000 -> 0x8000 (no frame)            no plot 0x10000 -> 0x10000 (no label)
//   selected -> 0x20000    plot 0x20000 -> 0x40000 no plot 0x100000 -> 0x80000 (no margin)
//   plot 0x40000 -> 0x100000 (legend left)         plot 0x80000 -> 0x200000 (legend bottom)
//   scale 0x200 -> 0x400000 (one pixel per unit)
uint32_t property_flags(const Subplot* s, bool selected) {
    const uint32_t scale = s->scale_options;
    const uint32_t plot = scale_effective_flags(s);
    return (scale & kScaleXLog) | ((plot & kPlotXGrid) << 3) | ((scale & kScaleYLog) << 5) |
           ((scale & kScaleYDb) << 3) | ((plot & kPlotYGrid) << 5) | ((scale & kScaleEqual) << 6) |
           (plot & 0x6000) | (~plot & (kPlotFrame | kPlotLabel)) |
           (static_cast<uint32_t>(selected) << 17) | ((plot & kPlotLegend) << 1) |
           ((~plot & kPlotMargin) >> 1) | ((plot & kPlotLegendCorner) << 2) |
           ((scale & kScalePixel) << 13);
}

// Stores the value on top of the stack into the history as the standard variable, packed,
// then drops it. The stored value is compared with the stacked one in place (its packed header,
// then its data), so redraws that change nothing leave the history alone; a changed value is
// packed straight into the history. A failure leaves the older value.
void store_top(MVEngineContext* ctx, int32_t instance, StandardVariableId id) {
    EngineContext* lang = mv_language(ctx);
    VariableHistory* h = mv_history(ctx);
    const auto var = static_cast<int32_t>(id);
    const ValueDescriptor* d = value_descriptor(lang, 0);
    const PackedValueHeader header{d->kind, d->size, d->extra, 0};
    const int32_t units = kPackedHeaderUnits + d->size;
    int32_t length = 0;
    void* stored = nullptr;
    const bool same =
        history_get_value(h, instance, 0, var, &length, &stored) == 0 && length == units &&
        stored != nullptr && std::memcmp(stored, &header, sizeof header) == 0 &&
        std::memcmp(static_cast<const uint64_t*>(stored) + kPackedHeaderUnits,
                    value_data(lang, 0), static_cast<size_t>(d->size) * 8) == 0;
    void* data = nullptr;
    if (!same && history_store_value(h, instance, 0, var, units, &data) == 0) {
        pack_value(lang, 0, data);
    }
    drop_below(lang, 0, 1);
}

// Builds and stores `_pl`; answers the number of 3-D subplots, the rows of `_3d`.
int32_t store_layout(MVEngineContext* ctx, int32_t instance, const MVInstance* r) {
    const int32_t n = subplots_in_use(r);
    const bool free = r->free_layout != 0;
    const int32_t w = free ? kFreeGroup : kGridGroup;
    int32_t cameras = 0;
    double* p = nullptr;
    if (push_matrix(mv_language(ctx), 1, 2 + n * w, &p, nullptr) != 0) return -1;
    p[0] = r->rows;
    p[1] = r->columns;
    for (int32_t k = 0; k < n; ++k) {
        const Subplot* s = &r->subplots[k];
        double* g = p + 2 + k * w;
        g[0] = s->figure_record;
        g[1] = property_flags(s, ((r->selection_mask >> k) & 1u) != 0);
        scale_get_locked_ranges(s, &g[2], &g[3], &g[4], &g[5]);
        // The frame as scale_get_frame gives it, read in place on this path of every redraw.
        if (free) std::memcpy(g + 6, s->outer, sizeof s->outer);
        cameras += s->is_3d != 0 ? 1 : 0;
    }
    store_top(ctx, instance, StandardVariableId::pl);
    return cameras;
}

void store_cameras(MVEngineContext* ctx, int32_t instance, const MVInstance* r, int32_t rows) {
    const int32_t n = subplots_in_use(r);
    double* p = nullptr;
    if (push_matrix(mv_language(ctx), rows, kCameraColumns, &p, nullptr) != 0) return;
    for (int32_t k = 0; k < n && rows > 0; ++k) {
        const Subplot* s = &r->subplots[k];
        if (!scale_is_3d(s)) continue;
        p[0] = k;
        p[1] = s->camera_flags;
        p[2] = s->orthographic;
        p[3] = s->auto_aspect;
        for (int i = 0; i < 3; ++i) {
            p[4 + i] = s->camera_position[i];
            p[7 + i] = s->camera_target[i];
            p[10 + i] = s->camera_up[i];
            p[14 + i] = s->aspect[i];
        }
        p[13] = s->view_zoom;
        p += kCameraColumns;
    }
    store_top(ctx, instance, StandardVariableId::camera_3d);
}

}  // namespace

void instance_layout_subplots(MVInstance* r) {
    const int32_t n = subplots_in_use(r);
    if (r->free_layout != 0) {
        for (int32_t k = 0; k < n; ++k) {
            double f[4];
            scale_get_frame(&r->subplots[k], &f[0], &f[1], &f[2], &f[3]);
            scale_set_frame(&r->subplots[k], f[0], f[1], f[2], f[3]);
        }
        return;
    }
    if (r->rows <= 0 || r->columns <= 0) return;
    const double* v = r->view_rect;
    const double dx = (v[1] - v[0]) / r->columns;
    const double dy = std::fabs(v[2] - v[3]) / r->rows;
    // Row 0 lies at the y0 edge whatever the direction of the device's y axis.
    const double step = v[2] <= v[3] ? dy : -dy;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t row = k / r->columns;
        const int32_t column = k % r->columns;
        const double left = v[0] + column * dx;
        const double top = v[2] + row * step;
        scale_set_frame(&r->subplots[k], left, left + dx, top, top + step);
    }
}

void mv_resize(MVEngineContext** holder, int32_t instance, double x0, double x1, double y0,
               double y1) {
    MVEngineContext* ctx = *holder;
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    const double* old = r->view_rect;
    if (r->free_layout != 0) {
        // Both axes measure from the new edge of the view, so a view whose origin moves keeps
        // the subplots where they were relative to it.
        const SpringAxis x{old[1] - old[0], x1 - x0, old[0], x0};
        const bool up = driver_y_up(ctx);
        const SpringAxis y = up ? SpringAxis{old[2] - old[3], y0 - y1, old[3], y1}
                                : SpringAxis{old[3] - old[2], y1 - y0, old[2], y0};
        spring_move(r, up, x, y);
    }
    const double view[4] = {x0, x1, y0, y1};
    std::memcpy(r->view_rect, view, sizeof view);
    instance_layout_subplots(r);
    if (r->initialised != 0) run_resize_handlers(holder, instance);
}

void instance_set_reference_size(MVEngineContext* ctx, int32_t instance, double width,
                                 double height) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    const double* v = r->view_rect;
    const bool differs = v[1] - v[0] != width || std::fabs(v[2] - v[3]) != height;
    if (r->free_layout != 0 && differs) {
        const SpringAxis x{width, v[1] - v[0], v[0], v[0]};
        const bool up = driver_y_up(ctx);
        const SpringAxis y = up ? SpringAxis{height, v[2] - v[3], v[2] - height, v[3]}
                                : SpringAxis{height, v[3] - v[2], v[2], v[2]};
        spring_move(r, up, x, y);
        instance_layout_subplots(r);
    }
    r->reference_size[0] = width;
    r->reference_size[1] = height;
}

bool instance_get_reference_size(MVEngineContext* ctx, int32_t instance, double* width,
                                 double* height) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    const bool set = r != nullptr && r->reference_size[0] > 0 && r->reference_size[1] > 0;
    if (width != nullptr) *width = set ? r->reference_size[0] : 1.0;
    if (height != nullptr) *height = set ? r->reference_size[1] : 1.0;
    return set;
}

void instance_set_all_margins(MVEngineContext* ctx, int32_t instance, double left, double right,
                              double top, double bottom) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    for (Subplot& s : r->subplots) scale_set_margins(&s, left, right, top, bottom);
    instance_layout_subplots(r);
}

void instance_invalidate_frames(MVEngineContext* ctx, int32_t instance) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    for (Subplot& s : r->subplots) scale_invalidate_frame(&s);
}

void instance_set_subplot_grid(MVEngineContext* ctx, int32_t instance, int32_t rows,
                               int32_t columns) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    // A grid without a cell would leave the instance nothing to draw into.
    if (rows < 1) rows = 1;
    if (columns < 1) columns = 1;
    if (r->free_layout == 0 && rows == r->rows && columns == r->columns) return;
    while (rows * columns > kInstanceSubplots) {
        if (rows >= columns) {
            --rows;
        } else {
            --columns;
        }
    }
    const bool grows = columns >= r->columns && rows >= r->rows;
    const int32_t n = subplots_in_use(r);
    if ((r->selection_mask == 0 || grows) && r->free_layout == 0) {
        // Cell (row, column) takes the old subplot there. With columns added a cell's new index
        // is at or above its old one, so the cells are filled from the last; otherwise from the
        // first, and no subplot is overwritten before it is copied.
        const int32_t count = rows * columns;
        const bool backward = columns > r->columns;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = backward ? count - 1 - i : i;
            const int32_t row = k / columns;
            const int32_t column = k % columns;
            if (row < r->rows && column < r->columns) {
                const int32_t from = row * r->columns + column;
                if (from != k) r->subplots[k] = r->subplots[from];
            } else {
                empty_slot(&r->subplots[k]);
            }
        }
    } else {
        // The selected subplots (all of them in free layout without a selection) move, in
        // order, to the first slots.
        const uint32_t mask = r->selection_mask == 0 ? ~0u : r->selection_mask;
        int32_t kept = 0;
        for (int32_t k = 0; k < n; ++k) {
            if (((mask >> k) & 1u) == 0) continue;
            if (kept != k) r->subplots[kept] = r->subplots[k];
            ++kept;
        }
        for (int32_t k = kept; k < kInstanceSubplots; ++k) empty_slot(&r->subplots[k]);
        r->free_layout = 0;
    }
    r->rows = rows;
    r->columns = columns;
    for (int32_t k = rows * columns; k < kInstanceSubplots; ++k) empty_slot(&r->subplots[k]);
    ctx->command_line_subplot = 0;
    r->selection_mask = 0;
    instance_layout_subplots(r);
}

int mv_set_subplot_grid(MVEngineContext** holder, int32_t instance, int32_t rows,
                        int32_t columns) {
    MVEngineContext* ctx = *holder;
    if (mv_find_instance(ctx, instance) == nullptr) return mverr::nonexistentInstance;
    history_push_level(mv_history(ctx), instance, UndoReason::layout);
    instance_set_subplot_grid(ctx, instance, rows, columns);
    return mv_redraw(holder, instance);
}

void instance_free_layout(MVEngineContext* ctx, int32_t instance, bool fixed) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    history_push_level(mv_history(ctx), instance, UndoReason::layout);
    r->rows = subplots_in_use(r);
    r->columns = 1;
    r->free_layout = 1;
    for (double(&s)[6] : r->springs) std::memcpy(s, fixed ? kFixed : kProportional, sizeof s);
    instance_store_plot_state(ctx, instance);
}

bool instance_layout_state(MVEngineContext* ctx, int32_t instance, bool* fixed,
                           bool* proportional) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    bool is_fixed = false;
    bool is_proportional = false;
    const bool free = r != nullptr && r->free_layout != 0;
    if (free) {
        is_fixed = is_proportional = true;
        for (int32_t k = 0; k < subplots_in_use(r); ++k) {
            const double* s = r->springs[k];
            // The far margins absorb what is left, so they do not decide.
            is_fixed = is_fixed && s[0] == 1 && s[1] == 1 && s[3] == 1 && s[4] == 1;
            for (int i = 0; i < 6; ++i) is_proportional = is_proportional && s[i] == 0.5;
        }
    }
    if (fixed != nullptr) *fixed = is_fixed;
    if (proportional != nullptr) *proportional = is_proportional;
    return free;
}

void instance_subplot_grid(MVEngineContext* ctx, int32_t instance, int32_t* rows,
                           int32_t* columns) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    if (rows != nullptr) *rows = r->rows;
    if (columns != nullptr) *columns = r->columns;
}

void instance_store_plot_state(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    const int32_t cameras = store_layout(ctx, instance, r);
    if (cameras >= 0) store_cameras(ctx, instance, r, cameras);
}

void instance_free_layout_bounds(MVEngineContext* ctx, int32_t instance, double* left,
                                 double* right, double* top, double* bottom) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    double box[4];
    scale_get_frame(&record->subplots[0], &box[0], &box[1], &box[2], &box[3]);
    const bool x_rising = box[0] < box[1];
    const bool y_rising = box[2] < box[3];
    const int32_t n = subplots_in_use(record);
    for (int32_t k = 1; k < n; ++k) {
        double f[4];
        scale_get_frame(&record->subplots[k], &f[0], &f[1], &f[2], &f[3]);
        for (int side = 0; side < 4; ++side) {
            const bool rising = side < 2 ? x_rising : y_rising;
            const bool low = (side % 2 == 0) == rising;  // the edge that takes the minimum
            box[side] = low ? (f[side] < box[side] ? f[side] : box[side])
                            : (f[side] > box[side] ? f[side] : box[side]);
        }
    }
    *left = box[0];
    *right = box[1];
    *top = box[2];
    *bottom = box[3];
}

}  // namespace mervato

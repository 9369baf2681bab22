// Reading the plot state back from the history: the grid, figures, options, limits, frames and
// selection from `_pl`, the cameras from `_3d`, the subplot parameters from `_ppl`. Handlers can write these variables too, so
// nothing about their shape is trusted.
#include <cmath>

#include "engine/lists.h"
#include "engine/value_stack.h"
#include "mv/host_entries.h"
#include "mv/instance_options.h"
#include "mv/instances.h"
#include "mv/standard_variables.h"
#include "mv/subplot_figures.h"
#include "mv/subplot_layout.h"
#include "mv/variable_history.h"

namespace mervato {
namespace {

// Pushes the variable's value at the current level ([] without one).
int push_history_variable(MVEngineContext* ctx, int32_t instance, StandardVariableId id) {
    auto* h = mv_history(ctx);
    int32_t length = 0;
    void* data = nullptr;
    if (int e = history_get_value(h, instance, 0, static_cast<int32_t>(id), &length, &data)) {
        return e;
    }
    EngineContext* lang = mv_language(ctx);
    return length == 0 ? push_empty(lang) : push_packed(lang, data);
}

// The real matrix on top of the stack; false for any other value.
bool top_real_matrix(EngineContext* lang, int32_t* rows, int32_t* columns, double** re) {
    double* im = nullptr;
    return get_matrix(lang, 0, rows, columns, re, &im) == 0 && im == nullptr;
}

bool whole_in(double x, double low, double high) {
    return std::isfinite(x) && x == std::trunc(x) && x >= low && x <= high;
}

uint32_t flag_word(double x) {
    return whole_in(x, 0, 4294967295.0) ? static_cast<uint32_t>(x) : 0;
}

// The scale options (under 0x253) that the property flags describe.
uint32_t scale_options_from(uint32_t f) {
    uint32_t v = 0;
    if (f & 0x1) v |= kScaleXLog;
    if (f & 0x40) {
        v |= kScaleYLog;
    } else if (f & 0x80) {
        v |= kScaleYDb;
    }
    if (f & 0x1000) v |= kScaleEqual;
    if (f & 0x400000) v |= kScalePixel;
    return v;
}

// The plot options (under 0x1FF044) that the property flags describe; frame, label and margin
// are stored inverted.
uint32_t plot_options_from(uint32_t f) {
    uint32_t v = 0;
    if (f & 0x20) v |= kPlotXGrid;
    v |= (f & 0x4000) ? 0x4000u : (f & 0x2000) ? 0x2000u : 0x1000u;
    if (f & 0x800) v |= kPlotYGrid;
    if (!(f & 0x8000)) v |= kPlotFrame;
    if (!(f & 0x10000)) v |= kPlotLabel;
    if (f & 0x40000) v |= kPlotLegend;
    if (f & 0x100000) v |= 0x40000;
    if (f & 0x200000) v |= 0x80000;
    if (!(f & 0x80000)) v |= kPlotMargin;
    return v;
}

// Restores grid, figures, options, limits, frames and selection from `_pl` on top of the stack.
void restore_layout(MVEngineContext* ctx, int32_t instance) {
    int32_t rows = 0, columns = 0;
    double* p = nullptr;
    if (!top_real_matrix(mv_language(ctx), &rows, &columns, &p)) return;
    const int64_t n = static_cast<int64_t>(rows) * columns;
    if (n < 2 || !whole_in(p[0], 1, kInstanceSubplots) || !whole_in(p[1], 1, kInstanceSubplots)) {
        return;
    }
    const auto grid_rows = static_cast<int32_t>(p[0]);
    const auto grid_columns = static_cast<int32_t>(p[1]);
    const int32_t count = grid_rows * grid_columns;
    if (count > kInstanceSubplots) return;
    const int32_t w = n - 2 == 10 * static_cast<int64_t>(count) ? 10 : 6;
    instance_set_subplot_grid(ctx, instance, grid_rows, grid_columns);
    if (w == 10) instance_flatten_grid(ctx, instance);
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    uint32_t selection = 0;
    for (int32_t k = 0; k < count && 2 + static_cast<int64_t>(k + 1) * w <= n; ++k) {
        const double* g = p + 2 + static_cast<int64_t>(k) * w;
        instance_apply_plot_record(ctx, instance, k, g, w == 10);
        if (flag_word(g[1]) & 0x20000) selection |= 1u << k;
    }
    mv_set_subplot_selection(ctx, instance, selection, false);
}

// Restores the cameras from `_3d` on top of the stack: rows of 17 columns, the first naming
// the subplot.
void restore_cameras(MVEngineContext* ctx, int32_t instance) {
    int32_t rows = 0, columns = 0;
    double* p = nullptr;
    if (!top_real_matrix(mv_language(ctx), &rows, &columns, &p) || columns != kCameraColumns) {
        return;
    }
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    for (int32_t r = 0; r < rows; ++r) {
        const double* row = p + static_cast<int64_t>(r) * kCameraColumns;
        if (!whole_in(row[0], 0, kInstanceSubplots - 1)) continue;
        Subplot* s = &record->subplots[static_cast<int32_t>(row[0])];
        subplot_apply_camera_record(s, row + 1);
        scale_compute(s);
    }
}

// Stores the elements of `_ppl` on top of the stack back as the subplot parameters, the last
// first, stopping at the first error; the list and whatever is left of it are removed.
void restore_parameters(MVEngineContext* ctx, int32_t instance) {
    EngineContext* lang = mv_language(ctx);
    const int32_t base = lang->descriptor_top - kDescriptorWords;
    int32_t n = 0;
    if (expand_list(lang, &n) == 0) {  // [] without a value is no list
        for (int32_t k = n - 1; k >= 0; --k) {
            if (instance_set_subplot_param(ctx, instance, k) != 0) break;
        }
    }
    const int32_t left = (lang->descriptor_top - base) / kDescriptorWords;
    if (left > 0) drop_below(lang, 0, left);
}

}  // namespace

void instance_restore_plot_state(MVEngineContext* ctx, int32_t instance) {
    if (mv_find_instance(ctx, instance) == nullptr) return;
    EngineContext* lang = mv_language(ctx);
    if (push_history_variable(ctx, instance, StandardVariableId::pl) == 0) {
        restore_layout(ctx, instance);
        drop_below(lang, 0, 1);
    }
    if (push_history_variable(ctx, instance, StandardVariableId::camera_3d) == 0) {
        restore_cameras(ctx, instance);
        drop_below(lang, 0, 1);
    }
    if (push_history_variable(ctx, instance, StandardVariableId::ppl) == 0) {
        restore_parameters(ctx, instance);
    }
}

void instance_apply_plot_record(MVEngineContext* ctx, int32_t instance, int32_t k,
                                const double* g, bool frame) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || k < 0 || k >= kInstanceSubplots) return;
    const int32_t c = record->columns > 0 ? record->columns : 1;
    // A subplot that shows the figure already keeps it (the assignment would skip it too).
    if (whole_in(g[0], -2147483648.0, 2147483647.0) &&
        record->subplots[k].figure_record != static_cast<int32_t>(g[0])) {
        subplot_assign_figure(ctx, instance, k / c, k % c, static_cast<int32_t>(g[0]), false);
    }
    record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    const uint32_t flags = flag_word(g[1]);
    Subplot* s = &record->subplots[k];
    scale_set_options(s, scale_options_from(flags), 0x253);
    scale_set_flags(s, plot_options_from(flags), 0x1FF044);
    scale_mark_manual(s);
    scale_set_option_byte(s, 1);
    scale_release_locked_axes(s);
    scale_set_limits(s, g[2], g[3], g[4], g[5]);
    if (frame) scale_set_frame(s, g[6], g[7], g[8], g[9]);
}

void subplot_apply_camera_record(Subplot* s, const double* v) {
    s->camera_flags = flag_word(v[0]);
    s->orthographic = v[1] != 0 ? 1 : 0;
    s->auto_aspect = v[2] != 0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        s->camera_position[i] = v[3 + i];
        s->camera_target[i] = v[6 + i];
        s->camera_up[i] = v[9 + i];
        s->aspect[i] = v[13 + i];
    }
    s->view_zoom = v[12];
}

void instance_flatten_grid(MVEngineContext* ctx, int32_t instance) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    record->rows *= record->columns;
    record->columns = 1;
    record->free_layout = 1;
}

}  // namespace mervato

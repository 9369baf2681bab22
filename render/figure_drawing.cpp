// The door between the application engine and the display-list renderer: a subplot's run drawn
// from the instance's list, the figure background and overlays, and small frame helpers.
#include <cmath>

#include "render/display_lists.h"
#include "render/element_reader.h"
#include "render/figure_drawing.h"
#include "render/render_run.h"

namespace mervato {

namespace {

// The instance's list: its stored block with the store's largest free run as scratch, or the
// open list of this instance (while a subplot is current) with the rest of its block. The free
// run is taken first: finding it may compact the store and move the list.
bool locate_list(MVEngineContext* ctx, int32_t instance, double** list, int32_t* length,
                 double** scratch, int32_t* scratch_capacity) {
    DisplayStore* store = mv_display_store(ctx);
    double* free_run = nullptr;
    int32_t free_bytes = 0;
    display_store_free_space(store, &free_run, &free_bytes);
    // A stored list is preferred to an open one. The free run's size comes in bytes and the
    // capacity is in doubles, so 8004 bytes give 1000, and a null run gives 0.
    if (display_store_find(store, instance, list, length)) {
        *scratch = free_run;
        *scratch_capacity = free_run != nullptr ? free_bytes / static_cast<int32_t>(sizeof(double)) : 0;
        return true;
    }
    // An open list has no stored block yet, so its own unused tail serves as scratch: with length
    // 1200 and capacity 5000, scratch starts at word 1200 and holds 3800 doubles. The list must
    // not grow while the run is drawn.
    if (ctx->open_list_instance != instance || ctx->current_subplot < 0) return false;
    *list = display_list_data(ctx);
    *length = ctx->open_list_length;
    *scratch = *list + *length;
    *scratch_capacity = ctx->open_list_capacity - *length;
    if (*scratch_capacity < 0) *scratch_capacity = 0;
    return true;
}

// A negative figure_record means the subplot has no record to look up.
bool has_figure_mouse_handlers(MVEngineContext* ctx, int32_t instance, const Subplot& s) {
    return s.figure_record >= 0 && figure_has_mouse_handlers(ctx, instance, s.figure_record);
}

}  // namespace

PlotStyle rect_outline_style() {
    PlotStyle style{};
    style.line_kind = '-';
    style.line_colour = kColourBlack;
    return style;
}

// Callers can loop until false: a rendered run moves *pos to the next marker or to the length, and
// a call with *pos at the length fails the range check below. The outputs are reset first, so they
// are defined on every early return.
bool render_subplot_at(MVEngineContext* ctx, int32_t instance, int32_t* pos, uint8_t option,
                       const GraphicsDriver* driver, void* device, int64_t* room_wanted,
                       bool* broken) {
    if (room_wanted != nullptr) *room_wanted = 0;
    if (broken != nullptr) *broken = false;
    if (driver == nullptr || pos == nullptr) return false;
    // Only existence is tested here; the pointer is not kept because locate_list may move the
    // records.
    if (mv_find_instance(ctx, instance) == nullptr) return false;
    double* list = nullptr;
    double* scratch = nullptr;
    int32_t length = 0;
    int32_t scratch_capacity = 0;
    if (!locate_list(ctx, instance, &list, &length, &scratch, &scratch_capacity)) return false;
    // Finding the free run may have moved the instance records too; look the record up again.
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return false;
    ElementView marker;
    if (*pos < 0 || *pos >= length || !marker.open(list, length, *pos)) return false;
    // kind() would truncate 76.4 to 76, so the raw word is compared instead.
    if (marker.kind_word() != static_cast<double>(kElementSubplotMarker)) return false;
    const int32_t k = marker.int_word(SubplotMarkerWords::kSubplot);
    // int_word gives 0 for a missing word, so has() is what keeps a marker too short to hold its
    // index from drawing subplot 0.
    if (!marker.has(SubplotMarkerWords::kSubplot) || k < 0 || k >= kInstanceSubplots) return false;
    Subplot* subplot = &record->subplots[k];
    const PlotStyle* styles = record->styles;
    // With highlighting on, a subplot whose figure handles the mouse gets its frame from style 5
    // instead of style 4.
    const bool highlight =
        ctx->interactive_highlight != 0 && has_figure_mouse_handlers(ctx, instance, *subplot);
    const bool layout_only = (option & kRenderLayoutOnly) != 0;
    const TextFieldState text_field{record->text_focus,
                                    {record->text_edit[0], record->text_edit[1],
                                     record->text_edit[2]}};
    // render_display_run passes this on to the flush of the depth sorter; its flag is read back
    // after the run.
    RunBreak stop{ctx->break_callback, ctx->break_user, false};
    render_display_run(list, length, scratch, scratch_capacity, subplot, pos, &styles[1],
                       &styles[3], &styles[2], highlight ? &styles[5] : &styles[4], &styles[6],
                       text_field, layout_only, driver, device, room_wanted, &stop);
    if (broken != nullptr) *broken = stop.broken;
    // The overlays cover the whole figure, not just this subplot. Painting four subplots without
    // kRenderNoOverlays would draw them four times.
    if (!layout_only && (option & kRenderNoOverlays) == 0) {
        draw_figure_overlays(ctx, instance, driver, device);
    }
    return true;
}

void draw_figure_overlays(MVEngineContext* ctx, int32_t instance, const GraphicsDriver* driver,
                          void* device) {
    if (driver == nullptr || driver->draw_selection_frame != nullptr) return;
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    const int32_t n = figure_subplot_count(record);
    const InteractionState& drag = ctx->interaction;
    if (record->selection_mask != 0) {
        // While subplots are being moved, the frames follow the drag's selection instead of the
        // stored one.
        const uint32_t mask = drag.moving_subplots != 0 ? static_cast<uint32_t>(drag.drag_selection)
                                                        : record->selection_mask;
        for (int32_t i = 0; i < n; ++i) {
            if (((mask >> i) & 1u) != 0) draw_subplot_frame(ctx, instance, i, true);
        }
    }
    if (drag.drag_rect_shown == 0) return;
    const int32_t dragged = ctx->dragged_subplot;
    const Subplot* from =
        dragged >= 0 && dragged < kInstanceSubplots ? &record->subplots[dragged] : nullptr;
    const PlotStyle outline = rect_outline_style();
    for (int32_t i = 0; i < n; ++i) {
        // The dragged subplot shows the rectangle even when its bit is clear: dragging in subplot
        // 2 with selection bits 0001 draws it in subplots 0 and 2.
        if (i != dragged && ((static_cast<uint32_t>(drag.drag_selection) >> i) & 1u) == 0) continue;
        const Subplot* to = &record->subplots[i];
        double x0 = drag.drag_rect[0], y0 = drag.drag_rect[1];
        double x1 = drag.drag_rect[2], y1 = drag.drag_rect[3];
        if (from != nullptr) {
            scale_frame_shift(from, to, &x0, &y0);
            scale_frame_shift(from, to, &x1, &y1);
        }
        // Two zero y values stand for a rectangle over the full frame height. The stored values
        // are tested, since the shift may already have changed y0 and y1.
        if (drag.drag_rect[1] == 0 && drag.drag_rect[3] == 0) {
            y0 = to->inner[2];
            y1 = to->inner[3];
        }
        if (driver->draw_focus_rect != nullptr) {
            driver->draw_focus_rect(x0, y0, x1, y1, device);
        } else {
            draw_rect_outline(x0, x1, y0, y1, &outline, driver, device);
        }
    }
}

void fill_figure_background(double left, double right, double top, double bottom,
                            const GraphicsDriver* driver, void* device) {
    if (driver == nullptr || driver->fill_rect == nullptr) return;
    // The argument orders differ: the clip takes left, right, top, bottom, the fill takes left,
    // top, right, bottom.
    if (driver->push_clip != nullptr) driver->push_clip(left, right, top, bottom, device);
    driver->fill_rect(left, top, right, bottom, 0, device);
    if (driver->pop_clip != nullptr) driver->pop_clip(device);
}

void draw_rect_outline(double x0, double x1, double y0, double y1, const PlotStyle* style,
                       const GraphicsDriver* driver, void* device) {
    if (driver == nullptr || driver->draw_polyline == nullptr) return;
    // The first corner is repeated as the fifth point to close the outline.
    const double xs[5] = {x0, x1, x1, x0, x0};
    const double ys[5] = {y0, y0, y1, y1, y0};
    driver->draw_polyline(xs, ys, 5, style, device);
}

// Searches stored lists only, not an open one. For n >= 0, *pos receives the start of run n, or
// the length with a false result when there is no such run.
bool find_subplot_run(MVEngineContext* ctx, int32_t instance, int32_t n, int32_t* pos) {
    double* list = nullptr;
    int32_t length = 0;
    if (!display_store_find(mv_display_store(ctx), instance, &list, &length)) return false;
    const double marker = static_cast<double>(kElementSubplotMarker);
    // A negative n asks for the first element after the last marker: 0 when the list has no
    // marker, the length when that marker's length word is broken.
    if (n < 0) {
        *pos = 0;
        for (int32_t e = 0; e >= 0 && e < length; e = display_element_next(list, length, e)) {
            if (list[e] == marker) *pos = display_element_next(list, length, e);
        }
        if (*pos < 0) *pos = length;
        return true;
    }
    // Elements before the first marker form run 0.
    int32_t run = length > 0 && list[0] != marker ? 0 : -1;
    int32_t e = 0;
    // With markers at 0, 40 and 90, run starts at -1 and reaches 1 at position 40, the answer for
    // n = 1. If other elements come first, the first marker opens run 1, and the position 0 found
    // for run 0 is no marker, so render_subplot_at refuses it.
    for (; e >= 0 && e < length; e = display_element_next(list, length, e)) {
        if (list[e] == marker) ++run;
        if (run == n) break;
    }
    *pos = e < 0 ? length : e;
    return run == n && *pos < length;
}

bool clamp_to_subplot_frame(const Subplot* subplot, double* x, double* y) {
    bool changed = false;
    // Clamps v to the far bound, then to the near one, for an axis running either way.
    const auto clamp = [&changed](double* v, double near, double far) {
        if (far > near ? *v > far : *v <= far) {
            *v = far;
            changed = true;
        }
        if (far > near ? *v < near : *v >= near) {
            *v = near;
            changed = true;
        }
    };
    clamp(x, subplot->inner[0], subplot->inner[1]);
    // The bottom is passed as near and the top as far. With top 20 and bottom 300, a y of 10
    // becomes 20 and the result is true.
    clamp(y, subplot->inner[3], subplot->inner[2]);
    return changed;
}

int32_t figure_subplot_count(const MVInstance* record) {
    // The product is taken in 64 bits so that large rows and columns cannot overflow before the
    // cap, which keeps loops over the count inside the subplots array.
    const int64_t n = static_cast<int64_t>(record->rows) * record->columns;
    return n < 0 ? 0 : n > kInstanceSubplots ? kInstanceSubplots : static_cast<int32_t>(n);
}

int32_t figure_subplot_at(const MVInstance* record, double x, double y, bool outer) {
    const auto within = [](double v, double a, double b) {
        // The smaller bound is inside and the larger outside, whichever way the axis runs, so a
        // point on an edge shared by two neighbours belongs to one of them. An empty frame
        // contains nothing.
        return a <= b ? a <= v && v < b : b <= v && v < a;
    };
    // Walking down lets the highest index win where frames overlap.
    for (int32_t k = figure_subplot_count(record) - 1; k >= 0; --k) {
        const double* f = outer ? record->subplots[k].outer : record->subplots[k].inner;
        if (within(x, f[0], f[1]) && within(y, f[2], f[3])) return k;
    }
    return -1;
}

void normalize_to_subplot_frame(const Subplot* subplot, double* dx, double* dy) {
    const double* f = subplot->inner;
    // Both offsets are divided by half the longer side, which preserves their direction. In a 400
    // by 200 frame s is 200, so (100, 50) becomes (0.5, 0.25). The frame must have some extent.
    const double s = 0.5 * std::fmax(std::fabs(f[3] - f[2]), std::fabs(f[1] - f[0]));
    *dx /= s;
    *dy /= s;
}

}  // namespace mervato

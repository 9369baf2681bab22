// Subplot selection, moving and resizing in select mode. A press selects (shift toggles) and
// opens a layout level; in a grid a drag exchanges whole cells, rearranging each time from the
// plot state stored at the press; in free layout it moves the selected frames, or resizes them
// from a corner handle, snapping their edges to the driver's spacing. The plot-state variables
// can be written by handlers, so their shapes are checked before they are read.
#include <cmath>

#include "mv/mv.h"
#include "render/figure_drawing.h"
#include "render/interaction_dispatch.h"

namespace mervato {
namespace {

// The offset that makes draw_moving_subplot_frames outline the selection itself.
constexpr double kSelectionItself = 9999.0;
// Half the width of the band around a corner that grabs it.
constexpr double kHandleReach = 3.0;
// Doubles per subplot in the stored layout variable, counted after its two leading numbers. With 4
// subplots, 42 numbers mean records of ten; move_selected_subplots reads another length as records
// of six.
constexpr int32_t kGridRecord = 6;
constexpr int32_t kFreeRecord = 10;

// An index outside 0 to 31 counts as not selected. The range check comes first because shifting a
// 32-bit value by a negative count or by 32 or more is undefined.
bool in_mask(uint32_t mask, int32_t k) {
    return k >= 0 && k < 32 && ((mask >> k) & 1u) != 0;
}

// Without this driver call no outline can be drawn over the picture, so the drag steps and the
// release answer kStatusRepaint instead of 0.
bool has_selection_frame(const MVEngineContext* ctx) {
    return ctx->driver != nullptr && ctx->driver->draw_selection_frame != nullptr;
}

// ---- Grid moves ----

// The cells whose state each cell takes when the mask's subplots move by (dc, dr).
void choose_sources(int32_t rows, int32_t columns, uint32_t mask, int32_t dc, int32_t dr,
                    bool keep_others, int32_t* source) {
    const int32_t n = rows * columns;
    // The moved subplot that reaches cell i, -1 for none.
    const auto reaching = [&](int32_t i) {
        // Looks backwards from the destination: the subplot that lands on cell i started (dc, dr)
        // earlier. Row and column are checked separately, because a plain index offset would wrap
        // a move past the right edge into the next row.
        const int32_t row = i / columns - dr;
        const int32_t column = i % columns - dc;
        if (row < 0 || row >= rows || column < 0 || column >= columns) return -1;
        const int32_t j = row * columns + column;
        return in_mask(mask, j) ? j : -1;
    };
    // Runs once over the displaced subplots, those covered by a moved one but not moving
    // themselves, so that none is handed out twice. In a 1 x 3 grid, moving cell 0 by one column
    // gives the sources 1, 0, 2: the two cells swap. With keep_others, cell 0 keeps its own state
    // and the sources are 0, 0, 2, which makes a copy.
    int32_t cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t moved = reaching(i);
        // The default is the cell's own state; it also holds for a vacated cell when no displaced
        // subplot is left.
        source[i] = i;
        if (moved >= 0) {
            source[i] = moved;
        } else if (!keep_others && in_mask(mask, i)) {
            // A vacated cell takes the next displaced subplot.
            while (cursor < n && (in_mask(mask, cursor) || reaching(cursor) < 0)) ++cursor;
            if (cursor < n) source[i] = cursor++;
        }
    }
}

// The value of a plot-state variable at the level as a real array; false for anything else.
bool read_real_array(MVEngineContext* ctx, int32_t instance, int32_t back, StandardVariableId id,
                     int32_t* numel, int32_t* rows, int32_t* columns, const double** data) {
    // The outputs are written only on success, after every check on the value has passed: a
    // missing variable, an empty value, complex numbers, other element types and arrays of more
    // than two dimensions all answer false.
    int32_t units = 0;
    void* packed = nullptr;
    if (history_get_value(mv_history(ctx), instance, back, static_cast<int32_t>(id), &units,
                          &packed) != 0 ||
        units <= 0) {
        return false;
    }
    ArrayView v;
    if (view_packed_array(static_cast<const uint64_t*>(packed), units, &v) != 0 ||
        v.family != ArrayFamily::plain_double || v.complex || v.ndims != 2) {
        return false;
    }
    *numel = v.numel;
    *rows = v.dims()[0];
    *columns = v.dims()[1];
    *data = static_cast<const double*>(v.elements);
    return true;
}

// True only for values that can be cast to an index below limit: NaN, infinities, fractions such
// as 2.5 and negative numbers fail, so the caller's cast to int32_t is defined.
bool whole_index(double v, int32_t limit) {
    return std::isfinite(v) && v == std::trunc(v) && v >= 0 && v < limit;
}

// ---- Free layout ----

// Snaps the edge moved by the pointer from p to q onto the spacing grid; the new pointer.
double snapped(double edge, double p, double q, double spacing) {
    // A zero, negative or NaN spacing turns snapping off and also keeps the division below from
    // using it.
    if (!(spacing > 0)) return q;
    // Rounds the place the edge would reach to the nearest multiple of spacing, then turns it back
    // into a pointer position. With edge 103, p 105, q 114 and spacing 10, the edge would reach
    // 112, snaps to 110, and the answer is 112; the motion from p is then 7, just what brings 103
    // to 110.
    return std::floor((edge + q - p) / spacing + 0.5) * spacing + p - edge;
}

// Moves or resizes one frame for the pointer motion from (px, py) to (qx, qy); the snapped
// pointer of the frame's moving x and y edges in *sx, *sy.
void move_frame(Subplot* s, int32_t handle, double px, double py, double qx, double qy,
                const GraphicsDriver* driver, double* sx, double* sy) {
    double f[4];  // left, right, top, bottom
    scale_get_frame(s, &f[0], &f[1], &f[2], &f[3]);
    double min_width = 0, min_height = 0;
    scale_margin_extent(s, &min_width, &min_height);
    const bool moving = handle == 0;
    // Handles 1 to 4 are left top, right top, left bottom and right bottom, as
    // free_layout_handle_at numbers them; 0 moves the whole frame. A whole move snaps by the left
    // and top edges alone.
    const int x_edge = moving || handle == 1 || handle == 3 ? 0 : 1;
    const int y_edge = moving || handle == 1 || handle == 2 ? 2 : 3;
    *sx = snapped(f[x_edge], px, qx, driver->spacing_x);
    *sy = snapped(f[y_edge], py, qy, driver->spacing_y);
    const double dx = *sx - px;
    const double dy = *sy - py;
    // Both edges of each pair get the same motion, so a move keeps the frame's size and needs no
    // minimum check.
    if (moving) {
        f[0] += dx;
        f[1] += dx;
        f[2] += dy;
        f[3] += dy;
        scale_set_frame(s, f[0], f[1], f[2], f[3]);
        return;
    }
    f[x_edge] += dx;
    f[y_edge] += dy;
    // The frame keeps its minimum size: x grows to the right, y as the subplot says.
    if (x_edge == 0) {
        f[0] = std::fmin(f[0], f[1] - min_width);
    } else {
        f[1] = std::fmax(f[1], f[0] + min_width);
    }
    // The dragged edge is held back from the opposite one, f[top ? 3 : 2]. When y grows downward
    // the top edge has the smaller value and is capped from above; when y grows upward that holds
    // for the bottom edge. The two other cases are limited from below.
    const bool down = scale_y_increases_downward(s);
    const bool top = y_edge == 2;
    if (top == down) {
        f[y_edge] = std::fmin(f[y_edge], f[top ? 3 : 2] - min_height);
    } else {
        f[y_edge] = std::fmax(f[y_edge], f[top ? 3 : 2] + min_height);
    }
    scale_set_frame(s, f[0], f[1], f[2], f[3]);
}

int free_layout_step(MVEngineContext** holder, int32_t instance, double x, double y) {
    MVEngineContext* ctx = *holder;
    MVInstance* r = mv_find_instance(ctx, instance);
    InteractionState& drag = ctx->interaction;
    const int32_t handle = drag.resize_handle;
    // The pointer of the previous step, as snapped then; each step moves the frames by the
    // difference only. Relies on select_drag_step having found the instance.
    const double px = drag.drag_rect[2];
    const double py = drag.drag_rect[3];
    double sx = x, sy = y;
    bool first = true;
    for (int32_t i = 0; i < figure_subplot_count(r); ++i) {
        if (!in_mask(static_cast<uint32_t>(drag.drag_selection), i)) continue;
        double qx = x, qy = y;
        move_frame(&r->subplots[i], handle, px, py, x, y, ctx->driver, &qx, &qy);
        // The pointer follows the dragged subplot's snapped edges.
        if (first || i == ctx->dragged_subplot) {
            sx = qx;
            sy = qy;
            first = false;
        }
    }
    // Storing the snapped pointer instead of the real one keeps small motions from being lost.
    // With an edge and pointer at 100 and spacing 10, a motion to 104 leaves 100 stored, and a
    // further one to 106 then counts as 6 and brings the edge to 110.
    drag.drag_rect[2] = sx;
    drag.drag_rect[3] = sy;
    // A resize changes the size of the plots, so they are redrawn here; a plain move only asks for
    // a repaint.
    if (handle != 0) {
        const int drawn = mv_redraw(holder, instance);
        if (drawn != 0) return drawn;
    }
    return kStatusRepaint;
}

int grid_step(MVEngineContext** holder, int32_t instance, double x, double y, bool shift) {
    MVEngineContext* ctx = *holder;
    MVInstance* r = mv_find_instance(ctx, instance);
    InteractionState& drag = ctx->interaction;
    const int32_t dragged = ctx->dragged_subplot;
    int32_t cell = figure_subplot_at(r, x, y, true);
    // Outside the cells the pointer counts as being over the dragged subplot's original cell,
    // which takes the arrangement back to the one at the press.
    if (cell < 0) cell = dragged;
    // While the target cell stays the same only the outlines follow the pointer, offset from the
    // press position in drag_rect[0] and [1]. After a press move_target is -1, so the first step
    // of a dragged subplot takes the rearranging path below, even with a zero move.
    if (cell == drag.move_target) {
        drag.drag_rect[2] = x;
        drag.drag_rect[3] = y;
        const double ox = x - drag.drag_rect[0];
        const double oy = y - drag.drag_rect[1];
        if (ox != 0 || oy != 0) {
            draw_moving_subplot_frames(ctx, instance, ox, oy, true);
            drag.moving_subplots = 1;
            drag.move_offset[0] = ox;
            drag.move_offset[1] = oy;
        }
        return has_selection_frame(ctx) ? 0 : kStatusRepaint;
    }
    const int32_t columns = r->columns;
    const int32_t rows = r->rows;
    const int32_t n = figure_subplot_count(r);
    if (columns <= 0 || rows <= 0 || dragged < 0 || dragged >= n) return 0;
    // The move is measured from the cell at the press, not from the last target, because each
    // rearrangement starts again from the stored state.
    int32_t dc = cell % columns - dragged % columns;
    int32_t dr = cell / columns - dragged / columns;
    const auto selection = static_cast<uint32_t>(drag.drag_selection);
    // Every moved subplot stays inside the grid.
    for (int32_t k = 0; k < n; ++k) {
        if (!in_mask(selection, k)) continue;
        const int32_t row = k / columns;
        const int32_t column = k % columns;
        // Each limit only shortens the move, so subplots already checked stay inside. In a grid of
        // 3 columns with cells 0 and 1 selected, dragging cell 0 to column 2 starts with dc 2;
        // cell 1 would reach column 3, so dc becomes 1 and the selection ends on cells 1 and 2.
        dc = column + dc < 0 ? -column : column + dc >= columns ? columns - 1 - column : dc;
        dr = row + dr < 0 ? -row : row + dr >= rows ? rows - 1 - row : dr;
    }
    uint32_t moved = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (in_mask(selection, k)) moved |= 1u << (k + dc + dr * columns);
    }
    r->selection_mask = moved;
    // Takes the selection as it was at the press, since the stored state is arranged by those
    // cells; r->selection_mask already holds the new ones. Shift held during the drag leaves the
    // vacated cells their own state.
    move_selected_subplots(ctx, instance, selection, dc, dr, shift);
    if (MVInstance* record = mv_find_instance(ctx, instance)) instance_layout_subplots(record);
    const int drawn = mv_redraw_subplots(holder, instance);
    // The interaction state is reached through the holder again, because the redraw was given the
    // holder and may change it.
    InteractionState& after = (*holder)->interaction;
    after.move_target = dragged + dc + dr * columns;
    // The redraw shows the subplots in their new cells, so the outline offset starts again from
    // zero and no shifted outlines are left to remove.
    after.drag_rect[2] = after.drag_rect[0];
    after.drag_rect[3] = after.drag_rect[1];
    after.moving_subplots = 0;
    return drawn != 0 ? drawn : kStatusRepaint;
}

}  // namespace

void figure_select_subplot(MVEngineContext* ctx, int32_t instance, int32_t s, bool toggle) {
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return;
    const int32_t n = figure_subplot_count(r);
    // A negative s, a press beside the subplots, passes this check and clears the selection below,
    // with or without toggle.
    if (s >= n) return;
    const bool selected = in_mask(r->selection_mask, s);
    // A plain press on a selected subplot leaves the whole selection alone, so that a group can be
    // dragged by one of its members.
    if ((s >= 0 || r->selection_mask == 0) && selected && !toggle) return;
    if (s < 0 || !toggle) {
        for (int32_t k = 0; k < n; ++k) {
            if (in_mask(r->selection_mask, k)) draw_subplot_frame(ctx, instance, k, false);
        }
        r->selection_mask = 0;
    } else if (selected) {
        draw_subplot_frame(ctx, instance, s, false);
        r->selection_mask &= ~(1u << s);
        return;
    }
    if (s < 0) return;
    draw_subplot_frame(ctx, instance, s, true);
    r->selection_mask |= 1u << s;
}

bool free_layout_handle_at(const MVInstance* record, double x, double y, int32_t* subplot,
                           int32_t* handle) {
    if (record->free_layout == 0) return false;
    // Goes from the highest index down, so where corners of several selected subplots coincide the
    // highest index wins.
    for (int32_t k = figure_subplot_count(record) - 1; k >= 0; --k) {
        if (!in_mask(record->selection_mask, k)) continue;
        const double* f = record->subplots[k].outer;
        const bool left = f[0] - kHandleReach < x && x <= f[0] + kHandleReach;
        const bool right = f[1] - kHandleReach <= x && x <= f[1] + kHandleReach;
        const bool top = f[2] - kHandleReach < y && y <= f[2] + kHandleReach;
        const bool bottom = f[3] - kHandleReach <= y && y <= f[3] + kHandleReach;
        // Only corners grab: a point on an edge but away from its ends gives 0 and the search goes
        // on. In a frame too small to separate the bands, left goes before right and top before
        // bottom. The outputs are left alone when the answer is false.
        int32_t h = 0;
        if (left) {
            h = top ? 1 : bottom ? 3 : 0;
        } else if (right) {
            h = top ? 2 : bottom ? 4 : 0;
        }
        if (h != 0) {
            *subplot = k;
            *handle = h;
            return true;
        }
    }
    return false;
}

void move_selected_subplots(MVEngineContext* ctx, int32_t instance, uint32_t mask,
                            int32_t dcolumns, int32_t drows, bool keep_others) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr || r->rows <= 0 || r->columns <= 0) return;
    const int32_t columns = r->columns;
    const int32_t n = figure_subplot_count(r);
    // The grid must be full, which also makes n / columns below equal to the number of rows.
    if (n == 0 || static_cast<int64_t>(r->rows) * columns != n) return;

    // The stored records are copied out first: giving a subplot a figure writes the history.
    double layout[kInstanceSubplots * kFreeRecord];
    double cameras[kInstanceSubplots * kCameraNumbers];
    bool has_layout[kInstanceSubplots] = {};
    bool has_camera[kInstanceSubplots] = {};
    int32_t stride = kGridRecord;
    int32_t numel = 0, rows = 0, cols = 0;
    const double* p = nullptr;
    if (read_real_array(ctx, instance, 0, StandardVariableId::pl, &numel, &rows, &cols, &p)) {
        stride = numel - 2 == static_cast<int64_t>(kFreeRecord) * n ? kFreeRecord : kGridRecord;
        // Stops at the first record that does not fit in the array; the remaining subplots have no
        // stored layout and are not given one.
        for (int32_t k = 0; k < n && 2 + static_cast<int64_t>(k + 1) * stride <= numel; ++k) {
            // Slots are kFreeRecord apart whatever the stride, so the lookup by source cell is the
            // same for both record sizes. With stride 6, subplot 1 is read from p[8] to p[13].
            for (int32_t i = 0; i < stride; ++i) layout[k * kFreeRecord + i] = p[2 + k * stride + i];
            has_layout[k] = true;
        }
    }
    if (read_real_array(ctx, instance, 0, StandardVariableId::camera_3d, &numel, &rows, &cols,
                        &p) &&
        cols == kCameraColumns) {
        for (int32_t row = 0; row < rows; ++row) {
            const double* v = p + static_cast<int64_t>(row) * kCameraColumns;
            // The first column names the subplot, so rows may come in any order and need not cover
            // all subplots. A row with an unusable index is skipped; of two rows for one subplot
            // the later counts.
            if (!whole_index(v[0], n)) continue;
            const auto k = static_cast<int32_t>(v[0]);
            for (int32_t i = 0; i < kCameraNumbers; ++i) cameras[k * kCameraNumbers + i] = v[1 + i];
            has_camera[k] = true;
        }
    }

    int32_t source[kInstanceSubplots];
    choose_sources(n / columns, columns, mask, dcolumns, drows, keep_others, source);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = source[i];
        if (has_layout[j]) {
            instance_apply_plot_record(ctx, instance, i, &layout[j * kFreeRecord],
                                       stride == kFreeRecord);
        }
        // Looked up after the layout record was applied and again for each cell, so no record
        // pointer is held across that call.
        MVInstance* record = mv_find_instance(ctx, instance);
        if (record == nullptr) return;
        Subplot* s = &record->subplots[i];
        // The camera is computed again only for a camera it was given: the computation fits
        // the maps of a 2-D subplot about its frame's centre.
        if (has_camera[j]) {
            subplot_apply_camera_record(s, &cameras[j * kCameraNumbers]);
            scale_compute(s);
        }
    }

    // The parameters one level back, before any cell was given a new one.
    instance_rearrange_subplot_params(ctx, instance, source, n, 1);
}

void draw_moving_subplot_frames(MVEngineContext* ctx, int32_t instance, double ox, double oy,
                                bool on) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr || !has_selection_frame(ctx)) return;
    const bool itself = ox == kSelectionItself && oy == kSelectionItself;
    // Shifted outlines start from the cells selected at the press, because their offset is
    // measured from the press position. The selection itself is outlined from the current mask,
    // which a rearrangement may have moved to other cells.
    const uint32_t mask =
        itself ? r->selection_mask : static_cast<uint32_t>(ctx->interaction.drag_selection);
    if (itself) ox = oy = 0;
    for (int32_t k = 0; k < figure_subplot_count(r); ++k) {
        if (!in_mask(mask, k)) continue;
        double left = 0, right = 0, top = 0, bottom = 0;
        scale_get_frame(&r->subplots[k], &left, &right, &top, &bottom);
        ctx->driver->draw_selection_frame(left + ox, top + oy, right + ox, bottom + oy, on ? 1 : 0,
                                          ctx->device);
    }
}

int select_press(MVEngineContext** holder, int32_t instance, int32_t k, double x, double y,
                 bool shift) {
    MVEngineContext* ctx = *holder;
    figure_select_subplot(ctx, instance, k, shift);
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    InteractionState& drag = ctx->interaction;
    drag.drag_selection = static_cast<int32_t>(r->selection_mask);
    drag.move_target = -1;
    drag.moving_subplots = 0;
    drag.drag_rect[0] = drag.drag_rect[2] = x;
    drag.drag_rect[1] = drag.drag_rect[3] = y;
    // Stored before the new level is opened, so the level below keeps the arrangement at the
    // press; move_selected_subplots takes the parameters from there.
    instance_store_plot_state(ctx, instance);
    int result = push_interaction_level(holder, instance, static_cast<int32_t>(UndoReason::layout));
    ctx = *holder;
    r = mv_find_instance(ctx, instance);
    if (result == 0 && r != nullptr && r->free_layout != 0) {
        // Raising can change the subplots' indices: the dragged index is handed over to be
        // updated, and the selection and plot state are then taken again.
        instance_raise_selected_subplots(ctx, instance, &ctx->dragged_subplot);
        ctx->interaction.drag_selection = static_cast<int32_t>(r->selection_mask);
        instance_store_plot_state(ctx, instance);
        result = mv_redraw(holder, instance);
        if (result == 0) result = kStatusRepaint;
    }
    if (result == 0 || result == kStatusRepaint) {
        // A press with shift, or in a script instance, only selects: this status clears
        // dragged_subplot below, as an error does.
        if (shift || instance_is_script(*holder, instance)) result = kStatusNothingToDo;
    }
    if (result != 0 && result != kStatusRepaint) (*holder)->dragged_subplot = -1;
    return result;
}

int select_drag_step(MVEngineContext** holder, int32_t instance, int32_t, double x, double y,
                     bool shift) {
    MVEngineContext* ctx = *holder;
    const MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    InteractionState& drag = ctx->interaction;
    if ((r->option_flags & kOptionNoMove) != 0 ||
        (x == drag.drag_rect[2] && y == drag.drag_rect[3])) {
        return 0;
    }
    // The old outlines are removed first, while drag_rect still holds the position they were drawn
    // at; the steps below overwrite it. If none were shifted, the frames around the selection
    // itself are removed.
    if (has_selection_frame(ctx)) {
        if (drag.moving_subplots != 0) {
            draw_moving_subplot_frames(ctx, instance, drag.drag_rect[2] - drag.drag_rect[0],
                                       drag.drag_rect[3] - drag.drag_rect[1], false);
        } else {
            draw_moving_subplot_frames(ctx, instance, kSelectionItself, kSelectionItself, false);
        }
    }
    drag.moving_subplots = 0;
    if (r->free_layout != 0) return free_layout_step(holder, instance, x, y);
    return grid_step(holder, instance, x, y, shift);
}

int select_release(MVEngineContext** holder, int32_t instance, int32_t, bool) {
    MVEngineContext* ctx = *holder;
    InteractionState& drag = ctx->interaction;
    if (drag.moving_subplots != 0) {
        draw_moving_subplot_frames(ctx, instance, drag.drag_rect[2] - drag.drag_rect[0],
                                   drag.drag_rect[3] - drag.drag_rect[1], false);
    }
    drag.moving_subplots = 0;
    const MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    // A grid target still at -1 means no step rearranged anything, so the level opened by the
    // press is withdrawn. Free layout leaves move_target at -1 throughout and is therefore tested
    // separately; its final frames are stored.
    if (r->free_layout == 0 && drag.move_target < 0) {
        history_withdraw_level(mv_history(ctx), instance);
    } else {
        instance_store_plot_state(ctx, instance);
    }
    return has_selection_frame(ctx) ? 0 : kStatusRepaint;
}

}  // namespace mervato

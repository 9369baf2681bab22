// The selection of an instance's subplots, its frames, and the host's merged queries and
// commands for scale and plot options, locked scales, camera options, idle processing and the
// figure choice.
#include "mv/instance_options.h"

#include <initializer_list>

#include "mv/display_list.h"
#include "mv/display_store.h"
#include "mv/handler_dispatch.h"
#include "mv/host_entries.h"
#include "mv/instances.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/plot_memory.h"
#include "mv/render_calls.h"
#include "mv/subplot_layout.h"
#include "mv/variable_history.h"

namespace mervato {
namespace {

constexpr double kHandleHalf = 3;  // half the side of a frame handle, device units
// Plot options that mean nothing where the application forbids figure options: frame, label,
// legend and its corner, margin.
constexpr uint32_t kFigureOptionBits = 0x1F8000;

// The grid's cell count held within 0 to kInstanceSubplots, so that loops up to it stay inside the
// subplots array whatever rows and columns hold.
int32_t subplots_in_use(const MVInstance* record) {
    const int32_t n = record->rows * record->columns;
    return n < 0 ? 0 : n > kInstanceSubplots ? kInstanceSubplots : n;
}

// One bit for each subplot in use, subplot 0 lowest: a 2-by-3 grid has n = 6 and gives 0x3F. A
// shift by 32 is undefined for a 32-bit word, so n of 32 or more takes the full mask instead.
uint32_t grid_mask(const MVInstance* record) {
    const int32_t n = subplots_in_use(record);
    return n >= 32 ? ~0u : (1u << n) - 1;
}

// The subplots every query and command works on: the single one of a 1-by-1 grid, else the
// selected ones.
uint32_t working_set(const MVInstance* record) {
    // A 1-by-1 grid ignores the selection mask, so commands reach its subplot even when nothing is
    // selected. Otherwise the mask is cut to the grid here, because mv_set_subplot_selection
    // stores it as given and it may hold bits beyond the last cell.
    if (record->rows == 1 && record->columns == 1) return 1u;
    return record->selection_mask & grid_mask(record);
}

// k must lie within 0 to 31, the range in which the shift is defined.
bool in_set(uint32_t set, int32_t k) {
    return ((set >> k) & 1u) != 0;
}

// One fold of the words of a working set: bits set in all, bits set in any.
struct Merge {
    // All ones is the neutral start for the AND, as 0 is for the OR. For the words 0110 and 0011,
    // all becomes 0010 and any 0111, so common() is 0010 and differing() is 0101.
    uint32_t all = ~0u;
    uint32_t any = 0;
    bool empty = true;
    void add(uint32_t word) {
        all &= word;
        any |= word;
        empty = false;
    }
    // Without this test an empty fold would answer the starting all-ones word, as if every option
    // were set.
    uint32_t common() const { return empty ? 0 : all; }
    uint32_t differing() const { return empty ? 0 : any & ~all; }
};

// The edges come in as left, right, top, bottom, while the driver's two frame slots take left,
// top, right, bottom. Only the first slot is told whether to draw or erase; with the other two the
// selection functions ask the host for a repaint.
void draw_rectangle(const GraphicsDriver* driver, void* device, double left, double right,
                    double top, double bottom, bool on) {
    if (driver == nullptr) return;
    if (driver->draw_selection_frame != nullptr) {
        driver->draw_selection_frame(left, top, right, bottom, on ? 1 : 0, device);
    } else if (driver->draw_focus_rect != nullptr) {
        driver->draw_focus_rect(left, top, right, bottom, device);
    } else if (driver->draw_polyline != nullptr) {
        const double xs[5] = {left, right, right, left, left};
        const double ys[5] = {top, top, bottom, bottom, top};
        PlotStyle style{};
        style.line_kind = '-';
        style.line_colour = 0xFF000000u;
        driver->draw_polyline(xs, ys, 5, &style, device);
    }
}

// Decides the status of the selection functions: a driver with this slot can erase a frame by
// itself, any other needs the host to repaint.
bool has_selection_frame(const MVEngineContext* ctx) {
    return ctx->driver != nullptr && ctx->driver->draw_selection_frame != nullptr;
}

// Whether the subplot counts for the locked scale: it is drawn (or the instance runs a plain
// script) and was scaled.
bool counts_for_lock(const Subplot* s, bool script) {
    // A negative handler record means that the subplot has no draw handler. A plain script has no
    // need of one, so there the scaled flag alone decides.
    return (script || s->handler_records[kDrawSlot] >= 0) && s->scaled != 0;
}

// Opens a scale level and redraws, after a command changed the subplots.
void scale_level_and_redraw(MVEngineContext** holder, int32_t instance) {
    // The level goes in before the redraw and after the subplots were changed, so callers must
    // have finished their changes. The redraw may run handlers, which is why the holder is passed
    // on and not a context pointer.
    history_push_level(mv_history(*holder), instance, UndoReason::scale_options);
    mv_redraw(holder, instance);
}

// Applies the change to every subplot of the working set; false without instance or subplot.
template <typename Change>
bool change_working_set(MVEngineContext* ctx, int32_t instance, Change&& change) {
    // The record pointer is taken once for the whole loop, so a change must not call handlers or
    // do anything else that could grow and move the block. The answer tells that a subplot was
    // visited, not that a value became different.
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return false;
    const uint32_t set = working_set(record);
    for (int32_t k = 0; k < kInstanceSubplots; ++k) {
        if (in_set(set, k)) change(&record->subplots[k]);
    }
    return set != 0;
}

// The common path of the four camera setters: with an empty working set or no instance neither a
// history level is opened nor a redraw made.
template <typename Change>
void camera_command(MVEngineContext** holder, int32_t instance, Change&& change) {
    if (change_working_set(*holder, instance, change)) scale_level_and_redraw(holder, instance);
}

}  // namespace

// ---- Selection ----

void draw_subplot_frame(MVEngineContext* ctx, int32_t instance, int32_t subplot, bool on) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || subplot < 0 || subplot >= kInstanceSubplots) return;
    double left = 0, right = 0, top = 0, bottom = 0;
    scale_get_frame(&record->subplots[subplot], &left, &right, &top, &bottom);
    // The offset is added to the local edges only, so the stored frame stays as it was during a
    // move. It comes before the corners are computed, so the handles move along with the frame.
    if (ctx->interaction.moving_subplots != 0) {
        left += ctx->interaction.move_offset[0];
        right += ctx->interaction.move_offset[0];
        top += ctx->interaction.move_offset[1];
        bottom += ctx->interaction.move_offset[1];
    }
    draw_rectangle(ctx->driver, ctx->device, left, right, top, bottom, on);
    if (record->free_layout == 0) return;
    // Each handle is centred on its corner: one at (100, 50) spans 97 to 103 across and 47 to 53
    // down.
    const double corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (const auto& c : corners) {
        draw_rectangle(ctx->driver, ctx->device, c[0] - kHandleHalf, c[0] + kHandleHalf,
                       c[1] - kHandleHalf, c[1] + kHandleHalf, on);
    }
}

int mv_set_subplot_selection(MVEngineContext* ctx, int32_t instance, uint32_t mask, bool redraw) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return 0;
    if (redraw) {
        // Only subplots whose bit flips are touched. Going from 0011 to 0110 gives 0101: subplot 0
        // is erased, subplot 2 drawn and subplot 1 left alone. With the self-inverting focus
        // rectangle, drawing an unchanged frame again would make it vanish.
        const uint32_t changed = record->selection_mask ^ mask;
        const int32_t n = subplots_in_use(record);
        for (int32_t k = 0; k < n; ++k) {
            if (in_set(changed, k)) draw_subplot_frame(ctx, instance, k, in_set(mask, k));
        }
    }
    // Stored uncut and also when redraw is false; working_set drops the bits outside the grid when
    // the mask is used.
    record->selection_mask = mask;
    return has_selection_frame(ctx) ? 0 : kStatusRepaint;
}

int mv_select_all_subplots(MVEngineContext* ctx, int32_t instance, bool select) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || (record->option_flags & kOptionNoSelectAll) != 0) return 0;
    const int32_t n = subplots_in_use(record);
    for (int32_t k = 0; k < n; ++k) {
        // Subplots already in the wanted state are skipped, which keeps a self-inverting frame
        // intact and guarantees that the XOR below turns the bit the right way. Bits beyond the
        // grid are not changed.
        if (in_set(record->selection_mask, k) == select) continue;
        draw_subplot_frame(ctx, instance, k, select);
        record->selection_mask ^= 1u << k;
    }
    return has_selection_frame(ctx) ? 0 : kStatusRepaint;
}

int32_t current_subplot(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return -1;
    if (record->rows == 1 && record->columns == 1) return 0;
    const uint32_t mask = record->selection_mask;
    // Clearing the lowest set bit leaves zero only when a single bit was set: 0100 & 0011 is 0,
    // while 0110 & 0101 is 0100 and means several subplots. A mask of 0 is refused first, and the
    // search loop below relies on that to end.
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    int32_t k = 0;
    while (!in_set(mask, k))
        ++k;
    return k;
}

void subplot_get_rect(MVEngineContext* ctx, int32_t instance, double* left, double* right,
                      double* top, double* bottom) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    // In a 1-by-1 grid this is 0 even without a selection, so the subplot's own frame is answered
    // there and not the view.
    const int32_t k = current_subplot(ctx, instance);
    if (k >= 0) {
        scale_get_frame(&record->subplots[k], left, right, top, bottom);
    } else if (record->free_layout != 0) {
        instance_free_layout_bounds(ctx, instance, left, right, top, bottom);
    } else {
        *left = record->view_rect[0];
        *right = record->view_rect[1];
        *top = record->view_rect[2];
        *bottom = record->view_rect[3];
    }
}

int subplot_set_rect(MVEngineContext** holder, int32_t instance, double left, double right,
                     double top, double bottom) {
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    const int32_t k = current_subplot(ctx, instance);
    // current_subplot does not cut the mask to the grid, so its answer is compared with the cells
    // in use before it serves as an index. Of the errors mv_draw can give, only plotOverflow is
    // passed on.
    if (k < 0 || k >= subplots_in_use(record) ||
        record->subplots[k].handler_records[kDrawSlot] < 0) {
        return mv_draw(ctx, instance) == mverr::plotOverflow ? mverr::plotOverflow : 0;
    }
    // The new frame must be in place before the draw handler runs and the subplot is rendered,
    // since both are to work with the new size.
    scale_set_frame(&record->subplots[k], left, right, top, bottom);
    display_store_free(mv_display_store(ctx), instance);
    display_list_begin(ctx, instance, false);
    // Makes k the current subplot while its handler fills the list; it is set back to -1 once the
    // list is closed, on failure too.
    mv_set_current_subplot(ctx, k);
    // The marker has to come before the handler's own entries, as it says which subplot they
    // belong to. If it does not fit, the handler and the rendering are skipped, but the list is
    // still closed and the instance laid out and redrawn.
    int status = display_append_subplot_marker(display_list_data(ctx), ctx->open_list_capacity,
                                               &ctx->open_list_length, k)
                     ? 0
                     : static_cast<int>(mverr::exhaustedRsrc);
    if (status == 0) {
        Subplot* s = &record->subplots[k];
        // Automatic limits are reset before the handler runs, so that they can be found afresh
        // from what it draws. The pointer s must not be used after the call, which may move the
        // block.
        scale_reset_auto_limits(s, true);
        status = mv_call_handler(holder, {.instance = instance,
                                          .offset = s->handler_records[kDrawSlot],
                                          .subplot = k,
                                          .kind = kRecordDraw,
                                          .name = "draw"});
    }
    // The handler may have grown the block: everything is read through the holder again.
    ctx = *holder;
    display_list_end(ctx);
    mv_set_current_subplot(ctx, -1);
    // A subplot that lacks room is rendered again, whole, after the plot memory grew by what it
    // lacked (its frame is filled first, covering the try before); at the block's limit the
    // answer is 10001.
    bool whole = true;
    // Each try starts again at position 0. The loop ends when nothing more is wanted or the list
    // is reported broken; whole turns false only when room is still lacking after kPaintGrowths
    // growths or the memory cannot grow. At most kPaintGrowths + 1 renderings are made.
    for (int attempt = 0; status == 0; ++attempt) {
        int32_t position = 0;
        int64_t wanted = 0;
        bool broken = false;
        kRenderCalls.render_subplot_at(ctx, instance, &position, 0, ctx->driver, ctx->device,
                                       &wanted, &broken);
        if (broken || wanted == 0) break;
        if (attempt == kPaintGrowths || !mv_grow_plot_scratch(ctx, wanted)) {
            whole = false;
            break;
        }
    }
    // The earlier record pointer may be stale after the handler, and the instance may no longer be
    // found. The layout comes before the redraw so that the full picture uses the settled frames.
    record = mv_find_instance(ctx, instance);
    if (record != nullptr) instance_layout_subplots(record);
    mv_redraw(holder, instance);
    return whole ? 0 : static_cast<int>(mverr::plotOverflow);
}

// ---- Scale and plot options ----

void subplot_get_scale_flags(MVEngineContext* ctx, int32_t instance, uint32_t* common,
                             uint32_t* applicable, uint32_t* differing) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    // An empty working set is not an error: the loop adds nothing and all three outputs become 0.
    const uint32_t set = working_set(record);
    Merge options;
    uint32_t adjustable = 0;
    for (int32_t k = 0; k < kInstanceSubplots; ++k) {
        if (!in_set(set, k)) continue;
        options.add(record->subplots[k].scale_options);
        // Joined with OR, so one subplot that can change an option is enough to make it
        // applicable; subplot_set_scale_flags then applies it only where it is adjustable.
        adjustable |= scale_get_adjustable_options(&record->subplots[k]);
    }
    *common = options.common();
    *applicable = adjustable;
    *differing = options.differing();
}

void subplot_set_scale_flags(MVEngineContext** holder, int32_t instance, uint32_t mask,
                             uint32_t value) {
    const bool changed = change_working_set(*holder, instance, [&](Subplot* s) {
        // A fresh copy for each subplot, because which bit gives way depends on that subplot's
        // present state.
        uint32_t v = value;
        // Logarithmic and dB exclude each other on one axis: given both, the one the subplot
        // has now gives way.
        for (const uint32_t log : {kScaleXLog, kScaleYLog}) {
            const uint32_t db = log == kScaleXLog ? kScaleXDb : kScaleYDb;
            // With both x bits given, a subplot that is logarithmic now loses the log bit and goes
            // to dB. One that is in dB, or in neither, loses the dB bit and becomes logarithmic.
            if ((v & (log | db)) == (log | db)) v &= ~((s->scale_options & log) != 0 ? log : db);
        }
        // The mask is narrowed for each subplot in turn, so an option that one of them cannot
        // change is left alone there and still changes in the others.
        scale_set_options(s, v, mask & scale_get_adjustable_options(s));
    });
    if (changed) scale_level_and_redraw(holder, instance);
}

void subplot_get_option_flags(MVEngineContext* ctx, int32_t instance, uint32_t* common,
                              uint32_t* applicable, uint32_t* differing) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    const uint32_t set = working_set(record);
    Merge options;
    uint32_t any_applicable = 0;
    for (int32_t k = 0; k < kInstanceSubplots; ++k) {
        if (!in_set(set, k)) continue;
        options.add(scale_effective_flags(&record->subplots[k]));
        any_applicable |= subplot_applicable_options(&record->subplots[k]);
    }
    // Only the applicable word is narrowed; common and differing still report the state of the
    // forbidden options.
    if ((record->option_flags & kOptionNoFigureOptions) != 0) any_applicable &= ~kFigureOptionBits;
    *common = options.common();
    *applicable = any_applicable;
    *differing = options.differing();
}

void subplot_set_option_flags(MVEngineContext* ctx, int32_t instance, uint32_t mask,
                              uint32_t value) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    // Tested before the history is touched, so that a command without a subplot to work on leaves
    // no empty undo level. Here the level is opened before the change, unlike in the scale
    // commands.
    if (record == nullptr || working_set(record) == 0) return;
    history_push_level(mv_history(ctx), instance, UndoReason::plot_options);
    change_working_set(ctx, instance, [&](Subplot* s) { scale_set_flags(s, value, mask); });
    instance_store_plot_state(ctx, instance);
}

// ---- Locked scale ----

bool subplot_get_locked_scale(MVEngineContext* ctx, int32_t instance, bool* mixed) {
    // Written before the instance is looked up, so the caller gets a defined value on every path.
    if (mixed != nullptr) *mixed = false;
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return false;
    const bool script = instance_is_script(ctx, instance);
    const uint32_t set = working_set(record);
    Merge locked;
    for (int32_t k = 0; k < kInstanceSubplots; ++k) {
        const Subplot* s = &record->subplots[k];
        // The lock state enters as a word of 0 or 1, so only bit 0 of the fold matters. Counted
        // subplots with 1, 1 and 0 give common 0 and differing 1: the answer is false and mixed is
        // true.
        if (in_set(set, k) && counts_for_lock(s, script)) locked.add(scale_is_locked_xy(s));
    }
    if (mixed != nullptr) *mixed = locked.differing() != 0;
    return locked.common() != 0;
}

bool subplot_can_lock_scale(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return false;
    const bool script = instance_is_script(ctx, instance);
    const uint32_t set = working_set(record);
    for (int32_t k = 0; k < kInstanceSubplots; ++k) {
        if (in_set(set, k) && counts_for_lock(&record->subplots[k], script)) return true;
    }
    return false;
}

void subplot_toggle_locked_scale(MVEngineContext** holder, int32_t instance) {
    // Read once before anything changes, so all subplots go the same way. A mixed state reads as
    // not locked, so the first toggle locks them all and the next one releases them.
    const bool locked = subplot_get_locked_scale(*holder, instance, nullptr);
    // The change reaches the whole working set, including subplots that counts_for_lock leaves out
    // of the query.
    const bool changed = change_working_set(*holder, instance, [&](Subplot* s) {
        if (locked) {
            scale_release_locked_axes(s);
        } else {
            scale_lock_all_axes(s);
        }
    });
    if (changed) scale_level_and_redraw(holder, instance);
}

// ---- Camera ----

bool subplot_get_camera_options(MVEngineContext* ctx, int32_t instance, bool* target_auto,
                                bool* target_mixed, bool* position_auto, bool* position_mixed,
                                bool* up_auto, bool* up_mixed, bool* perspective,
                                bool* perspective_mixed) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return false;
    const uint32_t set = working_set(record);
    Merge flags;  // bit 0 target, 1 position, 2 up vector, 3 perspective
    bool any_3d = false;
    for (int32_t k = 0; k < kInstanceSubplots; ++k) {
        if (!in_set(set, k)) continue;
        const Subplot* s = &record->subplots[k];
        bool t = false, p = false, u = false, v = false;
        subplot_get_camera_flags(s, &t, &p, &u, &v);
        flags.add((t ? 1u : 0u) | (p ? 2u : 0u) | (u ? 4u : 0u) | (v ? 8u : 0u));
        any_3d = any_3d || scale_is_3d(s);
    }
    // Both arrays must keep the order of the bits packed above, since the loop pairs them by
    // index.
    bool* values[4] = {target_auto, position_auto, up_auto, perspective};
    bool* mixed[4] = {target_mixed, position_mixed, up_mixed, perspective_mixed};
    for (int bit = 0; bit < 4; ++bit) {
        // The value is taken from any, not from common(), so an option set in just one subplot
        // reads as true with its mixed flag set. Words 0101 and 0001 give target true and not
        // mixed, up vector true and mixed.
        if (values[bit] != nullptr) *values[bit] = ((flags.any >> bit) & 1u) != 0;
        if (mixed[bit] != nullptr) *mixed[bit] = ((flags.differing() >> bit) & 1u) != 0;
    }
    return any_3d;
}

void subplot_set_camtarget_auto(MVEngineContext** holder, int32_t instance, bool on) {
    camera_command(holder, instance, [on](Subplot* s) { subplot_set_camtarget_auto_flag(s, on); });
}

void subplot_set_campos_auto(MVEngineContext** holder, int32_t instance, bool on) {
    camera_command(holder, instance, [on](Subplot* s) { subplot_set_campos_auto_flag(s, on); });
}

void subplot_set_camup_auto(MVEngineContext** holder, int32_t instance, bool on) {
    camera_command(holder, instance, [on](Subplot* s) { subplot_set_camup_auto_flag(s, on); });
}

void subplot_set_perspective(MVEngineContext** holder, int32_t instance, bool on) {
    // The camera stores the opposite sense, orthographic, hence the negation.
    camera_command(holder, instance, [on](Subplot* s) { camera_set_orthographic(s, !on); });
}

// ---- Idle processing, menus ----

bool instance_has_idle_handler(MVEngineContext* ctx, int32_t instance) {
    // The search goes on from the record after index, so -1 makes it begin at the first one.
    int32_t index = -1;
    return mv_next_record(ctx, instance, &index, kRecordIdle) == 0;
}

bool instance_idle_active(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    // kIdleStarting counts as active too, since only kIdleOff is excluded.
    return record != nullptr && record->idle_state != kIdleOff &&
           instance_has_idle_handler(ctx, instance);
}

void instance_set_idle_processing(MVEngineContext* ctx, int32_t instance, bool on) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    if (!on) {
        record->idle_state = kIdleOff;
        return;
    }
    // The due time is cleared only when coming from off; switching on an instance whose idle
    // processing already runs keeps its schedule. The state is set even without an idle handler,
    // and instance_idle_active checks for one.
    if (record->idle_state == kIdleOff) record->next_idle_time = 0;
    record->idle_state = kIdleOn;
}

bool instance_has_figure_choice(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || (record->option_flags & kOptionNoPlotChoice) != 0) return false;
    int32_t index = -1;
    return mv_next_record(ctx, instance, &index, kRecordFigure) == 0;
}

bool instance_has_app_menus(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    // Without an instance there is no application to forbid the menus, so the answer is true, the
    // reverse of instance_can_select_all, which needs an instance to act on.
    return record == nullptr || (record->option_flags & kOptionNoAppMenus) == 0;
}

bool instance_can_select_all(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    return record != nullptr && (record->option_flags & kOptionNoSelectAll) == 0;
}

}  // namespace mervato

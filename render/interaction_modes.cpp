// Interaction modes and mouse events of a figure. In manipulate mode a press hit-tests the
// display list, opens an undo level and runs the figure's mouse handlers; the other modes go to
// the view motions and the subplot selection. No instance record, subplot or list address is
// kept across a handler call or a redraw, since either may grow and move the engine block.
#include "render/figure_interaction.h"

#include "mv/mv.h"
#include "render/display_lists.h"
#include "render/figure_drawing.h"
#include "render/hit_test.h"
#include "render/interaction_dispatch.h"

namespace mervato {
namespace {

// The index is multiplied by timer_stride in rate_limited, so with a stride of 16 this slot starts
// at byte 32.
constexpr int32_t kMouseRateSlot = 2;  // of the engine's timer slots

// Keeps a handler slot together with the record kind and the name that mv_call_handler takes for
// it, so a call site cannot pair the slot of one event with the kind of another.
struct SlotCall {
    SubplotHandlerSlot slot;
    int32_t kind;
    const char* name;
};
constexpr SlotCall kMouseDown{kDownSlot, kRecordMouseDown, "mousedown"};
constexpr SlotCall kMouseDrag{kDragSlot, kRecordMouseDrag, "mousedrag"};
constexpr SlotCall kMouseDragCont{kDragContSlot, kRecordMouseDragCont, "mousedragcont"};
constexpr SlotCall kMouseUp{kUpSlot, kRecordMouseUp, "mouseup"};
constexpr SlotCall kMouseDoubleClick{kDoubleClickSlot, kRecordMouseDoubleClick,
                                     "mousedoubleclick"};
constexpr SlotCall kMouseOver{kOverSlot, kRecordMouseOver, "mouseover"};
constexpr SlotCall kMouseOut{kOutSlot, kRecordMouseOut, "mouseout"};
constexpr SlotCall kMouseScroll{kScrollSlot, kRecordMouseScroll, "mousescroll"};
constexpr SlotCall kDragIn{kDragInSlot, kRecordDragIn, "dragin"};
constexpr SlotCall kDragOut{kDragOutSlot, kRecordDragOut, "dragout"};

// Output ids of the standard variables that set the host or the status line only; a hover or
// wheel handler whose outputs are all among them needs no redraw.
constexpr int32_t kFirstQuietOutput = 37;
// Both ends are inclusive: a handler with outputs 37 and 43 is quiet, one that also has 36 or 44
// is not.
constexpr int32_t kLastQuietOutput = 43;

// Guards every index taken from stored state, where -1 stands for no subplot and an old index may
// exceed the present subplot count.
bool valid_subplot(const MVInstance* r, int32_t k) {
    return k >= 0 && k < figure_subplot_count(r);
}

// A slot holds the handler's offset within the instance's records. 0 is a usable offset, so only a
// negative value means that there is no handler.
bool has_slot(const Subplot* s, SubplotHandlerSlot slot) {
    return s->handler_records[slot] >= 0;
}

// Starts from the ids rather than from a pointer, which makes it usable right after a handler call
// or a redraw has moved the engine block.
bool has_slot(MVEngineContext* ctx, int32_t instance, int32_t k, SubplotHandlerSlot slot) {
    const MVInstance* r = mv_find_instance(ctx, instance);
    return r != nullptr && valid_subplot(r, k) && has_slot(&r->subplots[k], slot);
}

// The pointer holds only until the next handler call, redraw or level push. Callers ask again
// after each of these, and null covers both an unknown instance and an index out of range.
Subplot* subplot_of(MVEngineContext* ctx, int32_t instance, int32_t k) {
    MVInstance* r = mv_find_instance(ctx, instance);
    return r != nullptr && valid_subplot(r, k) ? &r->subplots[k] : nullptr;
}

bool text_field_focused(const MVInstance* r) {
    return r->text_focus >= 0;
}

void clear_text_focus(MVInstance* r) {
    r->text_focus = -1;
    for (int32_t& w : r->text_edit) w = -1;
}

// A scrolling control panel: no scale, and its y axis keeps the scroll state.
bool scrolling_panel(const Subplot* s) {
    return s->scaled == 0 && s->axis_state[kAxisY] != 0;
}

// Clamps from above first, then at 0: with an extent of 120 an offset of 150 becomes 120, and with
// an extent of -20 an offset of 30 becomes -20 and then 0.
void set_scroll_offset(Subplot* s, double offset) {
    const double extent = subplot_scroll_extent(s, false);
    if (offset > extent) offset = extent;
    // A panel drawn again has no extent until its next layout: 0 wins over a negative one.
    if (offset < 0) offset = 0;
    subplot_set_scroll_offset(s, false, offset);
}

// The frame's bottom edge lies above its top edge in pixels.
bool bottom_above_top(const Subplot* s) {
    return s->inner[3] < s->inner[2];
}

double hit_tolerance(const MVEngineContext* ctx) {
    return ctx->driver != nullptr ? ctx->driver->hit_tolerance : 0.0;
}

// The caller chooses the event to fill: the live ctx->event, or a copy when a subplot is only
// being probed, as in drag_out_and_in. If the subplot cannot be found, the event stays as it was.
bool hit_test(MVEngineContext* ctx, int32_t instance, int32_t k, double x, double y, bool shift,
              bool click, FigureEvent* ev) {
    Subplot* s = subplot_of(ctx, instance, k);
    if (s == nullptr) return false;
    return display_hit_test(ctx, instance, k, s, x, y, hit_tolerance(ctx), shift, click, ev,
                            ctx->driver, ctx->device);
}

void hit_update(MVEngineContext* ctx, int32_t instance, int32_t k, double x, double y, bool shift,
                bool* clamped) {
    // Set before the lookup, so the caller reads a definite value even when the subplot is gone.
    if (clamped != nullptr) *clamped = false;
    Subplot* s = subplot_of(ctx, instance, k);
    if (s == nullptr) return;
    drag_hit_update(ctx, instance, k, s, x, y, shift, &ctx->event, clamped, ctx->driver,
                    ctx->device);
}

// Refreshes the subplot's mouse handler slots for the object id; *active (may be null) tells
// whether the handlers found make the object react to the pointer.
int refresh_slots(MVEngineContext* ctx, int32_t instance, int32_t k, int32_t object,
                  bool* active) {
    Subplot* s = subplot_of(ctx, instance, k);
    if (s == nullptr) return mverr::nonexistentInstance;
    // The lookup writes straight into the subplot's own slots, so they describe this object until
    // the next refresh. kDrawSlot is not passed and keeps its value. A caller that changes the
    // object under the pointer must refresh before it trusts has_slot for a mouse slot.
    int32_t* h = s->handler_records;
    bool filtered = false;
    bool reacts = true;
    const int e = figure_find_handlers(ctx, instance, s->figure_record, object, nullptr,
                                       &h[kDownSlot], &h[kDragSlot], &h[kDragContSlot],
                                       &h[kUpSlot], &h[kDoubleClickSlot], &h[kOverSlot],
                                       &filtered, &h[kOutSlot], &h[kScrollSlot],
                                       &h[kDragInSlot], &h[kDragOutSlot], &reacts);
    if (active != nullptr) *active = reacts;
    return e;
}

// Runs the subplot's handler of the slot; 0 without one.
int run_slot(MVEngineContext** holder, int32_t instance, int32_t k, const SlotCall& call,
             bool previous_level) {
    const Subplot* s = subplot_of(*holder, instance, k);
    if (s == nullptr) return mverr::nonexistentInstance;
    // Copied out before the call, because the handler may move the engine block and s with it. The
    // answer 0 for an empty slot lets manipulate_release run mousedrag without testing for it
    // first.
    const int32_t offset = s->handler_records[call.slot];
    if (offset < 0) return 0;
    return mv_call_handler(holder, instance, offset, previous_level, true, false, k, call.kind,
                           true, 0, 1, -1, nullptr, 0, nullptr, call.name);
}

// Whether the handler in the slot stores anything beyond the quiet standard variables.
bool slot_changes_figure(MVEngineContext* ctx, int32_t instance, int32_t k,
                         SubplotHandlerSlot slot) {
    // The record address is built from the current context on each call, so this may follow a
    // handler run. A handler without outputs changes nothing; one output outside the quiet range,
    // such as 44 next to 38, is enough for true.
    const Subplot* s = subplot_of(ctx, instance, k);
    int32_t header = 0;
    if (s == nullptr || s->handler_records[slot] < 0 || mv_first_record(ctx, instance, &header) != 0)
        return false;
    const HandlerPayload payload(mv_record_words(ctx) + header + s->handler_records[slot]);
    for (int32_t i = 0; i < payload.n_out(); ++i) {
        const int32_t id = payload.output(i);
        if (id < kFirstQuietOutput || id > kLastQuietOutput) return true;
    }
    return false;
}

// The flag sits on the shared context and not with the handler, so it has to be read before
// another handler is run.
bool handler_cancelled(const MVEngineContext* ctx) {
    return (ctx->call.flags & kCallCancelKeepsChanges) != 0;
}

// The push can move the engine block: after it, go through *holder again and drop every older
// context, record or subplot pointer.
int push_level(MVEngineContext** holder, int32_t instance, UndoReason reason) {
    return push_interaction_level(holder, instance, static_cast<int32_t>(reason));
}

// Takes back the level opened by push_level. It must run at most once for each push, or it would
// remove a level that belongs to an earlier interaction.
void withdraw_level(MVEngineContext* ctx, int32_t instance) {
    history_withdraw_level(mv_history(ctx), instance);
}

void mark_axes(MVEngineContext* ctx, int32_t instance, int32_t k, bool on) {
    if (Subplot* s = subplot_of(ctx, instance, k)) scale_mark_axes_dragging(s, on);
}

// Ends a drag on an error: the axes are unmarked and no subplot is dragged any more.
int end_drag(MVEngineContext* ctx, int32_t instance, int32_t k, int status) {
    // Hands the status back unchanged so that callers can return the call itself. With
    // dragged_subplot at -1, the drag and release entry points have no drag to continue.
    mark_axes(ctx, instance, k, false);
    ctx->dragged_subplot = -1;
    return status;
}

// mousedrag (reading the variables before the press), and mousedragcont (reading them as they
// are) when there is no mousedrag or it answered 402.
int run_drag_handlers(MVEngineContext** holder, int32_t instance, int32_t k) {
    // A mousedrag that succeeds or fails with another status ends the step; only a cancelled one
    // falls through to mousedragcont. When there is no mousedragcont, the cancelled status itself
    // is answered and the caller withdraws the level.
    const bool drag = has_slot(*holder, instance, k, kDragSlot);
    int status = 0;
    if (drag) status = run_slot(holder, instance, k, kMouseDrag, true);
    if ((!drag || status == kMVCancelled) && has_slot(*holder, instance, k, kDragContSlot))
        status = run_slot(holder, instance, k, kMouseDragCont, false);
    return status;
}

// Drag and hover events closer together than the threshold are ignored; one that passes
// restarts the timer and takes the configured interval as the next threshold.
bool rate_limited(MVEngineContext* ctx) {
    // Without a clock or timer slots nothing is limited. The threshold lives on the context, so
    // drag and hover events of all instances share it.
    if (ctx->clock == nullptr || ctx->timer_slots == nullptr) return false;
    char* slot = ctx->timer_slots + kMouseRateSlot * static_cast<ptrdiff_t>(ctx->timer_stride);
    if (ctx->clock(slot, 0, 0) < ctx->mouse_time) return true;
    ctx->clock(slot, 0, 1);
    ctx->mouse_time = ctx->mouse_interval;
    return false;
}

void show_status(MVEngineContext* ctx, int32_t instance, const char* text) {
    if (ctx->status_callback != nullptr) ctx->status_callback(ctx, instance, text, ctx->status_user);
}

// The status-line text of an effective mode over the subplot, null for none.
const char* interaction_status_text(int32_t mode, bool shift, Subplot* s, bool resize_handle) {
    switch (mode) {
        case kModeZoom:
            // !shift asks about zooming in and shift about zooming out, as the text says. When the
            // scale cannot go further that way, no hint is offered.
            if ((s->scale_options & kScalePixel) != 0 || !scale_check_zoom_range_xy(s, !shift))
                return nullptr;
            return "Zoom (hold down the Shift key to zoom out)";
        case kModeZoomX:
            // An equal scale is also ruled out here, since zooming one axis alone would change the
            // ratio between the two.
            if ((s->scale_options & (kScalePixel | kScaleEqual)) != 0 ||
                !scale_check_zoom_range(s, !shift))
                return nullptr;
            return "Zoom along x axis (hold down the Shift key to zoom out)";
        case kModeDrag:
            return "Drag (hold down the Shift key to drag along x axis)";
        case kModeSelect:
            return resize_handle ? "Resize" : "Select (hold down the Shift key for multiple selection)";
        case kModeZoom3d:
            return "Zoom (hold down the Shift key to zoom out)";
        case kModeMoveCloser:
            return "Move closer (hold down the Shift key to move away)";
        case kModeOrbit:
            return "Orbit around target";
        case kModePanTilt:
            return "Pan and tilt camera";
        case kModeRoll:
            return "Roll camera around view axis";
        case kModeDollyLateral:
            return "Make camera dolly laterally";
        case kModeDollyForward:
            return shift ? "Make camera dolly forward (fixed target)" : "Make camera dolly forward";
        // Manipulate mode ends here. An unscaled subplot has that effective mode under the zoom
        // and drag tools, so hovering over it leaves the status line as it is.
        default:
            return nullptr;
    }
}

// The modes whose drags move the view: zoom, zoom along x, pan and the camera motions; the two
// 3-D zoom modes only at a press, where they start nothing.
bool view_mode(int32_t m, bool press) {
    if (m == kModeZoom3d || m == kModeMoveCloser) return press;
    // The range test relies on the camera modes being numbered without a gap from kModeOrbit to
    // kModeDollyForward; a mode inserted between them would count as a view motion.
    return m == kModeZoom || m == kModeZoomX || m == kModeDrag ||
           (m >= kModeOrbit && m <= kModeDollyForward);
}

// ---- Manipulate mode ----

int manipulate_press(MVEngineContext** holder, int32_t instance, int32_t k, double x, double y,
                     bool shift) {
    // The press goes from the hit test to the scroll and legend cases, which run no handler, and
    // then to mousedown, a new undo level and the first drag step. An answer of kStatusRepaint
    // leaves the drag alive; a failure goes through end_drag.
    MVEngineContext* ctx = *holder;
    const bool script = instance_is_script(ctx, instance);
    hit_test(ctx, instance, k, x, y, shift, true, &ctx->event);
    if (script) hit_update(ctx, instance, k, x, y, shift, nullptr);
    Subplot* s = subplot_of(ctx, instance, k);
    if (s == nullptr) return end_drag(ctx, instance, k, mverr::nonexistentInstance);
    // Refers into the engine block, so it may be read only up to the first call that takes holder.
    const FigureEvent& ev = ctx->event;
    if (s->scaled == 0 && ev.id < 0) {
        if (!scrolling_panel(s)) {
            ctx->dragged_subplot = -1;
            return 0;
        }
        const double offset = subplot_scroll_offset(s, false);
        // Stores the press position combined with the scroll offset, so that a drag step gets the
        // new offset by one subtraction. With offset 30 and a press at y = 200, py is 230, and
        // dragging to 180 gives 230 - 180 = 50. With the frame the other way up, py is 170, and
        // dragging to 220 gives 50 as well.
        ctx->event.py = bottom_above_top(s) ? y - offset : y + offset;
        return kStatusRepaint;
    }
    if ((ev.valid & FE_LEGEND) != 0) {
        // A legend drag changes plot_options directly in manipulate_drag and runs no handler, so
        // all it needs is the stored plot state and an undo level. The axes are not marked, and
        // the answer is 0 because nothing looks different yet.
        instance_store_plot_state(ctx, instance);
        if (int e = push_level(holder, instance, UndoReason::element_drag))
            return end_drag(*holder, instance, k, e);
        (*holder)->interaction.moving_subplots = 0;
        return 0;
    }
    // The slots may still be those of an object hovered or pressed earlier, so they are looked up
    // for the object just hit before any has_slot test.
    int result = refresh_slots(ctx, instance, k, ev.id, nullptr);
    const MVInstance* r = mv_find_instance(ctx, instance);
    // figure_mouse_down has cleared any earlier focus, so a field focused here got it during this
    // press. Its handlers are then skipped and the drag entry point leaves the field alone.
    if (result == 0 && r != nullptr && !text_field_focused(r)) {
        mark_axes(ctx, instance, k, true);
        // Runs before the drag's level is opened, so withdrawing that level later does not take
        // back what mousedown did. The redraw comes before the hit updates below, which then work
        // on the figure as mousedown left it.
        if (has_slot(ctx, instance, k, kDownSlot)) {
            result = run_slot(holder, instance, k, kMouseDown, false);
            if (result == 0) result = mv_redraw(holder, instance);
        }
        // The handler and the redraw may have moved the engine block, and the slots are read again
        // from its new place.
        ctx = *holder;
        const bool drag = has_slot(ctx, instance, k, kDragSlot);
        const bool cont = has_slot(ctx, instance, k, kDragContSlot);
        if (result == 0 && !drag && !cont) {
            // With mouseup alone there is nothing to run yet, but the level must exist already:
            // manipulate_release runs mouseup with the variables of the previous level, and
            // withdraws this level if it fails.
            if (has_slot(ctx, instance, k, kUpSlot)) {
                result = push_level(holder, instance, UndoReason::element_drag);
                if (result == 0) hit_update(*holder, instance, k, x, y, shift, nullptr);
            } else if (!script) {
                // Nothing would follow the pointer, so the drag ends through end_drag below. A
                // script stays draggable without handlers, because manipulate_drag reruns it.
                result = kStatusNothingToDo;
            }
        } else if (result == 0) {
            result = push_level(holder, instance, UndoReason::element_drag);
            if (result == 0) {
                hit_update(*holder, instance, k, x, y, shift, nullptr);
                // When the hit update has changed a control, mousedrag is put off until
                // manipulate_release, which finds the same flag set.
                if (((*holder)->event.valid & FE_CONTROL_CHANGED) == 0)
                    result = run_drag_handlers(holder, instance, k);
                // The level goes before the redraw, so the figure is drawn without the failed
                // step. The handler's status takes precedence over that of the redraw.
                if (result != 0) withdraw_level(*holder, instance);
                const int drawn = mv_redraw(holder, instance);
                if (result == 0) result = drawn;
            }
        }
    }
    if (result != 0 && result != kStatusRepaint) return end_drag(*holder, instance, k, result);
    return kStatusRepaint;
}

// Moves the drag from subplot k into subplot t when k has a dragout handler and t, under the
// pointer, a dragin one: the drag's changes are undone, dragout runs on k and dragin on t in a
// new level. *k becomes t when the drag moved; a failure is answered.
int drag_out_and_in(MVEngineContext** holder, int32_t instance, int32_t* k, double x, double y,
                    bool shift) {
    // Every test up to the withdrawal answers 0 and leaves the drag in *k, so the caller goes on
    // with an ordinary drag step there.
    MVEngineContext* ctx = *holder;
    const MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    const int32_t t = figure_subplot_at(r, x, y, false);
    if (t < 0 || t == *k) return 0;
    // Looks up t's handlers for the object being dragged, not for whatever lies under the pointer
    // in t.
    if (refresh_slots(ctx, instance, t, ctx->event.id, nullptr) != 0) return 0;
    if (!has_slot(ctx, instance, t, kDragInSlot)) return 0;
    // Probes t on a copy, so a miss leaves the drag's event untouched. Being a local, the copy
    // also survives the handler calls below.
    FigureEvent moved = ctx->event;
    if (!hit_test(ctx, instance, t, x, y, shift, false, &moved)) return 0;

    // dragout and dragin both run with no drag level open; the new level is pushed after dragin.
    // The mousedrag that follows reads the previous level and so starts from the variables as
    // dragin left them.
    withdraw_level(ctx, instance);
    int status = run_slot(holder, instance, *k, kDragOut, false);
    if (status != 0) {
        mv_redraw(holder, instance);
        (*holder)->dragged_subplot = -1;
        return status;
    }
    // A cancelled dragout means that the drag stays where it is. The level withdrawn above is
    // replaced by a new one, because later drag steps and the release expect one, and *k is not
    // changed.
    if (handler_cancelled(*holder)) return push_level(holder, instance, UndoReason::element_drag);

    ctx = *holder;
    const FigureEvent saved = ctx->event;
    constexpr int32_t kCarried = FE_X | FE_X0 | FE_Y | FE_Y0 | FE_ID | FE_NB | FE_IX;
    moved.id = saved.id;
    moved.nb = saved.nb;
    moved.ix = saved.ix;
    moved.x = saved.x;
    moved.y = saved.y;
    moved.x0 = saved.x0;
    moved.y0 = saved.y0;
    // Fields and validity bits are carried together. If the drag had no FE_IX but the probe set
    // it, the merged event has none; bits outside the mask keep the probe's value.
    moved.valid = (moved.valid & ~kCarried) | (saved.valid & kCarried);
    ctx->event = moved;
    status = run_slot(holder, instance, t, kDragIn, false);
    if (status == 0) status = push_level(holder, instance, UndoReason::element_drag);
    if (status != 0) {
        (*holder)->event = saved;
        // *k still names the old subplot here, so the caller's end_drag unmarks the axes that the
        // press marked.
        return status;
    }
    (*holder)->dragged_subplot = t;
    *k = t;
    return 0;
}

int manipulate_drag(MVEngineContext** holder, int32_t instance, int32_t k, double x, double y,
                    bool shift) {
    MVEngineContext* ctx = *holder;
    Subplot* s = subplot_of(ctx, instance, k);
    if (s == nullptr) return end_drag(ctx, instance, k, mverr::nonexistentInstance);
    FigureEvent* ev = &ctx->event;
    if (scrolling_panel(s) && ev->id < 0 && (ev->valid & FE_LEGEND) == 0) {
        // The offset is computed from the press rather than added up step by step, so dragging
        // past the end and back returns to the same position in spite of the clamping.
        set_scroll_offset(s, bottom_above_top(s) ? y - ev->py : ev->py - y);
        return kStatusRepaint;
    }
    if ((ev->valid & FE_LEGEND) != 0) {
        // Picks the corner by the side of the frame's centre on which the shifted pointer lies.
        // With inner = {100, 300, 50, 250} the centre is (200, 150); a shifted pointer at (120,
        // 220) is left, and below because y grows downward, giving 0x40000 | 0x80000 = 0xC0000.
        // The comparison of inner[3] with inner[2] turns the vertical test round for a frame with
        // y growing upward.
        const double cx = (s->inner[0] + s->inner[1]) / 2;
        const double cy = (s->inner[2] + s->inner[3]) / 2;
        const bool left = cx > x + ev->dx;
        const bool bottom = (cy > y + ev->dy) != (s->inner[3] > s->inner[2]);
        const uint32_t corner = (left ? 0x40000u : 0u) | (bottom ? 0x80000u : 0u);
        // The legend is still in the same corner, so this step asks for no repaint.
        if ((s->plot_options & kPlotLegendCorner) == corner) return 0;
        s->plot_options = (s->plot_options & ~kPlotLegendCorner) | corner;
        return kStatusRepaint;
    }

    int result = 0;
    if (instance_is_script(ctx, instance)) {
        // The event is updated before the rerun so that the script sees the new pointer position.
        // The redraw replaces what was displayed, so the object is then found again and updated
        // against the new display for the next step.
        hit_update(ctx, instance, k, x, y, shift, nullptr);
        if (MVInstance* r = mv_find_instance(ctx, instance)) r->script_rerun = 1;
        result = mv_redraw(holder, instance);
        hit_test(*holder, instance, k, x, y, shift, false, &(*holder)->event);
        hit_update(*holder, instance, k, x, y, shift, nullptr);
    } else {
        bool clamped = false;
        hit_update(ctx, instance, k, x, y, shift, &clamped);
        // Only a pointer outside the range of the subplot can take the drag elsewhere. After this
        // call k may name the new subplot, and the handlers below run there.
        if (clamped && has_slot(ctx, instance, k, kDragOutSlot)) {
            if (int e = drag_out_and_in(holder, instance, &k, x, y, shift))
                return end_drag(*holder, instance, k, e);
        }
        ctx = *holder;
        // A changed control has its mousedrag run once, at the release, instead of on every step.
        if ((ctx->event.valid & FE_CONTROL_CHANGED) == 0) {
            if (has_slot(ctx, instance, k, kDragSlot) || has_slot(ctx, instance, k, kDragContSlot)) {
                result = run_drag_handlers(holder, instance, k);
                if (result != 0) withdraw_level(*holder, instance);
            }
            // Redraws after a failure too, since the level has just been withdrawn and the display
            // must go back with it.
            const int drawn = mv_redraw(holder, instance);
            if (result == 0) result = drawn;
        }
    }
    if (result == 0) return kStatusRepaint;
    if (result != kStatusRepaint) return end_drag(*holder, instance, k, result);
    return result;
}

int manipulate_release(MVEngineContext** holder, int32_t instance, int32_t k) {
    int result = 0;
    bool withdrawn = false;
    // Runs the mousedrag that the press and the drag steps put off while a control was being
    // moved.
    if (((*holder)->event.valid & FE_CONTROL_CHANGED) != 0) {
        result = run_slot(holder, instance, k, kMouseDrag, true);
        if (result != 0) {
            withdraw_level(*holder, instance);
            withdrawn = true;
        }
    }
    if (has_slot(*holder, instance, k, kUpSlot)) {
        const int up = run_slot(holder, instance, k, kMouseUp, true);
        // Both handlers share one level. If mousedrag has already had it withdrawn, a second
        // withdrawal would remove the level before it.
        if (up != 0 && !withdrawn) withdraw_level(*holder, instance);
        if (result == 0) result = up;
    }
    // Reached after failures as well, so that the axes are unmarked and the display is brought up
    // to date. The event is cleared last, once the redraw and the watch are done with it.
    mark_axes(*holder, instance, k, false);
    mv_redraw(holder, instance);
    mv_run_watch(holder, instance);
    clear_figure_event(&(*holder)->event);
    // A cancelled handler counts as a normal end of the drag: its level is gone and the figure
    // only needs repainting.
    return result == 0 || result == kMVCancelled ? kStatusRepaint : result;
}

}  // namespace

int push_interaction_level(MVEngineContext** holder, int32_t instance, int32_t reason) {
    // The work goes through the ctx that is passed in, not through *holder, because growing moves
    // the block. Capture only plain values here, no addresses inside the engine.
    return mv_with_growth(holder, [&](MVEngineContext* ctx) {
        return history_push_level(mv_history(ctx), instance, static_cast<UndoReason>(reason));
    });
}

void set_interaction_mode(MVEngineContext** holder, int32_t mode) {
    // Hovering runs handlers only in manipulate mode, so on leaving it each instance gets its
    // mouseout now and forgets the hovered subplot. The id is read afresh in each round because a
    // handler may have moved the block.
    if ((*holder)->interaction_mode == kModeManipulate && mode != kModeManipulate) {
        for (int32_t i = 0; i < (*holder)->instance_count; ++i) {
            const int32_t id = reinterpret_cast<const MVInstance*>(instance_record(*holder, i))->id;
            figure_mouse_out(holder, id, true, nullptr);
        }
    }
    // Only the 2-D tool is stored, and effective_interaction_mode turns it back into a 3-D motion
    // for each subplot. Setting kModeOrbit stores kModeDrag, which over a 3-D subplot without
    // Shift gives kModeOrbit again; get_interaction_mode answers the stored tool.
    if (mode == kModeZoom3d || mode == kModeMoveCloser) mode = kModeZoom;
    if (mode >= kModeOrbit && mode <= kModeDollyForward) mode = kModeDrag;
    (*holder)->interaction_mode = mode;
}

int32_t get_interaction_mode(const MVEngineContext* ctx) {
    return ctx->interaction_mode;
}

int32_t effective_interaction_mode(const MVEngineContext* ctx, bool shift, const Subplot* s) {
    const int32_t mode = ctx->interaction_mode;
    // Without a scale there is nothing to zoom or pan, so controls in such a subplot keep working
    // while a view tool is chosen.
    if (s->scaled == 0) return mode == kModeSelect ? kModeSelect : kModeManipulate;
    if (!scale_is_3d(s)) return mode;
    // The result depends on Shift and on the projection, and each event asks again. Pressing Shift
    // in the middle of a 3-D drag therefore turns an orbit into a lateral dolly.
    if (mode == kModeZoomX) return scale_is_perspective(s) ? kModeDollyForward : kModeZoom;
    if (mode == kModeDrag) return shift ? kModeDollyLateral : kModeOrbit;
    return mode;
}

int figure_mouse_down(MVEngineContext** holder, int32_t instance, double x, double y, bool shift) {
    MVEngineContext* ctx = *holder;
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    if (!instance_has_figures(ctx, instance)) return kStatusNothingToDo;
    // Drops any older suspension: the release turns idle back on only for one recorded after this
    // point.
    r->idle_suspended = 0;
    if (text_field_focused(r)) {
        // Committed while the focus still tells which field is being edited, and cleared
        // afterwards. The commit can move the block, so the context and the record are fetched
        // again in between.
        commit_text_field(holder, instance);
        ctx = *holder;
        r = mv_find_instance(ctx, instance);
        if (r == nullptr) return mverr::nonexistentInstance;
        clear_text_focus(r);
    }
    ctx->dragged_subplot = -1;
    ctx->interaction.resize_handle = 0;

    const bool select = ctx->interaction_mode == kModeSelect;
    int32_t k = -1;
    // A corner handle wins over the subplot under the pointer. When there is none, resize_handle
    // keeps the 0 set above and the press is an ordinary selection.
    if (!select || !free_layout_handle_at(r, x, y, &k, &ctx->interaction.resize_handle))
        k = figure_subplot_at(r, x, y, select);
    if (k < 0) {
        // A press beside all subplots in select mode empties the selection.
        if (select) figure_select_subplot(ctx, instance, -1, false);
        return kStatusNothingToDo;
    }
    Subplot* s = &r->subplots[k];
    if (!has_slot(s, kDrawSlot) && !instance_is_script(ctx, instance) && !select)
        return kStatusNothingToDo;
    ctx->dragged_subplot = k;
    const int32_t m = effective_interaction_mode(ctx, shift, s);

    // The selection is kept only in select mode; a view motion first turns it into the set of
    // subplots that move together.
    if (r->selection_mask == 0) {
        ctx->interaction.drag_selection = 0;
    } else if (m != kModeManipulate && m != kModeSelect) {
        // A motion along x needs only matching x scales for subplots to move together, while any
        // other needs both axes to match.
        const bool x_only = m == kModeZoomX || (m == kModeDrag && shift);
        uint32_t following = 0;
        int32_t count = 0;
        for (int32_t i = 0; i < figure_subplot_count(r); ++i) {
            if (((r->selection_mask >> i) & 1u) != 0 && scale_matches(&r->subplots[i], s, x_only)) {
                following |= 1u << i;
                ++count;
            }
        }
        // With selection 0b1011 and only subplots 0 and 1 matching the pressed one, following is
        // 0b0011 and 3 is stored. A single match gives 0, which leaves the pressed subplot to move
        // alone. The mask is read before the next line clears the selection.
        ctx->interaction.drag_selection = count >= 2 ? static_cast<int32_t>(following) : 0;
        mv_set_subplot_selection(ctx, instance, 0, true);
    } else if (m == kModeManipulate) {
        mv_set_subplot_selection(ctx, instance, 0, true);
    }

    if (m == kModeManipulate) return manipulate_press(holder, instance, k, x, y, shift);
    if (m == kModeSelect) return select_press(holder, instance, k, x, y, shift);
    if (view_mode(m, true)) return view_drag_press(holder, instance, k, m, x, y, shift);
    // No motion belongs to this mode, so no drag or release should follow the press.
    ctx->dragged_subplot = -1;
    return kStatusNothingToDo;
}

int figure_mouse_drag(MVEngineContext** holder, int32_t instance, double x, double y, bool shift) {
    const int idle = mv_idle(holder, instance, true);
    // Taken after the idle call, which receives holder and may replace the context.
    MVEngineContext* ctx = *holder;
    if (idle != 0 && idle != kStatusRepaint) {
        ctx->dragged_subplot = -1;
        return idle;
    }
    if (ctx->dragged_subplot < 0) return kStatusNothingToDo;
    if (rate_limited(ctx)) return kStatusTooSoon;
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) {
        ctx->dragged_subplot = -1;
        return mverr::nonexistentInstance;
    }
    if (text_field_focused(r)) return 0;
    const int32_t k = ctx->dragged_subplot;
    // The figure may have fewer subplots by now than at the press.
    if (!valid_subplot(r, k)) {
        ctx->dragged_subplot = -1;
        return kStatusNothingToDo;
    }
    const int32_t m = effective_interaction_mode(ctx, shift, &r->subplots[k]);
    if (m == kModeManipulate) return manipulate_drag(holder, instance, k, x, y, shift);
    if (m == kModeSelect) return select_drag_step(holder, instance, k, x, y, shift);
    if (view_mode(m, false)) return view_drag_step(holder, instance, k, m, x, y, shift);
    ctx->dragged_subplot = -1;
    return kStatusNothingToDo;
}

int figure_mouse_up(MVEngineContext** holder, int32_t instance, bool shift) {
    MVEngineContext* ctx = *holder;
    if (ctx->dragged_subplot < 0) return kStatusNothingToDo;
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    // Comes before the test for a focused field, so idle resumes even when the press only went
    // into a text field.
    if (r->idle_suspended != 0) {
        r->idle_state = kIdleOn;
        r->idle_suspended = 0;
    }
    if (text_field_focused(r)) return 0;
    const int32_t k = ctx->dragged_subplot;
    // Cleared before any handler runs, so a release that fails leaves no drag behind.
    ctx->dragged_subplot = -1;
    if (!valid_subplot(r, k)) return 0;
    const Subplot* s = &r->subplots[k];
    const int32_t stored = ctx->interaction_mode;
    // Under the zoom and drag tools, a press on the background of an unscaled subplot at most
    // scrolls it. It opened no level, so there is nothing to run or withdraw.
    if (stored >= kModeZoom && stored <= kModeDrag && s->scaled == 0 && ctx->event.id < 0) return 0;
    const int32_t m = effective_interaction_mode(ctx, shift, s);
    if (m == kModeManipulate) return manipulate_release(holder, instance, k);
    if (m == kModeSelect) return select_release(holder, instance, k, shift);
    if (view_mode(m, false)) return view_drag_release(holder, instance, k, m, shift);
    return 0;
}

int figure_mouse_double_click(MVEngineContext** holder, int32_t instance, double x, double y,
                              bool shift) {
    MVEngineContext* ctx = *holder;
    if (ctx->interaction_mode != kModeManipulate) return 0;
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    ctx->dragged_subplot = -1;
    ctx->interaction.resize_handle = 0;
    const int32_t k = figure_subplot_at(r, x, y, false);
    // Relies on the slots filled by an earlier press or hover; the hit test below fills the event
    // but does not look up handlers again.
    if (k < 0 || !has_slot(&r->subplots[k], kDoubleClickSlot)) return 0;
    if (r->selection_mask == 0) {
        ctx->interaction.drag_selection = 0;
    } else {
        mv_set_subplot_selection(ctx, instance, 0, true);
    }
    hit_test(ctx, instance, k, x, y, shift, false, &ctx->event);
    // No undo level is opened here, and a failing handler ends the call before the redraw.
    const int status = run_slot(holder, instance, k, kMouseDoubleClick, false);
    if (status != 0) return status;
    mv_redraw(holder, instance);
    mv_run_watch(holder, instance);
    return kStatusRepaint;
}

int figure_mouse_over(MVEngineContext** holder, int32_t instance, double x, double y, bool shift) {
    MVEngineContext* ctx = *holder;
    if (rate_limited(ctx)) return kStatusTooSoon;
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    if (text_field_focused(r)) return 0;
    ctx->dragged_subplot = -1;
    const int32_t k = figure_subplot_at(r, x, y, false);

    if (ctx->interaction_mode != kModeManipulate) {
        int32_t handle_subplot = -1, handle = 0;
        // Outside manipulate mode hovering only explains the tool. Handles count in free layout
        // alone, and a handle decides which subplot is described even when the pointer is outside
        // that subplot.
        const bool on_handle = ctx->interaction_mode == kModeSelect && r->free_layout != 0 &&
                               free_layout_handle_at(r, x, y, &handle_subplot, &handle);
        const int32_t under = on_handle ? handle_subplot : k;
        if (under < 0 || !has_slot(&r->subplots[under], kDrawSlot)) return 0;
        Subplot* s = &r->subplots[under];
        const char* text = interaction_status_text(effective_interaction_mode(ctx, shift, s),
                                                   shift, s, on_handle);
        if (text != nullptr) show_status(ctx, instance, text);
        return 0;
    }

    if (k < 0 || !has_slot(&r->subplots[k], kDrawSlot))
        return figure_mouse_out(holder, instance, true, nullptr);
    // If this is still 0 at the end, the status line is blanked, which removes the text of the
    // object hovered before.
    r->status_shown = 0;
    ctx->dragged_subplot = k;
    bool redraw_due = false;
    // The pointer went from one subplot to another, say from 0 to 2: mouseout of 0 runs before
    // mouseover of 2. Its redraw is put off so that a single one can serve both.
    if (r->interaction_word >= 0 && r->interaction_word != k) {
        if (int e = figure_mouse_out(holder, instance, false, &redraw_due)) return e;
        ctx = *holder;
    }
    // Has to follow figure_mouse_out, which clears the event.
    hit_test(ctx, instance, k, x, y, shift, false, &ctx->event);
    bool active = true;
    int result = refresh_slots(ctx, instance, k, ctx->event.id, &active);
    if (result != 0) return result;
    const bool over = has_slot(ctx, instance, k, kOverSlot);
    // The legend reacts to the pointer by itself, so it counts as active and mouseover is not run
    // for it.
    if ((ctx->event.valid & FE_LEGEND) != 0) {
        ctx->interaction.hover_active = 1;
    } else if (!over) {
        ctx->interaction.hover_active = 0;
    } else {
        ctx->interaction.hover_active = active ? 1 : 0;
        result = run_slot(holder, instance, k, kMouseOver, false);
        ctx = *holder;
        if (result == 0) {
            if (MVInstance* record = mv_find_instance(ctx, instance)) record->interaction_word = k;
            if (!handler_cancelled(ctx) && slot_changes_figure(ctx, instance, k, kOverSlot)) {
                const int drawn = mv_redraw(holder, instance);
                // This redraw also covers the one that mouseout may have asked for.
                return drawn != 0 ? drawn : kStatusRepaint;
            }
        }
    }
    bool redrawn = false;
    if (redraw_due) {
        const int drawn = mv_redraw(holder, instance);
        if (result == 0) result = drawn;
        redrawn = true;
    }
    ctx = *holder;
    r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    // Recorded even without a mouseover handler, so that mouseout still runs when the pointer
    // leaves this subplot.
    if (result == 0) r->interaction_word = k;
    if (r->status_shown == 0) show_status(ctx, instance, "");
    return redrawn && result == 0 ? kStatusRepaint : result;
}

int figure_mouse_out(MVEngineContext** holder, int32_t instance, bool redraw, bool* needs_redraw) {
    MVInstance* r = mv_find_instance(*holder, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    if (needs_redraw != nullptr) *needs_redraw = false;
    const int32_t hovered = r->interaction_word;
    int result = 0;
    if (valid_subplot(r, hovered) && has_slot(&r->subplots[hovered], kOutSlot)) {
        // The pointer has left, so the handler must not see the position or object of an earlier
        // event.
        clear_figure_event(&(*holder)->event);
        result = run_slot(holder, instance, hovered, kMouseOut, false);
        if (result == 0) {
            // Either redraws and answers kStatusRepaint, or answers 0 and reports the need through
            // needs_redraw. figure_mouse_over depends on the second form, since it treats any
            // nonzero answer as a reason to stop.
            if (redraw) {
                result = mv_redraw(holder, instance);
                if (result == 0) result = kStatusRepaint;
            } else if (needs_redraw != nullptr) {
                *needs_redraw = true;
            }
        }
        r = mv_find_instance(*holder, instance);
    }
    // Forgotten even after a failing handler, so mouseout runs once for each hover.
    if (r != nullptr) r->interaction_word = -1;
    return result;
}

int figure_context_click(MVEngineContext** holder, int32_t instance, double x, double y) {
    // The mode is switched directly and not through set_interaction_mode, so the hovered subplot
    // gets no mouseout. It is put back through *holder, whose context may have changed, and the
    // release follows only a press that answered 0.
    const int32_t stored = (*holder)->interaction_mode;
    (*holder)->interaction_mode = kModeSelect;
    int result = figure_mouse_down(holder, instance, x, y, false);
    if (result == 0) result = figure_mouse_up(holder, instance, false);
    (*holder)->interaction_mode = stored;
    return result;
}

int figure_mouse_scroll(MVEngineContext** holder, int32_t instance, double x, double y, double dx,
                        double dy, bool shift) {
    const int idle = mv_idle(holder, instance, true);
    if (idle != 0 && idle != kStatusRepaint) return idle;
    MVEngineContext* ctx = *holder;
    MVInstance* r = mv_find_instance(ctx, instance);
    if (r == nullptr) return mverr::nonexistentInstance;
    const int32_t k = figure_subplot_at(r, x, y, false);
    if (k < 0) return 0;
    Subplot* s = &r->subplots[k];
    if (scrolling_panel(s)) {
        // dy counts lines of char_height: 3 with a height of 14 moves the panel by 42. This comes
        // before the mode is looked at, so a panel scrolls whichever tool is chosen.
        set_scroll_offset(s, subplot_scroll_offset(s, false) + dy * s->char_height);
        return kStatusRepaint;
    }
    const int32_t m = effective_interaction_mode(ctx, shift, s);
    if (m == kModeDrag) return view_wheel_pan(holder, instance, k, dx, dy, shift);
    if (m != kModeManipulate) return 0;
    // The handlers are looked up for the object id that the event already holds, and the hit test
    // is made only when one of them handles the wheel.
    if (refresh_slots(ctx, instance, k, ctx->event.id, nullptr) != 0 ||
        !has_slot(ctx, instance, k, kScrollSlot)) {
        return 0;
    }
    hit_test(ctx, instance, k, x, y, shift, false, &ctx->event);
    // Set after the hit test, which fills the event, and before the handler that reads the wheel
    // movement.
    figure_event_set_delta(dx, dy, &ctx->event);
    // A failing handler has been reported by the engine; the figure is repainted all the same.
    if (run_slot(holder, instance, k, kMouseScroll, false) == 0) {
        ctx = *holder;
        if (MVInstance* record = mv_find_instance(ctx, instance)) record->interaction_word = k;
        if (slot_changes_figure(ctx, instance, k, kScrollSlot)) {
            const int drawn = mv_redraw(holder, instance);
            return drawn != 0 ? drawn : kStatusRepaint;
        }
    }
    return kStatusRepaint;
}

}  // namespace mervato

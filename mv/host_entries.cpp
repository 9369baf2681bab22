// Host entry points: redraw and paint, keys, idle work, undo and redo, plain scripts.
#include "mv/host_entries.h"

#include "compiler/evaluation.h"
#include "engine/errors.h"
#include "engine/unwind.h"
#include "mv/display_store.h"
#include "mv/handler_dispatch.h"
#include "mv/instance_options.h"
#include "mv/instances.h"
#include "mv/make_watch.h"
#include "mv/menu_entries.h"
#include "mv/mv_errors.h"
#include "mv/mv_records.h"
#include "mv/plot_memory.h"
#include "mv/render_calls.h"
#include "mv/standard_input.h"
#include "mv/subplot_figures.h"
#include "mv/subplot_layout.h"
#include "mv/variable_history.h"
#include "vm/vm.h"

namespace mervato {
namespace {

// Used when an idle handler leaves its mode at 0, and for a proportional delay without an earlier
// start.
constexpr double kDefaultIdleDelay = 0.1;

// The product of the grid can exceed the subplots array, so it is clamped to 0..kInstanceSubplots
// before being used as a loop bound.
int32_t subplots_in_use(const MVInstance* record) {
    const int32_t n = record->rows * record->columns;
    return n < 0 ? 0 : n > kInstanceSubplots ? kInstanceSubplots : n;
}

bool has_record(MVEngineContext* ctx, int32_t instance, int32_t kind) {
    int32_t index = -1;
    return mv_next_record(ctx, instance, &index, kind) == 0;
}

// Reruns every subplot's draw handler into a fresh list. With events the handlers receive the
// event inputs and a drawn subplot's options are frozen. A store too full for the next marker
// ends the loop with the subplots drawn so far.
int draw_subplots(MVEngineContext** holder, int32_t instance, bool events) {
    // Opens the list that the draw handlers fill. Each way out of the loop below leads to
    // display_list_end and the reset of the current subplot.
    display_list_begin(*holder, instance, true);
    int result = 0;
    for (int32_t k = 0;; ++k) {
        // Context and record are fetched anew each turn, because a handler ran in between and
        // pointers kept across it may be stale. A grid the handler made smaller also ends the loop
        // in time.
        MVEngineContext* ctx = *holder;
        MVInstance* record = mv_find_instance(ctx, instance);
        if (record == nullptr || k >= subplots_in_use(record)) break;
        mv_set_current_subplot(ctx, k);
        if (!display_append_subplot_marker(display_list_data(ctx), ctx->open_list_capacity,
                                           &ctx->open_list_length, k)) {
            break;
        }
        Subplot* s = &record->subplots[k];
        scale_reset_auto_limits(s, true);
        const int32_t draw = s->handler_records[kDrawSlot];
        // A subplot without a draw handler still has its marker in the list and its automatic
        // limits reset.
        if (draw < 0) continue;
        result = mv_call_handler(holder, {.instance = instance,
                                          .offset = draw,
                                          .subplot = k,
                                          .kind = kRecordDraw,
                                          .event_inputs = events,
                                          .name = "draw"});
        if (result != 0) break;
        record = mv_find_instance(*holder, instance);
        // The handler may have removed the instance, so the record is looked up again and tested
        // before its options are frozen.
        if (events && record != nullptr) record->subplots[k].options_frozen = 1;
    }
    display_list_end(*holder);
    mv_set_current_subplot(*holder, -1);
    return result;
}

// The first UTF-8 character of the bytes; 0 when they do not start with a well-formed one.
int32_t first_character(const unsigned char* b, int32_t n) {
    if (n <= 0) return 0;
    if (b[0] < 0x80) return b[0];
    // The lead byte tells how many bytes follow; -1 marks a continuation byte (0x80 to 0xBF),
    // which cannot start a character. The next line also rejects a sequence cut short by n.
    const int32_t extra = b[0] >= 0xF0 ? 3 : b[0] >= 0xE0 ? 2 : b[0] >= 0xC0 ? 1 : -1;
    if (extra < 0 || b[0] >= 0xF8 || extra >= n) return 0;
    // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1: C3 & 1F = 3, and (3
    // << 6) | 29 gives E9.
    int32_t code = b[0] & (0x3F >> extra);
    for (int32_t k = 1; k <= extra; ++k) {
        if ((b[k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b[k] & 0x3F);
    }
    return code;
}

// The keydown record for the key: the first whose key matches, else the one without key;
// -1 when neither exists. *payload receives the handler payload's word index.
int32_t keydown_record(MVEngineContext* ctx, int32_t instance, int32_t key, int32_t* payload) {
    int32_t keyless = -1;
    int32_t keyless_payload = 0;
    int32_t i = -1;
    while (mv_next_record(ctx, instance, &i, kRecordKeyDown) == 0) {
        const int32_t* w = mv_record_words(ctx) + i;
        const int32_t n = w[2];
        // The handler payload follows three words and the key's n bytes, which are padded to leave
        // at least one byte over: n = 1 gives i + 4, n = 4 gives i + 5.
        const int32_t after = i + 3 + (n + 4) / 4;
        // A record without a key is only remembered, as a later record may still match the key
        // exactly; of several such records the first counts.
        if (n == 0) {
            if (keyless < 0) {
                keyless = i;
                keyless_payload = after;
            }
        } else if (first_character(reinterpret_cast<const unsigned char*>(w + 3), n) == key) {
            *payload = after;
            return i;
        }
    }
    *payload = keyless_payload;
    return keyless;
}

// '+' and '-': the next or previous figure in the current subplot.
int step_figure(MVEngineContext** holder, int32_t instance, bool forward) {
    // One pass over the figure entries finds the ends of the list and both neighbours of the
    // figure shown, so stepping past either end wraps round.
    MVEngineContext* ctx = *holder;
    if (current_subplot(ctx, instance) < 0) return 0;
    const int32_t shown = subplot_figure_index(ctx, instance, -1, -1);
    int32_t first = -1, last = -1, before = -1, after = -1;
    bool found = false;
    const char* label = nullptr;
    int32_t size = 0;
    for (int32_t p = -1;
         mv_next_entry(ctx, instance, 'f', &p, &label, &size, nullptr, nullptr) == 0;) {
        if (size == 0) continue;  // a separator of the listing: figures have names
        if (first < 0) first = p;
        // The order of these tests matters: after is tested before found is set, and before is set
        // only while nothing is found, so the shown figure is never its own neighbour. With A, B,
        // C and B shown, before is A and after is C.
        if (found && after < 0) after = p;
        if (p == shown) found = true;
        if (!found) before = p;
        last = p;
    }
    int32_t figure = -1;
    // With no figure shown, '+' starts at the first one and '-' at the last; an empty listing
    // changes nothing.
    if (shown < 0) {
        figure = forward ? first : last;
        if (figure < 0) return 0;
    } else {
        // The figure shown is not among the listed entries, so it has no neighbours to step to.
        if (!found) return 0;
        figure = forward ? (after >= 0 ? after : first) : (before >= 0 ? before : last);
    }
    mv_show_figure(holder, instance, figure);
    mv_redraw(holder, instance);
    return kStatusRepaint;
}

double clock_now(MVEngineContext* ctx) {
    // Without a clock the time is 0, which the idle code recognises by its now > 0 test and then
    // does not wait.
    return ctx->clock == nullptr ? 0 : ctx->clock(ctx->timer_slots, 0, 0);
}

// Common path of undo and redo. When the history has no level in that direction the answer is 0
// and nothing is repainted.
int step_history(MVEngineContext** holder, int32_t instance, bool back) {
    VariableHistory* h = mv_history(*holder);
    if ((back ? history_step_back(h, instance) : history_step_forward(h, instance)) != 0) return 0;
    // Must precede the redraw, which runs the draw handlers and ends by storing the plot state;
    // the other way round it would work on the state from before the step.
    instance_restore_plot_state(*holder, instance);
    mv_redraw(holder, instance);
    mv_run_watch(holder, instance);
    return kStatusRepaint;
}

// Fills the figure background and renders every subplot of the instance; answers the largest
// scratch (doubles) that a subplot lacked to draw all of its elements, 0 when all fitted. A break
// request seen during a subplot's long work ends the painting there and sets *broken.
int64_t paint_figure(MVEngineContext* ctx, int32_t instance, bool* broken) {
    // The instance must exist; mv_draw checks that before calling.
    MVInstance* record = mv_find_instance(ctx, instance);
    double left = 0, right = 0, top = 0, bottom = 0;
    instance_free_layout_bounds(ctx, instance, &left, &right, &top, &bottom);
    const double* view = record->view_rect;
    // The bounds are widened to include 0, then the far side grows by the view's extent. Bounds of
    // -10 and 20 with a view from 0 to 400 fill from -10 to 420; the other branch does the same
    // for an axis running the other way.
    if (right > left) {
        if (left > 0) left = 0;
        right += view[1] - view[0];
    } else {
        if (right > 0) right = 0;
        left += view[0] - view[1];
    }
    if (top > bottom) {
        if (bottom > 0) bottom = 0;
        top += view[2] - view[3];
    } else {
        if (top > 0) top = 0;
        bottom += view[3] - view[2];
    }
    kRenderCalls.fill_figure_background(left, right, top, bottom, ctx->driver, ctx->device);
    int32_t position = 0;
    const int32_t n = subplots_in_use(record);
    int64_t lacked = 0;
    // position is carried from call to call, so the subplots have to be rendered in order from the
    // first.
    for (int32_t k = 0; k < n && !*broken; ++k) {
        int64_t wanted = 0;
        const bool drawn = kRenderCalls.render_subplot_at(ctx, instance, &position,
                                                          kRenderNoOverlays, ctx->driver,
                                                          ctx->device, &wanted, broken);
        // Taken before the test of drawn, so that a subplot that ends the loop still reports the
        // scratch it lacked.
        if (wanted > lacked) lacked = wanted;
        if (!drawn) break;
    }
    return lacked;
}

}  // namespace

// Rebuilds the display list by running code, while mv_draw only paints it. A script is rerun
// whole; otherwise the instance is initialised if needed and each subplot's draw handler runs.
int mv_redraw(MVEngineContext** holder, int32_t instance) {
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    // While a text field has the focus mv_key_down sends it every key; a redraw ends that.
    record->text_focus = -1;
    const bool script = instance_is_script(ctx, instance);
    // An instance that is no script and has no figure has nothing to draw, but its initialisation
    // still has to happen once.
    if (!script && !has_record(ctx, instance, kRecordFigure)) {
        return record->initialised != 0 ? 0 : mv_init_instance(holder, instance);
    }
    display_store_free(mv_display_store(ctx), instance);
    if (script) {
        // A script does not pass through draw_subplots, which resets the automatic limits for the
        // other instances, so it is done here.
        for (int32_t k = 0; k < subplots_in_use(record); ++k) {
            scale_reset_auto_limits(&record->subplots[k], true);
        }
        display_list_begin(ctx, instance, true);
        const int status = mv_run_script(holder, instance);
        display_list_end(*holder);
        // The script may have replaced the context or removed the instance, so the record is
        // looked up again. Both flags are cleared even when the script failed.
        record = mv_find_instance(*holder, instance);
        if (record != nullptr) {
            record->first_run = 0;
            record->script_rerun = 0;
        }
        return status;
    }
    if (record->initialised == 0) {
        if (int e = mv_init_instance(holder, instance)) return e;
    }
    const int status = draw_subplots(holder, instance, true);
    // The plot state is stored also after a draw handler failed; the handler's status is still
    // what the caller gets.
    instance_store_plot_state(*holder, instance);
    return status;
}

// The lighter redraw used after idle work: handlers get no event inputs, options are not frozen,
// and neither initialisation nor storing of the plot state takes place.
int mv_redraw_subplots(MVEngineContext** holder, int32_t instance) {
    display_store_free(mv_display_store(*holder), instance);
    if (mv_find_instance(*holder, instance) == nullptr) return mverr::nonexistentInstance;
    return draw_subplots(holder, instance, false);
}

// The request stays set until mv_draw has painted; mv_redraw does not clear it.
bool instance_redraw_requested(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    return record != nullptr && record->redraw_requested != 0;
}

// Paints the existing display list without running handlers. A missing instance is not an error
// here and answers 0.
int mv_draw(MVEngineContext* ctx, int32_t instance) {
    if (mv_find_instance(ctx, instance) == nullptr) return 0;
    // A scene that lacks room is drawn again, whole, from its display list (which has no side
    // effects) after the plot memory grew by what it lacked; at the block's limit it is left
    // partial and the answer is 10001. A break leaves the picture unfinished, the subplots after
    // it not drawn, and is not retried: the answer is 501, which takes precedence.
    int status = 0;
    // Allows kPaintGrowths enlargements and so one more painting than that, the last of which is
    // kept even if incomplete.
    for (int attempt = 0;; ++attempt) {
        bool broken = false;
        const int64_t wanted = paint_figure(ctx, instance, &broken);
        // Tested before the lacking room, so that a break wins over a retry.
        if (broken) {
            status = err::halted;
            break;
        }
        if (wanted == 0) break;
        if (attempt == kPaintGrowths || !mv_grow_plot_scratch(ctx, wanted)) {
            status = mverr::plotOverflow;
            break;
        }
    }
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return status;
    // The overlays, once per paint: drawn over the picture when the driver cannot keep them apart,
    // else the selection frames through its overlay slot.
    kRenderCalls.draw_figure_overlays(ctx, instance, ctx->driver, ctx->device);
    const bool overlay_slot = ctx->driver != nullptr && ctx->driver->draw_selection_frame != nullptr;
    for (int32_t k = 0; overlay_slot && k < subplots_in_use(record); ++k) {
        // Bit k of the mask stands for subplot k: a mask of 5 frames subplots 0 and 2.
        if (((record->selection_mask >> k) & 1u) != 0) draw_subplot_frame(ctx, instance, k, true);
    }
    // Cleared for a partial or broken picture as well, so that the paint is not requested again by
    // itself.
    ctx->interaction.draw_flag = 0;
    record->redraw_requested = 0;
    return status;
}

// A key goes to the focused text field first, then to a matching keydown handler, then to the
// built-in commands. Only its low 16 bits are used.
int mv_key_down(MVEngineContext** holder, int32_t instance, int32_t key) {
    key &= 0xFFFF;
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    int32_t header = 0;
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    if (record->text_focus >= 0) return kRenderCalls.figure_text_field_key(holder, instance, key);
    int32_t payload = 0;
    // The built-in commands are reached only when no record takes the key; a keydown record
    // without a key takes them all and thus shuts them off.
    if (keydown_record(ctx, instance, key, &payload) < 0) {
        return mv_key_command(holder, instance, key);
    }
    // The level is opened before the handler runs, so that its changes can be undone as one step.
    // If that fails, the handler is not run.
    if (int e = history_push_level(mv_history(ctx), instance, UndoReason::key_press)) return e;
    // Handler offsets count from the instance's first record, hence the subtraction of header from
    // the absolute word index.
    const int status = mv_call_handler(holder, {.instance = instance,
                                                .offset = payload - header,
                                                .kind = kRecordKeyDown,
                                                .key = key,
                                                .name = "keydown"});
    const int result = mv_end_user_action(holder, instance, status);
    // A cancelled handler has had its level withdrawn by now and is no error for the host.
    return result == kMVCancelled ? 0 : result;
}

// Closes an action for which the caller has pushed a history level. Any status other than 0
// withdraws that level and skips the redraw; otherwise the watch runs after the redraw, and a
// repaint is asked for whatever either returned.
int mv_end_user_action(MVEngineContext** holder, int32_t instance, int status) {
    if (status != 0) {
        history_withdraw_level(mv_history(*holder), instance);
        return status;
    }
    mv_redraw(holder, instance);
    mv_run_watch(holder, instance);
    return kStatusRepaint;
}

int mv_key_command(MVEngineContext** holder, int32_t instance, int32_t key) {
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    const int32_t rows = record->rows;
    const int32_t columns = record->columns;
    uint32_t common = 0, applicable = 0, differing = 0;
    // Flag commands start from the flags that the subplot query reports as common, and a key
    // without a command answers undefElement.
    switch (key) {
        // Backspace and delete show figure -1, without the redraw that step_figure does.
        case 0x08:
        case 0x7F:
            mv_show_figure(holder, instance, -1);
            return kStatusRepaint;
        case '+':
        case '-':
            return step_figure(holder, instance, key == '+');
        case '0':
        case 'Z':
            return mv_redo(holder, instance);
        case '9':
        case 'z':
            return mv_undo(holder, instance);
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
            kRenderCalls.set_interaction_mode(holder, key - '0');
            return 0;
        case 'g':
        // g stands for 0x2000 and G for 0x4000. When that bit is already common the value passed
        // on is 0x1000, so pressing the same key again switches it off.
        case 'G': {
            const uint32_t level = key == 'g' ? 0x2000u : 0x4000u;
            subplot_get_option_flags(ctx, instance, &common, &applicable, &differing);
            subplot_set_option_flags(ctx, instance, 0x7000, (common & level) != 0 ? 0x1000 : level);
            return kStatusRepaint;
        }
        case 'l':
        case 'L':
        case 'd': {
            // The exclusive or flips just the key's bit: clear in common, it is passed on as set,
            // and the other common bits go along unchanged.
            const uint32_t bit = key == 'l' ? kScaleXLog : key == 'L' ? kScaleYLog : kScaleYDb;
            subplot_get_scale_flags(ctx, instance, &common, &applicable, &differing);
            subplot_set_scale_flags(holder, instance, kScaleKeptBits, common ^ bit);
            return kStatusRepaint;
        }
        case 'j':
        case 'k':
            // Rows stay within 1 to 4 by single steps: j at 1 row and k at 4 rows keep the grid
            // but still ask for a repaint. n and m treat the columns the same way.
            mv_set_subplot_grid(holder, instance, key == 'j' ? (rows > 1 ? rows - 1 : 1)
                                                             : (rows < 4 ? rows + 1 : 4),
                                columns);
            return kStatusRepaint;
        case 'n':
        case 'm':
            mv_set_subplot_grid(holder, instance, rows,
                                key == 'n' ? (columns > 1 ? columns - 1 : 1)
                                           : (columns < 4 ? columns + 1 : 4));
            return kStatusRepaint;
        case 'o':
            subplot_toggle_locked_scale(holder, instance);
            return kStatusRepaint;
        default:
            return mverr::undefElement;
    }
}

// Runs the idle handler when it is due, works out when it is due next and, if asked, redraws the
// subplots. An instance that is not due, or has idle work switched off, answers 0 at once.
int mv_idle(MVEngineContext** holder, int32_t instance, bool redraw) {
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    const double now = clock_now(ctx);
    // The wait applies only with a running clock and a time already set; otherwise the handler is
    // due on every call.
    if (record->next_idle_time > 0 && now > 0 && now < record->next_idle_time) return 0;
    if (record->idle_enabled == 0 || record->idle_state != kIdleOn) return 0;
    int32_t header = 0;
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    int32_t idle = -1;
    if (mv_next_record(ctx, instance, &idle, kRecordIdle) != 0) return 0;
    // Reset before the call, so that the mode found afterwards was set during this run.
    record->idle_mode = 0;
    const int status = mv_call_handler(
        holder,
        {.instance = instance, .offset = idle + 2 - header, .kind = kRecordIdle, .name = "idle"});
    ctx = *holder;
    record = mv_find_instance(ctx, instance);
    if (record == nullptr) return status;
    // The idle value and the next idle time share one double.
    switch (record->idle_mode) {
        case 0:
            record->next_idle_time = now + kDefaultIdleDelay;
            break;
        // The handler left a delay in next_idle_time, which becomes a point in time here: 0.5 at
        // time 10 gives 10.5.
        case 1:
            record->next_idle_time = now + record->next_idle_time;
            break;
        // For a run from 10 to 10.2 with a proportion of 0.5 the next time is 10 + 0.2 / 0.5 =
        // 10.4. A negative last_idle_start means no earlier run, and the default delay is used.
        case 2:
            // The handler takes about the given proportion of the time: it is due again after
            // its own duration divided by the proportion.
            record->next_idle_time = record->last_idle_start < 0
                                         ? now + kDefaultIdleDelay
                                         : now + (clock_now(ctx) - now) / record->next_idle_time;
            break;
        default:
            break;
    }
    // Written after the switch, which needs the value of the run before; it records when this run
    // started, not when it ended.
    record->last_idle_start = now;
    const bool keeps_changes = (ctx->call.flags & kCallCancelKeepsChanges) != 0;
    const bool no_figure = record->rows * record->columns == 1 &&
                           subplot_figure_name(ctx, instance, 0, 0) == nullptr;
    if (status != 0 || !redraw || keeps_changes || no_figure) {
        // A failing handler is switched off, so that it does not fail again at every idle call. A
        // cancelled one is switched off too, though the caller sees 0.
        if (status != 0 && status != kStatusRepaint) record->idle_state = kIdleOff;
        return status == kMVCancelled ? 0 : status;
    }
    const int drawn = mv_redraw_subplots(holder, instance);
    record = mv_find_instance(*holder, instance);
    // A draw error likewise stops further idle runs, while the repaint is still asked for.
    if (drawn != 0 && drawn != kStatusRepaint && record != nullptr) record->idle_state = kIdleOff;
    return kStatusRepaint;
}

// Keeps an idle handler from starting inside another handler that is still running.
int mv_idle_if_allowed(MVEngineContext** holder, int32_t instance) {
    if ((*holder)->handler_running != 0) return 0;
    return mv_idle(holder, instance, true);
}

// Tells the host how long to wait: -1 when no idle work is to come, 0 when it is due now, else the
// time left on the engine's clock.
double instance_idle_delay(MVEngineContext* ctx, int32_t instance) {
    const MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr || ctx->handler_running != 0) return -1;
    // The tests of mv_idle, in its order.
    if (record->idle_enabled == 0 || record->idle_state != kIdleOn) return -1;
    if (!instance_has_idle_handler(ctx, instance)) return -1;
    const double now = clock_now(ctx);
    if (record->next_idle_time > 0 && now > 0 && now < record->next_idle_time)
        return record->next_idle_time - now;
    return 0;
}

int mv_execute(MVEngineContext* ctx) {
    return vm_run(mv_language(ctx), 0);
}

bool mv_work_pending(MVEngineContext* ctx) {
    return vm_work_pending(mv_language(ctx));
}

int mv_undo(MVEngineContext** holder, int32_t instance) {
    return step_history(holder, instance, true);
}

int mv_redo(MVEngineContext** holder, int32_t instance) {
    return step_history(holder, instance, false);
}

bool mv_can_undo(MVEngineContext* ctx, int32_t instance) {
    return history_can_step_back(mv_history(ctx), instance);
}

bool mv_can_redo(MVEngineContext* ctx, int32_t instance) {
    return history_can_step_forward(mv_history(ctx), instance);
}

// Runs the script text held in the instance's records, as one command line. mv_redraw calls it
// between opening and closing the display list.
int mv_run_script(MVEngineContext** holder, int32_t instance) {
    MVEngineContext* ctx = *holder;
    EngineContext* lang = mv_language(ctx);
    int32_t header = 0;
    if (mv_first_record(ctx, instance, &header) != 0 || !instance_is_script(ctx, instance)) {
        return mverr::undefElement;
    }
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    // The word after the header gives the script block's distance from it: header 10 with a 6 in
    // word 11 puts the block at 16, its byte count at 18 and its text from 19.
    const int32_t* script = mv_record_words(ctx) + header + mv_record_words(ctx)[header + 1];
    unwind_frames(lang, 0);
    call_context_init(&ctx->call, ctx, instance, 1);
    // A script draws into the last subplot in use; with a 2 by 2 grid that is index 3.
    mv_set_current_subplot(ctx, subplots_in_use(record) - 1);
    // The script runs once; an area that cannot grow ends it with its error.
    int status =
        execute_command_line(lang, reinterpret_cast<const char*>(script + 3), script[2], true);
    // Work the script left suspended is carried on here, and its outcome replaces the status; it
    // may come back suspended once more.
    if (status == err::suspended) status = run_suspended_work(ctx);
    call_context_init(&ctx->call, ctx, instance, 0);
    mv_set_current_subplot(ctx, -1);
    // A read of descriptor 0 that waits for input keeps its frames for the host's next call.
    const bool waiting = status == err::suspended && stdin_input_waiting(ctx);
    // Frames are kept when the script stopped in the debugger or waits for input, since execution
    // can continue from them; any other error discards them.
    if (status != 0 && status != err::debugging && !waiting) unwind_frames(mv_language(ctx), -1);
    return status;
}

}  // namespace mervato

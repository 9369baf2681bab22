// Cursor, text fields and figure predicates. A numeric text field is edited in place in its
// display element: after the label's terminator the writer leaves a 16-byte area holding the
// value text, so that at most 14 characters and the terminator are ever written there.
#include <cstring>

#include "engine/engine.h"
#include "render/display_lists.h"
#include "render/element_reader.h"
#include "render/figure_drawing.h"
#include "render/figure_interaction.h"
#include "render/hit_test.h"

namespace mervato {

namespace {

// Answer of figure_text_field_key when a focus is set but its element no longer resolves to a
// usable text field; having no focus at all answers 0 instead.
constexpr int32_t kNotTextField = 12;
// Both the bounds check in focused_field and the insertion limit in figure_text_field_key rest on
// this size, so it must match the area that the writer of the element leaves.
constexpr int32_t kEditBytes = 16;

// Cursors.
constexpr int kCursorArrow = 0;
constexpr int kCursorHand = 1;
// Zoom, zoom along x, drag and orbit each own the following number too, because figure_cursor_at
// adds 1 to them for shift: 2 becomes 3, 9 becomes 10. Renumbering must keep these pairs adjacent.
constexpr int kCursorZoom = 2;      // 3 zooming out
constexpr int kCursorZoomX = 4;     // 5 zooming out
constexpr int kCursorDrag = 6;      // 7 along x only
constexpr int kCursorSelect = 8;
constexpr int kCursorOrbit = 9;     // 10 with shift
constexpr int kCursorRoll = 11;
constexpr int kCursorPanTilt = 12;
constexpr int kCursorDollyLateral = 13;
constexpr int kCursorDollyForward = 14;
constexpr int kCursorKeep = 15;

constexpr int32_t kKeyBackspace = 8;

// The focused text field's element: its words and its edit area.
struct FocusedField {
    double* element;  // word 0 of the element
    char* text;       // the 16-byte edit area, NUL-terminated
    int32_t length;   // bytes of text before the terminator
};

// The text field the instance's focus names, looked up in its stored list. False when the
// element there is not a well-formed text field whose edit area lies inside it.
bool focused_field(MVEngineContext* ctx, const MVInstance* record, FocusedField* field) {
    double* list = nullptr;
    int32_t length = 0;
    if (!display_store_find(mv_display_store(ctx), record->id, &list, &length)) return false;
    ElementView e;
    if (!e.open(list, length, record->text_edit[0]) || e.kind() != kElementTextField) return false;
    // Bytes from the first text word to the end of the element. The searches below are bounded by
    // this, so a damaged element cannot lead them into its neighbour.
    const int64_t bytes = (int64_t{e.words()} - TextFieldWords::kTexts) * 8;
    if (bytes <= 0) return false;
    char* area = reinterpret_cast<char*>(list + e.position() + TextFieldWords::kTexts);
    const char* label_end = static_cast<const char*>(std::memchr(area, 0, size_t(bytes)));
    if (label_end == nullptr) return false;
    const int64_t start = label_end - area + 1;
    // The whole edit area must fit, not just the present text, since later keys may lengthen the
    // value in place. With a 3-byte label, start is 4 and at least 20 bytes are needed, which
    // takes three words.
    if (start + kEditBytes > bytes) return false;
    // These pointers lead into the stored list itself, so edits take effect there directly. They
    // must not be used after a handler or redraw that may rebuild the list.
    field->element = list + e.position();
    field->text = area + start;
    // The count stops at 15 even if no terminator is found, so writing a terminator at
    // text[length] stays inside the area.
    field->length = static_cast<int32_t>(strnlen(field->text, kEditBytes - 1));
    return true;
}

// A negative text_focus is what the key handler and the commit test for. The edit words hold the
// element's position in the list, the caret and the selection end.
void clear_focus(MVInstance* record) {
    record->text_focus = -1;
    record->text_edit[0] = record->text_edit[1] = record->text_edit[2] = -1;
}

// Removes the bytes [from, to) of the text, keeping it terminated.
void erase(FocusedField& f, int32_t from, int32_t to) {
    // Only the bytes after the gap are moved and the terminator is written afresh. Erasing [1, 3)
    // from "12345" moves "45" down and leaves "145" with length 3; an empty range changes nothing.
    std::memmove(f.text + from, f.text + to, size_t(f.length - to));
    f.length -= to - from;
    f.text[f.length] = 0;
}

bool editable_character(int32_t key) {
    return (key >= '0' && key <= '9') || key == '-' || key == '.' || key == 'E' || key == 'e';
}

}  // namespace

int figure_text_field_key(MVEngineContext** holder, int32_t instance, int32_t key) {
    // Only the low 16 bits identify the key; anything above them is dropped before the
    // comparisons.
    key &= 0xFFFF;
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    double* list = nullptr;
    int32_t list_length = 0;
    if (record->text_focus < 0 ||
        !display_store_find(mv_display_store(ctx), instance, &list, &list_length)) {
        return 0;
    }
    FocusedField f{};
    if (!focused_field(ctx, record, &f)) return kNotTextField;

    if (key == 13 || key == 10) {
        const int result = commit_text_field(holder, instance);
        // The commit may have run a handler, so the record is looked up again through the holder.
        // The focus is dropped whatever the commit answered, even when the text was not a number.
        record = mv_find_instance(*holder, instance);
        if (record != nullptr) clear_focus(record);
        if (result != kStatusRepaint) return result;
        if (int e = mv_redraw(holder, instance)) return e;
        mv_run_watch(holder, instance);
        return kStatusRepaint;
    }

    // A redraw may have rebuilt the field shorter while the focus stayed: the caret and the
    // selection end are brought back into the text first.
    int32_t end = record->text_edit[2];
    // The end is limited to the text first and the caret then to the end, giving 0 <= caret <= end
    // <= length for all branches below. With 3 bytes of text, a stored selection of 5 to 7 becomes
    // 3 to 3.
    end = end < 0 ? 0 : end > f.length ? f.length : end;
    int32_t caret = record->text_edit[1];
    caret = caret < 0 ? 0 : caret > end ? end : caret;

    if (key == kKeyLeft) {
        // A selection collapses to its near edge without moving further; only a bare caret steps
        // by one, and it stops at the edge of the text.
        if (caret < end) {
            end = caret;
        } else if (caret > 0) {
            end = --caret;
        }
    } else if (key == kKeyRight) {
        if (caret < end) {
            caret = end;
        } else if (caret < f.length) {
            end = ++caret;
        }
    } else if (key == kKeyBackspace) {
        if (caret < end) {
            erase(f, caret, end);
            end = caret;
        } else if (caret > 0) {
            erase(f, caret - 1, caret);
            end = --caret;
        }
    } else if (key != kKeyUp && key != kKeyDown && editable_character(key)) {
        // Typing replaces the selection. For a bare caret the range is empty and nothing is
        // removed.
        erase(f, caret, end);
        end = caret;
        // Thirteen bytes still accept one more, giving 14 and a terminator at index 14; at
        // fourteen, 14 + 2 reaches 16 and the key is ignored.
        if (f.length + 2 < kEditBytes) {
            std::memmove(f.text + caret + 1, f.text + caret, size_t(f.length - caret));
            f.text[caret] = static_cast<char>(key);
            f.text[++f.length] = 0;
            end = ++caret;
        }
    }
    record->text_edit[1] = caret;
    record->text_edit[2] = end;
    return kStatusRepaint;
}

// Hands the typed number to the subplot's drag handler as though it came from a mouse drag. It
// answers kStatusRepaint once the handler has succeeded, 0 when there is nothing to commit, and
// otherwise the error.
int commit_text_field(MVEngineContext** holder, int32_t instance) {
    MVEngineContext* ctx = *holder;
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    double* list = nullptr;
    int32_t list_length = 0;
    if (!display_store_find(mv_display_store(ctx), instance, &list, &list_length)) return 0;
    const int32_t s = record->text_focus;
    // Cleared ahead of the remaining checks, so a drag ends even if the commit then declines.
    ctx->dragged_subplot = -1;
    if (s < 0 || s >= kInstanceSubplots) return 0;
    const int32_t handler = record->subplots[s].handler_records[kDragSlot];
    FocusedField f{};
    if (handler < 0 || !focused_field(ctx, record, &f)) return 0;

    // The whole text must be a number.
    int position = 0;
    double value = 0;
    // Parsing must consume every byte: "1-2" uses only permitted characters but is refused, and
    // neither the event nor the undo history is touched.
    if (!parse_decimal(f.text, f.length, &position, &value) || position != f.length) return 0;

    FigureEvent* ev = &ctx->event;
    ev->id = ElementView::to_int(f.element[ElementHeaderWords::kObjectId]);
    ev->nb = ElementView::to_int(f.element[ElementHeaderWords::kCurve]);
    ev->x1 = value;
    // Assigned rather than combined, so flags left by an earlier event do not reach the handler.
    ev->valid = FE_X1 | FE_ID | FE_NB;
    // The undo level is pushed before the handler runs, and a failing handler has it withdrawn
    // again, so a rejected entry leaves no undo step.
    if (int e = history_push_level(mv_history(ctx), instance, UndoReason::number_entry)) return e;
    const int result = mv_call_handler(holder, {.instance = instance,
                                                .offset = handler,
                                                .from_previous_level = true,
                                                .subplot = s,
                                                .kind = kRecordMouseDrag,
                                                .event_inputs = true,
                                                .name = "mousedrag"});
    if (result != 0) {
        // The context is read from the holder again because the handler call received the holder
        // and may have changed it.
        history_withdraw_level(mv_history(*holder), instance);
        return result;
    }
    return kStatusRepaint;
}

int figure_cursor_at(MVEngineContext* ctx, int32_t instance, double x, double y, bool shift) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return mverr::nonexistentInstance;
    const int32_t stored = get_interaction_mode(ctx);
    const int32_t k = figure_subplot_at(record, x, y, stored == kModeSelect);
    if (k < 0) return kCursorArrow;
    const bool script = instance_is_script(ctx, instance);
    Subplot* s = &record->subplots[k];
    // Without a draw handler a subplot has nothing to interact with, except in scripts and in
    // select mode.
    if (s->handler_records[kDrawSlot] < 0 && !script && stored != kModeSelect) return kCursorArrow;
    const int32_t h = shift ? 1 : 0;
    switch (effective_interaction_mode(ctx, shift, s)) {
        case kModeManipulate: {
            const bool mouse = s->handler_records[kDownSlot] >= 0 ||
                               s->handler_records[kDragSlot] >= 0 ||
                               s->handler_records[kDragContSlot] >= 0 ||
                               s->handler_records[kUpSlot] >= 0;
            if (!script && !mouse) return kCursorArrow;
            // Scripts and unscaled subplots need a hit test to tell objects from background. A
            // scaled subplot with mouse handlers skips it and is decided by the hover state below.
            if (script || s->scaled == 0) {
                // The hit test runs on a copy: the event belongs to the handlers.
                FigureEvent probe = ctx->event;
                const double tolerance = ctx->driver != nullptr ? ctx->driver->hit_tolerance : 0;
                if (!display_hit_test(ctx, instance, k, s, x, y, tolerance, shift, false, &probe,
                                      ctx->driver, ctx->device)) {
                    // A hit test that could not be carried out says nothing about what lies under
                    // the pointer, so the caller is told to keep the present cursor.
                    return kCursorKeep;
                }
                const bool hit = (probe.valid & FE_LEGEND) != 0 ||
                                 ((probe.valid & FE_ID) != 0 && probe.id >= 0);
                if (script) return hit ? kCursorHand : kCursorArrow;
                // The hit test may have moved the records.
                s = &mv_find_instance(ctx, instance)->subplots[k];
                if (!hit) return s->axis_state[kAxisY] != 0 ? kCursorDrag : kCursorArrow;
                // Remembered in the context, and it also makes the return below answer the hand
                // for this hit.
                ctx->interaction.hover_active = 1;
            }
            return ctx->interaction.hover_active != 0 || ctx->interaction.handler_subplot != k
                       ? kCursorHand
                       : kCursorArrow;
        }
        case kModeZoom:
            // Shift reverses the zoom direction passed to the range check, so the arrow appears
            // only for the direction that is exhausted. Pixel scales do not zoom at all.
            if ((s->scale_options & kScalePixel) != 0 || !scale_check_zoom_range_xy(s, !shift)) {
                return kCursorArrow;
            }
            return kCursorZoom + h;
        case kModeZoomX:
            // Equal scaling is excluded here as well, since zooming x alone would break the ratio
            // between the axes.
            if ((s->scale_options & (kScalePixel | kScaleEqual)) != 0 ||
                !scale_check_zoom_range(s, !shift)) {
                return kCursorArrow;
            }
            return kCursorZoomX + h;
        case kModeDrag:
            return s->scaled != 0 ? kCursorDrag + h : kCursorArrow;
        case kModeSelect:
            return kCursorSelect;
        case kModeOrbit:
            return kCursorOrbit + h;
        case kModePanTilt:
            return kCursorPanTilt;
        case kModeRoll:
            return kCursorRoll;
        case kModeDollyLateral:
            return kCursorDollyLateral;
        case kModeDollyForward:
            return kCursorDollyForward;
        default:
            return kCursorArrow;
    }
}

bool instance_has_file(MVEngineContext* ctx, int32_t instance) {
    int32_t header = 0;
    return mv_first_record(ctx, instance, &header) == 0;
}

bool instance_has_figures(MVEngineContext* ctx, int32_t instance) {
    int32_t index = -1;
    // The search starts from index -1, before the first record. A script counts as having figures
    // even when no figure record is found.
    return mv_next_record(ctx, instance, &index, kRecordFigure) == 0 ||
           instance_is_script(ctx, instance);
}

void set_interactive_highlight(MVEngineContext* ctx, bool on) {
    ctx->interactive_highlight = on ? 1 : 0;
}

}  // namespace mervato
